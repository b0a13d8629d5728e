// Shared by the tool-change sequences.
#pragma once

#include <string>

#include "driver/host_api/host_objects.h"
#include "driver/host_api/point3d.h"
#include "driver/queue/queue_item.h"

namespace tc {

// The request as driver_change_tool received it.
struct Request {
  CKLVinterface* callBack = nullptr;
  const double* dropOff = nullptr;  // null: nothing is put down
  const double* pickUp = nullptr;   // null: nothing is taken
  const double* mount = nullptr;
  double angleA = 0.0, angleB = 0.0;
  CKLVtip_data* tip = nullptr;
  double speed = 0.0;
  CKLVtool_changer* changer = nullptr;
};

// The rack's directions in machine axes and their dominant components.
struct Frame {
  double f = 1.0;   // millimetres to host units
  Point3D V, L, D;  // vertical, along the rack, into a slot
  int iV = 2, iL = 0, iD = 1;
  double docking = 5.0;
};

Frame rack_frame(const CKLVtool_changer* changer);
// The docking speed the host gives when it lies in (0, 100], else 5.
double docking_speed(double fromHost);
// "{%lf, %lf, %lf}" or "<NULL>".
std::string point_text(const double* p);
Point3D point(const double* p);  // (0, 0, 0) for null
// "CMM=%s drop_off=%s,   pick_up=%s,   mount_pt=%s\n".
void log_points(const Request& r);
// "vec_depth={..},  vec_length={..},<sep>vec_vertical={..}".
void log_vectors(const Frame& fr, const char* beforeVertical);

// Queued items.
void move_to(const Request& r, const Point3D& p, double speed);
void pause();
void append(QueueItem item);                   // no log line, the sequencer is not started
void queue(QueueItem item);                    // AddString at the tail
void write_answered(const std::string& text);  // QueueWrite, with WaitResponse when configured
void write_plain(const std::string& text);     // "WriteGPIB:%d,%s", never answered
// The sequencer reaches this once the put-down ("put") or the take ("taken")
// has been sent and the machine has moved on from it.
void mark(const char* what);

// The wrist turned to (a, b) through driver_move_ph9 with a temporary tip.
void turn_wrist(double a, double b);
// driver_move_ph9, as the driver record handed it in (install_tool_change_steps).
using TurnHead = void (*)(CKLVinterface* cb, CKLVtip_data* tip);
TurnHead turn_head();
// The slots of the change, for the operator when it is cut off (1-based).
void begin(const Request& r, int dropSlot, int pickSlot);

// The length direction's code in the DSE docking commands: minus its X
// component, truncated towards zero.
int length_code(const Point3D& L);

void zeiss_tc1(const Request& r, const Frame& fr);
void zeiss_tc2(const Request& r);
void dse_change_tool(const Request& r);
void rds_change_tool(const Request& r);

}  // namespace tc
