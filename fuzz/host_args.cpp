// vexlink-host's command line: the input split at NUL bytes into arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/vexlink-host/args.h"

// Builds a main-style argv, program name first, from the input and runs the host's argument parser
// on it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"vexlink-host"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  // Pointers are taken only once words is complete, since a later push_back could move the strings
  // they point into.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string why;
  vexhost::parse_args(static_cast<int>(words.size()), argv.data(), &why);
  return 0;
}
