// Shared by the reply handling files.
#pragma once

#include <cstdint>
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/host_api/host_objects.h"
#include "driver/queue/request_state.h"
#include "driver/replies/replies.h"
#include "driver/replies/replies_state.h"

namespace replies {

// The hooks set from above.
const ReplyHooks& hooks();

// Writes a command to the controller (trail code 1, reply expected).
void send(const char* command);
// The tip of the machine interface, or null.
CKLVtip_data* active_tip();
// Readouts of CurrentPosition; serialForm picks the RS-232 log line.
void update_readouts(bool serialForm);
// GPIB position update of poll_tick.
void position_update();
// Hit and error procedures of process_status_byte; status is its long status.
int get_error();
int get_hit(const std::string& status);
// Host string 5469 with its one text argument replaced by text.
std::string unknown_error_text(const std::string& text);
// The status byte a poll brought: 1 when worked, -2 when the tick ends here.
int work_status_byte(unsigned char statusByte);
// 1 once after a poll whose tick work_status_byte ended during the start-up.
int take_cut_poll();
// The status requests of one tick after the queue is worked (RS-232).
void request_cycle();
// RS-232: asks again for a hit line that did not come, and gives up after a
// few tries. True when it wrote to the controller or gave up.
bool watch_hit_data();

}  // namespace replies
