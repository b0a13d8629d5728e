// vexlink-host doctor: checks a configuration without moving anything. It
// reads the settings the driver declares, opens the ports they name for a
// moment (no byte is written to a serial port), looks the GPIB devices up and
// reads the compensation files, and prints one line per check.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vexhost {

struct DriverApi;

struct Check {
  enum class Result { Ok, Note, Fail };
  Result result = Result::Ok;
  std::string what;    // "controller port COM1 (/dev/ttyUSB0)"
  std::string detail;  // "opened", "permission denied"
  std::string fix;     // what to do, for a failed check
};

// "ok    WHAT: DETAIL", "note  WHAT: DETAIL" or "FAIL  WHAT: DETAIL; fix: FIX".
std::string format_check(const Check& c);

// The check of a serial device that could not be opened: errno value err,
// the device's group (empty when unknown).
Check serial_open_failure(const std::string& what, const std::string& device, int err,
                          const std::string& group);

// Opens device as the driver would (read-write, no controlling terminal,
// exclusive lock) and closes it again.
Check check_serial_device(const std::string& what, const std::string& device);

// A settings store file: readable, or not there (the defaults apply).
Check check_store_file(const std::string& what, const std::string& path);

// A data file the driver will read (compensation tables).
Check check_data_file(const std::string& what, const std::string& path);

// The driver could not be loaded (why: the loader's text).
Check driver_load_failure(const std::string& why);

// The checks of the configuration in the store, with the driver loaded and
// its settings declared. api.path names the loaded driver.
std::vector<Check> doctor_checks(DriverApi& api);

// Prints the lines; returns the number of failed checks.
int print_checks(const std::vector<Check>& checks, FILE* out);

}  // namespace vexhost
