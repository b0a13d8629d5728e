/*
 * Answers the driver's GPIB calls from a simulated controller: a write is cut into lines, the
 * lines are executed in order and their replies queued, and a read hands back one line. Writes,
 * reads and polls first bring the controller up to the shared clock, so what they see depends on
 * when they are made. Fault rules can make a write or read time out before it touches the reply
 * queue.
 */
#include "sim/gpib_device.h"

#include "driver/host_api/clock.h"

namespace vex::sim {

namespace {
const char kController[] = "ZEISS0";
const char kJogBox[] = "ZEISS1";
const char kBoard[] = "GPIB0";

// Either terminator ends a line and empty lines are dropped, so "A\r\n\r\nB" gives "A" and "B". A
// last line without a terminator still counts.
std::vector<std::string> split_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      if (!cur.empty()) lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') return false;
  return true;
}
}  // namespace

// Notices raised before this device exists are skipped, not delivered.
GpibDevice::GpibDevice(Controller& ctrl) : ctrl_(ctrl), notices_sent_(ctrl.notice_count()) {}

void GpibDevice::sync() {
  ctrl_.update(vex::clock::now_ms());
}

// The window counts from the controller's start and is half open: from 100 to 200 it holds at 100
// but not at 200.
bool GpibDevice::timeout_window(FaultRule::Kind k) const {
  int64_t rel = ctrl_.now() - ctrl_.start_ms();
  for (const FaultRule& r : ctrl_.faults().rules)
    if (r.kind == k && rel >= r.from_ms && rel < r.to_ms) return true;
  return false;
}

bool GpibDevice::has_device(const std::string& name) {
  return name == kController || name == kJogBox || name == kBoard;
}

bool GpibDevice::on_write(const std::string& name, std::string_view bytes) {
  sync();
  if (name == kJogBox) {
    ctrl_.log("jog box: " + std::string(bytes.substr(bytes.empty() || bytes[0] != 27 ? 0 : 1)));
    return true;
  }
  if (name != kController) return true;
  if (timeout_window(FaultRule::Kind::TimeoutWrites)) {
    ctrl_.log("fault: GPIB write times out");
    return false;
  }
  std::vector<std::string> lines = split_lines(bytes);
  if (!lines.empty()) {
    // Counted here: a write that times out never reaches the interpreter.
    std::string kw = command_keyword(lines[0]);
    // Only the first line's keyword is counted. Occurrence 0 in a rule fails every such write, 2
    // just the second.
    int count = ++write_counts_[kw];
    for (const FaultRule& r : ctrl_.faults().rules) {
      if (r.kind != FaultRule::Kind::TimeoutOn || r.keyword != kw) continue;
      if (r.occurrence && r.occurrence != count) continue;
      ctrl_.log("fault: GPIB write of " + kw + " #" + std::to_string(count) + " times out");
      return false;
    }
  }
  // A write of nothing but white space keeps the waiting answers.
  if (!blank(bytes)) out_.clear();
  for (const std::string& l : lines)
    for (Reply& r : ctrl_.execute(l)) out_.push_back(std::move(r));
  return true;
}

std::optional<std::string> GpibDevice::on_read(const std::string& name) {
  sync();
  if (name == kJogBox) {
    if (!ctrl_.machine().key_pending()) return std::nullopt;
    return ctrl_.key_line() + "\r\n";
  }
  if (name != kController) return std::nullopt;
  if (timeout_window(FaultRule::Kind::TimeoutReads)) {
    ctrl_.log("fault: GPIB read times out");
    return std::nullopt;
  }
  if (notices_sent_ < ctrl_.notice_count()) return ctrl_.notice(notices_sent_++) + "\r\n";
  if (!out_.empty()) {
    // An answer not yet due makes the read fail; falling through would return a position line in
    // its place.
    if (out_.front().ready_ms > ctrl_.now()) return std::nullopt;
    std::string t = std::move(out_.front().text);
    out_.pop_front();
    return t + "\r\n";
  }
  return ctrl_.position_line() + "\r\n";
}

void GpibDevice::on_clear(const std::string& name) {
  if (name == kController) out_.clear();
}

uint8_t GpibDevice::serial_poll(const std::string& name) {
  sync();
  return name == kController ? ctrl_.serial_poll() : 0;
}

uint8_t GpibDevice::parallel_poll(const std::string& name) {
  sync();
  return name == kController ? ctrl_.parallel_poll() : 0;
}

bool GpibDevice::srq() {
  sync();
  return ctrl_.srq();
}

}  // namespace vex::sim
