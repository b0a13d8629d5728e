/*
 * Translates between a client's byte stream and a set of simulated GPIB instruments. feed() cuts
 * the stream into lines, hands those starting with "++" to line_command() and writes the others to
 * the instrument at the current address. Whatever either path produces is collected and returned
 * to the client by the same call. An unfinished line and its escape state are kept in members, so
 * a line may arrive spread over several calls.
 */
#include "sim/prologix.h"

#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace vex::sim {

PrologixAdapter::PrologixAdapter(vex::comm::SimGpibDevice& dev, std::map<int, std::string> pads)
    : dev_(dev), pads_(std::move(pads)) {}

void PrologixAdapter::reset_client() {
  line_.clear();
  escape_ = false;
  data_line_ = false;
}

const std::string* PrologixAdapter::device() const {
  auto it = pads_.find(addr_);
  return it == pads_.end() ? nullptr : &it->second;
}

std::string PrologixAdapter::read_reply() {
  const std::string* d = device();
  if (!d) return "";
  std::optional<std::string> r = dev_.on_read(*d);
  if (!r) return "";  // the instrument said nothing: the client times out
  std::string out = *r;
  // The extra character follows only a reply that came; a read that timed out stays empty.
  if (eot_) out += eot_char_;
  return out;
}

std::string PrologixAdapter::line_command(const std::string& line) {
  std::istringstream in(line.substr(2));
  std::string cmd;
  in >> cmd;
  std::vector<std::string> args;
  for (std::string a; in >> a;) args.push_back(a);
  // Accepts a whole decimal number within int range and otherwise leaves out untouched, so "12x"
  // or a missing argument changes no setting.
  auto arg_int = [&](size_t i, int& out) {
    if (i >= args.size()) return false;
    char* end = nullptr;
    long v = std::strtol(args[i].c_str(), &end, 10);
    if (*end || args[i].empty() || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
  };
  if (cmd == "addr") {
    if (args.empty()) return std::to_string(addr_) + "\r\n";
    int pad = 0;
    // An address from 0 to 30 is accepted even if no instrument has it; later data lines are then
    // logged and dropped.
    if (arg_int(0, pad) && pad >= 0 && pad <= 30) addr_ = pad;
    return "";
  }
  if (cmd == "auto") {
    if (args.empty()) return std::string(auto_read_ ? "1" : "0") + "\r\n";
    int v = 0;
    if (arg_int(0, v)) auto_read_ = v != 0;
    return "";
  }
  if (cmd == "read") return read_reply();
  if (cmd == "spoll") {
    // Polling another address leaves the current one as it is, and an address without an
    // instrument answers 0.
    int pad = addr_;
    if (!args.empty() && !arg_int(0, pad)) return "";
    auto it = pads_.find(pad);
    int v = it == pads_.end() ? 0 : dev_.serial_poll(it->second);
    return std::to_string(v) + "\r\n";
  }
  if (cmd == "ppoll") {
    const std::string* d = device();
    return std::to_string(d ? dev_.parallel_poll(*d) : 0) + "\r\n";
  }
  if (cmd == "srq") return std::string(dev_.srq() ? "1" : "0") + "\r\n";
  if (cmd == "clr") {
    if (const std::string* d = device()) dev_.on_clear(*d);
    return "";
  }
  if (cmd == "ver") return "vexlink-sim Prologix-compatible GPIB adapter\r\n";
  if (cmd == "eot_enable") {
    int v = 0;
    if (arg_int(0, v)) eot_ = v != 0;
    return "";
  }
  if (cmd == "eot_char") {
    int v = 0;
    if (arg_int(0, v) && v >= 0 && v < 256) eot_char_ = static_cast<char>(v);
    return "";
  }
  // Must come before the list below, which also contains "mode" and would swallow the query
  // without an answer.
  if (cmd == "mode" && args.empty()) return "1\r\n";
  if (cmd == "eoi" || cmd == "eos" || cmd == "read_tmo_ms" || cmd == "mode" || cmd == "ifc" ||
      cmd == "loc" || cmd == "llo" || cmd == "rst" || cmd == "trg" || cmd == "savecfg")
    return "";
  if (log_) log_("adapter: unknown command ++" + cmd);
  return "";
}

std::string PrologixAdapter::feed(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (escape_) {
      line_ += c;
      escape_ = false;
      // One escaped byte makes the whole line data: ESC, '+', "+addr" reaches the instrument as
      // "++addr" instead of running as a command.
      data_line_ = true;
      continue;
    }
    if (c == 27) {
      escape_ = true;
      continue;
    }
    if (c != '\r' && c != '\n') {
      line_ += c;
      continue;
    }
    std::string line;
    line.swap(line_);
    bool data = data_line_;
    data_line_ = false;
    // The LF of a CR LF pair ends an empty line, which must not be written to the instrument.
    if (line.empty()) continue;
    if (!data && line.rfind("++", 0) == 0) {
      out += line_command(line);
      continue;
    }
    const std::string* d = device();
    if (!d) {
      if (log_) log_("adapter: no instrument at address " + std::to_string(addr_));
      continue;
    }
    if (!dev_.on_write(*d, line)) {
      if (log_) log_("adapter: write to " + *d + " timed out");
      continue;
    }
    if (auto_read_) out += read_reply();
  }
  return out;
}

}  // namespace vex::sim
