// The terminal window as a Qt widget: draws CTerminal's line buffer and hands
// the operator's input to the toolkit-free TerminalWindowModel.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QTimer>
#include <optional>
#include <string>

#include "driver/host_api/terminal.h"
#include "platform/host/terminal_window.h"

class QMenu;

namespace vex::ui {

// Font descriptions of the store to and from Qt fonts.
QFont to_qfont(const vex::host::FontDescription& font);
vex::host::FontDescription from_qfont(const QFont& font, const QColor& colour);
QColor to_qcolor(unsigned long colour);  // 0x00BBGGRR

class TerminalWidget : public QAbstractScrollArea, public TerminalView {
 public:
  explicit TerminalWidget(CTerminal& terminal);
  ~TerminalWidget() override;

  // TerminalView.
  bool Create(CTerminal& terminal) override;
  void ShowWindow() override;
  void HideWindow() override;
  void Changed() override;

  // The context menu as it would pop up now (tests, screenshots).
  QMenu* buildMenu();
  void runCommand(int command);
  vex::host::TerminalWindowModel& model() { return model_; }
  const QFont& textFont() const { return font_; }
  // The file the next Save writes without asking (tests); empty: ask.
  void setSavePath(const QString& path) { savePath_ = path; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void applyFont(const QFont& font, const QColor& colour);
  void syncScrollBars();
  void applyTitleAndTopMost();
  void saveGeometrySoon();
  void chooseFont();
  void chooseSaveFile();
  void fitRestoredFrame();

  CTerminal& terminal_;
  vex::host::TerminalWindowModel model_;
  QFont font_;
  QColor colour_;
  QTimer geometryTimer_;
  QString savePath_;
  std::optional<QRect> restored_;  // a stored rectangle still to fit to the frame
  bool syncing_ = false;
  bool topMostShown_ = false;
  bool placed_ = false;  // beside the other windows, when nothing places it
};

}  // namespace vex::ui
