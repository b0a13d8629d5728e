// A scripted GPIB instrument set for the `sim` back end: records writes and
// clears, answers reads from queues, refuses writes on demand (time-out).
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/comm/sim_devices.h"

class ScriptedGpib : public vex::comm::SimGpibDevice {
 public:
  bool has_device(const std::string& name) override {
    for (auto& n : names)
      if (n == name) return true;
    return false;
  }
  bool on_write(const std::string& name, std::string_view bytes) override {
    if (silent) return false;
    if (refuse_writes > 0) {
      --refuse_writes;
      return false;
    }
    writes.emplace_back(name, std::string(bytes));
    return true;
  }
  std::optional<std::string> on_read(const std::string& name) override {
    if (silent) return std::nullopt;
    auto& q = replies[name];
    if (q.empty()) return std::nullopt;
    std::string r = q.front();
    q.pop_front();
    return r;
  }
  void on_clear(const std::string& name) override { cleared.push_back(name); }
  uint8_t serial_poll(const std::string&) override { return spoll; }
  uint8_t parallel_poll(const std::string&) override { return ppoll; }
  bool srq() override { return srq_line; }
  bool answers_polls(const std::string&) override { return !silent; }

  std::vector<std::string> names = {"GPIB0", "ZEISS0", "ZEISS1"};
  int refuse_writes = 0;
  bool silent = false;  // switched off: writes, reads and polls time out
  std::vector<std::pair<std::string, std::string>> writes;
  std::map<std::string, std::deque<std::string>> replies;
  std::vector<std::string> cleared;
  uint8_t spoll = 0, ppoll = 0;
  bool srq_line = false;
};
