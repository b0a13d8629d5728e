/*
 * Builds a list of Check results that shows whether the configured machine link, head port,
 * compensation and log can work. doctor_checks is the entry point: it reports the driver and the
 * settings stores first, then the chosen controller link, then runs four groups of checks, each of
 * which may add nothing when its part is not in use. The checks read the settings through
 * setting_text and turn failed system calls into a text and a suggested remedy. print_checks
 * formats the list and counts the failures.
 */
#include "apps/vexlink-host/doctor.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "apps/hostlib/driver_api.h"
#include "apps/hostlib/script.h"
#include "apps/hostlib/settings.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"

namespace vexhost {
namespace {

using R = Check::Result;

// The documentation as seen from the program: the installed one beside it
// (any prefix), in the build tree the tree's own docs/ (linked from there at
// configure time), else where the package puts it.
const std::string& doc_dir() {
  // Worked out on the first call and kept for the rest of the run, so every hint names the same
  // directory.
  static const std::string dir = [] {
    const std::string beside = exe_dir("") + "/" VEXLINK_BIN_TO_DOC;
    char real[PATH_MAX];
    struct stat st {};
    // The directory beside the program counts only if it holds examples/, because the hints name
    // files in there.
    if (::realpath(beside.c_str(), real) &&
        ::stat((std::string(real) + "/examples").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return std::string(real);
    // Returned without a test: the path is used only in texts, so a missing directory spoils a
    // hint but no check.
    return std::string(VEXLINK_DOC_DIR);
  }();
  return dir;
}

std::string examples() {
  return doc_dir() + "/examples";
}

Check ok(std::string what, std::string detail) {
  return {R::Ok, std::move(what), std::move(detail), {}};
}
Check note(std::string what, std::string detail) {
  return {R::Note, std::move(what), std::move(detail), {}};
}
Check fail(std::string what, std::string detail, std::string fix) {
  return {R::Fail, std::move(what), std::move(detail), std::move(fix)};
}

// Empty when the group id has no name; serial_open_failure then suggests dialout.
std::string group_of(const struct stat& st) {
  const group* g = ::getgrgid(st.st_gid);
  return g ? g->gr_name : std::string();
}

// Only the exact text "TRUE" counts as set; "true" or "1" reads as false.
bool flag_setting(const std::string& name) {
  return setting_text(name) == "TRUE";
}

// The result of parse_int is not looked at. v starts at 0, so a text that sets nothing reads as 0:
// GPIB for RS232CMM, no compensation for VolCompMethod.
int int_setting(const std::string& name) {
  int v = 0;
  parse_int(setting_text(name), v);
  return v;
}

// Cannot fail, since an api to ask means the driver is loaded. A driver without get_version is
// shown as "?".
Check driver_check(DriverApi& api) {
  std::string version = api.get_version ? narrow(api.get_version()) : "?";
  return ok("driver", version + " (" + api.path + ")");
}

// A missing store is a note and not a failure, so it too gets the remark on write access. Only a
// store that exists but cannot be read returns early, with its remedy unchanged.
Check machine_store_check() {
  std::string path = RegMachineStorePath();
  Check c = check_store_file("machine store " + path, path);
  if (c.result == R::Fail) return c;
  c.detail += UserHasAdminRights() ? "; writable by this user"
                                   : "; read-only for this user (machine settings are not saved)";
  return c;
}

// "COM1" with the device it maps to.
Check serial_port_check(const std::string& label, int port) {
  std::string device = CommPortDevice(port);
  return check_serial_device(label + " COM" + std::to_string(port) + " (" + device + ")", device);
}

// Empty unless RS232CMM is 1. gpib_checks tests the same setting the other way round, so only one
// of the two reports on a link.
std::vector<Check> link_checks() {
  std::string cmm = setting_text("CMM");
  if (int_setting("RS232CMM") != 1) return {};
  int port = com_port(cmm);
  if (port <= 0)
    return {fail("controller port", "CMM names no port ('" + cmm + "')",
                 "set CMM to the port and framing, e.g. \"COM1 9600  N,8,1\"")};
  return {serial_port_check("controller port", port)};
}

// Loads the library for a moment and lets it go again. RTLD_NOW resolves its functions at once, so
// a library with missing symbols fails here. A variable that is set but empty counts as not set.
Check libgpib_check() {
  const char* env = std::getenv("VEXLINK_LIBGPIB");
  std::string lib = env && *env ? env : "libgpib.so.0";
  void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h)
    return fail("GPIB library " + lib, "cannot be loaded (" + std::string(::dlerror()) + ")",
                "install linux-gpib and its kernel module (" + doc_dir() +
                    "/real-machine.md), or choose the prologix back end in section GPIB");
  ::dlclose(h);
  return ok("GPIB library " + lib, "loadable");
}

Check gpib_conf_check() {
  const char* env = std::getenv("IB_CONFIG");
  std::string path = env && *env ? env : "/etc/gpib.conf";
  Check c = check_data_file("GPIB configuration " + path, path);
  // Replaces the general remedy of check_data_file with the steps for this file.
  if (c.result == R::Fail)
    c.fix = "copy " + examples() + "/gpib.conf to " + path +
            ", set board_type and pad, then run gpib_config";
  return c;
}

// The remedy depends on the back end: a Prologix adapter is set up in the settings, any other back
// end is taken to use device blocks in gpib.conf.
std::string gpib_fix(const std::string& backend, const char* device) {
  if (backend == "prologix")
    return "give the adapter (Address and Port, or Device) and the bus address of " +
           std::string(device) + " in section GPIB";
  return "name a device block \"" + std::string(device) +
         "\" in /etc/gpib.conf, run gpib_config, and check the cable and the controller's power";
}

// A Prologix adapter on a serial device is a serial port like any other.
std::vector<Check> prologix_checks() {
  const char* env = std::getenv("VEXLINK_PROLOGIX");
  std::string spec = env && *env ? env : RegGetString("GPIB", "Device", "");
  // Only an absolute path is a serial device that can be opened here. Any other value adds no
  // line, and the device lookups in gpib_checks still run.
  if (spec.empty() || spec[0] != '/') return {};
  return {check_serial_device("Prologix adapter " + spec, spec)};
}

// Goes from the general to the particular and stops at the first broken layer. Without the library
// or the adapter the three device lookups would fail for that same reason and bury the line that
// matters.
std::vector<Check> gpib_checks() {
  if (int_setting("RS232CMM") == 1) return {};
  std::vector<Check> out;
  std::string backend = GpibBackendName();
  out.push_back(note("GPIB back end", backend));
  if (backend == "linux-gpib") {
    out.push_back(libgpib_check());
    if (out.back().result == R::Fail) return out;
    out.push_back(gpib_conf_check());
  }
  if (backend == "prologix") {
    for (Check& c : prologix_checks()) out.push_back(std::move(c));
    // When prologix_checks adds nothing, the last entry is still the back end note, so the lookups
    // go on.
    if (!out.empty() && out.back().result == R::Fail) return out;
  }
  for (const char* device : {"GPIB0", "ZEISS0", "ZEISS1"}) {
    std::string what = "GPIB device \"" + std::string(device) + "\"";
    if (GpibFindDevice(device) < 0)
      out.push_back(fail(what, GpibLastError(), gpib_fix(backend, device)));
    else
      out.push_back(ok(what, "found"));
  }
  return out;
}

std::vector<Check> ph9_checks() {
  int port = com_port(setting_text("PH9"));
  // A note and not a failure: a setup without a head port is allowed.
  if (port <= 0) return {note("PH9 head port", "none (PH9 names no port)")};
  return {serial_port_check("PH9 head port", port)};
}

// Methods 13 and 14 read a file of a fixed name from the working directory.
Check fixed_name_file(const std::string& what, const std::string& name) {
  Check c = check_data_file(what + " file " + name, name);
  if (c.result == R::Fail) c.fix = "put " + name + " in the directory the host program runs in";
  return c;
}

// The files each compensation method reads, as the driver opens them
// (relative names from the working directory).
std::vector<Check> compensation_checks() {
  int method = int_setting("VolCompMethod");
  std::string file = setting_text("CompensFileName");
  std::string what = "compensation method " + std::to_string(method);
  switch (method) {
    // Each case returns its own list. A number without a case, such as 15, ends in the default and
    // is reported as a failure.
    case 0:
      return {note(what, "none (positions pass uncorrected)")};
    case 11:
    case 16:
      return {check_data_file(what + " file " + file, file)};
    case 12: {
      std::string lib = flag_setting("UsingOldVortab32") ? "libvortab32.so" : "libvortab32_2.so";
      // As the driver loads it: the plain name, else the packaged soname.
      void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
      // Read before the second dlopen, which would replace the text. A failure therefore reports
      // why the plain name did not load.
      std::string why = h ? "" : ::dlerror();
      if (!h) h = ::dlopen((lib + "." VEXLINK_VORTAB_SOVERSION).c_str(), RTLD_NOW | RTLD_LOCAL);
      Check c = h ? ok(what + " library " + lib, "loadable")
                  : fail(what + " library " + lib, why,
                         "install the compensation library where the library search finds it");
      if (h) ::dlclose(h);
      // Library and data file are both reported even if the first fails, so one run shows
      // everything method 12 lacks.
      return {c, check_data_file(what + " file " + file, file)};
    }
    case 13:
      return {fixed_name_file(what, "compens.dat")};
    case 14:
      return {fixed_name_file(what, "comp.dat")};
    default:
      return {fail(what, "not a method the driver knows",
                   "set VolCompMethod to 0, 11, 12, 13, 14 or 16")};
  }
}

// With DebugLog off the directory is not tested, as nothing will be written there. A missing
// directory is only a note; any other error, such as a denied permission, is a failure.
Check log_check() {
  std::string dir = CTerminal::LogDirectory();
  std::string what = "log directory " + dir;
  if (!flag_setting("DebugLog")) return note(what, "debug log off (DebugLog is FALSE)");
  if (::access(dir.c_str(), W_OK) == 0) return ok(what, "writable");
  if (errno == ENOENT) return note(what, "not there yet; created when the log opens");
  return fail(what, std::strerror(errno), "make " + dir + " writable for this user");
}

// The labels are padded to six characters so that the texts after them line up.
const char* label(R r) {
  switch (r) {
    case R::Ok:
      return "ok    ";
    case R::Note:
      return "note  ";
    default:
      return "FAIL  ";
  }
}

}  // namespace

// For example, a note on "PH9 head port" gives "note  PH9 head port: none (PH9 names no port)".
// The fix is added only to a failure that has one.
std::string format_check(const Check& c) {
  std::string line = label(c.result) + c.what + ": " + c.detail;
  if (c.result == R::Fail && !c.fix.empty()) line += "; fix: " + c.fix;
  return line;
}

// Takes err as an argument because errno may have changed by the time this runs. Errors with the
// same remedy share a case. EWOULDBLOCK is what a non-blocking flock gives when another process
// holds the lock.
Check serial_open_failure(const std::string& what, const std::string& device, int err,
                          const std::string& group) {
  std::string text = std::strerror(err);
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return fail(what, text,
                  "plug the adapter in, or name the device in section Ports of the machine store "
                  "(ls -l /dev/serial/by-id/ lists USB serial adapters)");
    case EACCES:
    case EPERM:
      // A device of group uucp gives "usermod -aG uucp"; an empty group falls back to dialout.
      return fail(what, text,
                  "sudo usermod -aG " + (group.empty() ? std::string("dialout") : group) +
                      " $USER, then log out and in again");
    case EBUSY:
    case EWOULDBLOCK:
      return fail(what, "in use by another program",
                  "close the other program (fuser -v " + device + " names it)");
    default:
      return fail(what, text, "check the device and its cable");
  }
}

Check check_serial_device(const std::string& what, const std::string& device) {
  if (device.rfind("sim:", 0) == 0) return note(what, "the in-process simulator");
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return serial_open_failure(what, device, errno, "");
  // Tested before the open, so that a plain file or a directory named by mistake is not opened or
  // locked.
  if (!S_ISCHR(st.st_mode)) return fail(what, "not a serial device", "name a /dev/tty* device");
  // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port from
  // becoming this program's controlling terminal.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return serial_open_failure(what, device, errno, group_of(st));
  // The flock error is saved at once, since isatty and close can change errno. Closing fd also
  // gives up the lock.
  int err = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  bool tty = ::isatty(fd) != 0;
  ::close(fd);
  if (err != 0) return serial_open_failure(what, device, err, group_of(st));
  if (!tty) return fail(what, "not a terminal device", "name the serial port's /dev/tty* device");
  return ok(what, "present and openable by this user");
}

// Existence is tested first, because a missing store is normal while one that cannot be read is a
// failure.
Check check_store_file(const std::string& what, const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0)
    return note(what, "not there; the driver's defaults apply (examples in " + examples() + ")");
  if (::access(path.c_str(), R_OK) != 0)
    return fail(what, std::strerror(errno), "sudo chmod a+r " + path);
  return ok(what, "readable");
}

Check check_data_file(const std::string& what, const std::string& path) {
  if (::access(path.c_str(), R_OK) == 0) return ok(what, "readable");
  // Saved before the strings below are built, which could change errno.
  int err = errno;
  // A missing "comp.dat" reads "No such file or directory (relative to the working directory)". An
  // empty path gets no such remark.
  std::string where = path.empty() || path[0] == '/' ? "" : " (relative to the working directory)";
  return fail(what, std::strerror(err) + where, "put the file there or name it in the settings");
}

Check driver_load_failure(const std::string& why) {
  return fail("driver", why,
              "install vexlink (libvexlink.so." VEXLINK_SOVERSION
              " in the library directory) or add its directory to LD_LIBRARY_PATH");
}

// The order here is the order of the printed lines. The settings must be declared before the call,
// as the checks read them.
std::vector<Check> doctor_checks(DriverApi& api) {
  std::vector<Check> out{driver_check(api), machine_store_check(),
                         check_store_file("user store " + RegUserStorePath(), RegUserStorePath())};
  int rs232 = int_setting("RS232CMM");
  // As the driver chooses its controller profile: 0 GPIB, 1 RS-232, any
  // other value the GPIB default.
  if (rs232 == 0 || rs232 == 1)
    out.push_back(note("controller link", rs232 ? "RS-232 (RS232CMM=1)" : "GPIB (RS232CMM=0)"));
  else
    out.push_back(fail(
        "controller link",
        "RS232CMM=" + std::to_string(rs232) + " names no controller; the driver falls back to GPIB",
        "set RS232CMM to 0 (GPIB) or 1 (RS-232)"));
  // With RS232CMM=2 the failure above is followed by the GPIB checks: link_checks wants exactly 1
  // and gpib_checks takes the rest, which matches the driver's fallback.
  for (auto* group : {&link_checks, &gpib_checks, &ph9_checks, &compensation_checks})
    for (Check& c : (*group)()) out.push_back(std::move(c));
  out.push_back(log_check());
  return out;
}

// Notes do not count: two ok, one note and one FAIL return 1.
int print_checks(const std::vector<Check>& checks, FILE* out) {
  int failed = 0;
  for (const Check& c : checks) {
    std::fprintf(out, "%s\n", format_check(c).c_str());
    if (c.result == R::Fail) ++failed;
  }
  return failed;
}

}  // namespace vexhost
