/*
 * Builds a JSON object as text by appending to one string. The constructor leaves that string open
 * after the event field, each typed method writes its name through key() and then one value, and
 * the closing brace exists only in the copy str() returns, so fields can still be added after
 * str().
 */
#include "apps/hostlib/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vexhost {

std::string json_number(double v) {
  // JSON has no way to write NaN or infinity.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "null";
  return std::string(buf, end);
}

JsonObject::JsonObject(const std::string& event) {
  out_ = "{\"event\":" + json_quote(event);
}

void JsonObject::key(const char* name) {
  // The comma needs no first-field test, because the constructor has already written the event
  // field.
  out_ += ",";
  out_ += json_quote(name);
  out_ += ":";
}

JsonObject& JsonObject::text(const char* name, const std::string& value) {
  key(name);
  out_ += json_quote(value);
  return *this;
}

JsonObject& JsonObject::number(const char* name, double value) {
  key(name);
  out_ += json_number(value);
  return *this;
}

JsonObject& JsonObject::number_or_null(const char* name, double value, double noData) {
  // The marker is compared exactly, so it must be the same double and not a rounded one.
  return value == noData ? null(name) : number(name, value);
}

JsonObject& JsonObject::integer(const char* name, long long value) {
  key(name);
  out_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::boolean(const char* name, bool value) {
  key(name);
  out_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::null(const char* name) {
  key(name);
  out_ += "null";
  return *this;
}

JsonObject& JsonObject::array(const char* name, const double* values, int count) {
  if (!values) return null(name);
  key(name);
  out_ += "[";
  for (int i = 0; i < count; ++i) {
    if (i) out_ += ",";
    out_ += json_number(values[i]);
  }
  out_ += "]";
  return *this;
}

JsonObject& JsonObject::array(const char* name, const std::vector<double>& values) {
  return array(name, values.data(), static_cast<int>(values.size()));
}

JsonObject& JsonObject::id_or_null(const char* name, int id) {
  return id ? integer(name, id) : null(name);
}

}  // namespace vexhost
