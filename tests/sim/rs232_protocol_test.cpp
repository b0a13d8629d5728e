// The controller's RS-232 conversation: single-byte requests, the trail byte
// after each command, short status codes and unsolicited lines.
#include "tests/sim/sim_fixture.h"

namespace vex::sim::simtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Rs232Protocol : public SimTest {
 protected:
  Rs232Device& port() { return sim_->rs232(); }
  // Sends bytes and returns the lines that came back, without line ends.
  std::vector<std::string> exchange(const std::string& bytes) {
    port().on_bytes(bytes);
    return lines();
  }
  std::vector<std::string> lines() {
    std::string all = port().take_all();
    std::vector<std::string> out;
    size_t p = 0;
    while (true) {
      size_t e = all.find("\r\n", p);
      if (e == std::string::npos) break;
      out.push_back(all.substr(p, e - p));
      p = e + 2;
    }
    EXPECT_EQ(p, all.size()) << "every line ends in CR LF";
    return out;
  }
};

TEST_F(Rs232Protocol, SingleByteRequestsAnswerStatusKeysAndPosition) {
  start();
  EXPECT_THAT(exchange("\x01"), ElementsAre("10000"));  // manual, at rest, not homed, no event
  EXPECT_THAT(exchange("\x03"), ElementsAre("     50.0000,    -40.0000,    -20.0000"));
  EXPECT_THAT(exchange("\x02"), ElementsAre("#"));
  bool waiting = port().data_waiting();
  EXPECT_FALSE(waiting);
}

TEST_F(Rs232Protocol, TrailByteFollowsTheCommandsOwnAnswer) {
  start();
  std::vector<std::string> r = exchange("D16S1\r\n\x01");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].size(), 40u);
  EXPECT_EQ(r[0][0], '@');
  EXPECT_EQ(r[1].size(), 5u);
  // A command without an answer of its own gets only the status; ETX gets the position.
  EXPECT_THAT(exchange("D01\r\n\x01"), ElementsAre("00000"));
  r = exchange("D001\r\nD25C\r\nD50\r\nF001,0\r\n\x01");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], "+0000000000");
  EXPECT_THAT(exchange("D02\r\n\x03"), ElementsAre("     50.0000,    -40.0000,    -20.0000"));
}

TEST_F(Rs232Protocol, UnterminatedCommandEndsAtItsTrailByte) {
  start();
  exchange("D01\x01");
  EXPECT_TRUE(machine().dcc());
  exchange("D25\r\nF116=+0000050800\x01");
  EXPECT_DOUBLE_EQ(machine().check_distance(), 5.08);
}

TEST_F(Rs232Protocol, HitIsAnnouncedOnceThenReadWithD16S1AndD12) {
  start();
  exchange("D01\r\n\x01");
  exchange("G02X  100.0000Y  100.0000Z -230.0000\r\n\x01");
  ASSERT_TRUE(run_until([&] { return !machine().moving(); }));
  lines();
  exchange("G12X  100.0000Y  100.0000Z -237.5000\r\n\x01");
  std::vector<std::string> got;
  ASSERT_TRUE(run_until([&] {
    for (auto& l : lines()) got.push_back(l);
    return !got.empty();
  }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 5u);
  EXPECT_EQ(got[0].substr(3), "79");  // unsolicited hit
  // The code is reported once.
  EXPECT_EQ(exchange("\x01").at(0).substr(3), "00");
  // Announced when latched: the questions that follow at once get the hit.
  std::vector<std::string> r = exchange("D16S1\r\n\x01");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][0], 'P');  // probed downwards
  r = exchange("D12\r\n\x01");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_GE(r[0].size(), 55u);
  std::vector<double> v = numbers(r[0]);
  EXPECT_NEAR(v[2], -236.5, 1e-6);
}

TEST_F(Rs232Protocol, ErrorConversationGivesNumberThenText) {
  start();
  exchange("D01\r\n\x01");
  exchange("G12X    0.0000Y    0.0000Z  -25.0000\r\n\x01");
  std::vector<std::string> got;
  ASSERT_TRUE(run_until([&] {
    for (auto& l : lines()) got.push_back(l);
    return !got.empty();
  }));
  EXPECT_THAT(got, ElementsAre(::testing::EndsWith("66")));  // error in DCC mode
  EXPECT_THAT(exchange("D14\r\n\x01"), ElementsAre("23", ::testing::EndsWith("00")));
  std::vector<std::string> t = exchange("?0023\r\n\x01");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], "Probe did not touch the part within the check distance");
  EXPECT_NE(t[0].size(), 5u);  // never mistaken for a short status
}

TEST_F(Rs232Protocol, ManualHitAndKeyHaveTheirCodes) {
  start_text("[operator]\nat 0 jog 100 100 -260\nat 20000 key 7D\n");
  std::vector<std::string> got;
  ASSERT_TRUE(run_until([&] {
    for (auto& l : lines()) got.push_back(l);
    return !got.empty();
  }));
  EXPECT_THAT(got, ElementsAre(::testing::EndsWith("67")));
  got.clear();
  ASSERT_TRUE(run_until([&] {
    for (auto& l : lines()) got.push_back(l);
    return !got.empty();
  }));
  EXPECT_THAT(got, ElementsAre(::testing::EndsWith("73")));
  EXPECT_THAT(exchange("\x02"), ElementsAre("#7D"));
}

TEST_F(Rs232Protocol, UnknownCommandsAreAnsweredWithAnErrorAndLogged) {
  start();
  std::vector<std::string> r = exchange("HELLO\r\n\x01");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].substr(3), "71");  // error, manual mode
  EXPECT_THAT(exchange("D14\r\n\x01").at(0), std::to_string(kErrUnknownCommand));
  bool logged = false;
  for (const std::string& l : ctrl().recent_log()) logged = logged || l.find("HELLO") != l.npos;
  EXPECT_TRUE(logged);
  // An endless line is dropped with a syntax error, and the port keeps working.
  exchange(std::string(2000, 'Q') + "\r\n");
  EXPECT_THAT(exchange("D14\r\n\x01").at(0), std::to_string(kErrSyntax));
  EXPECT_EQ(exchange("\x03").size(), 1u);
}

TEST_F(Rs232Protocol, ListenerHearsEveryNewLine) {
  start();
  int calls = 0;
  port().set_data_listener([&] { ++calls; });
  port().on_bytes("\x01");
  EXPECT_EQ(calls, 1);
  port().take_all();
  port().tick();
  EXPECT_EQ(calls, 1);
  ctrl().restart();
  port().tick();
  EXPECT_EQ(calls, 2);
  EXPECT_THAT(lines(), ElementsAre("SYS/M"));
}

TEST_F(Rs232Protocol, DelayedAndDroppedAndGarbledAnswers) {
  start_text("[faults]\ndrop D16S1 #1\ndelay D16S1 300 #2\ngarble D16S1 #3\n");
  EXPECT_THAT(exchange("D16S1\r\n\x01"), ElementsAre(::testing::SizeIs(5)));
  // A late answer holds back what the controller sends after it.
  EXPECT_TRUE(exchange("D16S1\r\n\x01").empty());
  advance(250);
  EXPECT_TRUE(lines().empty());
  advance(60);
  std::vector<std::string> r = lines();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].size(), 40u);
  EXPECT_EQ(r[1].size(), 5u);
  r = exchange("D16S1\r\n\x01");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_THAT(r[0], HasSubstr("~"));
}

}  // namespace
// Nobody reads the line (the driver talks GPIB): what the controller says on
// it is held up to a port's buffer, not for as long as the simulator runs.
TEST_F(Rs232Protocol, AnUnreadLineHoldsAPortBufferAndNoMore) {
  start();
  for (int i = 0; i < 2000; ++i) port().on_bytes("\x03");
  std::string all = port().take_all();
  EXPECT_LE(all.size(), 4096u);
  EXPECT_EQ(all.substr(all.size() - 40), "     50.0000,    -40.0000,    -20.0000\r\n");
}

}  // namespace vex::sim::simtest
