// A whole file as a string, for tests that look at what was written.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// Empty when the file cannot be read.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testsupport
