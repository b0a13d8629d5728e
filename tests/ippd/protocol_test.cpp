// The I++ DME line parser, the response lines, the number form, the error
// table's texts, the mapping of the driver's operator messages and the tool
// table file: pure functions, no connection.
#include "apps/vexlink-ippd/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "apps/vexlink-ippd/machine.h"
#include "apps/vexlink-ippd/tools.h"
#include "driver/host_api/host_strings.h"
#include "platform/host/string_table.h"

namespace {

using ippd::Arg;
using ippd::Command;
using ippd::LineError;

// The blanks inside the parentheses are part of the test: they are accepted after an opening
// parenthesis and around commas, while RefusedLines shows a second blank after the tag or one
// after the last parenthesis ending in error 8.
TEST(IppdParse, CommandWithEveryKindOfArgument) {
  auto r = ippd::parse_line(
      "00012 Cmd( X(1.5) ,\"T 1\", E0003, -.5e+2, Tool.PtMeasPar.Speed(), MachineCsy )");
  // Has to stop the test on failure, because std::get on a variant that holds the other
  // alternative throws.
  ASSERT_TRUE(std::holds_alternative<Command>(r));
  const Command& c = std::get<Command>(r);
  EXPECT_EQ(c.tag, "00012");
  EXPECT_FALSE(c.event);
  EXPECT_EQ(c.method, "Cmd");
  // The count is asserted before the indexing below, which would run past the end of a shorter
  // list.
  ASSERT_EQ(c.args.size(), 6u);
  EXPECT_TRUE(c.args[0].is_call("X"));
  // A call used as an argument carries its own argument list, so the coordinate sits one level
  // down.
  EXPECT_EQ(c.args[0].args.at(0).number, 1.5);
  EXPECT_EQ(c.args[1].kind, Arg::Kind::String);
  EXPECT_EQ(c.args[1].text, "T 1");
  // E0003 has the shape of an event tag, but in argument position it is an ordinary name.
  EXPECT_EQ(c.args[2].kind, Arg::Kind::Name);
  EXPECT_EQ(c.args[2].text, "E0003");
  // -.5e+2 needs no digit before the point and allows a signed exponent: -0.5 times 100 is exactly
  // -50, so comparing doubles for equality is sound here.
  EXPECT_EQ(c.args[3].number, -50.0);
  // The dotted path stays one name, and the empty parentheses alone make it a call; MachineCsy
  // without them is not one.
  EXPECT_TRUE(c.args[4].is_call("Tool.PtMeasPar.Speed"));
  EXPECT_EQ(c.args[5].text, "MachineCsy");
}

TEST(IppdParse, EventTag) {
  auto r = ippd::parse_line("E9999 GetErrStatusE()");
  ASSERT_TRUE(std::holds_alternative<Command>(r));
  EXPECT_TRUE(std::get<Command>(r).event);
}

// A line the parser must refuse, with the tag its error is reported under: the line's own tag if
// that was readable, otherwise E0000.
struct Refused {
  const char* line;
  int error;
  const char* tag;
};

TEST(IppdParse, RefusedLines) {
  // The numbers separate the stages of parsing: 1 for an unusable tag, 2 for nothing after the
  // tag, 8 for broken structure, 509 for an argument that is missing or malformed, 7 for a control
  // character. 1E1234 is well formed but exceeds the range of a double, and nine nested calls are
  // refused as a bad argument too.
  const Refused cases[] = {
      {"", 1, "E0000"},
      {"E0000 AbortE()", 1, "E0000"},
      {"1234 GoTo()", 1, "E0000"},
      {"00001", 2, "00001"},
      {"00001  GoTo()", 8, "00001"},  // a blank is allowed nowhere else
      {"00001 GoTo", 8, "00001"},
      {"00001 GoTo()x", 8, "00001"},
      {"00001 GoTo(X(1)) ", 8, "00001"},
      {"00001 GoTo(X(1),)", 509, "00001"},
      {"00001 GoTo(X(1.2.3))", 509, "00001"},
      {"00001 GoTo(X(1E1234))", 509, "00001"},
      {"00001 GoTo(X(1E))", 509, "00001"},
      {"00001 GoTo(X(.))", 509, "00001"},
      {"00001 GoTo(X(1) Y(2))", 8, "00001"},
      {"00001 A(B(C(D(E(F(G(H(I(1)))))))))", 509, "00001"},
      {"00001 GoTo(X(1\t))", 7, "00001"},
      {"00001 GoTo(X(1\x7f))", 7, "00001"},
  };
  for (const Refused& c : cases) {
    auto r = ippd::parse_line(c.line);
    ASSERT_TRUE(std::holds_alternative<LineError>(r)) << c.line;
    EXPECT_EQ(std::get<LineError>(r).number, c.error) << c.line;
    EXPECT_EQ(std::get<LineError>(r).tag, c.tag) << c.line;
  }
}

TEST(IppdLines, ResponseForms) {
  EXPECT_EQ(ippd::ack_line("00004"), "00004 &");
  EXPECT_EQ(ippd::complete_line("00004"), "00004 %");
  EXPECT_EQ(ippd::data_line("00004", "X(1), Y(2)"), "00004 # X(1), Y(2)");
  // The caller passes only the number and the method; severity 3 and the text belong to 1008 in
  // the error table. The number is padded to four digits, so 504 goes out as 0504.
  EXPECT_EQ(ippd::error_line("00003", 1008, "GoTo"),
            "00003 ! Error(3, 1008, \"GoTo\", \"Target position out of machine volume\")");
  EXPECT_EQ(ippd::error_line("E0000", 504, "SetProp"),
            "E0000 ! Error(1, 0504, \"SetProp\", \"Argument out of range\")");
  // Nothing from elsewhere can break the line.
  EXPECT_EQ(ippd::quote("a\"b\r\n"), "\"a?b??\"");
}

TEST(IppdLines, Numbers) {
  EXPECT_EQ(ippd::format_number(-237.5, 4), "-237.5000");
  // Rounds to zero at four decimals, and the sign must go with it: no "-0.0000".
  EXPECT_EQ(ippd::format_number(-0.00001, 4), "0.0000");
  // Six decimals are asked for but four are written: twelve digits before the point and four after
  // make sixteen, about what a double can hold.
  EXPECT_EQ(ippd::format_number(123456789012.5, 6), "123456789012.5000");
  // Too large for plain digits, so the exponent form with a capital E takes over.
  EXPECT_EQ(ippd::format_number(1e300, 4).find('E') != std::string::npos, true);
}

TEST(IppdErrors, TextsAndSeverities) {
  struct E {
    int number, severity;
    const char* text;
  } table[] = {
      {0, 0, "Buffer full"},
      {1, 2, "Illegal tag"},
      {2, 2, "No space at pos. 6"},
      {6, 2, "Transaction aborted (Use ClearAllErrors To Continue)"},
      {7, 3, "Illegal character"},
      {8, 3, "Protocol error"},
      {501, 3, "Unsupported command"},
      {503, 9, "Controller communications failure"},
      {506, 3, "Argument not supported"},
      {509, 3, "Bad argument"},
      {514, 2, "Use ClearAllErrors to continue"},
      {1003, 2, "No touch"},
      {1008, 3, "Target position out of machine volume"},
      {1500, 3, "Failed to re-seat head"},
      {1502, 3, "Tool not found"},
      {2001, 2, "Head error excessive force"},
      {2500, 3, "Machine limit encountered [Move Out Of Limits]"},
  };
  for (const E& e : table) {
    const ippd::ErrorInfo* info = ippd::find_error(e.number);
    // An unknown number would give a null pointer here, which the next checks dereference.
    ASSERT_NE(info, nullptr) << e.number;
    EXPECT_EQ(info->severity, e.severity) << e.number;
    // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(info->text, e.text) << e.number;
  }
}

// The protocol error follows from the cause, the string id of the reason and whether the request
// was a motion. A lost or absent link gives 503, a known reason gives its own error, and an end
// with reason id 0 that is no link failure falls back to 511.
TEST(IppdErrors, RequestEndsOfTheDriverByCode) {
  using M = ippd::DriverMachine;
  // The real operator text, so that the last case differs from the first only in its reason id.
  const std::string missedText = vex::host::find_host_string(hoststr::kMissedPart);
  struct Case {
    int cause, reasonId;
    std::string text;
    bool motion;
    int error;
  };
  // The two kHeadError rows show what the motion flag decides: the same end is 2001 during a
  // motion and 1500 otherwise.
  const Case cases[] = {
      {VEXLINK_END_ABORTED, hoststr::kMissedPart, missedText, true, 1003},
      {VEXLINK_END_TIMED_OUT, hoststr::kMissedPart, missedText, true, 1003},
      {VEXLINK_END_ABORTED, hoststr::kLimitReached, "", true, 2500},
      {VEXLINK_END_ABORTED, hoststr::kUnexpectedHit, "", true, 1001},
      {VEXLINK_END_TIMED_OUT, hoststr::kCommandNotAccepted, "", false, 503},
      {VEXLINK_END_ABORTED, hoststr::kProbeFault, "", true, 1000},
      {VEXLINK_END_ABORTED, hoststr::kHeadError, "", true, 2001},
      {VEXLINK_END_ABORTED, hoststr::kHeadError, "", false, 1500},
      {VEXLINK_END_LINK_LOST, 0, "The connection to the controller was lost", true, 503},
      {VEXLINK_END_LINK_DOWN, 0, "The controller is not connected", false, 503},
      {VEXLINK_END_TIMED_OUT, 0, "The controller did not deliver the probe hit", true, 511},
      {VEXLINK_END_REFUSED, 0, "", true, 511},
      // The words decide nothing: a driver text that reads like a missed
      // part, with no string id, is no 1003.
      {VEXLINK_END_ABORTED, 0, missedText, true, 511},
  };
  for (const Case& c : cases) {
    vexhost::RequestEnd end;
    end.cause = c.cause;
    end.reasonId = c.reasonId;
    end.text = c.text;
    EXPECT_EQ(M::error_for_end(end, c.motion), c.error)
        << vexhost::end_cause_name(c.cause) << " " << c.reasonId << " " << c.text;
  }
}

// The file is read on top of the predefined tools. Tool entries take diameter, A, B and slot by
// position, or offset and id as key=value pairs after the diameter, as P3 does.
TEST(IppdTools, TableFile) {
  ippd::ToolTable t = ippd::predefined_tools(ippd::default_params(0));
  std::string why;
  ASSERT_TRUE(
      ippd::parse_tool_table("# rack\n"
                             "slot 1 10 20 -30\n"
                             "tool P2 2.0 90 180 1   # on the head\n"
                             "tool P3 3 offset=0,0,-30 id=SN-4711\n"
                             "mount 0 0 -10\n"
                             "changer ZEISSTC1 +Z -X 40\n"
                             "changer ZEISSTC2 -Y +Z\n"
                             "head 0 90 -90 90 15\n",
                             t, &why))
      << why;
  const ippd::Tool* p2 = t.find("P2");
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->diameter, 2.0);
  EXPECT_EQ(p2->a, 90);
  EXPECT_EQ(p2->b, 180);
  EXPECT_EQ(p2->slot, 1);
  EXPECT_EQ(t.slots.at(1)[2], -30);
  ASSERT_TRUE(t.mount.has_value());
  ASSERT_NE(t.find("P3"), nullptr);
  // No slot given reads as 0, which cannot clash with a real one because slots count from 1.
  EXPECT_EQ(t.find("P3")->slot, 0);
  EXPECT_EQ(t.find("P3")->offset[2], -30);
  EXPECT_EQ(t.find("P3")->id, "SN-4711");
  EXPECT_EQ(p2->id, "");
  ASSERT_EQ(t.racks.size(), 2u);
  EXPECT_EQ(t.racks[0].type, "ZEISSTC1");
  EXPECT_EQ(t.racks[0].vertical, 0);   // +Z
  EXPECT_EQ(t.racks[0].direction, 3);  // -X
  EXPECT_EQ(t.racks[0].docking, 40);
  EXPECT_EQ(t.racks[1].vertical, 5);  // -Y
  // The docking speed is optional, and 0 stands for its absence.
  EXPECT_EQ(t.racks[1].docking, 0);
  // The head entry gives the A limits, the B limits and then the step, so bMin is the third
  // number.
  EXPECT_EQ(t.head.bMin, -90);
  EXPECT_EQ(t.head.step, 15);
}

TEST(IppdTools, BadTableFilesSayWhichLine) {
  // The fault is in the first line of each text. Where a sound slot line follows, the message must
  // still name the tool's line and not the last one read.
  const char* bad[] = {
      "tool\n",                        // no name
      "tool P1 two\n",                 // no number
      "tool P1 2 90\n",                // A without B
      "tool ../x 2\n",                 // not a name
      "tool BaseTool 2\n",             // predefined
      "tool P1 2 0 0 3\n",             // slot without a position
      "slot 0 1 2 3\n",                // slots count from 1
      "mount 1 2\n",                   // three numbers
      "tool P1 -2\n",                  // negative diameter
      "tool P1 nan\n",                 // not finite
      "drill P1 2\n",                  // unknown entry
      "tool P1 2 offset=1,2\n",        // three numbers
      "tool P1 2 id=a/b\n",            // not an identifier
      "changer ZEISSTC1 +Z\n",         // no direction
      "changer ZEISSTC1 +Z -Z\n",      // along its own vertical
      "changer ZEISSTC1 up +X\n",      // no direction
      "changer %s%n +Z +X\n",          // not a type name
      "changer ZEISSTC1 +Z +X -5\n",   // negative docking speed
      "head 0 105 -180 180\n",         // no step
      "head 0 105 -180 180 0\n",       // no grid
      "head 105 0 -180 180 7.5\n",     // limits the wrong way
      "head 0 105 -180 180 1e-300\n",  // no head steps that fine
      "head 0 105 -360 360.5 1\n",     // beyond a turn each way
      "head -1e6 1e6 -180 180 1e3\n",  // beyond a turn each way
      // Slot numbers beyond an int, or not whole: refused before conversion.
      "tool T2 2 0 0 1e308\nslot 1 0 0 0\n",
      "tool T2 2 0 0 1.5\n",
      "tool T2 2 0 0 -1e308\n",
      "slot 1e308 0 0 0\n",
      "slot 1e3 0 0 0\n",
  };
  for (const char* text : bad) {
    // A fresh table for each text, so that nothing taken in before a refusal can influence the
    // next case.
    ippd::ToolTable t = ippd::predefined_tools(ippd::default_params(0));
    std::string why;
    EXPECT_FALSE(ippd::parse_tool_table(text, t, &why)) << text;
    // rfind with position 0 tests for a prefix: it can match only at the start and gives npos
    // otherwise.
    EXPECT_EQ(why.rfind("line 1: ", 0), 0u) << text << ": " << why;
  }
}

}  // namespace
