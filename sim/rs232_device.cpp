/*
 * Connects a simulated controller to a serial line. Commands and single request bytes go to the
 * controller, and its answers, notices and event statuses join one queue, each with the time it is
 * ready. pump() releases them strictly in queue order into the buffer that read() drains.
 * Receiving, ticking and reading first update the controller to the current time and then announce
 * what has happened, so news already due is queued ahead of the answers to new bytes.
 */
#include "sim/rs232_device.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "driver/host_api/clock.h"

namespace vex::sim {

namespace {
constexpr size_t kMaxLine = 512;
// What the line holds for a reader that does not read (a serial port's input
// buffer): beyond it the oldest bytes are lost, as on a real port, rather
// than piling up for as long as the simulator runs.
constexpr size_t kMaxUnread = 4096;
}  // namespace

// Starting at the current count keeps notices from before this device existed off the line.
Rs232Device::Rs232Device(Controller& ctrl) : ctrl_(ctrl), notices_sent_(ctrl.notice_count()) {}

void Rs232Device::set_data_listener(std::function<void()> listener) {
  listener_ = std::move(listener);
}

void Rs232Device::sync() {
  ctrl_.update(vex::clock::now_ms());
}

void Rs232Device::send(std::string text, int64_t ready_ms) {
  // Appended without sorting by time: a status ready at 1000 behind an answer ready at 1500 waits
  // until 1500, which keeps answers in the order of their requests.
  lines_.push_back({std::move(text) + "\r\n", ready_ms});
}

void Rs232Device::announce() {
  while (notices_sent_ < ctrl_.notice_count()) send(ctrl_.notice(notices_sent_++), ctrl_.now());
  // The loop below ends only if short_status() uses up the event it reports.
  if (unsolicited_)
    while (ctrl_.has_short_event()) send(ctrl_.short_status(), ctrl_.now());
}

bool Rs232Device::pump() {
  bool added = false;
  while (!lines_.empty() && lines_.front().ready_ms <= ctrl_.now()) {
    ready_ += lines_.front().text;
    lines_.pop_front();
    added = true;
  }
  if (ready_.size() > kMaxUnread) ready_.erase(0, ready_.size() - kMaxUnread);
  return added;
}

void Rs232Device::command(const std::string& line) {
  for (Reply& r : ctrl_.execute(line)) send(std::move(r.text), r.ready_ms);
}

void Rs232Device::on_bytes(std::string_view bytes) {
  sync();
  announce();
  for (char c : bytes) {
    if (c == 0x01 || c == 0x02 || c == 0x03) {
      // A request byte also ends the line before it, so a command without a line end runs first
      // and its answer is queued ahead of the requested line.
      if (!partial_.empty() && !overflow_) command(partial_);
      partial_.clear();
      overflow_ = false;
      sync();  // events the command caused belong in this status
      if (c == 0x01)
        send(ctrl_.short_status(), ctrl_.now());
      else if (c == 0x02)
        send(ctrl_.key_line(), ctrl_.now());
      else
        send(ctrl_.position_line(), ctrl_.now());
      continue;
    }
    if (c == '\n' || c == '\r') {
      if (overflow_) {
        ctrl_.log("command line too long, dropped");
        // Raised at the line end, so an overlong line causes one error however long it is; false
        // leaves a running motion alone.
        ctrl_.machine().raise_error(kErrSyntax, false);
      } else if (!partial_.empty()) {
        command(partial_);
      }
      partial_.clear();
      overflow_ = false;
      continue;
    }
    if (partial_.size() >= kMaxLine) {
      overflow_ = true;
      continue;
    }
    partial_ += c;
  }
  // Errors the commands raised are announced too.
  sync();
  announce();
  if (pump() && listener_) listener_();
}

void Rs232Device::tick() {
  sync();
  announce();
  if (pump() && listener_) listener_();
}

int64_t Rs232Device::next_line_ms() const {
  // The front line's time counts even if a later one is ready sooner, because nothing passes the
  // front.
  return lines_.empty() ? std::numeric_limits<int64_t>::max() : lines_.front().ready_ms;
}

size_t Rs232Device::read(char* buffer, size_t max) {
  sync();
  announce();
  pump();
  size_t n = std::min(max, ready_.size());
  std::memcpy(buffer, ready_.data(), n);
  ready_.erase(0, n);
  return n;
}

bool Rs232Device::data_waiting() {
  sync();
  announce();
  pump();
  return !ready_.empty();
}

std::string Rs232Device::take_all() {
  std::string out;
  char buf[256];
  while (size_t n = read(buf, sizeof buf)) out.append(buf, n);
  return out;
}

}  // namespace vex::sim
