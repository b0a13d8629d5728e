/*
 * Turns text chunks into a bounded list of lines. Characters edit the last line, so the list must
 * never be empty; a line that ends or reaches full width is followed by a new empty one.
 */
#include "driver/host_api/terminal_buffer.h"

namespace {
constexpr char kBackspace = '\b';
constexpr char kLineBreakCode = 1;
constexpr int kTabStop = 4;
}  // namespace

void TerminalBuffer::complete_line() {
  lines_.emplace_back();
  // The line just begun counts: the buffer never holds more than kMaxLines.
  while (static_cast<int>(lines_.size()) > kMaxLines) lines_.pop_front();
}

int TerminalBuffer::append(const char* text, int length) {
  if (!text || length <= 0) return 0;
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '\r') {
      pendingReturn_ = true;
      continue;
    }
    // The flag outlives the call, so CR LF split over two chunks still ends the line without
    // clearing it.
    if (pendingReturn_) {
      pendingReturn_ = false;
      if (c != '\n') lines_.back().clear();
    }
    std::string& line = lines_.back();
    switch (c) {
      case '\n':
        complete_line();
        continue;
      case kBackspace:
        if (!line.empty()) line.pop_back();
        continue;
      case '\t': {
        // With 5 characters the stop is 8, so three blanks are added.
        size_t stop = (line.size() / kTabStop + 1) * kTabStop;
        if (stop > static_cast<size_t>(kLineWidth)) stop = kLineWidth;
        line.append(stop - line.size(), ' ');
        break;
      }
      case kLineBreakCode:
        if (!line.empty()) complete_line();
        continue;
      default:
        line += c;
    }
    if (static_cast<int>(lines_.back().size()) >= kLineWidth) complete_line();
  }
  return length;
}
