/*
 * Shows a CTerminal's text in a scrolling Qt window and turns keys, menu choices and window events
 * into calls on a TerminalWindowModel. The model holds the scroll position, cell metrics and
 * stored settings; the widget measures the font and the viewport, passes them in, and copies the
 * resulting ranges to its scroll bars. Changed() is the common refresh after the text or a setting
 * changes: title, model, scroll bars, repaint. The widget registers itself as the terminal's view
 * on construction and withdraws on destruction, so the terminal must outlive it.
 */
#include "platform/ui/terminal_widget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "driver/host_api/terminal_buffer.h"
#include "platform/ui/placement.h"

namespace vex::ui {

using vex::host::FontDescription;
using vex::host::TerminalWindowModel;
using Key = TerminalWindowModel::Key;

namespace {

constexpr int kGeometrySaveDelayMs = 500;  // a drag saves once, at its end
constexpr int kFrameSettleMs = 200;        // the window manager has framed the window

// Keys without a counterpart become Other, which keyPressEvent leaves to the base class.
Key to_key(int qtKey) {
  switch (qtKey) {
    case Qt::Key_PageUp:
      return Key::PageUp;
    case Qt::Key_PageDown:
      return Key::PageDown;
    case Qt::Key_Up:
      return Key::Up;
    case Qt::Key_Down:
      return Key::Down;
    case Qt::Key_Delete:
      return Key::Delete;
    case Qt::Key_Print:
      return Key::Print;
    case Qt::Key_ScrollLock:
      return Key::ScrollLock;
    default:
      return Key::Other;
  }
}

}  // namespace

// Red is in the lowest byte, then green, then blue: 0xff8000 gives red 0, green 128, blue 255.
// from_qfont packs the colour in the same order.
QColor to_qcolor(unsigned long c) {
  return QColor(static_cast<int>(c & 0xff), static_cast<int>((c >> 8) & 0xff),
                static_cast<int>((c >> 16) & 0xff));
}

// Either sign of the height ends up as a pixel size, so -13 and 13 both give 13 pixels, and 0
// leaves Qt's default size. A weight of 0 means unset and becomes 400; others are held within 100
// to 900.
QFont to_qfont(const FontDescription& f) {
  QFont font(QString::fromStdString(f.faceName));
  if (f.height < 0) {
    font.setPixelSize(static_cast<int>(-f.height));
  } else if (f.height > 0) {
    font.setPixelSize(static_cast<int>(f.height));
  }
  font.setWeight(static_cast<QFont::Weight>(std::clamp<long>(f.weight ? f.weight : 400, 100, 900)));
  font.setItalic(f.italic != 0);
  font.setUnderline(f.underline != 0);
  font.setStrikeOut(f.strikeOut != 0);
  font.setFixedPitch(f.fixedPitch());
  if (f.fixedPitch()) font.setStyleHint(QFont::Monospace);
  return font;
}

// The reverse of to_qfont, with the height written as a negative pixel size. A font set in points
// reports a pixelSize of -1, so its size is taken from the font Qt resolved. Family and pitch also
// come from the resolved font, which may differ from the one requested.
FontDescription from_qfont(const QFont& font, const QColor& colour) {
  FontDescription f;
  f.colour = static_cast<unsigned long>(colour.red()) |
             static_cast<unsigned long>(colour.green()) << 8 |
             static_cast<unsigned long>(colour.blue()) << 16;
  int px = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  f.height = -px;
  f.weight = font.weight();
  f.italic = font.italic();
  f.underline = font.underline();
  f.strikeOut = font.strikeOut();
  f.pitchAndFamily =
      QFontInfo(font).fixedPitch() ? FontDescription::kFixedPitch : FontDescription::kVariablePitch;
  f.faceName = QFontInfo(font).family().toStdString();
  return f;
}

TerminalWidget::TerminalWidget(CTerminal& terminal) : terminal_(terminal), model_(terminal) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  // Closing this window must not count as closing the application's last one.
  setAttribute(Qt::WA_QuitOnClose, false);
  geometryTimer_.setSingleShot(true);
  // Runs once the window has been still for the save delay. A minimised, maximised or hidden
  // window is skipped, so its passing geometry does not replace the stored one. QRect's right()
  // and bottom() are the last pixel inside, hence the + 1: left 100 and width 640 give right()
  // 739, saved as 740.
  connect(&geometryTimer_, &QTimer::timeout, this, [this] {
    if (isMinimized() || isMaximized() || !isVisible()) return;
    QRect g = frameGeometry();
    QRect desk = screen() ? screen()->virtualGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    model_.SaveRect({g.left(), g.top(), g.right() + 1, g.bottom() + 1},
                    {desk.left(), desk.top(), desk.right() + 1, desk.bottom() + 1});
  });
  if (auto stored = model_.LoadFont()) {
    applyFont(to_qfont(*stored), to_qcolor(stored->colour));
  } else {
    applyFont(QFontDatabase::systemFont(QFontDatabase::FixedFont),
              palette().color(QPalette::WindowText));
  }
  // Registered last, so a call from the terminal finds the font and cell metrics already set.
  terminal_.SetView(this);
}

// Another view may have taken over meanwhile; only this widget's own registration is removed.
TerminalWidget::~TerminalWidget() {
  if (terminal_.View() == this) terminal_.SetView(nullptr);
}

bool TerminalWidget::Create(CTerminal&) {
  if (auto r = model_.LoadRect()) {
    // The stored rectangle is the window's frame: the frame goes to its
    // corner, and the client is made smaller by the frame once it is known.
    restored_ = QRect(r->left, r->top, r->right - r->left, r->bottom - r->top);
    move(restored_->topLeft());
    resize(restored_->size());
  } else {
    // Nothing is stored yet: wide enough for a whole line plus the vertical scroll bar, which is
    // always shown.
    resize(model_.MaximisedWidth() + verticalScrollBar()->sizeHint().width(), 400);
  }
  applyTitleAndTopMost();
  return true;
}

// Automatic placement happens once, on the first showing and only without a stored rectangle, so a
// window the user has moved keeps its place when hidden and shown again. The restored size is
// corrected later, because the frame's size is unknown until the window is on screen.
void TerminalWidget::ShowWindow() {
  applyTitleAndTopMost();
  if (!restored_ && !placed_) place_beside_others(this);
  placed_ = true;
  show();
  if (restored_) QTimer::singleShot(kFrameSettleMs, this, [this] { fitRestoredFrame(); });
}

// Subtracts the frame from the stored size: 660 x 430 with a frame adding 2 x 30 leaves a client
// of 658 x 400. Clearing restored_ makes this happen once, even if ShowWindow queued it twice.
void TerminalWidget::fitRestoredFrame() {
  if (!restored_) return;
  QSize frame = frameGeometry().size() - geometry().size();
  resize(restored_->size() - frame);
  move(restored_->topLeft());
  restored_.reset();
}

void TerminalWidget::HideWindow() {
  hide();
}

// The model hears of the new text before the scroll bars are set, since their ranges come from the
// model.
void TerminalWidget::Changed() {
  applyTitleAndTopMost();
  model_.TextChanged();
  syncScrollBars();
  viewport()->update();
}

void TerminalWidget::applyTitleAndTopMost() {
  setWindowTitle(QString::fromStdString(terminal_.WindowTitle()));
  // The flag is touched only when it really changes; otherwise each new piece of text would hide
  // and show the window again.
  if (terminal_.topMost != topMostShown_) {
    topMostShown_ = terminal_.topMost;
    bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topMostShown_);
    if (visible) show();  // changing the flags hides a window
  }
}

void TerminalWidget::applyFont(const QFont& font, const QColor& colour) {
  font_ = font;
  colour_ = colour;
  // The cell a character takes when a line is drawn: the average width is
  // rounded, the glyphs' advance is not, and a whole line must fit.
  QFontMetricsF fm(font_);
  const QString sample(TerminalBuffer::kLineWidth, QChar('M'));
  // Averages the advance over a full line and rounds up, so 7.8 pixels a character gives a cell of
  // 8.
  int charWidth = static_cast<int>(std::ceil(fm.horizontalAdvance(sample) / sample.size()));
  QFontMetrics whole(font_);
  // The width is kept at 1 or more because syncScrollBars divides by it.
  model_.SetMetrics(std::max({1, charWidth, whole.averageCharWidth()}),
                    whole.height() + whole.leading(), QFontInfo(font_).fixedPitch());
  syncScrollBars();
  viewport()->update();
}

// Setting a range or value makes Qt call scrollContentsBy, which would send half-updated positions
// back to the model; syncing_ blocks that. The model is resized first, as the ranges depend on the
// visible area, and each range precedes its value, which Qt would otherwise clamp to the old
// range.
void TerminalWidget::syncScrollBars() {
  syncing_ = true;
  model_.Resize(viewport()->width(), viewport()->height());
  verticalScrollBar()->setRange(0, model_.LastFirstLine());
  verticalScrollBar()->setPageStep(std::max(1, model_.VisibleLines()));
  verticalScrollBar()->setValue(model_.FirstLine());
  horizontalScrollBar()->setRange(0, model_.LastFirstColumn());
  // An eighth of the visible columns: a 640 pixel viewport with 8 pixel cells shows 80, so the
  // step is 10.
  horizontalScrollBar()->setPageStep(std::max(1, viewport()->width() / model_.CharWidth() / 8));
  horizontalScrollBar()->setValue(model_.FirstColumn());
  syncing_ = false;
}

// Reached when the user moves a bar. The model takes both positions and the viewport is repainted
// whole, so the base class is not asked to shift pixels.
void TerminalWidget::scrollContentsBy(int, int) {
  if (syncing_) return;
  model_.ScrollVertical(TerminalWindowModel::Scroll::Thumb, verticalScrollBar()->value());
  model_.ScrollHorizontal(TerminalWindowModel::Scroll::Thumb, horizontalScrollBar()->value());
  viewport()->update();
}

// Draws from the model's first line down to the bottom edge, using one snapshot for the whole
// pass. If the text has become shorter than the first line's index, nothing is drawn.
void TerminalWidget::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  p.setFont(font_);
  p.setPen(colour_);
  QFontMetrics fm(font_);
  const std::vector<std::string> lines = terminal_.Snapshot();
  const int h = model_.LineHeight();
  // Moves the text left by the hidden columns: first column 10 with 8 pixel cells starts at -80.
  const int x = -model_.FirstColumn() * model_.CharWidth();
  int y = 0;
  for (size_t i = static_cast<size_t>(model_.FirstLine()); i < lines.size(); ++i) {
    if (y > viewport()->height()) break;
    // drawText takes the baseline, so the ascent is added to the top of the row.
    p.drawText(x, y + fm.ascent(),
               QString::fromUtf8(lines[i].data(), static_cast<int>(lines[i].size())));
    y += h;
  }
}

void TerminalWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The model learns how much width the frame and scroll bar take before it is asked for the
  // limit.
  model_.SetFrameExtra(width() - viewport()->width());
  if (width() > model_.MaximisedWidth()) {
    // Resizing brings a new resize event, which does the scroll bar update and the save, so this
    // one stops here.
    resize(model_.MaximisedWidth(), height());
    return;
  }
  syncScrollBars();
  saveGeometrySoon();
}

void TerminalWidget::moveEvent(QMoveEvent* event) {
  QAbstractScrollArea::moveEvent(event);
  saveGeometrySoon();
}

// Each call restarts the timer, so a series of moves ends in one save. Moves before the window is
// shown, such as those in Create, start none.
void TerminalWidget::saveGeometrySoon() {
  if (isVisible()) geometryTimer_.start(kGeometrySaveDelayMs);
}

// The zero timer waits until Qt has finished this state change before the state is changed again.
void TerminalWidget::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMaximized()) {
    // Maximising gives the width of a whole line, not the whole screen.
    QTimer::singleShot(0, this, [this] {
      showNormal();
      resize(model_.MaximisedWidth(), height());
    });
  }
}

// A key the model knows is consumed here; scroll bars and view then follow the position it may
// have moved.
void TerminalWidget::keyPressEvent(QKeyEvent* event) {
  Key key = to_key(event->key());
  if (key == Key::Other) return QAbstractScrollArea::keyPressEvent(event);
  model_.KeyPressed(key);
  syncScrollBars();
  viewport()->update();
}

// Auto-repeat also sends releases, which are dropped so that holding a key does not repeat its
// command. Saving is done here because it may need a dialog.
void TerminalWidget::keyReleaseEvent(QKeyEvent* event) {
  if (event->isAutoRepeat()) return;
  int command = model_.KeyReleased(to_key(event->key()));
  if (command == TerminalWindowModel::kSave) chooseSaveFile();
  if (command != TerminalWindowModel::kNone) Changed();
}

// Built anew for each opening, so the ticks show the model's current state. An item whose command
// is kNone stands for a separator.
QMenu* TerminalWidget::buildMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName("terminalMenu");
  for (const auto& item : model_.Menu()) {
    if (item.command == TerminalWindowModel::kNone) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromStdString(item.text));
    a->setData(item.command);
    bool checkable = item.command == TerminalWindowModel::kPause ||
                     item.command == TerminalWindowModel::kTopMost;
    // Must come before setChecked, which does nothing on an action that is not checkable.
    // setChecked does not emit triggered, so building the menu runs no command.
    a->setCheckable(checkable);
    a->setChecked(item.checked);
    int command = item.command;
    connect(a, &QAction::triggered, this, [this, command] { runCommand(command); });
  }
  return menu;
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  QMenu* menu = buildMenu();
  // popup() returns at once, so the menu has to outlive this function; it deletes itself on
  // closing.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPosition().toPoint());
}

// Each known command ends in Changed(), even after a cancelled dialog; an unknown one returns
// without a refresh.
void TerminalWidget::runCommand(int command) {
  switch (command) {
    case TerminalWindowModel::kClear:
      model_.Clear();
      break;
    case TerminalWindowModel::kPause:
      model_.TogglePause();
      break;
    case TerminalWindowModel::kTopMost:
      model_.ToggleTopMost();
      break;
    case TerminalWindowModel::kFont:
      chooseFont();
      break;
    case TerminalWindowModel::kSave:
      chooseSaveFile();
      break;
    default:
      return;
  }
  Changed();
}

// The font dialog gives no colour, so the current one is kept and saved with the new font.
// Cancelling changes and stores nothing.
void TerminalWidget::chooseFont() {
  bool ok = false;
  QFont chosen = QFontDialog::getFont(&ok, font_, this);
  if (!ok) return;
  applyFont(chosen, colour_);
  model_.SaveFont(from_qfont(font_, colour_));
}

// A path already in savePath_ is used without asking. Otherwise the dialog proposes the model's
// default name and adds txt when no suffix is typed; cancelling leaves without saving.
void TerminalWidget::chooseSaveFile() {
  QString path = savePath_;
  if (path.isEmpty()) {
    QFileDialog dialog(this, tr("Save"), QString(), tr("Text files (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("txt");
    dialog.selectFile(TerminalWindowModel::kSaveName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    path = dialog.selectedFiles().front();
  }
  model_.Save(path.toStdString());
}

void TerminalWidget::closeEvent(QCloseEvent* event) {
  // The window stays: its owner decides, or Top most toggles.
  event->ignore();
  // Close() may change the terminal's topMost, which Changed() then carries over to the window
  // flag.
  model_.Close();
  Changed();
}

}  // namespace vex::ui
