// vexlink-ippd's command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/vexlink-ippd/server.h"

namespace ippd {

struct Options {
  // --listen ADDR:PORT, --allow CIDR,..., --idle-timeout SECONDS, --keepalive SECONDS
  ServerConfig listen;
  std::string configDir;                                  // --config-dir
  std::vector<std::pair<std::string, std::string>> sets;  // --set NAME=VALUE
  bool sim = false;                                       // --sim[=SCENARIO]
  std::string scenario;
  std::string logFile;                          // --log
  std::string toolsFile;                        // --tools
  std::optional<std::pair<Vec3, Vec3>> travel;  // --travel XMIN,YMIN,ZMIN:XMAX,YMAX,ZMAX
  bool rotaryTable = false;                     // --rotary-table
  bool laterForms = false;                      // --later-forms
  Vec3 tableCentre{};                           // --table-centre X,Y,Z
  double timeoutSeconds = 120.0;                // --timeout
  bool trace = false;                           // --trace
  bool help = false;
  bool version = false;
};

std::optional<Options> parse_options(int argc, char** argv, std::string* why);
std::string usage_text();

// The tool table read when --tools names none: ippd-tools.txt in the
// configuration directory.
std::string default_tools_path();

}  // namespace ippd
