// In-process peers for the communication library.
//
// The simulator (or a test's scripted controller) plugs in here. The library
// keeps the NI-488 semantics (status words, time-outs, errors) and the serial
// record on its side; a device only sees bytes and polls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vex::comm {

// A GPIB instrument set behind the `sim` back end. Names are the device names
// the driver looks up ("GPIB0" is the board, "ZEISS0" the controller, "ZEISS1"
// the jog-box keyboard).
class SimGpibDevice {
 public:
  virtual ~SimGpibDevice() = default;
  // Whether a device of that name exists (GpibFindDevice fails otherwise).
  virtual bool has_device(const std::string& name) = 0;
  // Bytes the driver wrote to a device. Returning false makes the write time out.
  virtual bool on_write(const std::string& name, std::string_view bytes) = 0;
  // The device's answer to a read; nullopt makes the read time out.
  virtual std::optional<std::string> on_read(const std::string& name) = 0;
  virtual void on_clear(const std::string& name) = 0;
  virtual uint8_t serial_poll(const std::string& name) = 0;
  virtual uint8_t parallel_poll(const std::string& name) = 0;
  // Whether the device answers a serial poll; false makes the poll time out.
  virtual bool answers_polls(const std::string&) { return true; }
  // Service request line asserted (reported as ibsta 0x1000 on the board).
  virtual bool srq() = 0;
};

// Plugs a device set into the `sim` GPIB back end (nullptr unplugs it).
void set_sim_gpib(SimGpibDevice* device);

// A serial peer reached through a port that maps to "sim:<name>".
class SimSerialDevice {
 public:
  virtual ~SimSerialDevice() = default;
  // Bytes the driver wrote.
  virtual void on_bytes(std::string_view bytes) = 0;
  // Bytes the device sends; returns how many were copied (0: nothing waiting).
  virtual size_t read(char* buffer, size_t max) = 0;
  virtual bool data_waiting() = 0;
  // The library registers a listener; the device calls it whenever it has new
  // data, so that the library can notify the host's window.
  virtual void set_data_listener(std::function<void()> listener) = 0;
};

// Registers a serial peer under name (nullptr removes it).
void register_sim_serial(const std::string& name, SimSerialDevice* device);

}  // namespace vex::comm
