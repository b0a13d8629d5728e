/*
 * Reads and writes driver settings through the store's declarations. A name is first looked up
 * with find(), which gives its section, type and default; writing then goes through normalise(),
 * which brings the value into the form stored for that type, and put(), which stores it. Errors
 * travel back as texts, with an empty one meaning success. com_port() and controller_place()
 * interpret the stored port texts for other code and for messages.
 */
#include "apps/hostlib/settings.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "apps/hostlib/script.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/registry.h"
#include "platform/registry/registry_store.h"

namespace vexhost {
namespace {

// Declared types of the store (as the driver declares them).
constexpr int kDeclInt = 5;
constexpr int kDeclUInt = 9;
constexpr int kDeclReal = 13;
constexpr int kDeclFlag = 15;

std::optional<RegDeclaration> find(const std::string& name) {
  // Names match exactly, including case, and the first declaration with the name wins.
  for (const auto& d : RegDeclaredSettings())
    if (d.name == name) return d;
  return std::nullopt;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Checks and normalises a value for its declared type.
std::string normalise(const RegDeclaration& d, const std::string& value, std::string& out) {
  double real = 0;
  int whole = 0;
  switch (d.declaredType) {
    case kDeclInt:
    case kDeclUInt:
      // parse_int limits both integer types to the range of int, so an unsigned setting takes 0 to
      // INT_MAX.
      if (!parse_int(value, whole) || (d.declaredType == kDeclUInt && whole < 0))
        return d.name + " takes an integer, not '" + value + "'";
      // Storing the parsed number drops a plus sign and leading zeros: "+007" becomes "7".
      out = std::to_string(whole);
      return {};
    case kDeclReal:
      if (!parse_number(value, real)) return d.name + " takes a number, not '" + value + "'";
      // A real keeps the text as typed, so its digits are not changed by a conversion.
      out = value;
      return {};
    case kDeclFlag: {
      std::string v = lower(value);
      if (v == "true" || v == "1" || v == "yes" || v == "on") {
        out = "TRUE";
      } else if (v == "false" || v == "0" || v == "no" || v == "off") {
        out = "FALSE";
      } else {
        return d.name + " takes TRUE or FALSE, not '" + value + "'";
      }
      return {};
    }
    default:
      out = value;
      return {};
  }
}

std::string put(const RegDeclaration& d, const std::string& value) {
  std::string text;
  std::string err = normalise(d, value, text);
  if (!err.empty()) return err;
  if (!RegPutString(d.section, d.name, text, false))
    return "cannot write " + d.name + " into [" + d.section + "] of the settings store";
  return {};
}

}  // namespace

// A declared name is set directly, and only otherwise tried as a triple. A trailing '?' skips the
// direct lookup, so it reaches the triple even when the bare name is declared too.
std::string apply_setting(const std::string& rawName, const std::string& value) {
  std::string name = rawName;
  bool triple = !name.empty() && name.back() == '?';
  if (triple) name.pop_back();
  if (!triple) {
    if (auto d = find(name)) return put(*d, value);
  }
  auto x = find(name + "X"), y = find(name + "Y"), z = find(name + "Z");
  if (!x || !y || !z) return "the driver declares no setting named " + rawName;
  std::string parts[3];
  int n = 0;
  for (char c : value) {
    if (c == ',') {
      // n counts commas: "5" gives 0, "1,2" gives 1, "1,2,3" gives 2. A third comma makes it 3 and
      // stops before parts[] could be overrun.
      if (++n > 2) break;
    } else {
      parts[n] += c;
    }
  }
  // Assignment runs from right to left, so the single value reaches Z and then Y.
  if (n == 0) parts[1] = parts[2] = parts[0];
  if (n == 1)
    return name + " takes one value or three values X,Y,Z: the value Z is missing in '" + value +
           "'";
  if (n > 2) return name + " takes one value or three values X,Y,Z, not more: '" + value + "'";
  // All three are checked before any is written, so a bad one changes nothing.
  const RegDeclaration* axes[3] = {&*x, &*y, &*z};
  for (int i = 0; i < 3; ++i) {
    std::string checked;
    std::string err = normalise(*axes[i], parts[i], checked);
    if (!err.empty()) return err;
  }
  for (int i = 0; i < 3; ++i) {
    // put() normalises the raw part again, as the result of the check above was not kept.
    std::string err = put(*axes[i], parts[i]);
    if (!err.empty()) return err;
  }
  return {};
}

std::string setting_text(const std::string& name) {
  auto d = find(name);
  if (!d) return {};
  return RegGetString(d->section, d->name, d->defaultText);
}

std::vector<SettingView> declared_settings() {
  std::vector<SettingView> out;
  for (const auto& d : RegDeclaredSettings()) {
    SettingView v;
    v.section = d.section;
    v.name = d.name;
    v.stored = RegHasValue(d.section, d.name) != 0;
    v.value = RegGetString(d.section, d.name, d.defaultText);
    out.push_back(v);
  }
  return out;
}

int com_port(const std::string& spec) {
  // The driver reads the number right after a leading "COM".
  if (spec.compare(0, 3, "COM") != 0) return 0;
  char* end = nullptr;
  long n = std::strtol(spec.c_str() + 3, &end, 10);
  // The range is tested before the cast. Text without digits after "COM" reads as 0, the same
  // answer as no port.
  return n > 0 && n < 100000 ? static_cast<int>(n) : 0;
}

std::string controller_place() {
  int rs232 = 0, port = 0;
  // An undeclared setting gives an empty text, which parse_int refuses, so the message falls back
  // to the bus.
  if (parse_int(setting_text("RS232CMM"), rs232) && rs232 != 0)
    port = com_port(setting_text("CMM"));
  // The device the driver opens for the controller on the bus.
  if (port <= 0) return "the controller ZEISS0 on GPIB (back end " + GpibBackendName() + ")";
  return "the controller on COM" + std::to_string(port) + " (" + CommPortDevice(port) + ")";
}

}  // namespace vexhost
