/*
 * Shows the operator a running script; the data live in model_, the widgets display it. Commands,
 * host events and printed lines go into the model first, then the refresh functions copy its state
 * out. Both tables are filled incrementally: the row count of points_ and eventsShown_ mark how
 * far each has got. The position labels are not members: buildPosition gives them object names,
 * and value() finds them by those names.
 */
#include "platform/ui/host_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <string>

#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/request_kinds.h"
#include "platform/host/event_loop.h"
#include "platform/ui/points_picture.h"

namespace vex::ui {
namespace {

constexpr int kJsonLines = 2000;  // lines the JSON tab keeps
constexpr int kReadingPointSize = 20;
constexpr int kPositionCheckMs = 250;
constexpr int kFitRows = 50;
constexpr int kCommandWidth = 170;  // the whole command is the cell's tool tip  // the points table
                                    // fits its columns to the first rows

// A tool tip of outside text (a controller's message, a script's line):
// shown as it is, never as markup.
QString plain_tip(const std::string& text) {
  return Qt::convertFromPlainText(QString::fromStdString(text), Qt::WhiteSpaceNormal);
}

struct Axis {
  const char* name;
  const char* label;
  const char* unit;
};
// The name is the label's object name and the key value() and reading() look up, so a change here
// must be made in refreshPosition and onEvent too.
constexpr Axis kAxes[] = {{"posX", "X", "mm"},  {"posY", "Y", "mm"},  {"posZ", "Z", "mm"},
                          {"posA", "A", "deg"}, {"posB", "B", "deg"}, {"posTable", "Table", "deg"}};

// The order must match the cells refreshPoints builds, which also addresses columns by number: 1
// is the command, 2 to 7 are X to K, 11 is the deviation.
const char* const kPointColumns[] = {"No.", "Command", "X",   "Y",    "Z",       "I",
                                     "J",   "K",       "Tip", "Time", "Feature", "Deviation"};
const char* const kEventColumns[] = {"Time", "Kind", "Text"};

QString number(double v, int decimals = 4) {
  return QString::number(v, 'f', decimals);
}

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

QTableWidget* table(const char* name, const char* const* columns, int count) {
  auto* t = new QTableWidget(0, count);
  t->setObjectName(name);
  QStringList headers;
  for (int i = 0; i < count; ++i) headers << QObject::tr(columns[i]);
  t->setHorizontalHeaderLabels(headers);
  t->verticalHeader()->setVisible(false);
  t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 4);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setWordWrap(false);
  return t;
}

// The row must exist already. Both column bounds are inclusive, so 0, 0 right-aligns the first
// column alone. The table takes ownership of the items.
void set_row(QTableWidget* t, int row, const QStringList& cells, int firstNumeric,
             int lastNumeric) {
  for (int c = 0; c < cells.size(); ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    if (c >= firstNumeric && c <= lastNumeric)
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t->setItem(row, c, item);
  }
}

}  // namespace

HostMainWindow::HostMainWindow() {
  setObjectName("hostWindow");
  setWindowTitle("vexlink-host");
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(buildPosition());
  layout->addWidget(buildButtons());

  points_ = table("points", kPointColumns, static_cast<int>(std::size(kPointColumns)));
  // The picture is handed the window's own model, so after new points refreshPoints merely asks it
  // to repaint.
  picture_ = new PointsPicture(model_);
  auto* split = new QSplitter(Qt::Horizontal);
  split->setObjectName("pointsSplit");
  split->addWidget(points_);
  split->addWidget(picture_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setSizes({820, 460});

  events_ = table("events", kEventColumns, static_cast<int>(std::size(kEventColumns)));
  events_->horizontalHeader()->setStretchLastSection(true);
  json_ = new QPlainTextEdit;
  json_->setObjectName("json");
  json_->setReadOnly(true);
  json_->setMaximumBlockCount(kJsonLines);
  json_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  json_->setLineWrapMode(QPlainTextEdit::NoWrap);
  lowerTabs_ = new QTabWidget;
  lowerTabs_->setObjectName("lowerTabs");
  lowerTabs_->addTab(events_, tr("Events"));
  lowerTabs_->addTab(json_, tr("JSON (standard output)"));

  auto* vertical = new QSplitter(Qt::Vertical);
  vertical->addWidget(split);
  vertical->addWidget(lowerTabs_);
  vertical->setStretchFactor(0, 3);
  vertical->setStretchFactor(1, 2);
  layout->addWidget(vertical, 1);
  setCentralWidget(central);
  statusBar()->setObjectName("statusLine");
  progress_ = new QLabel;
  progress_->setObjectName("progress");
  progress_->setTextFormat(Qt::PlainText);  // it quotes the script's line
  statusBar()->addPermanentWidget(progress_);
  resize(1280, 820);
  // A readout grows old without an event: look again now and then.
  auto* ageing = new QTimer(this);
  connect(ageing, &QTimer::timeout, this, [this] { refreshPosition(); });
  ageing->start(kPositionCheckMs);
}

// Lays the axes out in two blocks of three rows, a block being label, reading and unit. The
// readings stay "-" until there is a value to show.
QWidget* HostMainWindow::buildPosition() {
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
    // Room for a sign, five digits and the four decimals number() writes, so the columns do not
    // shift as the value changes length.
    reading->setMinimumWidth(QFontMetrics(big).horizontalAdvance("-00000.0000"));
    // For posB, row is 4: grid row 4 % 3 = 1 and first column 4 / 3 * 3 = 3, which puts it beside
    // Y.
    grid->addWidget(label, row % 3, row / 3 * 3);
    grid->addWidget(reading, row % 3, row / 3 * 3 + 1);
    grid->addWidget(new QLabel(a.unit), row % 3, row / 3 * 3 + 2);
    ++row;
  }
  auto* point = new QLabel("-");
  point->setObjectName("lastPoint");
  point->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  point->setToolTip(tr("The last probed point (ball centre, mm)"));
  grid->addWidget(new QLabel(tr("Last point")), 3, 0);
  grid->addWidget(point, 3, 1, 1, 5);
  auto* note = new QLabel;
  note->setObjectName("positionNote");
  note->setToolTip(
      tr("Readouts come while the machine is idle; in between X Y Z hold the last position "
         "the host learned"));
  grid->addWidget(note, 4, 0, 1, 6);
  grid->setColumnStretch(6, 1);
  return position;
}

QWidget* HostMainWindow::buildButtons() {
  auto* row = new QWidget;
  auto* buttons = new QHBoxLayout(row);
  buttons->setContentsMargins(0, 0, 0, 0);
  setup_ = new QPushButton(tr("&Setup..."));
  setup_->setObjectName("setupButton");
  terminal_ = new QPushButton(tr("&Terminal"));
  terminal_->setObjectName("terminalButton");
  auto* copy = new QPushButton(tr("&Copy points"));
  copy->setObjectName("copyPoints");
  copy->setToolTip(tr("The points table as CSV to the clipboard"));
  auto* save = new QPushButton(tr("Save points as &CSV..."));
  save->setObjectName("savePoints");
  connect(copy, &QPushButton::clicked, this, [this] { copyPoints(); });
  connect(save, &QPushButton::clicked, this, [this] { savePointsAs(); });
  for (QPushButton* b : {setup_, terminal_, copy, save}) buttons->addWidget(b);
  buttons->addStretch();
  return row;
}

// A further call adds a connection and does not replace the first, so a click would run both
// actions. The action is called unchecked and must not be empty.
void HostMainWindow::setSetupAction(std::function<void()> action) {
  connect(setup_, &QPushButton::clicked, this, [action] { action(); });
}

void HostMainWindow::setTerminalAction(std::function<void()> action) {
  connect(terminal_, &QPushButton::clicked, this, [action] { action(); });
}

// Gives null for an unknown name. Callers here use the result unchecked, so they must pass names
// that buildPosition sets.
QLabel* HostMainWindow::value(const char* name) {
  return findChild<QLabel*>(name);
}

QString HostMainWindow::reading(const char* axis) const {
  auto* label = findChild<QLabel*>(axis);
  return label ? label->text() : QString();
}

QString HostMainWindow::progress() const {
  return progress_->text();
}

void HostMainWindow::showStatus(const QString& text) {
  statusBar()->showMessage(text);
}

void HostMainWindow::setCommandTotal(int total) {
  model_.set_command_total(total);
  refreshStatus();
}

void HostMainWindow::commandStarted(const std::string& name, const std::vector<std::string>& args,
                                    const std::string& text) {
  model_.command_started(name, args, text, vex::clock::now_ms());
  refresh();
}

void HostMainWindow::commandFinished() {
  model_.command_finished(vex::clock::now_ms());
  refreshPosition();
}

// The model is told first: while it reports done(), refreshStatus does not write to the message
// area, so the hint below is not replaced by a later status.
void HostMainWindow::commandsDone() {
  model_.commands_done();
  refreshStatus();
  showStatus(tr("Commands done: close this window to end the host."));
}

void HostMainWindow::onEvent(const vex::host::Event& e) {
  onEvent(e, e);
}

// Both forms of the event enter the model with the same time before anything is redrawn. Readouts
// then skip the tables and the status line and update the position alone.
void HostMainWindow::onEvent(const vex::host::Event& e, const vex::host::Event& machine) {
  using vex::host::EventKind;
  const int64_t now = vex::clock::now_ms();
  model_.on_event(e, now);
  model_.on_machine_event(machine, now);
  if (e.kind != EventKind::UpdateReadouts) refresh();
  refreshPosition();
  // A position request's answer carries no table angle.
  if (e.kind == EventKind::UpdateReadouts) value("posTable")->setText(number(e.rotaryAngle));
}

// Without a position the labels keep their text, and a position without head angles leaves the
// last A and B standing. One clock reading serves both the note and the live check, so the two
// agree.
void HostMainWindow::refreshPosition() {
  const auto& p = model_.position();
  if (p) {
    value("posX")->setText(number(p->xyz[0]));
    value("posY")->setText(number(p->xyz[1]));
    value("posZ")->setText(number(p->xyz[2]));
    if (p->ab) {
      value("posA")->setText(number((*p->ab)[0]));
      value("posB")->setText(number((*p->ab)[1]));
    }
  }
  const int64_t now = vex::clock::now_ms();
  value("positionNote")->setText(q(model_.position_note(now)));
  // A position that is no live readout is drawn grey, so that it is not
  // taken for one at a glance.
  for (const char* axis : {"posX", "posY", "posZ"})
    value(axis)->setEnabled(!p || model_.position_live(now));
}

// Line ends are cut first, since appendPlainText starts a new paragraph itself and a trailing
// newline would leave a blank one. The model gets the same trimmed text and may add events for it.
void HostMainWindow::addLine(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  json_->appendPlainText(q(text));
  model_.on_line(text, vex::clock::now_ms());
  refreshEvents();
}

void HostMainWindow::refresh() {
  value("lastPoint")->setText(q(model_.last_point_text()));
  refreshPoints();
  refreshEvents();
  refreshStatus();
}

// Writes just the rows the table lacks, which relies on the model appending points and leaving
// earlier ones unchanged. With 3 rows shown and 5 points, rows 3 and 4 are filled.
void HostMainWindow::refreshPoints() {
  const auto& points = model_.points();
  int shown = points_->rowCount();
  if (shown == static_cast<int>(points.size())) return;
  points_->setRowCount(static_cast<int>(points.size()));
  for (int r = shown; r < points_->rowCount(); ++r) {
    const auto& p = points[static_cast<size_t>(r)];
    QStringList cells{QString::number(p.number), q(p.command)};
    for (double v : p.xyz) cells << number(v);
    // A point without ijk still yields three blank cells, so that the columns after it keep their
    // places.
    for (int k = 0; k < 3; ++k) cells << (p.ijk ? number((*p.ijk)[k]) : QString());
    cells << q(p.tip) << q(vex::host::clock_text(p.timeMs)) << q(p.feature)
          << (p.deviation ? QString::asprintf("%+.4f", *p.deviation) : QString());
    set_row(points_, r, cells, 2, 7);
    points_->item(r, 1)->setToolTip(plain_tip(p.command));
    // The deviation lies outside the numeric range given to set_row, so it is aligned here. Its
    // text takes the colour of the point's dot in the picture, a little darker.
    auto* dev = points_->item(r, 11);
    dev->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (p.deviation) dev->setForeground(PointsPicture::colour(p.deviation).darker(120));
  }
  // shown is the count before this batch: once 50 rows stood there, new points no longer change
  // the column widths.
  if (shown < kFitRows) {
    points_->resizeColumnsToContents();
    points_->setColumnWidth(1, std::min(points_->columnWidth(1), kCommandWidth));
  }
  points_->scrollToBottom();
  picture_->update();
}

// The running total, not the row count, tells what is new, since old rows are removed from the
// table. With a total of 12, 9 taken and 10 rows held, fresh is 3 and the loop starts at index 7.
// The limit to rows.size() keeps that start from wrapping below zero when more arrived than the
// model holds.
void HostMainWindow::refreshEvents() {
  const auto& rows = model_.events();
  size_t fresh = std::min(model_.events_total() - eventsShown_, rows.size());
  eventsShown_ = model_.events_total();
  if (fresh == 0) return;
  // Read before the inserts, so that the widths are set with the first batch and then left to the
  // operator.
  bool first = events_->rowCount() == 0;
  for (size_t i = rows.size() - fresh; i < rows.size(); ++i) {
    int r = events_->rowCount();
    events_->insertRow(r);
    set_row(events_, r,
            {q(vex::host::clock_text(rows[i].timeMs)), q(rows[i].kind), q(rows[i].text)}, 0, 0);
    events_->item(r, 2)->setToolTip(plain_tip(rows[i].text));  // a long text is cut at the edge
  }
  while (events_->rowCount() > static_cast<int>(vex::host::OperatorWindowModel::kMaxEvents))
    events_->removeRow(0);
  if (first) {
    events_->setColumnWidth(0, events_->fontMetrics().horizontalAdvance("00000.000 s") + 16);
    events_->setColumnWidth(1, events_->fontMetrics().horizontalAdvance("Question") + 24);
  }
  events_->scrollToBottom();
}

// The current command is appended only while the script runs and there is progress text to lead
// it.
void HostMainWindow::refreshStatus() {
  QString progress = q(model_.progress_text());
  if (!model_.done() && !progress.isEmpty()) progress += ": " + q(model_.current_command());
  progress_->setText(progress);
  if (!model_.done()) showStatus(q(model_.status()));
}

void HostMainWindow::copyPoints() {
  QApplication::clipboard()->setText(q(model_.csv()));
}

bool HostMainWindow::savePoints(const QString& path) {
  // Written beside it and renamed over it: a save that fails or a crash
  // leaves the file that was there, never a table cut short.
  QSaveFile f(path);
  // The temporary file is made in the target's directory, so a directory that cannot be written
  // fails here, before the CSV is built.
  if (!f.open(QIODevice::WriteOnly)) return false;
  const std::string text = model_.csv();
  // commit() alone renames a file whose last buffered bytes failed.
  if (f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !f.flush()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

void HostMainWindow::savePointsAs() {
  // The driver's timer and replies go on while the chooser is open, as
  // under the setup sheet.
  QString path =
      QFileDialog::getSaveFileName(this, tr("Save points"), "points.csv", tr("CSV files (*.csv)"));
  // An empty path means the operator cancelled. The CSV is built after the choice, so it includes
  // points that reached the model while the chooser was open.
  if (path.isEmpty()) return;
  if (!savePoints(path))
    QMessageBox::warning(this, windowTitle(), tr("%1 cannot be written.").arg(path));
}

void HostMainWindow::closeEvent(QCloseEvent* event) {
  // Set before the callback, so that code it runs already sees closed() as true. The model is
  // asked at this moment what the close means.
  closed_ = true;
  if (onClose_) onClose_(model_.close_action());
  QMainWindow::closeEvent(event);
}

int ask_operator(QWidget* parent, const std::string& text, int style) {
  // Lives until the function returns, so it spans the time the box is open on both paths.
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
  // Qt takes No as the escape button of a Yes/No box, so Escape or closing the box counts as
  // declined, while Enter takes the default, Yes.
  return box.exec() == QMessageBox::Yes ? kHostButtonOk : kHostButtonDeclined;
}

}  // namespace vex::ui
