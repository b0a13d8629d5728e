// The operator's window of vexlink-host --gui: the position display, the
// status line, and the driver's message boxes as dialogs.
#include "platform/ui/host_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <filesystem>

#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/request_kinds.h"
#include "platform/host/event_loop.h"
#include "platform/ui/qt_loop.h"

namespace {

using vex::host::Event;
using vex::host::EventKind;

TEST(HostWindowTest, ReadoutsPositionAnswersAndStatusMessagesAreShown) {
  vex::ui::HostMainWindow w;
  Event readout;
  readout.kind = EventKind::UpdateReadouts;
  readout.xyz = {{12.5, -3.25, -250}};
  readout.ab = {{90, -7.5}};
  readout.rotaryAngle = 45;
  w.onEvent(readout);
  EXPECT_EQ(w.reading("posX"), "12.5000");
  EXPECT_EQ(w.reading("posY"), "-3.2500");
  EXPECT_EQ(w.reading("posZ"), "-250.0000");
  EXPECT_EQ(w.reading("posA"), "90.0000");
  EXPECT_EQ(w.reading("posB"), "-7.5000");
  EXPECT_EQ(w.reading("posTable"), "45.0000");

  Event answer;  // a position request's answer has no table angle
  answer.kind = EventKind::StorePoint;
  answer.id = kKindPosition;
  answer.xyz = {{1, 2, 3}};
  w.onEvent(answer);
  EXPECT_EQ(w.reading("posX"), "1.0000");
  EXPECT_EQ(w.reading("posTable"), "45.0000");

  Event hit;
  hit.kind = EventKind::StorePoint;
  hit.id = kKindMeasure;
  hit.xyz = {{100, 100, -236.5}};
  Event machineHit = hit;  // the driver's: the machine position, without the tip's offset
  machineHit.xyz = {{100, 100, -246.5}};
  w.onEvent(hit, machineHit);
  // While a script runs the driver sends no readouts: the display follows
  // the hits, and says that it is no live readout.
  EXPECT_EQ(w.reading("posZ"), "-246.5000");
  EXPECT_TRUE(w.reading("positionNote").startsWith("last known: point 1 at "))
      << w.reading("positionNote").toStdString();
  EXPECT_EQ(w.reading("lastPoint"), "100.0000  100.0000  -236.5000");

  Event status;
  status.kind = EventKind::StatusMessage;
  status.text = "Homing in progress...";
  w.onEvent(status);
  EXPECT_EQ(w.statusBar()->currentMessage(), "Homing in progress...");
}

// The window shows the model: the points table with its latest row, the
// events in words, the progress beside the driver's status; the table is
// saved as CSV.
TEST(HostWindowTest, PointsTableEventsProgressAndCsv) {
  vex::ui::HostMainWindow w;
  w.setCommandTotal(3);
  w.commandStarted("tip", {"T1", "2.0"}, "tip T1 2.0");
  w.commandFinished();
  w.commandStarted("feature", {"plane", "0", "0", "-300", "0", "0", "1"},
                   "feature plane 0 0 -300 0 0 1");
  w.commandStarted("measure", {"40", "40", "-300", "0", "0", "1"}, "measure 40 40 -300 0 0 1");
  Event hit;
  hit.kind = EventKind::StorePoint;
  hit.id = kKindMeasure;
  hit.xyz = {{40, 40, -298.9}};
  w.onEvent(hit);
  Event status;
  status.kind = EventKind::StatusMessage;
  status.text = "Machine ready.";
  w.onEvent(status);
  w.addLine(
      std::string(R"({"event":"error","command":"measure","line":3,"text":"measure: no answer"})") +
      "\n");
  EXPECT_EQ(w.progress(), "command 3 of 3: measure 40 40 -300 0 0 1");
  EXPECT_EQ(w.statusBar()->currentMessage(), "Machine ready.");
  EXPECT_EQ(w.reading("lastPoint"), "40.0000  40.0000  -298.9000");
  ASSERT_EQ(w.pointsTable()->rowCount(), 1);
  EXPECT_EQ(w.pointsTable()->item(0, 1)->text(), "measure 40 40 -300 0 0 1");
  EXPECT_EQ(w.pointsTable()->item(0, 8)->text(), "T1");
  EXPECT_EQ(w.pointsTable()->item(0, 11)->text(), "+0.1000");
  QStringList kinds;
  for (int r = 0; r < w.eventsTable()->rowCount(); ++r)
    kinds << w.eventsTable()->item(r, 1)->text();
  EXPECT_EQ(kinds, (QStringList{"Point", "Status", "Error"}));

  char tmpl[] = "/tmp/vexui-points-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const QString path = QString(tmpl) + "/points.csv";
  ASSERT_TRUE(w.savePoints(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), w.model().csv());
  EXPECT_FALSE(w.savePoints(QString(tmpl) + "/no/such/dir/points.csv"));
  std::filesystem::remove_all(tmpl);
  w.commandsDone();
  EXPECT_EQ(w.progress(), "command 3 of 3");
}

// A save that fails half-way (here at a file-size limit) leaves the file
// that was there as it was.
TEST(HostWindowTest, AFailedSaveKeepsTheFileThatWasThere) {
  vex::ui::HostMainWindow w;
  for (int i = 0; i < 20; ++i) {
    w.commandStarted("measure", {"40", "40", "-300", "0", "0", "1"}, "measure 40 40 -300 0 0 1");
    Event hit;
    hit.kind = EventKind::StorePoint;
    hit.id = kKindMeasure;
    hit.xyz = {{40, 40, -299}};
    w.onEvent(hit);
  }
  char tmpl[] = "/tmp/vexui-points-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const QString path = QString(tmpl) + "/points.csv";
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier points\n");
  }
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = was;
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = w.savePoints(path);
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::signal(SIGXFSZ, oldSignal);
  EXPECT_FALSE(saved);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), "earlier points\n");
  std::filesystem::remove_all(tmpl);
}

// What Qt shows for a label's or a tool tip's text: markup when it looks
// like markup.
QString shown(const QString& text, Qt::TextFormat format = Qt::AutoText) {
  if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
    return text;
  QTextDocument doc;
  doc.setHtml(text);
  return doc.toPlainText();
}

// A controller's message and a script's line are shown as they are, never
// as markup: the tool tips of the tables and the progress beside the status.
TEST(HostWindowTest, OutsideTextIsNeverMarkup) {
  vex::ui::HostMainWindow w;
  const std::string command = "measure 40 40 -300 0 0 1 <b>hidden</b>";
  w.commandStarted("measure", {"40", "40", "-300", "0", "0", "1"}, command);
  Event hit;
  hit.kind = EventKind::StorePoint;
  hit.id = kKindMeasure;
  hit.xyz = {{40, 40, -299}};
  w.onEvent(hit);
  Event message;
  message.kind = EventKind::OperatorMessage;
  message.text = "Remove the <img src=\"/etc/x\"> probe & <i>wait</i>";
  w.onEvent(message);
  const QString commandText = QString::fromStdString(command);
  ASSERT_EQ(w.pointsTable()->rowCount(), 1);
  EXPECT_EQ(shown(w.pointsTable()->item(0, 1)->toolTip()).toStdString(), command);
  const int last = w.eventsTable()->rowCount() - 1;
  ASSERT_GE(last, 0);
  EXPECT_EQ(shown(w.eventsTable()->item(last, 2)->toolTip()).toStdString(), message.text);
  auto* progress = w.findChild<QLabel*>("progress");
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(shown(progress->text(), progress->textFormat()).endsWith(commandText))
      << progress->text().toStdString();
}

// Closing while a command runs stops the machine; after the commands (or
// between them) it ends the host.
TEST(HostWindowTest, ACloseSaysWhetherTheMachineMustStop) {
  using Action = vex::ui::HostMainWindow::CloseAction;
  struct Case {
    bool running, done;
    Action expected;
  } cases[] = {
      {true, false, Action::StopMachine}, {false, false, Action::End}, {false, true, Action::End}};
  for (const auto& c : cases) {
    vex::ui::HostMainWindow w;
    std::vector<Action> seen;
    w.setCloseAction([&](Action a) { seen.push_back(a); });
    w.show();
    w.commandStarted("move", {"1", "2", "3"}, "move 1 2 3");
    if (!c.running) w.commandFinished();
    if (c.done) w.commandsDone();
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(w.closed());
    EXPECT_EQ(seen, std::vector<Action>{c.expected});
  }
}

// The question is answered by the operator; its text is plain text, and no
// procedure of the host's loop runs while it is open.
TEST(HostWindowTest, AQuestionIsAskedAsPlainTextAndHoldsTheLoop) {
  vex::clock::use_virtual(true);
  vex::loop::reset();
  vex::ui::QtLoop qtLoop;
  int ticks = 0;
  vex::loop::start_timer(10, [&] { ++ticks; });
  int ticksWhileAsked = -1;
  Qt::TextFormat format = Qt::AutoText;
  for (int i = 0; i < 50; ++i) QApplication::processEvents();  // virtual time runs
  ASSERT_GT(ticks, 0);
  QTimer::singleShot(50, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    format = box->textFormat();
    ticksWhileAsked = ticks;
    box->button(QMessageBox::No)->click();
  });
  int before = ticks;
  EXPECT_EQ(vex::ui::ask_operator(nullptr, "<b>Home</b> the machine now?", 1), kHostButtonDeclined);
  EXPECT_EQ(ticksWhileAsked, before);
  EXPECT_EQ(format, Qt::PlainText);
  vex::loop::reset();
}

}  // namespace
