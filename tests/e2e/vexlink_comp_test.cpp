// vexlink-comp as a process: it makes every kind of file from a known error,
// reads each back as usable, draws it, and refuses a damaged file with a
// reason and exit status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace {

// Drives the compensation tool as a child process and judges it by exit status, printed text and
// the files it leaves in a temporary directory made afresh for each test. Command lines go through
// run, which merges both output streams into one ToolRun; the test of a killed make uses its own
// shell line to set a limit. A status of -1 means that no exit code was obtained, so it matches
// none of the expected 0, 1 or 2.
struct ToolRun {
  int status = -1;
  std::string out;  // standard output and error
};

// The arguments are pasted unquoted into a shell command, so "grid --text" becomes two arguments,
// and a path with spaces or shell characters would break apart.
ToolRun run(const std::string& args) {
  const std::string cmd = e2e::tool("vexlink-comp") + " " + args + " 2>&1";
  ToolRun r;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose returns a wait status, not an exit code: on Linux an exit with 1 arrives as 256, which
  // WEXITSTATUS turns back into 1.
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class VexlinkComp : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string, and dir may
    // be set only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlink-comp-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(VexlinkComp, MakesReadsChecksAndDrawsEveryKind) {
  // The leading space matters, because the string is appended directly to the type.
  const char* error = " --scale-ppm 20,-15,10 --squareness 30,0,-10 --offset 0.01,0,0";
  struct Kind {
    const char* type;
    const char* file;
    const char* says;
  } kinds[] = {
      {"grid", "comp.dat", "machine type 1"},
      {"grid --text", "text-comp.dat", "comp.dat, text"},
      {"compens-long", "compens.dat", "long form"},
      {"compens-short", "short.dat", "short form"},
      {"vorda", "vorda.dat", "method-11"},
      {"vortab", "vortab.txt", "vortab"},
  };
  for (const Kind& k : kinds) {
    const std::string path = dir + "/" + k.file;
    ToolRun made = run(std::string("make ") + k.type + error + " -o " + path);
    ASSERT_EQ(made.status, 0) << made.out;
    // Without --check the tool describes the file, and the same call draws it, so one run covers
    // both the text and the picture.
    ToolRun info = run(path + " --svg " + path + ".svg");
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find(k.says), std::string::npos) << info.out;
    ToolRun check = run(path + " --check");
    EXPECT_EQ(check.status, 0) << check.out;
    std::ifstream svg(path + ".svg");
    std::string first;
    std::getline(svg, first);
    // rfind with position 0 is a prefix test. A picture that was not written leaves first empty,
    // which gives npos and fails here.
    EXPECT_EQ(first.rfind("<?xml", 0), 0u) << k.type;
  }
}

// A bad value of an option names the option, the value and what is wrong
// with it, and nothing is written.
TEST_F(VexlinkComp, ABadOptionValueSaysWhatIsWrong) {
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"--scale-ppm 200,160", "--scale-ppm 200,160: the value kz is missing (kx,ky,kz)"},
      {"--scale-ppm 200,,160", "--scale-ppm 200,,160: the value ky is missing"},
      {"--squareness 1,2,3,4", "--squareness 1,2,3,4: 4 values given, three expected"},
      {"--squareness 90,-6o,45", "--squareness 90,-6o,45: the value qxz is not a number: '-6o'"},
      {"--offset 0.01,0,inf", "--offset 0.01,0,inf: the value z is not a number: 'inf'"},
      {"--offset 1,2,3x", "--offset 1,2,3x: the value z is not a number: '3x'"},
      {"--arm one", "--arm one: a whole number"},
      {"--points 4.5", "--points 4.5: a whole number from 4 to 200"},
  };
  const std::string out = dir + "/out.dat";
  for (const Case& c : cases) {
    ToolRun r = run(std::string("make grid ") + c.args + " -o " + out);
    // Wrong usage exits with 2, whereas a file that cannot be used exits with 1.
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.out.find(std::string("vexlink-comp make: ") + c.says), std::string::npos)
        << c.args << "\n"
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
  }
  // The option stands last so that no later argument can be taken for its value.
  ToolRun trailing = run("make grid -o " + out + " --scale-ppm");
  EXPECT_NE(trailing.out.find("--scale-ppm needs three values, kx,ky,kz"), std::string::npos)
      << trailing.out;
}

TEST_F(VexlinkComp, ADamagedFileFailsTheCheckWithItsReason) {
  const std::string good = dir + "/compens.dat", bad = dir + "/cut.dat";
  ASSERT_EQ(run("make compens-short -o " + good).status, 0);
  std::filesystem::copy_file(good, bad);
  // The short form must be longer than 5000 bytes for this to cut it; resize_file would pad a
  // shorter file with zeros instead.
  std::filesystem::resize_file(bad, 5000);
  ToolRun check = run(bad + " --check --type compens");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("truncated"), std::string::npos) << check.out;
  ToolRun missing = run(dir + "/none.dat --check");
  EXPECT_NE(missing.status, 0);
  EXPECT_EQ(run("--no-such-option").status, 2);
}

// What no compensation file can be is refused before it is read.
TEST_F(VexlinkComp, ADeviceOrAHugeFileIsRefusedUnread) {
  const std::string sparse = dir + "/huge.dat";
  std::ofstream(sparse).close();
  // Extends the empty file to 1 GiB, sixteen times the limit of 64 MiB; where the file system
  // supports holes, no data blocks are written.
  std::filesystem::resize_file(sparse, std::uintmax_t{1} << 30);
  struct Case {
    std::string file, said;
  };
  const Case cases[] = {
      {"/dev/zero", "vexlink-comp: /dev/zero is a character device, not a regular file\n"},
      {sparse, "vexlink-comp: " + sparse + " is larger than 64 MiB\n"},
  };
  for (const Case& c : cases) {
    ToolRun r = run(c.file + " --check");
    EXPECT_EQ(r.status, 1) << r.out;
    // The whole output is compared, so anything printed beyond the refusal fails too.
    EXPECT_EQ(r.out, c.said);
  }
}

// make --model: every kind from the bridge's kinematic error reads back as
// usable; layouts whose formulas are another machine's, and a scenario
// without the kinematic model, are refused as wrong usage with the reason.
TEST_F(VexlinkComp, MakesEveryKindFromAKinematicModelAndRefusesWhatItCannotWrite) {
  const char* top = std::getenv("VEXLINK_SOURCE_DIR");
  ASSERT_NE(top, nullptr);
  const std::string model = std::string(" --model ") + top + "/demo/bridge-errors.ini";
  for (const char* kind : {"grid", "compens-long --arm 1", "compens-long --arm 3",
                           "compens-long --arm 5", "compens-short", "vorda", "vortab"}) {
    // All kinds share one path, so each make also has to replace the file of the round before.
    const std::string path = dir + "/made.dat";
    ToolRun made = run(std::string("make ") + kind + model + " -o " + path);
    ASSERT_EQ(made.status, 0) << kind << ": " << made.out;
    // The shared name made.dat does not say vorda, so the kind is given here; the first test reads
    // vorda.dat without it.
    ToolRun check = run(path + " --check" + (std::string(kind) == "vorda" ? " --type vorda" : ""));
    EXPECT_EQ(check.status, 0) << kind << ": " << check.out;
  }
  struct Refused {
    std::string args;
    const char* says;
  } refused[] = {
      {"make compens-long --arm 4" + model, "ARM 1, 3 or 5"},
      {"make compens-short --arm 2" + model, "ARM 1"},
      {"make grid --model " + dir + "/none.ini", "none.ini"},
      {"make grid --model " + dir + "/linear.ini", "not model = kinematic"},
  };
  // The table above holds only the path, so the file has to exist before the loop runs; none.ini
  // is deliberately never made.
  std::ofstream(dir + "/linear.ini") << "[geometry_error]\nmodel = parametric\n";
  for (const Refused& r : refused) {
    ToolRun out = run(r.args + " -o " + dir + "/x.dat");
    EXPECT_EQ(out.status, 2) << r.args;
    EXPECT_NE(out.out.find(r.says), std::string::npos) << r.args << ": " << out.out;
  }
}

// A make that dies half-way (here killed at a file-size limit) leaves the
// compensation file that was there, not a file cut short.
TEST_F(VexlinkComp, AMakeThatDiesLeavesTheEarlierFile) {
  const std::string path = dir + "/comp.dat";
  // The scale differs from that of the second make, so a replaced file would show in the
  // comparison.
  ASSERT_EQ(run("make grid --scale-ppm 20,-15,10 -o " + path).status, 0);
  std::ifstream in(path, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(before.size(), 4096u);
  // The limit counts blocks of 512 or 1024 bytes depending on the shell, so it is 2048 bytes at
  // most, below the 4096 asserted above. The subshell keeps the limit away from the test process.
  const std::string cmd = "(ulimit -f 2; exec " + e2e::tool("vexlink-comp") +
                          " make grid --scale-ppm 1,2,3 -o " + path + ") >/dev/null 2>&1";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::ifstream again(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(again)),
                          std::istreambuf_iterator<char>());
  // Comparing inside EXPECT_TRUE makes a failure print the two sizes, not the binary contents.
  EXPECT_TRUE(after == before) << after.size() << " bytes, " << before.size() << " before";
  EXPECT_EQ(run(path + " --check").status, 0);
}

}  // namespace
