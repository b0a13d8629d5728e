// Controller replies: notification dispatch, status byte, hits, errors,
// status queries, readouts and jog-box keys.
#pragma once

#include <string>

// What the replies ask of the subsystems above them: the stop into manual
// mode after an error or a key, the probe's stop after a fatal error, the
// controller's restart, the head's lines. Set by the driver record (frame) at
// the library attach and every reset.
struct ReplyHooks {
  void (*go_manual)() = nullptr;
  void (*start_controller)() = nullptr;
  void (*start_poll_timer)() = nullptr;
  void (*update_retract)() = nullptr;
  bool (*wrist_short_status)(const std::string& line) = nullptr;
  long (*ph9_receive)(unsigned int portId, long eventFlags) = nullptr;
  void (*ph9_tick)() = nullptr;
  void (*ph9_position_poll)() = nullptr;
  void (*stop_probe)() = nullptr;  // driver_stop_probe
};
void set_reply_hooks(const ReplyHooks& hooks);

class CKLVinterface;

// For the entry points: when the link is down, tells the operator that what
// (the entry point's name) cannot run, ends cb's request (when there is one)
// as refused and returns true.
bool refuse_while_link_down(const char* what, CKLVinterface* cb);

// The periodic timer procedure.
void poll_tick();
// A controller link that went down works again: over GPIB the position kept
// from before the loss is no reading, so one is asked for.
void link_came_back();
// Acts on a status byte (0x02 error, 0x04 hit, 0x08 key). Results: -2 probe-
// system fault, -1 error reported or wrong hit line, 0 nothing to do, 1 key
// processed, 2 nothing handled or an invalid hit, 3 a valid hit (the caller
// reports it with controller_notify(0)).
int process_status_byte(unsigned char statusByte);
// An error number and its text read over RS-232.
void process_error_reply(int errorNumber, const char* text);
// device 0: report a hit; otherwise read and log one pending reply of that unit.
int controller_notify(int device);
// Reads and logs one pending reply of a GPIB unit, whatever its number (the
// sequencer's "WaitResponse:%d"; unit 0 is a unit here, not a hit report).
int controller_notify_reply(int unit);
// Long status (GPIB: "D16"; RS-232: the stored LongStatus) into buffer (>= 200 chars).
void get_status(char* buffer);
// Second status form (GPIB: "D16S2"; RS-232: empty) into buffer (>= 200 chars).
void get_status2(char* buffer);
// The two as text.
std::string status_text();
std::string status2_text();
// Reads and acts on a jog-box key line: 0 when it does not begin with "#".
int get_keyboard();

// Tries of the hit procedure while the hit is not latched yet ("FXXX", or no
// "@" in the second status with a DSE head), 20 ms apart; then the queue is
// aborted.
constexpr int kMaxHitNotReadyTries = 250;
