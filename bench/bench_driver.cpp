// The driver's own work per unit, with the controller reduced to a device
// that answers at once: SendNext per queued write (GPIB), HandleCommNotification
// per reply line (RS-232), and convert / to_ticks per point (compensation
// method 0), each with the log off and with the default log (a file flushed
// after each line). Virtual clock: nothing here waits.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "bench/bench_support.h"
#include "driver/compensation/convert.h"
#include "driver/frame/driver_exports.h"
#include "driver/host_api/comm.h"
#include "driver/link/link.h"
#include "driver/profile/profile.h"
#include "driver/queue/command_queue.h"
#include "platform/comm/sim_devices.h"

namespace {

// Takes every write, answers every read with a position line.
struct NullGpib : vex::comm::SimGpibDevice {
  bool has_device(const std::string&) override { return true; }
  bool on_write(const std::string&, std::string_view) override { return true; }
  std::optional<std::string> on_read(const std::string&) override {
    return std::string("+0012.3450,+0067.8900,-0001.0000\r\n");
  }
  void on_clear(const std::string&) override {}
  uint8_t serial_poll(const std::string&) override { return 0; }
  uint8_t parallel_poll(const std::string&) override { return 0; }
  bool srq() override { return false; }
};

// A serial line that holds one position line whenever asked to.
struct LineSource : vex::comm::SimSerialDevice {
  void on_bytes(std::string_view) override {}
  size_t read(char* buffer, size_t max) override {
    size_t n = std::min(max, pending.size());
    pending.copy(buffer, n);
    pending.erase(0, n);
    return n;
  }
  bool data_waiting() override { return !pending.empty(); }
  void set_data_listener(std::function<void()>) override {}
  std::string pending;
};

void with_log(benchmark::State& st, const std::string& dir) {
  if (st.range(0)) vexbench::log_on(dir);
  st.SetLabel(st.range(0) ? "log on" : "log off");
}

void BM_SendNextPerItem(benchmark::State& st) {
  std::string dir = vexbench::temp_dir("send");
  vexbench::fresh_host(true, dir);
  NullGpib gpib;
  ::setenv("VEXLINK_GPIB", "sim", 1);
  vex::comm::set_sim_gpib(&gpib);
  select_link();
  if (link().open() != 0) {
    st.SkipWithError("the GPIB devices did not open");
    return;
  }
  with_log(st, dir);
  const QueueItem item = write_item(state().ControllerUnit, "D25\r\n", WriteMode::NoTrail);
  for (auto _ : st) {
    AddString(item, 0);  // one item: sent at once
    benchmark::DoNotOptimize(state().StringList.size());
  }
  vexbench::log_off();
  reset_state();
  vex::comm::set_sim_gpib(nullptr);
}
BENCHMARK(BM_SendNextPerItem)->Arg(0)->Arg(1);

void BM_HandleCommNotificationPerLine(benchmark::State& st) {
  std::string dir = vexbench::temp_dir("notify");
  vex::host::DefaultHost& host = vexbench::fresh_host(true, dir);
  LineSource line;
  vex::comm::register_sim_serial("bench", &line);
  ::setenv("VEXLINK_COM4", "sim:bench", 1);
  cfg().RS232CMM = 1;
  cfg().CMM = "COM4 9600  N,8,1";
  select_link();
  open_cmm_port();
  if (!state().CmmConnection) {
    st.SkipWithError("the serial line did not open");
    return;
  }
  (void)host;
  with_log(st, dir);
  unsigned port = state().CmmConnection->portId;
  for (auto _ : st) {
    line.pending = "  +0012.3450,+0067.8900,-0001.0000\r\n";
    benchmark::DoNotOptimize(HandleCommNotification(port, 1));
  }
  vexbench::log_off();
  reset_state();
  vex::comm::register_sim_serial("bench", nullptr);
}
BENCHMARK(BM_HandleCommNotificationPerLine)->Arg(0)->Arg(1);

void BM_ConvertPerPoint(benchmark::State& st) {
  std::string dir = vexbench::temp_dir("convert");
  vex::host::DefaultHost& host = vexbench::fresh_host(true, dir);
  with_log(st, dir);
  Point3D p;
  for (auto _ : st) {
    convert("+0012.3450,+0067.8900,-0001.0000", p, &host.tip);
    benchmark::DoNotOptimize(p);
  }
  vexbench::log_off();
}
BENCHMARK(BM_ConvertPerPoint)->Arg(0)->Arg(1);

void BM_ToTicksPerPoint(benchmark::State& st) {
  std::string dir = vexbench::temp_dir("ticks");
  vex::host::DefaultHost& host = vexbench::fresh_host(true, dir);
  with_log(st, dir);
  for (auto _ : st) {
    Point3D p(12.345, 67.89, -1.0);
    benchmark::DoNotOptimize(to_ticks(p, &host.tip));
    benchmark::DoNotOptimize(p);
  }
  vexbench::log_off();
}
BENCHMARK(BM_ToTicksPerPoint)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
