// RS-232 front end of the simulated controller ("sim:cmm").
//
// Commands end at a line feed or carriage return. The single bytes 0x01,
// 0x02 and 0x03 ask for the short status, the jog-box key line and the
// position line; a command followed by such a byte is answered with its own
// answer first. Events (hit, error, key, head rotation) are announced with an
// unsolicited short status; restart notices come as their own lines. Every
// line the controller sends ends in "\r\n".
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "platform/comm/sim_devices.h"
#include "sim/controller.h"

namespace vex::sim {

class Rs232Device : public vex::comm::SimSerialDevice {
 public:
  explicit Rs232Device(Controller& ctrl);

  void on_bytes(std::string_view bytes) override;
  size_t read(char* buffer, size_t max) override;
  bool data_waiting() override;
  void set_data_listener(std::function<void()> listener) override;

  // Time-driven work: late answers and unsolicited lines.
  void tick();
  // When the next late answer is due; INT64_MAX: none waits.
  int64_t next_line_ms() const;
  void set_unsolicited(bool on) { unsolicited_ = on; }
  // Everything sent so far and not read (tests).
  std::string take_all();

 private:
  void sync();
  void command(const std::string& line);
  void send(std::string text, int64_t ready_ms = 0);
  bool pump();
  void announce();

  Controller& ctrl_;
  std::string partial_;
  bool overflow_ = false;
  std::deque<Reply> lines_;
  std::string ready_;
  std::function<void()> listener_;
  bool unsolicited_ = true;
  size_t notices_sent_ = 0;
};

}  // namespace vex::sim
