// Declaring, loading, saving and listing the settings table, and the COM
// specification text.
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/registry.h"
#include "driver/settings/settings.h"

namespace {

// begins_user compares exactly five characters, so its count must change together with this text.
const char* const kUserPrefix = "USER_";

// A section shorter than five characters compares unequal rather than failing, since compare cuts
// the range at the end of the string.
bool begins_user(const std::string& section) {
  return section.compare(0, 5, kUserPrefix) == 0;
}

// Declaring, loading and saving all choose the section here, so a row is read back from where it
// was written. For section "Alpha", a per-user row lives in "USER_Alpha" and the others in
// "Alpha".
std::string key_section(const SettingRow& row, const std::string& section) {
  return row.perUser ? user_section(section) : section;
}

// The type the store is told about.
int declared_type(int type) {
  // The store knows fewer forms than the table: short and int are both declared as 5, float,
  // double and triple as 13, both flags as 15. A number not listed is passed through unchanged.
  switch (type) {
    case kSetByte:
      return 19;
    case kSetShort:
      return 5;
    case kSetInt:
      return 5;
    case kSetUShort:
      return 9;
    case kSetUInt:
      return 9;
    case kSetFloat:
      return 13;
    case kSetDouble:
      return 13;
    case kSetByteFlag:
      return 15;
    case kSetIntFlag:
      return 15;
    case kSetCharBuffer:
      return 19;
    case kSetText:
      return 19;
    case kSetTriple:
      return 13;
    case kSetChar:
      return 19;
    default:
      return type;
  }
}

// Both conditions count. A triple row without a "?" has a single key, and loading it gives all
// three axes the same value.
bool is_triple(const SettingRow& row) {
  return row.type == kSetTriple && std::strchr(row.name, '?') != nullptr;
}

// The three keys of a triple: the "?" replaced by X, Y and Z.
std::string triple_key(const char* name, int axis) {
  std::string key = name;
  // The name must contain a "?", since the position found is used unchecked; callers therefore ask
  // is_triple first. "Scale?" with axis 1 becomes "ScaleY".
  key[key.find('?')] = "XYZ"[axis];
  return key;
}

// Decimal integer with strtol's leniency (leading blanks, sign, stops at the
// first non-digit; no digits gives 0), clamped to [lo, hi].
long long parse_integer(const std::string& text, long long lo, long long hi) {
  errno = 0;
  // Text beyond the range of long long comes back as its largest or smallest value, which the
  // clamp then brings to hi or lo. For a byte, "300" gives 255 and "-5" gives 0.
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// Decimal real like strtod, but independent of the locale; anything that does
// not give a finite number is 0.
double parse_real(const std::string& text) {
  const char* p = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p == '+' || *p == '-') return 0.0;  // from_chars would take a second sign
  double v = 0.0;
  auto [end, ec] = std::from_chars(p, text.c_str() + text.size(), v, std::chars_format::general);
  // Text after the number is ignored, so "12.5mm" gives 12.5. Overflow, "inf", "nan" and text
  // without digits all give 0, and so no infinite or undefined value reaches a setting.
  if (ec != std::errc() || end == p || !std::isfinite(v)) return 0.0;
  return negative ? -v : v;
}

// The match is case-sensitive and may sit anywhere in the text: " TRUE " is on, "true" is off.
bool parse_flag(const std::string& text) {
  return text.find("TRUE") != std::string::npos;
}

// "%.<decimals>f" in the C locale.
std::string format_real(double v, int decimals) {
  // Large enough for the longest double in fixed form: a sign, 309 digits, the point and the 10
  // decimals used here make 321 characters.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  // to_chars writes no terminating null, so the length has to come from end.
  return std::string(buf, end);
}

// The variable is written through an untyped pointer, and the row's type alone decides how many
// bytes are touched. It must therefore match the variable's real type. Triples fall through to the
// default and change nothing; callers handle them beforehand.
void parse_into(const SettingRow& row, const std::string& text) {
  switch (row.type) {
    case kSetByte:
      *static_cast<unsigned char*>(row.variable) =
          static_cast<unsigned char>(parse_integer(text, 0, UCHAR_MAX));
      break;
    case kSetShort:
      *static_cast<short*>(row.variable) =
          static_cast<short>(parse_integer(text, SHRT_MIN, SHRT_MAX));
      break;
    case kSetInt:
      *static_cast<int*>(row.variable) = static_cast<int>(parse_integer(text, INT_MIN, INT_MAX));
      break;
    case kSetUShort:
      *static_cast<unsigned short*>(row.variable) =
          static_cast<unsigned short>(parse_integer(text, 0, USHRT_MAX));
      break;
    case kSetUInt:
      *static_cast<unsigned int*>(row.variable) =
          static_cast<unsigned int>(parse_integer(text, 0, UINT_MAX));
      break;
    case kSetFloat: {
      double v = parse_real(text);
      // A finite double can still be too large for a float, and converting it would be undefined.
      // "1e39" therefore becomes 0.
      if (v > FLT_MAX || v < -FLT_MAX) v = 0.0;
      *static_cast<float*>(row.variable) = static_cast<float>(v);
      break;
    }
    case kSetDouble:
      *static_cast<double*>(row.variable) = parse_real(text);
      break;
    case kSetByteFlag:
      *static_cast<unsigned char*>(row.variable) = parse_flag(text) ? 1 : 0;
      break;
    case kSetIntFlag:
      *static_cast<int*>(row.variable) = parse_flag(text) ? 1 : 0;
      break;
    // A character buffer is held as text, like a text object.
    case kSetCharBuffer:
    case kSetText:
      *static_cast<std::string*>(row.variable) = text;
      break;
    case kSetChar:
      *static_cast<char*>(row.variable) = text.empty() ? '\0' : text[0];
      break;
    default:
      break;
  }
}

// The stored text of a row; false for types that are not written.
bool format_row(const SettingRow& row, std::string& out) {
  // Triples and character buffers end in the default branch. SaveSettings writes triples itself,
  // key by key.
  switch (row.type) {
    case kSetByte:
      out = std::to_string(*static_cast<unsigned char*>(row.variable));
      return true;
    case kSetShort:
      out = std::to_string(*static_cast<short*>(row.variable));
      return true;
    case kSetInt:
      out = std::to_string(*static_cast<int*>(row.variable));
      return true;
    case kSetUShort:
      out = std::to_string(*static_cast<unsigned short*>(row.variable));
      return true;
    case kSetUInt:
      out = std::to_string(*static_cast<unsigned int*>(row.variable));
      return true;
    case kSetFloat:
      out = format_real(*static_cast<float*>(row.variable), 6);
      return true;
    case kSetDouble:
      // Fixed notation with 10 decimals limits what survives a save: 0.00000000001 is stored as
      // zero. Floats keep 6 decimals.
      out = format_real(*static_cast<double*>(row.variable), 10);
      return true;
    case kSetByteFlag:
      out = *static_cast<unsigned char*>(row.variable) ? "TRUE" : "FALSE";
      return true;
    case kSetIntFlag:
      out = *static_cast<int*>(row.variable) ? "TRUE" : "FALSE";
      return true;
    case kSetText:
      out = *static_cast<std::string*>(row.variable);
      return true;
    case kSetChar:
      out = std::string(1, *static_cast<char*>(row.variable));
      return true;
    default:
      return false;
  }
}

int g_dump_pending = 1;  // the store's own dump follows the first listing only

}  // namespace

void DeclareSettings(SettingRow* table, const std::string& section) {
  for (SettingRow* row = table; row && row->name; ++row) {
    // If the section already carries the user prefix, both names are equal and the migration below
    // is skipped, since it would move a value onto itself.
    std::string keySection = key_section(*row, section);
    int type = declared_type(row->type);
    int count = is_triple(*row) ? 3 : 1;
    for (int i = 0; i < count; ++i) {
      // Each axis gets its own key with the same default, so "Scale?" with "1.0" declares ScaleX,
      // ScaleY and ScaleZ, each with "1.0".
      std::string name = count == 3 ? triple_key(row->name, i) : row->name;
      RegAddSetting(keySection, name, row->defaultText ? row->defaultText : "", type, row->limit,
                    row->perUser, row->flag2, row->flag3);
      // Older versions kept per-user values in the machine's section.
      if (row->perUser && keySection != section)
        HostMigrateSetting(section, name, type, row->perUser, row->flag3, keySection, name);
    }
  }
}

// Every row is read whether or not the section exists. The result only tells the caller if stored
// settings were found, not how many values were loaded.
int LoadSettings(int, SettingRow* table, const std::string& section) {
  for (SettingRow* row = table; row && row->name; ++row) {
    std::string keySection = key_section(*row, section);
    std::string dflt = row->defaultText ? row->defaultText : "";
    if (row->type == kSetTriple) {
      auto* p = static_cast<Point3D*>(row->variable);
      for (int i = 0; i < 3; ++i) {
        std::string name = is_triple(*row) ? triple_key(row->name, i) : row->name;
        (*p)[i] = parse_real(RegGetString(keySection, name, dflt));
      }
    } else {
      parse_into(*row, RegGetString(keySection, row->name, dflt));
    }
  }
  return SectionExists(section);
}

void SaveSettings(int, SettingRow* table, const std::string& section) {
  int admin = UserHasAdminRights();
  for (SettingRow* row = table; row && row->name; ++row) {
    // Without administrator rights the machine-wide rows are passed over silently and only the
    // per-user ones are written.
    if (!row->perUser && !admin) continue;
    std::string keySection = key_section(*row, section);
    // format_row refuses triples, so they are written here under the same keys and with the same
    // 10 decimals as a double.
    if (row->type == kSetTriple) {
      auto* p = static_cast<Point3D*>(row->variable);
      for (int i = 0; i < 3; ++i) {
        std::string name = is_triple(*row) ? triple_key(row->name, i) : row->name;
        RegPutString(keySection, name, format_real((*p)[i], 10), false);
      }
      continue;
    }
    std::string text;
    if (format_row(*row, text)) RegPutString(keySection, row->name, text, false);
  }
}

// Shows the variables in memory, not the stored texts, so unsaved changes appear too. A triple is
// one line under its table name, with the "?" still in it.
void ListSettings(SettingRow* table, const std::string& section) {
  dlog("BEGIN listing of INI active (in memory) values for [%s]\n", section.c_str());
  for (SettingRow* row = table; row && row->name; ++row) {
    const char* n = row->name;
    const void* v = row->variable;
    switch (row->type) {
      case kSetByte:
        dlog("  %s = %u\n", n, *static_cast<const unsigned char*>(v));
        break;
      case kSetUShort:
        dlog("  %s = %u\n", n, *static_cast<const unsigned short*>(v));
        break;
      case kSetShort:
        dlog("  %s = %d\n", n, *static_cast<const short*>(v));
        break;
      case kSetInt:
        // The cast matches the argument to the format; an int passed for %ld would be misread
        // where long is wider.
        dlog("  %s = %ld\n", n, static_cast<long>(*static_cast<const int*>(v)));
        break;
      case kSetUInt:
        dlog("  %s = %lu\n", n, static_cast<unsigned long>(*static_cast<const unsigned*>(v)));
        break;
      case kSetFloat:
        dlog("  %s = %f\n", n, *static_cast<const float*>(v));
        break;
      case kSetDouble:
        dlog("  %s = %lf\n", n, *static_cast<const double*>(v));
        break;
      case kSetByteFlag:
        dlog("  %s = %s\n", n, *static_cast<const unsigned char*>(v) ? "TRUE" : "FALSE");
        break;
      case kSetIntFlag:
        dlog("  %s = %s\n", n, *static_cast<const int*>(v) ? "TRUE" : "FALSE");
        break;
      case kSetCharBuffer:
        dlog("  %s = %s\n", n, static_cast<const std::string*>(v)->c_str());
        break;
      case kSetText:
        dlog("  %s = %s\n", n, static_cast<const std::string*>(v)->c_str());
        break;
      case kSetTriple: {
        const auto* p = static_cast<const Point3D*>(v);
        dlog("  %s = {%lf, %lf, %lf}\n", n, p->x, p->y, p->z);
        break;
      }
      case kSetChar:
        dlog("  %s = %c\n", n, *static_cast<const char*>(v));
        break;
      default:
        dlog("  %s = *** unrecognized type %u ***\n", n, static_cast<unsigned>(row->type));
    }
  }
  dlog("END listing of INI active (in memory) values for [%s]\n", section.c_str());
  if (g_dump_pending) {
    RegDumpToDebug();
    g_dump_pending = 0;
  }
}

// A section that exists only in its per-user form counts as existing.
int SectionExists(const std::string& section) {
  if (RegHasKey(section)) return 1;
  return RegHasKey(kUserPrefix + section) ? 1 : 0;
}

int ValueExists(const std::string& section, const std::string& name) {
  return RegHasValue(section, name) ? 1 : 0;
}

// The keys come back with the values now in memory, not with the default texts. To store defaults,
// settings_reset_defaults has to run first.
void ResetSection(int context, SettingRow* table, const std::string& section) {
  RegRemoveKey(section);
  SaveSettings(context, table, section);
}

// Touches only the variables, never the store. A triple's single default text is applied to all
// three axes.
void settings_reset_defaults() {
  for (SettingRow* row = settings_table(); row->name; ++row) {
    std::string dflt = row->defaultText ? row->defaultText : "";
    if (row->type == kSetTriple) {
      auto* p = static_cast<Point3D*>(row->variable);
      for (int i = 0; i < 3; ++i) (*p)[i] = parse_real(dflt);
    } else {
      parse_into(*row, dflt);
    }
  }
}

namespace {

// The index is the parity number, so N is 0, O is 1, E is 2, M is 3 and S is 4. The stop bit texts
// work the same way: 0 means "1", 1 means "1.5" and 2 means "2".
const char kParityLetters[] = "NOEMS";
const char* const kStopBits[] = {"1", "1.5", "2"};

void skip_blanks(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
}

// One decimal field with scanf's leniency: leading blanks and a sign.
bool scan_int(const char*& p, int& out) {
  skip_blanks(p);
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  // Without digits nothing is stored, so the caller's number keeps its earlier value.
  if (end == p) return false;
  p = end;
  // long may be wider than int, so the value is clamped before it is narrowed.
  out = static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
  return true;
}

}  // namespace

// Any direction other than 1 parses. "COM0 9600  N,8,1" gives port 0, baud 9600, parity 0, byte
// size 8 and stop bits 0, and formatting those numbers gives the same text again.
void ParseComSpec(std::string& text, int direction, int& port, int& baud, int& parity,
                  int& byteSize, int& stopBits) {
  if (direction == 1) {
    // Numbers outside the two tables are written as "N" and "1" instead of indexing past their
    // ends.
    char letter = parity >= 0 && parity <= 4 ? kParityLetters[parity] : 'N';
    const char* stop = stopBits >= 0 && stopBits <= 2 ? kStopBits[stopBits] : "1";
    char buf[96];
    std::snprintf(buf, sizeof buf, "COM%d %d  %c,%d,%s", port, baud, letter, byteSize, stop);
    text = buf;
    return;
  }
  // Fields are read in order; the first one that does not scan ends the parse
  // and leaves it and the ones after it unchanged.
  const char* p = text.c_str();
  if (std::strncmp(p, "COM", 3) != 0) return;
  p += 3;
  if (!scan_int(p, port)) return;
  if (!scan_int(p, baud)) return;
  skip_blanks(p);
  // This must come before strchr, which also finds the terminating null and would yield parity 5
  // for a text that ends here.
  if (*p == '\0') return;
  const char* letter = std::strchr(kParityLetters, *p);
  // An unknown letter, lower case included, leaves parity as it was, yet the fields after it are
  // still read.
  if (letter) parity = static_cast<int>(letter - kParityLetters);
  ++p;
  if (*p++ != ',') return;
  if (!scan_int(p, byteSize)) return;
  if (*p++ != ',') return;
  skip_blanks(p);
  // The whole word is collected before comparing, so "1.5" is not taken for "1". A word that
  // matches none of the texts leaves stopBits unchanged.
  std::string stop;
  while (*p && !std::isspace(static_cast<unsigned char>(*p))) stop += *p++;
  for (int i = 0; i < 3; ++i)
    if (stop == kStopBits[i]) stopBits = i;
}

std::string user_section(const std::string& section) {
  return begins_user(section) ? section : kUserPrefix + section;
}
