// Reading the numbers of a controller position reply.
#pragma once

#include <string_view>

// Reads up to count comma-separated numbers from the front of text, as
// scanf's "%lf,%lf,..." would: white space before a number is skipped, the
// comma must follow the number directly, and reading stops at the first field
// that is not a finite decimal number. Values not read keep what out held.
// Never looks beyond text. Returns the number of values read.
int parse_reply_numbers(std::string_view text, double* out, int count);
