// Driver CPU per measured point over a 1000-point run against the in-process
// simulator on the virtual clock, over GPIB and RS-232, with the log off and
// with the default log. The simulator's share (the time spent inside its
// device calls and its scheduled work) is measured apart and reported beside
// the driver's; the cost of timing those calls is the harness's and counted
// in neither.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "driver/frame/driver_exports.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_window.h"
#include "platform/comm/sim_devices.h"
#include "platform/host/event_loop.h"
#include "platform/host/recorder.h"
#include "sim/inprocess.h"

namespace {

double g_sim_ns = 0;     // wall time inside the simulator (the virtual clock never waits)
long long g_scopes = 0;  // simulator calls timed
std::function<void()> g_after_write;  // the run's schedule()

struct SimScope {
  double t0 = vexbench::monotonic_ns();
  ~SimScope() {
    g_sim_ns += vexbench::monotonic_ns() - t0;
    ++g_scopes;
  }
};

// CPU time a timed call costs outside its own scope (the clock reads on the
// way in and out): the harness's, neither the driver's nor the simulator's.
double scope_overhead_ns() {
  constexpr int kCalls = 200000;
  double sim0 = g_sim_ns, c0 = vexbench::process_cpu_ns();
  for (int i = 0; i < kCalls; ++i) {
    SimScope s;
    benchmark::ClobberMemory();
  }
  double outside = (vexbench::process_cpu_ns() - c0) - (g_sim_ns - sim0);
  g_sim_ns = sim0;
  return std::max(0.0, outside / kCalls);
}

// The simulator's devices as the communication library sees them, timed.
struct TimedGpib : vex::comm::SimGpibDevice {
  explicit TimedGpib(vex::comm::SimGpibDevice& d) : d(d) {}
  bool has_device(const std::string& n) override { return d.has_device(n); }
  bool on_write(const std::string& n, std::string_view b) override {
    bool ok;
    {
      SimScope s;
      ok = d.on_write(n, b);
    }
    g_after_write();
    return ok;
  }
  std::optional<std::string> on_read(const std::string& n) override {
    SimScope s;
    return d.on_read(n);
  }
  void on_clear(const std::string& n) override { d.on_clear(n); }
  uint8_t serial_poll(const std::string& n) override {
    SimScope s;
    return d.serial_poll(n);
  }
  uint8_t parallel_poll(const std::string& n) override {
    SimScope s;
    return d.parallel_poll(n);
  }
  bool srq() override {
    SimScope s;
    return d.srq();
  }
  vex::comm::SimGpibDevice& d;
};

struct TimedSerial : vex::comm::SimSerialDevice {
  explicit TimedSerial(vex::comm::SimSerialDevice& d) : d(d) {}
  void on_bytes(std::string_view b) override {
    {
      SimScope s;
      d.on_bytes(b);
    }
    g_after_write();
  }
  size_t read(char* buf, size_t max) override {
    SimScope s;
    return d.read(buf, max);
  }
  bool data_waiting() override {
    SimScope s;
    return d.data_waiting();
  }
  void set_data_listener(std::function<void()> l) override { d.set_data_listener(std::move(l)); }
  vex::comm::SimSerialDevice& d;
};

int store_points() {
  return vex::host::recorder().count(vex::host::EventKind::StorePoint);
}

class Run {
 public:
  // log: 0 off, 1 the default log (each line in the file before the call
  // returns), 2 the same log buffered (DebugFlush FALSE).
  Run(bool rs232, int log) : dir_(vexbench::temp_dir("points")) {
    host_ = &vexbench::fresh_host(true, dir_);
    sim_ = std::make_unique<vex::sim::InProcess>(vex::sim::Scenario{}, false);
    gpib_ = std::make_unique<TimedGpib>(sim_->gpib());
    serial_ = std::make_unique<TimedSerial>(sim_->rs232());
    vex::comm::set_sim_gpib(gpib_.get());
    vex::comm::register_sim_serial("cmm", serial_.get());
    plug_ticks();
    if (rs232) {
      ::setenv("VEXLINK_COM2", "sim:cmm", 1);
      RegPutString("ZEISS", "RS232CMM", "1", false);
      RegPutString("ZEISS", "CMM", "COM2 9600  N,8,1", false);
      host_->window.on_comm = [](unsigned id, long f) { return HandleCommNotification(id, f); };
    } else {
      ::setenv("VEXLINK_GPIB", "sim", 1);
    }
    RegPutString("USER_ZEISS", "Version", "2.23", false);
    // The host's debug switch opens the log with the default settings.
    HostDebugSwitch = log ? 1 : 0;
    if (log) RegPutString("USER_ZEISS", "DebugFile", dir_ + "/debug.txt", false);
    if (log == 2) RegPutString("USER_ZEISS", "DebugFlush", "FALSE", false);
    tip_.name = "T1";
    tip_.diameter = 2.0;
    host_->interface.activeTip = &tip_;
  }
  ~Run() {
    driver_close();
    if (timer_) vex::loop::stop_timer(timer_);
    vex::comm::set_sim_gpib(nullptr);
    vex::comm::register_sim_serial("cmm", nullptr);
    sim_.reset();
    vex::loop::reset();
    ::unsetenv("VEXLINK_COM2");
    ::unsetenv("VEXLINK_GPIB");
    HostDebugSwitch = 0;
  }
  bool start() {
    if (driver_initialize() != 0) return false;
    return vex::loop::run_until(
               [] {
                 return vex::host::recorder().count(vex::host::EventKind::StartupComplete) > 0;
               },
               120000) &&
           vex::loop::run_until(
               [&] { return sim_->machine().homed() && !sim_->machine().moving(); }, 120000);
  }
  // One point on the default part's sphere (centre 100, 100, -250, radius
  // 12.5), its normal turning from point to point; true when it came back.
  bool measure(int i) {
    double a = i * 0.7, e = 0.3 + 0.9 * (i % 7) / 7.0;
    double n[3] = {std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e)};
    double p[3] = {100 + 12.5 * n[0], 100 + 12.5 * n[1], -250 + 12.5 * n[2]};
    // The host programs print each event and then empty the recorder; so
    // does the run, so that the recorder's growth is not counted per point.
    vex::host::recorder().clear();
    driver_measure_point(&cb_, p, n, &tip_, 50, 2, 3, 1, 6);
    return vex::loop::run_until([&] { return store_points() > 0 && state().StringList.empty(); },
                                60000);
  }

 private:
  // As the plugged simulator does: one timer at its next event, set again
  // after every write; the timer's work is the simulator's.
  void plug_ticks() {
    g_after_write = [this] { schedule(); };
    schedule();
  }
  void schedule() {
    int64_t next = sim_->next_event_ms();
    if (timer_ && next == due_) return;
    if (timer_) vex::loop::stop_timer(timer_);
    timer_ = 0;
    if (next == std::numeric_limits<int64_t>::max()) return;
    int64_t now = vex::clock::now_ms();
    due_ = std::max(next, now + 1);
    timer_ = vex::loop::start_timer(static_cast<unsigned>(due_ - now), [this] {
      vex::loop::stop_timer(timer_);
      timer_ = 0;
      {
        SimScope s;
        sim_->tick();
      }
      schedule();
    });
  }
  std::string dir_;
  vex::host::DefaultHost* host_ = nullptr;
  std::unique_ptr<vex::sim::InProcess> sim_;
  std::unique_ptr<TimedGpib> gpib_;
  std::unique_ptr<TimedSerial> serial_;
  unsigned timer_ = 0;
  int64_t due_ = 0;
  CKLVtip_data tip_;
  CKLVinterface cb_{6};
};

// range(0): 1 RS-232, 0 GPIB; range(1): 0 log off, 1 default log, 2 buffered.
void BM_DriverCpuPerPoint(benchmark::State& st) {
  const bool rs232 = st.range(0) != 0;
  const int log = static_cast<int>(st.range(1));
  constexpr int kPoints = 1000;
  static const char* const kLogs[] = {", log off", ", default log", ", buffered log"};
  st.SetLabel(std::string(rs232 ? "RS-232" : "GPIB") + kLogs[log]);
  double driver_us = 0, sim_us = 0;
  int runs = 0;
  for (auto _ : st) {
    Run run(rs232, log);
    if (!run.start()) {
      st.SkipWithError("start-up did not complete");
      return;
    }
    vex::host::recorder().clear();
    const double overhead = scope_overhead_ns();
    g_sim_ns = 0;
    g_scopes = 0;
    double c0 = vexbench::process_cpu_ns();
    for (int i = 0; i < kPoints; ++i) {
      if (!run.measure(i)) {
        st.SkipWithError("a point did not come back");
        return;
      }
    }
    double cpu = vexbench::process_cpu_ns() - c0;
    sim_us += g_sim_ns / 1e3 / kPoints;
    driver_us += (cpu - g_sim_ns - g_scopes * overhead) / 1e3 / kPoints;
    ++runs;
  }
  st.counters["driver_us_per_point"] = driver_us / runs;
  st.counters["sim_us_per_point"] = sim_us / runs;
}
BENCHMARK(BM_DriverCpuPerPoint)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
