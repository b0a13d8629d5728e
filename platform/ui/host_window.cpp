/*
 * Builds the operator's main window, fills it from host events and shows the driver's message
 * boxes as modal dialogs. The constructor names each reading label, and later code finds a label
 * by that name alone, since no pointers to the readings are kept. onEvent sends an event to the
 * status line, the last-point label or the axis readings, while printed lines reach the event pane
 * separately through addLine. ask_operator stands apart from the window and shares no state with
 * it.
 */
#include "platform/ui/host_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "driver/host_api/host_services.h"
#include "driver/host_api/request_kinds.h"
#include "platform/host/event_loop.h"

namespace vex::ui {
namespace {

constexpr int kEventLines = 500;  // lines the event pane keeps
constexpr int kReadingPointSize = 20;

struct Axis {
  const char* name;
  const char* label;
  const char* unit;
};
// The order sets the place on screen: the first three entries fill the left block from top to
// bottom, the next three the right one. onEvent looks the names up as literals and uses the result
// untested, so both must change together.
constexpr Axis kAxes[] = {{"posX", "X", "mm"},  {"posY", "Y", "mm"},  {"posZ", "Z", "mm"},
                          {"posA", "A", "deg"}, {"posB", "B", "deg"}, {"posTable", "Table", "deg"}};

QString number(double v) {
  return QString::number(v, 'f', 4);
}

}  // namespace

HostMainWindow::HostMainWindow() {
  setObjectName("hostWindow");
  setWindowTitle("vexlink-host");
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  auto* position = new QGroupBox(tr("Position"));
  auto* grid = new QGridLayout(position);
  QFont big = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  big.setPointSize(kReadingPointSize);
  int row = 0;
  for (const Axis& a : kAxes) {
    auto* label = new QLabel(a.label);
    label->setFont(big);
    auto* reading = new QLabel("-");
    reading->setObjectName(a.name);
    reading->setFont(big);
    reading->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    reading->setMinimumWidth(QFontMetrics(big).horizontalAdvance("-00000.0000"));
    // Integer division comes first, so the sixth entry (row 5) gets grid row 5 % 3 = 2 and first
    // column 5 / 3 * 3 = 3, with its reading in column 4 and its unit in column 5.
    grid->addWidget(label, row % 3, row / 3 * 3);
    grid->addWidget(reading, row % 3, row / 3 * 3 + 1);
    grid->addWidget(new QLabel(a.unit), row % 3, row / 3 * 3 + 2);
    ++row;
  }
  auto* point = new QLabel("-");
  point->setObjectName("lastPoint");
  point->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  grid->addWidget(new QLabel(tr("Last point")), 3, 0);
  grid->addWidget(point, 3, 1, 1, 5);
  layout->addWidget(position);
  auto* buttons = new QHBoxLayout;
  setup_ = new QPushButton(tr("&Setup..."));
  setup_->setObjectName("setupButton");
  terminal_ = new QPushButton(tr("&Terminal"));
  terminal_->setObjectName("terminalButton");
  buttons->addWidget(setup_);
  buttons->addWidget(terminal_);
  buttons->addStretch();
  layout->addLayout(buttons);
  events_ = new QPlainTextEdit;
  events_->setObjectName("events");
  events_->setReadOnly(true);
  events_->setMaximumBlockCount(kEventLines);
  events_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  events_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(events_, 1);
  setCentralWidget(central);
  statusBar()->setObjectName("statusLine");
  resize(820, 560);
}

// A further call adds a connection and replaces none, so one click would then run both actions.
// The action is called untested and must not be empty.
void HostMainWindow::setSetupAction(std::function<void()> action) {
  connect(setup_, &QPushButton::clicked, this, [action] { action(); });
}

void HostMainWindow::setTerminalAction(std::function<void()> action) {
  connect(terminal_, &QPushButton::clicked, this, [action] { action(); });
}

QLabel* HostMainWindow::value(const char* name) {
  return findChild<QLabel*>(name);
}

// Gives "-" until the first value arrives, and an empty string when no label has that name.
QString HostMainWindow::reading(const char* axis) const {
  auto* label = findChild<QLabel*>(axis);
  return label ? label->text() : QString();
}

void HostMainWindow::showStatus(const QString& text) {
  statusBar()->showMessage(text);
}

void HostMainWindow::onEvent(const vex::host::Event& e) {
  using vex::host::EventKind;
  if (e.kind == EventKind::StatusMessage) return showStatus(QString::fromStdString(e.text));
  if (e.kind == EventKind::StorePoint && e.xyz && e.id != kKindPosition) {
    const auto& p = *e.xyz;
    value("lastPoint")->setText(number(p[0]) + "  " + number(p[1]) + "  " + number(p[2]));
    return;
  }
  // Readouts, and the answer to a position request, say where the machine is.
  bool position = e.kind == EventKind::UpdateReadouts ||
                  (e.kind == EventKind::StorePoint && e.id == kKindPosition);
  if (!position) return;
  // Coordinates and head angles are each optional; an absent part leaves its previous reading on
  // display.
  if (e.xyz) {
    value("posX")->setText(number((*e.xyz)[0]));
    value("posY")->setText(number((*e.xyz)[1]));
    value("posZ")->setText(number((*e.xyz)[2]));
  }
  if (e.ab) {
    value("posA")->setText(number((*e.ab)[0]));
    value("posB")->setText(number((*e.ab)[1]));
  }
  // A position request's answer carries no table angle.
  if (e.kind == EventKind::UpdateReadouts) value("posTable")->setText(number(e.rotaryAngle));
}

// appendPlainText starts a new paragraph by itself, so a line end left in the text would show as a
// blank line: "ok\r\n" is added as "ok".
void HostMainWindow::addLine(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  events_->appendPlainText(QString::fromStdString(text));
}

void HostMainWindow::closeEvent(QCloseEvent* event) {
  // Set before the callback, so that an action asking closed() already gets true.
  closed_ = true;
  if (onClose_) onClose_();
  QMainWindow::closeEvent(event);
}

int ask_operator(QWidget* parent, const std::string& text, int style) {
  vex::loop::Hold hold;
  QMessageBox box(parent);
  box.setObjectName("driverMessage");
  box.setWindowTitle("vexlink");
  box.setTextFormat(Qt::PlainText);  // a controller's text is never markup
  box.setText(QString::fromStdString(text));
  if (style == 0) {
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return kHostButtonOk;
  }
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  // Anything but Yes, closing the box with Escape included, counts as declined.
  return box.exec() == QMessageBox::Yes ? kHostButtonOk : kHostButtonDeclined;
}

}  // namespace vex::ui
