// Every command of the start-up and homing programmes is accepted.
#include "tests/sim/sim_fixture.h"

namespace vex::sim::simtest {
namespace {

// Sends whole programmes line by line; a command the simulator does not know shows up as a refused
// line.
class StartupProgramme : public SimTest {
 protected:
  // Asks D14 after each line, so a refusal is tied to the line that caused it. EXPECT lets the
  // list run to its end, and D90 follows a refusal so that the old error is not charged to the
  // next line. Lines such as D16 leave an answer unread; read() must still return the one to D14,
  // or the number would be wrong.
  void expect_accepted(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      write(l);
      int e = error_number();
      EXPECT_EQ(e, 0) << "refused: " << l;
      if (e) write("D90\r\n");
    }
  }
};

// The nine numbers of a 3 by 3 unit matrix, sent as the data line that follows a D45#1,n line.
const char kIdentity[] =
    "1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "1.00000000000       0.00000000000       0.00000000000       0.00000000000       "
    "1.00000000000\r\n";

// Covers set-up, homing and the first moves. The escape commands at the end go to ZEISS1 through
// on_write(), because write() is bound to ZEISS0; only their acceptance on the bus is checked
// there, not an error number.
TEST_F(StartupProgramme, GpibProgrammesForModesOneAndTwo) {
  start();
  expect_accepted({"D01\r\n", "D107\r\n", "D01\r\n", "D25\r\nF200=+0000000000\r\n",
                   "M02\r\nM21\r\nM01\r\n", "D25\r\nF004=+0000000400\r\n",
                   "D25\r\nF014=+0000004000\r\n", "D25\r\nF016=+0000000800\r\n",
                   "D25\r\nF063=+0000001000\r\n", "D25\r\nF001=+0000007000\r\n", "D02\r\n"});
  // Homing over GPIB in these modes, both forms.
  expect_accepted({"D01\r\n", "M02\r\nM21\r\nM01\r\n", "D25\r\nF004=+0000000400",
                   "D25\r\nF116=+0000050800", "D25\r\nF008=+0000005000", "/REF.KMG\r\n"});
  // Homing is over when character 11 of the D16 status is '@' and character 1 is '_'. The second
  // is the standstill sign that wait_standstill() uses; it alone could not tell a finished homing
  // from one that never took place.
  ASSERT_TRUE(run_until([&] { return status()[11] == '@' && status()[1] == '_'; }));
  expect_accepted({"G04X   10.0000Y   20.0000Z  -30.0000\r\n", "G45\r\n"});
  ASSERT_TRUE(wait_standstill());
  expect_accepted({"G02X30,Y-30,Z-30\r\n", "D25\r\nF200=+0000000002\r\n", "D02\r\n"});
  ASSERT_TRUE(wait_standstill());
  // The moves and the switch to D02 must not have lost what homing set.
  EXPECT_EQ(status()[11], '@');
  // The jog-box unit takes its escape commands.
  for (const char* c : {"\x1bS0\r\n", "\x1bS2\r\n", "\x1bT1\r\n"})
    EXPECT_TRUE(gpib().on_write("ZEISS1", c));
}

// The programme is collected in p and sent in one pass, so the order of the inserts is the order
// on the bus. Many lines carry blanks before the line end or inside the command, and these must
// not matter.
TEST_F(StartupProgramme, GpibProgrammeForModeFour) {
  start();
  std::vector<std::string> p = {"D80\r\n", "D14 \r\n", "I80\r\n"};
  // Each of the seven F lines is wrapped in its own D1, D25 and D2, which makes 28 lines.
  for (const char* f : {"F0  , 0\r\n", "F0  , 1\r\n", "F0  , 2\r\n", "F20 , 0\r\n", "F0  , 3\r\n",
                        "F0  , 5\r\n", "F0  , 6\r\n"})
    p.insert(p.end(), {"D1  \r\n", "D25 \r\n", f, "D2  \r\n"});
  p.insert(p.end(), {"D16   \r\n", "I16\r\n", "/KMGNR\r\n", "D14 \r\n", "I16\r\n", "D34S2\r\n",
                     "D80\r\n", "D16S1 \r\n"});
  for (const char* pair : {"1,0", "1,1", "1,2"}) {
    std::string a = std::string("D45#") + pair + "\r\n", b = a;
    // Index 4 is the digit after '#', so "D45#1,0" becomes "D45#2,0". The first form is followed
    // by the nine matrix numbers, the second by five zeros.
    b[4] = '2';
    p.insert(p.end(), {a, kIdentity, b,
                       "0.00000000000       0.00000000000       0.00000000000       "
                       "0.00000000000       0.00000000000\r\n",
                       "D45\r\n", "I16\r\n"});
  }
  p.insert(p.end(), {"R46#-1;R46#2,0;R46#1,0;R46#3,1.00;R46\r\n",
                     "R47#-1;R47#3,1.00;R47#1,0;R47#2,0;R47\r\n", "D104S1\r\n", "D104S0\r\n",
                     "M01\r\n", "M75\r\n"});
  // Lines ending in '+' are followed by another piece with the same keyword, and the last piece of
  // a group has no '+'. As expect_accepted() puts a D14 behind each piece, a definition must be
  // taken without error while it is still incomplete.
  const char* formats[] = {
      "fmt0,1|1,f12.4(D17[0]),\",\",f12.4(D17[1]),\",\",f12.4(D17[2]),\",\"+\r\n",
      "fmt0,f12.1(D17[3]),\",\"+\r\n",
      "fmt0,2|6,f7.4(D17[10]),\",\",f7.4(D17[11]),\",\",f7.4(D17[12]),\",\"+\r\n",
      "fmt0,f6.0(D10[0]),\",\",f6.0(D10[1]),\",\",f6.0(D10[2])\r\n",
      "fmt1,3|1,f14.6(D12[0]),\",\",f14.6(D12[1]),\",\",f14.6(D12[2]),\",\"+\r\n",
      "fmt1,f12.1(D12[3]),\",\"+\r\n",
      "fmt1,4|6,f9.6(D12[10]),\",\",f9.6(D12[11]),\",\",f9.6(D12[12]),\",\"+\r\n",
      "fmt1,f6.0(D10[0]),\",\",f6.0(D10[1]),\",\",f6.0(D10[2])\r\n",
      "fmt2,5|1,f12.4(D67[0]),\",\",f12.4(D67[1]),\",\",f12.4(D67[2]),\",\"+\r\n",
      "fmt2,f12.1(D67[3]),\",\"+\r\n",
      "fmt2,4|6,f7.4(D67[10]),\",\",f7.4(D67[11]),\",\",f7.4(D67[12]),\",\"+\r\n",
      "fmt2,f6.0(D10[0]),\",\",f6.0(D10[1]),\",\",f6.0(D10[2]),\",\"+\r\n",
      "fmt2,f2.0(D16[16])\r\n",
      "buf= dist_v(0.01),f12.4(D17[0]),\",\",f12.4(D17[1]),\",\"+\r\n",
      "buf= f12.4(D17[2]),\",\",f12.1(D17[3]),\",\"+\r\n",
      "buf= f7.4(D17[10]),\",\",f7.4(D17[11]),\",\",f7.4(D17[12]),\",\"+\r\n",
      "buf= f6.0(D10[0]),\",\",f6.0(D10[1]),\",\",f6.0(D10[2])\r\n",
  };
  p.insert(p.end(), std::begin(formats), std::end(formats));
  p.insert(p.end(), {"I16\r\n", "'TASTKOPF,WDA,A'\r\n", "D16   \r\n"});
  expect_accepted(p);
  // The seven values the mode-4 position conversion reads come first.
  std::vector<double> v = numbers(query("D17\r\n"));
  // Ten is the number of fields in fmt0 above: three, one and three from D17 and three from D10.
  // The assertion also protects v[0], which is the X of the start position.
  ASSERT_EQ(v.size(), 10u);
  EXPECT_DOUBLE_EQ(v[0], 50.0);
  // Homing in mode 4.
  expect_accepted({"D1  \r\n", "/REF.KMG\r\n"});
  ASSERT_TRUE(run_until([&] { return status()[11] == '@' && status()[1] == '_'; }));
  // A line may begin with a number and a colon, with or without blanks between them; the command
  // behind the colon must still be found.
  expect_accepted({"D34S1\r\n", "1     :G04X   -1.0000Y   -1.0000Z   -1.0000\r\n", "D91 \r\n"});
  ASSERT_TRUE(wait_standstill());
  expect_accepted({"1:G96    \r\n", "D2  \r\n", "D1  \r\n", "D50 \r\n", "F35 , 0\r\n",
                   "1     :G53X70Y70Z70\r\n", "D2  \r\n"});
}

// Two lists with a restart between them: the first leads up to READ, the second sets everything up
// again and homes. The wrist type has to be in the scenario before start(), which builds the
// simulator from it.
TEST_F(StartupProgramme, GpibProgrammesForModeThreeAcrossTheRestart) {
  Scenario sc;
  sc.machine.wrist = Wrist::Dse;
  start(sc);
  // The empty string is an empty write, which must raise no error either.
  expect_accepted({"D107\r\n",   "",           "D80\r\n",     "D14 \r\n",    "I80\r\n",
                   "D1  \r\n",   "D25 \r\n",   "F0  , 0\r\n", "D2  \r\n",    "D16S1 \r\n",
                   "D16S2 \r\n", "I16\r\n",    "/KMGNR\r\n",  "D14 \r\n",    "D34S2\r\n",
                   "D16L  \r\n", "D104S0\r\n", "SYS\r\n",     "SYS-CLR\r\n", "DIR\r\n"});
  // READ goes out with plain write(), not expect_accepted(): the next answer is the restart line
  // SYS/M, and error_number() would try to read it as a number and throw.
  write("READ\r\n");
  write("");
  EXPECT_EQ(read(), "SYS/M\r\n");
  std::vector<std::string> e = {"D104S1\r\n", "END\r\n", "D16S1 \r\n", "D16S2 \r\n", "I16\r\n"};
  // The same pairs as in mode four, but the data lines start with blanks, which the number parser
  // has to skip.
  for (const char* pair : {"1,0", "1,1", "1,2"}) {
    std::string a = std::string("D45#") + pair + "\r\n", b = a;
    b[4] = '2';
    e.insert(e.end(), {a, std::string("       ") + kIdentity, b,
                       "       0.00000000000       0.00000000000       0.00000000000       "
                       "0.00000000000       0.00000000000\r\n",
                       "D45\r\n", "I16\r\n"});
  }
  const char* formats[] = {
      "fmt0,1|1,f12.4(D57[0]),\",\",f12.4(D57[1]),\",\",f12.4(D57[2]),\",\"+\r\n",
      "fmt0,f12.4(D57[5]),\",\",f12.4(D57[6]),\",\"+\r\n",
      "fmt0,2|6,f8.4(D57[13])\r\n",
      "fmt1,3|1,f12.4(D62[0]),\",\",f12.4(D62[1]),\",\",f12.4(D62[2]),\",\"+\r\n",
      "fmt1,f12.4(D62[5]),\",\",f12.4(D62[6]),\",\"+\r\n",
      "fmt1,2|6,f8.4(D62[13])\r\n",
      "fmt2,1|1,f12.4(D57[0]),\",\",f12.4(D57[1]),\",\",f12.4(D57[2]),\",\"+\r\n",
      "fmt2,f12.4(D57[5]),\",\",f12.4(D57[6]),\",\"+\r\n",
      "fmt2,2|6,f8.4(D57[13]),\",\",f2.0(D16[16])\r\n",
      "buf= dist_v(0.01),f12.4(D57[0]),\",\",f12.4(D57[1]),\",\"+\r\n",
      "buf= f12.4(D57[2]),\",\",f12.4(D57[5]),\",\"+\r\n",
      "buf= f12.4(D57[6]),\",\",f8.4(D57[13])\r\n",
  };
  e.insert(e.end(), std::begin(formats), std::end(formats));
  // Neighbouring literals without a comma join into one string, so each matrix here is one line of
  // nine numbers with a single CR LF. A comma between the pieces would send it as several writes.
  e.insert(e.end(),
           {"/DSENR\r\n", "D45#1,7\r\n",
            "       0.00457592462      -0.99998830026       0.00156852125      -0.00044373649      "
            "-0.00157056804      -0.99999866821       0.99998943195       0.00457522251      "
            "-0.00045091810\r\n",
            "D45#1,8\r\n",
            "       0.00000000000       0.00000000000      -1.00000000000       0.00000000000      "
            "-1.00000000000       0.00000000000      -1.00000000000       0.00000000000       "
            "0.00000000000\r\n",
            "R51DA#1,7\r\n", "R51DB#1,8\r\n", "R50#1,3\r\n", "D0,0\r\n", "     0:G96    \r\n",
            "D1  \r\n", "D50 \r\n", "F35 , 0\r\n", "F35 , 1\r\n", "F35 , 2\r\n", "G53X70Y70Z70\r\n",
            "G00Y0 \r\n", "D2  \r\n", "D1  \r\n"});
  expect_accepted(e);
  // D0,0 answers with the six fields of fmt0: D57[0] to [2], [5], [6] and [13].
  EXPECT_EQ(numbers(query("D0,0\r\n")).size(), 6u);
  // Homing in mode 3 with the wrist.
  expect_accepted({"G53X20Y20Z20\r\n", "D1  \r\n", "/REF.KMG\r\n"});
  ASSERT_TRUE(run_until([&] { return status()[11] == '@' && status()[1] == '_'; }));
  expect_accepted({"D34S1\r\n", "I16\r\n", "/REF.DSE \r\n"});
  // The wrist has its own status, D16S2, with '_' again at character 1. wait_standstill() looks at
  // D16 and would not wait for the wrist.
  ASSERT_TRUE(run_until([&] { return query("D16S2 \r\n")[1] == '_'; }));
  // The number before the colon appears here with blanks on either side, and the axis letters A
  // and B join X, Y and Z.
  expect_accepted({"1     :G04X   -1.0000Y   -1.0000Z   -1.0000\r\n", "D91 \r\n",
                   "1    :G02A   -0.0012B    0.0030          \r\n", "     1:G00   \r\n",
                   "     1:G00B  \r\n", "M01 \r\n", "1     :G00Y0 \r\n", "     0:G96    \r\n",
                   "D2  \r\n", "D1  \r\n"});
}

// The serial programme's texts are sent through write(), so over the GPIB device; what is tested
// is that the commands are understood, not the serial port. Several commands share one write, and
// the error is asked for once behind them, so a failure names the whole group and not the single
// command.
TEST_F(StartupProgramme, SerialProgrammeAndSerialHoming) {
  start();
  expect_accepted({"D107\r\n", "D001\r\nD25C\r\nD50\r\nF001,0\r\n", "D50\r\nF001,1\r\n",
                   "D50\r\nF005,0\r\n", "D50\r\nF014,2\r\n", "D50\r\nF305,0\r\n", "D080\r\n",
                   "/KMGNR\r\nI16\r\n", "D34S2\r\n",
                   "fmt2,1|1,f10.4(D17[0]),\",\",f10.4(D17[1]),\",\",f10.4(D17[2])\r\nD0,2\r\n"
                   "D16S1\r\n",
                   "D33,20\r\n", "D002\r\n", "D007\r\n", "D001\r\nD25\r\nF312,00=+0000020000\r\n",
                   "D002\r\nD16S1\r\n", "D33,20,0\r\nD001\r\nD002\r\nD001\r\nD002\r\n"});
  // The answer has the shape of the fmt2 line sent above: three f10.4 fields, each right-aligned
  // in ten characters with four decimals and joined by commas.
  EXPECT_EQ(query("D17\r\n"), "   50.0000,  -40.0000,  -20.0000");
  expect_accepted({"D01\r\n/REF.KMG\r\n"});
  ASSERT_TRUE(run_until([&] { return status()[11] == '@' && status()[1] == '_'; }));
  expect_accepted({"D34S1\r\n", "D91S2\r\n", "G02X30Y-30Z-30\r\n", "D16S1\r\n"});
  ASSERT_TRUE(wait_standstill());
  // Switching between D001 and D002 several times within one write must leave no error behind.
  expect_accepted({"D02\r\nD33,20,0\r\nD001\r\nD002\r\nD001\r\nD002\r\n"});
}

// Runs without homing first. Most lines are checked only for acceptance; the two position checks
// make sure that the moves are really carried out.
TEST_F(StartupProgramme, MotionSequencesOfMovesStopsAndToolChanges) {
  start();
  write("D01\r\n");
  expect_accepted({"D25\r\nF014,00=+0000000200\r\n",
                   "D25\r\nF001,01=+0000012390\r\n",
                   "G53X206Y206Z206\r\n",
                   "M21\r\n",
                   "M22\r\n",
                   "M14\r\n",
                   "M13\r\n",
                   "D01\r\nM61X250Y250Z250\r\nD02\r\n",
                   "D01 \r\n",
                   "D25\r\nF300=+0000010000\r\n",
                   "D02 \r\n",
                   "D01\r\n",
                   "G96\r\n",
                   "D17 \r\n",
                   "D98\r\n",
                   "D22\r\n",
                   "D71\r\n",
                   "D99\r\n",
                   "D90\r\n",
                   "D099\r\nD090\r\nD16S1\r\n",
                   "D16\r\n",
                   "G60\r\n",
                   "D01\r\n"});
  expect_accepted(
      {"G74#X  10.0000Y   0.0000Z -20.0000\r\n", "G74X  20.0000Y   0.0000Z -20.0000\r\n"});
  ASSERT_TRUE(wait_standstill());
  // Both G74 lines name a point, and the axis must end at the second: X 20, not the 10 of the line
  // with '#'.
  EXPECT_NEAR(machine().position().x, 20.0, 1e-9);
  // Variants of the same command stand side by side: M21 with one, two or three axis letters, M65Z
  // with and without a value, and G00 with a small x.
  expect_accepted({"M13 \r\n",
                   "M08 \r\n",
                   "M09 \r\n",
                   "M10 \r\n",
                   "G00X0.100 \r\n",
                   "M12 \r\n",
                   "G00Y0 \r\n",
                   "M02\r\n",
                   "M21XY\r\n",
                   "M22Z\r\n",
                   "M65Z\r\n",
                   "M65Z1000\r\n",
                   "M65Z0\r\n",
                   "M21XYZ\r\n",
                   "G00X0.5000\r\n",
                   "M11\r\n",
                   "G01\r\n",
                   "M04Y\r\n",
                   "M21Z\r\n",
                   "G00X0.2000\r\n",
                   "M04\r\n",
                   "G00X0.0100\r\n",
                   "G05X0Y0Z0.0005\r\n",
                   "G00x0.1000\r\n",
                   "M03\r\n",
                   "M75\r\n",
                   "G34X20.000000Y0.000000Z-25.000000\r\n"});
  ASSERT_TRUE(wait_standstill());
  // G34 is the last line of the batch, so its Z is where the machine must come to rest.
  EXPECT_NEAR(machine().position().z, -25.0, 1e-9);
}

}  // namespace
}  // namespace vex::sim::simtest
