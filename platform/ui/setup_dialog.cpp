/*
 * Builds a tabbed dialog over a SetupSheet and edits the sheet's pages in place. Each builder
 * fills its widgets from a page first and connects them afterwards, so from then on a change
 * writes straight into the page's field and calls edited(), which sets the Apply button. OK and
 * Apply both go through applyPages(), which lets the sheet accept or refuse and then runs the
 * refreshers to show text the pages may have rewritten. The handlers hold references to the pages,
 * so the sheet must outlive the dialog. RunModal at the end wraps all this in one blocking call.
 */
#include "platform/ui/setup_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/ui/placement.h"

namespace vex::ui {
namespace {

constexpr int kMinimumWidth = 460;  // every tab title in view

// Reads the bytes as UTF-8; toStdString() in the handlers writes them back the same way.
QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// An index outside the list selects nothing instead of a wrong entry: with 4 choices, 0 to 3 are
// taken, while 4 or -1 leaves the box blank. The items and the index are set before a caller
// connects, so filling the box triggers no handler.
QComboBox* combo(const std::vector<std::string>& choices, int current, const char* name) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  for (const auto& c : choices) box->addItem(q(c));
  box->setCurrentIndex(current >= 0 && current < box->count() ? current : -1);
  return box;
}

// The text goes in through the constructor, before a caller can connect textChanged, so the first
// fill does not count as an edit.
QLineEdit* line(const std::string& text, const char* name) {
  auto* edit = new QLineEdit(q(text));
  edit->setObjectName(name);
  return edit;
}

// The pages' messages hold typed text: shown as plain text, never markup.
void tell(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, parent->windowTitle(), text, QMessageBox::Ok, parent);
  box.setObjectName("setupMessage");
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void warn(QWidget* parent, const QString& text) {
  tell(parent, text, QMessageBox::Warning);
}

// The state is set before the caller connects toggled, so an initially ticked box does not report
// an edit.
QCheckBox* check(const QString& label, bool on, const char* name) {
  auto* box = new QCheckBox(label);
  box->setObjectName(name);
  box->setChecked(on);
  return box;
}

}  // namespace

// The pages are built while buttons_ is still null, so no builder may cause a call to edited(),
// which dereferences it. The closing edited() gives Apply its first state once the buttons exist.
SetupDialog::SetupDialog(SetupSheet& sheet, QWidget* parent) : QDialog(parent), sheet_(sheet) {
  setObjectName("setupSheet");
  setWindowTitle(q(sheet.Caption()));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget;
  // Tabs are added in page order, one for each page, so a tab's index equals its page's index.
  // applyPages() relies on this to bring the refusing page forward.
  for (int i = 0; i < sheet.PageCount(); ++i) {
    SetupPage& page = sheet.Page(i);
    tabs_->addTab(buildPage(page), q(page.Title()));
  }
  layout->addWidget(tabs_);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                  QDialogButtonBox::Apply);
  layout->addWidget(buttons_);
  setMinimumWidth(kMinimumWidth);
  // OK closes the dialog only when applyPages() succeeds; after a refusal it stays open on the
  // page concerned. Cancel closes it without calling Apply on the sheet.
  connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
    if (applyPages()) accept();
  });
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons_->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
          [this] { applyPages(); });
  edited();
}

// Apply returns a negative number when no page refuses, otherwise the index of the refusing page,
// with the reason in message. A result of 2, for example, selects the third tab, shows the warning
// and returns false, which keeps OK from closing the dialog.
bool SetupDialog::applyPages() {
  std::string message;
  int refused = sheet_.Apply(message);
  // The fields are refreshed after a refusal too, before the message box opens, so the user sees
  // what the pages now hold.
  for (auto& r : refreshers_) r();
  edited();
  if (refused < 0) return true;
  tabs_->setCurrentIndex(refused);
  warn(this, q(message));
  return false;
}

// The |= does not short-circuit, so IsModified() is asked of every page on each call. Apply is
// enabled as soon as one page answers true.
void SetupDialog::edited() {
  bool modified = false;
  for (int i = 0; i < sheet_.PageCount(); ++i) modified |= sheet_.Page(i).IsModified();
  buttons_->button(QDialogButtonBox::Apply)->setEnabled(modified);
}

// The casts are unchecked: Kind() must match the page's real class. A new kind needs its own case
// here; without one it gets the blank widget below.
QWidget* SetupDialog::buildPage(SetupPage& page) {
  switch (page.Kind()) {
    case SetupPageKind::Comm:
      return buildComm(static_cast<SetupCommPage&>(page));
    case SetupPageKind::Axis:
      return buildAxis(static_cast<SetupAxisPage&>(page));
    case SetupPageKind::Debug:
      return buildDebug(static_cast<SetupDebugPage&>(page));
    case SetupPageKind::VolComp:
      return buildVolComp(static_cast<SetupVolCompPage&>(page));
    case SetupPageKind::Scale:
    case SetupPageKind::Wrist:
      return buildValues(static_cast<SetupValuesPage&>(page));
  }
  // An empty widget still takes up a tab, which keeps tab and page indexes equal.
  return new QWidget;
}

// The four plain boxes store the chosen index, while the baud rate is stored as text, because the
// user may type one that is not in the list.
QWidget* SetupDialog::buildComm(SetupCommPage& page) {
  auto* w = new QWidget;
  w->setObjectName("commPage");
  auto* form = new QFormLayout(w);
  auto* port = combo(page.PortChoices(), page.port, "port");
  // No entry is preselected, as the page holds text and not an index. The box must be editable
  // before setEditText, which has no effect on a box without an edit field.
  auto* baud = combo(page.BaudChoices(), -1, "baud");
  baud->setEditable(true);
  baud->setEditText(q(page.baud));
  auto* parity = combo(page.ParityChoices(), page.parity, "parity");
  auto* bits = combo(page.DataBitsChoices(), page.dataBits, "dataBits");
  auto* stop = combo(page.StopBitsChoices(), page.stopBits, "stopBits");
  auto* composed = line(page.Composed(), "composed");
  composed->setReadOnly(true);
  form->addRow(tr("Port"), port);
  form->addRow(tr("Baud rate"), baud);
  form->addRow(tr("Parity"), parity);
  form->addRow(tr("Data bits"), bits);
  form->addRow(tr("Stop bits"), stop);
  form->addRow(tr("Specification"), composed);
  // Each connection below keeps its own copy of this lambda, so it may outlive the function; page
  // is held by reference. The handlers store their field before calling it, so Composed() works
  // from the new value.
  auto update = [this, &page, composed] {
    composed->setText(q(page.Composed()));
    edited();
  };
  connect(port, &QComboBox::currentIndexChanged, this, [&page, update](int i) {
    page.port = i;
    update();
  });
  // editTextChanged covers both typing and picking from the list, since a pick also replaces the
  // edit text.
  connect(baud, &QComboBox::editTextChanged, this, [&page, update](const QString& t) {
    page.baud = t.toStdString();
    update();
  });
  connect(parity, &QComboBox::currentIndexChanged, this, [&page, update](int i) {
    page.parity = i;
    update();
  });
  connect(bits, &QComboBox::currentIndexChanged, this, [&page, update](int i) {
    page.dataBits = i;
    update();
  });
  connect(stop, &QComboBox::currentIndexChanged, this, [&page, update](int i) {
    page.stopBits = i;
    update();
  });
  // The text is replaced only when it differs, because setting it again would move the cursor to
  // the end. A real replacement runs the handler above, which merely stores the same text back.
  refreshers_.push_back([&page, baud, composed] {
    if (baud->currentText() != q(page.baud)) baud->setEditText(q(page.baud));
    composed->setText(q(page.Composed()));
  });
  return w;
}

// The index in each box is the value stored in page.axis, so the order of AxisChoices() gives that
// number its meaning. The description is asked for again after each choice, as it depends on the
// page's current state.
QWidget* SetupDialog::buildAxis(SetupAxisPage& page) {
  auto* w = new QWidget;
  w->setObjectName("axisPage");
  auto* layout = new QVBoxLayout(w);
  auto* intro =
      new QLabel(tr("Which controller axis, and in which sense, carries each of the "
                    "host's axes. Every position to and from the controller passes "
                    "this mapping."));
  intro->setWordWrap(true);
  layout->addWidget(intro);
  auto* form = new QFormLayout;
  static const char* const kNames[] = {"axisX", "axisY", "axisZ"};
  static const char* const kLabels[] = {"Host X is controller axis", "Host Y is controller axis",
                                        "Host Z is controller axis"};
  auto* description = new QLabel(q(page.Description()));
  description->setObjectName("axisDescription");
  description->setWordWrap(true);
  description->setFrameShape(QFrame::StyledPanel);
  description->setMargin(8);
  for (int k = 0; k < 3; ++k) {
    auto* box = combo(page.AxisChoices(), page.axis[k], kNames[k]);
    form->addRow(tr(kLabels[k]), box);
    // k is captured by value, since the loop variable is gone by the time the signal fires.
    connect(box, &QComboBox::currentIndexChanged, this, [this, &page, k, description](int i) {
      page.axis[k] = i;
      description->setText(q(page.Description()));
      edited();
    });
  }
  layout->addLayout(form);
  layout->addWidget(description);
  layout->addStretch();
  return w;
}

// The two check boxes stand in the label column of the form, each beside the text field it belongs
// to. Ticking a box does not enable or disable its field.
QWidget* SetupDialog::buildDebug(SetupDebugPage& page) {
  auto* w = new QWidget;
  w->setObjectName("debugPage");
  auto* form = new QFormLayout(w);
  auto* log = check(tr("Write the debug log to"), page.log, "debugLog");
  log->setToolTip("DebugLog, DebugFile");
  auto* file = line(page.file, "debugFile");
  auto* window = check(tr("Show the terminal window, titled"), page.window, "debugWindow");
  window->setToolTip("DebugWindow, DebugTitle");
  auto* title = line(page.title, "debugTitle");
  auto levels = page.LevelChoices();
  auto* pos = combo(levels, page.posReport, "debugPosReport");
  auto* cpu = combo(levels, page.cpu, "debugCPU");
  auto* cmm = combo(levels, page.cmm, "debugCMM");
  auto* reset = check(tr("Have the host start its log afresh (DebugLogReset)"), page.logReset,
                      "debugLogReset");
  pos->setToolTip(tr("Any level but the first logs each idle position request"));
  form->addRow(log, file);
  form->addRow(window, title);
  form->addRow(tr("Position requests in the log (DebugPosReport)"), pos);
  form->addRow(tr("Processor detail, kept for the host (DebugCPU)"), cpu);
  form->addRow(tr("Controller detail, kept for the host (DebugCMM)"), cmm);
  form->addRow(reset);
  // The three helpers tie a widget to a page field. Capturing the reference parameter by reference
  // binds to the page's own member, so the connection remains valid after the helper returns, for
  // as long as the page lives.
  auto flag = [this](QCheckBox* box, bool& field) {
    connect(box, &QCheckBox::toggled, this, [this, &field](bool on) {
      field = on;
      edited();
    });
  };
  auto text = [this](QLineEdit* edit, std::string& field) {
    connect(edit, &QLineEdit::textChanged, this, [this, &field](const QString& t) {
      field = t.toStdString();
      edited();
    });
  };
  auto level = [this](QComboBox* box, int& field) {
    connect(box, &QComboBox::currentIndexChanged, this, [this, &field](int i) {
      field = i;
      edited();
    });
  };
  // Connected last, when the widgets already show the page's values, so building the tab does not
  // reach edited() too early.
  flag(log, page.log);
  flag(window, page.window);
  flag(reset, page.logReset);
  text(file, page.file);
  text(title, page.title);
  level(pos, page.posReport);
  level(cpu, page.cpu);
  level(cmm, page.cmm);
  return w;
}

// The method number serves as the button's id in the group, so a click hands page.method its new
// value directly, whatever the order of the radio buttons. The offsets box and the test button
// follow the method.
QWidget* SetupDialog::buildVolComp(SetupVolCompPage& page) {
  auto* w = new QWidget;
  w->setObjectName("volCompPage");
  auto* layout = new QVBoxLayout(w);
  auto* methods = new QGroupBox(tr("Method (VolCompMethod)"));
  auto* methodLayout = new QVBoxLayout(methods);
  // The group is no widget and no layout adopts it, so the page widget is made its parent and
  // frees it.
  auto* group = new QButtonGroup(w);
  for (const auto& m : page.Methods()) {
    auto* radio = new QRadioButton(q(m.label));
    radio->setObjectName(QString("method%1").arg(m.number));
    radio->setChecked(page.method == m.number);
    group->addButton(radio, m.number);
    methodLayout->addWidget(radio);
  }
  layout->addWidget(methods);
  auto* offsets = new QGroupBox(tr("Offsets (mm)"));
  offsets->setObjectName("offsets");
  auto* form = new QFormLayout(offsets);
  static const char* const kNames[] = {"offsetX", "offsetY", "offsetZ"};
  static const char* const kLabels[] = {"X", "Y", "Z"};
  for (int k = 0; k < 3; ++k) {
    auto* edit = line(page.offset[k], kNames[k]);
    form->addRow(kLabels[k], edit);
    connect(edit, &QLineEdit::textChanged, this, [this, &page, k](const QString& t) {
      page.offset[k] = t.toStdString();
      edited();
    });
    // Shows the offset as the page holds it after an Apply, and leaves an unchanged field alone so
    // that its cursor stays put.
    refreshers_.push_back([&page, edit, k] {
      if (edit->text() != q(page.offset[k])) edit->setText(q(page.offset[k]));
    });
  }
  offsets->setEnabled(page.OffsetsEnabled());
  layout->addWidget(offsets);
  auto* flag = check(q(page.FlagLabel()), page.flag, "volFlag");
  layout->addWidget(flag);
  auto* test = new QPushButton;
  test->setObjectName("testFile");
  // Run once now and again after each change of method, because the file name is asked of the page
  // each time. An empty name gives the caption without a file.
  auto label = [&page, test] {
    std::string file = page.TestFileName();
    test->setText(file.empty() ? tr("Test (no file)") : tr("Test %1").arg(q(file)));
  };
  label();
  layout->addWidget(test);
  layout->addStretch();
  // The method is stored first, as OffsetsEnabled() and TestFileName() are asked again right after
  // it. idClicked reports clicks only, not the setChecked calls above.
  connect(group, &QButtonGroup::idClicked, this, [this, &page, offsets, label](int id) {
    page.method = id;
    offsets->setEnabled(page.OffsetsEnabled());
    label();
    edited();
  });
  connect(flag, &QCheckBox::toggled, this, [this, &page](bool on) {
    page.flag = on;
    edited();
  });
  // The test works on the page as edited so far, without an Apply first. Its text is shown either
  // way; result.good only picks the icon.
  connect(test, &QPushButton::clicked, this, [this, &page] {
    SetupFileTest result = page.TestFile();
    tell(this, q(result.text), result.good ? QMessageBox::Information : QMessageBox::Warning);
  });
  return w;
}

// Serves both the Scale and the Wrist pages. Rows stop at the shorter list: 4 values with 3 labels
// give 3 rows. Handlers reach a value by its index, so page.values must not shrink while the
// dialog is open.
QWidget* SetupDialog::buildValues(SetupValuesPage& page) {
  auto* w = new QWidget;
  auto* form = new QFormLayout(w);
  auto labels = page.Labels();
  for (size_t i = 0; i < page.values.size() && i < labels.size(); ++i) {
    auto* edit = new QLineEdit(q(page.values[i]));
    edit->setObjectName(QString("value%1").arg(i));
    form->addRow(q(labels[i]), edit);
    connect(edit, &QLineEdit::textChanged, this, [this, &page, i](const QString& t) {
      page.values[i] = t.toStdString();
      edited();
    });
  }
  return w;
}

// Blocks in a nested event loop until the dialog closes. True means OK was pressed and no page
// refused; pressing Apply and then Cancel returns false, although that Apply has already gone
// through to the sheet.
bool QtSetupSheetView::RunModal(SetupSheet& sheet) {
  SetupDialog dialog(sheet);
  // Sized first, so that the placement works with the dialog's real dimensions.
  dialog.adjustSize();
  place_beside_others(&dialog);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace vex::ui
