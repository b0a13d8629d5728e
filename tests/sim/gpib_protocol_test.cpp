// The controller's GPIB conversation, checked against the reply layouts the
// driver parses.
#include "tests/sim/sim_fixture.h"

namespace vex::sim::simtest {
namespace {

using ::testing::HasSubstr;

// Sends command lines to a simulated controller and compares its answers, poll bytes and machine
// state with fixed expectations. A test first builds the simulator with start() or start_text(),
// then writes commands, and moves simulated time on with run_until(), wait_standstill() or
// advance(), so a status asked straight after a motion command still shows the motion. query()
// writes a command and gives the answer without its line end, while read() keeps the "\r\n".
// Answers, error state and service request live in the controller between calls, so the order of
// writes, reads and polls inside a test matters.
class GpibProtocol : public SimTest {};

TEST_F(GpibProtocol, LongStatusHasFortyCharactersAndReportsRestAndHoming) {
  start();
  std::string s = status();
  ASSERT_EQ(s.size(), 40u);
  EXPECT_EQ(s[0], '@');
  EXPECT_EQ(s[1], '_');   // standstill
  EXPECT_EQ(s[2], '@');   // drives engaged
  EXPECT_NE(s[11], '@');  // not homed yet
  // A blank before the line end changes nothing: the S1 form must equal what status() fetched,
  // character for character.
  EXPECT_EQ(query("D16S1 \r\n"), s);
  EXPECT_EQ(query("D16S2 \r\n").size(), 40u);
}

TEST_F(GpibProtocol, HomingRunSetsTheHomedCharacter) {
  start();
  write("D1  \r\n");
  write("/REF.KMG\r\n");
  std::string during = status();
  EXPECT_NE(during[1], '_');
  EXPECT_NE(during[11], '@');
  // Both characters come from one status answer, so standstill and homed must hold at the same
  // moment and not in two different replies.
  ASSERT_TRUE(run_until([&] {
    std::string s = status();
    return s[1] == '_' && s[11] == '@';
  }));
  EXPECT_EQ(machine().position(), machine().config().home);
  EXPECT_EQ(error_number(), 0);
}

TEST_F(GpibProtocol, OlderHomingCommandHomesToo) {
  start();
  write("D01\r\n");
  write("G45\r\n");
  ASSERT_TRUE(run_until([&] { return status()[11] == '@'; }));
}

TEST_F(GpibProtocol, DefaultPositionLineIsThreeFixedPointNumbers) {
  start();
  // The numbers are twelve wide with four decimals, joined by bare commas: 50 becomes five blanks
  // and "50.0000".
  EXPECT_EQ(query("D17\r\n"), "     50.0000,    -40.0000,    -20.0000");
  // Continuous output: a read without a question gives the position too.
  EXPECT_EQ(read(), "     50.0000,    -40.0000,    -20.0000\r\n");
}

TEST_F(GpibProtocol, OutputFormatLinesFixThePositionAndHitLayout) {
  // fmt0 lays out the D17 answer and fmt1 the D12 answer. A closing "+" keeps the line open for
  // the next entry, so four fmt0 entries give one answer line. Widths count blanks: f12.1 of 0 is
  // nine blanks and "0.0".
  start();
  const char* lines[] = {
      "fmt0,1|1,f12.4(D17[0]),\",\",f12.4(D17[1]),\",\",f12.4(D17[2]),\",\"+\r\n",
      "fmt0,f12.1(D17[3]),\",\"+\r\n",
      "fmt0,2|6,f7.4(D17[10]),\",\",f7.4(D17[11]),\",\",f7.4(D17[12]),\",\"+\r\n",
      "fmt0,f6.0(D10[0]),\",\",f6.0(D10[1]),\",\",f6.0(D10[2])\r\n",
      "fmt1,3|1,f14.6(D12[0]),\",\",f14.6(D12[1]),\",\",f14.6(D12[2]),\",\"+\r\n",
      "fmt1,f12.1(D12[3]),\",\"+\r\n",
      "fmt1,4|6,f9.6(D12[10]),\",\",f9.6(D12[11]),\",\",f9.6(D12[12]),\",\"+\r\n",
      "fmt1,f6.0(D10[0]),\",\",f6.0(D10[1]),\",\",f6.0(D10[2])\r\n",
  };
  for (const char* l : lines) write(l);
  // One check after the loop is enough, because an error number stays until it is cleared.
  EXPECT_EQ(error_number(), 0);
  EXPECT_EQ(query("D17\r\n"),
            "     50.0000,    -40.0000,    -20.0000,         0.0, 0.0000, 0.0000, 0.0000,"
            "     0,     0,     0");
  // Before any hit the hit question answers "FXXX".
  EXPECT_EQ(query("D12\r\n"), "FXXX");
}

TEST_F(GpibProtocol, ANewCommandDiscardsAnswersNobodyRead) {
  start();
  write("D16\r\n");
  write("D14\r\n");
  // The D16 answer was waiting when D14 arrived. Getting "0" here shows that it was dropped and
  // not queued in front.
  EXPECT_EQ(read(), "0\r\n");
  // An empty write keeps the answer of the command before it.
  write("D16S1 \r\n");
  write("");
  // Forty status characters plus carriage return and line feed make 42.
  EXPECT_EQ(read().size(), 42u);
}

TEST_F(GpibProtocol, SerialPollReportsNewConditionsWithServiceRequestOnce) {
  start();
  EXPECT_EQ(gpib().serial_poll("ZEISS0"), 0);
  EXPECT_FALSE(gpib().srq());
  write("XYZZY\r\n");
  EXPECT_TRUE(gpib().srq());
  // 0x42 is the service request bit 0x40 plus the error bit 0x02. The poll takes back the request,
  // so the next poll gives 0x02 alone, and asking for the error number then clears that bit too.
  EXPECT_EQ(gpib().serial_poll("ZEISS0"), 0x42);
  EXPECT_FALSE(gpib().srq());
  EXPECT_EQ(gpib().serial_poll("ZEISS0"), 0x02);  // still to be reported
  EXPECT_EQ(error_number(), kErrUnknownCommand);
  EXPECT_EQ(gpib().serial_poll("ZEISS0"), 0x00);  // reported by D14
  // The number stays readable until the error is cleared.
  EXPECT_EQ(error_number(), kErrUnknownCommand);
  write("D90\r\n");
  EXPECT_EQ(error_number(), 0);
}

TEST_F(GpibProtocol, InputStatusWord) {
  start();
  // Sixteen binary digits follow "I16=". Entering DCC mode with D01 turns the fourth digit from 0
  // to 1 and leaves the others as they were.
  EXPECT_EQ(query("I16\r\n"), "I16=0100101000000000");
  write("D01\r\n");
  EXPECT_EQ(query("I16 \r\n"), "I16=0101101000000000");
}

TEST_F(GpibProtocol, ErrorTextIsAskedByFourDigitNumber) {
  start();
  EXPECT_EQ(query("?0023\r\n"), "Probe did not touch the part within the check distance");
  EXPECT_EQ(query("?0051\r\n"), "No valid probe hit");
  // A number without a text of its own still gets an answer, built from the number.
  EXPECT_EQ(query("?9999\r\n"), "Controller error 9999");
}

TEST_F(GpibProtocol, DevicesAreTheBoardTheControllerAndTheJogBox) {
  start();
  EXPECT_TRUE(gpib().has_device("GPIB0"));
  EXPECT_TRUE(gpib().has_device("ZEISS0"));
  EXPECT_TRUE(gpib().has_device("ZEISS1"));
  EXPECT_FALSE(gpib().has_device("ZEISS2"));
  // The jog box takes its escape commands and has nothing to say without a key.
  EXPECT_TRUE(gpib().on_write("ZEISS1", "\x1bT1\r\n"));
  // The read yields no value at all, which is different from an empty line.
  EXPECT_FALSE(gpib().on_read("ZEISS1"));
}

TEST_F(GpibProtocol, BadInputIsAnsweredWithAnErrorNumberAndLogged) {
  // Unknown command words give kErrUnknownCommand. Known ones with missing, malformed or oversized
  // arguments give kErrSyntax, so a command must be recognised before its arguments are judged.
  struct Case {
    const char* text;
    int error;
  } cases[] = {
      {"XYZZY\r\n", kErrUnknownCommand},
      {"G77X1\r\n", kErrUnknownCommand},
      {"D55\r\n", kErrUnknownCommand},
      {"M99\r\n", kErrUnknownCommand},
      {"G02Xabc\r\n", kErrSyntax},
      {"G02\r\n", kErrSyntax},
      {"D16S9\r\n", kErrSyntax},
      {"F012=+abc\r\n", kErrSyntax},
      {"F012=\r\n", kErrSyntax},
      {"/SEN(ABL, 1)\r\n", kErrSyntax},
      {"fmt0,f12.4(D17[0]\r\n", kErrSyntax},
      {"?00x1\r\n", kErrSyntax},
      {"1.0 zwei 3.0\r\n", kErrSyntax},
      {"\xff\xfe\x01\r\n", kErrUnknownCommand},
      {"D0,7\r\n", kErrSyntax},
      // Numbers beyond the controller's fields: no motion is planned from them.
      {"G05R1e300\r\n", kErrSyntax},
      {"G02A1e300B0\r\n", kErrSyntax},
      {"G02X1e300\r\n", kErrSyntax},
      {"G04X-1e9\r\n", kErrSyntax},
      {"G53X1e300\r\n", kErrSyntax},
      {"/SEN(ABL, 1, 1, 1e300, 0, 0)\r\n", kErrSyntax},
      {"/SEN(ABL, 99999999999, 1, 0, 0, 0)\r\n", kErrSyntax},
      {"M99999999999999999999\r\n", kErrSyntax},
      {"?99999999999999999999\r\n", kErrSyntax},
  };
  for (const Case& c : cases) {
    // A new start per case keeps the error and log of one bad line from passing the check for the
    // next.
    start();
    write(c.text);
    EXPECT_EQ(error_number(), c.error) << c.text;
    // back() on an empty log would be undefined, so this check has to end the test first.
    ASSERT_FALSE(ctrl().recent_log().empty());
    EXPECT_THAT(ctrl().recent_log().back(), HasSubstr("error")) << c.text;
  }
  start();
  write(std::string(5000, 'G'));  // never a crash
  // Which error an overlong line gives is left open; it just may not pass as valid.
  EXPECT_NE(error_number(), 0);
}

TEST_F(GpibProtocol, MotionNeedsDccModeAndTheTravelRange) {
  start();
  // No D01 has been sent, so the move is refused although its target is within travel.
  write("G02X  10.0000Y  10.0000Z -10.0000\r\n");
  EXPECT_EQ(error_number(), kErrNeedsDcc);
  // One write may carry several command lines. D90 has to clear the mode error, or the next check
  // could not tell a new error from the old one.
  write("D90\r\nD01\r\n");
  write("G02X9999.0000Y  10.0000Z -10.0000\r\n");
  EXPECT_EQ(error_number(), 28);
  // The target is checked before the motion starts: the axes are still at rest after error 28.
  EXPECT_EQ(status()[1], '_');
}

TEST_F(GpibProtocol, SpeedRegistersSetTheMotionTime) {
  start();
  write("D01\r\n");
  // 100 mm/s on every axis (units per minute), acceleration 1000 mm/s^2.
  for (int a = 0; a < 3; ++a) {
    char buf[64];
    // The plus sign is literal and the value is padded to ten digits, giving
    // "F001,00=+0000006000". 6000 mm per minute divided by 60 is 100 mm/s.
    std::snprintf(buf, sizeof buf, "D25\r\nF001,%02d=+%010d\r\n", a, 6000);
    write(buf);
    // One unit here stands for 10 mm/s^2, so 100 gives the 1000 mm/s^2 named above.
    std::snprintf(buf, sizeof buf, "D25\r\nF014,%02d=+%010d\r\n", a, 100);
    write(buf);
  }
  // X alone changes, from 50 to 150, so the travel is exactly 100 mm.
  write("G02X 150.0000Y -40.0000Z -20.0000\r\n");  // 100 mm
  // The whole move takes 1.2 s. At 900 ms it must still run, and at 900 + 400 = 1300 ms it must be
  // over.
  advance(900);
  EXPECT_NE(status()[1], '_');
  advance(400);  // 1 s travel, 0.1 s ramps, 0.1 s settle
  EXPECT_EQ(status()[1], '_');
  EXPECT_EQ(query("D17\r\n"), "    150.0000,    -40.0000,    -20.0000");
}

TEST_F(GpibProtocol, ConsecutiveMovesRunInOrder) {
  start();
  write("D01\r\n");
  write("G02X   0.0000Y   0.0000Z   0.0000\r\n");
  // Written while the first move is still under way. The final position shows that it was neither
  // refused nor run ahead of the first.
  write("G02X  10.0000Y  20.0000Z -30.0000\r\n");
  ASSERT_TRUE(wait_standstill());
  EXPECT_EQ(query("D17\r\n"), "     10.0000,     20.0000,    -30.0000");
}

TEST_F(GpibProtocol, RegisterWithoutValueIsRead) {
  start();
  // The line end is missing on purpose: the end of the write closes the command as well.
  write("D25\r\nF116=+0000050800");
  EXPECT_EQ(query("D50\r\nF116\r\n"), "+0000050800");
  // The register counts in 0.0001 mm: 50800 is 5.08 mm.
  EXPECT_DOUBLE_EQ(machine().check_distance(), 5.08);
  // Blanks around the comma are accepted, and a register nobody has set reads as zero.
  EXPECT_EQ(query("D50 \r\nF35 , 1\r\n"), "+0000000000");
}

TEST_F(GpibProtocol, RotaryTableTurnsRelativeInControllerUnits) {
  start();
  write("fmt0,1|1,f12.4(D17[0]),\",\",f12.4(D17[1]),\",\",f12.4(D17[2]),\",\"+\r\n");
  write("fmt0,f12.1(D17[3])\r\n");
  write("D01\r\n");
  // 3600 units make one degree, so this is a turn of 20 degrees.
  write("G05R72000.000000\r\n");
  EXPECT_NE(status()[1], '_');
  ASSERT_TRUE(wait_standstill());
  EXPECT_EQ(query("D17\r\n"), "     50.0000,    -40.0000,    -20.0000,     72000.0");
  write("G05R-144000.000000\r\n");
  ASSERT_TRUE(wait_standstill());
  // The second turn is -40 degrees from 20. That gives -20, which is reported as 340, so the angle
  // is kept within one turn.
  EXPECT_NEAR(machine().rotary_deg(), 340.0, 1e-9);
}

// A turn whose duration is beyond any clock (a tiny scale, the slowest speed)
// runs for good instead of wrapping round to an end in the past.
TEST_F(GpibProtocol, ATurnTooLongForTheClockNeverEnds) {
  start_text("[machine]\nrotary_scale = 1e-300\nrotary_speed = 0.01\n");
  write("D01\r\n");
  write("G05R999999999\r\n");
  // Nine digits fit the field, so the command is accepted; the excessive length shows up later, in
  // the duration.
  EXPECT_EQ(error_number(), 0);
  advance(100000);
  EXPECT_TRUE(machine().rotary_moving());
  EXPECT_NE(status()[1], '_');
}

// The driver turns the table without leaving manual mode first.
TEST_F(GpibProtocol, RotaryTableTurnsInManualModeToo) {
  start();
  write("D02\r\n");
  write("G05R36000.000000\r\n");
  ASSERT_TRUE(wait_standstill());
  EXPECT_NEAR(machine().rotary_deg(), 10.0, 1e-9);
}

TEST_F(GpibProtocol, WristTurnsAndReportsInTheSixValueLine) {
  Scenario sc;
  sc.machine.wrist = Wrist::Dse;
  start(sc);
  write("D0,2\r\nG96\r\nD001\r\nG02A-64.80B32.40\r\nG00\r\n");
  // Asked without letting time pass, so the wrist cannot have arrived yet.
  EXPECT_EQ(query("D16S2 \r\n")[15], '@');  // turning
  ASSERT_TRUE(run_until([&] { return query("D16S2 \r\n")[1] == '_'; }));
  std::vector<double> v = numbers(query("D0,0\r\n"));
  // The size must be certain before v[3] and v[4] are read. The wrist angles come back in the
  // opposite order to the command: B first, then A.
  ASSERT_EQ(v.size(), 6u);
  EXPECT_DOUBLE_EQ(v[3], 32.40);   // W4, read back as B
  EXPECT_DOUBLE_EQ(v[4], -64.80);  // W5, read back as A
  // The homing programme's own wrist line, with blanks inside the numbers.
  write("1    :G02A   -0.0012B    0.0030          \r\n");
  EXPECT_EQ(error_number(), 0);
}

TEST_F(GpibProtocol, SysSequenceRestartsTheControllerWithSysM) {
  start();
  for (const char* l : {"D104S0\r\n", "SYS\r\n", "SYS-CLR\r\n", "DIR\r\n", "READ\r\n"}) write(l);
  write("");
  EXPECT_EQ(read(), "SYS/M\r\n");
  // The notice comes once; afterwards the controller answers as usual.
  EXPECT_EQ(query("D14 \r\n"), "0");
  // A second READ without SYS before it restarts nothing.
  write("READ\r\n");
  // Guards against the SYS state outliving the restart it caused.
  EXPECT_NE(read(), "SYS/M\r\n");
}

TEST_F(GpibProtocol, RestartNoticeSurvivesLaterCommands) {
  start();
  // D104S0 is left out here, so the restart does not depend on it.
  for (const char* l : {"SYS\r\n", "SYS-CLR\r\n", "DIR\r\n", "READ\r\n"}) write(l);
  write("D0,0\r\n");  // a position request before anyone read
  // An ordinary waiting answer would have been discarded by the later D0,0; the restart notice is
  // exempt from that rule.
  EXPECT_EQ(read(), "SYS/M\r\n");
}

TEST_F(GpibProtocol, DockingRaisesTheToolChangerBitsAndItsStatusText) {
  start();
  write("D01\r\n");
  write("I16 \r\n");
  // 0x51 joins 0x40, 0x10 and 0x01. The masked comparison passes as long as one of the three is
  // missing.
  EXPECT_NE(gpib().serial_poll("ZEISS0") & 0x51, 0x51);
  write("/SEN(ABL, 3, -1,   100.0000,  200.0000,   50.0000)\r\n");
  EXPECT_NE(gpib().parallel_poll("ZEISS0"), 0);
  EXPECT_THAT(query("D34S1\r\n"), HasSubstr("T,RUN"));
  ASSERT_TRUE(run_until([&] { return gpib().srq(); }));
  // This poll also takes back the service request, which lets the wait after the HOL command see a
  // new one.
  EXPECT_EQ(gpib().serial_poll("ZEISS0") & 0x51, 0x51);
  // The parallel poll stays nonzero for a while after the service request, so it needs a wait of
  // its own.
  EXPECT_TRUE(run_until([&] { return gpib().parallel_poll("ZEISS0") == 0; }, 1000));
  EXPECT_THAT(query("D34S1\r\n"), HasSubstr("T,ABL,3,-1"));
  EXPECT_NE(gpib().serial_poll("ZEISS0") & 0x51, 0x51);
  EXPECT_FALSE(machine().probe_attached());
  write("/SEN(HOL, 4, -1,   120.0000,  200.0000,   50.0000)\r\n");
  ASSERT_TRUE(run_until([&] { return gpib().srq(); }));
  EXPECT_EQ(gpib().serial_poll("ZEISS0") & 0x51, 0x51);
  EXPECT_THAT(query("D34S1\r\n"), HasSubstr("T,HOL,4,-1"));
  EXPECT_TRUE(machine().probe_attached());
}

TEST_F(GpibProtocol, ClampOpenAtStandstillShowsTheSeatedCharacter) {
  start();
  write("D01\r\n");
  for (const char* l : {"M14\r\n", "M11\r\n", "M13\r\n"}) write(l);
  // The same status character becomes '1' after an unexpected hit, so position 8 has more than
  // these two readings.
  EXPECT_EQ(status()[8], 'a');
  write("M10\r\n");
  EXPECT_NE(status()[8], 'a');
  // M10 ends the seated display without releasing the probe. It is gone after M11 followed by M12.
  EXPECT_TRUE(machine().probe_attached());
  write("M11\r\n");
  write("M12\r\n");
  EXPECT_FALSE(machine().probe_attached());
}

}  // namespace
}  // namespace vex::sim::simtest
