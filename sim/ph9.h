// The PH9 probe head on its own serial line ("sim:ph9").
//
// Commands end in a carriage return: "N" and "M" (operating mode), "S"
// (status), "A<angle>" and "B<angle>" (the next angles), "U" (turn). The head
// answers every command with one line ending in a carriage return: the status
// "A<a>B<b>" (one decimal each), "V" for an accepted angle, or an error
// letter: "D" bad command, "O" angle out of range, "F" head fault, "J" head
// jammed. After "U" the status comes when the head has arrived; optionally the
// head holds the line with XOFF while it turns and releases it with XON.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/comm/sim_devices.h"

namespace vex::sim {

struct Ph9Config {
  double a_min = 0, a_max = 105;
  double b_min = -180, b_max = 180;
  double step = 7.5;  // angles must be multiples of this (0: any)
  double speed = 90;  // degrees per second
  bool xoff_while_turning = false;
};

class Ph9Head : public vex::comm::SimSerialDevice {
 public:
  explicit Ph9Head(Ph9Config cfg = {});

  void on_bytes(std::string_view bytes) override;
  size_t read(char* buffer, size_t max) override;
  bool data_waiting() override;
  void set_data_listener(std::function<void()> listener) override;

  void tick();
  // When the next late answer is due; INT64_MAX: none waits.
  int64_t next_answer_ms() const;
  double a() const;
  double b() const;
  bool turning() const;
  // The head answers its next command with this error letter (a fault).
  void inject_error(char letter) { injected_ = letter; }
  std::string take_all();
  Ph9Config& config() { return cfg_; }
  void set_logger(std::function<void(const std::string&)> log) { log_ = std::move(log); }

 private:
  void sync();
  void command(const std::string& c);
  void send(const std::string& bytes, int64_t at);
  std::string status() const;
  bool valid_a(double v) const;
  bool valid_b(double v) const;
  bool pump();

  Ph9Config cfg_;
  std::string partial_;
  double a_ = 0, b_ = 0, a_from_ = 0, b_from_ = 0, next_a_ = 0, next_b_ = 0;
  int64_t t0_ = 0, t1_ = 0;
  int64_t now_ = 0;
  char injected_ = 0;
  struct Out {
    std::string bytes;
    int64_t at;
  };
  std::deque<Out> pending_;
  std::string ready_;
  std::function<void()> listener_;
  std::function<void(const std::string&)> log_;
};

}  // namespace vex::sim
