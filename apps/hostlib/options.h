// Command-line options shared by the host programs.
#pragma once

#include <cstring>
#include <string>

namespace vexhost {

// argv[i] is "--name=value" or "--name value": takes the value into out
// (moving i past it) and returns true. A missing value sets why and leaves
// out empty. False when argv[i] is another option.
inline bool take_option_value(int argc, char** argv, int& i, const char* name, std::string& out,
                              std::string* why) {
  const char* a = argv[i];
  size_t n = std::strlen(name);
  if (std::strncmp(a, name, n) != 0) return false;
  if (a[n] == '=') {
    out = a + n + 1;
    return true;
  }
  if (a[n] != '\0') return false;
  if (i + 1 >= argc) {
    if (why) *why = std::string(name) + " needs a value";
    out.clear();
    return true;
  }
  out = argv[++i];
  return true;
}

}  // namespace vexhost
