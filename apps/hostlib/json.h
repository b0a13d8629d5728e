// One JSON object per line: the host's events on standard output.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/recorder.h"

namespace vexhost {

// Builds one object field by field; str() closes it.
class JsonObject {
 public:
  explicit JsonObject(const std::string& event);

  JsonObject& text(const char* name, const std::string& value);
  JsonObject& number(const char* name, double value);
  // null when value is the marker that stands for "no data".
  JsonObject& number_or_null(const char* name, double value, double noData);
  JsonObject& integer(const char* name, long long value);
  JsonObject& boolean(const char* name, bool value);
  JsonObject& null(const char* name);
  // A null pointer gives null.
  JsonObject& array(const char* name, const double* values, int count);
  JsonObject& array(const char* name, const std::vector<double>& values);
  template <size_t N>
  JsonObject& array(const char* name, const std::optional<std::array<double, N>>& values) {
    return values ? array(name, values->data(), static_cast<int>(N)) : null(name);
  }
  // An int that the host uses as "absent" when it is 0.
  JsonObject& id_or_null(const char* name, int id);

  std::string str() const { return out_ + "}"; }

 private:
  void key(const char* name);
  std::string out_;
};

// JSON string literals come from the host runtime.
using vex::host::json_quote;
// Shortest text that reads back as the same double; null when not finite.
std::string json_number(double v);

}  // namespace vexhost
