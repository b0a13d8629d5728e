/*
 * Decodes raw file bytes into per-axis error tables and interpolates six error columns at an axis
 * position. The parsers check sizes, headers and samples and report failure by code and reason;
 * they write into the caller's table as they go, so a refused table may be partly overwritten and
 * must not be used. The arithmetic is chosen by the layout numbers taken from the X and Y records,
 * which layout_known checks after parsing. Interpolation relies on the parsers having admitted
 * only steps that are 0 or at least 1.
 */
#include "driver/compensation/error_table.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace errtab {

static_assert(std::endian::native == std::endian::little, "the files hold little-endian doubles");

namespace {

constexpr int X = 0, Y = 1, Z = 2;

// The index counts doubles, not bytes. Nothing is bounds-checked here, so callers compare the size
// first; memcpy is used because the view need not be aligned for a double.
double value_at(std::string_view bytes, std::size_t index) {
  double v;
  std::memcpy(&v, bytes.data() + index * 8, 8);
  return v;
}

std::string record_name(int a) {
  return std::string("record ") + "XYZ"[a];
}

std::string bad_value(int a, const char* what) {
  return record_name(a) + ": " + what + " is not a finite number";
}

// The interpolation divides by the integer part of the step: a step between
// 0 and 1 would divide by zero, a negative one makes every range test fail.
bool step_usable(double step) {
  return step == 0.0 || step >= 1.0;
}

// Fills the six columns and checks every value.
bool read_columns(std::string_view rec, std::size_t first, int rows, AxisTable& ax, int a,
                  std::string* why) {
  // Samples are stored column after column. In a 51-row table with 8 header values, column 2, row
  // 3 is value 8 + 2 * 51 + 3 = 113.
  for (int k = 0; k < 6; ++k) {
    for (int r = 0; r < rows; ++r) {
      double v = value_at(rec, first + static_cast<std::size_t>(k) * rows + r);
      if (!std::isfinite(v)) {
        char text[120];
        std::snprintf(text, sizeof text, "%s: column %d, row %d is not a finite number",
                      record_name(a).c_str(), k, r);
        *why = text;
        return false;
      }
      ax.col[k][r] = v;
    }
    // Clears the rows a shorter table does not fill, so that a long table read earlier into the
    // same object leaves nothing behind.
    for (int r = rows; r < kLongRows; ++r) ax.col[k][r] = 0.0;
  }
  return true;
}

// Record is 0 to 2 for the axis at fault, or -1 when the file is refused as a whole.
ReadResult fail(int code, int record, std::string why) {
  return {code, record, std::move(why)};
}

ReadResult check_header(const AxisTable& ax, int a) {
  static const char* kNames[kHeaderValues] = {"origin",   "LZ1",   "RZ1",        "configuration",
                                              "negative", "start", "squareness", "step"};
  for (int i = 0; i < kHeaderValues; ++i) {
    if (!std::isfinite(ax.stored[i])) return fail(kBadContent, a, bad_value(a, kNames[i]));
  }
  if (!step_usable(ax.step)) {
    char text[120];
    std::snprintf(text, sizeof text, "%s: step %g mm (0 switches the axis off, else at least 1)",
                  record_name(a).c_str(), ax.step);
    return fail(kBadContent, a, text);
  }
  return {};
}

std::string size_text(std::size_t n, const char* what) {
  char text[200];
  std::snprintf(text, sizeof text, "%zu bytes: %s", n, what);
  return text;
}

}  // namespace

namespace {

// The integer part, or 0 (a layout no arithmetic knows) when it is no int.
int integer_part(double v) {
  // NaN fails both comparisons and gives 0; the bound keeps the cast within int, where it is
  // defined.
  const double t = std::trunc(v);
  return t >= -1e9 && t <= 1e9 ? static_cast<int>(t) : 0;
}

}  // namespace

// The 0.05 lets a value stored slightly low reach its number: 1.97 gives 2. kind() has no such
// allowance, so 1.97 gives 1 there.
int Table::arm() const {
  return integer_part(axis[X].config + 0.05);
}
int Table::kind() const {
  return integer_part(axis[Y].config);
}

ReadResult parse_compens(std::string_view bytes, Table& out) {
  const std::size_t n = bytes.size();
  // One long record is already larger than three short ones (12112 against 7536 bytes), so size
  // alone tells the forms apart. A file from 12112 bytes up to three long records is refused, not
  // read as short; surplus bytes are ignored.
  bool isLong = n >= kLongRecordBytes;
  if (isLong && n < 3 * kLongRecordBytes)
    return fail(kReadFailed, -1, size_text(n, "truncated long form (3 x 12112 bytes expected)"));
  if (!isLong && n < 3 * kShortRecordBytes) {
    return fail(kReadFailed, -1,
                size_text(n, n < kShortRecordBytes
                                 ? "not one complete record (3 x 2512 or 3 x 12112 bytes expected)"
                                 : "truncated short form (3 x 2512 bytes expected)"));
  }
  out.longForm = isLong;
  out.rows = isLong ? kLongRows : kShortRows;
  const std::size_t recBytes = isLong ? kLongRecordBytes : kShortRecordBytes;
  for (int a = 0; a < 3; ++a) {
    std::string_view rec = bytes.substr(a * recBytes, recBytes);
    AxisTable& ax = out.axis[a];
    for (int i = 0; i < kHeaderValues; ++i) ax.stored[i] = value_at(rec, i);
    // Compared as stored, before the sign change below; a record of zeros is refused here too.
    if (ax.stored[4] == ax.stored[5])
      return fail(kNegativeIsStart, a, record_name(a) + ": its negative end equals its start");
    // Lever arms use the whole millimetres only, 12.7 becoming 12; stored[0] keeps the full value
    // for the listing.
    ax.origin = std::isfinite(ax.stored[0]) ? std::trunc(ax.stored[0]) : ax.stored[0];
    ax.lz1 = ax.stored[1];
    ax.rz1 = ax.stored[2];
    ax.config = ax.stored[3];
    ax.lower = -ax.stored[4];
    ax.start = ax.stored[5];
    ax.squareness = ax.stored[6];
    ax.step = ax.stored[7];
    ReadResult header = check_header(ax, a);
    if (header.code != kReadOk) return header;
    std::string why;
    if (!read_columns(rec, kHeaderValues, out.rows, ax, a, &why)) return fail(kBadContent, a, why);
  }
  return {};
}

// Validity is withdrawn first and granted last, so a failure at any point leaves the sync data
// switched off.
bool parse_sync(std::string_view bytes, Table& out, std::string* why) {
  out.syncValid = false;
  if (bytes.size() < kSyncBytes) {
    *why = size_text(bytes.size(), "shorter than 12064 bytes");
    return false;
  }
  for (int k = 0; k < kLongRows; ++k) {
    out.sync[k] = value_at(bytes, k);
    if (!std::isfinite(out.sync[k])) {
      *why = "sync value " + std::to_string(k) + " is not a finite number";
      return false;
    }
  }
  // These are the last two of the 1508 doubles. The correction divides by syncS2X, hence the zero
  // test.
  out.syncS2X = value_at(bytes, 1506);
  out.syncX2C = value_at(bytes, 1507);
  if (!std::isfinite(out.syncS2X) || !std::isfinite(out.syncX2C) || out.syncS2X == 0.0) {
    *why = "SyncS2X must be a non-zero number and SyncX2C a number";
    return false;
  }
  out.syncValid = true;
  return true;
}

ReadResult parse_vorda(std::string_view bytes, Table& out) {
  if (bytes.size() < 3 * kVordaRecordBytes)
    return fail(kReadFailed, -1, size_text(bytes.size(), "3 x 2504 bytes expected"));
  out.longForm = false;
  out.rows = kShortRows;
  out.syncValid = false;
  for (int a = 0; a < 3; ++a) {
    std::string_view rec = bytes.substr(a * kVordaRecordBytes, kVordaRecordBytes);
    AxisTable& ax = out.axis[a];
    // Resets fields this format does not supply, such as origin, which an earlier table may have
    // set.
    ax = AxisTable{};
    for (int i = 0; i < kVordaHeaderValues; ++i) ax.stored[i] = value_at(rec, i);
    if (ax.stored[3] == ax.stored[4])
      return fail(kNegativeIsStart, a, record_name(a) + ": its negative end equals its start");
    // Only the last four header values feed the table, so the first three are kept unchecked.
    for (int i = 3; i < kVordaHeaderValues; ++i) {
      if (!std::isfinite(ax.stored[i])) return fail(kBadContent, a, bad_value(a, "a header value"));
    }
    ax.lower = -ax.stored[3];
    ax.start = ax.stored[4];
    ax.squareness = ax.stored[5];
    ax.step = ax.stored[6];
    // ARM 1 with KIND 2, whatever the fields hold.
    ax.config = a == X ? 1.0 : a == Y ? 2.0 : 0.0;
    // The step has just failed its test, so check_header cannot succeed here; it is called for its
    // message.
    if (!step_usable(ax.step)) return check_header(ax, a);
    std::string why;
    if (!read_columns(rec, kVordaHeaderValues, kShortRows, ax, a, &why))
      return fail(kBadContent, a, why);
  }
  return {};
}

// Must accept no layout that correct_compens cannot handle. KIND matters only for short ARM 1, and
// why is written only on refusal.
bool layout_known(const Table& t, bool fourAxis, std::string* why) {
  const int arm = t.arm(), kind = t.kind();
  char text[160];
  if (t.longForm) {
    if (arm >= 1 && arm <= (fourAxis ? 5 : 4)) return true;
    std::snprintf(text, sizeof text, "ARM %d is not a layout of the %s long form (1 to %d)", arm,
                  fourAxis ? "four-axis" : "three-axis", fourAxis ? 5 : 4);
  } else {
    if (arm == 2 || (arm == 1 && kind >= 1 && kind <= 4)) return true;
    std::snprintf(text, sizeof text,
                  "ARM %d, KIND %d is not a layout of the short form (ARM 2, or ARM 1 with "
                  "KIND 1 to 4)",
                  arm, kind);
  }
  if (why) *why = text;
  return false;
}

namespace {

// One axis at position v: row i and weight f, or false when v is outside the
// table. The row is the integer part of (v - L) divided by the integer part
// of the step, as the files were made for; a row past the last one is the
// last row with weight 0.
bool locate(double offset, double step, int rows, double* i, double* f) {
  if (offset < 0.0) {  // the short Z table when start lies below its upper end
    *i = 0;
    *f = 0;
    return true;
  }
  // Offset 25.9 with step 10 gives row 2, weight 0.59. The weight uses the full step, so a
  // fractional step can take it outside 0 to 1: offset 6 with step 2.5 gives row 3, weight -0.6.
  double row = std::trunc(std::trunc(offset) / std::trunc(step));
  double weight = offset / step - row;
  if (row >= rows - 1) {
    row = rows - 1;
    weight = 0.0;
  }
  *i = row;
  *f = weight;
  return true;
}

void values_at(const AxisTable& ax, int rows, int i, double f, double out[6]) {
  for (int k = 0; k < 6; ++k) {
    const double* c = ax.col[k];
    out[k] = i + 1 < rows ? c[i] + (c[i + 1] - c[i]) * f : c[i];
  }
}

void zero(double out[6]) {
  for (int k = 0; k < 6; ++k) out[k] = 0.0;
}

}  // namespace

void interpolate(const Table& t, int a, double v, double out[6], int* index, double* weight) {
  const AxisTable& ax = t.axis[a];
  const double L = t.longForm ? ax.start : ax.lower;
  const double h = ax.step;
  double i = 0, f = 0;
  // The negated comparison also catches NaN. Out of range, or with the axis off, all six errors
  // are zero and so are index and weight.
  if (h == 0.0 || !(v >= L) || v > L + (t.rows - 1) * h) {
    zero(out);
  } else {
    // The short form's Z table runs downwards from start.
    const double offset = (!t.longForm && a == Z) ? ax.start - v : v - L;
    locate(offset, h, t.rows, &i, &f);
    values_at(ax, t.rows, static_cast<int>(i), f, out);
  }
  if (index) *index = static_cast<int>(i);
  if (weight) *weight = f;
}

}  // namespace errtab
