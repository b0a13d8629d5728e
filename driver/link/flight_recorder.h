// The flight recorder: the last few hundred exchanges on the controller's
// line, both directions, with their times, kept at a small fixed cost and
// dumped to the debug log when the queue is aborted or the controller
// reports an error number, so that a field failure can be read afterwards
// without running again with tracing on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum class WireDirection : char { Out = '>', In = '<' };

class FlightRecorder {
 public:
  static constexpr size_t kCapacity = 256;
  // Longer texts are cut to this many bytes (the controller's lines are
  // shorter; a runaway reply must not make the dump unreadable).
  static constexpr size_t kMaxText = 120;

  // trail: the mode byte sent after the text (RS-232), or -1.
  void record(WireDirection dir, std::string_view text, int trail);
  // Writes the entries, oldest first, to the debug log under a heading that
  // names why. Entries stay; a dump with nothing new since the last one
  // (an error number and the abort it causes) writes nothing.
  void dump(const char* why);
  void clear();
  size_t size() const { return count_; }
  // Lines read from the controller since the last clear.
  uint64_t received() const { return received_; }
  // Entry i (0 oldest) as the dump prints it, without the line end.
  std::string line(size_t i) const;

 private:
  struct Entry {
    int64_t ms = 0;
    WireDirection dir = WireDirection::Out;
    int trail = -1;
    uint8_t length = 0;
    bool cut = false;
    char text[kMaxText];
  };
  std::array<Entry, kCapacity> ring_{};
  size_t next_ = 0;
  size_t count_ = 0;
  uint64_t recorded_ = 0;   // entries ever recorded
  uint64_t dumped_at_ = 0;  // recorded_ at the last dump
  uint64_t received_ = 0;
};

FlightRecorder& flight_recorder();
