// A scripted controller and the driver test fixture.
//
// ScriptedController plays the controller (and the jog-box keyboard) behind
// the communication library's in-process peers: over GPIB as the `sim` back
// end's device set, over RS-232 as a serial peer. It answers each command
// from a table (exact bytes -> reply, or a callback) and records every write
// with its exact bytes.
//
// DriverFixture gives each test the virtual clock, a fresh host runtime with
// a default host, default settings, a reset driver state and comm library, a
// log file it can read back, and brings the link up over either medium.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm/sim_devices.h"
#include "platform/host/recorder.h"
#include "platform/host/runtime.h"

namespace vextest {

// Device name of the serial line in the write record.
inline const std::string kSerial = "serial";

struct WireWrite {
  std::string device;  // "ZEISS0", "ZEISS1", "GPIB0" or kSerial
  std::string bytes;   // exactly as written, trail byte included
};

class ScriptedController : public vex::comm::SimGpibDevice, public vex::comm::SimSerialDevice {
 public:
  // Called with the exact bytes written; nullopt: no reply.
  using Reply = std::function<std::optional<std::string>(const std::string& bytes)>;

  std::string board = "GPIB0", controller = "ZEISS0", jogbox = "ZEISS1";

  // ---- The reply table. A write that matches queues its reply for the next
  // read of the same device (GPIB) or sends it on the line (RS-232). One-shot
  // replies are used first, in order; then the standing one.
  void answer(const std::string& bytes, const std::string& reply);
  void answer(const std::string& bytes, Reply reply);
  void answer_once(const std::string& bytes, const std::string& reply);
  void forget(const std::string& bytes);
  void clear_table();
  // For writes that match nothing (default: no reply).
  void answer_otherwise(Reply reply);

  // ---- GPIB side.
  // A reply waiting for the next read of device.
  void push_reply(const std::string& device, const std::string& reply);
  // What a read of device returns when nothing waits (nullopt: time-out).
  void set_idle_reply(const std::string& device, std::optional<std::string> reply);
  // Serial-poll bytes: queued ones first (each once), then the steady one.
  void push_poll_byte(uint8_t b) { pollBytes_.push_back(b); }
  uint8_t steady_poll_byte = 0;
  uint8_t parallel_poll_byte = 0;
  bool srq_line = false;
  // Devices whose writes time out.
  std::vector<std::string> failing_writes;

  // ---- Serial side: bytes the controller sends unasked.
  void send_serial(const std::string& bytes);

  // ---- The record.
  const std::vector<WireWrite>& writes() const { return writes_; }
  std::vector<std::string> writes_to(const std::string& device) const;
  // All serial bytes written, in order.
  std::string serial_bytes() const;
  void clear_writes() { writes_.clear(); }
  int reads(const std::string& device) const;
  int serial_polls() const { return serialPolls_; }

  // SimGpibDevice.
  bool has_device(const std::string& name) override;
  bool on_write(const std::string& name, std::string_view bytes) override;
  std::optional<std::string> on_read(const std::string& name) override;
  void on_clear(const std::string& name) override;
  uint8_t serial_poll(const std::string& name) override;
  uint8_t parallel_poll(const std::string& name) override;
  bool srq() override { return srq_line; }

  // SimSerialDevice.
  void on_bytes(std::string_view bytes) override;
  size_t read(char* buffer, size_t max) override;
  bool data_waiting() override { return !out_.empty(); }
  void set_data_listener(std::function<void()> listener) override;

 private:
  std::optional<std::string> reply_for(const std::string& bytes);

  std::map<std::string, Reply> table_;
  std::map<std::string, std::deque<std::string>> once_;
  Reply otherwise_;
  std::map<std::string, std::deque<std::string>> pending_;
  std::map<std::string, std::optional<std::string>> idle_;
  std::map<std::string, int> reads_;
  std::deque<uint8_t> pollBytes_;
  int serialPolls_ = 0;
  std::vector<WireWrite> writes_;
  std::string out_;
  std::function<void()> listener_;
};

class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // VEXLINK_GPIB=sim with the scripted controller plugged in; the driver's
  // GPIB opening looks the three units up. RS232CMM stays 0.
  void bring_up_gpib();
  // RS232CMM 1 and the controller port COM<port> mapped to the scripted
  // controller (VEXLINK_COM<port>=sim:<name>); the driver's serial opening
  // creates and opens it, and the host window forwards its notifications to
  // HandleCommNotification.
  void bring_up_rs232(int port = 1);

  // Runs the event loop until nothing is left to do now (serial
  // notifications are delivered; no time passes).
  void deliver();
  // n timer ticks: time advances by TimerUpdateInterval, poll_tick runs, and
  // serial notifications are delivered after each.
  void tick(int n = 1);
  // Moves the virtual clock on.
  void advance(int64_t ms);

  // The driver's log since SetUp or the last clear_log().
  std::string log_text() const;
  std::vector<std::string> log_lines() const;
  // Whether a line equal to text (without its "\n") was logged.
  bool logged(const std::string& line) const;
  int count_logged(const std::string& line) const;
  void clear_log();

  vex::host::Recorder& rec() { return vex::host::recorder(); }
  std::vector<vex::host::Event> events(vex::host::EventKind kind) { return rec().of(kind); }

  ScriptedController ctl;
  vex::host::DefaultHost* host = nullptr;
  std::string dir;

 private:
  std::string logPath_;
  size_t logStart_ = 0;
  std::string serialName_, serialVar_;
};

}  // namespace vextest
