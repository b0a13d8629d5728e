// GPIB front end of the simulated controller: the device set behind the
// communication library's `sim` back end ("GPIB0" board, "ZEISS0"
// controller, "ZEISS1" jog-box keyboard).
//
// A write is one message; its lines run in order and their answers wait in
// an output buffer that the next reads empty, one line each. A new command
// discards answers nobody read. With nothing to read the controller gives its
// current position (continuous position output). Notices such as "SYS/M" come
// before anything else and survive new commands.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>

#include "platform/comm/sim_devices.h"
#include "sim/controller.h"

namespace vex::sim {

class GpibDevice : public vex::comm::SimGpibDevice {
 public:
  explicit GpibDevice(Controller& ctrl);

  bool has_device(const std::string& name) override;
  bool on_write(const std::string& name, std::string_view bytes) override;
  std::optional<std::string> on_read(const std::string& name) override;
  void on_clear(const std::string& name) override;
  uint8_t serial_poll(const std::string& name) override;
  uint8_t parallel_poll(const std::string& name) override;
  bool srq() override;

  size_t pending_replies() const { return out_.size(); }

 private:
  void sync();
  bool timeout_window(FaultRule::Kind k) const;

  Controller& ctrl_;
  std::deque<Reply> out_;
  std::map<std::string, int> write_counts_;
  size_t notices_sent_ = 0;
};

}  // namespace vex::sim
