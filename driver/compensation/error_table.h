// Rigid-body error tables of the three machine axes: the COMPENS.DAT file in
// its long (251 rows, millimetres) and short (51 rows, micrometres) forms,
// SyncValue.dat for a second X drive, and the method-11 table.
//
// The readers are pure: bytes in, a complete table or a reason out. They
// never leave a half-filled table to the caller; on failure `out` is
// unspecified and must not be used. The corrections read a table and may log
// through `log` (null: no lines).
//
// Units: translations in mm (long form) or um (short form, method-11 table);
// rotations and squareness in micro-radians; positions in mm, machine frame.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace errtab {

using Logger = int (*)(const char* format, ...);

constexpr int kLongRows = 251;
constexpr int kShortRows = 51;
constexpr int kHeaderValues = 8;
constexpr std::size_t kLongRecordBytes = (kHeaderValues + 6 * kLongRows) * 8;    // 12112
constexpr std::size_t kShortRecordBytes = (kHeaderValues + 6 * kShortRows) * 8;  // 2512
constexpr std::size_t kSyncBytes = 1508 * 8;                                     // 12064
constexpr int kVordaHeaderValues = 7;
constexpr std::size_t kVordaRecordBytes = (kVordaHeaderValues + 6 * kShortRows) * 8;  // 2504

// Reader results. 1, -2 and -3 are the codes the methods report; -4 marks
// content that is there but cannot be used (not finite, an unusable step, a
// layout the arithmetic does not know).
enum ReadCode : int {
  kReadOk = 1,
  kCannotOpen = -1,
  kReadFailed = -2,
  kNegativeIsStart = -3,
  kBadContent = -4,
};

struct AxisTable {
  double stored[kHeaderValues] = {};  // the header as read (method 11: fields 0..6)
  double origin = 0.0;                // truncated to an integer
  double lz1 = 0.0, rz1 = 0.0, config = 0.0;
  double lower = 0.0;  // lower end of the short table (the stored negative, negated)
  double start = 0.0;  // lower end of the long table; upper end of the short Z table
  double squareness = 0.0;
  double step = 0.0;  // 0 switches the axis off
  double col[6][kLongRows] = {};
};

struct Table {
  bool longForm = false;
  int rows = kShortRows;
  AxisTable axis[3];
  bool syncValid = false;
  double sync[kLongRows] = {};
  double syncS2X = 0.0, syncX2C = 0.0;

  // ARM: integer part of record X's configuration value + 0.05; KIND: of record Y's.
  int arm() const;
  int kind() const;
};

struct ReadResult {
  int code = kReadOk;
  int failedRecord = -1;  // record (0..2) a -3 or -4 refers to
  std::string why;        // empty on success
};

// COMPENS.DAT. A file of at least three long records is the long form; one
// of fewer bytes than one long record and at least three short records the
// short form. Anything in between, or shorter, is refused as truncated (-2):
// the missing records would otherwise stay whatever they were. Bytes beyond
// the third record are not read. Sync data are left as they are.
ReadResult parse_compens(std::string_view bytes, Table& out);

// SyncValue.dat into a long-form table. False (and syncValid = false) when
// the data are short, not finite or SyncS2X is zero; why says which.
bool parse_sync(std::string_view bytes, Table& out, std::string* why);

// The method-11 table: three records of 313 values.
ReadResult parse_vorda(std::string_view bytes, Table& out);

// Whether the arithmetic knows the table's layout: the long form ARM 1 to 4
// (three-axis) or 1 to 5 (four-axis); the short form ARM 2, or ARM 1 with
// KIND 1 to 4. The corrections compute no rotation terms for other layouts,
// so such a file would correct translations only; it is refused instead.
bool layout_known(const Table& t, bool fourAxis, std::string* why);

// Interpolated errors of one axis at position v (six values), by the rules
// of the table's form; the short form's Z axis is indexed downwards from
// start. Reads stay inside the table: past the last row the last row is used
// with weight 0. index/weight (optional) receive the row and weight used.
void interpolate(const Table& t, int axis, double v, double out[6], int* index = nullptr,
                 double* weight = nullptr);

// COMPENS.DAT correction. p = (x, y, z, s): s is the second X drive's
// position, read from machine and written to machine (ARM 1 with sync data).
// fromMachine 1: machine reading to corrected position; 0: the reverse.
void correct_compens(const Table& t, bool fourAxis, const double tip[3], double p[4],
                     int fromMachine, Logger log);

// Method-11 correction (short arithmetic, ARM 1 with KIND 2).
void correct_vorda(const Table& t, const double tip[3], double p[3], int fromMachine);

// Lists record a of a COMPENS.DAT table as the reader does (after its
// "No. %d Axis" line): header fields, then the rows until column 0 repeats
// three times.
void log_compens_record(const Table& t, int a, Logger log);

}  // namespace errtab
