// The host's command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexhost {

struct Options {
  std::string configDir;                                  // --config-dir
  std::vector<std::pair<std::string, std::string>> sets;  // --set NAME=VALUE, in order
  std::vector<std::pair<int, int>> answers;               // --answer ID=BUTTON
  double timeoutSeconds = 60.0;                           // --timeout
  bool sim = false;                                       // --sim[=SCENARIO]
  std::string scenario;
  std::string logFile;                  // --log
  std::string scriptFile;               // --script FILE ("-": stdin)
  std::optional<std::string> commands;  // -e COMMANDS
  bool keepGoing = false;               // --keep-going: run on after a failed command
  bool listSettings = false;            // --list-settings
  bool gui = false;                     // --gui[=exit]
  bool guiExit = false;
  std::string snapshotDir;  // --snapshots DIR
  bool help = false;
  bool version = false;  // --version
  bool doctor = false;   // the word "doctor": check the configuration
};

// Parses argv; on failure returns nullopt and sets why.
std::optional<Options> parse_args(int argc, char** argv, std::string* why);

// The --help text: options, commands and the defaults of omitted values.
std::string usage_text();

}  // namespace vexhost
