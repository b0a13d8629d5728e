// The settings store: placement, round trips, locking, atomic writes, bad files.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/host_api/registry.h"
#include "platform/registry/registry_store.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using testsupport::slurp;

// Overwrites a file directly, past the store's locking and atomic replacement, as an outside
// editor would. The stream closes on return, so the next store call sees the whole text.
void spit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Points both stores at a fresh directory for each test and collects the store's log lines in
// logged. The environment and the store's state belong to the whole process, so TearDown has to
// undo both or one test would leak into the next.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vexreg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The environment is set before RegReset, an order the tests below keep whenever they change
    // it, so that state built from the old settings is dropped.
    setenv("VEXLINK_CONFIG_DIR", dir.c_str(), 1);
    unsetenv("VEXLINK_MACHINE_STORE_READONLY");
    RegReset();
    RegSetDebugSink([this](const std::string& line) { logged.push_back(line); });
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed.
    RegSetDebugSink(nullptr);
    RegSetFaultHook(nullptr);
    unsetenv("VEXLINK_CONFIG_DIR");
    unsetenv("VEXLINK_MACHINE_STORE_READONLY");
    RegReset();
    fs::remove_all(dir);
  }
  std::string machineFile() const { return dir + "/machine.ini"; }
  std::string userFile() const { return dir + "/user.ini"; }
  // Counts lines, not occurrences: a line that holds the part twice still adds one.
  int loggedContaining(const std::string& part) const {
    int n = 0;
    for (const auto& l : logged) n += l.find(part) != std::string::npos;
    return n;
  }

  std::string dir;
  std::vector<std::string> logged;
};

TEST_F(StoreTest, ConfigDirHoldsBothStoresAndUserSectionsGoToTheUserStore) {
  EXPECT_EQ(RegMachineStorePath(), machineFile());
  EXPECT_EQ(RegUserStorePath(), userFile());
  // RegPutString returns 1 when the value was stored and 0 when it was refused or failed. The
  // other tests rely on these two values.
  ASSERT_EQ(RegPutString("ZEISS", "CMM", "COM1 9600  N,8,1", false), 1);
  ASSERT_EQ(RegPutString("USER_ZEISS", "DebugFile", "debug.txt", false), 1);
  // The search includes the section header and the line end, so it checks that the entry stands
  // directly under its section and that the two blanks inside the value are kept.
  EXPECT_NE(slurp(machineFile()).find("[ZEISS]\nCMM=COM1 9600  N,8,1\n"), std::string::npos);
  EXPECT_EQ(slurp(machineFile()).find("DebugFile"), std::string::npos);
  EXPECT_NE(slurp(userFile()).find("[USER_ZEISS]\nDebugFile=debug.txt\n"), std::string::npos);
}

TEST_F(StoreTest, DefaultLocationsFollowXdg) {
  const char* home = getenv("HOME");
  // Copied into a string because the pointer from getenv may no longer be valid once HOME is
  // changed below.
  const std::string savedHome = home ? home : "";
  unsetenv("VEXLINK_CONFIG_DIR");
  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  RegReset();
  EXPECT_EQ(RegMachineStorePath(), "/etc/vexlink/registry.ini");
  EXPECT_EQ(RegUserStorePath(), "/x/cfg/vexlink/registry.ini");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and the path falls back to
  // .config under HOME.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/op", 1);
  RegReset();
  EXPECT_EQ(RegUserStorePath(), "/home/op/.config/vexlink/registry.ini");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", savedHome.c_str(), 1);
}

// Names and values that clash with the file's own syntax must come back unchanged: blanks at the
// ends, quotes, brackets, comment signs, '=' in a name, line ends and backslashes. Names that
// differ only in case or in trailing blanks are separate entries.
TEST_F(StoreTest, AwkwardNamesAndValuesSurviveWriteAndRead) {
  struct Case {
    std::string section, name, value;
  };
  const std::vector<Case> cases = {
      {"ZEISS", "TCLengthBackOutOfSlot      ", "20.0000000000"},
      {"ZEISS", "TCLengthBackOutOfSlot", "21.0000000000"},
      {"ZEISS", "Spaced", "  leading and trailing  "},
      {"ZEISS", "Comment", "a ; not a comment"},
      {"ZEISS", "Semi", "x;y"},
      {"ZEISS", "Quoted", "\"quoted\""},
      {"ZEISS", "Equals=Colon:Name", "v=1:2"},
      {"ZEISS", "[Bracket", "]"},
      {"ZEISS", "#Hash", "#not comment"},
      {"ZEISS", "Escapes", "back\\slash \\x41 tab\there"},
      {"ZEISS", "Newline", "two\nlines\r"},
      {"ZEISS", "Empty", ""},
      {"ZEISS", "Case", "upper"},
      {"ZEISS", "case", "lower"},
      {"ZEISS", "Utf8", "\xc3\xa9t\xc3\xa9"},
      {"Odd]Section;", "Key", "v"},
      {"USER_ZEISS", " Blank", "user"},
  };
  for (const auto& c : cases)
    ASSERT_EQ(RegPutString(c.section, c.name, c.value, false), 1) << c.name;
  RegReset();  // forget the cache: read back from the files
  for (const auto& c : cases) {
    EXPECT_EQ(RegHasValue(c.section, c.name), 1) << c.name;
    EXPECT_EQ(RegGetString(c.section, c.name, "<none>"), c.value) << c.name;
  }
  // Only the names with six blanks and with none were stored. A lookup that trimmed names would
  // find one of them here.
  EXPECT_EQ(RegHasValue("ZEISS", "TCLengthBackOutOfSlot     "), 0);  // five blanks
  // Nothing logged means that no line written above was skipped when it was read back.
  EXPECT_EQ(logged.size(), 0u);
}

// The default is returned both when the store file does not exist yet and when the section exists
// without the name.
TEST_F(StoreTest, MissingValuesGiveTheDefault) {
  EXPECT_EQ(RegGetString("ZEISS", "Nothing", "dflt"), "dflt");
  ASSERT_EQ(RegPutString("ZEISS", "Something", "1", false), 1);
  EXPECT_EQ(RegGetString("ZEISS", "Nothing", "dflt"), "dflt");
  EXPECT_EQ(RegGetString("ZEISS", "Something", "dflt"), "1");
}

TEST_F(StoreTest, SectionsCanBeTestedAndRemoved) {
  EXPECT_EQ(RegHasKey("ZEISS"), 0);
  ASSERT_EQ(RegPutString("ZEISS", "A", "1", false), 1);
  ASSERT_EQ(RegPutString("Other", "A", "2", false), 1);
  EXPECT_EQ(RegHasKey("ZEISS"), 1);
  // Section names are compared with case, like value names.
  EXPECT_EQ(RegHasKey("zeiss"), 0);
  EXPECT_NE(RegRemoveKey("ZEISS"), 0);
  EXPECT_EQ(RegHasKey("ZEISS"), 0);
  EXPECT_EQ(RegGetString("ZEISS", "A", "gone"), "gone");
  EXPECT_EQ(RegGetString("Other", "A", ""), "2");
  // Removing a section that does not exist also counts as success.
  EXPECT_NE(RegRemoveKey("NeverThere"), 0);
}

TEST_F(StoreTest, ChangesByOtherProcessesAreSeenAndNotLost) {
  ASSERT_EQ(RegPutString("ZEISS", "Parent", "1", false), 1);
  EXPECT_EQ(RegGetString("ZEISS", "Parent", ""), "1");  // cached now
  // The child starts with a copy of the parent's cache, but what it writes reaches the parent only
  // through the file.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running the fixture's TearDown, which would delete the directory
  // the parent is still using. The result travels in the exit status, 0 for success.
  if (child == 0) _exit(RegPutString("ZEISS", "Child", "2", false) == 1 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(RegGetString("ZEISS", "Child", ""), "2");
  // This write must start from the file as it is now. If it wrote out an older cached copy, the
  // child's value would be lost, which the reads after RegReset would show.
  ASSERT_EQ(RegPutString("ZEISS", "Parent", "3", false), 1);
  RegReset();
  EXPECT_EQ(RegGetString("ZEISS", "Child", ""), "2");
  EXPECT_EQ(RegGetString("ZEISS", "Parent", ""), "3");
}

TEST_F(StoreTest, ConcurrentWritersKeepEveryValue) {
  // Four processes write 15 names each, K0_0 to K3_14, so 60 values must be there at the end. No
  // name is used twice, so a missing one means that one writer overwrote another's work.
  constexpr int kChildren = 4, kEach = 15;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int ok = 1;
      // One failed write turns ok to 0 for good, since later results are combined with it by '&'.
      for (int i = 0; i < kEach; ++i)
        ok &= RegPutString("ZEISS", "K" + std::to_string(c) + "_" + std::to_string(i), "v", false);
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // All children must have ended before the values are counted, and each must report that its own
  // writes succeeded.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegReset();
  for (int c = 0; c < kChildren; ++c)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(RegHasValue("ZEISS", "K" + std::to_string(c) + "_" + std::to_string(i)), 1);
}

TEST_F(StoreTest, CrashBeforeRenameLeavesTheOldStoreWhole) {
  ASSERT_EQ(RegPutString("ZEISS", "Keep", "old", false), 1);
  const std::string before = slurp(machineFile());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The hook is set in the child only. It kills the process at the "temp-synced" stage, and
    // SIGKILL cannot be caught, so no cleanup code gets to run.
    RegSetFaultHook([](const char* stage) {
      if (std::string(stage) == "temp-synced") raise(SIGKILL);
    });
    RegPutString("ZEISS", "Keep", "new", false);
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child must have died from the signal. A normal exit would mean that the hook's stage was
  // not reached and the test proved nothing.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(slurp(machineFile()), before);
  auto temps = [this] {
    int n = 0;
    // rfind with position 0 matches only at the start of the name, so this counts temporary files
    // of the machine store and not the store itself.
    for (const auto& e : fs::directory_iterator(dir))
      n += e.path().filename().string().rfind("machine.ini.tmp.", 0) == 0;
    return n;
  };
  EXPECT_EQ(temps(), 1);  // the dead write's complete but unused file
  RegReset();
  EXPECT_EQ(RegGetString("ZEISS", "Keep", ""), "old");
  // The lock died with the child: the next write goes through.
  EXPECT_EQ(RegPutString("ZEISS", "Keep", "newer", false), 1);
  EXPECT_EQ(RegGetString("ZEISS", "Keep", ""), "newer");
  EXPECT_EQ(temps(), 0);  // cleared by the next write
}

TEST_F(StoreTest, AStoreThatCannotBeWrittenReportsFailureAndStaysWhole) {
  // Fill the store beyond a small file-size limit, then write in a child
  // under that limit: works as root too, unlike permission bits.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(RegPutString("ZEISS", "Key" + std::to_string(i), "some value here", false), 1);
  const std::string before = slurp(machineFile());
  // The store has to be larger than the limit of 256 bytes, or the child's write would fit. Twenty
  // entries of about 21 bytes each give more than 400.
  ASSERT_GT(before.size(), 256u);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The signal as a shell leaves it: it would kill the process.
    signal(SIGXFSZ, SIG_DFL);
    // Writing past this limit raises SIGXFSZ, which kills the process by default. The store has to
    // keep that from happening and turn the failed write into a return value of 0 and a message.
    struct rlimit lim = {256, 256};
    setrlimit(RLIMIT_FSIZE, &lim);
    testing::internal::CaptureStderr();
    int r = RegPutString("ZEISS", "Key0", "changed", false);
    std::string err = testing::internal::GetCapturedStderr();
    // The exit status tells the parent what went wrong: 1 when the write claimed success, 2 when
    // the reason was not printed, 0 when both were right.
    if (r != 0) _exit(1);
    _exit(err.find("File too large") != std::string::npos ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_NE(WEXITSTATUS(status), 1) << "RegPutString reported success";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the failure was not said on standard error";
  EXPECT_EQ(slurp(machineFile()), before);
  // Unlike the killed writer above, a write that fails while its process lives must remove its
  // temporary file.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

// The read-only setting covers the machine store alone: its write returns 0 and the old value can
// still be read, while a USER_ section is written as usual.
TEST_F(StoreTest, ReadOnlyMachineStoreMeansNoAdminRights) {
  EXPECT_EQ(UserHasAdminRights(), 1);  // a fresh temporary directory
  ASSERT_EQ(RegPutString("ZEISS", "A", "1", false), 1);
  setenv("VEXLINK_MACHINE_STORE_READONLY", "1", 1);
  RegReset();
  EXPECT_EQ(UserHasAdminRights(), 0);
  EXPECT_EQ(RegPutString("ZEISS", "A", "2", false), 0);
  EXPECT_EQ(RegGetString("ZEISS", "A", ""), "1");
  EXPECT_EQ(RegPutString("USER_ZEISS", "A", "2", false), 1);
}

TEST_F(StoreTest, AdminRightsOfAStoreNotYetCreatedComeFromItsDirectory) {
  // Neither "not" nor "yet" exists. Asking for the rights must work all the same, and the first
  // write has to create both levels.
  setenv("VEXLINK_CONFIG_DIR", (dir + "/not/yet").c_str(), 1);
  RegReset();
  EXPECT_EQ(UserHasAdminRights(), 1);
  EXPECT_EQ(RegPutString("ZEISS", "A", "1", false), 1);
  EXPECT_TRUE(fs::exists(dir + "/not/yet/machine.ini"));
}

TEST_F(StoreTest, EntriesTooLongToReadBackAreRefused) {
  ASSERT_EQ(RegPutString("ZEISS", "Long", "keep", false), 1);
  // The name and '=' come on top of a value that already has the full line length, so the entry is
  // refused. A section name of 60 characters and an empty name are refused as well.
  EXPECT_EQ(RegPutString("ZEISS", "Long", std::string(kRegMaxLineLength, 'x'), false), 0);
  EXPECT_EQ(RegPutString(std::string(60, 'S'), "A", "1", false), 0);
  EXPECT_EQ(RegPutString("ZEISS", "", "1", false), 0);
  // "Long" and '=' take 5 characters, so this value fills the line to exactly kRegMaxLineLength.
  // The limit is inclusive: one character more would not fit.
  std::string fits(kRegMaxLineLength - 5, 'y');
  EXPECT_EQ(RegPutString("ZEISS", "Long", fits, false), 1);
  RegReset();
  EXPECT_EQ(RegGetString("ZEISS", "Long", ""), fits);
}

TEST_F(StoreTest, EditsOfTheFileAreSeen) {
  ASSERT_EQ(RegPutString("ZEISS", "A", "1", false), 1);
  EXPECT_EQ(RegGetString("ZEISS", "A", ""), "1");
  // No RegReset follows, so the store must notice by itself that the cached file has changed.
  // Blanks around '=' are dropped and " ; " starts a comment, which leaves "edited by hand".
  spit(machineFile(), "[ZEISS]\nA = edited by hand ; with a comment\n");
  EXPECT_EQ(RegGetString("ZEISS", "A", ""), "edited by hand");
}

// Each text holds one fault. It must cost exactly one "line skipped" entry, must not produce the
// named value, and must not stop the [Good] section after it from being read.
TEST_F(StoreTest, MalformedLinesAreSkippedWithALogLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string section, name;  // must not be present
  };
  const std::string longLine = "[ZEISS]\nk=" + std::string(250, 'a') + "evil=1\n";
  // After a broken section header the store must not go on filling the section before it, so x=1
  // does not land in ZEISS. It gets no log line of its own either, as the count of one shows. The
  // NUL row passes its length: 8 + 3 + 1 + 6 + 1 = 19 bytes.
  const std::vector<Case> cases = {
      {"no equals", "[ZEISS]\njust words\n", "ZEISS", "just words"},
      {"unterminated section", "[ZEISS]\n[Other\nx=1\n", "ZEISS", "x"},
      {"text after section", "[ZEISS]\n[Other] junk\nx=1\n", "ZEISS", "x"},
      {"long section", "[ZEISS]\n[" + std::string(60, 'S') + "]\nx=1\n", "ZEISS", "x"},
      {"long line", longLine, "ZEISS", std::string(250, 'a') + "evil"},
      {"NUL", std::string("[ZEISS]\nx=1\0evil=2\n", 19), "ZEISS", "evil"},
      {"bad quoting", "[ZEISS]\nx=\"open\n", "ZEISS", "x"},
      {"bad escape", "[ZEISS]\nx=\"a\\qb\"\n", "ZEISS", "x"},
      {"quote in quotes", "[ZEISS]\nx=\"a\"b\"\n", "ZEISS", "x"},
      {"outside section", "x=1\n[ZEISS]\n", "", "x"},
      {"empty name", "[ZEISS]\n=1\n", "ZEISS", ""},
  };
  for (const auto& c : cases) {
    logged.clear();
    spit(machineFile(), c.text + "[Good]\ngood=yes\n");
    RegReset();
    RegSetDebugSink([this](const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(RegGetString("Good", "good", ""), "yes") << c.what;
    // The row with an empty name has nothing to look up, so only its log line is checked.
    if (!c.name.empty()) {
      EXPECT_EQ(RegHasValue(c.section, c.name), 0) << c.what;
    }
    EXPECT_EQ(loggedContaining("line skipped"), 1) << c.what;
    // A failed EXPECT does not end the test, so an empty list must be kept from being indexed.
    if (!logged.empty()) {
      EXPECT_NE(logged[0].find(machineFile() + ":"), std::string::npos);
    }
  }
}

// Lines that cannot be read are said once per version of the file, on
// standard error and in the log, with the file and the first line, before a
// write drops them.
TEST_F(StoreTest, UnreadableLinesAreSaidOnceBeforeAWriteDropsThem) {
  spit(machineFile(), "[ZEISS]\nA=1\n\x01\x02\xff garbage\nB=2\n");
  testing::internal::CaptureStderr();
  // Three reads of the same file version may give only one message, as the exact comparison below
  // checks.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RegGetString("ZEISS", "A", ""), "1");
  std::string before = testing::internal::GetCapturedStderr();
  const std::string line = "registry: " + machineFile() +
                           ":3: no '=' in line; 1 line of the settings store cannot be read and "
                           "will be dropped when it is next written";
  EXPECT_EQ(before, line + "\n");
  EXPECT_EQ(loggedContaining(line), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RegPutString("ZEISS", "C", "3", false), 1);
  // B stands after the unreadable line, so this shows that the write dropped that line alone and
  // kept what followed it.
  EXPECT_EQ(RegGetString("ZEISS", "B", ""), "2");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(slurp(machineFile()).find("garbage"), std::string::npos);
  // A new version with a bad line is said again.
  spit(machineFile(), "not a setting\n[ZEISS]\nA=1\n");
  RegReset();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RegGetString("ZEISS", "A", ""), "1");
  EXPECT_NE(testing::internal::GetCapturedStderr().find(machineFile() + ":1: "), std::string::npos);
}

// A store far larger than any real one is refused, not read: a sparse file
// of a gigabyte would otherwise take several gigabytes of memory.
TEST_F(StoreTest, AHugeStoreIsRefusedAndLeftAlone) {
  spit(machineFile(), "[ZEISS]\nA=1\n");
  // Extends the file to 1 GiB without writing data. The valid setting at its start stays in place,
  // yet the read below must give the default, as no part of an oversized store is used.
  ASSERT_EQ(truncate(machineFile().c_str(), off_t{1} << 30), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RegGetString("ZEISS", "A", "default"), "default");
  EXPECT_EQ(RegPutString("ZEISS", "A", "2", false), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // Compared whole, so the refused read and the refused write together give one message and not
  // two.
  EXPECT_EQ(err, "registry: " + machineFile() +
                     " is larger than 8 MiB: the settings store there is neither read nor "
                     "written\n");
  // An unchanged size shows that the refused write did not put a small new file in place of the
  // large one.
  EXPECT_EQ(fs::file_size(machineFile()), std::uintmax_t{1} << 30);
}

// Runs fn in a child that a stuck open or read cannot hold for good: the
// child dies of SIGALRM instead. Returns the child's exit status, -1 when it
// was killed.
template <typename Fn>
int in_child_bounded(Fn fn) {
  pid_t child = fork();
  if (child == 0) {
    // Set inside the child because a pending alarm is not carried over by fork. The parent's
    // waitpid therefore ends after about 20 seconds even if fn hangs.
    alarm(20);
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(StoreTest, AFifoInPlaceOfAStoreIsRefusedAtOnceNotWaitedOn) {
  ASSERT_EQ(mkfifo(machineFile().c_str(), 0644), 0);
  int rc = in_child_bounded([] {
    testing::internal::CaptureStderr();
    // The calls run in this order and stop at the first wrong result. The last one shows that a
    // FIFO in place of the machine store does not hinder the user store.
    bool ok = RegGetString("ZEISS", "A", "default") == "default" &&
              RegPutString("ZEISS", "A", "1", false) == 0 &&
              RegPutString("USER_ZEISS", "A", "1", false) == 1;
    std::string err = testing::internal::GetCapturedStderr();
    return ok && err.find("is a FIFO, not a regular file") != std::string::npos;
  });
  EXPECT_EQ(rc, 0) << "the store's FIFO held the process or was not reported";
  struct stat sb;
  // Writing a new file and renaming it over the old one would quietly turn the FIFO into a regular
  // file, so the type is checked after the writes.
  ASSERT_EQ(lstat(machineFile().c_str(), &sb), 0);
  EXPECT_TRUE(S_ISFIFO(sb.st_mode)) << "a write replaced the FIFO";
}

TEST_F(StoreTest, ADirectoryInPlaceOfAStoreIsSaidOnceOnStandardError) {
  ASSERT_TRUE(fs::create_directory(machineFile()));
  testing::internal::CaptureStderr();
  // Five reads, a write and a section test all meet the same fault, but standard error may show it
  // only once.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RegGetString("ZEISS", "A", "default"), "default");
  EXPECT_EQ(RegPutString("ZEISS", "A", "1", false), 0);
  EXPECT_EQ(RegHasKey("ZEISS"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "registry: " + machineFile() +
                           " is a directory, not a regular file: the settings store there is "
                           "neither read nor written\n";
  EXPECT_EQ(err, line);
  EXPECT_EQ(loggedContaining("is a directory, not a regular file"), 1);
  // The refused write leaves its own line in the log, which does not appear on standard error.
  EXPECT_EQ(loggedContaining(machineFile() + " not written"), 1);
  EXPECT_TRUE(fs::is_directory(machineFile()));
  // Once a regular file stands there again, the store works and a later
  // fault is reported again.
  fs::remove(machineFile());
  // There is no RegReset before this write, so the store must look at the path again and not hold
  // on to the earlier refusal.
  EXPECT_EQ(RegPutString("ZEISS", "A", "1", false), 1);
  EXPECT_EQ(RegGetString("ZEISS", "A", ""), "1");
}

TEST_F(StoreTest, IndentedLinesAndCommentsAreRead) {
  // One text covers the looser forms a hand-edited file may have: a UTF-8 byte order mark,
  // indented lines, CR LF, ':' in place of '=', and a comment after a quoted value. None of them
  // may be logged as a fault.
  spit(machineFile(),
       "\xEF\xBB\xBF; comment\n# comment\n  [ZEISS]  \n   A=1\r\n\tB : 2\n\n  ; x\nC=\"q\" ; c\n");
  EXPECT_EQ(RegGetString("ZEISS", "A", ""), "1");
  EXPECT_EQ(RegGetString("ZEISS", "B", ""), "2");
  EXPECT_EQ(RegGetString("ZEISS", "C", ""), "q");
  EXPECT_EQ(logged.size(), 0u);
}

TEST_F(StoreTest, RandomBytesNeverCrashTheLoad) {
  // The fixed seed gives the same 300 texts in each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  // Mostly characters with a meaning in the file format, so that the texts get deep into the
  // parser. About one byte in four is drawn from all 256 values instead.
  const std::string alphabet = "[]=:;#\"\\ \t\r\nxX0ab\x01\xff";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // From 0 to 599 bytes, so an empty file is possible too.
    int len = rng() % 600;
    for (int i = 0; i < len; ++i)
      text += (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    spit(machineFile(), text);
    RegReset();
    // The results do not matter here. The test is that both calls return, whatever the file holds.
    RegGetString("ZEISS", "x", "");
    RegHasKey("ZEISS");
  }
  // A store read from garbage can still be written and read back.
  EXPECT_EQ(RegPutString("ZEISS", "x", "clean", false), 1);
  RegReset();
  EXPECT_EQ(RegGetString("ZEISS", "x", ""), "clean");
}

TEST_F(StoreTest, DeclarationsAreRecordedWithoutWriting) {
  RegAddSetting("ZEISS", "CMM", "COM0 9600  N,8,1", 19, -1, 0, 1, 1);
  RegAddSetting("USER_ZEISS", "DebugFile", "debug.txt", 19, -1, 1, 1, 1);
  // Repeats the first declaration, which must not add an entry: the list stays at two, in the
  // order in which they were first declared.
  RegAddSetting("ZEISS", "CMM", "COM0 9600  N,8,1", 19, -1, 0, 1, 1);
  auto decl = RegDeclaredSettings();
  ASSERT_EQ(decl.size(), 2u);
  EXPECT_EQ(decl[0].name, "CMM");
  EXPECT_EQ(decl[1].section, "USER_ZEISS");
  EXPECT_EQ(decl[1].perUser, 1);
  // Declaring a setting with its default must not create a store file.
  EXPECT_FALSE(fs::exists(machineFile()));
  EXPECT_FALSE(fs::exists(userFile()));
}

TEST_F(StoreTest, DumpListsBothStoresToTheSink) {
  ASSERT_EQ(RegPutString("ZEISS", "A", "1", false), 1);
  ASSERT_EQ(RegPutString("USER_ZEISS", "B", "2", false), 1);
  // Drops what the writes may have logged, so the counts below cover the dump alone.
  logged.clear();
  RegDumpToDebug();
  EXPECT_EQ(loggedContaining(machineFile()), 1);
  EXPECT_EQ(loggedContaining(userFile()), 1);
  // "[USER_ZEISS]" does not contain "[ZEISS]" with its opening bracket, so the two section counts
  // do not mix.
  EXPECT_EQ(loggedContaining("[ZEISS]"), 1);
  EXPECT_EQ(loggedContaining("  A=1"), 1);
  EXPECT_EQ(loggedContaining("[USER_ZEISS]"), 1);
  EXPECT_EQ(loggedContaining("  B=2"), 1);
}

}  // namespace
