// The driver brought up for fuzzing: the virtual clock, a throw-away settings
// store, the default host, and a controller played by the fuzzer's bytes over
// RS-232 or GPIB. Each input starts from a reset driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/comm/sim_devices.h"

namespace vexfuzz {

// The input, taken from the front: bytes and bounded numbers.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  uint8_t byte() {
    if (rest_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return b;
  }
  bool flag() { return byte() & 1; }
  // Up to the next separator (dropped), or the rest.
  std::string_view piece(char separator) {
    size_t at = rest_.find(separator);
    std::string_view out = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
    return out;
  }
  bool empty() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Sends what the fuzzer gives it, takes whatever the driver writes.
class SerialPeer : public vex::comm::SimSerialDevice {
 public:
  void send(std::string_view bytes);
  void on_bytes(std::string_view) override {}
  size_t read(char* buffer, size_t max) override;
  bool data_waiting() override { return !out_.empty(); }
  void set_data_listener(std::function<void()> listener) override { listener_ = listener; }

 private:
  std::string out_;
  std::function<void()> listener_;
};

// The three GPIB units; reads and serial polls are answered from queues the
// target fills, a time-out once they run dry.
class GpibPeer : public vex::comm::SimGpibDevice {
 public:
  std::deque<std::string> replies;
  std::deque<uint8_t> polls;
  bool has_device(const std::string& name) override;
  bool on_write(const std::string&, std::string_view) override { return true; }
  std::optional<std::string> on_read(const std::string& name) override;
  void on_clear(const std::string&) override {}
  uint8_t serial_poll(const std::string& name) override;
  uint8_t parallel_poll(const std::string&) override { return 0; }
  bool srq() override { return !polls.empty(); }
};

// Once per process: clock, store, host.
void init_process();
// Before each input: driver state, settings, comm library and host reset.
void reset_driver();
// The driver's RS-232 line to peer, open.
void bring_up_rs232(SerialPeer& peer);
// The driver's GPIB units on peer.
void bring_up_gpib(GpibPeer& peer);
// Runs the event loop until nothing is due (bounded).
void deliver();
// One timer tick of the driver, then deliver().
void tick();

}  // namespace vexfuzz
