// The setup sheet between the driver and the host's user interface.
//
// The driver owns the model: the pages with their copies of the settings,
// their choices, validation and apply (driver/setup_ui). The host owns the
// view: it shows a sheet modally and edits the pages' public fields. A view
// reaches the driver's objects only through virtual calls and plain data, so
// nothing here needs a symbol of the driver library.
//
// Without a view (HostSetupSheetView null) the host has no user interface;
// the driver then logs that and leaves the settings alone.
#pragma once

#include <string>
#include <vector>

enum class SetupPageKind { Comm, Axis, Debug, VolComp, Scale, Wrist };

class SetupPage {
 public:
  virtual ~SetupPage() = default;
  virtual SetupPageKind Kind() const = 0;
  // The tab title.
  virtual std::string Title() const = 0;
  // Whether any copy differs from the setting it came from.
  virtual bool IsModified() const = 0;
  // Validates the copies and writes them back to the settings. On false the
  // sheet stays open and `message` is shown to the operator.
  virtual bool OnApply(std::string& message) = 0;
};

// The controller's serial specification ("COM1 9600  N,8,1").
class SetupCommPage : public SetupPage {
 public:
  int port = 0;      // 0: no port; n: COMn
  std::string baud;  // an entry of BaudChoices or a typed number
  int parity = 0;    // index into ParityChoices: N, O, E, M, S
  int dataBits = 1;  // index: 7 + dataBits bits
  int stopBits = 0;  // index: 1, 1.5, 2
  virtual std::vector<std::string> PortChoices() const = 0;  // first: no port
  virtual std::vector<std::string> BaudChoices() const = 0;
  virtual std::vector<std::string> ParityChoices() const = 0;
  virtual std::vector<std::string> DataBitsChoices() const = 0;
  virtual std::vector<std::string> StopBitsChoices() const = 0;
  // The specification the fields give, as it would be stored.
  virtual std::string Composed() const = 0;
};

// Which controller axis (0..5: axis * 2, +1 negated) carries host X, Y, Z.
class SetupAxisPage : public SetupPage {
 public:
  int axis[3] = {0, 2, 4};
  virtual std::vector<std::string> AxisChoices() const = 0;
  // What the selections do, in a sentence (or why the page refuses them).
  virtual std::string Description() const = 0;
};

class SetupDebugPage : public SetupPage {
 public:
  bool log = false;
  std::string file;
  bool window = false;
  std::string title;
  int posReport = 0, cpu = 0, cmm = 0;  // levels 0..3
  bool logReset = false;
  virtual std::vector<std::string> LevelChoices() const = 0;
};

// The outcome of a compensation page's file test: the text to show.
struct SetupFileTest {
  bool good = false;
  std::string text;
};

class SetupVolCompPage : public SetupPage {
 public:
  int method = 0;  // the VolCompMethod number
  std::string offset[3];
  bool flag = false;
  struct Method {
    int number;
    std::string label;
  };
  // The driver's methods (and the stored number when it is none of them).
  virtual std::vector<Method> Methods() const = 0;
  virtual std::string FlagLabel() const = 0;
  // Every method but 0 applies the offsets.
  bool OffsetsEnabled() const { return method != 0; }
  // The file (or library) the chosen method reads; empty for none.
  virtual std::string TestFileName() const = 0;
  // Tests what the chosen method reads as its set-up would. Sets or clears
  // the driver's compensation-file-bad flag.
  virtual SetupFileTest TestFile() = 0;
};

// Pages with labelled number fields (scale factors, wrist values).
class SetupValuesPage : public SetupPage {
 public:
  std::vector<std::string> values;
  virtual std::vector<std::string> Labels() const = 0;
};

class SetupSheet {
 public:
  virtual ~SetupSheet() = default;
  virtual std::string Caption() const = 0;
  virtual int PageCount() const = 0;
  virtual SetupPage& Page(int index) = 0;
  // Applies every page in order. Returns -1 when all applied, else the index
  // of the page that refused (its message in `message`); pages after it are
  // not applied.
  virtual int Apply(std::string& message) = 0;
};

// The host's view of the sheet.
class SetupSheetView {
 public:
  virtual ~SetupSheetView() = default;
  // Shows the sheet modally; the host's event loop (driver timer, serial
  // notifications) keeps running meanwhile. OK applies the pages (a refusing
  // page keeps the sheet open) and returns true; cancel returns false.
  virtual bool RunModal(SetupSheet& sheet) = 0;
};

// Data export of the host: its setup sheet view, or null without a UI.
extern SetupSheetView* HostSetupSheetView;
