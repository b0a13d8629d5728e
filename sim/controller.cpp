/*
 * Plays the controller of a measuring machine: it turns command lines into calls on a Machine and
 * builds the text answers. execute() cleans a line, counts its keyword, applies the fault rules,
 * has run() dispatch it by its first characters and then lets the rules alter the replies.
 * Malformed and unknown commands go to reject(), which raises a machine error and answers nothing.
 * update() has to be called as time passes: it steps the machine, queues event codes for
 * short_status() and raises the service request that serial_poll() clears. Registers, output
 * format and circle centre persist between commands.
 */
#include "sim/controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace vex::sim {
namespace {

std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n'))
    --b;
  return std::string(s.substr(a, b - a));
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Printable rendering of outside text for the log.
std::string printable(std::string_view s) {
  // Bytes outside printable ASCII appear as hex, so an escape character reads \x1b and cannot
  // disturb the log. Each takes four characters, which fit the buffer with their terminator.
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// Removes a block prefix such as "1     :" or "     0:".
std::string strip_block(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  size_t d = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  // Digits alone are no prefix; a colon must follow them. "1     :D12" becomes "D12", while a data
  // line such as "12 5" comes back unchanged.
  if (i == d) return s;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == ':') return trim(std::string_view(s).substr(i + 1));
  return s;
}

// Accepts numbers separated by blanks or tabs, such as "1.5 -2". A comma or letter that strtod()
// cannot take makes the line fail, and an empty line is not a number line either.
bool is_number_line(const std::string& s) {
  const char* p = s.c_str();
  bool any = false;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    char* end = nullptr;
    std::strtod(p, &end);
    if (end == p) return false;
    any = true;
    p = end;
  }
  return any;
}

// The controller's number fields hold nine integer digits; anything beyond is
// a malformed command, not a position or an angle to drive to.
constexpr double kMaxWireValue = 1e9;
bool wire_number(double d) {
  return std::isfinite(d) && std::fabs(d) < kMaxWireValue;
}

// Axis words of a G command: a letter, optional blanks, a number. Commas and
// blanks between words are allowed; '#' marks a circle centre.
struct Words {
  // Keyed by the upper-case letter; a repeated letter keeps its last value. NaN marks a letter
  // given without a number.
  std::map<char, double> v;
  bool hash = false;
  bool ok = true;
};

// Stops at the first character that fits nowhere and returns with ok false; the words read up to
// then stay in the map, so callers must test ok first.
Words parse_words(std::string_view s) {
  Words w;
  size_t i = 0;
  while (i < s.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    if (c == ' ' || c == ',' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '#') {
      w.hash = true;
      ++i;
      continue;
    }
    if (c == 'X' || c == 'Y' || c == 'Z' || c == 'A' || c == 'B' || c == 'R') {
      ++i;
      while (i < s.size() && s[i] == ' ') ++i;
      // strtod() needs a terminated string, which a string_view does not promise, hence the copy.
      std::string rest(s.substr(i));
      char* end = nullptr;
      double d = std::strtod(rest.c_str(), &end);
      if (end == rest.c_str()) {
        // A bare letter ("G00B") is a selector without value.
        if (i >= s.size() || std::isalpha(static_cast<unsigned char>(s[i]))) {
          // NaN cannot come from a real number here, because wire_number() refuses it; g_command()
          // treats such a letter as not given.
          w.v[c] = std::nan("");
          continue;
        }
        w.ok = false;
        return w;
      }
      if (!wire_number(d)) {
        w.ok = false;
        return w;
      }
      w.v[c] = d;
      i += static_cast<size_t>(end - rest.c_str());
      continue;
    }
    w.ok = false;
    return w;
  }
  return w;
}

// Reads an optional sign and 1 to 12 digits, few enough for a 64-bit long. On success i stands
// behind the last digit; on failure it returns to where it was.
bool parse_long(const std::string& s, size_t& i, long& out) {
  size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i == digits || i - digits > 12) {
    i = start;
    return false;
  }
  out = std::strtol(s.substr(start, i - start).c_str(), nullptr, 10);
  return true;
}

const std::map<int, const char*>& error_texts() {
  static const std::map<int, const char*> t = {
      {0, "No error"},
      {1, "Move out of limit"},
      {4, "Drives not engaged"},
      {5, "Command not allowed in manual mode"},
      {8, "Syntax error in command"},
      {9, "Unknown command"},
      {15, "Limit switch reached"},
      {23, "Probe did not touch the part within the check distance"},
      {28, "Target outside the travel range"},
      {32, "Unexpected probe contact during a move"},
      {33, "Unexpected probe contact during positioning"},
      {46, "Internal controller fault"},
      {51, "No valid probe hit"},
      {77, "Scanning error"},
      {125, "Probe deflected at start of move"},
      {141, "Probe contact during a circular move"},
  };
  return t;
}

}  // namespace

std::string error_text(int number) {
  // The sign and anything above four digits are dropped, so 23, -23 and 10023 share one text.
  // Numbers without an entry get a general text.
  int c = std::abs(number) % 10000;
  auto it = error_texts().find(c);
  if (it != error_texts().end()) return it->second;
  return "Controller error " + std::to_string(c);
}

// Gives the name under which execute() counts a command and fault rules match it, whatever the
// line's case, leading zeros or arguments.
std::string command_keyword(std::string_view line) {
  std::string s = strip_block(trim(line));
  if (s.empty()) return "";
  if (s[0] == 0x1b) return "ESC";
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (c == '?') return "?";
  if (c == '/') {
    // A slash command ends at a blank or an opening parenthesis, so "/SEN(ABL,...)" gives "/SEN".
    size_t e = s.find_first_of(" (");
    return upper(s.substr(0, e));
  }
  if ((c == 'D' || c == 'G' || c == 'M' || c == 'F' || c == 'I' || c == 'R') && s.size() > 1 &&
      std::isdigit(static_cast<unsigned char>(s[1]))) {
    size_t i = 1;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    std::string kw(1, c);
    // Going through a number removes leading zeros: "G02" and "G2" both become "G2".
    kw += std::to_string(std::strtol(s.substr(1, i - 1).c_str(), nullptr, 10));
    // A D command keeps a directly attached sub-number, so "D16S2" is told apart from "D16"; with
    // a blank between, "D16 S2" counts as "D16".
    if (c == 'D' && i + 1 < s.size() && (s[i] == 'S' || s[i] == 's') &&
        std::isdigit(static_cast<unsigned char>(s[i + 1])))
      kw += std::string("S") + s[i + 1];
    return kw;
  }
  size_t e = s.find_first_of(" ,");
  return upper(s.substr(0, e));
}

Controller::Controller(Machine& machine)
    : m_(machine), formats_(machine.config().wrist != Wrist::None) {}

void Controller::set_logger(std::function<void(const std::string&)> log) {
  logger_ = std::move(log);
  // Machine messages pass through log() as well, so both sources share one history. The lambda
  // holds this controller, so the machine must not use it after the controller is gone.
  m_.set_logger([this](const std::string& l) { this->log(l); });
}

void Controller::log(const std::string& line) {
  log_.push_back(line);
  // One line in, at most one line out: the history stays at 500 lines.
  if (log_.size() > 500) log_.pop_front();
  if (logger_) logger_(line);
}

void Controller::update(int64_t now) {
  // The machine moves on first, so that the events and the status bits below belong to the same
  // moment.
  m_.update(now);
  for (const MachineEvent& e : m_.take_events()) {
    switch (e.kind) {
      case MachineEvent::Kind::HitLatched:
        // Announced once there is something to read: D12 answers the hit then.
        short_events_.push_back(e.code ? "67" : "79");
        break;
      case MachineEvent::Kind::Error:
        // The code depends on the mode at the time the event is collected here.
        short_events_.push_back(m_.dcc() ? "66" : "71");
        break;
      case MachineEvent::Kind::Key:
        short_events_.push_back("73");
        break;
      case MachineEvent::Kind::WristDone:
        short_events_.push_back("01");
        break;
      default:
        break;
    }
  }
  // Unread over a link that never asks: keep only the latest ones.
  while (short_events_.size() > 32) short_events_.pop_front();
  // A request is raised for bits that were clear at the last update: going from 0x02 to 0x06
  // raises one for 0x04, while a bit that merely stays set or falls raises none.
  uint8_t bits = status_byte();
  // A newly raised condition requests service until it is polled.
  if (bits & ~last_bits_) srq_ = true;
  // Remembered even when bits have gone, so that the same condition can request service again
  // later.
  last_bits_ = bits;
}

uint8_t Controller::status_byte() const {
  uint8_t b = 0;
  if (m_.error_pending()) b |= 0x02;
  if (m_.hit_pending()) b |= 0x04;
  if (m_.key_pending()) b |= 0x08;
  // A finished docking sets two bits at once, 0x01 and 0x10.
  if (m_.dock_done_bits()) b |= 0x11;
  return b;
}

uint8_t Controller::serial_poll() {
  // The request bit 0x40 is added to the conditions and given out once: with a hit pending, the
  // first poll returns 0x44 and the next 0x04.
  uint8_t b = status_byte() | (srq_ ? 0x40 : 0);
  srq_ = false;
  return b;
}

uint8_t Controller::parallel_poll() const {
  return m_.moving() ? 0x01 : 0x00;
}

// Goes further than the D107 reset: output formats, the selected position format, a stored circle
// centre and queued event codes go too. Registers and the command counts behind the fault rules
// are left as they are.
void Controller::restart() {
  log("controller restart");
  m_.reset();
  formats_.reset(m_.config().wrist != Wrist::None);
  position_format_ = 0;
  // Another READ restarts the controller only after a new SYS.
  sys_seen_ = false;
  have_centre_ = false;
  short_events_.clear();
  notices_.push_back("SYS/M");
}

std::string Controller::long_status() const {
  // The answer has a fixed length and is read by character position; places not assigned below
  // keep their '0'.
  std::string s(40, '0');
  const auto& hit = m_.last_hit();
  // The direction character shows while a hit is pending and recorded, otherwise '@'.
  s[0] = (m_.hit_pending() && hit) ? hit->direction_char : '@';
  s[1] = m_.moving() ? 'A' : '_';
  s[2] = m_.drives_on() ? '@' : 'P';
  s[3] = m_.dcc() ? '@' : 'A';
  s[4] = m_.probe_enabled() ? '@' : 'A';
  s[5] = m_.error_pending() ? 'A' : '@';
  s[6] = m_.rotary_moving() ? 'A' : '@';
  s[7] = m_.wrist_moving() ? 'A' : '@';
  // Character 8: 'a' while the clamp is open at standstill (a probe can be
  // seated), an odd digit while an unexpected contact is pending.
  if (m_.clamp_open() && !m_.axes_moving())
    s[8] = 'a';
  else
    s[8] = m_.unexpected_hit_pending() ? '1' : '0';
  s[9] = m_.probe_attached() ? '@' : 'A';
  s[10] = '@';
  s[11] = m_.homed() ? '@' : '0';
  s[12] = m_.homing() ? 'A' : '@';
  s[17] = m_.wrist_moving() ? 'A' : '@';
  return s;
}

std::string Controller::second_status() const {
  std::string s(40, '0');
  // Needs a hit that is both latched and still unread, so the mark goes away once D12 has fetched
  // it.
  s[0] = m_.hit_latched() && m_.hit_pending() ? '@' : '0';
  s[1] = m_.moving() ? 'A' : '_';
  s[15] = m_.wrist_moving() ? '@' : '0';
  return s;
}

std::string Controller::input_status() const {
  // Sixteen input bits, bit 0 first: probe deflected, drives on, homed, DCC,
  // probe enabled, clamp open, probe on the quill; the rest 0.
  std::string s = "I16=0000000000000000";
  // "I16=" fills the first four characters, so bit 0 is at index 4 and bit n at 4 + n.
  s[4] = m_.hit_pending() ? '1' : '0';
  s[5] = m_.drives_on() ? '1' : '0';
  s[6] = m_.homed() ? '1' : '0';
  s[7] = m_.dcc() ? '1' : '0';
  s[8] = m_.probe_enabled() ? '1' : '0';
  s[9] = m_.clamp_open() ? '1' : '0';
  s[10] = m_.probe_attached() ? '1' : '0';
  return s;
}

// Three flags and a two-digit event code: with DCC on, moving, homed and no event waiting, the
// answer is "01100". The DCC flag is inverted, '0' meaning on. Each call uses up one event, the
// oldest first.
std::string Controller::short_status() {
  std::string code = "00";
  if (!short_events_.empty()) {
    code = short_events_.front();
    short_events_.pop_front();
  }
  std::string s;
  s += m_.dcc() ? '0' : '1';
  s += m_.moving() ? '1' : '0';
  s += m_.homed() ? '1' : '0';
  return s + code;
}

double Controller::reg_value(const std::string& reg, int index) const {
  const Vec3& scale = m_.config().scale;
  // These two registers report where the last hit was taken instead of where the machine is now;
  // with no hit recorded they fall back to the current position.
  bool hit_reg = reg == "D12" || reg == "D62";
  if (reg == "D10" || reg == "D16") return 0;
  Vec3 p = m_.position();
  double rot = m_.rotary_deg(), wa = m_.wrist_a(), wb = m_.wrist_b();
  if (hit_reg && m_.last_hit()) {
    p = m_.last_hit()->pos;
    rot = m_.last_hit()->rotary_deg;
    wa = m_.last_hit()->wrist_a;
    wb = m_.last_hit()->wrist_b;
  }
  switch (index) {
    case 0:
    case 1:
    case 2:
      // Machine units are multiplied by the axis scale on the way out; g_command() divides by the
      // same scale on the way in, so a position read can be sent back as a target.
      return p[index] * scale[index];
    case 3:
      return rot * m_.config().rotary_scale;
    // Index 4 has no value and falls to the default of 0, and the wrist angles come with B at 5
    // before A at 6.
    case 5:
      return wb;
    case 6:
      return wa;
    default:
      return 0;
  }
}

std::string Controller::position_line() const {
  return formats_.render(position_format_,
                         [this](const std::string& r, int i) { return reg_value(r, i); });
}

std::string Controller::hit_line() const {
  // This text stands in for coordinates when no hit is latched.
  if (!m_.hit_latched()) return "FXXX";
  // Hits use format 1 whatever position_format_ says.
  return formats_.render(1, [this](const std::string& r, int i) { return reg_value(r, i); });
}

std::string Controller::key_line() {
  // The key is taken from the machine, so it is reported once; without one the answer is a bare
  // "#".
  std::optional<std::string> k = m_.take_key();
  return "#" + (k ? *k : std::string());
}

std::vector<Reply> Controller::reject(int number, const std::string& why, const std::string& cmd) {
  log(why + ": \"" + printable(cmd) + "\" (error " + std::to_string(number) + ")");
  // The sender gets no reply to a rejected command and learns of it through the pending error,
  // which D14 reads.
  m_.raise_error(number, false);
  return {};
}

std::vector<Reply> Controller::execute(std::string_view raw) {
  std::string cmd = strip_block(trim(raw));
  if (cmd.empty()) return {};
  std::string kw = command_keyword(cmd);
  // Counting starts at 1 and comes before the syntax is checked, so malformed commands count as
  // occurrences too.
  int count = ++counts_[kw];
  for (const FaultRule& r : faults_.rules) {
    // An occurrence of 0 makes a rule match at each use of its keyword; 3 makes it match the third
    // use alone.
    if (r.keyword != kw || (r.occurrence && r.occurrence != count)) continue;
    if (r.kind == FaultRule::Kind::ErrorOn) {
      log("fault: " + kw + " #" + std::to_string(count) + " raises error " +
          std::to_string(r.value));
      m_.raise_error(r.value);
      // The command itself is not carried out, and later rules are not looked at.
      return {};
    }
    if (r.kind == FaultRule::Kind::MissOn) {
      log("fault: " + kw + " #" + std::to_string(count) + " misses the part");
      // Set before run(), so that it can affect the very command that matched.
      m_.miss_next_probe();
    }
  }
  std::vector<Reply> out = run(cmd, kw);
  // The ready time is stamped before the reply faults, because a delay is added to it.
  for (Reply& r : out) r.ready_ms = m_.now();
  apply_reply_faults(kw, count, out);
  return out;
}

void Controller::apply_reply_faults(const std::string& kw, int count, std::vector<Reply>& out) {
  for (const FaultRule& r : faults_.rules) {
    // Rules act on a reply that exists; a command without an answer leaves nothing to drop, delay
    // or garble.
    if (r.keyword != kw || (r.occurrence && r.occurrence != count) || out.empty()) continue;
    switch (r.kind) {
      case FaultRule::Kind::DropReply:
        log("fault: answer to " + kw + " #" + std::to_string(count) + " dropped");
        out.clear();
        return;
      case FaultRule::Kind::DelayReply:
        log("fault: answer to " + kw + " #" + std::to_string(count) + " delayed by " +
            std::to_string(r.value) + " ms");
        // Delays add up: two matching rules of 200 and 300 ms hold the answer back by 500 ms.
        for (Reply& x : out) x.ready_ms += r.value;
        break;
      case FaultRule::Kind::GarbleReply:
        log("fault: answer to " + kw + " #" + std::to_string(count) + " garbled");
        // Starting at index 1, "ABCDEFG" becomes "A~CD~FG"; the length stays the same.
        for (Reply& x : out) {
          // Line noise: every third character turns into an unrelated one.
          for (size_t i = 1; i < x.text.size(); i += 3) x.text[i] = '~';
        }
        break;
      default:
        break;
    }
  }
}

// Dispatches from the special cases to the general ones, and the order counts: format lines and
// data lines have to be recognised before the letter commands. cmd must not be empty, which
// execute() ensures.
std::vector<Reply> Controller::run(const std::string& cmd, const std::string& kw) {
  const unsigned char c0 = static_cast<unsigned char>(cmd[0]);
  if (c0 == 0x1b) return {};  // jog-box escape sent to the controller: ignored
  char c = static_cast<char>(std::toupper(c0));
  if (c == '?') {
    std::string digits = cmd.substr(1);
    char* end = nullptr;
    long n = std::strtol(digits.c_str(), &end, 10);
    // Nine characters at most keep the number within an int; *end catches trailing text.
    if (digits.empty() || digits.size() > 9 || *end)
      return reject(kErrSyntax, "malformed error text request", cmd);
    return {{error_text(static_cast<int>(n))}};
  }
  // These two prefixes are matched in lower case as they stand. Later on, "fmt" would fail as an F
  // command without a register number.
  if (cmd.rfind("fmt", 0) == 0 || cmd.rfind("buf=", 0) == 0) {
    if (!formats_.accept(cmd)) return reject(kErrSyntax, "malformed output format", cmd);
    return {};
  }
  if (c == '\'') return {};
  if (c == '/') return slash_command(cmd);
  std::string u = upper(cmd);
  if (u == "SYS") {
    sys_seen_ = true;
    return {};
  }
  if (u == "SYS-CLR" || u == "DIR" || u == "END") return {};
  if (u == "READ") {
    // Without a SYS before it, READ is accepted and does nothing.
    if (sys_seen_) restart();
    return {};
  }
  if (std::isdigit(c0) || c == '-' || c == '+' || c == '.') {
    // Data lines are checked for form but their values are not used.
    if (!is_number_line(cmd)) return reject(kErrSyntax, "malformed data line", cmd);
    return {};
  }
  if (cmd.size() > 1 && std::isdigit(static_cast<unsigned char>(cmd[1]))) {
    switch (c) {
      case 'D':
        return d_command(cmd);
      case 'F':
        return f_register(cmd);
      case 'G':
        return g_command(cmd);
      case 'M':
        return m_command(cmd);
      case 'I':
        if (kw == "I16") return {{input_status()}};
        return {};
      case 'R':
        return {};
    }
  }
  return reject(kErrUnknownCommand, "unknown command " + kw, cmd);
}

std::vector<Reply> Controller::d_command(const std::string& s) {
  size_t i = 1;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  // The limit on digits keeps atoi() within its range.
  if (i - 1 > 4) return reject(kErrSyntax, "malformed D command", s);
  int n = std::atoi(s.substr(1, i - 1).c_str());
  std::string rest = upper(trim(std::string_view(s).substr(i)));
  switch (n) {
    case 0: {
      // "D0,n": one line in output format n; formats other than the hit's
      // also become the position output.
      if (rest.empty()) return {};
      if (rest[0] != ',') return reject(kErrSyntax, "malformed D0", s);
      char* end = nullptr;
      long f = std::strtol(rest.c_str() + 1, &end, 10);
      if (end == rest.c_str() + 1 || *end || f < 0 || f > 9)
        return reject(kErrSyntax, "malformed D0", s);
      if (!formats_.has(static_cast<int>(f))) return reject(kErrSyntax, "no such output format", s);
      // Format 1 is the hit's: asking for it counts as reading the hit, just as D12 does, and
      // leaves position_format_ alone.
      if (f == 1) {
        if (m_.hit_latched()) m_.mark_hit_read();
        return {{hit_line()}};
      }
      // The choice stays in force, so that later D17 commands answer in the same format.
      position_format_ = static_cast<int>(f);
      return {{position_line()}};
    }
    case 1:
      m_.set_dcc(true);
      return {};
    case 2:
      m_.set_dcc(false);
      return {};
    case 12:
      if (m_.hit_latched()) m_.mark_hit_read();
      return {{hit_line()}};
    case 14:
      // Reading the number marks the error as reported but does not clear it; D90 and D99 do that.
      m_.mark_error_reported();
      return {{std::to_string(m_.error_number())}};
    case 16:
      if (rest.empty() || rest == "S1" || rest == "L") return {{long_status()}};
      if (rest == "S2") return {{second_status()}};
      return reject(kErrSyntax, "malformed D16", s);
    case 17:
      return {{position_line()}};
    case 34:
      if (rest == "S1") {
        // Asking for the docking result also acknowledges it: the done bits are cleared and leave
        // the status byte.
        if (m_.dock_done_bits()) m_.clear_dock_bits();
        return {{m_.dock_status()}};
      }
      return {};
    case 90:
      m_.clear_error();
      return {};
    case 98:
    case 99:
      m_.stop();
      // D98 stops the machine and keeps a pending error; D99 clears it too.
      if (n == 99) m_.clear_error();
      return {};
    case 107:
      log("controller reset");
      // Resets the machine alone; formats, circle centre and queued event codes stay, unlike in
      // restart().
      m_.reset();
      return {};
    // Known commands without an effect here; listing them keeps them from being rejected as
    // unknown.
    case 7:
    case 22:
    case 25:
    case 33:
    case 45:
    case 50:
    case 71:
    case 80:
    case 91:
    case 104:
      return {};
  }
  return reject(kErrUnknownCommand, "unknown command D" + std::to_string(n), s);
}

// Handles both forms of a register: "F5" or "F1,0" reads it, and "F1,0=600" writes it. An index of
// -1 stands for none given and is stored as a place of its own, apart from index 0.
std::vector<Reply> Controller::f_register(const std::string& s) {
  size_t i = 1;
  long reg = 0, idx = -1, value = 0;
  if (!parse_long(s, i, reg) || reg < 0) return reject(kErrSyntax, "malformed register", s);
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == ',') {
    ++i;
    while (i < s.size() && s[i] == ' ') ++i;
    if (!parse_long(s, i, idx) || idx < 0) return reject(kErrSyntax, "malformed register", s);
    while (i < s.size() && s[i] == ' ') ++i;
  }
  if (i == s.size()) {
    char buf[32];
    // A register not written before is created with 0 by this look-up. The answer is a sign and at
    // least ten digits, so 250 gives "+0000000250".
    long v = registers_[static_cast<int>(reg)][static_cast<int>(idx)];
    std::snprintf(buf, sizeof buf, "%+011ld", v);
    return {{buf}};
  }
  if (s[i] != '=') return reject(kErrSyntax, "malformed register", s);
  ++i;
  if (!parse_long(s, i, value) || i != s.size()) return reject(kErrSyntax, "malformed register", s);
  // Stored ahead of the switch, so registers that change nothing on the machine can still be read
  // back.
  registers_[static_cast<int>(reg)][static_cast<int>(idx)] = value;
  int axis = static_cast<int>(idx);
  double v = static_cast<double>(value);
  switch (reg) {
    // F1=5000 sets 50 per second for all axes, while F1,0=600 sets 10 per second for X.
    case 1:  // speed: one value in 0.01 per second, or per axis per minute
      if (axis < 0)
        m_.set_all_speeds(v * 0.01);
      else if (axis < 3)
        m_.set_axis_speed(axis, v / 60.0);
      break;
    case 4:  // touch speed per minute
      m_.set_touch_speed(v / 60.0);
      break;
    case 5:  // pre-hit, 0.1 um
      // A value of 25000 becomes 2.5 mm.
      m_.set_prehit(v / 10000.0);
      break;
    case 14:  // acceleration
      // The two forms differ in unit: without an index the value goes to the three axes as it is,
      // with one it is multiplied by 10, so F14=1000 and F14,0=100 both give X 1000.
      if (axis < 0) {
        for (int a = 0; a < 3; ++a) m_.set_accel(a, v);
      } else if (axis < 3) {
        m_.set_accel(axis, v * 10.0);
      }
      break;
    case 116:  // check distance, 0.1 um
      m_.set_check_distance(v / 10000.0);
      break;
    // Four register numbers share one retract distance; the last one written holds.
    case 312:
    case 306:
    case 300:
    case 63:  // retract after a hit, 0.1 um
      m_.set_retract(v / 10000.0);
      break;
    default:
      break;
  }
  return {};
}

std::vector<Reply> Controller::g_command(const std::string& s) {
  size_t i = 1;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i - 1 > 3) return reject(kErrSyntax, "malformed G command", s);
  int n = std::atoi(s.substr(1, i - 1).c_str());
  Words w = parse_words(std::string_view(s).substr(i));
  if (!w.ok) return reject(kErrSyntax, "malformed G command", s);
  const Vec3& scale = m_.config().scale;
  // A letter without a number counts as absent, and count() is asked first so that the look-up
  // does not insert a missing letter.
  auto has = [&](char c) { return w.v.count(c) && !std::isnan(w.v[c]); };
  // Replaces the given axes in base and leaves the others. Based on the current position, "X100"
  // keeps Y and Z where they are; based on zero, the same words form a relative step.
  auto target = [&](Vec3 base) {
    const char axes[3] = {'X', 'Y', 'Z'};
    for (int a = 0; a < 3; ++a)
      if (has(axes[a])) base[a] = w.v[axes[a]] / scale[a];
    return base;
  };
  bool xyz = has('X') || has('Y') || has('Z');
  switch (n) {
    case 0:
    case 1:
    case 60:
    case 96:
      return {};
    case 2:
      // Wrist angles take precedence, and X, Y and Z on the same line are then ignored. An angle
      // not given keeps its present value.
      if (has('A') || has('B')) {
        double a = has('A') ? w.v['A'] : m_.wrist_a(), b = has('B') ? w.v['B'] : m_.wrist_b();
        m_.rotate_wrist(a, b);
        return {};
      }
      if (!xyz) return reject(kErrSyntax, "G02 without target", s);
      m_.move_to(target(m_.position()));
      return {};
    case 4:
    case 5:
      // R turns the rotary table for G5 alone; in G4 it does not count as a value, so G4 with
      // nothing but R is rejected.
      if (n == 5 && has('R')) {
        m_.rotate_table(w.v['R'] / m_.config().rotary_scale);
        return {};
      }
      if (!xyz) return reject(kErrSyntax, "relative move without values", s);
      m_.move_by(target(Vec3{}));
      return {};
    case 12:
      if (!xyz) return reject(kErrSyntax, "G12 without target", s);
      m_.probe_to(target(m_.position()));
      return {};
    case 34:
      if (!xyz) return reject(kErrSyntax, "G34 without target", s);
      m_.move_to(target(m_.position()), false);
      return {};
    case 45:
      m_.home();
      return {};
    case 53: {
      const char axes[3] = {'X', 'Y', 'Z'};
      // Axes without a number keep their speed, and a G53 without values is accepted.
      for (int a = 0; a < 3; ++a)
        if (has(axes[a])) m_.set_axis_speed(a, w.v[axes[a]] / scale[a]);
      return {};
    }
    case 74:
      if (!xyz) return reject(kErrSyntax, "G74 without point", s);
      // A circle takes two commands: one with '#' stores the centre, the next without it gives the
      // end point and starts the move. Axes missing from the centre come from the position at that
      // time.
      if (w.hash) {
        circle_centre_ = target(m_.position());
        have_centre_ = true;
        return {};
      }
      if (!have_centre_) return reject(kErrSyntax, "circle without centre", s);
      // The centre serves one circle; the next needs its own.
      have_centre_ = false;
      m_.circle_to(circle_centre_, target(m_.position()));
      return {};
  }
  return reject(kErrUnknownCommand, "unknown command G" + std::to_string(n), s);
}

std::vector<Reply> Controller::m_command(const std::string& s) {
  size_t i = 1;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i - 1 > 3) return reject(kErrSyntax, "malformed M command", s);
  int n = std::atoi(s.substr(1, i - 1).c_str());
  // M14 and M13 switch the probe on and off, M11 opens the clamp, and M10 and M12 close it with
  // different arguments. The numbers at the end are accepted without effect.
  switch (n) {
    case 13:
      m_.set_probe_enabled(false);
      return {};
    case 14:
      m_.set_probe_enabled(true);
      return {};
    case 11:
      m_.open_clamp();
      return {};
    case 10:
      m_.close_clamp(true);
      return {};
    case 12:
      m_.close_clamp(false);
      return {};
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 9:
    case 21:
    case 22:
    case 61:
    case 65:
    case 75:
      return {};
  }
  return reject(kErrUnknownCommand, "unknown command M" + std::to_string(n), s);
}

std::vector<Reply> Controller::slash_command(const std::string& s) {
  std::string u = upper(s);
  if (u == "/REF.KMG") {
    m_.home();
    return {};
  }
  if (u == "/REF.DSE") {
    m_.home_wrist();
    return {};
  }
  if (u == "/KMGNR" || u == "/DSENR") return {};
  if (u.rfind("/SEN(", 0) == 0) {
    size_t close = u.find(')');
    // The closing parenthesis must be the last character, so trailing text is refused.
    if (close == std::string::npos || close + 1 != u.size())
      return reject(kErrSyntax, "malformed /SEN", s);
    std::string args = u.substr(5, close - 5);
    std::vector<std::string> parts;
    size_t p = 0;
    // Empty fields are kept: "A,,B" gives three parts, so a missing value cannot shift the ones
    // after it.
    while (true) {
      size_t q = args.find(',', p);
      parts.push_back(trim(
          std::string_view(args).substr(p, q == std::string::npos ? std::string::npos : q - p)));
      if (q == std::string::npos) break;
      p = q + 1;
    }
    // The six fields are the word, slot, length and the three coordinates.
    if (parts.size() != 6 || (parts[0] != "ABL" && parts[0] != "HOL"))
      return reject(kErrSyntax, "malformed /SEN", s);
    char* end = nullptr;
    long slot = std::strtol(parts[1].c_str(), &end, 10);
    // An empty field also leaves *end at the terminator, so it needs a test of its own.
    if (*end || parts[1].empty() || std::labs(slot) > 9999)
      return reject(kErrSyntax, "malformed /SEN", s);
    long len = std::strtol(parts[2].c_str(), &end, 10);
    if (*end || parts[2].empty() || std::labs(len) > 9999)
      return reject(kErrSyntax, "malformed /SEN", s);
    Vec3 pt;
    for (int a = 0; a < 3; ++a) {
      pt[a] = std::strtod(parts[3 + a].c_str(), &end);
      if (*end || parts[3 + a].empty() || !wire_number(pt[a]))
        return reject(kErrSyntax, "malformed /SEN", s);
      // The range is checked on the value as sent, before it is converted to machine units.
      pt[a] /= m_.config().scale[a];
    }
    // Reached after the six fields have passed, so a malformed command moves nothing. "ABL" is
    // passed on as true, "HOL" as false.
    m_.dock(parts[0] == "ABL", static_cast<int>(slot), static_cast<int>(len), pt);
    return {};
  }
  return reject(kErrUnknownCommand, "unknown command " + command_keyword(s), s);
}

}  // namespace vex::sim
