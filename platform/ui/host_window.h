// The operator's window of vexlink-host --gui: a live position display (X, Y,
// Z, head angles, rotary table), the host's events as they are printed, a
// status line for the driver's status messages, and buttons for the setup
// sheet and the terminal window. The driver's message boxes become real
// dialogs through ask_operator.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <functional>
#include <string>

#include "platform/host/recorder.h"

class QPlainTextEdit;
class QPushButton;

namespace vex::ui {

class HostMainWindow : public QMainWindow {
 public:
  HostMainWindow();
  // What the Setup and Terminal buttons do; what a close of the window does.
  void setSetupAction(std::function<void()> action);
  void setTerminalAction(std::function<void()> action);
  void setCloseAction(std::function<void()> action) { onClose_ = std::move(action); }

  // A host event: readouts update the display, status messages the status
  // line.
  void onEvent(const vex::host::Event& e);
  // A line the host printed.
  void addLine(const std::string& line);
  void showStatus(const QString& text);

  bool closed() const { return closed_; }
  QString reading(const char* axis) const;  // "posX" ... "posTable"

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* value(const char* name);
  QPlainTextEdit* events_ = nullptr;
  QPushButton* setup_ = nullptr;
  QPushButton* terminal_ = nullptr;
  std::function<void()> onClose_;
  bool closed_ = false;
};

// Shows a driver's message box: style 0 a notice with OK, any other style a
// question with Yes and No. Returns kHostButtonOk or kHostButtonDeclined. No
// procedure of the event loop runs while the operator decides.
int ask_operator(QWidget* parent, const std::string& text, int style);

}  // namespace vex::ui
