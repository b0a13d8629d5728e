// The setup sheet's model: pages, validation, apply, and the entry point
// with a view that confirms or cancels.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"
#include "driver/settings/settings.h"
#include "driver/setup_ui/setup_ui.h"
#include "platform/host/runtime.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using testsupport::slurp;

// Plays the operator: edits the pages, then confirms (applying them) or
// cancels.
struct ScriptedSheetView : SetupSheetView {
  // Notes the page count and caption before any edit, then runs edit and applies the sheet. True
  // goes back to the dialog only when Apply gave a negative number, so a refused page ends the run
  // like a cancel, with its text kept in message.
  bool RunModal(SetupSheet& sheet) override {
    ++runs;
    pages = sheet.PageCount();
    caption = sheet.Caption();
    if (edit) edit(sheet);
    if (!confirm) return false;
    refused = sheet.Apply(message);
    return refused < 0;
  }
  std::function<void(SetupSheet&)> edit;
  bool confirm = true;
  // refused starts at -2 so a run that never reached Apply can be told from an accepted one (-1)
  // and from a refusal, which gives the page's index, such as 1 for the axis page.
  int runs = 0, pages = 0, refused = -2;
  std::string caption, message;
};

struct ShowCounter : TerminalView {
  bool Create(CTerminal&) override { return true; }
  void ShowWindow() override { ++shows; }
  void HideWindow() override { ++hides; }
  void Changed() override {}
  int shows = 0, hides = 0;
};

// Gives each test its own directory, log, default settings and sheet view. The code under test
// works on process-wide state, so SetUp and TearDown both reset it and the tests do not depend on
// their order.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vex::clock::use_virtual(true);
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/vexsetup-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The last argument, 1, overwrites the value an earlier test set, which TearDown leaves in the
    // environment.
    setenv("VEXLINK_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    RegReset();
    vex::host::reset_runtime();
    vex::host::install_default_host();
    reset_state();
    settings_reset_defaults();
    DeclareSettings(settings_table(), section);
    logPath = dir + "/log.txt";
    vex::host::terminal().OpenLog(logPath);
    HostSetupSheetView = &view;
  }
  void TearDown() override {
    // The view is a member of the fixture, so the global pointer must be cleared before the
    // fixture is destroyed.
    HostSetupSheetView = nullptr;
    vex::host::reset_runtime();
    vex::host::remove_default_host();
    reset_state();
    RegReset();
    settings_reset_defaults();
    fs::remove_all(dir);
  }
  // Flushes first, so that lines still buffered in the terminal are in the file when it is read.
  // It reads the log SetUp opened, not one a test switches to later.
  std::string log() {
    vex::host::terminal().FlushLog();
    return slurp(logPath);
  }
  // The default text tells a missing row from one stored empty. This looks in the machine section
  // only; per-user rows such as Version are read from USER_ZEISS directly.
  std::string stored(const std::string& name) { return RegGetString(section, name, "<none>"); }
  // Static, so the edit lambdas can call it without capturing the fixture. It gives null for a
  // page the sheet lacks, such as VolComp while VolDebug is 0, and the callers dereference the
  // result unchecked.
  static SetupPage* page(SetupSheet& sheet, SetupPageKind kind) {
    for (int i = 0; i < sheet.PageCount(); ++i)
      if (sheet.Page(i).Kind() == kind) return &sheet.Page(i);
    return nullptr;
  }

  std::string dir, logPath;
  const std::string section = "ZEISS";
  ScriptedSheetView view;
};

// Codes run from 0 to 5 in pairs, and half the code, rounded down, is the axis: 4 and 5 both give
// 2, so {4, 5, 0} is refused, while {5, 3, 0} gives 2, 1, 0 and passes. 6 and -1 are out of range.
TEST_F(SetupTest, AxisSelectionsMustNameThreeDifferentAxes) {
  struct Case {
    int x, y, z;
    bool valid;
  } cases[] = {
      {0, 1, 4, false},  // X and Y both on axis 0
      {1, 2, 5, true},  {0, 2, 4, true},  {5, 3, 0, true},
      {4, 5, 0, false}, {0, 2, 6, false}, {-1, 2, 4, false},
  };
  for (const auto& c : cases) {
    // Back to 0, 2, 4 for every case; otherwise a refused case would find the values of the
    // accepted case before it and the check for untouched settings would mean nothing.
    settings_reset_defaults();
    CDAxis axis;
    axis.axis[0] = c.x;
    axis.axis[1] = c.y;
    axis.axis[2] = c.z;
    std::string message;
    EXPECT_EQ(axis.OnApply(message), c.valid) << c.x << c.y << c.z;
    if (c.valid) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(cfg().AxisX, c.x);
      EXPECT_EQ(cfg().AxisY, c.y);
      EXPECT_EQ(cfg().AxisZ, c.z);
      EXPECT_FALSE(axis.IsModified());
    } else {
      EXPECT_EQ(message, HostLoadString(hoststr::kAxesNotDistinct));
      EXPECT_EQ(cfg().AxisX, 0);
      EXPECT_EQ(cfg().AxisY, 2);
      EXPECT_EQ(cfg().AxisZ, 4);
    }
  }
}

TEST_F(SetupTest, AnAcceptedAxisSetSetsTheScaleAxesUpAgain) {
  CDAxis axis;
  axis.axis[0] = 1;
  axis.axis[1] = 2;
  axis.axis[2] = 5;
  std::string message;
  ASSERT_TRUE(axis.OnApply(message));
  EXPECT_EQ(state().comp.AxisIndex[0], 0);
  EXPECT_EQ(state().comp.AxisIndex[1], 1);
  EXPECT_EQ(state().comp.AxisIndex[2], 2);
  // The middle code stays 2, so the set is now 4, 2, 0, which halves to 2, 1, 0. The first and
  // last index must swap, which shows that a second apply works them out afresh.
  axis.axis[0] = 4;
  axis.axis[2] = 0;
  ASSERT_TRUE(axis.OnApply(message));
  EXPECT_EQ(state().comp.AxisIndex[0], 2);
  EXPECT_EQ(state().comp.AxisIndex[2], 0);
}

TEST_F(SetupTest, TheSheetHasThreePagesWithoutVolDebugAndFourWithIt) {
  CTab off(nullptr, section);
  ASSERT_EQ(off.PageCount(), 3);
  EXPECT_EQ(off.Page(0).Kind(), SetupPageKind::Comm);
  EXPECT_EQ(off.Page(0).Title(), HostLoadString(hoststr::kCommunicationPage));
  EXPECT_EQ(off.Page(1).Kind(), SetupPageKind::Axis);
  EXPECT_EQ(off.Page(2).Kind(), SetupPageKind::Debug);
  EXPECT_EQ(off.Caption(), HostLoadString(hoststr::kSetupTitle));
  // Set before the second sheet is built. The test makes no claim about a sheet that already
  // exists when VolDebug changes.
  cfg().VolDebug = 1;
  CTab on(nullptr, section);
  ASSERT_EQ(on.PageCount(), 4);
  EXPECT_EQ(on.Page(3).Kind(), SetupPageKind::VolComp);
}

TEST_F(SetupTest, ConfirmingStoresVersion223EvenWhenNothingChanged) {
  // Differs from the 2.23 expected below, so the stored number must come from confirming and not
  // from the value already in the settings.
  cfg().Version = 2.0;
  driver_cmm_setup_dialog(nullptr);
  EXPECT_EQ(view.runs, 1);
  EXPECT_EQ(view.pages, 3);
  EXPECT_EQ(view.caption, "Machine Interface Setup");
  // Version is a per-user row.
  EXPECT_DOUBLE_EQ(std::strtod(RegGetString("USER_ZEISS", "Version", "").c_str(), nullptr), 2.23);
  EXPECT_EQ(stored("CMM"), "COM0 9600  N,8,1");
  EXPECT_EQ(stored("AxisY"), "2");
}

TEST_F(SetupTest, ConfirmingStoresTheEditedPages) {
  // Runs inside RunModal before Apply, so the edits are on the pages but not yet in the settings;
  // that is why both pages must still report themselves modified here.
  view.edit = [](SetupSheet& sheet) {
    auto& comm = static_cast<SetupCommPage&>(*page(sheet, SetupPageKind::Comm));
    comm.port = 3;
    comm.baud = "19200";
    auto& axis = static_cast<SetupAxisPage&>(*page(sheet, SetupPageKind::Axis));
    axis.axis[0] = 1;
    axis.axis[1] = 2;
    axis.axis[2] = 5;
    EXPECT_TRUE(comm.IsModified());
    EXPECT_TRUE(axis.IsModified());
  };
  driver_cmm_setup_dialog(nullptr);
  EXPECT_EQ(view.refused, -1);
  EXPECT_EQ(stored("CMM"), "COM3 19200  N,8,1");
  EXPECT_EQ(stored("AxisX"), "1");
  EXPECT_EQ(stored("AxisZ"), "5");
}

TEST_F(SetupTest, CancelWritesNothingAndTheExitLinesAreLoggedAllTheSame) {
  view.confirm = false;
  view.edit = [](SetupSheet& sheet) {
    // The cast is unchecked and relies on the communication page being first on the sheet.
    static_cast<SetupCommPage&>(sheet.Page(0)).port = 4;
    static_cast<SetupDebugPage&>(*page(sheet, SetupPageKind::Debug)).cpu = 0;
  };
  driver_cmm_setup_dialog(nullptr);
  // Checks for the files themselves, so even a store written with unchanged values would fail the
  // test.
  EXPECT_FALSE(fs::exists(RegMachineStorePath()));
  EXPECT_FALSE(fs::exists(RegUserStorePath()));
  EXPECT_EQ(cfg().CMM, "COM0 9600  N,8,1");
  EXPECT_EQ(cfg().DebugCPU, 3);
  std::string text = log();
  auto exit = text.find("CMM=CMM1 Exit from setup dialog\n");
  ASSERT_NE(exit, std::string::npos);
  // Each search starts at the previous match, so the order of the lines is tested too. A line that
  // is not found gives npos, and a search from there finds nothing either.
  auto host = text.find("CMM=CMM1 Kalvor    version info: " + HostVersionText() + "\n", exit);
  auto iface = text.find("CMM=CMM1 Interface version info: vexlink ", host);
  EXPECT_NE(host, std::string::npos);
  EXPECT_NE(iface, std::string::npos);
  EXPECT_NE(text.find("AxisX", iface), std::string::npos);  // the settings listing
}

TEST_F(SetupTest, ARefusedPageKeepsTheSheetFromStoring) {
  view.edit = [](SetupSheet& sheet) {
    auto& axis = static_cast<SetupAxisPage&>(*page(sheet, SetupPageKind::Axis));
    // X is 0 by default, and codes 0 and 1 name the same axis, so this one edit makes the set
    // invalid.
    axis.axis[1] = 1;
  };
  driver_cmm_setup_dialog(nullptr);
  // The index of the axis page, the second on the sheet.
  EXPECT_EQ(view.refused, 1);
  EXPECT_EQ(view.message, HostLoadString(hoststr::kAxesNotDistinct));
  EXPECT_EQ(RegGetString("USER_ZEISS", "Version", "<none>"), "<none>");
}

TEST_F(SetupTest, WithoutAViewTheDialogSaysSoAndWritesNothing) {
  HostSetupSheetView = nullptr;
  driver_cmm_setup_dialog(nullptr);
  // Searched as one text, so nothing may be logged between the two lines.
  EXPECT_NE(log().find("CMM=CMM1 Setup dialog: this host has no user interface\n"
                       "CMM=CMM1 Exit from setup dialog\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(RegMachineStorePath()));
}

TEST_F(SetupTest, CommPageComposesTheSpecificationAndTakesATypedRate) {
  // Set before the page is built, because the constructor splits this text into the fields.
  cfg().CMM = "COM2 4800  O,7,2";
  CDComm comm;
  EXPECT_EQ(comm.port, 2);
  EXPECT_EQ(comm.baud, "4800");
  // Parity, data bits and stop bits are positions in a list, not the values: parity 0 to 4 is N,
  // O, E, M, S, data bits 0 and 1 are 7 and 8, and stop bits 0 to 2 are 1, 1.5 and 2.
  EXPECT_EQ(comm.parity, 1);
  EXPECT_EQ(comm.dataBits, 0);
  EXPECT_EQ(comm.stopBits, 2);
  EXPECT_FALSE(comm.IsModified());
  // The "None" entry stands at port 0, which keeps each later entry's index equal to its port
  // number.
  EXPECT_EQ(comm.PortChoices().front(), HostLoadString(hoststr::kParityNone));
  EXPECT_EQ(comm.PortChoices()[2], "COM2");
  EXPECT_EQ(comm.BaudChoices().size(), 10u);
  EXPECT_EQ(comm.ParityChoices(),
            (std::vector<std::string>{"None", "Odd", "Even", "Mark", "Space"}));
  struct Case {
    int port;
    const char* baud;
    int parity, dataBits, stopBits;
    const char* composed;
  } cases[] = {
      {1, "9600", 0, 1, 0, "COM1 9600  N,8,1"},
      {3, "14400", 2, 1, 1, "COM3 14400  E,8,1.5"},
      {4, " 250000.7", 3, 0, 2, "COM4 250000  M,7,2"},  // typed, truncated
      {0, "115200", 4, 1, 0, "COM0 115200  S,8,1"},
  };
  for (const auto& c : cases) {
    comm.port = c.port;
    // The rate is free text: " 250000.7" loses its leading space and its fraction and is composed
    // as 250000.
    comm.baud = c.baud;
    comm.parity = c.parity;
    comm.dataBits = c.dataBits;
    comm.stopBits = c.stopBits;
    EXPECT_EQ(comm.Composed(), c.composed);
    // The page is reused, so this holds only because each case differs from the one applied just
    // before it.
    EXPECT_TRUE(comm.IsModified());
    std::string message;
    ASSERT_TRUE(comm.OnApply(message));
    EXPECT_EQ(cfg().CMM, c.composed);
    EXPECT_FALSE(comm.IsModified());
  }
}

TEST_F(SetupTest, CommPageRefusesARateThatIsNoNumber) {
  CDComm comm;
  // No digits, a word, zero, a negative rate and a number with a trailing letter: the whole text
  // has to be a positive number.
  for (const char* bad : {"", "fast", "0", "-9600", "9600x"}) {
    comm.baud = bad;
    std::string message;
    EXPECT_FALSE(comm.OnApply(message)) << bad;
    EXPECT_NE(message, "");
    EXPECT_EQ(cfg().CMM, "COM0 9600  N,8,1");
  }
}

TEST_F(SetupTest, DebugPageOpensClosesAndRenamesTheLog) {
  CTerminal& t = vex::host::terminal();
  // SetUp opened a log, so it is closed first; an open log further down is then the page's doing.
  t.CloseLog();
  CDDebug debug(section);
  std::string message;
  debug.log = true;
  debug.file = dir + "/first.txt";
  ASSERT_TRUE(debug.OnApply(message));
  EXPECT_TRUE(t.logOpen());
  EXPECT_EQ(t.logName(), dir + "/first.txt");

  // Only the case differs: the same file, not reopened.
  debug.file = dir + "/FIRST.txt";
  ASSERT_TRUE(debug.OnApply(message));
  EXPECT_EQ(t.logName(), dir + "/first.txt");

  // Typed without an extension: the terminal and the stored row get ".txt" added, while
  // cfg().DebugFile keeps the text as typed.
  debug.file = dir + "/second";
  ASSERT_TRUE(debug.OnApply(message));
  EXPECT_EQ(t.logName(), dir + "/second.txt");
  EXPECT_TRUE(fs::exists(dir + "/second.txt"));
  EXPECT_EQ(cfg().DebugFile, dir + "/second");
  EXPECT_EQ(RegGetString("USER_ZEISS", "DebugFile", ""), dir + "/second.txt");

  debug.log = false;
  ASSERT_TRUE(debug.OnApply(message));
  EXPECT_FALSE(t.logOpen());
  EXPECT_EQ(cfg().DebugLog, 0);
}

TEST_F(SetupTest, DebugPageShowsTheTerminalAboveOtherWindowsAndHidesIt) {
  CTerminal& t = vex::host::terminal();
  ShowCounter terminalView;
  t.SetView(&terminalView);
  CDDebug debug(section);
  std::string message;
  debug.window = true;
  debug.title = "Controller Terminal";
  debug.logReset = true;
  ASSERT_TRUE(debug.OnApply(message));
  EXPECT_EQ(t.shownState, 1);
  EXPECT_TRUE(t.topMost);
  // The terminal puts a dash before the title the page was given.
  EXPECT_EQ(t.WindowTitle(), "-Controller Terminal");
  EXPECT_EQ(HostCurrentMachine->debugLogReset, 1);
  debug.window = false;
  ASSERT_TRUE(debug.OnApply(message));
  EXPECT_EQ(t.shownState, -1);
  EXPECT_EQ(terminalView.hides, 1);
}

TEST_F(SetupTest, VolCompPageOffsetsMethodAndFileTest) {
  cfg().VolOffset = Point3D(1.5, 0.0, -2.125);
  cfg().CompensFileName = "machine.dat";
  // The lambda captures this by reference, so assigning to it later changes what the next file
  // test reports.
  SetupFileTest result{true, "fine"};
  std::vector<std::pair<int, std::string>> asked;
  CDVolComp page(nullptr, [&](int method, const std::string& file) {
    asked.emplace_back(method, file);
    return result;
  });
  EXPECT_EQ(page.offset[0], "1.5");
  EXPECT_EQ(page.offset[1], "0.0");
  EXPECT_EQ(page.offset[2], "-2.125");

  // The driver's methods, each tested with what its set-up reads; every
  // method but 0 applies the offsets.
  std::vector<int> numbers;
  for (const auto& m : page.Methods()) numbers.push_back(m.number);
  EXPECT_EQ(numbers, (std::vector<int>{0, 11, 12, 13, 14, 16}));
  // Methods 11, 12 and 16 use the configured file name, 13 and 14 have fixed names, and 0 has
  // none, though the test function is still called for it with an empty name.
  const std::pair<int, std::string> files[] = {
      {0, ""},          {11, "machine.dat"}, {12, "machine.dat"}, {13, "compens.dat"},
      {14, "comp.dat"}, {16, "machine.dat"}};
  for (const auto& [method, file] : files) {
    page.method = method;
    EXPECT_EQ(page.OffsetsEnabled(), method != 0) << method;
    EXPECT_EQ(page.TestFileName(), file) << method;
    EXPECT_EQ(page.TestFile().text, "fine");
    EXPECT_EQ(asked.back(), std::make_pair(method, file));
  }

  page.method = 14;
  result = {false, "comp.dat cannot be opened."};
  EXPECT_FALSE(page.TestFile().good);
  // The flag follows the latest test in both directions: a failure sets it and the next success
  // clears it.
  EXPECT_EQ(state().comp.bCompFileBad, 1);
  result = {true, "read"};
  EXPECT_TRUE(page.TestFile().good);
  EXPECT_EQ(state().comp.bCompFileBad, 0);

  EXPECT_TRUE(page.IsModified());
  page.offset[0] = "0.25000";
  page.flag = true;
  std::string message;
  ASSERT_TRUE(page.OnApply(message));
  EXPECT_EQ(cfg().VolCompMethod, 14);
  EXPECT_DOUBLE_EQ(cfg().VolOffset.x, 0.25);
  // After an accepted apply the page shows the number in its own form, without the extra zeros
  // typed.
  EXPECT_EQ(page.offset[0], "0.25");
  EXPECT_EQ(cfg().ARM2CompMode, 1);
  EXPECT_FALSE(page.IsModified());
  page.offset[1] = "one";
  EXPECT_FALSE(page.OnApply(message));
  EXPECT_DOUBLE_EQ(cfg().VolOffset.y, 0.0);
}

// A number stored before (the page once offered 1 and 2) is shown as what
// it is, and can be replaced by one of the driver's methods.
TEST_F(SetupTest, VolCompPageShowsAStoredNumberThatIsNoMethod) {
  cfg().VolCompMethod = 2;
  CDVolComp page(nullptr);
  auto methods = page.Methods();
  // The six methods of the driver plus one entry added at the end for the stored 2.
  ASSERT_EQ(methods.size(), 7u);
  EXPECT_EQ(methods.back().number, 2);
  EXPECT_EQ(methods.back().label, "2: not a method of this driver (off)");
  EXPECT_EQ(page.method, 2);
  EXPECT_FALSE(page.TestFile().good);
  EXPECT_EQ(state().comp.bCompFileBad, 1);
}

TEST_F(SetupTest, AxisPageSaysWhatTheMappingDoes) {
  struct Case {
    int axis[3];
    const char* text;
  } cases[] = {
      {{0, 2, 4},
       "Host X is the controller's X axis, host Y is the controller's Y axis and host Z is the "
       "controller's Z axis: positions pass as the controller gives them."},
      {{3, 0, 5},
       "Host X is the controller's negated Y axis, host Y is the controller's X axis and host Z "
       "is the controller's negated Z axis."},
      {{0, 1, 4}, "Host X and host Y name the same controller axis: the page refuses this set."},
      {{0, 2, 5},
       "Host X is the controller's X axis, host Y is the controller's Y axis and host "
       "Z is the controller's negated Z axis."},
      {{2, 4, 5}, "Host Y and host Z name the same controller axis: the page refuses this set."},
  };
  CDAxis page;
  for (const auto& c : cases) {
    // Description reads the page's fields directly, with no apply before it, so it can also
    // explain a set that OnApply would refuse.
    std::copy(c.axis, c.axis + 3, page.axis);
    EXPECT_EQ(page.Description(), c.text);
  }
}

TEST_F(SetupTest, TheDefaultCompensationReaderTellsAMissingFromAShortFile) {
  EXPECT_EQ(setup_compens_reader(dir + "/none.dat"), -1);
  // The temporary stream is destroyed at the end of the statement, which closes the file, so its
  // bytes are on disk before the reader opens it.
  std::ofstream(dir + "/short.dat") << "abc";
  EXPECT_EQ(setup_compens_reader(dir + "/short.dat"), -2);
  std::ofstream(dir + "/full.dat") << std::string(2512, '\0');
  EXPECT_EQ(setup_compens_reader(dir + "/full.dat"), 1);
}

TEST_F(SetupTest, UnplacedScaleAndWristPagesApplyTheirValues) {
  CDScale scale;
  EXPECT_EQ(scale.values, (std::vector<std::string>{"1.0", "1.0", "1.0"}));
  scale.values[1] = "0.9995";
  std::string message;
  ASSERT_TRUE(scale.OnApply(message));
  EXPECT_DOUBLE_EQ(cfg().Scale.y, 0.9995);
  // Zero is refused as a scale factor, and the setting keeps its 1.0.
  scale.values[2] = "0";
  EXPECT_FALSE(scale.OnApply(message));
  EXPECT_DOUBLE_EQ(cfg().Scale.z, 1.0);

  CDWrist wrist;
  ASSERT_EQ(wrist.values.size(), 5u);
  EXPECT_EQ(wrist.Labels().size(), 5u);
  wrist.values[0] = "1";
  wrist.values[4] = "0.5";
  ASSERT_TRUE(wrist.OnApply(message));
  EXPECT_EQ(cfg().DSEHead, 1);
  EXPECT_DOUBLE_EQ(cfg().MaxDSERotationErr, 0.5);
  // Refused, so RDSHead keeps its 0.
  wrist.values[1] = "2";
  EXPECT_FALSE(wrist.OnApply(message));
  EXPECT_EQ(cfg().RDSHead, 0);
}

}  // namespace
