// A script command's point argument says which of X, Y, Z is wrong.
#include <gtest/gtest.h>

#include "apps/hostlib/script.h"

namespace vexhost {
namespace {

// Runs a table of script lines through parse_command and then check_command, and compares the
// check's text with the whole expected message. The rows cover a short list, an empty value, a
// fourth value and text that is no finite number, for tip and for both kinds of toolchange point.
// An empty expected text means the line must be accepted.
TEST(PointArgument, TheMessageNamesTheWrongValue) {
  struct Case {
    const char* line;
    const char* says;  // empty: accepted
  } cases[] = {
      {"tip T1 2 0 0 1,2,3", ""},
      {"tip T1 2 0 0 +1,-2.5,3e1", ""},
      {"tip T1 2 0 0 1,2", "tip: argument 5 ('1,2') is not a point X,Y,Z: the value Z is missing"},
      {"tip T1 2 0 0 ,2,3",
       "tip: argument 5 (',2,3') is not a point X,Y,Z: the value X is missing"},
      {"tip T1 2 0 0 1,,3",
       "tip: argument 5 ('1,,3') is not a point X,Y,Z: the value Y is missing"},
      {"tip T1 2 0 0 1,2,3,4",
       "tip: argument 5 ('1,2,3,4') is not a point X,Y,Z: 4 values given, three expected"},
      {"tip T1 2 0 0 1,y,3",
       "tip: argument 5 ('1,y,3') is not a point X,Y,Z: the value Y is not a number: 'y'"},
      {"tip T1 2 0 0 1,2,inf",
       "tip: argument 5 ('1,2,inf') is not a point X,Y,Z: the value Z is not a number: 'inf'"},
      {"toolchange - - 0,0,0 0 0", ""},
      {"toolchange 1,2 - 0,0,0 0 0",
       "toolchange: argument 1 ('1,2') is not a point X,Y,Z or -: the value Z is missing"},
      {"toolchange - 1,2,3x 0,0,0 0 0",
       "toolchange: argument 2 ('1,2,3x') is not a point X,Y,Z or -: the value Z is not a "
       "number: '3x'"},
      {"toolchange - - - 0 0",
       "toolchange: argument 3 ('-') is not a point X,Y,Z: the value X is not a number: '-'"},
  };
  for (const Case& c : cases) {
    // Every row has to parse, since a wrong point is reported only by check_command. The fatal
    // check below also keeps the dereference off an empty result.
    auto command = parse_command(c.line, 1);
    ASSERT_TRUE(command) << c.line;
    EXPECT_EQ(check_command(*command), c.says) << c.line;
  }
}

}  // namespace
}  // namespace vexhost
