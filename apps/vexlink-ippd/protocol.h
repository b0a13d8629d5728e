// The I++ DME line protocol: parsing one command line into
// a tag, a method and its arguments, formatting response lines, and the
// protocol's error table. Pure: text in, values out; no I/O.
//
// Accepted command line: a five-character tag (00001 ..
// 99999, or E0001 .. E9999 for the fast queue), a blank at column 6, then
// Name(Argument, ...). Names start with a letter and hold letters, digits
// and dots (Tool.PtMeasPar.Speed, VX.Name). Arguments are numbers (sign,
// digits, at most one point, exponent of 1-3 digits, at most 16 digits),
// strings in double quotes without a quote inside, calls Name(Arguments) and
// bare names (E0001, MachineCsy). Blanks are allowed around commas, around
// "(" and before ")", nowhere else. Only bytes 32..126; the framing layer has
// removed the CR LF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ippd {

// Longest line accepted, without CR LF.
constexpr std::size_t kMaxLineLength = 65536;

struct Arg {
  enum class Kind { Number, String, Call, Name } kind = Kind::Number;
  std::string text;  // the name, the string's contents, or the number as written
  double number = 0.0;
  std::vector<Arg> args;  // a call's arguments
  bool is_call(std::string_view name) const { return kind == Kind::Call && text == name; }
};

struct Command {
  std::string tag;     // five characters
  bool event = false;  // an E tag: the fast queue
  std::string method;
  std::vector<Arg> args;
  // A number written right that no double holds (1e999): the command is
  // taken and ends with this error (0509), as any bad argument does.
  int badNumber = 0;
};

// A line that is no command: the error number to answer, and the tag to
// answer it with ("E0000" when the line has no legal tag).
struct LineError {
  int number = 8;
  std::string tag = "E0000";
};

std::variant<Command, LineError> parse_line(std::string_view line);

// Whether text is a legal tag; event tells which kind.
bool legal_tag(std::string_view text, bool* event = nullptr);

// One entry of the error table.
struct ErrorInfo {
  int number;
  int severity;
  const char* text;
};
// The table's entry for number, or null.
const ErrorInfo* find_error(int number);

// Response lines, without CR LF.
std::string ack_line(const std::string& tag);
std::string complete_line(const std::string& tag);
std::string data_line(const std::string& tag, const std::string& data);
// "tag ! Error(severity, nnnn, "method", "text")" with the table's text; the
// severity of the table unless one is given.
std::string error_line(const std::string& tag, int number, const std::string& method,
                       int severity = -1);
int severity_of(int number);

// A number as the protocol writes it: fixed point with the given decimals
// ("-0.0000" comes out as "0.0000"); never more than 16 digits, falling back
// to an exponent form for huge values.
std::string format_number(double value, int decimals);
// A string argument: quoted. Bytes outside 32..126 and double quotes become
// '?', so that no text from elsewhere can break a line.
std::string quote(std::string_view text);

}  // namespace ippd
