// The driver frame: entry lines, the refresh-only entry points, ValidateString,
// the version, the settings declaration, the state reset and AbortQueue.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"
#include "driver/queue/prologue.h"
#include "driver/settings/settings.h"
#include "platform/host/recorder.h"
#include "platform/host/runtime.h"
#include "platform/registry/registry_store.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
using vex::host::EventKind;
using vex::host::recorder;

namespace {

using testsupport::slurp;

// The build folder: from the environment, else the folder above bin/.
std::string binary_dir() {
  // The environment value is taken as it is, without a look at whether the folder exists.
  if (const char* env = std::getenv("VEXLINK_BINARY_DIR")) return env;
  std::error_code ec;
  // The link names the running test binary, so /build/bin/frame_test gives /build. If it cannot be
  // read the result is empty, and the tests that use it look under /lib and /bin and skip when
  // nothing is there.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().parent_path().string();
}

// Writes a pointer as the entry lines do, in lower-case hex without 0x, so that expected log text
// can be built from the address of a local object.
std::string hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

// Gives each test a default host, driver state bound to it, default settings and a log of its own.
// The driver state is global, so both SetUp and TearDown reset it, and a test may leave its local
// objects linked there when it ends.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Time comes from a virtual clock, which lets a test compare a pause with an exact number of
    // milliseconds.
    vex::clock::use_virtual(true);
    char tmpl[] = "/tmp/vexframe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The settings folder is redirected before the registry and the settings are reset, so the
    // test works on its own store.
    setenv("VEXLINK_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    RegReset();
    vex::host::reset_runtime();
    host = &vex::host::install_default_host();
    // The reset binds the state to the current machine, so it has to follow the installation of
    // the host.
    reset_state();
    settings_reset_defaults();
    logPath = dir + "/log.txt";
    CTerminal& t = vex::host::terminal();
    t.OpenLog(logPath);
    t.SetFlushEachLine(true);
    // Remembers how long the log is once opened, so that log() leaves out whatever opening it
    // wrote.
    logStart = slurp(logPath).size();
    recorder().clear();
  }
  void TearDown() override {
    vex::host::reset_runtime();
    // A fresh host goes in before the reset, so the state is not left bound to a machine that the
    // test changed or removed.
    vex::host::install_default_host();
    reset_state();
    unsetenv("VEXLINK_CONFIG_DIR");
    RegReset();
    settings_reset_defaults();
    fs::remove_all(dir);
  }
  // Returns everything logged since SetUp, not since the last call, so two calls in a row give the
  // same text.
  std::string log() {
    vex::host::terminal().FlushLog();
    return slurp(logPath).substr(logStart);
  }

  // Set once in SetUp. A test that removes or reinstalls the default host must not go on using
  // this pointer, because nothing here updates it.
  vex::host::DefaultHost* host = nullptr;
  std::string dir, logPath;
  size_t logStart = 0;
};

TEST_F(FrameTest, EntryLineWithNullTipAndNoCallBack) {
  driver_move_ph9(nullptr, nullptr);
  EXPECT_EQ(log(),
            "CMM=CMM1 driver_move_ph9 call_back=0,call_back_count=0,strlist_count=0 tip=NONE\n");
}

TEST_F(FrameTest, EntryLineWithoutAMachine) {
  // Removing the host is not enough: the state keeps its binding until reset_state looks for the
  // current machine again.
  vex::host::remove_default_host();
  reset_state();
  EXPECT_EQ(state().HostMachine, nullptr);
  EXPECT_STREQ(machine_name(), "<undefined>");
  driver_read_ph9(nullptr);
  driver_cmm_setup_dialog(nullptr);
  // The setup dialog's exit lines and settings listing follow its entry line.
  EXPECT_EQ(log().substr(0, log().find("CMM=<undefined> Setup dialog")),
            "CMM=<undefined> driver_read_ph9 call_back=0,call_back_count=0,strlist_count=0 "
            "tip=NONE\n"
            "CMM=<undefined> driver_cmm_setup_dialog call_back=0,call_back_count=0,strlist_count=0 "
            "tip=NONE\n");
  // With no machine there is no interface to fetch, and the entry points must leave null here.
  EXPECT_EQ(state().CachedInterface, nullptr);
}

TEST_F(FrameTest, EntryLineCountsAndTipName) {
  CKLVinterface cb(11), other;
  // The count in the entry line is the length of the list, not the number of distinct call backs:
  // the same one entered twice gives 2.
  state().CallBackList = {&other, &other};
  state().StringList = {"a", "b", "c"};
  host->machine.machineName = "Bench 100%s";  // outside text, printed as it is
  entry_prologue("Controller notify", &cb, &host->tip);
  EXPECT_EQ(log(), "CMM=Bench 100%s Controller notify call_back=" + hex(&cb) +
                       ",call_back_count=2,strlist_count=3 tip=T1\n");
}

// A tip whose name must not be asked for: nothing takes the line.
struct SilentTip : CKLVtip_data {
  std::string GetName(int) const override {
    ++asked;
    return "T9";
  }
  // Mutable because GetName is const in the base class and still has to count its calls.
  mutable int asked = 0;
};

TEST_F(FrameTest, EntryWithNothingListeningRefreshesTheInterfaceAndAsksNothing) {
  CTerminal& t = vex::host::terminal();
  t.CloseLog();
  // Measured after the log is closed, so anything written on closing is not mistaken for an entry
  // line.
  size_t before = slurp(logPath).size();
  CKLVinterface stale;
  // A wrong interface is planted first, so the refresh shows even though no line is written.
  state().CachedInterface = &stale;
  SilentTip tip;
  entry_prologue("HandleCommNotification", nullptr, &tip);
  EXPECT_EQ(state().CachedInterface, &host->interface);
  EXPECT_EQ(tip.asked, 0);
  EXPECT_EQ(slurp(logPath).size(), before);
}

TEST_F(FrameTest, ToolChangeEntryLineNamesTheChangerType) {
  CKLVtool_changer rack;
  rack.typeName = "ZEISSTC2";
  host->machine.toolChanger = &rack;
  CKLVinterface cb;
  double p[3] = {0, 0, 0};
  driver_change_tool(&cb, p, p, p, 0, 0.0, 0.0, nullptr, 10.0);
  const std::string entry =
      "CMM=CMM1 driver_change_tool call_back=" + hex(&cb) +
      ",call_back_count=0,strlist_count=0 tip=NONE, tool_changer_type=ZEISSTC2\n";
  // Only the start of the log is compared, since the request may write more lines after its entry
  // line.
  EXPECT_EQ(log().substr(0, entry.size()), entry);
  // The rack is a local object, so the machine must let go of it before the test returns.
  host->machine.toolChanger = nullptr;
}

// A head turn without a head line, and the tool change still to come.
TEST_F(FrameTest, RequestsWithNothingToDriveCompleteWithoutData) {
  CKLVinterface a(11), c(0);
  driver_move_ph9(&a, &host->tip);
  double p[3] = {1, 2, 3};
  driver_change_tool(&c, p, p, p, 0, 0.0, 0.0, &host->tip, 10.0);
  auto points = recorder().of(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 2u);
  // The points are expected in the order of the requests, each addressed to the call back that its
  // request was given.
  const void* targets[] = {&a, &c};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(points[i].target, targets[i]);
    // The optional values are absent altogether, which is how a completion without data differs
    // from a measured point at zero.
    EXPECT_FALSE(points[i].xyz);
    EXPECT_FALSE(points[i].ijk);
    EXPECT_FALSE(points[i].ab);
    EXPECT_DOUBLE_EQ(points[i].rotaryAngle, -9876.54);
    EXPECT_EQ(points[i].ints, std::vector<int>(9, 0));
  }
  // The address 1 is only a marker and is never dereferenced. Unlike null, it would show a driver
  // that clears the output pointers, just as the 7s show a changed count.
  int* ints = reinterpret_cast<int*>(1);
  double* doubles = reinterpret_cast<double*>(1);
  int ni = 7, nd = 7;
  // A custom command answers 1 and leaves the output arguments alone.
  EXPECT_EQ(driver_execute_custom_command(7, nullptr, 0, nullptr, 0, &ints, ni, &doubles, nd), 1);
  EXPECT_EQ(ni, 7);
  EXPECT_EQ(nd, 7);
  EXPECT_EQ(ints, reinterpret_cast<int*>(1));
  EXPECT_EQ(doubles, reinterpret_cast<double*>(1));
}

TEST_F(FrameTest, RefreshOnlyEntryPointsChangeNothingButTheCachedInterface) {
  CKLVinterface replacement;
  DriverState& s = state();
  s.StringList = {"x"};
  s.OperationState = 3;
  // The unary plus turns each captureless lambda into a plain function pointer, so that all three
  // have one type in the list.
  for (auto call : {+[] {
                      double v[3] = {0, 0, 0};
                      driver_send_readouts(v, 1.0, v);
                    },
                    +[] { driver_calibrate_probe(); }, +[] { driver_wait_end(); }}) {
    // Cleared in every round, so each entry point has to fetch the interface itself and cannot
    // profit from the call before it.
    s.CachedInterface = nullptr;
    host->machine.interface = &replacement;
    call();
    EXPECT_EQ(s.CachedInterface, &replacement);
    // Takes the local replacement out of the machine again, and makes the next round start from
    // the usual interface.
    host->machine.interface = &host->interface;
  }
  EXPECT_EQ(s.StringList.size(), 1u);
  EXPECT_EQ(s.OperationState, 3);
  EXPECT_EQ(recorder().events().size(), 0u);
  // The log is open here, so the empty text shows that these entry points write no entry line.
  EXPECT_EQ(log(), "");
}

TEST_F(FrameTest, ValidateStringPausesBufferedCommThenTestsTheLength) {
  cfg().BufferedComm = 30;
  char line[] = "ignored";
  // Only a length of zero gives 0; the negative length counts as valid, and the pause comes in all
  // three cases.
  for (int length : {0, 5, -1}) {
    recorder().clear();
    int64_t before = vex::clock::now_ms();
    int n = length;
    EXPECT_EQ(ValidateString(line, n), length != 0 ? 1 : 0);
    // The virtual clock moves by exactly the configured pause, so equality holds without a
    // tolerance.
    EXPECT_EQ(vex::clock::now_ms() - before, 30);
    auto delays = recorder().of(EventKind::Delay);
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_EQ(delays[0].ints, std::vector<int>{30});
  }
}

TEST_F(FrameTest, VersionText) {
  wchar_t* v = driver_get_version();
  EXPECT_STREQ(v, L"vexlink Mar 12 2007 release 2.23");
  // A second call returns the same pointer, so the text is not allocated anew for each caller.
  EXPECT_EQ(driver_get_version(), v);
}

TEST_F(FrameTest, AddEntriesDeclaresUnderTheMachinesDriverSection) {
  host->machine.sectionPrefix = "Arm1";
  // The prefix is set before the reset and the declaration, so that the section names are built
  // from it: Arm1 and ZEISS give Arm1ZEISS, and the per-user form puts USER_ in front.
  reset_state();
  driver_add_entries();
  std::set<std::string> sections;
  for (const auto& d : RegDeclaredSettings()) sections.insert(d.section);
  EXPECT_EQ(sections, (std::set<std::string>{"Arm1ZEISS", "USER_Arm1ZEISS"}));
  // The total is fixed, so adding or removing a declared setting means changing this number.
  EXPECT_EQ(RegDeclaredSettings().size(), 105u);
  // Declaring settings must not write the store; no file appears from it.
  EXPECT_FALSE(fs::exists(dir + "/cfg/machine.ini"));
}

TEST_F(FrameTest, ResetStateRebindsAndLeavesSettingsAlone) {
  // Settings and state both get values other than their defaults, so the test can tell what the
  // reset clears from what it leaves.
  cfg().AxisX = 4;
  state().OperationState = 8;
  state().StringList = {"a"};
  state().request.bReadyForHit = 0;
  vex::host::install_default_host();  // a new machine object
  reset_state();
  EXPECT_EQ(state().HostMachine, HostCurrentMachine);
  EXPECT_EQ(state().CachedInterface, &vex::host::default_host()->interface);
  EXPECT_EQ(state().OperationState, 0);
  EXPECT_TRUE(state().StringList.empty());
  EXPECT_EQ(state().request.bReadyForHit, 1);
  EXPECT_EQ(state().request.FirstWaitEnd, 1);
  EXPECT_EQ(state().bWaitResponseAfterWrite, 1);
  // The settings live outside the driver state, so the changed axis survives the reset.
  EXPECT_EQ(cfg().AxisX, 4);
}

TEST_F(FrameTest, AbortQueueKeepsTheErrorListAndCompletesNoCallBack) {
  // Five separate call backs fill every place where the state holds one, so a forgotten pointer
  // shows below.
  CKLVinterface a(6), b(0), current(8), move(3), tool(0);
  DriverState& s = state();
  s.StringList = {"WriteGPIB:1,G00X1\r\n", "WaitEnd:"};
  s.ErrorList = {"WriteGPIB:1,D99\r\n"};
  s.CallBackList = {&a, &b};
  s.CurrentCallBack = &current;
  s.LastMoveCallBack = &move;
  s.ToolChangeCallBack = &tool;
  // This value has to come out as the id of the operator message, although the abort also clears
  // the field.
  s.request.ErrorKind = 2;
  s.motion.CurrentSpeed = 50;
  s.motion.LastTouchSpeed = 3;
  s.request.bProbeChangeActive = 1;
  s.request.HitAttemptCount = 2;
  s.request.bExpectErrorCode = 1;
  s.request.bExpectErrorText = 1;
  s.motion.bStopping = 1;
  s.request.SentHitCount = 4;
  s.request.FirstWaitEnd = 0;
  s.request.bReadyForHit = 0;
  s.OperationState = 3;
  s.request.WaitUntil = 1000;
  s.request.MoveStartUntil = 2000;
  s.request.ToolSettleUntil = 3000;
  cfg().PreWaitendDelay = 1.5;
  cfg().WaitEndInterval = 0.7;

  AbortQueue("Probe missed the part");

  // The tool change cut off is told after the abort's own message.
  auto messages = recorder().of(EventKind::OperatorMessage);
  // The second message exists only because a tool change call back was set; the next test aborts
  // without one and gets one message per call.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].text.rfind("Tool change interrupted.", 0), 0u) << messages[1].text;
  EXPECT_EQ(messages[0].text, "Probe missed the part");
  EXPECT_EQ(messages[0].id, 2);  // the error kind, read before it is cleared
  EXPECT_EQ(messages[0].target, &host->machine);
  EXPECT_EQ(messages[0].ints, std::vector<int>{-1});
  // The call backs are dropped, not completed: none of the five receives a point, not even one
  // without data.
  EXPECT_EQ(recorder().count(EventKind::StorePoint), 0);

  EXPECT_TRUE(s.StringList.empty());
  ASSERT_EQ(s.ErrorList.size(), 1u);
  // Only the queue of normal commands is emptied; the commands kept for the error case stay in
  // place.
  EXPECT_EQ(s.ErrorList.front(), "WriteGPIB:1,D99\r\n");
  EXPECT_TRUE(s.CallBackList.empty());
  EXPECT_EQ(s.CurrentCallBack, nullptr);
  EXPECT_EQ(s.LastMoveCallBack, nullptr);
  EXPECT_EQ(s.ToolChangeCallBack, nullptr);
  EXPECT_EQ(s.motion.CurrentSpeed, 0.0);
  EXPECT_EQ(s.motion.LastTouchSpeed, 0.0);
  // The working delays return to the configured values, not to zero, so the settings above are
  // deliberately unusual ones.
  EXPECT_DOUBLE_EQ(s.request.PreWaitendDelayNow, 1.5);
  EXPECT_DOUBLE_EQ(s.request.WaitEndIntervalNow, 0.7);
  EXPECT_EQ(s.request.bProbeChangeActive, 0);
  EXPECT_EQ(s.request.HitAttemptCount, 0);
  EXPECT_EQ(s.request.ErrorKind, 0);
  EXPECT_EQ(s.request.bExpectErrorCode, 0);
  EXPECT_EQ(s.request.bExpectErrorText, 0);
  EXPECT_EQ(s.motion.bStopping, 0);
  EXPECT_EQ(s.request.SentHitCount, 0);
  EXPECT_EQ(s.request.FirstWaitEnd, 1);
  EXPECT_EQ(s.request.bReadyForHit, 1);
  EXPECT_EQ(s.request.WaitUntil, 0);
  EXPECT_EQ(s.request.MoveStartUntil, 0);
  EXPECT_EQ(s.request.ToolSettleUntil, 0);
  EXPECT_EQ(s.OperationState, 3);  // not among the members reset here
}

TEST_F(FrameTest, AbortQueueVariantsTakeAStringIdOrNarrowText) {
  AbortQueueId(5477);
  AbortQueueText("link lost");
  // A null text still produces a message, with empty text.
  AbortQueueText(nullptr);
  auto messages = recorder().of(EventKind::OperatorMessage);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, HostLoadString(5477));
  // Without this check the comparison above would also pass if the string could not be loaded and
  // both sides were empty.
  EXPECT_FALSE(messages[0].text.empty());
  EXPECT_EQ(messages[1].text, "link lost");
  EXPECT_EQ(messages[2].text, "");
}

TEST(Exports, ExactlyTheEntryPointsAndTheDeclaredExtrasAreExported) {
  std::string lib = binary_dir() + "/lib/libvexlink.so";
  if (!fs::exists(lib)) GTEST_SKIP() << lib << " not found";
  // Lists the symbols that the library defines for the dynamic linker, which is what a program
  // loading it can see.
  std::string cmd = "nm -D --defined-only " + lib;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> text, all;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[400];
    // Each field width is one less than its buffer, leaving room for the terminating null. Lines
    // without an address, type and name are passed over.
    if (std::sscanf(line, "%63s %7s %399s", addr, type, name) != 3) continue;
    all.insert(name);
    // Type T marks a global function. The other set takes symbols of every type, so exported data
    // is caught as well.
    if (std::string(type) == "T") text.insert(name);
  }
  ASSERT_EQ(pclose(p), 0);
  const char* names[] = {
      "driver_initialize",       "driver_close",
      "driver_get_version",      "driver_add_entries",
      "driver_cmm_setup_dialog", "driver_Initialize_Vortab32",
      "GetAxisPointMapping",     "HandleCommNotification",
      "ValidateString",          "driver_move_absolute",
      "driver_move_relative",    "driver_measure_point",
      "driver_go_manual",        "driver_in_manual",
      "driver_manual_hit",       "driver_begin_manual_scan",
      "driver_end_manual_scan",  "driver_begin_dcc_scan",
      "driver_circular_move",    "driver_stop_probe",
      "driver_move_rotab",       "driver_read_position",
      "driver_move_ph9",         "driver_read_ph9",
      "driver_change_tool",      "driver_execute_custom_command",
      "driver_send_readouts",    "driver_calibrate_probe",
      "driver_wait_end",         "vexlink_convert",
      "vexlink_to_ticks",        "vexlink_pending_work",
      "vexlink_link_up",         "vexlink_replies_received",
      "vexlink_holds_call_back", "vexlink_set_request_end_listener",
  };
  // The two loops check opposite directions: this one finds an entry point that is missing or not
  // a function, the next one finds a symbol that is exported without being listed.
  for (const char* n : names) EXPECT_EQ(text.count(n), 1u) << n;
  std::set<std::string> expected(std::begin(names), std::end(names));
  for (const std::string& n : all) EXPECT_EQ(expected.count(n), 1u) << "also exported: " << n;
}

}  // namespace

namespace {

TEST(Host, LoadsTheDriverAndListsItsSettings) {
  std::string host = binary_dir() + "/bin/vexlink-host";
  if (!fs::exists(host)) GTEST_SKIP() << "vexlink-host not built";
  char tmpl[] = "/tmp/vexhost-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // The assignment in front of the command sets the variable for the child process alone; the
  // empty folder makes the host start without stored settings.
  std::string cmd = "VEXLINK_CONFIG_DIR=" + dir + " " + host + " --list-settings -e version";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Zero means that the host ran to a normal end with exit code 0, not merely that it printed
  // something.
  EXPECT_EQ(pclose(p), 0);
  fs::remove_all(dir);
  // The raw string keeps the quotes of the JSON readable, and the braces make this a match of the
  // complete event.
  EXPECT_NE(out.find(R"({"event":"version","text":"vexlink Mar 12 2007 release 2.23"})"),
            std::string::npos)
      << out;
  // Machine rows in the driver's section, per-user rows in its "USER_" form,
  // triples as three keys, all at their defaults in an empty store.
  EXPECT_NE(out.find(R"("section":"ZEISS","name":"CMM","value":"COM0 9600  N,8,1","stored":false)"),
            std::string::npos);
  EXPECT_NE(out.find(R"("section":"USER_ZEISS","name":"DebugFile","value":"debug.txt")"),
            std::string::npos);
  EXPECT_NE(out.find(R"("section":"ZEISS","name":"ScaleY","value":"1.0","stored":false)"),
            std::string::npos);
}

}  // namespace
