// The setup property sheet: CTab and its pages, without a toolkit.
//
// Each page copies the settings it edits when it is built, the view edits the
// copies (driver/host_api/setup_sheet.h), and OnApply validates them and
// writes them back to the setting variables (cfg()). Only a confirmed sheet
// reaches the store: driver_cmm_setup_dialog then saves every setting.
// CDScale and CDWrist exist beside the others but are not placed on the sheet.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/host_api/setup_sheet.h"

class CKLVinterface;

class CDComm : public SetupCommPage {
 public:
  CDComm();
  SetupPageKind Kind() const override { return SetupPageKind::Comm; }
  std::string Title() const override;
  bool IsModified() const override;
  bool OnApply(std::string& message) override;
  std::vector<std::string> PortChoices() const override;
  std::vector<std::string> BaudChoices() const override;
  std::vector<std::string> ParityChoices() const override;
  std::vector<std::string> DataBitsChoices() const override;
  std::vector<std::string> StopBitsChoices() const override;
  std::string Composed() const override;
  // The typed or chosen rate as a number, truncated; 0 when it is none.
  int BaudNumber() const;

 private:
  std::string original_;  // Composed() of the copies as they were built
};

class CDAxis : public SetupAxisPage {
 public:
  CDAxis();
  SetupPageKind Kind() const override { return SetupPageKind::Axis; }
  std::string Title() const override { return "Axes"; }
  bool IsModified() const override;
  bool OnApply(std::string& message) override;
  std::vector<std::string> AxisChoices() const override;
  std::string Description() const override;
  // Each selection 0..5 and the three axis indices (selection / 2) distinct.
  static bool Valid(const int selection[3]);
};

class CDDebug : public SetupDebugPage {
 public:
  // section: the driver's settings section (log names are written back to
  // its per-user form).
  explicit CDDebug(std::string section);
  SetupPageKind Kind() const override { return SetupPageKind::Debug; }
  std::string Title() const override { return "Debug"; }
  bool IsModified() const override;
  bool OnApply(std::string& message) override;
  std::vector<std::string> LevelChoices() const override;

 private:
  std::string section_;
};

class CDVolComp : public SetupVolCompPage {
 public:
  // reader: the file test of a method with the file it reads.
  using Reader = std::function<SetupFileTest(int method, const std::string& file)>;
  explicit CDVolComp(CKLVinterface* iface, Reader reader = {});
  SetupPageKind Kind() const override { return SetupPageKind::VolComp; }
  std::string Title() const override { return "Compensation"; }
  bool IsModified() const override;
  bool OnApply(std::string& message) override;
  std::vector<Method> Methods() const override;
  std::string FlagLabel() const override;
  std::string TestFileName() const override;
  SetupFileTest TestFile() override;
  // An offset as the page shows it: trailing zeros removed, one digit kept
  // after the point.
  static std::string FormatOffset(double value);

 private:
  Reader reader_;
};

class CDScale : public SetupValuesPage {
 public:
  CDScale();
  SetupPageKind Kind() const override { return SetupPageKind::Scale; }
  std::string Title() const override { return "Scale"; }
  bool IsModified() const override;
  bool OnApply(std::string& message) override;
  std::vector<std::string> Labels() const override;
};

class CDWrist : public SetupValuesPage {
 public:
  CDWrist();
  SetupPageKind Kind() const override { return SetupPageKind::Wrist; }
  std::string Title() const override { return "Wrist"; }
  bool IsModified() const override;
  bool OnApply(std::string& message) override;
  std::vector<std::string> Labels() const override;
};

class CTab : public SetupSheet {
 public:
  // Builds the pages: CDComm, CDAxis, CDDebug, and CDVolComp when VolDebug
  // is on.
  CTab(CKLVinterface* iface, const std::string& section, CDVolComp::Reader reader = {});
  std::string Caption() const override;
  int PageCount() const override { return static_cast<int>(pages_.size()); }
  SetupPage& Page(int index) override { return *pages_.at(static_cast<size_t>(index)); }
  int Apply(std::string& message) override;
  CDComm& Comm() { return *comm_; }
  CKLVinterface* Interface() const { return iface_; }

 private:
  CKLVinterface* iface_;
  std::vector<std::unique_ptr<SetupPage>> pages_;
  CDComm* comm_ = nullptr;
};

// Runs the sheet on the host's view. Returns true when the operator
// confirmed it (the pages are then applied); false on cancel or without a
// view.
bool run_setup_sheet(CTab& sheet);

// Whether a COMPENS.DAT file can be opened and holds at least one complete
// record (1; -1 cannot be opened, -2 too short): the quick first step of
// its file test.
int setup_compens_reader(const std::string& file);

// The compensation page's file test: reads what the method's set-up reads
// (method 12: loads its library and finds its entry points, and opens the
// file the library is handed) and says what it found.
SetupFileTest setup_file_test(int method, const std::string& file);
