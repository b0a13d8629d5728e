// The setup sheet's pages: their copies, choices, validation and apply.
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/compensation/compensation_state.h"
#include "driver/compensation/convert.h"
#include "driver/compensation/volcomp.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/host_api/terminal.h"
#include "driver/motion/motion_state.h"
#include "driver/settings/settings.h"
#include "driver/setup_ui/setup_ui.h"

namespace {

// Implements the setup pages for communication, axes, debugging, volume compensation, scale and
// wrist. Each constructor copies settings from cfg() into the page's fields, IsModified compares
// the two, and OnApply checks the fields before writing them back. A refused page returns false
// with a message and leaves its settings as they were. Applying changes the settings in memory;
// the axis page then also reinitialises the scale and axes, and the debug page drives the
// terminal.
constexpr int kPortChoices = 16;  // COM1..COM16 besides "no port"
constexpr const char* kBaudRates[] = {"300",   "1200",  "2400",  "4800",  "9600",
                                      "14400", "19200", "38400", "57600", "115200"};
// The terminal window the debug page shows is kept above other windows.
constexpr int kTopMost = 1;

// A number in text (blanks after it allowed); false for anything else.
bool parse_double(const std::string& text, double& out) {
  const char* p = text.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // make a good number fail.
  errno = 0;
  double v = std::strtod(p, &end);
  // end == p catches empty text and text without a number. "1e999" is stopped by ERANGE, while
  // "inf" and "nan" parse and need the isfinite test. out is written only on success.
  if (end == p || errno == ERANGE || !std::isfinite(v)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

bool parse_flag(const std::string& text, unsigned char& out) {
  double v = 0;
  // The comparison is numeric, so "1.0" is accepted as 1, while "2" and "0.5" are refused.
  if (!parse_double(text, v) || (v != 0 && v != 1)) return false;
  out = static_cast<unsigned char>(v);
  return true;
}

std::string number_text(double v) {
  return CDVolComp::FormatOffset(v);
}

// The host machine of arm 1, where driver_initialize hands DebugLogReset.
CKLVmachine* arm1_machine() {
  CKLVinterface* iface = motion_scope().CachedInterface;
  // Without a cached interface, or without an entry for arm 1, the host's current machine is used.
  if (iface && iface->armMachines[1]) return iface->armMachines[1];
  return HostCurrentMachine;
}

std::string not_a_number(const std::string& label, const std::string& text) {
  return label + ": '" + text + "' is not a number.";
}

}  // namespace

// ---- CDComm ----

CDComm::CDComm() {
  std::string text = cfg().CMM;
  int p = 0, b = 9600, par = 0, bits = 8, stop = 0;
  ParseComSpec(text, 0, p, b, par, bits, stop);
  port = p < 0 ? 0 : p;
  baud = std::to_string(b);
  parity = par >= 0 && par <= 4 ? par : 0;
  // The field is a list index, not the bit count: 0 is 7 bits and 1 is 8. Composed adds the 7
  // back, and a count other than 7 reads as 8.
  dataBits = bits == 7 ? 0 : 1;
  stopBits = stop >= 0 && stop <= 2 ? stop : 0;
  // Taken from the cleaned-up fields rather than from the stored text, so a setting merely written
  // in another form does not show as modified.
  original_ = Composed();
}

std::string CDComm::Title() const {
  return HostLoadString(hoststr::kCommunicationPage);
}

int CDComm::BaudNumber() const {
  double v = 0;
  // 0 stands for an unusable rate. The upper bound keeps the cast within int, and a fraction is
  // cut off, so "9600.5" gives 9600.
  if (!parse_double(baud, v) || v < 1 || v > 0x7fffffff) return 0;
  return static_cast<int>(v);
}

std::string CDComm::Composed() const {
  std::string text;
  // Copies are needed because ParseComSpec takes its numbers by non-const reference, even when
  // formatting.
  int p = port, b = BaudNumber(), par = parity, bits = 7 + dataBits, stop = stopBits;
  ParseComSpec(text, 1, p, b, par, bits, stop);
  return text;
}

bool CDComm::IsModified() const {
  return Composed() != original_;
}

bool CDComm::OnApply(std::string& message) {
  // A rate of 0 would be stored and only fail when the port is opened.
  if (BaudNumber() <= 0) {
    message = "The baud rate '" + baud + "' is not a positive number.";
    return false;
  }
  cfg().CMM = Composed();
  // The text is rewritten from the parsed number, so "9600 " becomes "9600" after a successful
  // apply.
  baud = std::to_string(BaudNumber());
  original_ = Composed();
  return true;
}

std::vector<std::string> CDComm::PortChoices() const {
  std::vector<std::string> out{HostLoadString(hoststr::kParityNone)};
  // Entry 0 is "no port", so an index equals its COM number. A stored port 20 stretches the list
  // to COM20, which keeps the current selection inside it.
  int last = port > kPortChoices ? port : kPortChoices;
  for (int i = 1; i <= last; ++i) out.push_back("COM" + std::to_string(i));
  return out;
}

std::vector<std::string> CDComm::BaudChoices() const {
  return {std::begin(kBaudRates), std::end(kBaudRates)};
}

std::vector<std::string> CDComm::ParityChoices() const {
  // The order must follow the parity numbers 0 to 4, the range that the constructor lets through.
  return {HostLoadString(hoststr::kParityNone), HostLoadString(hoststr::kParityOdd),
          HostLoadString(hoststr::kParityEven), HostLoadString(hoststr::kParityMark),
          HostLoadString(hoststr::kParitySpace)};
}

std::vector<std::string> CDComm::DataBitsChoices() const {
  return {"7", "8"};
}

std::vector<std::string> CDComm::StopBitsChoices() const {
  return {"1", "1.5", "2"};
}

// ---- CDAxis ----

CDAxis::CDAxis() {
  axis[0] = cfg().AxisX;
  axis[1] = cfg().AxisY;
  axis[2] = cfg().AxisZ;
}

bool CDAxis::IsModified() const {
  return axis[0] != cfg().AxisX || axis[1] != cfg().AxisY || axis[2] != cfg().AxisZ;
}

bool CDAxis::Valid(const int selection[3]) {
  for (int k = 0; k < 3; ++k)
    if (selection[k] < 0 || selection[k] > 5) return false;
  // Each controller axis owns two neighbouring numbers, plus then minus, so halving drops the
  // sign. 0,3,4 gives 0,1,2 and passes; 0,1,4 gives 0,0,2 and fails, since +X and -X are one axis.
  // The range check must come first: -1 / 2 is 0 and would pass for X.
  int a = selection[0] / 2, b = selection[1] / 2, c = selection[2] / 2;
  return a != b && a != c && b != c;
}

bool CDAxis::OnApply(std::string& message) {
  if (!Valid(axis)) {
    message = HostLoadString(hoststr::kAxesNotDistinct);
    return false;
  }
  cfg().AxisX = static_cast<unsigned char>(axis[0]);
  cfg().AxisY = static_cast<unsigned char>(axis[1]);
  cfg().AxisZ = static_cast<unsigned char>(axis[2]);
  // Runs only after all three axes are stored, not between them or for a refused set.
  InitializeScaleAxis();
  return true;
}

std::vector<std::string> CDAxis::AxisChoices() const {
  return {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
}

std::string CDAxis::Description() const {
  static const char* const kHost[] = {"X", "Y", "Z"};
  if (!Valid(axis)) {
    // A set can also fail on range alone: 0,2,6 halves to 0,1,3, finds no pair here and gets the
    // message after the loops.
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b)
        if (axis[a] / 2 == axis[b] / 2)
          return std::string("Host ") + kHost[a] + " and host " + kHost[b] +
                 " name the same controller axis: the page refuses this set.";
    return "A selection is outside +X..-Z: the page refuses this set.";
  }
  auto choices = AxisChoices();
  std::string text;
  bool same = true;
  for (int k = 0; k < 3; ++k) {
    const std::string& c = choices[static_cast<size_t>(axis[k])];
    // For 3,0,4 this builds "Host X is the controller's negated Y axis, host Y is the controller's
    // X axis and host Z is the controller's Z axis". Only 0,2,4 keeps same true.
    text += std::string(k ? (k == 2 ? " and host " : ", host ") : "Host ") + kHost[k] +
            " is the controller's " + (c[0] == '-' ? "negated " : "") + c.substr(1) + " axis";
    same = same && axis[k] == 2 * k;
  }
  return text + (same ? ": positions pass as the controller gives them." : ".");
}

// ---- CDDebug ----

CDDebug::CDDebug(std::string section) : section_(std::move(section)) {
  const Settings& s = cfg();
  log = s.DebugLog != 0;
  file = s.DebugFile;
  window = s.DebugWindow != 0;
  title = s.DebugTitle;
  posReport = s.DebugPosReport;
  cpu = s.DebugCPU;
  cmm = s.DebugCMM;
  logReset = s.DebugLogReset != 0;
}

bool CDDebug::IsModified() const {
  const Settings& s = cfg();
  return log != (s.DebugLog != 0) || file != s.DebugFile || window != (s.DebugWindow != 0) ||
         title != s.DebugTitle || posReport != s.DebugPosReport || cpu != s.DebugCPU ||
         cmm != s.DebugCMM || logReset != (s.DebugLogReset != 0);
}

bool CDDebug::OnApply(std::string&) {
  Settings& s = cfg();
  CTerminal* terminal = HostDebugTerminal;
  const std::string logSection = user_section(section_);
  // The terminal steps compare the page with the old settings, so they must run before the
  // assignments below; afterwards no change would be seen. Without a terminal the settings are
  // still stored.
  if (terminal) {
    if (log != (s.DebugLog != 0)) {
      if (log) {
        terminal->OpenLog(file, logSection, "DebugFile");
      } else {
        terminal->CloseLog();
      }
    } else if (log && strcasecmp(file.c_str(), s.DebugFile.c_str()) != 0) {
      terminal->CloseLog();
      terminal->OpenLog(file, logSection, "DebugFile");
    }
    if (window != (s.DebugWindow != 0)) {
      if (window) {
        terminal->Show(title, kTopMost, nullptr, 0);
      } else {
        terminal->Hide();
      }
    }
  }
  s.DebugLog = log;
  s.DebugFile = file;
  s.DebugWindow = window;
  s.DebugTitle = title;
  s.DebugPosReport = static_cast<unsigned char>(posReport);
  s.DebugCPU = static_cast<unsigned char>(cpu);
  s.DebugCMM = static_cast<unsigned char>(cmm);
  s.DebugLogReset = logReset;
  // The machine holds its own copy of this flag, which has to follow the setting.
  if (CKLVmachine* m = arm1_machine()) m->debugLogReset = s.DebugLogReset;
  return true;
}

std::vector<std::string> CDDebug::LevelChoices() const {
  std::vector<std::string> out;
  for (int id :
       {hoststr::kParityNone, hoststr::kSpeedLow, hoststr::kSpeedMedium, hoststr::kSpeedHigh})
    out.push_back(HostLoadString(id));
  return out;
}

// ---- CDVolComp ----

CDVolComp::CDVolComp(CKLVinterface*, Reader reader)
    : reader_(reader ? std::move(reader) : Reader(setup_file_test)) {
  // An empty reader has been replaced by setup_file_test, so TestFile can call reader_ without a
  // check.
  const Settings& s = cfg();
  method = s.VolCompMethod;
  for (int k = 0; k < 3; ++k) offset[k] = FormatOffset(s.VolOffset[k]);
  flag = s.ARM2CompMode != 0;
}

// Prints six decimals and strips trailing zeros but keeps one digit: 2.500000 becomes "2.5" and
// 3.000000 becomes "3.0". Text without a point, such as "inf", is returned unchanged.
std::string CDVolComp::FormatOffset(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", value);
  std::string text = buf;
  auto point = text.find('.');
  if (point == std::string::npos) return text;
  size_t last = text.find_last_not_of('0');
  if (last == point) last = point + 1;  // one digit after the point stays
  text.erase(last + 1);
  return text;
}

bool CDVolComp::IsModified() const {
  const Settings& s = cfg();
  if (method != s.VolCompMethod || flag != (s.ARM2CompMode != 0)) return true;
  for (int k = 0; k < 3; ++k)
    if (offset[k] != FormatOffset(s.VolOffset[k])) return true;
  return false;
}

bool CDVolComp::OnApply(std::string& message) {
  static const char* const kAxes[] = {"X offset", "Y offset", "Z offset"};
  double v[3];
  // All three are parsed before any is stored, so a bad Z offset leaves X and Y unchanged too.
  for (int k = 0; k < 3; ++k) {
    if (!parse_double(offset[k], v[k])) {
      message = not_a_number(kAxes[k], offset[k]);
      return false;
    }
  }
  Settings& s = cfg();
  for (int k = 0; k < 3; ++k) {
    s.VolOffset[k] = v[k];
    // The setting keeps the full value and the field takes its formatted text, so IsModified then
    // finds the two equal.
    offset[k] = FormatOffset(v[k]);
  }
  s.VolCompMethod = static_cast<unsigned char>(method);
  s.ARM2CompMode = flag;
  return true;
}

std::vector<CDVolComp::Method> CDVolComp::Methods() const {
  std::vector<Method> out{
      {0, "0: none, positions pass uncompensated"},
      {11, "11: rigid-body error table (CompensFileName)"},
      {12, "12: the external library (CompensFileName)"},
      {13, "13: COMPENS.DAT (compens.dat)"},
      {14, "14: error functions on a grid (comp.dat)"},
      {16, "16: COMPENS.DAT with a second X drive (CompensFileName)"},
  };
  // A stored number that is no known method gets its own entry, so that the list can still show
  // the current selection.
  if (!compensation_method_file(method, {}, nullptr))
    out.push_back({method, std::to_string(method) + ": not a method of this driver (off)"});
  return out;
}

std::string CDVolComp::FlagLabel() const {
  return "Compensation data of arm 2";
}

std::string CDVolComp::TestFileName() const {
  std::string file;
  // The method is the page's, applied or not, but the file name comes from the stored setting.
  compensation_method_file(method, cfg().CompensFileName, &file);
  return file;
}

SetupFileTest CDVolComp::TestFile() {
  SetupFileTest result = reader_(method, TestFileName());
  // The test reaches beyond the page: its result sets the shared flag at once, without waiting for
  // OnApply.
  compensation_state().bCompFileBad = result.good ? 0 : 1;
  return result;
}

// ---- CDScale, CDWrist ----

CDScale::CDScale() {
  for (int k = 0; k < 3; ++k) values.push_back(number_text(cfg().Scale[k]));
}

std::vector<std::string> CDScale::Labels() const {
  return {"Scale X", "Scale Y", "Scale Z"};
}

bool CDScale::IsModified() const {
  for (int k = 0; k < 3; ++k)
    if (values[static_cast<size_t>(k)] != number_text(cfg().Scale[k])) return true;
  return false;
}

bool CDScale::OnApply(std::string& message) {
  auto labels = Labels();
  double v[3];
  for (size_t k = 0; k < 3; ++k) {
    // A scale of 0 would fold every position onto the origin.
    if (!parse_double(values[k], v[k]) || v[k] == 0) {
      message = labels[k] + ": '" + values[k] + "' is not a number other than 0.";
      return false;
    }
  }
  for (int k = 0; k < 3; ++k) cfg().Scale[k] = v[k];
  return true;
}

namespace {

// The member pointer names the setting a row edits, so one table serves labels, values and
// storage.
struct WristRow {
  const char* label;
  unsigned char Settings::*flag;  // null: MaxDSERotationErr
};

// OnApply counts on this order: rows 0 to 3 are flags and row 4 is the rotation error. Adding or
// moving a row means changing the fixed indices there as well.
constexpr WristRow kWristRows[] = {
    {"DSE wrist (0/1)", &Settings::DSEHead},
    {"RDS wrist (0/1)", &Settings::RDSHead},
    {"Wrist status from the controller (0/1)", &Settings::UseCmmForPH9},
    {"Ignore wrist errors (0/1)", &Settings::ignorePrismoErrors},
    {"Largest DSE rotation error (degrees)", nullptr},
};

std::string wrist_value(const WristRow& row) {
  const Settings& s = cfg();
  // to_string promotes the unsigned char to int, so a flag shows as "0" or "1" and not as a
  // character.
  return row.flag ? std::to_string(s.*row.flag) : number_text(s.MaxDSERotationErr);
}

}  // namespace

CDWrist::CDWrist() {
  for (const auto& row : kWristRows) values.push_back(wrist_value(row));
}

std::vector<std::string> CDWrist::Labels() const {
  std::vector<std::string> out;
  for (const auto& row : kWristRows) out.emplace_back(row.label);
  return out;
}

bool CDWrist::IsModified() const {
  for (size_t i = 0; i < std::size(kWristRows); ++i)
    if (values[i] != wrist_value(kWristRows[i])) return true;
  return false;
}

bool CDWrist::OnApply(std::string& message) {
  // Flags and error limit are collected in locals first, so a bad value in the last row leaves the
  // flags unchanged.
  unsigned char flags[4] = {};
  double maxError = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (!parse_flag(values[i], flags[i])) {
      message = std::string(kWristRows[i].label) + ": '" + values[i] + "' is not 0 or 1.";
      return false;
    }
  }
  if (!parse_double(values[4], maxError) || maxError < 0) {
    message =
        std::string(kWristRows[4].label) + ": '" + values[4] + "' is not a number of 0 or more.";
    return false;
  }
  Settings& s = cfg();
  for (size_t i = 0; i < 4; ++i) s.*kWristRows[i].flag = flags[i];
  s.MaxDSERotationErr = maxError;
  return true;
}
