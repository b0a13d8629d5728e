// Three numbers written "A,B,C": a script's point X,Y,Z, a list option's
// values. Header only, so that programs that link no host runtime (the
// compensation tool) share it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vex::host {

// Reads one number: all of the text; false when it is not one.
using NumberParser = bool (*)(const std::string& text, double& out);

// Empty when text is three numbers (into out), else what is wrong with it,
// naming the value by names: "the value Z is missing", "the value Y is not
// a number: 'q'", "4 values given, three expected". With form, a wrong count
// ends in " (form)".
inline std::string parse_triple(std::string_view text, const char* const names[3],
                                NumberParser number, double out[3], const char* form = nullptr) {
  const std::string hint = form ? std::string(" (") + form + ")" : std::string();
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == ',')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() > 3)
    return std::to_string(parts.size()) + " values given, three expected" + hint;
  for (std::size_t k = 0; k < 3; ++k) {
    if (k >= parts.size() || parts[k].empty())
      return std::string("the value ") + names[k] + " is missing" + hint;
    if (!number(parts[k], out[k]))
      return std::string("the value ") + names[k] + " is not a number: '" + parts[k] + "'";
  }
  return {};
}

}  // namespace vex::host
