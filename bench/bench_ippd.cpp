// What the I++ DME server adds to a command: the line parsed, mapped onto the
// machine and answered, against a whole GoTo through the driver and the
// in-process simulator (virtual clock, so the machine's travel costs no
// time: what is left is CPU). Compare BM_ServerOnly with BM_ThroughDriver.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "apps/vexlink-ippd/machine.h"
#include "apps/vexlink-ippd/protocol.h"
#include "apps/vexlink-ippd/session.h"
#include "apps/vexlink-ippd/tools.h"
#include "driver/frame/driver_exports.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/registry.h"
#include "driver/settings/settings.h"
#include "platform/host/event_loop.h"
#include "platform/host/runtime.h"
#include "sim/inprocess.h"

namespace {

using ippd::Done;
using ippd::Outcome;
using ippd::Vec3;

// A machine that does everything at once: only the server's work remains.
class InstantMachine : public ippd::Machine {
 public:
  bool started() const override { return true; }
  // The callback runs before the method returns, here and in the methods below, so a request needs
  // no event loop to complete.
  void start(Done d) override { d(Outcome{}); }
  void move(const Vec3&, double, double, Done d) override { d(Outcome{}); }
  // The result is the requested point itself, as if the probe had touched exactly there.
  void measure(const Vec3& p, const Vec3&, double, double, double, double, double,
               Done d) override {
    Outcome o;
    o.xyz = p;
    d(o);
  }
  void position(Done d) override {
    Outcome o;
    o.xyz = Vec3{};
    d(o);
  }
  void rotary(double, double, Done d) override { d(Outcome{}); }
  void head(double, double, Done d) override { d(Outcome{}); }
  void change_tool(const ippd::ToolChangeRequest&, Done d) override { d(Outcome{}); }
  void manual(Done d) override { d(Outcome{}); }
  void stop() override {}
  void set_tip(const std::string&, double, double, double) override {}
  bool has_rotary_table() const override { return false; }
  bool has_head() const override { return false; }
  bool has_tool_changer() const override { return false; }
  std::optional<Vec3> readout() const override { return Vec3{}; }
};

// The two targets lie 10 apart on each axis and are taken in turn with i & 1, so a GoTo does not
// aim at the place the previous one reached.
const char* const kGoTo[] = {"00002 GoTo(X(100), Y(100), Z(-200))",
                             "00003 GoTo(X(110), Y(90), Z(-210))"};

void BM_ParseLine(benchmark::State& state) {
  const std::string line =
      "00008 PtMeas(X(106.25), Y(93.75), Z(-241.1612), IJK(0.5, -0.5, 0.7071))";
  for (auto _ : state) benchmark::DoNotOptimize(ippd::parse_line(line));
}
BENCHMARK(BM_ParseLine);

// The session is connected and started before the timing, so that the loop sends GoTo lines only.
// Nothing waits here, because InstantMachine answers inside the call.
void BM_ServerOnly(benchmark::State& state) {
  InstantMachine machine;
  ippd::Session session(machine, ippd::sim_tools(ippd::default_params(0)), {});
  // Counting the replies gives the callback a visible effect at little cost.
  size_t lines = 0;
  session.connect([&](const std::string&) { ++lines; });
  session.on_line("00001 StartSession()");
  int i = 0;
  for (auto _ : state) session.on_line(kGoTo[i++ & 1]);
  benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_ServerOnly);

// Sends the same lines as BM_ServerOnly, but waits until the simulated machine has finished each
// one. The clock, registry, runtime and driver state are shared by the whole process, so they are
// reset before anything is built on them, and the real clock is put back at the end for benchmarks
// that run later.
void BM_ThroughDriver(benchmark::State& state) {
  vex::clock::use_virtual(true);
  std::string dir = std::filesystem::temp_directory_path() / "vexlink-bench-ippd";
  std::filesystem::create_directories(dir);
  ::setenv("VEXLINK_CONFIG_DIR", dir.c_str(), 1);
  ::setenv("VEXLINK_GPIB", "sim", 1);
  RegReset();
  vex::host::reset_runtime();
  vex::host::DefaultHost& host = vex::host::install_default_host();
  CommResetAll();
  settings_reset_defaults();
  reset_state();
  RegPutString("USER_ZEISS", "Version", "2.23", false);
  {
    // This scope closes before the teardown below, so session, machine and simulator are gone when
    // the runtime is reset and the host given to the machine is removed.
    auto sim = std::make_unique<vex::sim::InProcess>();
    vexhost::DriverApi api;
    api.initialize = &driver_initialize;
    api.close = &driver_close;
    api.move_absolute = &driver_move_absolute;
    api.measure_point = &driver_measure_point;
    api.go_manual = &driver_go_manual;
    api.stop_probe = &driver_stop_probe;
    api.read_position = &driver_read_position;
    ippd::DriverMachine machine(api, host, {});
    ippd::Session session(machine, ippd::sim_tools(ippd::default_params(0)), {});
    std::string last;
    session.connect([&](const std::string& l) { last = l; });
    // Sends a line and turns the event loop until the latest reply is that line's completion: for
    // "00002 Home()" it waits for "00002 %". The tag must therefore be the first five characters.
    // False means the reply did not come within the limit.
    auto run = [&](const char* line) {
      session.on_line(line);
      std::string done = std::string(line, 5) + " %";
      bool ok = vex::loop::run_until([&] { return last == done; }, 600000);
      machine.upkeep();
      return ok;
    };
    if (!run("00001 StartSession()") || !run("00002 Home()")) state.SkipWithError("no start-up");
    int i = 0;
    // SkipWithError marks the run as failed, and the range loop then ends by itself.
    for (auto _ : state)
      if (!run(kGoTo[i++ & 1])) state.SkipWithError("a GoTo did not complete");
    machine.close();
  }
  vex::host::reset_runtime();
  vex::host::remove_default_host();
  std::filesystem::remove_all(dir);
  vex::clock::use_virtual(false);
}
BENCHMARK(BM_ThroughDriver)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
