#include "driver/compensation/reply_numbers.h"

#include <charconv>
#include <system_error>

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// One number at text[pos]; advances pos past it on success.
bool read_number(std::string_view text, size_t& pos, double& value) {
  size_t i = pos;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Digits or a decimal point must come next: no "inf", "nan", hex or a second sign.
  if (i >= text.size() || !(is_digit(text[i]) || text[i] == '.')) return false;
  double v = 0.0;
  auto [end, ec] =
      std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  if (ec != std::errc()) return false;  // no digits, or out of range
  value = negative ? -v : v;
  pos = static_cast<size_t>(end - text.data());
  return true;
}

}  // namespace

int parse_reply_numbers(std::string_view text, double* out, int count) {
  size_t pos = 0;
  int read = 0;
  while (read < count) {
    if (read > 0) {
      if (pos >= text.size() || text[pos] != ',') break;
      ++pos;
    }
    double v;
    if (!read_number(text, pos, v)) break;
    out[read++] = v;
  }
  return read;
}
