/*
 * Turns script text into checked commands. LineReader cuts a descriptor into lines, parse_command
 * splits a line into name and arguments, and split_commands does the same for text held in memory.
 * check_command then compares a command with its entry in kRules and returns an error text, so a
 * caller has to check before it runs anything. The number parsers serve both these checks and the
 * settings code.
 */
#include "apps/hostlib/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

#include "driver/host_api/bounded_file.h"
#include "platform/host/operator_window.h"
#include "platform/host/triple.h"

namespace vexhost {
namespace {

std::string trim(const std::string& s) {
  // The casts below matter: isspace is undefined for a negative char, which a byte above 127 can
  // be.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Argument rules: counts and which positions are numbers.
struct Rule {
  const char* name;
  int min, max;         // argument counts; max -1: any number
  const char* numeric;  // per position: 'n' number, 's' speed (a number above 0), 'i' integer,
                        // 'p' X,Y,Z, 'P' X,Y,Z or '-', 'b' 0 or 1, '.' anything; the last
                        // letter repeats
};

// Read a row by position: "tip" takes 2 to 5 arguments, the first unchecked, the next three
// numbers, the fifth a point. An empty string goes with commands that take no arguments.
const Rule kRules[] = {
    {"init", 0, 0, ""},
    {"close", 0, 0, ""},
    {"version", 0, 0, ""},
    {"tip", 2, 5, ".nnnp"},
    {"move", 3, 4, "nnns"},
    {"rmove", 3, 4, "nnns"},
    {"measure", 6, 11, "nnnnnnssnnn"},
    {"manual", 0, 0, ""},
    {"manual_hit", 0, 0, ""},
    {"scan_begin", 0, 0, ""},
    {"scan_end", 0, 0, ""},
    {"dcc_scan", 0, 0, ""},
    {"stop", 0, 0, ""},
    {"in_manual", 0, 0, ""},
    {"circle", 7, 8, "nnnnnnbs"},
    {"rotab", 2, 3, "nis"},
    {"position", 0, 0, ""},
    {"head", 0, 0, ""},
    {"read_head", 0, 0, ""},
    {"toolchange", 5, 8, "PPpnnsii"},
    {"toolchanger", 3, 4, "...n"},
    {"rack", 0, -1, "n"},
    {"ignore_mount", 1, 1, "b"},
    {"convert", 1, -1, "."},
    {"to_ticks", 3, 3, "nnn"},
    {"wait", 0, 1, "n"},
    {"setup", 0, 0, ""},
    {"note", 0, -1, "."},
    {"feature", 0, 7, "."},
};

const Rule* find_rule(const std::string& name) {
  for (const Rule& r : kRules)
    if (name == r.name) return &r;
  return nullptr;
}

}  // namespace

// Each pass tries, in this order, a complete buffered line, the length limit, the leftover at the
// end of input, and only then another read. Lines already buffered are therefore handed out
// without blocking and without asking stop().
std::optional<std::string> LineReader::next(const std::function<bool()>& stop) {
  for (;;) {
    size_t nl = buffer_.find('\n', start_);
    // An overlong line whose end was found fails this test and falls into the length check below,
    // since the buffer then also holds more than the limit.
    if (nl != std::string::npos && nl - start_ <= kMaxLineBytes) {
      std::string line = buffer_.substr(start_, nl - start_);
      start_ = nl + 1;
      ++lines_;
      return line;
    }
    // Input without line ends (a device, a binary file) must not fill the
    // memory before the first command.
    if (buffer_.size() - start_ > kMaxLineBytes) {
      // lines_ counts the lines already returned, so the one being read is the next number.
      error_ = "line " + std::to_string(lines_ + 1) + " is longer than " +
               std::to_string(kMaxLineBytes) + " bytes";
      ended_ = true;
      buffer_.clear();
      start_ = 0;
      return std::nullopt;
    }
    if (ended_) {
      // The leftover is returned once: start_ then stands at the end of the buffer, and the next
      // call returns nullopt.
      if (start_ >= buffer_.size()) return std::nullopt;
      std::string line = buffer_.substr(start_);
      start_ = buffer_.size();
      ++lines_;
      return line;
    }
    // Dropping the consumed lines before reading keeps only the unfinished one. It is at most 4096
    // bytes here, so a read of 4096 more leaves at most 8192.
    buffer_.erase(0, start_);
    start_ = 0;
    if (beforeRead_) {
      beforeRead_(fd_);
      // The hook may have waited for a long time, so stop() is asked again before a read that
      // could block.
      if (stop && stop()) return std::nullopt;
    }
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      if (stop && stop()) return std::nullopt;
      continue;
    }
    if (n < 0) {
      error_ = std::strerror(errno);
      ended_ = true;
      buffer_.clear();  // half a line read before the error is not run
      return std::nullopt;
    }
    if (n == 0) {
      ended_ = true;
      // Goes round once more so that a last line without a line end is still returned.
      continue;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

// Numbers the lines as it goes but counts only those that give a command, so blank lines and
// comments do not add to the total. The empty stop function makes an interrupted read simply go
// on.
int count_commands(const std::string& path) {
  int fd = open_script(path, nullptr);
  if (fd < 0) return 0;
  LineReader in(fd);
  int count = 0, number = 0;
  while (auto line = in.next({})) count += parse_command(*line, ++number).has_value();
  ::close(fd);
  return count;
}

std::string stopped_after(const Command& c) {
  return "line " + std::to_string(c.number) + " (" + c.name +
         ") failed: the commands after it are not run (--keep-going runs them)";
}

// The caller owns the returned descriptor and must close it, as LineReader never does.
int open_script(const std::string& path, std::string* why) {
  vex::files::Outcome refused;
  int fd = vex::files::open_regular(path, &refused);
  if (fd < 0) {
    bool device = refused.status == vex::files::Status::NotRegular;
    if (why) *why = refused.why + (device ? " (a pipe or a device: --script - reads it)" : "");
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) > LineReader::kMaxFileBytes) {
    ::close(fd);
    if (why)
      *why = vex::files::printable(path) + " is larger than " +
             vex::files::size_text(LineReader::kMaxFileBytes);
    return -1;
  }
  return fd;
}

// Leaves out untouched on failure. "+2.5" gives 2.5; "12mm" fails because text is left over, and
// "inf" or "nan" fails the finite test.
bool parse_number(const std::string& text, double& out) {
  if (text.empty()) return false;
  const char* b = text.c_str();
  const char* e = b + text.size();
  if (*b == '+') ++b;  // from_chars takes no plus sign
  double v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || end != e || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parse_int(const std::string& text, int& out) {
  if (text.empty()) return false;
  const char* b = text.c_str();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  // A long lets the range test catch values that do not fit an int; what does not fit a long is
  // already an error from from_chars.
  long v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || end != e || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

std::string point_fault(const std::string& text, double out[3]) {
  static const char* const kNames[3] = {"X", "Y", "Z"};
  // Passing parse_number makes a coordinate obey the same rules as a single number argument.
  return vex::host::parse_triple(text, kNames, parse_number, out);
}

bool parse_point(const std::string& text, double out[3]) {
  return point_fault(text, out).empty();
}

std::optional<Command> parse_command(const std::string& raw, int number) {
  std::string text = trim(raw);
  // '#' marks a comment only as the first character after trimming; later in the line it is
  // ordinary text.
  if (text.empty() || text[0] == '#') return std::nullopt;
  Command c;
  c.text = text;
  c.number = number;
  size_t sp = 0;
  while (sp < text.size() && !std::isspace(static_cast<unsigned char>(text[sp]))) ++sp;
  c.name = text.substr(0, sp);
  c.rest = trim(text.substr(sp));
  std::istringstream in(c.rest);
  for (std::string a; in >> a;) c.args.push_back(a);
  return c;
}

std::vector<Command> split_commands(const std::string& text) {
  std::vector<Command> out;
  std::string piece;
  int number = 0;
  auto flush = [&] {
    // Empty pieces and comments use up a number too: "move 1 2 3;;close" gives commands 1 and 3.
    ++number;
    if (auto c = parse_command(piece, number)) out.push_back(*c);
    piece.clear();
  };
  for (char ch : text) {
    if (ch == ';' || ch == '\n') {
      flush();
    } else {
      piece += ch;
    }
  }
  // The last piece has no separator after it.
  flush();
  return out;
}

std::string check_command(const Command& c) {
  const Rule* r = find_rule(c.name);
  if (!r) return "unknown command '" + c.name + "'";
  int n = static_cast<int>(c.args.size());
  // The count is checked first, so "move 1 2" is reported as "move: expects 3 to 4 arguments, got
  // 2" before any number is looked at.
  if (n < r->min || (r->max >= 0 && n > r->max)) {
    std::string want = r->max < 0 ? "at least " + std::to_string(r->min)
                       : r->min == r->max
                           ? std::to_string(r->min)
                           : std::to_string(r->min) + " to " + std::to_string(r->max);
    return c.name + ": expects " + want + " argument" + (want == "1" ? "" : "s") + ", got " +
           std::to_string(n);
  }
  size_t letters = std::strlen(r->numeric);
  // The test of letters guards the line below, where letters - 1 would wrap round for an empty
  // string.
  for (int i = 0; i < n && letters; ++i) {
    // Positions past the end of the string use its last letter: for "rack 1 2 3" the string is
    // "n", so index 2 becomes 0 and all three must be numbers.
    char kind = r->numeric[std::min<size_t>(i, letters - 1)];
    const std::string& a = c.args[i];
    double d = 0, p[3];
    int k = 0;
    bool ok = true;
    const char* what = "";
    std::string why;  // what is wrong inside the argument
    switch (kind) {
      case 'n':
        ok = parse_number(a, d);
        what = "a number";
        break;
      case 's':
        // A speed of 0 or below gives the controller no speed: the move
        // would creep until it times out.
        ok = parse_number(a, d) && d > 0;
        what = "a speed above 0";
        break;
      case 'i':
        ok = parse_int(a, k);
        what = "an integer";
        break;
      case 'b':
        ok = a == "0" || a == "1";
        what = "0 or 1";
        break;
      case 'p':
        why = point_fault(a, p);
        ok = why.empty();
        what = "a point X,Y,Z";
        break;
      case 'P':
        why = a == "-" ? "" : point_fault(a, p);
        ok = why.empty();
        what = "a point X,Y,Z or -";
        break;
      default:
        break;
    }
    if (!ok)
      return c.name + ": argument " + std::to_string(i + 1) + " ('" + a + "') is not " + what +
             (why.empty() ? "" : ": " + why);
  }
  // The parsed feature is thrown away; only whether its arguments parse matters here.
  vex::host::NominalFeature nominal;
  std::string why;
  if (c.name == "feature" && !vex::host::parse_feature(c.args, nominal, &why))
    return "feature: " + why;
  return {};
}

}  // namespace vexhost
