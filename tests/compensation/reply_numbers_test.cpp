#include "driver/compensation/reply_numbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ParseCase {
  const char* text;
  int count;
  int expectRead;
  std::vector<double> expect;  // all count values, unread ones at their 0.0 start
};

class ReplyNumbers : public ::testing::TestWithParam<ParseCase> {};

// The text lives in a heap block of exactly its length, with no terminator, so
// that a parse looking past the line shows up under AddressSanitizer.
TEST_P(ReplyNumbers, ReadsWhatScanfWouldAndNothingBeyond) {
  const ParseCase& c = GetParam();
  const size_t n = std::strlen(c.text);
  std::unique_ptr<char[]> block(new char[n ? n : 1]);
  std::memcpy(block.get(), c.text, n);
  std::vector<double> out(c.count, 0.0);
  EXPECT_EQ(parse_reply_numbers(std::string_view(block.get(), n), out.data(), c.count),
            c.expectRead);
  for (int i = 0; i < c.count; ++i) EXPECT_DOUBLE_EQ(out[i], c.expect[i]) << "value " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyNumbers,
    ::testing::Values(
        ParseCase{"10.5,-3,7", 3, 3, {10.5, -3, 7}},
        ParseCase{"+0010.5000,-0003.2500,+1e2", 3, 3, {10.5, -3.25, 100}},
        ParseCase{" 1,\t2, 3\r\n", 3, 3, {1, 2, 3}},  // blanks before a number are skipped
        ParseCase{"1 ,2,3", 3, 1, {1, 0, 0}},         // the comma must follow directly
        ParseCase{"1,2,3,4", 3, 3, {1, 2, 3}},        // surplus values are left alone
        ParseCase{"1,2", 3, 2, {1, 2, 0}}, ParseCase{"", 3, 0, {0, 0, 0}},
        ParseCase{"abc", 3, 0, {0, 0, 0}}, ParseCase{"1,abc,3", 3, 1, {1, 0, 0}},
        ParseCase{"1,,3", 3, 1, {1, 0, 0}}, ParseCase{"1,2,", 3, 2, {1, 2, 0}},
        ParseCase{"-.5,.25,5.", 3, 3, {-0.5, 0.25, 5}}, ParseCase{"+-1,2,3", 3, 0, {0, 0, 0}},
        ParseCase{"-", 3, 0, {0, 0, 0}}, ParseCase{".", 3, 0, {0, 0, 0}},
        ParseCase{"inf,1,2", 3, 0, {0, 0, 0}}, ParseCase{"1,nan,2", 3, 1, {1, 0, 0}},
        ParseCase{"1e999,2,3", 3, 0, {0, 0, 0}},  // out of range is not a number
        ParseCase{"1,2,3e", 3, 3, {1, 2, 3}}, ParseCase{"1,2,3.5e+", 3, 3, {1, 2, 3.5}},
        ParseCase{"FXXX", 7, 0, {0, 0, 0, 0, 0, 0, 0}}));

TEST(ReplyNumbersBounds, StopsAtTheEndOfAShortViewInsideALongerText) {
  const std::string line = "1,2,3";
  double out[3] = {0, 0, 0};
  EXPECT_EQ(parse_reply_numbers(std::string_view(line).substr(0, 3), out, 3), 2);
  EXPECT_EQ(out[1], 2.0);
  EXPECT_EQ(out[2], 0.0);
}

}  // namespace
