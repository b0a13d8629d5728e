/*
 * Keeps recent controller traffic in a fixed ring whose oldest entry is overwritten once it is
 * full. Recording fills the slots; a dump renders them as escaped text, oldest first, into the
 * debug log.
 */
#include "driver/link/flight_recorder.h"

#include <cstdio>
#include <cstring>

#include "driver/diagnostics/log.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"

void FlightRecorder::record(WireDirection dir, std::string_view text, int trail) {
  Entry& e = ring_[next_];
  e.ms = vex::clock::now_ms();
  e.dir = dir;
  e.trail = trail;
  e.cut = text.size() > kMaxText;
  e.length = static_cast<uint8_t>(e.cut ? kMaxText : text.size());
  std::memcpy(e.text, text.data(), e.length);
  next_ = (next_ + 1) % kCapacity;
  if (count_ < kCapacity) ++count_;
  ++recorded_;
  if (dir == WireDirection::In) ++received_;
}

std::string FlightRecorder::line(size_t i) const {
  if (i >= count_) return {};
  // Adding kCapacity keeps the unsigned subtraction from wrapping. With next_ 3 and count_ 3,
  // entry 0 is slot 0; in a full ring it is slot next_.
  const Entry& e = ring_[(next_ + kCapacity - count_ + i) % kCapacity];
  char head[48];
  std::snprintf(head, sizeof head, "%10lld %c ", static_cast<long long>(e.ms),
                static_cast<char>(e.dir));
  std::string out = head + CommEscapeBytes(std::string_view(e.text, e.length));
  if (e.trail > 0) out += CommEscapeBytes(std::string(1, static_cast<char>(e.trail)));
  if (e.cut) out += " ...";
  return out;
}

void FlightRecorder::dump(const char* why) {
  // Compares recorded_ because count_ stops growing at kCapacity.
  if (recorded_ == dumped_at_) return;
  dumped_at_ = recorded_;
  dlog("CMM=%s Last %zu exchanges on the controller line (%s):\n", machine_name(), count_,
       why ? why : "");
  for (size_t i = 0; i < count_; ++i) {
    std::string l = line(i);
    dlog("  %s\n", l.c_str());
  }
  dlog("CMM=%s End of the exchanges.\n", machine_name());
}

void FlightRecorder::clear() {
  // Old texts stay in ring_, but a zero count_ hides them from line.
  next_ = 0;
  count_ = 0;
  recorded_ = dumped_at_ = received_ = 0;
}

FlightRecorder& flight_recorder() {
  static FlightRecorder recorder;
  return recorder;
}
