/*
 * Works out what a controller reply is from its length and a few fixed character positions, and
 * returns an enum, a flag, a direction or a number. Short and empty lines fall to a default result
 * instead of being read past their end. Nothing is kept between calls, so they may come in any
 * order; inside classify_line and short_status_event the order of the tests decides for text that
 * fits more than one case.
 */
#include "driver/replies/reply_lines.h"

#include <climits>

namespace replies {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool starts_with_digit(std::string_view line) {
  return !line.empty() && is_digit(line[0]);
}

LineShape classify_line(std::string_view line) {
  if (line.size() == 5) return LineShape::ShortStatus;
  char first = status_char(line, 0);
  if (first == '#') return LineShape::KeyReport;
  if (first == '@' || line.size() == 40) return LineShape::LongStatus;
  if (line.size() >= 20 && (is_digit(first) || first == '+' || first == '-'))
    return LineShape::Position;
  // Reached only by lines that do not start with a digit or sign; a 22-character number line has
  // already been taken as a position.
  if (line.size() == 22) return LineShape::Length22;
  return LineShape::Other;
}

ShortStatusEvent short_status_event(std::string_view line, bool dcc) {
  std::string_view code = line.size() >= 5 ? line.substr(3, 2) : std::string_view();
  bool code67 = code == "67";
  if (code == "79" || code == "70" || code == "69" || (code67 && !dcc))
    return ShortStatusEvent::Hit;
  if (code == "73" || code == "75" || code == "77") return ShortStatusEvent::Keys;
  // Code 67 gets here only under DCC, where it means an error; otherwise the hit test above has
  // taken it.
  if (code == "66" || code == "71" || code67) return ShortStatusEvent::Error;
  return ShortStatusEvent::None;
}

bool short_status_rotation_done(std::string_view line) {
  char c = status_char(line, 4);
  return c == '1' || c == '3';
}

bool status_probe_fault(std::string_view status) {
  return status_char(status, 2) == 'P';
}
bool status_in_manual(std::string_view status) {
  return status_char(status, 1) == '_';
}
bool status_probe_touched(std::string_view status) {
  // For example 'A' (0x41) has the bit set and '@' (0x40) has not.
  return (status_char(status, 8) & 1) != 0;
}

std::optional<Point3D> hit_direction(char first) {
  switch (first) {
    case 'A':
      return Point3D(1, 0, 0);
    case 'B':
      return Point3D(-1, 0, 0);
    case 'D':
      return Point3D(0, 1, 0);
    case 'H':
      return Point3D(0, -1, 0);
    case 'P':
      return Point3D(0, 0, 1);
    case '`':
      return Point3D(0, 0, -1);
    default:
      return std::nullopt;
  }
}

HitReply classify_hit_reply(std::string_view reply) {
  if (reply.size() >= kHitLineMin) return HitReply::Line;
  if (reply.substr(0, 4) == "FXXX") return HitReply::NotLatched;
  return HitReply::Wrong;
}

int reply_number(std::string_view reply) {
  size_t i = 0;
  while (i < reply.size() && is_blank(reply[i])) ++i;
  bool negative = false;
  if (i < reply.size() && (reply[i] == '+' || reply[i] == '-')) negative = reply[i++] == '-';
  long long value = 0;
  // The negative side reaches one further, so "-2147483648" is read exactly.
  const long long bound = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < reply.size() && is_digit(reply[i]); ++i) {
    value = value * 10 + (reply[i] - '0');
    // Holding the value after each digit keeps the next multiplication by ten far inside long
    // long, however many digits follow.
    if (value > bound) value = bound;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace replies
