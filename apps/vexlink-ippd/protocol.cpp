/*
 * Turns one line of text into a Command or a LineError, and builds the text of the answers.
 * parse_line() settles the tag, the bytes and the blank in that order, then gives the rest to
 * Parser, a recursive descent parser with a single cursor that moves on as text is accepted. Its
 * steps return 0 or a protocol error number, and callers pass the first error up unchanged. A
 * number too big for a double is kept apart from these, so the command still comes out whole. The
 * formatting functions share no state; error_line() draws on the error table and on quote().
 */
#include "apps/vexlink-ippd/protocol.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ippd {
namespace {

// Calls inside calls: deeper nesting than any command needs is refused, so
// that a hostile line cannot exhaust the stack.
constexpr int kMaxDepth = 8;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Name(args) up to the end of the text. 0 on success, else the error.
  int command(Command& c) {
    // Faults in the outer frame, Name(...), answer 8, while a malformed argument inside it mostly
    // answers 509.
    if (!name(c.method)) return 8;
    blanks();
    if (!eat('(')) return 8;
    if (int e = arguments(c.args, 0)) return e;
    // The text must end right at the closing parenthesis: even one blank after it gives 8.
    return i_ == s_.size() ? 0 : 8;
  }

 private:
  void blanks() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Takes a dot only when a letter follows it, so Tool.PtMeasPar is one name, while A.1 yields A
  // and leaves the cursor on the dot for the caller to reject.
  bool name(std::string& out) {
    size_t start = i_;
    for (;;) {
      if (i_ >= s_.size() || !is_letter(s_[i_])) return false;
      while (i_ < s_.size() && (is_letter(s_[i_]) || is_digit(s_[i_]) || s_[i_] == '_')) ++i_;
      if (i_ + 1 < s_.size() && s_[i_] == '.' && is_letter(s_[i_ + 1])) {
        ++i_;
        continue;
      }
      break;
    }
    out.assign(s_.substr(start, i_ - start));
    return true;
  }
  // After "(": [blanks] [arg {blanks "," blanks arg}] [blanks] ")".
  int arguments(std::vector<Arg>& out, int depth) {
    // The caller has already taken the "(". An empty list ends here; after a comma an argument is
    // required, so F(1,) reaches argument() at the ")" and fails with 509, while F(1 without an
    // end fails with 8.
    blanks();
    if (eat(')')) return 0;
    for (;;) {
      Arg a;
      if (int e = argument(a, depth)) return e;
      out.push_back(std::move(a));
      blanks();
      if (eat(')')) return 0;
      if (!eat(',')) return 8;
      blanks();
    }
  }
  int argument(Arg& a, int depth) {
    if (i_ >= s_.size()) return 8;
    char c = s_[i_];
    if (c == '"') return string(a);
    if (is_digit(c) || c == '+' || c == '-' || c == '.') return number(a);
    if (!is_letter(c)) return 509;
    // The result can be ignored: the first character is known to be a letter, and name() goes past
    // a dot only when a letter follows.
    name(a.text);
    size_t save = i_;
    blanks();
    if (!eat('(')) {
      i_ = save;
      a.kind = Arg::Kind::Name;
      return 0;
    }
    // The command's own list has depth 0, so nested lists may reach depth 7, and a call inside
    // that one is refused before the recursion goes further.
    if (depth + 1 >= kMaxDepth) return 509;
    a.kind = Arg::Kind::Call;
    return arguments(a.args, depth + 1);
  }
  int string(Arg& a) {
    // There is no escape: the next quote ends the string, and "" gives an empty text.
    size_t end = s_.find('"', i_ + 1);
    if (end == std::string_view::npos) return 509;
    a.kind = Arg::Kind::String;
    a.text.assign(s_.substr(i_ + 1, end - i_ - 1));
    i_ = end + 1;
    return 0;
  }
  // [sign] (digits [. [digits]] | . digits) [(E|e) [sign] 1-3 digits],
  // at most 16 digits before the exponent.
  int number(Arg& a) {
    size_t start = i_;
    if (s_[i_] == '+' || s_[i_] == '-') ++i_;
    int digits = 0, points = 0;
    while (i_ < s_.size() && (is_digit(s_[i_]) || s_[i_] == '.')) {
      if (s_[i_] == '.') {
        ++points;
      } else {
        ++digits;
      }
      ++i_;
    }
    // The loop above takes digits and points in any mix, so the shape is judged here: "." has no
    // digit and 1.2.3 has two points. Zeros in front count towards the 16.
    if (digits == 0 || points > 1 || digits > 16) return 509;
    if (i_ < s_.size() && (s_[i_] == 'E' || s_[i_] == 'e')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      int exp = 0;
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_, ++exp;
      if (exp < 1 || exp > 3) return 509;
    }
    // Catches text glued to a number, such as 12mm. Other characters are left to arguments(),
    // which wants a comma or ")" next, so 1 2 ends in 8.
    if (i_ < s_.size() && (is_letter(s_[i_]) || s_[i_] == '"' || s_[i_] == '(')) return 509;
    a.kind = Arg::Kind::Number;
    a.text.assign(s_.substr(start, i_ - start));
    std::string_view v = a.text;
    // std::from_chars accepts a minus sign but no plus sign. The text keeps the plus as written.
    if (v.front() == '+') v.remove_prefix(1);
    auto r = std::from_chars(v.data(), v.data() + v.size(), a.number);
    // The syntax was right, so parsing goes on with 0 as the value, and any syntax error further
    // along is reported instead of this one.
    if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !std::isfinite(a.number)) {
      a.number = 0;
      badNumber = 509;
    }
    return 0;
  }

 public:
  int badNumber = 0;

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// Order does not matter, since find_error() compares the numbers one by one.
constexpr ErrorInfo kErrors[] = {
    {0, 0, "Buffer full"},
    {1, 2, "Illegal tag"},
    {2, 2, "No space at pos. 6"},
    {3, 2, "Reserved"},
    {4, 2, "Reserved"},
    {5, 2, "Reserved"},
    {6, 2, "Transaction aborted (Use ClearAllErrors To Continue)"},
    {7, 3, "Illegal character"},
    {8, 3, "Protocol error"},
    {500, 3, "Emergency stop"},
    {501, 3, "Unsupported command"},
    {502, 3, "Incorrect arguments"},
    {503, 9, "Controller communications failure"},
    {504, 1, "Argument out of range"},
    {505, 3, "Argument not recognized"},
    {506, 3, "Argument not supported"},
    {507, 3, "Illegal command"},
    {508, 3, "Bad context"},
    {509, 3, "Bad argument"},
    {510, 3, "Bad property"},
    {511, 3, "Error processing method"},
    {512, 1, "No daemons are active"},
    {513, 2, "Daemon does not exist"},
    {514, 2, "Use ClearAllErrors to continue"},
    {515, 2, "Daemon already exists"},
    {1000, 3, "Machine in error state"},
    {1001, 2, "Illegal touch"},
    {1002, 9, "Axis does not exist"},
    {1003, 2, "No touch"},
    {1004, 9, "Number of angles not supported on current device"},
    {1005, 3, "Error during home"},
    {1006, 2, "Surface not found"},
    {1007, 3, "Theta out of range"},
    {1008, 3, "Target position out of machine volume"},
    {1009, 3, "Air pressure out of range"},
    {1010, 2, "Vector has no norm"},
    {1011, 2, "Unable to move"},
    {1012, 2, "Bad lock combinations"},
    {1500, 3, "Failed to re-seat head"},
    {1501, 3, "Probe not armed"},
    {1502, 3, "Tool not found"},
    {1503, 3, "Tool not defined"},
    {2000, 3, "Tool not calibrated"},
    {2001, 2, "Head error excessive force"},
    {2002, 3, "Type of probe does not allow this operation"},
    {2500, 3, "Machine limit encountered [Move Out Of Limits]"},
    {2501, 3, "Axis not active"},
    {2502, 3, "Axis position error"},
    {2503, 9, "Scale read head failure"},
    {2504, 3, "Collision"},
    {2505, 2, "Specified angle out of range"},
    {2506, 2, "Part not aligned"},
};

}  // namespace

bool legal_tag(std::string_view t, bool* event) {
  if (t.size() != 5) return false;
  bool ev = t[0] == 'E';
  for (size_t i = ev ? 1 : 0; i < 5; ++i)
    if (!is_digit(t[i])) return false;
  // All zeros is no tag, so 00000 and E0000 are refused; E0000 stays free for answers to lines
  // without a tag.
  if (t.substr(ev ? 1 : 0).find_first_not_of('0') == std::string_view::npos) return false;
  if (event) *event = ev;
  return true;
}

std::variant<Command, LineError> parse_line(std::string_view line) {
  std::string tag;
  bool event = false;
  // The tag is read before the bytes are checked, so that an error about a bad byte later in the
  // line can still carry it. A bad byte is reported ahead of a missing tag.
  if (line.size() >= 5 && legal_tag(line.substr(0, 5), &event)) tag.assign(line.substr(0, 5));
  for (char c : line) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) return LineError{7, tag.empty() ? "E0000" : tag};
  }
  if (tag.empty()) return LineError{1, "E0000"};
  if (line.size() < 6 || line[5] != ' ') return LineError{2, tag};
  Command c;
  c.tag = tag;
  c.event = event;
  // Starts right after the one blank; a second blank is no letter, so name() fails and the answer
  // is 8.
  Parser p(line.substr(6));
  if (int e = p.command(c)) return LineError{e, tag};
  c.badNumber = p.badNumber;
  return c;
}

const ErrorInfo* find_error(int number) {
  for (const ErrorInfo& e : kErrors)
    if (e.number == number) return &e;
  return nullptr;
}

int severity_of(int number) {
  const ErrorInfo* e = find_error(number);
  return e ? e->severity : 3;
}

std::string ack_line(const std::string& tag) {
  return tag + " &";
}
std::string complete_line(const std::string& tag) {
  return tag + " %";
}
std::string data_line(const std::string& tag, const std::string& data) {
  return tag + " # " + data;
}

std::string error_line(const std::string& tag, int number, const std::string& method,
                       int severity) {
  const ErrorInfo* e = find_error(number);
  char buf[32];
  // A negative severity asks for the table's. The number is padded to four digits: error 8 gives
  // "3, 0008, ".
  std::snprintf(buf, sizeof buf, "%d, %04d, ", severity >= 0 ? severity : severity_of(number),
                number);
  return tag + " ! Error(" + buf + quote(method) + ", " +
         quote(e ? e->text : "Error processing method") + ")";
}

std::string format_number(double value, int decimals) {
  if (!std::isfinite(value)) value = 0.0;
  char buf[64];
  // Gives up decimals one at a time until at most 16 digits remain: 123456789012.34567 with 6
  // decimals would take 18, so it comes out with 4, as 123456789012.3457. A value too long for buf
  // is cut short, but still shows more than 16 digits and so ends in the exponent form.
  for (int d = decimals; d >= 0; --d) {
    std::snprintf(buf, sizeof buf, "%.*f", d, value);
    int digits = 0;
    bool nonzero = false;
    for (char* p = buf; *p; ++p) {
      digits += is_digit(*p);
      nonzero |= is_digit(*p) && *p != '0';
    }
    if (!nonzero && buf[0] == '-') return buf + 1;  // no negative zero
    if (digits <= 16) return buf;
  }
  std::snprintf(buf, sizeof buf, "%.9E", value);
  return buf;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    out += (u < 32 || u > 126 || c == '"') ? '?' : c;
  }
  return out + "\"";
}

}  // namespace ippd
