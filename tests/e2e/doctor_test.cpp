// vexlink-host doctor as a process: one line per check, the fix on a failed
// check, exit status 1 when a check fails; ports from the settings opened on a
// pseudo-terminal, a missing device, a port held by another program.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// Each test runs the tools as child processes and compares their printed lines and exit status
// with what the machine was set up to look like. The fixture opens a pseudo-terminal whose slave
// path stands in for a serial port, passed to the host through VEXLINK_COM1. Most tests first call
// store, which leaves settings in the test's config folder, then run doctor on that folder and
// pick single checks out of the output with line.
class DoctorTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The descriptor must be valid before the next calls. grantpt and unlockpt have to succeed
    // before the slave side named by ptsname can be opened.
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    pty_ = ::ptsname(master_);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so the descriptor may still be -1.
    if (master_ >= 0) ::close(master_);
    E2eTest::TearDown();
  }

  // Stores the settings with an ordinary run, as an integrator would.
  void store(std::vector<std::string> sets) {
    // Each setting becomes its own --set pair, so {"A=1", "B=2"} gives --set A=1 --set B=2. The
    // note command gives the host something to run, and status 0 shows that the settings were
    // taken.
    std::vector<std::string> args;
    for (auto& s : sets) args.insert(args.end(), {"--set", s});
    args.insert(args.end(), {"-e", "note stored"});
    ASSERT_EQ(host(args).status, 0);
  }

  // The line of the check whose text starts with what (after the result).
  static std::string line(const ProcessRun& r, const std::string& what) {
    // The result column is six characters wide: "ok" plus four spaces, "FAIL" or "note" plus two.
    // The text of a check therefore starts at index 6, and the first match wins.
    for (const auto& l : r.lines)
      if (l.size() > 6 && l.compare(6, what.size(), what) == 0) return l;
    // A text instead of an empty string lets a failed comparison name the check that was not
    // found, and lets tests assert that a check is absent.
    return "(no line for " + what + ")";
  }

  int master_ = -1;
  std::string pty_;
};

TEST_F(DoctorTest, SerialControllerOnAPresentPortPasses) {
  store({"RS232CMM=1", "CMM=COM1 9600  N,8,1"});
  // The stored setting names only COM1; the environment entry ties that name to the
  // pseudo-terminal for this run.
  ProcessRun r = host({"doctor"}, {{"VEXLINK_COM1", pty_}});
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_EQ(line(r, "controller port"),
            "ok    controller port COM1 (" + pty_ + "): present and openable by this user");
  EXPECT_EQ(line(r, "controller link"), "note  controller link: RS-232 (RS232CMM=1)");
  // rfind with position 0 matches only at the start, so this is a prefix test that leaves the rest
  // of the line open.
  EXPECT_EQ(line(r, "driver").rfind("ok    driver: vexlink Mar 12 2007 release 2.23 (", 0), 0u);
  EXPECT_EQ(
      line(r, "machine store").rfind("ok    machine store " + dir_ + "/config/machine.ini", 0), 0u);
  // Nothing of GPIB is looked at for an RS-232 controller.
  EXPECT_EQ(line(r, "GPIB"), "(no line for GPIB)");
}

TEST_F(DoctorTest, PortFailuresNameTheFix) {
  store({"RS232CMM=1", "CMM=COM1 9600  N,8,1", "PH9=COM2 4800  N,8,1"});
  int held = ::open(pty_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  // flock locks belong to the open file description, so the host's own open of the port conflicts
  // with this one. The lock must last until host returns, because closing the descriptor releases
  // it. LOCK_NB makes the test fail here rather than hang.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  std::string missing = dir_ + "/no-such-tty";
  // One run meets both faults, which shows that a failed controller port does not keep the head
  // port from being checked.
  ProcessRun r = host({"doctor"}, {{"VEXLINK_COM1", pty_}, {"VEXLINK_COM2", missing}});
  ::close(held);
  EXPECT_EQ(r.status, 1) << r.dump();
  EXPECT_EQ(line(r, "controller port"), "FAIL  controller port COM1 (" + pty_ +
                                            "): in use by another program; fix: close the other "
                                            "program (fuser -v " +
                                            pty_ + " names it)");
  EXPECT_EQ(line(r, "PH9 head port"),
            "FAIL  PH9 head port COM2 (" + missing +
                "): No such file or directory; fix: plug the adapter in, or name the device in "
                "section Ports of the machine store (ls -l /dev/serial/by-id/ lists USB serial "
                "adapters)");
}

TEST_F(DoctorTest, CompensationFileIsLookedFor) {
  std::string table = dir_ + "/vorda.dat";
  // The content is not a real table; the passing case needs no more than a file that exists.
  std::ofstream(table) << "x";
  struct Case {
    std::string file;
    const char* start;
    int status;
  } cases[] = {
      {table, "ok    compensation method 11 file ", 0},
      {dir_ + "/absent.dat", "FAIL  compensation method 11 file ", 1},
  };
  for (const Case& c : cases) {
    // Both rounds use the same config folder, so the second store replaces the file name left by
    // the first.
    store({"RS232CMM=1", "CMM=COM1 9600  N,8,1", "VolCompMethod=11", "CompensFileName=" + c.file});
    ProcessRun r = host({"doctor"}, {{"VEXLINK_COM1", pty_}});
    EXPECT_EQ(r.status, c.status) << r.dump();
    EXPECT_EQ(line(r, "compensation").rfind(c.start + c.file, 0), 0u) << r.dump();
  }
}

TEST_F(DoctorTest, MissingGpibLibraryStopsTheGpibChecks) {
  // Nothing is stored here, so RS232CMM=1 is not set and the GPIB checks are made.
  ProcessRun r = host({"doctor"}, {{"VEXLINK_GPIB", "linux-gpib"},
                                   {"VEXLINK_LIBGPIB", dir_ + "/libgpib-missing.so"}});
  EXPECT_EQ(r.status, 1) << r.dump();
  EXPECT_EQ(line(r, "GPIB back end"), "note  GPIB back end: linux-gpib");
  EXPECT_EQ(line(r, "GPIB library")
                .rfind("FAIL  GPIB library " + dir_ +
                           "/libgpib-missing.so: "
                           "cannot be loaded (",
                       0),
            0u)
      << r.dump();
  // The loader's reason in the parentheses depends on the system, so the text before it and the
  // fix after it are matched separately.
  EXPECT_NE(line(r, "GPIB library").find("; fix: install linux-gpib"), std::string::npos);
  EXPECT_EQ(line(r, "GPIB device"), "(no line for GPIB device)");
}

// --set is written into the store before the checks, as for the commands;
// the examples a note points to are there (in the build tree: the tree's own).
TEST_F(DoctorTest, TakesSetAndNamesExamplesThatExist) {
  // No store call comes first, so the port can only be found if this run's own --set values reach
  // the checks.
  ProcessRun r = host({"--set", "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1", "doctor"},
                      {{"VEXLINK_COM1", pty_}});
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_EQ(line(r, "controller port"),
            "ok    controller port COM1 (" + pty_ + "): present and openable by this user");
  const std::string note = line(r, "user store");
  const std::string mark = "(examples in ";
  const auto at = note.find(mark);
  ASSERT_NE(at, std::string::npos) << note;
  // Takes what follows the mark and drops the closing parenthesis. For "(examples in /a/b)" the
  // mark is 13 of 18 characters, and 18 - 0 - 13 - 1 = 4 leaves "/a/b".
  const std::string examples = note.substr(at + mark.size(), note.size() - at - mark.size() - 1);
  EXPECT_TRUE(std::ifstream(examples + "/registry-rs232.ini").good()) << note;

  ProcessRun sim = host({"doctor", "--sim"});
  // Status 2 marks a refused command line, apart from the 1 of a failed check.
  EXPECT_EQ(sim.status, 2);
  EXPECT_NE(sim.stderrText.find("doctor checks the stored configuration and takes only "
                                "--config-dir and --set"),
            std::string::npos)
      << sim.dump();
}

TEST_F(DoctorTest, VersionNamesHostAndDriver) {
  // Spawned directly because host() would put --config-dir before the arguments.
  ProcessRun r = finish(spawn({tool("vexlink-host"), "--version"}, {}, dir_ + "/v.stderr"), 30,
                        dir_ + "/v.stderr");
  ASSERT_EQ(r.status, 0);
  // Fatal, since the lines are indexed below.
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], "vexlink-host 2.23");
  EXPECT_EQ(r.lines[1].rfind("driver: vexlink Mar 12 2007 release 2.23 (", 0), 0u);
  ProcessRun sim = finish(spawn({tool("vexlink-sim"), "--version"}, {}, dir_ + "/s.stderr"), 30,
                          dir_ + "/s.stderr");
  EXPECT_EQ(sim.lines, std::vector<std::string>{"vexlink-sim 2.23"});
}

}  // namespace
}  // namespace e2e
