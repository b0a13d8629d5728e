// The terminal window's line buffer, without a toolkit: at most maxLines lines
// of at most lineWidth characters; the last line is the one being written.
#pragma once

#include <deque>
#include <string>

class TerminalBuffer {
 public:
  static constexpr int kMaxLines = 300;
  static constexpr int kLineWidth = 80;

  TerminalBuffer() { clear(); }
  // Appends text with the window's rules (\n, \r, backspace, tab, code 1,
  // wrapping). A carriage return followed by a line feed, or by nothing yet,
  // ends its line (a controller's reply ends in CR); followed by any other
  // character it empties the line, which then is written again. Returns the
  // number of characters taken.
  int append(const char* text, int length);
  void clear() {
    lines_.assign(1, std::string());
    pendingReturn_ = false;
  }
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  void complete_line();
  std::deque<std::string> lines_;
  bool pendingReturn_ = false;  // the last character taken was a carriage return
};
