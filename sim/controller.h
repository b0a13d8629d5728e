// The controller's command interpreter and status reporting, shared by the
// GPIB and the RS-232 front ends. Text in, text out: execute() takes one
// command line (without its line end) and returns the answer lines it
// produces; the status texts, the status byte and the unsolicited notices are
// read by the transports.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/faults.h"
#include "sim/formats.h"
#include "sim/machine.h"

namespace vex::sim {

struct Reply {
  std::string text;      // without line end
  int64_t ready_ms = 0;  // not to be delivered before this time
};

// Error numbers the controller raises for bad input.
constexpr int kErrNeedsDcc = 5;
constexpr int kErrSyntax = 8;
constexpr int kErrUnknownCommand = 9;

// The text that "?nnnn" answers for an error number.
std::string error_text(int number);

// "G12", "D16S1", "D1", "/REF.KMG", "?" ...: the name a command is counted
// and matched under. Leading zeros of the number are dropped ("D001" is "D1").
std::string command_keyword(std::string_view line);

class Controller {
 public:
  explicit Controller(Machine& machine);

  Machine& machine() { return m_; }
  OutputFormats& formats() { return formats_; }
  void set_faults(FaultPlan plan) { faults_ = std::move(plan); }
  const FaultPlan& faults() const { return faults_; }
  void set_start_ms(int64_t t) { start_ms_ = t; }
  int64_t start_ms() const { return start_ms_; }

  // Brings the machine to time now and turns its events into status.
  void update(int64_t now);
  int64_t now() const { return m_.now(); }

  // Executes one command line and returns its answers.
  std::vector<Reply> execute(std::string_view line);

  // Status texts.
  std::string long_status() const;    // 40 characters ("D16", "D16S1")
  std::string second_status() const;  // 40 characters ("D16S2")
  // 5 characters; the code reports the oldest unreported event once.
  std::string short_status();
  std::string position_line() const;
  std::string hit_line() const;      // the latched hit, or "FXXX" while none is latched
  std::string key_line();            // "#" and the code of the oldest key, "#" when none
  std::string input_status() const;  // "I16=" and sixteen input bits
  bool has_short_event() const { return !short_events_.empty(); }

  // GPIB status byte: 0x02 error, 0x04 hit, 0x08 key, 0x11 docking done;
  // serial_poll adds 0x40 while a service request is pending and clears it.
  uint8_t status_byte() const;
  bool srq() const { return srq_; }
  uint8_t serial_poll();
  uint8_t parallel_poll() const;

  // Lines the controller sends of its own accord ("SYS/M" after a restart),
  // numbered from 0; every transport keeps its own count of those it sent.
  size_t notice_count() const { return notices_.size(); }
  const std::string& notice(size_t i) const { return notices_[i]; }

  // A restart, as after the "SYS" ... "READ" sequence or a fault.
  void restart();

  void set_logger(std::function<void(const std::string&)> log);
  void log(const std::string& line);
  const std::deque<std::string>& recent_log() const { return log_; }

 private:
  std::vector<Reply> run(const std::string& cmd, const std::string& kw);
  std::vector<Reply> d_command(const std::string& s);
  std::vector<Reply> f_register(const std::string& s);
  std::vector<Reply> g_command(const std::string& s);
  std::vector<Reply> m_command(const std::string& s);
  std::vector<Reply> slash_command(const std::string& s);
  std::vector<Reply> reject(int number, const std::string& why, const std::string& cmd);
  double reg_value(const std::string& reg, int index) const;
  void apply_reply_faults(const std::string& kw, int count, std::vector<Reply>& replies);

  Machine& m_;
  OutputFormats formats_;
  FaultPlan faults_;
  int64_t start_ms_ = 0;
  int position_format_ = 0;
  std::map<int, std::map<int, long>> registers_;
  std::map<std::string, int> counts_;
  Vec3 circle_centre_;
  bool have_centre_ = false;
  bool sys_seen_ = false;
  bool srq_ = false;
  uint8_t last_bits_ = 0;
  std::deque<std::string> short_events_;
  std::vector<std::string> notices_;
  std::deque<std::string> log_;
  std::function<void(const std::string&)> logger_;
};

}  // namespace vex::sim
