// The setup sheet as a Qt dialog: one tab per page of the driver's SetupSheet,
// OK, Cancel and Apply. The driver's pages validate and apply; the dialog
// only shows their fields and choices.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "driver/host_api/setup_sheet.h"

class QDialogButtonBox;
class QTabWidget;

namespace vex::ui {

class SetupDialog : public QDialog {
 public:
  explicit SetupDialog(SetupSheet& sheet, QWidget* parent = nullptr);
  QTabWidget* tabs() const { return tabs_; }
  // Applies every page; a refusing page is brought forward with its message.
  bool applyPages();

 private:
  QWidget* buildPage(SetupPage& page);
  QWidget* buildComm(SetupCommPage& page);
  QWidget* buildAxis(SetupAxisPage& page);
  QWidget* buildDebug(SetupDebugPage& page);
  QWidget* buildVolComp(SetupVolCompPage& page);
  QWidget* buildValues(SetupValuesPage& page);
  // After an edit: the modified mark (Apply enabled) and derived fields.
  void edited();

  SetupSheet& sheet_;
  QTabWidget* tabs_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  std::vector<std::function<void()>> refreshers_;  // fields shown from the pages
};

// The host's SetupSheetView: runs SetupDialog modally.
class QtSetupSheetView : public SetupSheetView {
 public:
  bool RunModal(SetupSheet& sheet) override;
};

}  // namespace vex::ui
