/*
 * Drives CTerminal through its two outputs, a log file and a window behind TerminalView, and
 * through dlog, which prints to the terminal that HostDebugTerminal points to. A print returns the
 * number of characters written, or -1 when neither output takes it, and in that case the arguments
 * are not read. Log contents are compared after CloseLog or a flush, since lines may still be
 * buffered before that. Two tests fork a child, because they need a process that dies or runs
 * under a file-size limit.
 */
#include "driver/host_api/terminal.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <regex>

#include "driver/diagnostics/log.h"
#include "driver/host_api/host_services.h"
#include "host_fixture.h"

namespace {

namespace fs = std::filesystem;

// A window that can always be created; counts what the terminal asks of it.
struct FakeView : TerminalView {
  bool Create(CTerminal&) override {
    ++creates;
    return canCreate;
  }
  void ShowWindow() override { ++shows; }
  void HideWindow() override { ++hides; }
  void Changed() override { ++changes; }
  // Set to false, this makes Create fail, and with it Show.
  bool canCreate = true;
  int creates = 0, shows = 0, hides = 0, changes = 0;
};

class TerminalTest : public HostTest {
 protected:
  // Returns the path so that the caller can read the file back once the log is closed.
  std::string openLog(CTerminal& t, const std::string& name = "") {
    std::string path = name.empty() ? dir + "/log.txt" : name;
    EXPECT_EQ(t.OpenLog(path), 1);
    return path;
  }
};

TEST_F(TerminalTest, PrintfWithoutOutputsReturnsMinusOneAndFormatsNothing) {
  CTerminal t;
  // Formatting this argument would read through a wild pointer.
  const char* wild = reinterpret_cast<const char*>(16);
  // The wild pointer stands behind a valid %s, so the -1 has to be decided before any formatting
  // starts.
  EXPECT_EQ(t.Printf("CMM=%s reply %s\n", "CMM1", wild), -1);
  EXPECT_EQ(t.PrintFormatted("%s", wild), -1);
  EXPECT_EQ(t.PrintText("text"), -1);
  EXPECT_EQ(t.Printf(nullptr), -1);

  // A window that is hidden, or shown but paused, takes nothing either.
  FakeView view;
  t.SetView(&view);
  ASSERT_EQ(t.Show("Terminal Window", 0, nullptr, 0), 1);
  t.paused = true;
  EXPECT_EQ(t.Printf("%s", wild), -1);
  t.Hide();
  EXPECT_EQ(t.Printf("%s", wild), -1);
}

TEST_F(TerminalTest, PercentSignsInArgumentsAreWrittenUnchanged) {
  CTerminal t;
  std::string path = openLog(t);
  // The reply is full of conversions on purpose. It must go in as an argument and the result must
  // not be formatted a second time, or %s and %n would fetch arguments that were never passed.
  const char* reply = "50% %d %s %n %%";
  EXPECT_EQ(t.Printf("CMM=%s reply:%s\n", "CMM1", reply),
            static_cast<int>(std::strlen("CMM=CMM1 reply:50% %d %s %n %%\n")));
  t.CloseLog();
  EXPECT_EQ(body(path), "CMM=CMM1 reply:50% %d %s %n %%\n");
}

TEST_F(TerminalTest, PrintFormattedTreatsAFirstPercentWithoutConversionAsText) {
  // The character after the first percent decides. In "Error 5% of %s" a blank follows, so that
  // percent stays as text and the later %s is still replaced. "%5s|" is kept whole because a digit
  // follows, while "%-3s|" is formatted and pads x to three characters.
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"Scale %s\n", "Scale x\n"},
      {"Error 5% of %s\n", "Error 5% of x\n"},
      {"100%", "100%"},
      {"50%% of %s\n", "50% of x\n"},
      {"%5s|\n", "%5s|\n"},
      {"%-3s|\n", "x  |\n"},
      {"no percent\n", "no percent\n"},
  };
  CTerminal t;
  std::string path = openLog(t);
  std::string expected;
  for (const auto& c : cases) {
    // All cases write to one log, so the expected texts are joined in the same order and compared
    // once at the end.
    t.PrintFormatted(c.format, "x");
    expected += c.expected;
  }
  t.CloseLog();
  EXPECT_EQ(body(path), expected);
}

TEST_F(TerminalTest, PauseLineUsesItsFormat) {
  CTerminal t;
  std::string path = openLog(t);
  // The 21 characters are the carriage return, 19 for "<<paused 01:02:03>>" and the line feed.
  EXPECT_EQ(t.PrintFormatted("\r<<paused %02d:%02d:%02d>>\n", 1, 2, 3), 21);
  t.CloseLog();
  EXPECT_EQ(body(path), "\r<<paused 01:02:03>>\n");
}

TEST_F(TerminalTest, OverlongLinesAreCutAtTheBufferSize) {
  CTerminal t;
  std::string path = openLog(t);
  // Three buffers of text are far more than one call can hold. Each call keeps kBufferSize - 1
  // characters, leaving room for the terminating nul, and returns that cut length, not the length
  // asked for.
  std::string longText(3 * CTerminal::kBufferSize, 'x');
  EXPECT_EQ(t.Printf("%s", longText.c_str()), CTerminal::kBufferSize - 1);
  EXPECT_EQ(t.PrintFormatted("%s", longText.c_str()), CTerminal::kBufferSize - 1);
  t.CloseLog();
  EXPECT_EQ(body(path), std::string(2 * (CTerminal::kBufferSize - 1), 'x'));
}

TEST_F(TerminalTest, OpenLogWithABareNameUsesTheStateDirectoryAndStoresTheName) {
  CTerminal t;
  int64_t start = vex::clock::now_ms();
  // A name without a directory gets the log directory in front and ".txt" behind. The registry
  // value DebugFile receives the file name alone, without the directory.
  EXPECT_EQ(t.OpenLog("trace", "USER_ZEISS", "settings"), 1);
  EXPECT_EQ(vex::clock::now_ms() - start, 400);  // the settle pauses, on the clock
  EXPECT_EQ(t.logName(), logDir() + "/trace.txt");
  EXPECT_TRUE(fs::exists(logDir() + "/trace.txt"));
  EXPECT_EQ(RegGetString("USER_ZEISS", "DebugFile", ""), "trace.txt");

  // First line: the local time.
  std::string first = readFile(t.logName());
  // regex_match has to cover the whole text, so the file holds this one line and nothing else. It
  // is read while the log is still open, so OpenLog must already have handed the line to the file.
  EXPECT_TRUE(std::regex_match(first, std::regex("\\d\\d:\\d\\d:\\d\\d [A-Z][a-z]+, [A-Z][a-z]+ "
                                                 "\\d\\d, \\d{4}\n")))
      << first;
}

TEST_F(TerminalTest, OpenLogWithAFullPathUsesItUnchangedAndStoresNothing) {
  CTerminal t;
  std::string path = dir + "/logs.d/run.log";
  // The directory is made first, since OpenLog fails when it is missing. Its dot checks that a dot
  // outside the file name does no harm.
  fs::create_directories(dir + "/logs.d");
  EXPECT_EQ(t.OpenLog(path, "USER_ZEISS", "settings"), 1);
  EXPECT_EQ(t.logName(), path);
  EXPECT_EQ(RegHasValue("USER_ZEISS", "DebugFile"), 0);
}

TEST_F(TerminalTest, OpenLogWithoutANameUsesDebugTxt) {
  CTerminal t;
  EXPECT_EQ(t.OpenLog("", "USER_ZEISS"), 1);
  EXPECT_EQ(t.logName(), logDir() + "/debug.txt");
  // The default name is not stored: DebugFile appears for a bare name that the caller gave.
  EXPECT_EQ(RegHasValue("USER_ZEISS", "DebugFile"), 0);
}

TEST_F(TerminalTest, OpenLogThatCannotCreateTheFileReturnsZero) {
  CTerminal t;
  EXPECT_EQ(t.OpenLog(dir + "/missing/dir/x.txt"), 0);
  EXPECT_FALSE(t.logOpen());
  // After a failed OpenLog the terminal has no output, so printing returns -1 as if no log had
  // been asked for.
  EXPECT_EQ(t.Printf("x\n"), -1);
}

TEST_F(TerminalTest, OpenLogWhileOpenKeepsTheOpenFile) {
  CTerminal t;
  std::string first = openLog(t, dir + "/first.txt");
  // The result is 1 although the new path is ignored. A caller that needs to know which file is in
  // use has to ask logName.
  EXPECT_EQ(t.OpenLog(dir + "/second.txt"), 1);
  EXPECT_EQ(t.logName(), first);
  EXPECT_FALSE(fs::exists(dir + "/second.txt"));
  t.Printf("line\n");
  t.CloseLog();
  EXPECT_EQ(body(first), "line\n");
}

TEST_F(TerminalTest, ResetLogWithoutAFileReturnsZeroAndCreatesNothing) {
  CTerminal t;
  EXPECT_EQ(t.ResetLog(), 0);
  EXPECT_FALSE(t.logOpen());
  // Without an open log there is no path to start afresh, and ResetLog does not fall back to
  // debug.txt as OpenLog does with an empty name.
  EXPECT_FALSE(fs::exists(logDir() + "/debug.txt"));
}

TEST_F(TerminalTest, ResetLogStartsTheFileAfresh) {
  CTerminal t;
  std::string path = openLog(t);
  t.Printf("old line\n");
  // The same path is emptied and stays open, so the next Printf needs no new OpenLog.
  EXPECT_EQ(t.ResetLog(), 1);
  t.Printf("new line\n");
  t.CloseLog();
  EXPECT_EQ(body(path), "new line\n");
}

TEST_F(TerminalTest, CloseLogStopsOutputToTheFile) {
  CTerminal t;
  std::string path = openLog(t);
  t.Printf("kept\n");
  t.CloseLog();
  EXPECT_FALSE(t.logOpen());
  EXPECT_EQ(t.Printf("dropped\n"), -1);
  EXPECT_EQ(body(path), "kept\n");
}

// The child logs and dies without any clean-up; the parent reads the file.
void logThenDie(const std::string& path, bool useAbort) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A handler inherited from the parent would run before the child dies and could do the
    // clean-up that this test must exclude.
    std::signal(SIGABRT, SIG_DFL);
    CTerminal t;
    t.SetFlushEachLine(true);
    // Exit code 3 makes the parent's check for 0 fail when the log could not be opened at all.
    if (t.OpenLog(path) != 1) ::_exit(3);
    for (int i = 1; i <= 3; ++i) t.Printf("CMM=%s line %d\n", "CMM1", i);
    // Neither abort nor _exit runs the destructor of t, so the lines found later were written out
    // by Printf itself.
    if (useAbort) std::abort();
    ::_exit(0);
  }
  int status = 0;
  // The child must have ended before the caller reads the file.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  if (useAbort)
    EXPECT_TRUE(WIFSIGNALED(status));
  else
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A file-size limit reached by the log (ulimit -f) must not end the host:
// the lines beyond it are lost and said once on standard error.
TEST_F(TerminalTest, LogAtTheFileSizeLimitLosesLinesNotTheProcess) {
  const std::string path = dir + "/limited.txt", err = dir + "/stderr.txt";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The default action of SIGXFSZ ends the process. Restoring it here means that survival has to
    // come from the terminal's own handling and not from a setting inherited from the parent.
    std::signal(SIGXFSZ, SIG_DFL);
    // The limit is set in the child alone, so the parent and the other tests keep theirs.
    rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    if (!std::freopen(err.c_str(), "w", stderr)) ::_exit(4);
    // With a flush after each line the limit is met inside Printf; without it, buffered text may
    // meet it later, as late as CloseLog. Both ways have to survive.
    for (bool each : {true, false}) {
      CTerminal t;
      t.SetFlushEachLine(each);
      if (t.OpenLog(path) != 1) ::_exit(5);
      // Each line has at least 35 characters, so 500 of them make over 17,000 bytes against a
      // limit of 4096.
      for (int i = 0; i < 500; ++i) t.Printf("CMM=%s line %d of the measurement\n", "CMM1", i);
      t.CloseLog();
    }
    // _exit does not flush stdio, so a message still held for stderr would be lost without this
    // call.
    std::fflush(stderr);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The file is filled to the last byte allowed, even if that cuts a line in the middle.
  EXPECT_EQ(fs::file_size(path), 4096u);
  const std::string said = body(err);
  EXPECT_NE(said.find("the debug log " + path + " cannot be written (File too large)"),
            std::string::npos)
      << said;
  // Once per opening of the log, not once per lost line.
  EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 2) << said;
}

TEST_F(TerminalTest, FlushEachLineKeepsEveryLineWhenTheProcessDies) {
  for (bool useAbort : {false, true}) {
    SCOPED_TRACE(useAbort ? "abort" : "_exit");
    std::string path = dir + (useAbort ? "/abort.txt" : "/exit.txt");
    logThenDie(path, useAbort);
    EXPECT_EQ(body(path), "CMM=CMM1 line 1\nCMM=CMM1 line 2\nCMM=CMM1 line 3\n");
  }
}

TEST_F(TerminalTest, FlushLogHandsBufferedLinesToTheFile) {
  CTerminal t;
  t.SetFlushEachLine(false);
  std::string path = openLog(t);
  t.Printf("buffered\n");
  // The log is not closed before the file is read, so the line gets there through FlushLog.
  t.FlushLog();
  EXPECT_EQ(body(path), "buffered\n");
  EXPECT_TRUE(t.logOpen());
}

TEST_F(TerminalTest, ReportSystemErrorPrintsTheSystemText) {
  CTerminal t;
  std::string path = openLog(t);
  t.ReportSystemError(ENOENT);
  t.ReportSystemError(99999);
  // ReportLastError takes its code from errno, so no call that might change errno may come between
  // these two lines.
  errno = EACCES;
  t.ReportLastError();
  t.CloseLog();
  EXPECT_EQ(body(path),
            "System error code: 0x2, text: No such file or directory\n"
            "System error code: 0x1869f, text: <text not available>\n"
            "System error code: 0xd, text: Permission denied\n");
}

TEST_F(TerminalTest, ShowWithoutAWindowFailsAndLeavesTheStateAlone) {
  CTerminal t;
  EXPECT_EQ(t.Show("Terminal Window", 23, nullptr, 0), 0);
  EXPECT_EQ(t.shownState, 0);
  FakeView view;
  view.canCreate = false;
  // A view that cannot create its window counts like no view: Show returns 0 and shownState stays
  // 0.
  t.SetView(&view);
  EXPECT_EQ(t.Show("Terminal Window", 23, nullptr, 0), 0);
  EXPECT_EQ(t.shownState, 0);
}

TEST_F(TerminalTest, ShownWindowTakesLinesHideEmptiesItShowAgainReusesIt) {
  CTerminal t;
  FakeView view;
  t.SetView(&view);
  HostWindow owner;
  // shownState goes from 0, never shown, to 1 while the window is shown and to -1 once it is
  // hidden.
  EXPECT_EQ(t.Show("Controller Terminal", 23, &owner, 42), 1);
  EXPECT_EQ(t.shownState, 1);
  EXPECT_EQ(t.ownerWindow, &owner);
  EXPECT_EQ(t.ownerCommand, 42);
  EXPECT_EQ(t.WindowTitle(), "-Controller Terminal");
  EXPECT_EQ(t.Show("Other", 0, nullptr, 0), 0);  // already shown

  // The 12 characters include the line feed. "b" has none after it, so it stays as the unfinished
  // last line.
  EXPECT_EQ(t.Printf("CMM=%s a\nb", "CMM1"), 12);
  EXPECT_EQ(t.Snapshot(), (std::vector<std::string>{"CMM=CMM1 a", "b"}));
  EXPECT_GT(view.changes, 0);

  t.paused = true;
  EXPECT_EQ(t.WindowTitle(), "-Controller Terminal...");
  // Hide ends the pause and empties the lines but keeps the created window. The next Show
  // therefore calls ShowWindow a second time without another Create.
  t.Hide();
  EXPECT_EQ(t.shownState, -1);
  EXPECT_FALSE(t.paused);
  EXPECT_EQ(t.Snapshot(), (std::vector<std::string>{""}));
  EXPECT_EQ(view.hides, 1);

  EXPECT_EQ(t.Show("Controller Terminal", 23, nullptr, 0), 1);
  EXPECT_EQ(view.creates, 1);
  EXPECT_EQ(view.shows, 2);
}

TEST_F(TerminalTest, PausedWindowMissesLinesThatStillReachTheLog) {
  CTerminal t;
  FakeView view;
  t.SetView(&view);
  ASSERT_EQ(t.Show("Terminal Window", 0, nullptr, 0), 1);
  std::string path = openLog(t);
  t.Printf("before\n");
  t.paused = true;
  t.Printf("during\n");
  // Lines missed during the pause are not made up for afterwards; "during" is found in the log
  // alone.
  t.paused = false;
  t.Printf("after\n");
  t.CloseLog();
  EXPECT_EQ(body(path), "before\nduring\nafter\n");
  EXPECT_EQ(t.Snapshot(), (std::vector<std::string>{"before", "after", ""}));
}

TEST_F(TerminalTest, DlogGoesThroughTheHostTerminal) {
  CTerminal* saved = HostDebugTerminal;
  // dlog has to cope with a null pointer, as it may be called before a host terminal exists. The
  // saved pointer is put back before the runtime's own terminal is checked.
  HostDebugTerminal = nullptr;
  EXPECT_EQ(dlog("CMM=%s x\n", "CMM1"), -1);
  HostDebugTerminal = saved;

  CTerminal& t = vex::host::terminal();
  EXPECT_EQ(HostDebugTerminal, &t);
  EXPECT_EQ(dlog("CMM=%s x\n", "CMM1"), -1);  // nothing takes output yet
  // Nor a shown window that is paused; nothing is formatted then.
  FakeView view;
  t.SetView(&view);
  ASSERT_EQ(t.Show("Terminal Window", 0, nullptr, 0), 1);
  t.paused = true;
  EXPECT_EQ(dlog("CMM=%s %s\n", "CMM1", reinterpret_cast<const char*>(16)), -1);
  t.Hide();
  std::string path = openLog(t);
  // The 33 characters are 27 up to the colon, 5 for "D25\r\n" and the final line feed. The reply's
  // own line end is kept, so the log gets two.
  EXPECT_EQ(dlog("CMM=%s AddString(ToTail):%s\n", "CMM1", "D25\r\n"), 33);
  // Resetting the runtime closes the log, so the file is complete when it is read next.
  vex::host::reset_runtime();
  EXPECT_FALSE(t.logOpen());
  EXPECT_EQ(body(path), "CMM=CMM1 AddString(ToTail):D25\r\n\n");
}

TEST_F(TerminalTest, FlushEachLineStartsFromTheUsersOption) {
  ASSERT_NE(RegPutString("USER_Option", "DebugFlush", "1", false), 0);
  // The option is read when a terminal is constructed, so each terminal is made after the value it
  // should pick up.
  CTerminal on;
  EXPECT_TRUE(on.flushEachLine);
  ASSERT_NE(RegPutString("USER_Option", "DebugFlush", "0", false), 0);
  CTerminal off;
  EXPECT_FALSE(off.flushEachLine);
}

}  // namespace
