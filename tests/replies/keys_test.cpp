// Jog-box keys: mapped and unmapped, and the key functions' sequences.
#include <gtest/gtest.h>

#include "driver/frame/driver_state.h"
#include "driver/queue/command_queue.h"
#include "driver/replies/replies.h"
#include "driver/settings/settings.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;
using vextest::DriverFixture;
using Strings = std::vector<std::string>;

// Every test here runs over GPIB: controller lines come in on ZEISS0 and jog-box lines on ZEISS1.
// The queue is not worked by the test unless it calls drain(), so a test can look at what a key
// queued as well as at what was sent.
class KeysTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    bring_up_gpib();
    // The second status character is '_', which the status readers take as manual mode.
    ctl.answer("D16\r\n", "?_@????????@???????\r\n");
    ctl.set_idle_reply("ZEISS0", "0.0,0.0,0.0\r\n");
    clear_log();
  }
  // Calls get_keyboard directly instead of going through a status byte, so its return value can be
  // checked: 0 when the line has no '#', and 1 for a key line, even if the key has no function.
  int press(const std::string& line) {
    ctl.push_reply("ZEISS1", line);
    return get_keyboard();
  }
  // Collects the command ids in the order they were posted. An exact comparison with this list
  // also proves that no further command was posted.
  std::vector<int> posted() {
    std::vector<int> out;
    for (auto& e : events(EventKind::PostCommand)) out.push_back(e.id);
    return out;
  }
  // Works the queue to its end on the virtual clock.
  void drain() {
    // Both lists must be empty before the loop stops. The 200 rounds are a limit, so an item that
    // never finishes leaves the loop and fails the test's own expectations instead of hanging it.
    // The clock has to advance, because queued Wait items hold up what follows them.
    for (int i = 0; i < 200 && !(state().StringList.empty() && state().ErrorList.empty()); ++i) {
      SendNext(0);
      advance(100);
    }
  }
};

TEST_F(KeysTest, LineWithoutHashIsIgnored) {
  EXPECT_EQ(press("X1\r\n"), 0);
  EXPECT_TRUE(posted().empty());
  // The log keeps the carriage return of the line but not the line feed, so the expected text ends
  // in \r.
  EXPECT_TRUE(logged("CMM=CMM1 get_keyboard:str=X1\r"));
}

struct MappedCase {
  const char* line;
  int key;
  int function;
  int command;
};

class MappedTest : public KeysTest, public ::testing::WithParamInterface<MappedCase> {};

// The four settings hold different functions, so a line decoded to the wrong key shows up in both
// the command and the status text. For example "#7B" is key 12, JogBoxKey12 holds 7, and function
// 7 posts command 2.
TEST_P(MappedTest, KeyNumberSelectsItsSetting) {
  const MappedCase& c = GetParam();
  cfg().MappedJogKeys = 1;
  cfg().JogBoxKey1 = 2;
  cfg().JogBoxKey2 = 5;
  cfg().JogBoxKey12 = 7;
  cfg().JogBoxKey21 = 4;
  EXPECT_EQ(press(c.line), 1);
  EXPECT_EQ(posted(), std::vector<int>{c.command});
  auto status = rec().last(EventKind::StatusMessage);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text, "JogBoxkey" + std::to_string(c.key) + " Pressed! Currently set to " +
                              std::to_string(c.function) + ".");
}

// A single character after '#' gives the key as its ASCII code minus 35: '$' is 36, so key 1. The
// two-character codes follow no such rule, and several can share a key: "#71", "#7D" and "#18" all
// select key 2.
INSTANTIATE_TEST_SUITE_P(
    Codes, MappedTest,
    ::testing::Values(MappedCase{"#$\r\n", 1, 2, 4050}, MappedCase{"#71\r\n", 2, 5, 932},
                      MappedCase{"#7D\r\n", 2, 5, 932}, MappedCase{"#7B\r\n", 12, 7, 2},
                      MappedCase{"#4D\r\n", 21, 4, 933}, MappedCase{"#4E\r\n", 21, 4, 933},
                      MappedCase{"#18\r\n", 2, 5, 932}));

// Function 25 has no action. The key still counts as handled, so the result is 1, but nothing is
// posted and the log tells the operator's setting apart from an unread line.
TEST_F(KeysTest, MappedKeyWithoutAFunctionIsLogged) {
  cfg().MappedJogKeys = 1;
  cfg().JogBoxKey3 = 25;
  EXPECT_EQ(press("#&\r\n"), 1);
  EXPECT_TRUE(posted().empty());
  EXPECT_TRUE(logged("CMM=CMM1 get_keyboard:str=#&\r"));
  EXPECT_TRUE(logged(". Function not assigned!."));
  EXPECT_EQ(press("#00\r\n"), 1);  // key 0
  EXPECT_TRUE(posted().empty());
}

// An empty command list means that the button is only logged. The log text is checked in every
// case, so such a button is still seen to be recognised.
struct ButtonCase {
  const char* line;
  int keyboard;
  std::vector<int> commands;
  const char* log;
};

class ButtonTest : public KeysTest, public ::testing::WithParamInterface<ButtonCase> {};

// MappedJogKeys is left alone here, so the button's own fixed command applies and no JogBoxKey
// setting is consulted.
TEST_P(ButtonTest, UnmappedButtons) {
  const ButtonCase& c = GetParam();
  cfg().KeyBoardJogBox = c.keyboard;
  EXPECT_EQ(press(c.line), 1);
  EXPECT_EQ(posted(), c.commands);
  EXPECT_TRUE(logged(c.log)) << c.log;
}

// KeyBoardJogBox changes the meaning of the same line: "#-" posts 5352 with 1 but 2 with 0, and
// "#," posts 4050 with 1 but nothing with 0. The log texts tie the ids to their names, such as
// 4030 to ID_UTIL_END and 932 to ID_EXECUTE_CONTINUE. Unknown codes are logged and still return 1.
INSTANTIATE_TEST_SUITE_P(
    Buttons, ButtonTest,
    ::testing::Values(
        ButtonCase{"#$\r\n", 0, {}, "CMM=CMM1 Button 1 was pressed!"},
        ButtonCase{"#,\r\n", 1, {4050}, "CMM=CMM1 Button 9 was pressed!"},
        ButtonCase{"#,\r\n", 0, {}, "CMM=CMM1 Button 9 was pressed!"},
        ButtonCase{"#-\r\n", 1, {5352}, "CMM=CMM1 Button 10 was pressed!"},
        ButtonCase{"#-\r\n", 0, {2}, "CMM=CMM1 Button 10 was pressed!"},
        ButtonCase{"#/\r\n", 0, {4030}, "CMM=CMM1 Button 12 was pressed!"},
        ButtonCase{"#0\r\n", 0, {5352}, "CMM=CMM1 Button 13 was pressed!"},
        ButtonCase{"#0\r\n", 1, {}, "CMM=CMM1 Button 13 was pressed!"},
        ButtonCase{"#2\r\n", 1, {2}, "CMM=CMM1 Button 15 was pressed!"},
        ButtonCase{"#2\r\n", 0, {4050}, "CMM=CMM1 Button 15 was pressed!"},
        ButtonCase{"#4E\r\n", 0, {5352}, "CMM=CMM1 Button on XY joystick was pressed!"},
        ButtonCase{"#70\r\n", 0, {4030}, "CMM=CMM1 Button F1 was pressed!"},
        ButtonCase{"#7C\r\n", 0, {4030}, "CMM=CMM1 Sending command ID_UTIL_END"},
        ButtonCase{"#7D\r\n", 0, {932}, "CMM=CMM1 Button F2 was pressed!"},
        ButtonCase{"#71\r\n", 0, {932}, "CMM=CMM1 Sending command ID_EXECUTE_CONTINUE"},
        ButtonCase{"#7E\r\n", 0, {4050}, "CMM=CMM1 Sending command ID_UTIL_ERASE"},
        ButtonCase{"#7F\r\n", 0, {}, "CMM=CMM1 Button F4 was pressed!"},
        ButtonCase{"#74\r\n", 0, {5352}, "CMM=CMM1 Sending command ID_DCC_INSERT_MOVE"},
        ButtonCase{"#80\r\n", 0, {5352}, "CMM=CMM1 Button F5 was pressed!"},
        ButtonCase{"#4A\r\n", 0, {}, "CMM=CMM1 Unknown button pressed!"},
        ButtonCase{"#Z\r\n", 0, {}, "CMM=CMM1 Unknown button pressed!"}));

// Key function 12 (attach) and then key function 1 (END) send the attach
// sequence, its blanks included, and end in manual mode.
TEST_F(KeysTest, AttachThenEndQueuesTheAttachSequence) {
  cfg().MappedJogKeys = 1;
  cfg().JogBoxKey5 = 12;
  cfg().JogBoxKey6 = 1;
  EXPECT_EQ(press("#(\r\n"), 1);  // key 5
  // The first key leaves step 2 pending and prompts the operator. The END key reads this step to
  // choose its sequence, so the two presses depend on each other through ProbeChangeStep.
  EXPECT_EQ(state().replies.ProbeChangeStep, 2);
  EXPECT_EQ(state().request.bProbeChangeActive, 1);
  auto prompt = rec().last(EventKind::OperatorMessage);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->text, "Press END on Jogbox to attach probe");
  // With dcc set, END also has to change to manual mode, which adds G96, D17 and D02 to the
  // writes. StepItemsTest runs the same step with dcc at 0 and gets none of these.
  state().dcc = 1;
  EXPECT_EQ(press("#)\r\n"), 1);  // key 6
  drain();
  // The leading M13 belongs to the first press, since END's own items start with M14. G96 is
  // written directly, not queued, so it goes out while the queue pauses after M10 and lands ahead
  // of M09.
  EXPECT_EQ(ctl.writes_to("ZEISS0"),
            (Strings{"M13\r\n", "M14\r\n", "M11\r\n", "M13\r\n", "M10\r\n", "G96\r\n", "M09\r\n",
                     "M14\r\n", "D17 \r\n", "D02 \r\n"}));
  EXPECT_EQ(posted(), std::vector<int>{4030});
  EXPECT_EQ(state().replies.ProbeChangeStep, 0);
  EXPECT_EQ(state().request.bProbeChangeActive, 0);
  EXPECT_EQ(state().dcc, 0);
}

// With no step pending, END posts its command and must leave the queue and the controller
// untouched.
TEST_F(KeysTest, EndWithoutAPendingStepOnlyPostsEnd) {
  cfg().MappedJogKeys = 1;
  cfg().JogBoxKey1 = 1;
  press("#$\r\n");
  EXPECT_EQ(posted(), std::vector<int>{4030});
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_EQ(ctl.writes_to("ZEISS0"), Strings{});
}

// Key 1 gets the function under test and key 2 gets END. The step is the value that the function
// leaves in ProbeChangeStep.
struct StepCase {
  int function;
  int step;
  const char* prompt;
  Strings release;  // what END sends for this step
};

class ProbeStepTest : public KeysTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ProbeStepTest, ReleaseSequences) {
  const StepCase& c = GetParam();
  cfg().MappedJogKeys = 1;
  cfg().JogBoxKey1 = c.function;
  cfg().JogBoxKey2 = 1;
  press("#$\r\n");
  // The function's own writes must be out before clear_writes, or they would be counted among
  // those of END.
  drain();
  EXPECT_EQ(state().replies.ProbeChangeStep, c.step);
  EXPECT_EQ(rec().last(EventKind::OperatorMessage)->text, c.prompt);
  ctl.clear_writes();
  press("#%\r\n");
  drain();
  Strings sent;
  for (const auto& w : ctl.writes_to("ZEISS0"))
    if (w != "D16\r\n") sent.push_back(w);
  EXPECT_EQ(sent, c.release);
}

// Function 11 has an empty list because it sends its commands on its own key press and leaves
// nothing for END. For 15 and 16, G96 follows D1 because it is written directly during the pause
// after D1. The blanks before \r\n are part of the expected bytes.
INSTANTIATE_TEST_SUITE_P(Steps, ProbeStepTest,
                         ::testing::Values(StepCase{11, 1, "Trigger tip to release probe", {}},
                                           StepCase{13,
                                                    3,
                                                    "Press END on Jogbox to release probe",
                                                    {"M14 \r\n", "M11 \r\n", "M13 \r\n"}},
                                           StepCase{15,
                                                    4,
                                                    "Press END on Jogbox to release probe",
                                                    {"D1 \r\n", "G96\r\n", "M08  \r\n", "D16  \r\n",
                                                     "G00Y0 \r\n", "D17 \r\n", "D02 \r\n"}},
                                           StepCase{16,
                                                    5,
                                                    "Press END on Jogbox to attach probe",
                                                    {"D1 \r\n", "G96\r\n", "M10 \r\n",
                                                     "G00X0.100 \r\n", "M12 \r\n", "G00Y0 \r\n",
                                                     "M09 \r\n", "D17 \r\n", "D02 \r\n"}}));

// The items END queues for a pending step, with the sequencer held: which
// writes wait for their response and which do not, and the pauses between.
struct StepItemsCase {
  int function;
  // Pairs of kind and text: "W" a write with its response wait, "N" one
  // without, "R" a response wait alone, "" an item as queued.
  Strings items;
};

class StepItemsTest : public KeysTest, public ::testing::WithParamInterface<StepItemsCase> {};

TEST_P(StepItemsTest, EndQueuesTheStepsItems) {
  const StepItemsCase& c = GetParam();
  cfg().MappedJogKeys = 1;
  cfg().JogBoxKey1 = c.function;
  cfg().JogBoxKey2 = 1;
  cfg().MC550Recovery = 1;  // go_manual: only "D02 \r\n"
  press("#$\r\n");
  drain();
  // Holds the queue so that END's items stay in StringList to be compared. It has to come after
  // drain(), which needs the queue to run.
  state().bReplyPending = 1;
  // Keeps the change to manual mode out of steps 12 and 13. Functions 15 and 16 still end in "D02
  // \r\n", since their sequences set dcc themselves.
  state().dcc = 0;
  press("#%\r\n");
  const std::string unit = std::to_string(state().ControllerUnit);
  Strings want;
  // Turns the short form into queue items. "W" with "M14\r\n" becomes a WriteGPIB item and a
  // WaitResponse item, while "N" becomes a single WriteGPIB_NO item. The row for function 13, with
  // three "W" and one pause, therefore expects seven items.
  for (size_t i = 0; i < c.items.size(); i += 2) {
    const std::string& kind = c.items[i];
    const std::string& text = c.items[i + 1];
    if (kind == "W") {
      want.push_back("WriteGPIB:" + unit + "," + text);
      want.push_back("WaitResponse:" + unit);
    } else if (kind == "N") {
      want.push_back("WriteGPIB_NO:" + unit + "," + text);
    } else if (kind == "R") {
      want.push_back("WaitResponse:" + unit);
    } else {
      want.push_back(text);
    }
  }
  EXPECT_EQ(Strings(state().StringList.begin(), state().StringList.end()), want);
}

// In the rows for 15 and 16 the writes are spaced by pauses instead of responses. D16 is the
// exception, since it has a reply to wait for, and the closing D02 has its response wait as a
// separate item.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepItemsTest,
    ::testing::Values(
        StepItemsCase{12,
                      {"W", "M14\r\n", "W", "M11\r\n", "W", "M13\r\n", "W", "M10\r\n", "",
                       "Wait:0.500000", "W", "M09\r\n", "", "Wait:0.500000", "W", "M14\r\n"}},
        StepItemsCase{13, {"W", "M14 \r\n", "W", "M11 \r\n", "W", "M13 \r\n", "", "Wait:0.100000"}},
        // The old sequences set dcc, so they end in the change to manual mode.
        StepItemsCase{15, {"N", "D1 \r\n",    "",  "Wait:0.500000",
                           "N", "M08  \r\n",  "",  "Wait:0.500000",
                           "W", "D16  \r\n",  "",  "Wait:0.500000",
                           "N", "G00Y0 \r\n", "",  "Wait:0.500000",
                           "N", "D02 \r\n",   "R", ""}},
        StepItemsCase{16, {"N", "D1 \r\n",        "",  "Wait:0.500000",
                           "N", "M10 \r\n",       "",  "Wait:0.100000",
                           "N", "G00X0.100 \r\n", "",  "Wait:0.100000",
                           "N", "M12 \r\n",       "",  "Wait:0.100000",
                           "N", "G00Y0 \r\n",     "",  "Wait:0.100000",
                           "N", "M09 \r\n",       "",  "Wait:0.100000",
                           "N", "D02 \r\n",       "R", ""}}));

// The commands go out on the function key alone, without END, which is why ProbeStepTest expects
// nothing more for this function.
TEST_F(KeysTest, ReleaseByTriggeringSendsItsCommands) {
  cfg().MappedJogKeys = 1;
  cfg().JogBoxKey1 = 11;
  press("#$\r\n");
  drain();
  Strings sent;
  for (const auto& w : ctl.writes_to("ZEISS0"))
    if (w != "D16\r\n") sent.push_back(w);
  EXPECT_EQ(sent, (Strings{"M13 \r\n", "M08 \r\n"}));
}

// Switching on sends the same two commands as switching off, followed by M02. The writes are
// cleared between the presses so that the second list stands alone.
TEST_F(KeysTest, ScanModeOnAndOff) {
  cfg().MappedJogKeys = 1;
  cfg().JogBoxKey1 = 18;
  cfg().JogBoxKey2 = 19;
  press("#$\r\n");
  drain();
  EXPECT_EQ(state().replies.bManualScanMode, 1);
  EXPECT_EQ(ctl.writes_to("ZEISS0"), (Strings{"M01\r\n", "M75\r\n", "M02\r\n"}));
  ctl.clear_writes();
  press("#%\r\n");
  drain();
  EXPECT_EQ(state().replies.bManualScanMode, 0);
  EXPECT_EQ(ctl.writes_to("ZEISS0"), (Strings{"M01\r\n", "M75\r\n"}));
}

TEST_F(KeysTest, HomingRestartsTheTimerAroundTheStartUp) {
  cfg().MappedJogKeys = 1;
  cfg().JogBoxKey1 = 14;
  // A recognisable id, so that the kill event can be matched to the timer that was running.
  state().TimerId = 77;
  state().bHomed = 1;
  press("#$\r\n");
  auto kills = events(EventKind::KillThreadTimer);
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(kills[0].id, 77);
  auto sets = events(EventKind::SetThreadTimer);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].ints.at(0), 50);
  // The driver must keep the id of the new timer, or the next restart would kill the wrong one.
  EXPECT_EQ(state().TimerId, static_cast<unsigned>(sets[0].id));
  EXPECT_EQ(state().replies.bResetOnStartup, 1);
  EXPECT_EQ(state().bHomed, 0);
  // The restarted timer follows the same period rule as the first.
  cfg().TimerUpdateInterval = -20;
  press("#$\r\n");
  sets = events(EventKind::SetThreadTimer);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1].ints.at(0), 50);
  // Each mapped key press also shows its own status text, so message 5523 is searched for among
  // all of them.
  bool shown = false;
  for (auto& e : events(EventKind::StatusMessage)) shown |= e.id == 5523;
  EXPECT_TRUE(shown);
}

TEST_F(KeysTest, Function17GoesManual) {
  cfg().MappedJogKeys = 1;
  cfg().JogBoxKey1 = 17;
  press("#$\r\n");
  // G96 is expected without a drain(), because go_manual writes it directly.
  EXPECT_EQ(ctl.writes_to("ZEISS0").at(0), "G96\r\n");
  EXPECT_EQ(state().dcc, 0);
}

// Bit 0x08 of the status byte makes the driver read a jog-box line. The result is 1 in normal
// operation and 2 during start-up, so a caller can tell the two apart.
TEST_F(KeysTest, KeyBitOfTheStatusByteReadsTheJogBox) {
  ctl.push_reply("ZEISS1", "#7D\r\n");
  EXPECT_EQ(process_status_byte(0x08), 1);
  EXPECT_EQ(posted(), std::vector<int>{932});
  state().OperationState = kOpStartup;
  ctl.push_reply("ZEISS1", "#7D\r\n");
  EXPECT_EQ(process_status_byte(0x08), 2);
}

}  // namespace
