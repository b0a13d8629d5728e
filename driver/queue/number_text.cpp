/*
 * Appends a double in fixed notation, padded on the left with blanks; text longer than the width
 * stays whole.
 */
#include "driver/queue/number_text.h"

#include <charconv>

void append_fixed(std::string& out, double v, int width, int precision) {
  // The largest finite double has 309 integer digits.
  char text[400];
  char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, precision).ptr;
  int n = static_cast<int>(end - text);
  // 1.5 at width 8 and precision 2 gets four blanks.
  if (n < width) out.append(static_cast<size_t>(width - n), ' ');
  out.append(text, static_cast<size_t>(n));
}
