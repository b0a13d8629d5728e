/*
 * Simulates a probe head on a serial line that takes time to turn. Bytes collect until a carriage
 * return, then command() runs the line and queues its answers, each with the time it falls due.
 * pump() moves the due ones into the buffer that read() drains. Receiving, ticking and reading
 * first bring the head's time up to date through sync(); a(), b() and turning() do not, so they
 * describe the head as of the last such call.
 */
#include "sim/ph9.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "driver/host_api/clock.h"
#include "sim/durations.h"

namespace vex::sim {

Ph9Head::Ph9Head(Ph9Config cfg) : cfg_(cfg) {
  now_ = vex::clock::now_ms();
}

void Ph9Head::set_data_listener(std::function<void()> listener) {
  listener_ = std::move(listener);
}

void Ph9Head::sync() {
  // Time never runs backwards here, even if the clock does, so an answer that has fallen due stays
  // due.
  now_ = std::max(now_, vex::clock::now_ms());
}

bool Ph9Head::turning() const {
  return now_ < t1_;
}

double Ph9Head::a() const {
  if (!turning() || t1_ <= t0_) return a_;
  // a_ already holds the target during a turn: from 0 to 90 over 1000 ms, this gives 22.5 after
  // 250 ms.
  return a_from_ + (a_ - a_from_) * double(now_ - t0_) / double(t1_ - t0_);
}

double Ph9Head::b() const {
  if (!turning() || t1_ <= t0_) return b_;
  return b_from_ + (b_ - b_from_) * double(now_ - t0_) / double(t1_ - t0_);
}

std::string Ph9Head::status() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "A%.1fB%.1f", a(), b());
  return buf;
}

bool Ph9Head::valid_a(double v) const {
  if (v < cfg_.a_min - 1e-9 || v > cfg_.a_max + 1e-9) return false;
  // remainder() measures from the nearest multiple, so rounding errors on either side pass: with
  // step 7.5, 52.5 leaves 0, but 50 leaves -2.5 and is refused.
  return cfg_.step <= 0 || std::fabs(std::remainder(v, cfg_.step)) < 1e-6;
}

bool Ph9Head::valid_b(double v) const {
  if (v < cfg_.b_min - 1e-9 || v > cfg_.b_max + 1e-9) return false;
  return cfg_.step <= 0 || std::fabs(std::remainder(v, cfg_.step)) < 1e-6;
}

void Ph9Head::send(const std::string& bytes, int64_t at) {
  // Answers go out in time order; an immediate one overtakes a late one.
  auto it = pending_.end();
  while (it != pending_.begin() && std::prev(it)->at > at) --it;
  pending_.insert(it, {bytes, at});
}

bool Ph9Head::pump() {
  bool added = false;
  while (!pending_.empty() && pending_.front().at <= now_) {
    ready_ += pending_.front().bytes;
    pending_.pop_front();
    added = true;
  }
  return added;
}

void Ph9Head::command(const std::string& raw) {
  std::string c;
  for (char ch : raw)
    if (ch != ' ' && ch != '\n')
      c += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (c.empty()) return;
  if (log_) log_("ph9 <- " + c);
  // The injected letter replaces the command, so a U hit by it starts no turn.
  if (injected_) {
    send(std::string(1, injected_) + "\r", now_);
    injected_ = 0;
    return;
  }
  // While turning only the status is answered; the head is busy otherwise.
  int64_t when = std::max(now_, turning() ? t1_ : now_);
  auto angle = [&](double& out) {
    char* end = nullptr;
    out = std::strtod(c.c_str() + 1, &end);
    return end != c.c_str() + 1 && *end == 0 && std::isfinite(out);
  };
  if (c == "N" || c == "M" || c == "S") {
    send(status() + "\r", c == "S" ? now_ : when);
    return;
  }
  if (c[0] == 'A' || c[0] == 'B') {
    double v = 0;
    if (!angle(v)) {
      send("D\r", now_);
      return;
    }
    if (c[0] == 'A' ? !valid_a(v) : !valid_b(v)) {
      send("O\r", now_);
      return;
    }
    (c[0] == 'A' ? next_a_ : next_b_) = v;
    send("V\r", when);
    return;
  }
  if (c == "U") {
    // Both angles are read before a_ and b_ change, because a() and b() interpolate towards those;
    // a U during a turn starts from the angles reached so far.
    double from_a = a(), from_b = b();
    a_from_ = from_a;
    b_from_ = from_b;
    a_ = next_a_;
    b_ = next_b_;
    // The axis with the longer way sets the time for both: 90 and 45 degrees at 90 degrees per
    // second take 1000 ms.
    double deg = std::max(std::fabs(a_ - a_from_), std::fabs(b_ - b_from_));
    t0_ = now_;
    t1_ = now_ + std::max<int64_t>(200, whole_ms(deg / cfg_.speed * 1000.0));
    if (cfg_.xoff_while_turning) {
      send("\x13", now_);
      send("\x11", t1_);
    } else {
      // Built from the targets, since status() would still give the starting angles here.
      char buf[64];
      std::snprintf(buf, sizeof buf, "A%.1fB%.1f\r", a_, b_);
      send(buf, t1_);
    }
    return;
  }
  send("D\r", now_);
}

void Ph9Head::on_bytes(std::string_view bytes) {
  sync();
  for (char ch : bytes) {
    if (ch == '\r') {
      command(partial_);
      partial_.clear();
    } else if (partial_.size() < 64) {
      partial_ += ch;
    }
  }
  if (pump() && listener_) listener_();
}

void Ph9Head::tick() {
  sync();
  if (pump() && listener_) listener_();
}

int64_t Ph9Head::next_answer_ms() const {
  return pending_.empty() ? std::numeric_limits<int64_t>::max() : pending_.front().at;
}

size_t Ph9Head::read(char* buffer, size_t max) {
  sync();
  pump();
  size_t n = std::min(max, ready_.size());
  std::memcpy(buffer, ready_.data(), n);
  ready_.erase(0, n);
  return n;
}

bool Ph9Head::data_waiting() {
  sync();
  pump();
  return !ready_.empty();
}

std::string Ph9Head::take_all() {
  std::string out;
  char buf[128];
  while (size_t n = read(buf, sizeof buf)) out.append(buf, n);
  return out;
}

}  // namespace vex::sim
