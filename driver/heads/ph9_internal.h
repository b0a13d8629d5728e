// Shared by the head code's files.
#pragma once

#include <string>

#include "driver/host_api/driver_extras.h"
#include "driver/host_api/host_objects.h"

namespace ph9 {

CKLVhead_record* head_record();
// The PH9 line exists, is open and has not failed.
bool line_open();
// The logged write ("WriteComm:ph9:") and the direct one; a write that fails
// hands the line to ph9_line_failed.
void write_logged(const std::string& text);
void write_direct(const std::string& text);
void note_traffic();

// The opening command of a rotation ("N\r" or "S\r").
void send_opening();
// Ends a rotation that cannot finish: the operator is told (the queue is
// emptied, the call-back dropped), the exchange goes back to idle and the
// head, when still reachable and not holding the line, gets the closing
// command, whose answer refreshes its angles. cause: VEXLINK_END_*.
void give_up(const std::string& message, int cause = VEXLINK_END_ABORTED);
// driver_move_ph9 without a head to turn: the request ends at once.
void no_head(CKLVinterface* callBack);

}  // namespace ph9

namespace wrist {

// The controller rotation of a DSE or RDS wrist (driver_move_ph9 with
// either setting on); dccAtCall is dcc when the request came.
void start_rotation(CKLVinterface* callBack, CKLVtip_data* tip, int dccAtCall);
// The bound on a wrist rotation that never reports its end.
void tick();

}  // namespace wrist
