// Helpers shared by the motion sequences.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "driver/diagnostics/log.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/motion/motion_internal.h"
#include "driver/motion/motion_state.h"
#include "driver/queue/command_queue.h"
#include "driver/queue/number_text.h"
#include "driver/queue/prologue.h"
#include "driver/queue/request_end.h"
#include "driver/settings/settings.h"

namespace motion {

// Wu, Nu and Eu differ only in the write mode they pass to QueueWrite; W, N and E add the
// controller's unit. None of them sends directly: the text takes its place in the queue.
void Wu(int unit, const std::string& text, int wait) {
  QueueWrite(unit, text, wait, WriteMode::ShortStatus, 0);
}

void jog_box_write(const char* command) {
  // The count comes first in this string constructor: one escape character, then the command.
  Wu(motion_scope().JogBoxUnit, std::string(1, kEsc) + command);
}
void Nu(int unit, const std::string& text, int wait) {
  QueueWrite(unit, text, wait, WriteMode::NoTrail, 0);
}
void Eu(int unit, const std::string& text, int wait) {
  QueueWrite(unit, text, wait, WriteMode::Position, 0);
}
void W(const std::string& text, int wait) {
  Wu(motion_scope().ControllerUnit, text, wait);
}
void N(const std::string& text, int wait) {
  Nu(motion_scope().ControllerUnit, text, wait);
}
void E(const std::string& text, int wait) {
  Eu(motion_scope().ControllerUnit, text, wait);
}
void answer() {
  W("", 1);
}
void wait(double seconds) {
  QueueWait(seconds);
}
void item(ItemKind kind) {
  AddString(kind, 0);
}
void jog_box_ready() {
  // Without a jog box the WaitAck must not be queued either, since no command was written for it
  // to follow.
  if (!cfg().KeyBoardJogBox) return;
  jog_box_write("T1\r\n");
  item(ItemKind::WaitAck);
}
void homing_started() {
  MotionScope& s = motion_scope();
  s.bHomingActive = 1;
  HostStatusMessageId(s.HostMachine, hoststr::kHomingInProgress, 0, -1);
}
void W_setting(const std::string& text) {
  W(text, motion_scope().bWaitResponseAfterWrite);
}

long long reg_count(double v, long long max) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  // Only negative values become 1; a fraction below one is cut to 0. So -0.5 gives 1, 0.9 gives 0
  // and 12.7 gives 12.
  if (v < 0) return 1;
  // Tested before the cast, so that a huge or infinite value never reaches the conversion.
  if (v >= static_cast<double>(max)) return max;
  return static_cast<long long>(v);
}

std::string reg(const char* name, long long value) {
  // Keeps the number within ten digits for callers that did not use reg_count(). A negative value
  // becomes 0 here, not 1.
  if (value < 0) value = 0;
  if (value > kMaxRegister) value = kMaxRegister;
  // "D25\r\n%s=+%010lld\r\n"; the value is within 0 and kMaxRegister here.
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  size_t n = static_cast<size_t>(end - digits);
  std::string text("D25\r\n");
  text += name;
  text += "=+";
  // Pads to ten digits: 300 has three, so seven zeros go in front and F004 reads
  // "F004=+0000000300".
  if (n < 10) text.append(10 - n, '0');
  text.append(digits, n);
  text += "\r\n";
  return text;
}

int whole(double v) {
  if (std::isnan(v)) return 0;
  // The limits are tested before the cast because converting a double outside the int range is
  // undefined.
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

std::string g53(double v) {
  // All three axes get the same number: 63.9 gives "G53X63Y63Z63". Negative values pass through
  // unchanged in sign.
  int n = whole(v);
  char text[64];
  std::snprintf(text, sizeof text, "G53X%dY%dZ%d\r\n", n, n, n);
  return text;
}

// "%sX%10.4lfY%10.4lfZ%10.4lf\r\n"
std::string xyz_command(const char* prefix, const Point3D& p) {
  std::string text(prefix);
  // Three letters, three ten-character fields and the line end take 35 characters; a wider number
  // makes the string grow.
  text.reserve(text.size() + 40);
  text += 'X';
  append_fixed(text, p.x, 10, 4);
  text += 'Y';
  append_fixed(text, p.y, 10, 4);
  text += 'Z';
  append_fixed(text, p.z, 10, 4);
  text += "\r\n";
  return text;
}

bool finite(const Point3D& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool refuse_unless_finite(const char* entry, CKLVinterface* callBack,
                          std::initializer_list<double> values) {
  for (double v : values) {
    // The first unusable value decides, so one request gives one message and one ending. An empty
    // list counts as usable.
    if (std::isfinite(v)) continue;
    // A positioning command built from such a number would be garbage to a
    // moving machine: nothing is queued.
    dlog("CMM=%s %s refused: a coordinate, vector component or speed is not a finite number\n",
         machine_name(), entry);
    std::string text = std::string(entry) +
                       ": request refused, a coordinate, vector component or speed is not a "
                       "finite number. Nothing was sent to the machine.";
    HostOperatorMessage(motion_scope().HostMachine, text, 0, -1);
    // The operator's text also travels with the ending, so the host's request carries the reason.
    end_request(callBack, {VEXLINK_END_REFUSED, 0, text}, Ending::NoData);
    return true;
  }
  return false;
}

void complete_no_data(CKLVinterface* callBack) {
  // Unlike refuse_unless_finite(), this adds no log line, operator message or reason text.
  end_request(callBack, {VEXLINK_END_REFUSED}, Ending::NoData);
}

}  // namespace motion
