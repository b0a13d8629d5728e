/*
 * Plays the controller's side of a GPIB bus or serial line from tables of replies, and runs the
 * driver against it in a fixture. Each write is recorded and looked up as a whole; on GPIB its
 * reply waits in the device's queue for a read, on the serial line it joins the outgoing bytes and
 * the listener is called. SetUp comes first, then one of the bring_up calls connects the link.
 * After that tick() moves the virtual time, polls the driver and delivers events, and the log
 * helpers read back what the driver wrote.
 */
#include "tests/support/scripted_controller.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"
#include "driver/link/link.h"
#include "driver/profile/profile.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"
#include "platform/host/event_loop.h"

namespace vextest {

// ---------------------------------------------------------------- table

void ScriptedController::answer(const std::string& bytes, const std::string& reply) {
  // The reply is captured by value and given each time these bytes arrive, replacing an earlier
  // entry for them.
  table_[bytes] = [reply](const std::string&) { return std::optional<std::string>(reply); };
}

void ScriptedController::answer(const std::string& bytes, Reply reply) {
  table_[bytes] = std::move(reply);
}

void ScriptedController::answer_once(const std::string& bytes, const std::string& reply) {
  once_[bytes].push_back(reply);
}

void ScriptedController::forget(const std::string& bytes) {
  table_.erase(bytes);
  once_.erase(bytes);
}

void ScriptedController::clear_table() {
  // Replies already queued for a device or waiting in the serial stream are left in place.
  table_.clear();
  once_.clear();
  otherwise_ = nullptr;
}

void ScriptedController::answer_otherwise(Reply reply) {
  otherwise_ = std::move(reply);
}

std::optional<std::string> ScriptedController::reply_for(const std::string& bytes) {
  // One-time replies go first, then the table, then the catch-all. With "0" in the table and "1"
  // given once for the same bytes, the first write gets "1" and later ones "0". A used-up queue
  // stays in the map, hence the test for empty.
  if (auto it = once_.find(bytes); it != once_.end() && !it->second.empty()) {
    std::string reply = it->second.front();
    it->second.pop_front();
    return reply;
  }
  if (auto it = table_.find(bytes); it != table_.end()) return it->second(bytes);
  if (otherwise_) return otherwise_(bytes);
  return std::nullopt;
}

// ---------------------------------------------------------------- GPIB

void ScriptedController::push_reply(const std::string& device, const std::string& reply) {
  pending_[device].push_back(reply);
}

void ScriptedController::set_idle_reply(const std::string& device,
                                        std::optional<std::string> reply) {
  idle_[device] = std::move(reply);
}

bool ScriptedController::has_device(const std::string& name) {
  return name == board || name == controller || name == jogbox;
}

bool ScriptedController::on_write(const std::string& name, std::string_view bytes) {
  std::string text(bytes);
  writes_.push_back({name, text});
  // Checked after recording and before the lookup: a failing write shows up in the record but uses
  // up no one-time reply.
  if (std::find(failing_writes.begin(), failing_writes.end(), name) != failing_writes.end())
    return false;
  if (auto reply = reply_for(text)) pending_[name].push_back(*reply);
  return true;
}

std::optional<std::string> ScriptedController::on_read(const std::string& name) {
  // Counted even when there is nothing to read. Each read takes one queued reply, oldest first;
  // the idle reply is used when the queue is empty and is not used up.
  ++reads_[name];
  auto& queue = pending_[name];
  if (!queue.empty()) {
    std::string reply = queue.front();
    queue.pop_front();
    return reply;
  }
  if (auto it = idle_.find(name); it != idle_.end()) return it->second;
  return std::nullopt;
}

void ScriptedController::on_clear(const std::string& name) {
  pending_[name].clear();
}

uint8_t ScriptedController::serial_poll(const std::string&) {
  ++serialPolls_;
  // Scripted bytes go out one per poll, whatever the device, and then the steady byte repeats.
  if (!pollBytes_.empty()) {
    uint8_t b = pollBytes_.front();
    pollBytes_.pop_front();
    return b;
  }
  return steady_poll_byte;
}

uint8_t ScriptedController::parallel_poll(const std::string&) {
  return parallel_poll_byte;
}

// ---------------------------------------------------------------- serial

void ScriptedController::send_serial(const std::string& bytes) {
  // Appended before the listener is called, so that it can read the bytes at once.
  out_ += bytes;
  if (listener_ && !bytes.empty()) listener_();
}

void ScriptedController::on_bytes(std::string_view bytes) {
  std::string text(bytes);
  writes_.push_back({kSerial, text});
  // The lookup key is what arrives in one call; a command split over two calls is looked up as two
  // separate pieces.
  if (auto reply = reply_for(text)) send_serial(*reply);
}

size_t ScriptedController::read(char* buffer, size_t max) {
  // What does not fit stays for the next read, and an empty stream gives 0.
  size_t n = std::min(max, out_.size());
  std::memcpy(buffer, out_.data(), n);
  out_.erase(0, n);
  return n;
}

void ScriptedController::set_data_listener(std::function<void()> listener) {
  listener_ = std::move(listener);
}

// ---------------------------------------------------------------- record

std::vector<std::string> ScriptedController::writes_to(const std::string& device) const {
  std::vector<std::string> out;
  for (const WireWrite& w : writes_)
    if (w.device == device) out.push_back(w.bytes);
  return out;
}

// Joins the writes, so the result does not depend on how the driver divided its output.
std::string ScriptedController::serial_bytes() const {
  std::string out;
  for (const WireWrite& w : writes_)
    if (w.device == kSerial) out += w.bytes;
  return out;
}

int ScriptedController::reads(const std::string& device) const {
  auto it = reads_.find(device);
  return it == reads_.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- fixture

void DriverFixture::SetUp() {
  vex::clock::use_virtual(true);
  char tmpl[] = "/tmp/vexlink-driver-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  dir = tmpl;
  // State and configuration are pointed below the temporary directory, so a test does not use the
  // user's own files.
  std::filesystem::create_directories(dir + "/config");
  ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  ::setenv("VEXLINK_CONFIG_DIR", (dir + "/config").c_str(), 1);
  ::unsetenv("VEXLINK_GPIB");
  RegReset();
  vex::host::reset_runtime();
  host = &vex::host::install_default_host();
  vex::comm::set_sim_gpib(nullptr);
  CommResetAll();
  settings_reset_defaults();
  reset_state();
  logPath_ = dir + "/driver.log";
  CTerminal& terminal = vex::host::terminal();
  // The log helpers read the file while the terminal still has it open, so each line must reach it
  // at once.
  terminal.SetFlushEachLine(true);
  terminal.OpenLog(logPath_);
  std::error_code ec;
  // Lines written while opening the log are left out of what log_text() returns.
  logStart_ = std::filesystem::file_size(logPath_, ec);
}

void DriverFixture::TearDown() {
  CommResetAll();
  vex::comm::set_sim_gpib(nullptr);
  // Set by bring_up_rs232 alone, so a GPIB test has no serial name or variable to undo.
  if (!serialName_.empty()) {
    vex::comm::register_sim_serial(serialName_, nullptr);
    ::unsetenv(serialVar_.c_str());
  }
  ::unsetenv("VEXLINK_GPIB");
  reset_state();
  settings_reset_defaults();
  vex::host::reset_runtime();
  vex::host::remove_default_host();
  RegReset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void DriverFixture::bring_up_gpib() {
  ::setenv("VEXLINK_GPIB", "sim", 1);
  vex::comm::set_sim_gpib(&ctl);
  CommResetAll();
  // The setting has to be in place before select_link(), which takes no argument.
  cfg().RS232CMM = 0;
  select_link();
  ASSERT_EQ(open_gpib_devices(), 0);
}

void DriverFixture::bring_up_rs232(int port) {
  serialName_ = "scripted-cmm";
  vex::comm::register_sim_serial(serialName_, &ctl);
  // The port number appears in both names: port 1 sets VEXLINK_COM1 to "sim:scripted-cmm" and the
  // driver's setting to "COM1 9600  N,8,1".
  serialVar_ = "VEXLINK_COM" + std::to_string(port);
  ::setenv(serialVar_.c_str(), ("sim:" + serialName_).c_str(), 1);
  cfg().RS232CMM = 1;
  select_link();
  cfg().CMM = "COM" + std::to_string(port) + " 9600  N,8,1";
  // Installed before the port is opened, so that notifications from its first bytes already reach
  // the driver.
  host->window.on_comm = [](unsigned portId, long flags) {
    return HandleCommNotification(portId, flags);
  };
  open_cmm_port();
  ASSERT_NE(state().CmmConnection, nullptr);
}

void DriverFixture::deliver() {
  // Runs until the loop has nothing ready; the bound ends it even if events keep producing new
  // ones.
  for (int i = 0; i < 10000 && vex::loop::run_once(0); ++i) {
  }
}

void DriverFixture::tick(int n) {
  for (int i = 0; i < n; ++i) {
    // Time moves before the poll, so the driver sees the interval as elapsed. With an interval of
    // 100, tick(3) advances 300 ms; an interval of 0 or less counts as 50.
    advance(cfg().TimerUpdateInterval > 0 ? cfg().TimerUpdateInterval : 50);
    poll_tick();
    deliver();
  }
}

void DriverFixture::advance(int64_t ms) {
  vex::clock::advance_ms(ms);
}

std::string DriverFixture::log_text() const {
  std::ifstream in(logPath_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  return all.size() > logStart_ ? all.substr(logStart_) : std::string();
}

std::vector<std::string> DriverFixture::log_lines() const {
  std::vector<std::string> lines;
  std::string text = log_text();
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // A last line without its line end still counts, while a final line end adds no empty line:
    // "a\n\nb" gives "a", "" and "b".
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

bool DriverFixture::logged(const std::string& line) const {
  return count_logged(line) > 0;
}

int DriverFixture::count_logged(const std::string& line) const {
  auto lines = log_lines();
  // Compares whole lines, so part of a line does not count.
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

void DriverFixture::clear_log() {
  std::error_code ec;
  // The file keeps its content; moving the start hides the earlier lines.
  logStart_ = std::filesystem::file_size(logPath_, ec);
}

}  // namespace vextest
