// The operator's window of vexlink-host --gui: the position display, the
// status line, and the driver's message boxes as dialogs.
#include "platform/ui/host_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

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
  w.onEvent(hit);
  EXPECT_EQ(w.reading("posX"), "1.0000");
  EXPECT_EQ(w.reading("lastPoint"), "100.0000  100.0000  -236.5000");

  Event status;
  status.kind = EventKind::StatusMessage;
  status.text = "Homing in progress...";
  w.onEvent(status);
  EXPECT_EQ(w.statusBar()->currentMessage(), "Homing in progress...");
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
