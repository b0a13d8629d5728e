/*
 * Tests TerminalWindowModel, the part of the terminal window that works without a real one: menu,
 * keys, scrolling, pause, save, and the stored rectangle and font. The model acts on a CTerminal,
 * whose Snapshot, paused and topMost show the effect of a command. Sizes go in through SetMetrics
 * and Resize, and scroll positions follow from them and from the number of lines. Rectangle and
 * font are kept as text in the registry, in a user section backed by a machine-wide one.
 */
#include "platform/host/terminal_window.h"

#include <string>
#include <vector>

#include "driver/host_api/clock.h"
#include "driver/host_api/host_window.h"
#include "driver/host_api/terminal.h"
#include "host_fixture.h"

namespace {

using vex::host::FontDescription;
using vex::host::TerminalWindowModel;
using vex::host::WindowRect;
using Lines = std::vector<std::string>;

// Creation succeeds and nothing is drawn, which is enough for Show to succeed and for the terminal
// to collect lines.
struct NullView : TerminalView {
  bool Create(CTerminal&) override { return true; }
  void ShowWindow() override {}
  void HideWindow() override {}
  void Changed() override {}
};

class TerminalWindowTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The view must be set before Show, which fails without one, and lines are collected for
    // Snapshot while the window is shown.
    terminal.SetView(&view);
    ASSERT_EQ(terminal.Show("Terminal Window", 0, nullptr, 0), 1);
  }
  std::string section() const { return TerminalWindowModel::kSection; }

  CTerminal terminal;
  NullView view;
  // Members are initialised in the order declared, so terminal has to stand above the model that
  // is built on it.
  TerminalWindowModel model{terminal};
};

TEST_F(TerminalWindowTest, MenuItemsCommandsAndCheckMarks) {
  auto menu = model.Menu();
  ASSERT_EQ(menu.size(), 6u);
  // The part after the tab names the key for the command. The entry with empty text and command 0
  // is the separator.
  const std::vector<std::pair<std::string, int>> expected = {
      {"&Clear\tDel", 100}, {"&Top most\tAlt+F4", 102}, {"&Pause\tScroll Lock", 101}, {"", 0},
      {"&Font...", 103},    {"&Save...\tPrtSc", 104}};
  for (size_t i = 0; i < menu.size(); ++i) {
    EXPECT_EQ(menu[i].text, expected[i].first);
    EXPECT_EQ(menu[i].command, expected[i].second);
    EXPECT_FALSE(menu[i].checked);
  }
  model.TogglePause();
  model.ToggleTopMost();
  // Menu returns the state at the time of the call, so it is fetched again to see the check marks.
  menu = model.Menu();
  EXPECT_TRUE(menu[1].checked);
  EXPECT_TRUE(menu[2].checked);
  EXPECT_FALSE(menu[0].checked);
  EXPECT_EQ(terminal.WindowTitle(), "-Terminal Window...");
}

TEST_F(TerminalWindowTest, PauseKeepsLinesOutOfTheWindowButInTheLogAndPrintsItsLength) {
  std::string path = dir + "/log.txt";
  ASSERT_EQ(terminal.OpenLog(path), 1);
  terminal.Printf("before\n");
  model.TogglePause();
  EXPECT_TRUE(terminal.paused);
  // "<<pausing>>" has no line feed and goes to the window alone. Being unfinished, it can be taken
  // back when the pause ends.
  EXPECT_EQ(terminal.Snapshot(), (Lines{"before", "<<pausing>>"}));
  terminal.Printf("during\n");
  // The pause lasts 3,723,999 ms. The last 999 ms are cut off, not rounded up, which gives
  // 01:02:03.
  vex::clock::advance_ms((1 * 3600 + 2 * 60 + 3) * 1000 + 999);
  model.TogglePause();
  EXPECT_FALSE(terminal.paused);
  terminal.Printf("after\n");
  terminal.CloseLog();
  // "\r" takes back "<<pausing>>" in the window.
  EXPECT_EQ(terminal.Snapshot(), (Lines{"before", "<<paused 01:02:03>>", "after", ""}));
  // The log keeps the carriage return as a character, whereas the window acts on it.
  EXPECT_EQ(body(path), "before\nduring\n\r<<paused 01:02:03>>\nafter\n");
}

TEST_F(TerminalWindowTest, ClearLeavesOneEmptyLineAndTheTopInView) {
  for (int i = 0; i < 50; ++i) terminal.Printf("line %d\n", i);
  model.SetMetrics(8, 16, true);
  model.Resize(400, 160);
  // NullView ignores Changed, so the test itself tells the model that there are new lines.
  model.TextChanged();
  EXPECT_EQ(model.FirstLine(), 51 - 10);
  model.KeyReleased(TerminalWindowModel::Key::Delete);
  EXPECT_EQ(terminal.Snapshot(), (Lines{""}));
  EXPECT_EQ(model.FirstLine(), 0);
  EXPECT_EQ(model.LastFirstLine(), 0);
}

TEST_F(TerminalWindowTest, SaveWritesEveryLineWithCrLfAndPrintsThePath) {
  std::string log = dir + "/log.txt";
  ASSERT_EQ(terminal.OpenLog(log), 1);
  terminal.Printf("first\nsecond\n");
  std::string path = dir + "/Snippet.txt";
  ASSERT_TRUE(model.Save(path));
  // The unfinished last line is saved too. It is empty here, hence the third line end.
  EXPECT_EQ(readFile(path), "first\r\nsecond\r\n\r\n");
  // The path is printed after the lines are written, so it is not in the saved file. A line feed
  // goes before it, which completes the empty line and lets the path start on a line of its own.
  EXPECT_EQ(terminal.Snapshot(), (Lines{"first", "second", "", "<<" + path + ">>", ""}));
  terminal.CloseLog();
  EXPECT_EQ(body(log), "first\nsecond\n\n<<" + path + ">>\n");
}

TEST_F(TerminalWindowTest, SaveThatCannotCreateTheFileWritesAndPrintsNothing) {
  terminal.Printf("x\n");
  EXPECT_FALSE(model.Save(dir + "/no/such/dir/Snippet.txt"));
  EXPECT_EQ(terminal.Snapshot(), (Lines{"x", ""}));
}

TEST_F(TerminalWindowTest, KeysScrollClearPauseAndAskForSave) {
  using Key = TerminalWindowModel::Key;
  for (int i = 0; i < 100; ++i) terminal.Printf("%d\n", i);
  model.SetMetrics(8, 10, true);
  model.Resize(800, 200);  // 20 lines visible, 101 lines
  model.TextChanged();
  ASSERT_EQ(model.LastFirstLine(), 81);
  EXPECT_EQ(model.FirstLine(), 81);
  // A page is the 20 visible lines, so 81 becomes 61. Up and Down then cancel out, the first
  // PageDown returns to 81 and the second has nowhere left to go.
  model.KeyPressed(Key::PageUp);
  EXPECT_EQ(model.FirstLine(), 61);
  model.KeyPressed(Key::Up);
  EXPECT_EQ(model.FirstLine(), 60);
  model.KeyPressed(Key::Down);
  model.KeyPressed(Key::PageDown);
  model.KeyPressed(Key::PageDown);
  EXPECT_EQ(model.FirstLine(), 81);  // clamped to the largest value
  EXPECT_EQ(model.KeyReleased(Key::Print), TerminalWindowModel::kSave);
  // ScrollLock changes the pause itself and also returns the command.
  EXPECT_EQ(model.KeyReleased(Key::ScrollLock), TerminalWindowModel::kPause);
  EXPECT_TRUE(terminal.paused);
  EXPECT_EQ(model.KeyReleased(Key::Other), TerminalWindowModel::kNone);
}

TEST_F(TerminalWindowTest, ScrollRangesFollowTheClientSize) {
  using Scroll = TerminalWindowModel::Scroll;
  model.SetMetrics(10, 20, true);
  // The full width is 81 characters, one more than the 80 that a line can hold.
  EXPECT_EQ(model.FullWidth(), 81 * 10);
  model.Resize(410, 100);
  // 410 / 10 = 41 characters are visible, and 81 - 41 leaves 40 as the last first column.
  EXPECT_EQ(model.LastFirstColumn(), 40);
  // A horizontal page is an eighth of the visible characters, 41 / 8 = 5 in whole numbers.
  model.ScrollHorizontal(Scroll::PageDown);  // 41 visible characters / 8
  EXPECT_EQ(model.FirstColumn(), 5);
  model.ScrollHorizontal(Scroll::Thumb, 1000);
  EXPECT_EQ(model.FirstColumn(), 40);
  model.Resize(900, 100);  // wider than a whole line: nothing to scroll
  EXPECT_EQ(model.LastFirstColumn(), 0);
  // Widening the window pulls the position back from 40, so no empty space is left beside the
  // text.
  EXPECT_EQ(model.FirstColumn(), 0);
  // A variable-pitch font is reserved one and a half times its width.
  model.SetMetrics(10, 20, false);
  EXPECT_EQ(model.FullWidth(), 81 * 15);
  model.SetFrameExtra(12);
  EXPECT_EQ(model.MaximisedWidth(), 81 * 15 + 12);
  // A degenerate font cannot divide by zero.
  model.SetMetrics(0, 0, true);
  model.Resize(100, 100);
  EXPECT_GE(model.VisibleLines(), 0);
}

TEST_F(TerminalWindowTest, RectangleIsStoredUnderTheTitleOrTheDebugWindowValues) {
  const WindowRect desktop{0, 0, 1920, 1080};
  const WindowRect r{10, 20, 700, 500};
  struct Case {
    const char* title;
    const char* value;
  } cases[] = {{"Terminal Window", "Terminal Window"},
               {"interface", "interface"},
               {"CONTROLLER TERMINAL", "CONTROLLER TERMINAL"},
               {"Arm 2 traffic", "DebugWindowSize"}};
  // The first three titles are value names themselves. Another title shares the one value
  // DebugWindowSize, and DebugWindowName records whose rectangle it holds.
  for (const auto& c : cases) {
    terminal.title = c.title;
    ASSERT_TRUE(model.SaveRect(r, desktop)) << c.title;
    EXPECT_EQ(RegGetString(section(), c.value, ""), "10 20 700 500") << c.title;
    EXPECT_EQ(model.LoadRect(), r) << c.title;
  }
  EXPECT_EQ(RegGetString(section(), "DebugWindowName", ""), "Arm 2 traffic");
  EXPECT_EQ(RegHasValue(section(), "DebugWindowName"), 1);
}

TEST_F(TerminalWindowTest, AMachineWidePresetServesUntilTheUserHasOwnValues) {
  RegPutString(TerminalWindowModel::kMachineSection, "Terminal Window", "1 2 301 202", false);
  RegPutString(TerminalWindowModel::kMachineSection, "Font", "0 -12 0 0 0 400 0 0 0 0 0 0 0 1 Mono",
               false);
  EXPECT_EQ(model.LoadRect(), (WindowRect{1, 2, 301, 202}));
  EXPECT_EQ(model.LoadFont()->faceName, "Mono");
  // Saving writes the user's section, which is looked up first from then on. The preset stays as
  // it was.
  ASSERT_TRUE(model.SaveRect({10, 20, 700, 500}, {0, 0, 1920, 1080}));
  EXPECT_EQ(model.LoadRect(), (WindowRect{10, 20, 700, 500}));
  EXPECT_EQ(RegGetString(TerminalWindowModel::kMachineSection, "Terminal Window", ""),
            "1 2 301 202");
}

TEST_F(TerminalWindowTest, AWindowOffTheDesktopsCornerDoesNotOverwriteTheSavedRectangle) {
  const WindowRect desktop{0, 0, 1920, 1080};
  ASSERT_TRUE(model.SaveRect({10, 20, 700, 500}, desktop));
  // A corner at 1920 or 1080 is already off the desktop: the right and bottom edges do not belong
  // to it.
  for (WindowRect off : {WindowRect{-5, 20, 685, 500}, WindowRect{10, -1, 700, 479},
                         WindowRect{1920, 20, 2600, 500}, WindowRect{10, 1080, 700, 1500}})
    EXPECT_FALSE(model.SaveRect(off, desktop));
  EXPECT_EQ(RegGetString(section(), "Terminal Window", ""), "10 20 700 500");
}

TEST_F(TerminalWindowTest, MalformedRectanglesAreNotUsed) {
  // "10 20 5 500" has four numbers, but its right edge lies left of its left edge. The others have
  // too few or too many numbers, or none.
  for (const char* text : {"", "1 2 3", "10 20 5 500", "a b c d", "1 2 3 4 5"}) {
    RegPutString(section(), "Terminal Window", text, false);
    EXPECT_FALSE(model.LoadRect()) << text;
  }
}

TEST_F(TerminalWindowTest, FontIsStoredInItsFormatWithAFaceNameWithBlanks) {
  EXPECT_FALSE(model.LoadFont());
  FontDescription f;
  f.colour = 0x8000ff;
  f.height = -15;
  f.weight = 700;
  f.italic = 1;
  f.pitchAndFamily = 49;
  f.faceName = "DejaVu Sans Mono";
  model.SaveFont(f);
  // The colour comes first and in hexadecimal, the other numbers are decimal. The face name is
  // last, so it can take the rest of the text, blanks included.
  EXPECT_EQ(RegGetString(section(), "Font", ""),
            "8000ff -15 0 0 0 700 1 0 0 0 0 0 0 49 DejaVu Sans Mono");
  EXPECT_EQ(model.LoadFont(), f);
  // The last text has all 14 numbers but no face name, and is refused as a whole.
  for (const char* bad : {"", "0 1 2", "ff -13 0 0 0 400 0 0 0 0 0 0 0 1"}) {
    RegPutString(section(), "Font", bad, false);
    EXPECT_FALSE(model.LoadFont()) << bad;
  }
}

TEST_F(TerminalWindowTest, CloseTellsTheOwnerOrTogglesTopMost) {
  model.Close();
  EXPECT_TRUE(terminal.topMost);
  model.Close();
  EXPECT_FALSE(terminal.topMost);

  HostWindow owner;
  std::vector<int> commands;
  owner.on_command = [&](int c) { commands.push_back(c); };
  terminal.ownerWindow = &owner;
  terminal.ownerCommand = 4711;
  // With an owner, Close sends the owner's command and does nothing else: topMost stays as it was
  // and the window remains shown until the owner acts.
  model.Close();
  EXPECT_EQ(commands, std::vector<int>{4711});
  EXPECT_FALSE(terminal.topMost);
  EXPECT_EQ(terminal.shownState, 1);
}

}  // namespace
