// The terminal window's Qt view: its context menu, title, keys, close and
// save, on CTerminal with a private store.
#include "platform/ui/terminal_widget.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/host_api/clock.h"
#include "driver/host_api/host_window.h"
#include "driver/host_api/registry.h"
#include "platform/host/runtime.h"

namespace {

using vex::host::TerminalWindowModel;

// Each test gets a terminal with one widget attached and a temporary folder for its settings and
// state. Tests drive the terminal or the widget and check the result on the other, or in the
// store.
class TerminalWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vex::clock::use_virtual(true);
    char tmpl[] = "/tmp/vexui-term-XXXXXX";
    // mkdtemp writes the final name into the array, so the copy to dir comes after it.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ::setenv("VEXLINK_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    // The resets follow the environment variables, so that the store starts from this test's
    // folder and not from the previous one's.
    RegReset();
    vex::host::reset_runtime();
    widget = std::make_unique<vex::ui::TerminalWidget>(terminal);
  }
  // The widget goes first because it works on the terminal. The folder is removed last, when
  // nothing is left that could still write to it.
  void TearDown() override {
    widget.reset();
    terminal.Reset();
    std::filesystem::remove_all(dir);
  }
  std::string title() const { return widget->windowTitle().toStdString(); }

  std::string dir;
  CTerminal terminal;
  std::unique_ptr<vex::ui::TerminalWidget> widget;
};

TEST_F(TerminalWidgetTest, ContextMenuHasTheItemsShortcutsAndCheckMarks) {
  ASSERT_EQ(terminal.Show("Terminal Window", 0, nullptr, 0), 1);
  // Pause is set on the terminal, not through the menu, so the check mark has to come from the
  // terminal's state when the menu is built.
  terminal.SetPaused(true);
  std::unique_ptr<QMenu> menu(widget->buildMenu());
  const QList<QAction*> actions = menu->actions();
  // This stops the test on a wrong count, since the loop below uses the same index for the six
  // expected entries.
  ASSERT_EQ(actions.size(), 6);
  struct Item {
    const char* text;
    const char* shortcut;
    int command;
    bool checked;
  } expected[] = {{"&Clear", "Del", 100, false},        {"&Top most", "Alt+F4", 102, false},
                  {"&Pause", "Scroll Lock", 101, true}, {"", "", 0, false},
                  {"&Font...", "", 103, false},         {"&Save...", "PrtSc", 104, false}};
  for (int i = 0; i < actions.size(); ++i) {
    const Item& e = expected[i];
    // Label and shortcut share one text with a tab between them. An item without a shortcut, such
    // as the font's, gives a single part.
    const QStringList parts = actions[i]->text().split('\t');
    EXPECT_EQ(actions[i]->isSeparator(), e.command == 0) << i;
    if (e.command == 0) continue;
    EXPECT_EQ(parts[0].toStdString(), e.text);
    EXPECT_EQ(parts.size() > 1 ? parts[1].toStdString() : "", e.shortcut) << e.text;
    EXPECT_EQ(actions[i]->data().toInt(), e.command) << e.text;
    EXPECT_EQ(actions[i]->isChecked(), e.checked) << e.text;
  }
}

TEST_F(TerminalWidgetTest, TitleShowsTopMostAndPause) {
  ASSERT_EQ(terminal.Show("Controller Terminal", 1, nullptr, 0), 1);
  EXPECT_TRUE(widget->isVisible());
  // A leading dash marks top most and trailing dots mark pause. The two are independent, and each
  // command toggles its own mark.
  EXPECT_EQ(title(), "-Controller Terminal");
  EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
  widget->runCommand(TerminalWindowModel::kPause);
  EXPECT_EQ(title(), "-Controller Terminal...");
  widget->runCommand(TerminalWindowModel::kTopMost);
  EXPECT_EQ(title(), "Controller Terminal...");
  EXPECT_FALSE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
  // Qt hides a window when its flags are changed with setWindowFlags, so it must have been shown
  // again after the toggle.
  EXPECT_TRUE(widget->isVisible());
  widget->runCommand(TerminalWindowModel::kPause);
  EXPECT_EQ(title(), "Controller Terminal");
}

TEST_F(TerminalWidgetTest, KeysClearPauseAndSave) {
  ASSERT_EQ(terminal.Show("Terminal Window", 0, nullptr, 0), 1);
  terminal.Printf("first\nsecond\n");
  // The last newline opens a third, empty line. Clearing likewise leaves one empty line, not an
  // empty list.
  EXPECT_EQ(terminal.Snapshot().size(), 3u);
  QTest::keyClick(widget.get(), Qt::Key_Delete);
  EXPECT_EQ(terminal.Snapshot(), std::vector<std::string>{""});

  QTest::keyClick(widget.get(), Qt::Key_ScrollLock);
  EXPECT_TRUE(terminal.paused);
  EXPECT_EQ(title(), "Terminal Window...");
  QTest::keyClick(widget.get(), Qt::Key_ScrollLock);
  EXPECT_FALSE(terminal.paused);

  terminal.Printf("kept\n");
  const std::string path = dir + "/saved.txt";
  widget->setSavePath(QString::fromStdString(path));
  QTest::keyClick(widget.get(), Qt::Key_Print);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // The terminal's plain newline is written to the file as a carriage return and a newline.
  EXPECT_NE(ss.str().find("kept\r\n"), std::string::npos) << ss.str();
  // The save adds a line with the path to the terminal. It is the last but one, as the line end
  // after it opens an empty line.
  EXPECT_EQ(terminal.Snapshot()[terminal.Snapshot().size() - 2], "<<" + path + ">>");
}

TEST_F(TerminalWidgetTest, ClosingKeepsTheWindowAndTellsTheOwnerOrTogglesTopMost) {
  ASSERT_EQ(terminal.Show("Terminal Window", 0, nullptr, 0), 1);
  widget->close();
  EXPECT_TRUE(widget->isVisible());
  // With no owner set, closing toggles top most, hence the dash.
  EXPECT_EQ(title(), "-Terminal Window");

  HostWindow owner;
  int told = 0;
  owner.on_command = [&](int command) { told = command; };
  terminal.ownerWindow = &owner;
  terminal.ownerCommand = 7;
  widget->close();
  EXPECT_EQ(told, 7);
  EXPECT_TRUE(widget->isVisible());
  // With an owner, closing sends the command 7 instead. The dash is still the one from the first
  // close; a second toggle would have removed it.
  EXPECT_EQ(title(), "-Terminal Window");
}

TEST_F(TerminalWidgetTest, TheStoredRectangleIsRestoredAndADragOffTheLeftEdgeIsNotSaved) {
  // The four numbers are left, top, right and bottom: 530 - 30 gives the width 500, and 340 - 40
  // the height 300. The widget already exists, so Show() has to apply them.
  RegPutString(TerminalWindowModel::kSection, "Terminal Window", "30 40 530 340", false);
  ASSERT_EQ(terminal.Show("Terminal Window", 0, nullptr, 0), 1);
  auto stored = [] { return RegGetString(TerminalWindowModel::kSection, "Terminal Window", ""); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return widget->frameGeometry() == QRect(30, 40, 500, 300); }))
      << widget->frameGeometry().x() << "," << widget->frameGeometry().y();
  widget->move(60, 70);
  // The size is kept by the move, so the right edge becomes 60 + 500 and the bottom 70 + 300. The
  // save is delayed, so the store is polled.
  EXPECT_TRUE(QTest::qWaitFor([&] { return stored() == "60 70 560 370"; })) << stored();
  widget->move(-20, 70);
  QTest::qWait(700);  // longer than the save's delay
  EXPECT_EQ(RegGetString(TerminalWindowModel::kSection, "Terminal Window", ""), "60 70 560 370");
}

TEST_F(TerminalWidgetTest, AStoredFontIsUsedAndAChangedOneIsStoredInItsFormat) {
  RegPutString(TerminalWindowModel::kSection, "Font",
               "ff -15 0 0 0 700 0 0 0 0 0 0 0 1 DejaVu Sans Mono", false);
  // A second widget is made because the fixture's was built before this font was stored.
  vex::ui::TerminalWidget second(terminal);
  EXPECT_EQ(second.textFont().pixelSize(), 15);
  EXPECT_EQ(second.textFont().weight(), QFont::Bold);
  EXPECT_EQ(vex::ui::to_qcolor(0xff), QColor(255, 0, 0));
  auto f = vex::ui::from_qfont(second.textFont(), QColor(0, 0, 255));
  // Red is in the lowest byte and blue in the third, so 0xff is red and pure blue becomes
  // 0xff0000. A negative height is the size in pixels: -15 stands for 15.
  EXPECT_EQ(f.colour, 0xff0000u);
  EXPECT_EQ(f.height, -15);
}

}  // namespace

namespace {

// A whole line of 80 characters fits beside the scroll bar, in the fixed
// font and in a proportional one.
TEST_F(TerminalWidgetTest, AllEightyColumnsAreVisibleBesideTheScrollBar) {
  ASSERT_EQ(terminal.Show("Terminal Window", 0, nullptr, 0), 1);
  for (const char* family : {"", "DejaVu Sans"}) {
    if (*family) {
      QFont f(family);
      f.setPixelSize(13);
      vex::host::FontDescription d = vex::ui::from_qfont(f, Qt::black);
      widget->model().SaveFont(d);
      // The font is stored before the new widget is built, so that the widget starts with it.
      // Hiding and showing the terminal then opens the window with this widget.
      widget = std::make_unique<vex::ui::TerminalWidget>(terminal);
      terminal.Hide();
      ASSERT_EQ(terminal.Show("Terminal Window", 0, nullptr, 0), 1);
    }
    // Pending show and resize events are handled first, so that the viewport's width is the final
    // one.
    QApplication::processEvents();
    // W is among the widest letters of a proportional font, which makes this a demanding line for
    // the width.
    const std::string line(80, 'W');
    terminal.Printf("%s", line.c_str());
    QFontMetricsF fm(widget->textFont());
    EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(line)), widget->viewport()->width())
        << family;
    EXPECT_EQ(widget->model().LastFirstColumn(), 0) << family;
  }
}

}  // namespace
