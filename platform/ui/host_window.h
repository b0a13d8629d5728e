// The operator's window of vexlink-host --gui: a live position display (X, Y,
// Z, head angles, rotary table) with the last probed point, the measured
// points as a table (copied or saved as CSV) and as a picture with the
// script's nominal features, the host's events in words (the JSON lines one
// tab away), the driver's latest status and the script's progress in the
// status line, and buttons for the setup sheet and the terminal window. The
// driver's message boxes become real dialogs through ask_operator.
//
// What it shows is kept by the toolkit-free OperatorWindowModel.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/operator_window.h"
#include "platform/host/recorder.h"

class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace vex::ui {

class PointsPicture;

class HostMainWindow : public QMainWindow {
 public:
  HostMainWindow();
  // What the Setup and Terminal buttons do; what a close of the window does
  // (given what the model says a close means now).
  void setSetupAction(std::function<void()> action);
  void setTerminalAction(std::function<void()> action);
  using CloseAction = vex::host::OperatorWindowModel::CloseAction;
  void setCloseAction(std::function<void(CloseAction)> action) { onClose_ = std::move(action); }

  // The script: its number of commands (0: unknown), each command as it
  // starts and ends, and the end of all of them.
  void setCommandTotal(int total);
  void commandStarted(const std::string& name, const std::vector<std::string>& args,
                      const std::string& text);
  void commandFinished();
  void commandsDone();

  // A host event as reported (a point is the tip centre's) and as the driver
  // gave it (the machine position): readouts, hits and position reads
  // update the display, hits the points, status messages the status line,
  // and the events list. With one event, both are that one.
  void onEvent(const vex::host::Event& e, const vex::host::Event& machine);
  void onEvent(const vex::host::Event& e);
  // A line the host printed (JSON).
  void addLine(const std::string& line);
  void showStatus(const QString& text);

  // Copies the points as CSV to the clipboard; writes them to a file.
  void copyPoints();
  bool savePoints(const QString& path);

  bool closed() const { return closed_; }
  QString reading(const char* axis) const;  // "posX" ... "posTable", "lastPoint", "positionNote"
  QString progress() const;
  const vex::host::OperatorWindowModel& model() const { return model_; }
  QTableWidget* pointsTable() const { return points_; }
  QTableWidget* eventsTable() const { return events_; }
  QTabWidget* lowerTabs() const { return lowerTabs_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* value(const char* name);
  QWidget* buildPosition();
  QWidget* buildButtons();
  void refresh();
  void refreshPoints();
  void refreshEvents();
  void refreshStatus();
  void refreshPosition();
  void savePointsAs();

  vex::host::OperatorWindowModel model_;
  QTableWidget* points_ = nullptr;
  QTableWidget* events_ = nullptr;
  QPlainTextEdit* json_ = nullptr;
  QTabWidget* lowerTabs_ = nullptr;
  PointsPicture* picture_ = nullptr;
  QLabel* progress_ = nullptr;
  QPushButton* setup_ = nullptr;
  QPushButton* terminal_ = nullptr;
  std::function<void(CloseAction)> onClose_;
  size_t eventsShown_ = 0;  // the model's events_total() the list has taken
  bool closed_ = false;
};

// Shows a driver's message box: style 0 a notice with OK, any other style a
// question with Yes and No. Returns kHostButtonOk or kHostButtonDeclined. No
// procedure of the event loop runs while the operator decides.
int ask_operator(QWidget* parent, const std::string& text, int style);

}  // namespace vex::ui
