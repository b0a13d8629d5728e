// Soak run: thousands of move-and-measure cycles against the in-process
// simulator on the virtual clock, resident memory sampled as it goes. Meant
// for the sanitizer build (scripts/soak), where LeakSanitizer reports any
// leak at exit; the table shows whether memory grows with the cycles.
//
//   vexlink-soak [--cycles N] [--rs232]
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/registry.h"
#include "driver/settings/settings.h"
#include "platform/host/event_loop.h"
#include "platform/host/recorder.h"
#include "platform/host/runtime.h"
#include "sim/inprocess.h"
#include "tests/integration/sim_link.h"

namespace {

using vex::host::EventKind;

const Point3D kSphere(100, 100, -250);
constexpr double kSphereRadius = 12.5;
constexpr int64_t kRequestWithinMs = 60000;

// The second field of statm is the resident size in pages: with 4096-byte pages, 500 pages give
// 500 * 4 = 2000 KiB. Stays 0 when the file cannot be read.
long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Matches the event to its request by the address of the callback object, so a point stored for
// another target does not count.
bool completed(const CKLVinterface* cb) {
  for (const auto& e : vex::host::recorder().of(EventKind::StorePoint))
    if (e.target == cb) return true;
  return false;
}

// Points state and settings at a fresh temporary folder, so the run neither reads nor changes the
// user's own. Must come before the registry and the host are set up.
void set_up_store() {
  char tmpl[] = "/tmp/vexlink-soak-XXXXXX";
  if (!::mkdtemp(tmpl)) std::exit(2);
  std::filesystem::create_directories(std::string(tmpl) + "/config");
  ::setenv("XDG_STATE_HOME", (std::string(tmpl) + "/state").c_str(), 1);
  ::setenv("VEXLINK_CONFIG_DIR", (std::string(tmpl) + "/config").c_str(), 1);
}

// One cycle: up over the sphere, then a point at a longitude that turns with
// the cycle. False when a request did not complete in time.
bool cycle(int n, CKLVtip_data& tip) {
  CKLVinterface move(0), measure(6);
  // The normal leans 30 degrees from the z axis and turns 0.7 rad (about 40 degrees) a cycle. For
  // n = 1 it is about (0.38, 0.32, 0.87), which puts the point at about (104.78, 104.03, -239.17);
  // the move before it goes to (100, 100, -200).
  const double a = n * 0.7, tilt = M_PI / 6;
  const Point3D normal(std::sin(tilt) * std::cos(a), std::sin(tilt) * std::sin(a), std::cos(tilt));
  double above[3], xyz[3], ijk[3];
  (kSphere + Point3D(0, 0, 50)).to(above);
  (kSphere + normal * kSphereRadius).to(xyz);
  normal.to(ijk);
  // Both requests are issued before the loop runs, and only the measurement is waited for. The
  // callbacks and arrays are locals that outlive that wait.
  driver_move_absolute(&move, above, &tip, 50);
  driver_measure_point(&measure, xyz, ijk, &tip, 50, 2, 3, 1, 6);
  bool ok = vex::loop::run_until([&] { return completed(&measure); }, kRequestWithinMs);
  // Besides keeping the recorder from growing, this drops the old StorePoint events. The next
  // cycle's measure may sit at the same stack address, and completed() would then take an old
  // event for the new point.
  vex::host::recorder().clear();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int cycles = 10000;
  bool rs232 = false;
  const char* usage =
      "usage: vexlink-soak [--cycles N] [--rs232]\n"
      "       vexlink-soak --version | --help\n"
      "N move-and-measure cycles (default 10000) against the in-process simulator over GPIB,\n"
      "or over RS-232, on the virtual clock; prints resident memory every tenth of the run.\n";
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(usage, stdout);
      return 0;
    } else if (!std::strcmp(argv[i], "--version")) {
      std::printf("vexlink-soak %s\n", VEXLINK_VERSION);
      return 0;
    } else if (!std::strcmp(argv[i], "--cycles") && i + 1 < argc) {
      cycles = static_cast<int>(std::strtol(argv[++i], &end, 10));
      // *end catches trailing characters, as in "10x"; an empty argument converts to 0 and fails
      // the range test. A --cycles without a value after it ends up as an unknown argument.
      if (*end || cycles < 1) {
        std::fprintf(stderr, "vexlink-soak: --cycles %s: a whole number above 0\n", argv[i]);
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--rs232")) {
      rs232 = true;
    } else {
      std::fprintf(stderr, "vexlink-soak: unknown argument '%s'\n%s", argv[i], usage);
      return 2;
    }
  }
  vex::clock::use_virtual(true);
  set_up_store();
  RegReset();
  vex::host::reset_runtime();
  vex::host::DefaultHost& host = vex::host::install_default_host();
  CKLVtip_data tip;
  tip.name = "T1";
  tip.diameter = 2.0;
  host.interface.activeTip = &tip;
  int failures = 0;
  {
    // Lives in its own block so that the simulator is gone before remove_default_host() runs.
    vex::sim::InProcess sim;
    vextest::connect_to_sim(rs232, host.window);
    RegPutString("USER_ZEISS", "Version", "2.23", false);
    // Start-up has two stages: the driver reports completion, then the machine must be homed and
    // at rest, so that the first cycle does not overlap the homing. Both limits are in virtual
    // milliseconds.
    if (driver_initialize() != 0 ||
        !vex::loop::run_until(
            [] { return vex::host::recorder().count(EventKind::StartupComplete) > 0; }, 120000) ||
        !vex::loop::run_until([&] { return sim.machine().homed() && !sim.machine().moving(); },
                              120000)) {
      std::fprintf(stderr, "vexlink-soak: the driver did not start\n");
      return 1;
    }
    std::printf("%-8s %12s %14s\n", "cycles", "rss KiB", "virtual s");
    const long first = resident_kib();
    std::printf("%-8d %12ld %14.1f\n", 0, first, vex::clock::now_ms() / 1000.0);
    // Growth is counted from the first sample: the first cycles fill the
    // caches and lists that then stay.
    const int every = cycles >= 10 ? cycles / 10 : 1;
    // Replaced at the first table row, which is reached in any run because every is never above
    // cycles. With 25 cycles every is 2, so rows come at 2, 4, ... 24 and growth is counted from
    // cycle 2.
    long warm = first;
    for (int n = 1; n <= cycles; ++n) {
      // A cycle that times out is counted and the run goes on; one is enough to make the exit
      // status 1.
      if (!cycle(n, tip)) ++failures;
      if (n % every != 0) continue;
      if (n == every) warm = resident_kib();
      std::printf("%-8d %12ld %14.1f\n", n, resident_kib(), vex::clock::now_ms() / 1000.0);
    }
    std::printf("link %s, %d cycles, %d not completed, growth after the first %d: %ld KiB\n",
                rs232 ? "RS-232" : "GPIB", cycles, failures, every, resident_kib() - warm);
    // Closed while the simulator, the host and the tip still exist.
    driver_close();
  }
  vex::host::remove_default_host();
  // Memory growth is only printed; it does not affect the exit status.
  return failures ? 1 : 0;
}
