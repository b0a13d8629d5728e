// Setting up the host runtime for tests and host programs: a default machine
// with its interface, head record, tip and window; the message-box policy;
// and one reset that returns the whole runtime to its starting state.
#pragma once

#include <functional>
#include <string>

#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_window.h"

class CTerminal;

namespace vex::host {

// One machine as a host program would create it: machine.interface points at
// interface, interface.headRecord at head, interface.activeTip at tip,
// machine.window at window (set window.on_comm to receive the communication
// library's notifications).
struct DefaultHost {
  DefaultHost();
  DefaultHost(const DefaultHost&) = delete;
  DefaultHost& operator=(const DefaultHost&) = delete;

  CKLVmachine machine;
  CKLVinterface interface;
  CKLVhead_record head;
  CKLVtip_data tip;
  HostWindow window;
};

// Replaces any earlier default host by a fresh one and makes it current:
// HostCurrentMachine = &machine, HostActiveInterface = &interface.
DefaultHost& install_default_host();
// The installed default host, or null.
DefaultHost* default_host();
// Destroys the default host; HostCurrentMachine and HostActiveInterface
// become null.
void remove_default_host();

// Message boxes: the button returned for a string id (default: the default
// answer, initially kHostButtonOk). Text message boxes get the default answer.
void set_message_box_answer(int stringId, int button);
void set_default_message_box_answer(int button);
int message_box_answer(int stringId);
// Whether an answer was set for this id (not the default).
bool has_message_box_answer(int stringId);
void reset_message_box_answers();
// A host with a user interface asks the operator instead: the handler gets
// the string id (0 for literal text), the text and the style (0 a notice
// with OK, otherwise a question answered kHostButtonOk or
// kHostButtonDeclined) and returns the button. Empty to go back to the
// answers above.
using MessageBoxHandler = std::function<int(int stringId, const std::string& text, int style)>;
void set_message_box_handler(MessageBoxHandler handler);
// The button for a message box: the handler's, else the answer set above.
int ask_message_box(int stringId, const std::string& text, int style);

// The runtime's one debug terminal (also HostDebugTerminal).
CTerminal& terminal();

// Back to the starting state: recorder emptied and its listener removed, event
// loop emptied, message-box answers reset, terminal reset (log closed, buffer
// emptied, window state cleared), HostDebugSwitch and HostSettingsContext 0.
// The default host, if installed, stays.
void reset_runtime();

}  // namespace vex::host
