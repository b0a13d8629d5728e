// Nanoseconds per corrected point for every compensation method, beside
// method 0 in the same run: one CompensateFromCMM per iteration, on points
// spread over the travel, with logging off (no log file) and on (a buffered
// log file). Each method reads a file made from a known machine error.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/vexlink-comp/comp_writers.h"
#include "driver/compensation/volcomp.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/terminal.h"
#include "driver/settings/settings.h"
#include "platform/host/runtime.h"

namespace {

// Times corrections that read data files made from one invented machine error, which this function
// defines and data_directory writes out in several formats. A static initializer registers
// corrected_point for each row of kMethods, once with the log off and once with it on, before
// BENCHMARK_MAIN runs. Each run brings up the host, enters the data directory, sets up the method
// and then times the correction alone. The host and the files are made once and shared by the runs
// in the process.
compwrite::Parametric bend() {
  compwrite::Parametric e;
  e.scalePpm[0] = 200;
  e.scalePpm[1] = 160;
  e.scalePpm[2] = 180;
  e.squarenessUrad[0] = 90;
  e.squarenessUrad[1] = -60;
  e.squarenessUrad[2] = 45;
  return e;
}

// The files, once, in a directory the methods open them from.
const std::string& data_directory() {
  // Built on the first call only, as the initializer of a static. mkdtemp fills in the Xs of tmpl
  // in place; if it fails, the files go to /tmp itself.
  static std::string dir = [] {
    char tmpl[] = "/tmp/vexlink-bench-comp-XXXXXX";
    std::string d = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    const compwrite::Travel tr;
    auto write = [&](const char* name, const std::string& bytes) {
      std::ofstream(d + "/" + name, std::ios::binary) << bytes;
    };
    auto g = std::make_unique<grid::CompGrid>(compwrite::grid_from(bend(), 8, 50, tr));
    write("comp.dat", compwrite::comp_dat(*g, false));
    write("compens.dat", compwrite::compens(compwrite::compens_from(bend(), true, 1, tr)));
    write("short.dat", compwrite::compens(compwrite::compens_from(bend(), false, 1, tr)));
    write("vorda.dat", compwrite::vorda(compwrite::vorda_from(bend(), tr)));
    write("vortab.txt", compwrite::vortab_text(compwrite::vortab_from(bend(), tr, 21)));
    return d;
  }();
  return dir;
}

// Called at the start of each run, and the library may run one benchmark several times, so the
// host is installed once while the log is closed and reopened.
void bring_up_host(bool logging) {
  static bool installed = false;
  if (!installed) {
    vex::clock::use_virtual(true);
    vex::host::install_default_host();
    settings_reset_defaults();
    installed = true;
  }
  HostDebugTerminal->CloseLog();
  if (logging) HostDebugTerminal->OpenLog(data_directory() + "/bench.log");
}

void corrected_point(benchmark::State& state, int method, const char* file, bool logging) {
  bring_up_host(logging);
  if (::chdir(data_directory().c_str()) != 0) {
    state.SkipWithError("cannot enter the data directory");
    return;
  }
  CKLVinterface iface;
  std::unique_ptr<Volcomp> v(
      InitializeVolcomp(method, nullptr, &iface, 0, 0, 0, 1, Point3D(), file, 0));
  if (!v) {
    state.SkipWithError("the method was not set up");
    return;
  }
  // x runs from -450 to 438.3, y from 350 to -361.9 and z from -380 to 105.1. With 64 points, k &
  // 63 wraps from the last to the first.
  std::vector<Point3D> points;
  for (int i = 0; i < 64; ++i) points.emplace_back(-450 + 14.1 * i, 350 - 11.3 * i, -380 + 7.7 * i);
  const Point3D probe(0, 0, -120);
  std::size_t k = 0;
  for (auto _ : state) {
    // A copy, since the call writes its result over its input and would otherwise correct an
    // already corrected point on later rounds.
    Point3D p = points[k++ & 63];
    v->CompensateFromCMM(probe, &p, &p);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
  HostDebugTerminal->CloseLog();
}

struct Method {
  const char* name;
  int method;
  const char* file;
};

const Method kMethods[] = {
    {"0_none", 0, ""},
    {"11_table", 11, "vorda.dat"},
    {"12_vortab", 12, "vortab.txt"},
    {"13_compens_long", 13, "compens.dat"},
    {"16_compens_long", 16, "compens.dat"},
    {"16_compens_short", 16, "short.dat"},
    {"14_grid", 14, "comp.dat"},
};

const int registered = [] {
  for (const Method& m : kMethods) {
    for (bool logging : {false, true}) {
      const std::string name =
          std::string("BM_CorrectedPoint/method_") + m.name + (logging ? "/log_on" : "/log_off");
      benchmark::RegisterBenchmark(name.c_str(), corrected_point, m.method, m.file, logging);
    }
  }
  return 0;
}();

}  // namespace
BENCHMARK_MAIN();
