// Jog-box keys: the key line, mapped and unmapped keys, the key functions.
#include <cstdio>
#include <cstring>

#include "driver/diagnostics/log.h"
#include "driver/frame/driver_state.h"
#include "driver/frame/poll_timer.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/link/link.h"
#include "driver/motion/motion.h"
#include "driver/profile/profile.h"
#include "driver/queue/command_queue.h"
#include "driver/replies/replies.h"
#include "driver/replies/replies_internal.h"
#include "driver/replies/reply_lines.h"
#include "driver/settings/settings.h"

namespace {

// Host commands the keys post.
constexpr int ID_UTIL_END = 4030;
constexpr int ID_EXECUTE_CONTINUE = 932;
constexpr int ID_UTIL_ERASE = 4050;
constexpr int ID_DCC_INSERT_MOVE = 5352;

void post(int command) {
  HostPostCommand(state().HostMachine, command, 1, -1);
}
void tell(const char* text) {
  HostOperatorMessage(state().HostMachine, text, 0, -1);
}

// A key-function write with its response wait, and one without.
void write(const char* command) {
  // Read once, so that the write and the response wait queued behind it name the same unit.
  int unit = state().ControllerUnit;
  AddString(write_item(unit, command, WriteMode::ShortStatus), 0);
  AddString(QueueItem(ItemKind::WaitResponse, std::to_string(unit)), 0);
}
void write_no_wait(const char* command) {
  AddString(write_item(state().ControllerUnit, command, WriteMode::NoTrail), 0);
}

void read_status() {
  char buffer[200];
  get_status(buffer);
}

// Only notes the step and prompts the operator. The step's commands are issued later, when key
// function 1 calls finish_probe_step.
void begin_probe_change(int step, const char* prompt) {
  state().replies.ProbeChangeStep = step;
  tell(prompt);
}

// Issues the second half of a probe change, chosen by the step that begin_probe_change stored.
// Steps 0 and 1 have no case here, so END then adds no controller commands.
void finish_probe_step() {
  DriverState& s = state();
  switch (s.replies.ProbeChangeStep) {
    case 2:  // attach
      write("M14\r\n");
      write("M11\r\n");
      write("M13\r\n");
      write("M10\r\n");
      QueueWait(0.5);
      write("M09\r\n");
      QueueWait(0.5);
      write("M14\r\n");
      go_manual();
      break;
    case 3:  // release
      write("M14 \r\n");
      write("M11 \r\n");
      write("M13 \r\n");
      QueueWait(0.1);
      break;
    case 4:  // release, old sequence
      write_no_wait("D1 \r\n");
      s.dcc = 1;
      QueueWait(0.5);
      write_no_wait("M08  \r\n");
      QueueWait(0.5);
      write("D16  \r\n");
      QueueWait(0.5);
      write_no_wait("G00Y0 \r\n");
      QueueWait(0.5);
      go_manual();
      break;
    case 5:  // attach, old sequence
      write_no_wait("D1 \r\n");
      s.dcc = 1;
      QueueWait(0.5);
      write_no_wait("M10 \r\n");
      QueueWait(0.1);
      write_no_wait("G00X0.100 \r\n");
      QueueWait(0.1);
      write_no_wait("M12 \r\n");
      QueueWait(0.1);
      write_no_wait("G00Y0 \r\n");
      QueueWait(0.1);
      write_no_wait("M09 \r\n");
      QueueWait(0.1);
      go_manual();
      break;
    default:
      break;
  }
}

void restart_with_homing() {
  DriverState& s = state();
  s.replies.bResetOnStartup = 1;
  // The old timer is stopped before the controller is started and a new one begins only
  // afterwards, so ticks of the old timer do not run into the start. TimerId is cleared so that
  // the dead id is not killed again.
  if (s.TimerId) HostKillThreadTimer(s.TimerId);
  // idle_work reports the startup complete only once bHomed is set, so clearing it here holds that
  // report back until homing is done again.
  s.bHomed = 0;
  s.TimerId = 0;
  HostStatusMessageId(s.HostMachine, hoststr::kStartingController, 0, -1);
  start_controller();
  start_poll_timer();
}

// Carries out the function number assigned to a key. Functions 11, 12, 13, 15 and 16 begin a probe
// change and leave it open with a prompt; function 1 closes whichever one is open.
void run_key_function(int function) {
  DriverState& s = state();
  switch (function) {
    case 1:
      // Must come before the step is cleared, because it reads ProbeChangeStep to choose its
      // commands.
      finish_probe_step();
      s.replies.ProbeChangeStep = 0;
      s.request.bProbeChangeActive = 0;
      post(ID_UTIL_END);
      break;
    case 2:
      post(ID_UTIL_ERASE);
      break;
    case 3:
      post(ID_DCC_INSERT_MOVE);
      break;
    case 4:
      post(933);
      break;
    case 5:
      post(ID_EXECUTE_CONTINUE);
      break;
    // Does nothing, but lies within the range mapped_key accepts, so it is not logged as
    // unassigned.
    case 6:
      break;
    case 7:
      post(2);
      break;
    case 8:
      post(5300);
      break;
    case 9:
      post(4051);
      break;
    case 10:
      post(22947);
      break;
    case 11:
      // Stays set until function 1 clears it or the request bookkeeping is reset as a whole. The
      // step itself is kept in replies, outside that record.
      s.request.bProbeChangeActive = 1;
      QueueWait(0.5);
      read_status();
      write("M13 \r\n");
      QueueWait(0.5);
      write("M08 \r\n");
      QueueWait(0.1);
      begin_probe_change(1, "Trigger tip to release probe");
      break;
    case 12:
      s.request.bProbeChangeActive = 1;
      write("M13\r\n");
      begin_probe_change(2, "Press END on Jogbox to attach probe");
      break;
    case 13:
      s.request.bProbeChangeActive = 1;
      QueueWait(0.5);
      read_status();
      begin_probe_change(3, "Press END on Jogbox to release probe");
      break;
    case 14:
      restart_with_homing();
      break;
    case 15:
      s.request.bProbeChangeActive = 1;
      read_status();
      begin_probe_change(4, "Press END on Jogbox to release probe");
      break;
    case 16:
      s.request.bProbeChangeActive = 1;
      read_status();
      begin_probe_change(5, "Press END on Jogbox to attach probe");
      break;
    case 17:
      s.dcc = 1;
      go_manual();
      break;
    case 18:
      // Functions 18 and 19 share the M01 and M75 writes; only 18 goes on with M02. The response
      // waits and pauses between them keep the commands apart.
      write("M01\r\n");
      QueueWait(0.5);
      write("M75\r\n");
      QueueWait(0.5);
      write("M02\r\n");
      QueueWait(0.5);
      s.replies.bManualScanMode = 1;
      break;
    case 19:
      write("M01\r\n");
      QueueWait(0.5);
      write("M75\r\n");
      QueueWait(0.5);
      s.replies.bManualScanMode = 0;
      break;
    default:
      break;
  }
}

// Gives 0, which is no function, for a key outside 1 to 21, so mapped_key can call it before it
// has checked the key.
int key_setting(int key) {
  const Settings& c = cfg();
  // Entry n - 1 belongs to key n. A further key needs a longer table and the limit of 21 raised
  // both below and in mapped_key.
  const int* keys[21] = {&c.JogBoxKey1,  &c.JogBoxKey2,  &c.JogBoxKey3,  &c.JogBoxKey4,
                         &c.JogBoxKey5,  &c.JogBoxKey6,  &c.JogBoxKey7,  &c.JogBoxKey8,
                         &c.JogBoxKey9,  &c.JogBoxKey10, &c.JogBoxKey11, &c.JogBoxKey12,
                         &c.JogBoxKey13, &c.JogBoxKey14, &c.JogBoxKey15, &c.JogBoxKey16,
                         &c.JogBoxKey17, &c.JogBoxKey18, &c.JogBoxKey19, &c.JogBoxKey20,
                         &c.JogBoxKey21};
  return key >= 1 && key <= 21 ? *keys[key - 1] : 0;
}

// Turns the key line into a key number by one of two encodings, told apart by the length of the
// line. The caller has already checked that the line begins with "#".
int mapped_key_number(const std::string& line) {
  // In a line of four characters the second one carries the number, counted from "#": "$" is 1 and
  // "%" is 2.
  if (line.size() == 4) return line[1] - '#';
  // Stays 0 when no hexadecimal digits follow the "#"; the result is then key 0, which has no
  // function.
  unsigned h = 0;
  std::sscanf(line.c_str() + 1, "%x", &h);
  // Two ranges of codes lead to the same keys: 0x70 and 0x7C both give 1, 0x7B and 0x87 both give
  // 12.
  if (h >= 0x70 && h <= 0x7B) return static_cast<int>(h - 0x6F);
  if (h >= 0x7C && h <= 0x87) return static_cast<int>(h - 0x7B);
  if (h == 0x4D || h == 0x4E) return 21;
  // Other codes wrap round: 23 gives key 1, while 44 gives 0 and so no function.
  if (h > 22) return static_cast<int>(h % 22);
  return static_cast<int>(h);
}

void mapped_key(const std::string& line) {
  int key = mapped_key_number(line);
  int function = key_setting(key);
  char text[96];
  std::snprintf(text, sizeof text, "JogBoxkey%d Pressed! Currently set to %d.", key, function);
  // Shown before the range check, so the operator also sees a key that has no function.
  HostStatusMessage(state().HostMachine, text, 0, -1);
  if (key < 1 || key > 21 || function < 1 || function > 19) {
    dlog("CMM=%s get_keyboard:str=%s. Function not assigned!.\n", machine_name(), line.c_str());
    return;
  }
  run_key_function(function);
}

// A null sending leaves out the second log line and a command of 0 posts nothing; F4 uses both and
// is only logged.
void function_button(const char* name, const char* sending, int command) {
  dlog("\nCMM=%s Button %s was pressed!\n", machine_name(), name);
  if (sending) dlog("CMM=%s Sending command %s\n", machine_name(), sending);
  if (command) post(command);
}

void unmapped_key(const std::string& line) {
  // The two jog-box layouts place the same commands on different buttons: erase is button 9 with
  // the keyboard layout and 15 without, insert move is 10 with it and 13 without.
  bool keyboard = cfg().KeyBoardJogBox != 0;
  char button = replies::status_char(line, 1);
  char qualifier = replies::status_char(line, 2);
  // The characters "$" to "2" are buttons 1 to 15, counted from "#". Numbers without a case below
  // are logged but post nothing.
  if (button >= '$' && button <= '2') {
    int number = button - '#';
    dlog("\nCMM=%s Button %d was pressed!\n", machine_name(), number);
    switch (number) {
      case 9:
        if (keyboard) post(ID_UTIL_ERASE);
        break;
      case 10:
        post(keyboard ? ID_DCC_INSERT_MOVE : 2);
        break;
      case 12:
        post(ID_UTIL_END);
        break;
      case 13:
        if (!keyboard) post(ID_DCC_INSERT_MOVE);
        break;
      case 15:
        post(keyboard ? 2 : ID_UTIL_ERASE);
        break;
      default:
        break;
    }
    return;
  }
  if (button == '4' && qualifier == 'E') {
    dlog("\nCMM=%s Button on XY joystick was pressed!\n", machine_name());
    post(ID_DCC_INSERT_MOVE);
    return;
  }
  // The second character selects F1 to F5, with two codes each for F1 to F4. A qualifier not
  // listed leaves the switch and ends at the unknown-button log.
  if (button == '7') {
    switch (qualifier) {
      case '0':
      case 'C':
        return function_button("F1", "ID_UTIL_END", ID_UTIL_END);
      case '1':
      case 'D':
        return function_button("F2", "ID_EXECUTE_CONTINUE", ID_EXECUTE_CONTINUE);
      case '2':
      case 'E':
        return function_button("F3", "ID_UTIL_ERASE", ID_UTIL_ERASE);
      case '3':
      case 'F':
        return function_button("F4", nullptr, 0);
      case '4':
        return function_button("F5", "ID_DCC_INSERT_MOVE", ID_DCC_INSERT_MOVE);
      default:
        break;
    }
  }
  if (button == '8' && qualifier == '0')
    return function_button("F5", "ID_DCC_INSERT_MOVE", ID_DCC_INSERT_MOVE);
  dlog("\nCMM=%s Unknown button pressed!\n", machine_name());
}

}  // namespace

int get_keyboard() {
  DriverState& s = state();
  std::string line;
  // handle_line stores KeyLine before it calls process_status_byte, so the line is ready here; in
  // the other case it is read from the jog box's own unit.
  if (replies_as_lines()) {  // the key line came as a notification
    line = s.KeyLine;
  } else {
    char buffer[200];
    // One byte less than the buffer, which leaves room for the terminator.
    ControllerReadOrEmpty(s.JogBoxUnit, buffer, 199);
    line = buffer;
  }
  dlog("CMM=%s get_keyboard:str=%s ibsta=%4x, ibcnt=%4x, iberr=%4x\n", machine_name(), line.c_str(),
       link().last().ibsta, link().last().ibcnt, link().last().iberr);
  if (line.empty() || line[0] != '#') return 0;
  if (cfg().MappedJogKeys)
    mapped_key(line);
  else
    unmapped_key(line);
  // Means that a key line was taken, even if the key had no function; 0 means there was no key
  // line.
  return 1;
}
