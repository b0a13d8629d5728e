// The reply line readers on their own: shapes, short-status events, hit
// replies and error numbers, including the lines that sit on a boundary.
#include "driver/replies/reply_lines.h"

#include <gtest/gtest.h>

#include <string>

using namespace replies;

namespace {

// The line is a std::string because several cases are built to an exact length.
struct ShapeCase {
  std::string line;
  LineShape shape;
};

// The order of the checks matters, as one line can fit several shapes. Five characters come first,
// then a leading '#', then a leading '@' or a length of forty, then a number line of at least 20
// characters, and last a length of 22. That is why 22 digits are a position and 22 letters are
// Length22.
TEST(ReplyLinesTest, ShapesAreToldApartInOrder) {
  const std::string position = "+0100.0000,+0200.0000,-0050.0000";
  const ShapeCase cases[] = {
      {"", LineShape::Other},
      {"00079", LineShape::ShortStatus},
      {"#1234", LineShape::ShortStatus},  // five characters win over '#'
      {"#A00", LineShape::KeyReport},
      {"@@@@", LineShape::LongStatus},
      {std::string(40, '9'), LineShape::LongStatus},       // forty wins over a number line
      {"#" + std::string(39, 'x'), LineShape::KeyReport},  // '#' wins over forty
      {position, LineShape::Position},
      {"-" + std::string(19, '1'), LineShape::Position},
      {std::string(19, '1'), LineShape::Other},  // one short of a position
      {std::string(22, '1'), LineShape::Position},
      {std::string(22, 'a'), LineShape::Length22},
      {"Error text", LineShape::Other},
  };
  for (const ShapeCase& c : cases)
    EXPECT_EQ(classify_line(c.line), c.shape) << '"' << c.line << '"';
}

struct EventCase {
  const char* line;
  bool dcc;
  ShortStatusEvent event;
};

// Code 00067 depends on the mode: a hit in manual mode, an error in DCC. A code of only four
// characters names no event.
TEST(ReplyLinesTest, ShortStatusCodesNameTheirEvent) {
  const EventCase cases[] = {
      {"00079", true, ShortStatusEvent::Hit},    {"00070", true, ShortStatusEvent::Hit},
      {"00069", false, ShortStatusEvent::Hit},   {"00067", false, ShortStatusEvent::Hit},
      {"00067", true, ShortStatusEvent::Error},  {"00066", true, ShortStatusEvent::Error},
      {"00071", false, ShortStatusEvent::Error}, {"00073", true, ShortStatusEvent::Keys},
      {"00075", true, ShortStatusEvent::Keys},   {"00077", false, ShortStatusEvent::Keys},
      {"00012", true, ShortStatusEvent::None},   {"0007", true, ShortStatusEvent::None},
  };
  for (const EventCase& c : cases)
    EXPECT_EQ(short_status_event(c.line, c.dcc), c.event) << c.line << " dcc=" << c.dcc;
}

// Each field is tried on a line that ends just before it and on one that just reaches it. The
// probe fault is the third character, the mode the second, the touch the ninth, and the end of a
// rotation the fifth.
TEST(ReplyLinesTest, StatusFieldsAreNeverReadBeyondTheLine) {
  EXPECT_EQ(status_char("ab", 2), '\0');
  EXPECT_FALSE(status_probe_fault("@@"));
  EXPECT_TRUE(status_probe_fault("@@P"));
  EXPECT_FALSE(status_in_manual(""));
  EXPECT_TRUE(status_in_manual("@_"));
  EXPECT_FALSE(status_probe_touched("@@@@@@@@"));
  EXPECT_TRUE(status_probe_touched("@@@@@@@@A"));
  EXPECT_FALSE(short_status_rotation_done("0001"));
  EXPECT_TRUE(short_status_rotation_done("00013"));
}

// The low six bits of the character each stand for one direction. 'A' is 0x41, bit 0, so +x; '`'
// is 0x60, bit 5, so -z. '@' is 0x40 with none of them set, and 'C' is 0x43 with two, so neither
// gives a direction.
TEST(ReplyLinesTest, HitDirectionsFromTheFirstStatusCharacter) {
  EXPECT_EQ(hit_direction('A'), Point3D(1, 0, 0));
  EXPECT_EQ(hit_direction('B'), Point3D(-1, 0, 0));
  EXPECT_EQ(hit_direction('D'), Point3D(0, 1, 0));
  EXPECT_EQ(hit_direction('H'), Point3D(0, -1, 0));
  EXPECT_EQ(hit_direction('P'), Point3D(0, 0, 1));
  EXPECT_EQ(hit_direction('`'), Point3D(0, 0, -1));
  EXPECT_FALSE(hit_direction('@'));
  EXPECT_FALSE(hit_direction('C'));  // two bits: no single direction
}

// The length alone makes a hit line; its content is not looked at. One character less and only
// "FXXX" is still recognised.
TEST(ReplyLinesTest, HitRepliesByLengthThenNotLatched) {
  EXPECT_EQ(classify_hit_reply(std::string(kHitLineMin, '1')), HitReply::Line);
  EXPECT_EQ(classify_hit_reply(std::string(kHitLineMin - 1, '1')), HitReply::Wrong);
  EXPECT_EQ(classify_hit_reply("FXXX"), HitReply::NotLatched);
  EXPECT_EQ(classify_hit_reply("FXX"), HitReply::Wrong);
  EXPECT_EQ(classify_hit_reply(""), HitReply::Wrong);
}

// Leading blanks and one sign are accepted, and reading stops at the first character that is not a
// digit, so "+0051,x" gives 51. Text without a number gives 0, the same as a real 0. Values beyond
// the int range stop at its limits.
TEST(ReplyLinesTest, ErrorNumbersByTheDecimalRule) {
  // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  const std::pair<const char*, int> cases[] = {
      {"", 0},
      {"abc", 0},
      {"23", 23},
      {"  -1 Servos", -1},
      {"+0051,x", 51},
      {"-", 0},
      {"- 5", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"99999999999999999999", 2147483647},
      {"-99999999999999999999", -2147483647 - 1},
  };
  for (const auto& [text, n] : cases) EXPECT_EQ(reply_number(text), n) << '"' << text << '"';
}

}  // namespace
