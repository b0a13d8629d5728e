/*
 * Prepares log paths and the port environment for a host program. map_sim_ports() reads the
 * settings at the moment of the call, so they must be applied before it.
 */
#include "apps/hostlib/startup.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/hostlib/script.h"
#include "apps/hostlib/settings.h"

namespace vexhost {

std::string absolute_log_path(const std::string& path) {
  // A bare name without a slash is returned unchanged, like an absolute path.
  if (path.empty() || path[0] == '/' || path.find('/') == std::string::npos) return path;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

void make_parent_dirs(const std::string& path) {
  // Starting at 1 skips the root: "/a/b/c.log" creates /a and /a/b. For a directory that exists
  // mkdir just fails, and the loop goes on.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0755);
}

std::string map_sim_ports() {
  int rs232 = 0;
  parse_int(setting_text("RS232CMM"), rs232);
  if (rs232 == 1) {  // as the driver's controller profiles read it
    std::string cmm = setting_text("CMM");
    int port = com_port(cmm);
    if (port <= 0)
      return "--sim over RS-232 needs CMM to name a port, e.g. --set \"CMM=COM1 9600  N,8,1\" "
             "(CMM is '" +
             cmm + "')";
    ::setenv(("VEXLINK_COM" + std::to_string(port)).c_str(), "sim:cmm", 1);
  }
  int ph9 = com_port(setting_text("PH9"));
  if (ph9 > 0) ::setenv(("VEXLINK_COM" + std::to_string(ph9)).c_str(), "sim:ph9", 1);
  return {};
}

}  // namespace vexhost
