// Lines no I++ DME client should send, over the wire: each gets the
// protocol's error, nothing else, and the server carries on.
#include <gtest/gtest.h>

#include <string>

#include "tests/ippd/ippd_fixture.h"

namespace {

using ippdtest::ServerFixture;

// One wire exchange. The name becomes part of the gtest name, so it must be unique and hold only
// letters, digits or underscores.
struct BadLine {
  const char* name;
  std::string bytes;     // as sent, line end included
  std::string expected;  // what comes back, line ends included
};

// The expected bytes show how far a line got. One refused while it is being read gets a lone error
// line, without "&" or "%". One that reads correctly but cannot be carried out, such as ishomed()
// or X(1E999), is a full transaction: "&", the error, "%". The error carries the line's own tag if
// that is valid, else E0000, as for "0000A" or "00000".
const BadLine kBadLines[] = {
    {"NoSpaceAtColumn6", "00003IsHomed()\r\n",
     "00003 ! Error(2, 0002, \"\", \"No space at pos. 6\")\r\n"},
    {"LetterInTag", "0000A IsHomed()\r\n", "E0000 ! Error(2, 0001, \"\", \"Illegal tag\")\r\n"},
    {"TagZero", "00000 IsHomed()\r\n", "E0000 ! Error(2, 0001, \"\", \"Illegal tag\")\r\n"},
    {"ShortTag", "0003 IsHomed()\r\n", "E0000 ! Error(2, 0001, \"\", \"Illegal tag\")\r\n"},
    {"EventTagOnANormalCommand", "E0003 GoTo(X(1))\r\n",
     "E0000 ! Error(2, 0001, \"GoTo\", \"Illegal tag\")\r\n"},
    {"LowerCaseMethod", "00003 ishomed()\r\n",
     "00003 &\r\n00003 ! Error(3, 0008, \"ishomed\", \"Protocol error\")\r\n00003 %\r\n"},
    {"ControlCharacter", std::string("00003 GoTo(X(1\x01))\r\n"),
     "00003 ! Error(3, 0007, \"\", \"Illegal character\")\r\n"},
    {"EightBitCharacter", "00003 FindTool(\"T\xc3\xa9\")\r\n",
     "00003 ! Error(3, 0007, \"\", \"Illegal character\")\r\n"},
    {"LineFeedWithoutReturn", "00003 IsHomed()\n",
     "00003 ! Error(3, 0007, \"\", \"Illegal character\")\r\n"},
    {"UnbalancedParenthesis", "00003 GoTo(X(1)\r\n",
     "00003 ! Error(3, 0008, \"\", \"Protocol error\")\r\n"},
    {"BlankInsideAName", "00003 Is Homed()\r\n",
     "00003 ! Error(3, 0008, \"\", \"Protocol error\")\r\n"},
    // Written right but beyond a double: a transaction that ends with 0509.
    {"NumberOutOfRange", "00003 GoTo(X(1E999))\r\n",
     "00003 &\r\n00003 ! Error(3, 0509, \"GoTo\", \"Bad argument\")\r\n00003 %\r\n"},
    {"SeventeenDigits", "00003 GoTo(X(12345678901234567))\r\n",
     "00003 ! Error(3, 0509, \"\", \"Bad argument\")\r\n"},
    {"UnterminatedString", "00003 FindTool(\"T1)\r\n",
     "00003 ! Error(3, 0509, \"\", \"Bad argument\")\r\n"},
    {"LineOf70000Characters", "00003 GoTo(X(" + std::string(70000, '1') + "))\r\n",
     "00003 ! Error(3, 0008, \"\", \"Protocol error\")\r\n"},
};

// Takes the server and client from the fixture and adds the table row as parameter, so each row
// runs as a test of its own with a new fixture object.
class BadLines : public ServerFixture, public ::testing::WithParamInterface<BadLine> {};

TEST_P(BadLines, AnswerTheProtocolErrorAndCarryOn) {
  transact("00001 StartSession()");
  // Set after the StartSession answer, so the comparison below sees only what the bad line brought
  // back.
  mark = client->received.size();
  client->send_raw(GetParam().bytes);
  // Several of these answers have no "%" to wait for. Settling first also lets a surplus second
  // answer arrive and fail the exact comparison.
  settle();
  EXPECT_EQ(client->received.substr(mark), GetParam().expected);
  // Several rows are GoTo lines; a refused one must not have set the machine moving.
  EXPECT_FALSE(sim->machine().moving());
  // The server reads on: the error state is left, the next line answered.
  EXPECT_EQ(transact("00004 ClearAllErrors()"), "00004 &\r\n00004 %\r\n");
  // 0 because this session never homed the machine. The point is that a normal query gets its
  // normal answer again.
  EXPECT_EQ(transact("00005 IsHomed()"), "00005 &\r\n00005 # IsHomed(0)\r\n00005 %\r\n");
}

// Names each case after its row, e.g. Wire/BadLines.AnswerTheProtocolErrorAndCarryOn/TagZero, in
// place of a bare index.
INSTANTIATE_TEST_SUITE_P(Wire, BadLines, ::testing::ValuesIn(kBadLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerFixture, EndlessLineIsNotBuffered) {
  transact("00001 StartSession()");
  mark = client->received.size();
  // Far past the line limit without a line end: refused once, dropped as it
  // comes, and the line after it is served.
  std::string chunk(1 << 20, 'A');
  // 8 chunks of 1 MiB make one line of 8 MiB, with a short pause after each so that the server can
  // read in between.
  for (int i = 0; i < 8; ++i) {
    client->send_raw(chunk);
    settle(10);
  }
  // Ends the oversized line. Without it the ClearAllErrors below would count as more of the same
  // line and be dropped with it.
  client->send_raw("\r\n");
  settle();
  // Exactly one error for all eight chunks. Its tag is E0000 because the line starts with letters,
  // unlike the 70000-character row above, which starts with a valid tag and gets it back.
  EXPECT_EQ(client->received.substr(mark), "E0000 ! Error(3, 0008, \"\", \"Protocol error\")\r\n");
  transact("00002 ClearAllErrors()");
  EXPECT_EQ(transact("00003 IsHomed()"), "00003 &\r\n00003 # IsHomed(0)\r\n00003 %\r\n");
}

TEST_F(ServerFixture, WhatTheMachineCannotDoIsAnsweredNeverSilent) {
  transact("00001 StartSession()");
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"00002 ScanOnCircle(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)",
       "00002 ! Error(3, 0501, \"ScanOnCircle\", \"Unsupported command\")"},
      // A fixed probe points one way only.
      {"00002 AlignTool(1, 0, 0, 10)", "00002 ! Error(3, 1502, \"AlignTool\", \"Tool not found\")"},
      {"00002 AlignTool(0, 0, 1, 0, 1, 0, 10, 10)",
       "00002 ! Error(3, 0506, \"AlignTool\", \"Argument not supported\")"},
      {"00002 ReQualify()", "00002 ! Error(3, 0511, \"ReQualify\", \"Error processing method\")"},
      {"00002 GetProp(Tool.CollisionVolume())",
       "00002 ! Error(3, 0506, \"GetProp\", \"Argument not supported\")"},
      {"00002 GetProp(Tool.Id())",
       "00002 ! Error(3, 0506, \"GetProp\", \"Argument not supported\")"},
      {"00002 SetCoordSystem(RotaryTableVarCsy)",
       "00002 ! Error(3, 0506, \"SetCoordSystem\", \"Argument not supported\")"},
      {"00002 GoTo(R(10))", "00002 ! Error(3, 0506, \"GoTo\", \"Argument not supported\")"},
      {"00002 GoTo(Tool.A(90))", "00002 ! Error(3, 0506, \"GoTo\", \"Argument not supported\")"},
      {"00002 ChangeTool(\"Nope\")", "00002 ! Error(3, 1502, \"ChangeTool\", \"Tool not found\")"},
      {"00002 NoSuchMethod()", "00002 ! Error(3, 0501, \"NoSuchMethod\", \"Unsupported command\")"},
  };
  for (const Case& c : cases) {
    // Comparing the whole answer also catches a missing "%", which would leave a client waiting.
    // Tag 00002 can be reused because the previous transaction has completed.
    EXPECT_EQ(transact(c.line), std::string("00002 &\r\n") + c.error + "\r\n00002 %\r\n");
    // Leaves the error state; otherwise the next case could be refused for that state instead of
    // for its own reason.
    transact("00003 ClearAllErrors()");
  }
}

}  // namespace
