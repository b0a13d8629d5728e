// vexlink-host: loads libvexlink.so as a host program does and plays the host.
//
//   vexlink-host                  print the driver's version
//   vexlink-host --list-settings  also list the declared settings with their values
//   vexlink-host --demo           the same as --list-settings, for now
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "driver/host_api/registry.h"
#include "platform/host/runtime.h"
#include "platform/registry/registry_store.h"

namespace {

// Every entry point a host resolves in the driver.
const char* const kEntryPoints[] = {
    "driver_initialize",       "driver_close",
    "driver_get_version",      "driver_add_entries",
    "driver_cmm_setup_dialog", "driver_Initialize_Vortab32",
    "GetAxisPointMapping",     "HandleCommNotification",
    "ValidateString",          "driver_move_absolute",
    "driver_move_relative",    "driver_measure_point",
    "driver_go_manual",        "driver_in_manual",
    "driver_manual_hit",       "driver_begin_manual_scan",
    "driver_end_manual_scan",  "driver_begin_dcc_scan",
    "driver_circular_move",    "driver_stop_probe",
    "driver_move_rotab",       "driver_read_position",
    "driver_move_ph9",         "driver_read_ph9",
    "driver_change_tool",      "driver_execute_custom_command",
    "driver_send_readouts",    "driver_calibrate_probe",
    "driver_wait_end",
};

std::string driver_path(const char* argv0) {
  std::string self(argv0);
  auto slash = self.rfind('/');
  std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  return dir + "/../lib/libvexlink.so";
}

void usage() {
  std::fprintf(stderr, "usage: vexlink-host [--list-settings | --demo]\n");
}

// The settings the driver declared, by section, with the value the store
// holds or, marked, the default.
void list_settings() {
  std::printf("Settings (machine store %s, user store %s):\n", RegMachineStorePath().c_str(),
              RegUserStorePath().c_str());
  std::vector<RegDeclaration> declared = RegDeclaredSettings();
  std::vector<std::string> sections;
  for (const auto& d : declared) {
    bool seen = false;
    for (const auto& s : sections) seen = seen || s == d.section;
    if (!seen) sections.push_back(d.section);
  }
  for (const auto& section : sections) {
    std::printf("[%s]\n", section.c_str());
    for (const auto& d : declared) {
      if (d.section != section) continue;
      bool stored = RegHasValue(d.section, d.name) != 0;
      std::string value = RegGetString(d.section, d.name, d.defaultText);
      std::printf("  %s = %s%s\n", d.name.c_str(), value.c_str(), stored ? "" : "  (default)");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list-settings") == 0 || std::strcmp(argv[i], "--demo") == 0) {
      listing = true;
    } else {
      usage();
      return 2;
    }
  }

  // The driver binds to the current machine when it is loaded.
  vex::host::install_default_host();

  void* lib = dlopen(driver_path(argv[0]).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) lib = dlopen("libvexlink.so", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "vexlink-host: cannot load the driver: %s\n", dlerror());
    return 1;
  }
  int missing = 0;
  for (const char* name : kEntryPoints) {
    if (!dlsym(lib, name)) {
      std::fprintf(stderr, "vexlink-host: driver entry point %s missing\n", name);
      ++missing;
    }
  }
  if (missing) return 1;
  auto add_entries = reinterpret_cast<void (*)()>(dlsym(lib, "driver_add_entries"));
  auto get_version = reinterpret_cast<wchar_t* (*)()>(dlsym(lib, "driver_get_version"));

  add_entries();
  std::printf("%ls\n", get_version());
  if (listing) list_settings();
  return 0;
}
