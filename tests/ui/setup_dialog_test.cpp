// The setup sheet's Qt view: its pages and controls, edits reaching the
// pages, a refused axis set keeping the sheet open, and the driver's timer
// ticking while the sheet runs modally.
#include "platform/ui/setup_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "driver/frame/driver_exports.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/registry.h"
#include "driver/settings/settings.h"
#include "driver/setup_ui/setup_ui.h"
#include "platform/host/event_loop.h"
#include "platform/ui/qt_loop.h"
#include "sim/inprocess.h"
#include "tests/support/scripted_controller.h"

namespace {

using vex::host::EventKind;

// The search by object name goes through nested children, so a control on any tab page is found
// from the dialog itself. A wrong name or type is recorded as a failure, yet the null pointer is
// still returned, so both must match before a caller uses the result.
template <typename T>
T* child(QWidget* parent, const char* name) {
  T* w = parent->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Closes the next modal box (the sheet's message) and keeps its text.
void answer_next_box(QString* text) {
  // Call this before the click that opens the box: that click blocks in the box's own event loop,
  // and the zero-delay timer fires from there. It tries once; with no message box active by then,
  // the text stays as it was. The string must outlive the timer.
  QTimer::singleShot(0, [text] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      *text = box->text();
      box->accept();
    }
  });
}

class SetupDialogTest : public vextest::DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    settings_reset_defaults();
    DeclareSettings(settings_table(), "ZEISS");
  }
  // VolDebug is set before the sheet is built because it decides the number of pages: three
  // without it, four with it. The caller owns the sheet and keeps it alive longer than the dialog
  // that shows it.
  std::unique_ptr<CTab> sheet(bool volDebug) {
    cfg().VolDebug = volDebug;
    return std::make_unique<CTab>(&host->interface, "ZEISS");
  }
};

TEST_F(SetupDialogTest, PagesAndTheirControls) {
  auto three = sheet(false);
  vex::ui::SetupDialog small(*three);
  EXPECT_EQ(small.tabs()->count(), 3);
  auto four = sheet(true);
  vex::ui::SetupDialog dialog(*four);
  ASSERT_EQ(dialog.tabs()->count(), 4);
  EXPECT_EQ(dialog.windowTitle().toStdString(), four->Caption());
  // Tab i shows page i, which the later lookups of Page(1) for the axes and Page(3) for the
  // compensation rely on.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(dialog.tabs()->tabText(i).toStdString(), four->Page(i).Title());

  for (const char* name : {"port", "baud", "parity", "dataBits", "stopBits", "axisX", "axisY",
                           "axisZ", "debugPosReport", "debugCPU", "debugCMM"})
    child<QComboBox>(&dialog, name);
  EXPECT_EQ(child<QComboBox>(&dialog, "baud")->count(), 10);
  EXPECT_TRUE(child<QComboBox>(&dialog, "baud")->isEditable());
  EXPECT_EQ(child<QComboBox>(&dialog, "parity")->count(), 5);
  EXPECT_EQ(child<QComboBox>(&dialog, "stopBits")->count(), 3);
  EXPECT_EQ(child<QComboBox>(&dialog, "debugCMM")->count(), 4);
  EXPECT_TRUE(child<QLineEdit>(&dialog, "composed")->isReadOnly());
  for (const char* name : {"debugLog", "debugWindow", "debugLogReset", "volFlag"})
    child<QCheckBox>(&dialog, name);
  for (const char* name : {"debugFile", "debugTitle", "offsetX", "offsetY", "offsetZ"})
    child<QLineEdit>(&dialog, name);
  // The driver's methods; the test button names what the chosen one reads.
  for (const char* name : {"method0", "method11", "method12", "method13", "method14", "method16"})
    child<QRadioButton>(&dialog, name);
  auto* test = child<QPushButton>(&dialog, "testFile");
  auto* offsets = child<QGroupBox>(&dialog, "offsets");
  // click() takes the same path as an operator's click, so the dialog's reactions run before the
  // next line checks them.
  child<QRadioButton>(&dialog, "method0")->click();
  EXPECT_FALSE(offsets->isEnabled());
  EXPECT_EQ(test->text(), "Test (no file)");
  child<QRadioButton>(&dialog, "method14")->click();
  EXPECT_TRUE(offsets->isEnabled());
  EXPECT_EQ(test->text(), "Test comp.dat");
  child<QRadioButton>(&dialog, "method13")->click();
  EXPECT_EQ(test->text(), "Test compens.dat");
  EXPECT_EQ(four->Page(3).Kind(), SetupPageKind::VolComp);
  // The page holds the method's own number, not the button's place in the row: method13 is the
  // fourth button, yet the value is 13. The cast is valid for a page of the kind checked just
  // above.
  EXPECT_EQ(static_cast<SetupVolCompPage&>(four->Page(3)).method, 13);

  // The axis page says what its selections do, as they change.
  auto* description = child<QLabel>(&dialog, "axisDescription");
  child<QComboBox>(&dialog, "axisY")->setCurrentIndex(3);
  // Equality alone would also hold if neither the label nor the page had changed, so the phrase
  // for the chosen entry is looked for as well.
  EXPECT_EQ(description->text().toStdString(),
            static_cast<SetupAxisPage&>(four->Page(1)).Description());
  EXPECT_NE(description->text().indexOf("host Y is the controller's negated Y axis"), -1)
      << description->text().toStdString();
}

TEST_F(SetupDialogTest, EditsReachThePageAndTheComposedSpecification) {
  auto tab = sheet(false);
  vex::ui::SetupDialog dialog(*tab);
  // The indexes map to the composed text: port 2 gives COM2, parity 2 gives E, data bits 0 gives 7
  // and stop bits 2 gives 2. The rate is typed as text and taken over unchanged. Ok is not
  // pressed, so the edits must reach the page as they are made.
  child<QComboBox>(&dialog, "port")->setCurrentIndex(2);
  child<QComboBox>(&dialog, "baud")->setEditText("14400");
  child<QComboBox>(&dialog, "parity")->setCurrentIndex(2);
  child<QComboBox>(&dialog, "dataBits")->setCurrentIndex(0);
  child<QComboBox>(&dialog, "stopBits")->setCurrentIndex(2);
  EXPECT_EQ(tab->Comm().port, 2);
  EXPECT_EQ(tab->Comm().baud, "14400");
  EXPECT_EQ(child<QLineEdit>(&dialog, "composed")->text().toStdString(), tab->Comm().Composed());
  EXPECT_EQ(tab->Comm().Composed(), "COM2 14400  E,7,2");
}

TEST_F(SetupDialogTest, ARefusedAxisSetKeepsTheSheetOpenWithTheMessage) {
  auto tab = sheet(false);
  vex::ui::SetupDialog dialog(*tab);
  dialog.show();
  child<QComboBox>(&dialog, "axisX")->setCurrentIndex(0);
  child<QComboBox>(&dialog, "axisY")->setCurrentIndex(1);
  child<QComboBox>(&dialog, "axisZ")->setCurrentIndex(4);
  QString shown;
  answer_next_box(&shown);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  // The click returns after the message has been accepted, so the checks below see the sheet as
  // the refusal left it.
  buttons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(shown.toStdString(), HostLoadString(6063));
  EXPECT_TRUE(dialog.isVisible());
  // The test selects no tab itself; after the refusal the axis page, index 1, must be in front.
  EXPECT_EQ(dialog.tabs()->currentIndex(), 1);

  // The same dialog takes a second try with the set 1, 2, 5. No answer is prepared this time, so a
  // message box here would block the click.
  child<QComboBox>(&dialog, "axisX")->setCurrentIndex(1);
  child<QComboBox>(&dialog, "axisY")->setCurrentIndex(2);
  child<QComboBox>(&dialog, "axisZ")->setCurrentIndex(5);
  buttons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(cfg().AxisX, 1);
  EXPECT_EQ(cfg().AxisZ, 5);
}

// The driver against the simulator: a move asked for before the sheet opens
// completes while the sheet is modal, so the driver's timer and replies keep
// running under it.
TEST_F(SetupDialogTest, TheDriversTimerTicksWhileTheSheetIsModal) {
  vex::ui::QtLoop qtLoop;
  vex::sim::InProcess sim;
  ::setenv("VEXLINK_GPIB", "sim", 1);
  RegPutString("USER_ZEISS", "Version", "2.23", false);
  CKLVtip_data tip;
  tip.name = "T1";
  tip.diameter = 2.0;
  // The interface holds a pointer to this local tip, so it has to stay in scope until the driver
  // is closed.
  host->interface.activeTip = &tip;
  ASSERT_EQ(driver_initialize(), 0);
  // Both conditions are needed before the move: the driver has reported its startup, and the
  // simulated machine is homed.
  ASSERT_TRUE(vex::loop::run_until(
      [&] { return rec().count(EventKind::StartupComplete) > 0 && sim.machine().homed(); },
      120000));

  CKLVinterface moveCb{0};
  double xyz[3] = {50, 60, -100};
  driver_move_absolute(&moveCb, xyz, &tip, 50);
  // The address of moveCb identifies the request. Points stored for other targets are passed over.
  auto moved = [&] {
    for (const auto& e : events(EventKind::StorePoint))
      if (e.target == &moveCb) return true;
    return false;
  };
  // If the move were already done here, finding it done under the sheet would prove nothing.
  ASSERT_FALSE(moved());

  vex::ui::QtSetupSheetView view;
  HostSetupSheetView = &view;
  bool movedUnderSheet = false;
  bool sheetShown = false;
  QTimer watch;
  QElapsedTimer real;
  real.start();
  // The dialog call below blocks until the sheet closes, so this timer does the watching from
  // inside the sheet's loop. The flags stay set once true. The sheet is rejected when the move is
  // done, or after 20 seconds of real time, so that a driver that stands still fails the test
  // instead of hanging it.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    sheetShown |= sheet != nullptr;
    movedUnderSheet |= sheet != nullptr && moved();
    if (sheet && (movedUnderSheet || real.elapsed() > 20000)) sheet->reject();
  });
  watch.start(5);
  driver_cmm_setup_dialog(nullptr);
  watch.stop();
  // The global pointer is cleared before the local view it points to goes out of scope.
  HostSetupSheetView = nullptr;
  EXPECT_TRUE(sheetShown);
  EXPECT_TRUE(movedUnderSheet);
  EXPECT_TRUE(logged("CMM=CMM1 Exit from setup dialog")) << log_text().substr(0, 2000);
  driver_close();
  ::unsetenv("VEXLINK_GPIB");
}

}  // namespace
