// The PH9 reply lines and the rotation exchange they drive.
#include <cstdio>
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/heads/heads_state.h"
#include "driver/heads/ph9.h"
#include "driver/heads/ph9_internal.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/prologue.h"
#include "driver/queue/request_end.h"
#include "driver/replies/single_requests.h"
#include "driver/settings/settings.h"

namespace {

// Flow control arrives in-band, as characters among the reply text, so read_line has to look for
// both while it collects a line.
constexpr char kXoff = 0x13;
constexpr char kXon = 0x11;
constexpr int64_t kLineDeadlineMs = 1000;
constexpr size_t kMaxLineChars = 199;
constexpr double kHeadErrorAngle = -9999.999;
// Failed tests in a row at one step before the rotation is given up. A head
// that answers as it should passes each test at the first line.
constexpr int kMaxRepeats = 10;

const char* closing_command() {
  return cfg().PH9ManualMode ? "M\r" : "S\r";
}

// Nothing covers no input, a partial line that timed out, an overlong line and an XON; the caller
// acts on Line alone.
enum class Read { Line, Nothing };

// Reads one line: what is there, and within a second of its first character
// the rest. XON ends the call after asking for the status; a lone carriage
// return starts a new line; a line longer than the buffer is dropped.
Read read_line(CommConnection* port, std::string& line) {
  bool overflow = false;
  line.clear();
  int64_t deadline = vex::clock::now_ms() + kLineDeadlineMs;
  for (;;) {
    char c = 0;
    if (CommReadBlock(port, &c, 1) <= 0) {
      if (line.empty() && !overflow) return Read::Nothing;
      int64_t left = deadline - vex::clock::now_ms();
      if (left <= 0 || CommFault(port)) return Read::Nothing;  // partial line dropped
      CommWaitData(port, static_cast<int>(left));
      continue;
    }
    ph9::note_traffic();
    if (c == '\r' && line.empty() && !overflow) {
      deadline = vex::clock::now_ms() + kLineDeadlineMs;
      continue;
    }
    if (c == '\r') {
      if (!overflow) return Read::Line;
      dlog("CMM=%s PH9 line longer than %zu characters dropped\n", machine_name(), kMaxLineChars);
      return Read::Nothing;
    }
    if (line.size() >= kMaxLineChars) {
      overflow = true;
    } else {
      line.push_back(c);
    }
    if (c == kXoff) {
      dlog("CMM=%s PH9 - Turning XOFF state - ON:%c\n", machine_name(), c);
      heads_state().ph9XoffActive = 1;
    } else if (c == kXon) {
      dlog("CMM=%s PH9 - Turning XOFF state - OFF:%c\n", machine_name(), c);
      heads_state().ph9XoffActive = 0;
      ph9::write_logged("S\r");
      return Read::Nothing;
    }
  }
}

// A letter's value: 0, then "A%lf" (or "B%lf") read where the letter first
// appears.
void read_angle(const std::string& line, const char* letter, double& out) {
  int at = HostFindA(line, letter);
  if (at < 0) return;
  // Zeroed first because sscanf stores nothing when no number follows the letter. A line without
  // the letter returned above and keeps the old angle.
  out = 0;
  std::string format = std::string(letter) + "%lf";
  std::sscanf(line.c_str() + at, format.c_str(), &out);
}

bool has(const std::string& line, char c) {
  return line.find(c) != std::string::npos;
}

// Ends the request; the exchange goes on so that the head gets its closing
// command. A head that repeats the letter tells the operator once.
void head_error() {
  if (!heads_state().ph9Aborted) AbortQueueId(hoststr::kHeadError);
  if (heads_state().ph9Rotating) heads_state().ph9Aborted = 1;
  if (CKLVhead_record* h = ph9::head_record()) {
    h->headErrorAngles[0] = kHeadErrorAngle;
    h->headErrorAngles[1] = kHeadErrorAngle;
  }
  dlog("CMM=%s Error: PH9 error!\n", machine_name());
}

void end_of_rotation() {
  MotionScope& s = motion_scope();
  if (s.OperationState == kOpHeadMove) s.OperationState = kOpIdle;
  heads_state().ph9Rotating = 0;
  dlog("CMM=%s  found the end of the line\n", machine_name());
  // An aborted request has no call-back left; the slot may by now hold a
  // later rotation, still queued.
  if (heads_state().ph9Aborted) return;
  if (CKLVinterface* cb = take_single(SingleKind::HeadTurn)) {
    store_no_data(cb);
    dlog("CMM=%s Move_ph9 store_point, call_count==%d. %lx\n", machine_name(),
         static_cast<int>(s.CallBackList.size()), log_address(cb));
  }
}

// A write of the exchange: a reply is awaited from now on.
void exchange_write(const std::string& text) {
  ph9::write_logged(text);
  if (motion_scope().Ph9Connection) motion_scope().bPh9ReplyPending = 1;
}

// A failed test: repeats the step's command, unless the head has failed it
// too often.
bool may_repeat() {
  HeadsState& h = heads_state();
  if (++h.ph9Repeats <= kMaxRepeats) return true;
  dlog("CMM=%s PH9 step %d failed %d times\n", machine_name(), h.ph9Step, h.ph9Repeats);
  char text[160];
  std::snprintf(text, sizeof text,
                "PH9 head: the head did not answer as expected (step %d, %d tries); the head "
                "rotation was not completed",
                h.ph9Step, kMaxRepeats);
  ph9::give_up(text);
  return false;
}

void passed(int next) {
  HeadsState& h = heads_state();
  h.ph9Step = next;
  h.ph9Repeats = 0;
}

void run_step(const std::string& line) {
  HeadsState& h = heads_state();
  const char* m = machine_name();
  switch (h.ph9Step) {
    case 0:
      if (has(line, 'A') || has(line, 'C')) {
        dlog("CMM=%s found A/C, send A:\n", m);
        passed(1);
        exchange_write(h.ph9Command[0]);
      } else if (may_repeat()) {
        dlog("CMM=%s resend N\n", m);
        exchange_write("N\r");
      }
      break;
    case 1:
      if (has(line, 'V')) {
        dlog("CMM=%s found V send B:\n", m);
        passed(2);
        exchange_write(h.ph9Command[1]);
      } else if (may_repeat()) {
        dlog("CMM=%s PH9 re-send 'A'\n", m);
        exchange_write(h.ph9Command[0]);
      }
      break;
    case 2:
      if (has(line, 'V')) {
        dlog("CMM=%s found V send U\n", m);
        passed(3);
        exchange_write("U\r");
      } else if (may_repeat()) {
        exchange_write(h.ph9Command[1]);
        dlog("CMM=%s PH9 re-send 'B'\n", m);
      }
      break;
    case 3:
      if (has(line, 'A')) {
        dlog("CMM=%s found A send S\n", m);
        passed(4);
        exchange_write("S\r");
      } else if (may_repeat()) {
        dlog("CMM=%s resend U\n", m);
        exchange_write("U\r");
      }
      break;
    case 4:
      if (has(line, 'A')) {
        dlog("CMM=%s found A send M/S\n", m);
        passed(5);
        exchange_write(closing_command());
      } else if (may_repeat()) {
        dlog("CMM=%s resend s\n", m);
        exchange_write("S\r");
      }
      break;
    case 5:
      if (has(line, 'A') || has(line, 'C')) {
        end_of_rotation();
      } else if (may_repeat()) {
        dlog("CMM=%s resend M\n", m);
        exchange_write(closing_command());
      }
      break;
    default:
      break;
  }
}

void handle_line(const std::string& line) {
  MotionScope& s = motion_scope();
  dlog("CMM=%s ph9:%s\n", machine_name(), line.c_str());
  s.bPh9ReplyPending = 0;
  read_angle(line, "A", s.reportedHeadAngles.x);
  read_angle(line, "B", s.reportedHeadAngles.y);
  if (line.find_first_of("DFOJ") != std::string::npos) head_error();
  if (heads_state().ph9XoffActive) {
    dlog("CMM=%s PH9 - In XOFF state.\n", machine_name());
    return;
  }
  if (has(line, 'E')) {
    ph9::write_logged("S\r");
    dlog("CMM=%s PH9 status requested\n", machine_name());
    if (s.Ph9Connection) s.bPh9ReplyPending = 1;
  }
  // Only a rotation of ours that has not been given up writes more; a
  // single request made meanwhile took OperationState, not the rotation.
  bool rotating = s.OperationState == kOpHeadMove || s.Single.HeadTurn;
  if (rotating && heads_state().ph9Rotating && !line.empty()) {
    dlog("CMM=%s Inside driver_move_ph9\n", machine_name());
    run_step(line);
  }
}

}  // namespace

namespace ph9 {

void send_opening() {
  MotionScope& s = motion_scope();
  dlog("CMM=%s PH9 sent an N/S\n", machine_name());
  heads_state().ph9Rotating = 1;
  heads_state().ph9Repeats = 0;
  heads_state().ph9Aborted = 0;
  s.OperationState = kOpHeadMove;
  if (CKLVhead_record* h = head_record()) h->headPosition = s.CurrentPosition;
  write_direct(cfg().PH9ManualMode ? "N\r" : "S\r");
  if (heads_state().ph9Rotating) s.bPh9ReplyPending = 1;
}

void give_up(const std::string& message, int cause) {
  MotionScope& s = motion_scope();
  HeadsState& h = heads_state();
  dlog("CMM=%s PH9 rotation ended at step %d: %s\n", machine_name(), h.ph9Step, message.c_str());
  h.ph9Rotating = 0;
  h.ph9Step = 0;
  h.ph9Repeats = 0;
  s.bPh9ReplyPending = 0;
  if (s.OperationState == kOpHeadMove) s.OperationState = kOpIdle;
  // After an error letter the operator has been told and the queue may hold
  // a later request's work.
  if (!h.ph9Aborted) AbortQueueText(message.c_str(), cause);
  h.ph9Aborted = 0;
  if (line_open() && !h.ph9XoffActive) {
    write_logged(closing_command());
    if (s.Ph9Connection) s.bPh9ReplyPending = 1;
  }
}

void no_head(CKLVinterface* callBack) {
  const std::string& problem = heads_state().ph9LineProblem;
  std::string text = problem.empty()
                         ? std::string(
                               "PH9 head: no PH9 line is set up (setting PH9); the head "
                               "was not turned")
                         : "PH9 head: " + problem + "; the head was not turned";
  dlog("CMM=%s %s\n", machine_name(), text.c_str());
  HostOperatorMessage(motion_scope().HostMachine, text, 0, -1);
  end_request(callBack, {VEXLINK_END_REFUSED, 0, text}, Ending::NoData);
}

}  // namespace ph9

long ph9_receive(unsigned int, long eventFlags) {
  MotionScope& s = motion_scope();
  CommConnection* port = s.Ph9Connection;
  if (!port || !(port->flags & 1)) return 0;
  if (eventFlags != 0) {
    HostWindow* window = s.HostMachine ? s.HostMachine->window : nullptr;
    if (!(eventFlags & kCommEventNotify) || CommGetEvent(window, port) != 1) return 0;
  }
  std::string line;
  if (read_line(port, line) == Read::Line) handle_line(line);
  if (s.Ph9Connection && CommFault(s.Ph9Connection))
    ph9_line_failed(CommFaultText(s.Ph9Connection));
  return 0;
}

void ph9_requests_dropped() {
  HeadsState& h = heads_state();
  if (!h.ph9Rotating) return;
  // As after an error letter: nothing of ours is left to abort.
  h.ph9Aborted = 1;
  ph9::give_up("PH9 head: the head rotation was cut off");
}

bool ph9_send_queued() {
  MotionScope& s = motion_scope();
  if (s.bPh9ReplyPending && ph9::line_open()) return false;
  if (!ph9::line_open()) {
    ph9::no_head(take_single(SingleKind::HeadTurn));
    return true;
  }
  ph9::send_opening();
  return true;
}
