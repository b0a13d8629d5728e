/*
 * Checks how a stream of terminal characters becomes a bounded list of lines. Text is appended in
 * pieces of any size, and the last line is the one still being written, so it may be empty. A
 * carriage return takes effect only once the next character is known, which makes the state
 * between two calls matter as much as the text itself.
 */
#include "driver/host_api/terminal_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Appends to a fresh buffer in one call and checks that the full length is reported as taken. The
// length is passed explicitly, so an embedded nul does not cut the text.
Lines append(const std::string& text) {
  TerminalBuffer b;
  EXPECT_EQ(b.append(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
  return Lines(b.lines().begin(), b.lines().end());
}

// The 80th character already opens a new line, so a line feed after it adds a second empty one.
// From column 78 a tab fills up to 80 and what follows wraps.
TEST(TerminalBufferTest, AppendingRules) {
  const std::string x80(80, 'x'), x85(85, 'x'), x78(78, 'x');
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  } cases[] = {
      {"plain", "abc", {"abc"}},
      {"line feed completes", "abc\ndef", {"abc", "def"}},
      {"85 characters wrap", x85, {x80, "xxxxx"}},
      {"80 characters complete the line", x80 + "\n", {x80, "", ""}},
      {"carriage return empties the line", "abc\rxy", {"xy"}},
      {"backspace", "abc\b\bd", {"ad"}},
      {"backspace on an empty line", "\b\ba", {"a"}},
      {"tab to the next multiple of four", "a\tb", {"a   b"}},
      {"tab from a stop", "abcd\tx", {"abcd    x"}},
      {"tab never past the width", x78 + "\ty", {x78 + "  ", "y"}},
      {"code 1 ignored at line start", std::string("\x01") + "abc", {"abc"}},
      {"code 1 completes a line", std::string("ab\x01") + "cd", {"ab", "cd"}},
      {"embedded nul kept", std::string("a\0b", 3), {std::string("a\0b", 3)}},
      {"CR LF ends the line once", "D01\r\nM02\r\n\n", {"D01", "M02", "", ""}},
      {"a line ending in CR is shown", "str = @_@0000\r", {"str = @_@0000"}},
      {"CRs before a line feed are one line end", "abc\r\r\ndef", {"abc", "def"}},
      {"CR then text writes the line again", "<<pausing>>\r<<paused>>\n", {"<<paused>>", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(append(c.text), c.expected) << c.name;
}

// A reply's CR and the line feed after it may come in separate pieces.
TEST(TerminalBufferTest, ACarriageReturnAtTheEndOfOnePieceIsDecidedByTheNext) {
  struct Case {
    const char* second;
    Lines expected;
  } cases[] = {{"\nnext", {"reply", "next"}}, {"next", {"next"}}, {"", {"reply"}}};
  for (const auto& c : cases) {
    TerminalBuffer b;
    b.append("reply\r", 6);
    b.append(c.second, static_cast<int>(std::string(c.second).size()));
    EXPECT_EQ(Lines(b.lines().begin(), b.lines().end()), c.expected) << c.second;
  }
  TerminalBuffer b;
  b.append("old\r", 4);
  b.clear();
  b.append("x", 1);
  EXPECT_EQ(Lines(b.lines().begin(), b.lines().end()), Lines{"x"});
}

TEST(TerminalBufferTest, The301stLineDropsTheOldest) {
  TerminalBuffer b;
  for (int i = 1; i <= 299; ++i) {
    std::string line = "L" + std::to_string(i) + "\n";
    b.append(line.data(), static_cast<int>(line.size()));
  }
  ASSERT_EQ(b.lines().size(), 300u);  // 299 lines and the empty one being written
  EXPECT_EQ(b.lines().front(), "L1");
  // Fills the empty 300th line; its line feed opens a 301st, and L1 goes. L2 to L300 then take the
  // indexes 0 to 298.
  b.append("L300\n", 5);
  EXPECT_EQ(b.lines().size(), 300u);
  EXPECT_EQ(b.lines().front(), "L2");
  EXPECT_EQ(b.lines()[298], "L300");
  EXPECT_EQ(b.lines().back(), "");
  for (int i = 0; i < 1000; ++i) b.append("y\n", 2);
  EXPECT_EQ(b.lines().size(), 300u);
}

// The list is never left without a line, so there is one to write to after a clear.
TEST(TerminalBufferTest, ClearLeavesOneEmptyLine) {
  TerminalBuffer b;
  b.append("a\nb\nc", 5);
  b.clear();
  EXPECT_EQ(Lines(b.lines().begin(), b.lines().end()), Lines{""});
}

}  // namespace
