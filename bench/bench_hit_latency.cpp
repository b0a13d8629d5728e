// Latency from the last byte of a hit line on a pseudo-terminal to the
// host's store_point: the driver on the real clock and the host's event
// loop over RS-232; the simulator's controller on a second thread behind the
// pseudo-terminal's other side. The end of each sample is the return of the
// notification in which the driver completed the request (at or after
// store_point), so the figure errs on the long side.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "driver/frame/driver_exports.h"
#include "platform/host/event_loop.h"
#include "platform/host/recorder.h"
#include "sim/inprocess.h"

namespace {

// The controller behind the master side; stamps the hit lines it writes.
class Peer {
 public:
  Peer() {
    ::openpty(&master_, &slave_, nullptr, nullptr, nullptr);
    path_ = ::ttyname(slave_);
    vex::sim::Scenario sc;
    sc.machine.max_speed = 2000;
    sim_ = std::make_unique<vex::sim::InProcess>(sc, false);
    thread_ = std::thread([this] { run(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    ::close(master_);
    ::close(slave_);
  }
  const std::string& path() const { return path_; }
  // When the line was written (its last byte handed to the terminal); 0
  // when no recent write held it.
  double written_ns(const std::string& line) {
    std::lock_guard<std::mutex> l(m_);
    for (auto it = writes_.rbegin(); it != writes_.rend(); ++it)
      if (it->second.find(line) != std::string::npos) return it->first;
    return 0;
  }

 private:
  void run() {
    char buf[512];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
          std::string_view bytes(buf, static_cast<size_t>(n));
          sim_->rs232().on_bytes(bytes);
        }
      }
      sim_->tick();
      size_t n = sim_->rs232().read(buf, sizeof buf);
      if (n == 0) continue;
      (void)!::write(master_, buf, n);
      double t = vexbench::monotonic_ns();
      std::lock_guard<std::mutex> l(m_);
      writes_.emplace_back(t, std::string(buf, n));
      if (writes_.size() > 64) writes_.pop_front();
    }
  }
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::unique_ptr<vex::sim::InProcess> sim_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::deque<std::pair<double, std::string>> writes_;
};

// The host's call-back: notes when the point arrives, then records it.
struct StampingCallBack : CKLVinterface {
  explicit StampingCallBack(int kind) : CKLVinterface(kind) {}
  void StorePoint(const double* xyz, const double* ijk, double rotary, const double* ab, int a,
                  int b, int c, int d, int e, int f, int g, int h, int i) override {
    if (on_store) on_store();
    CKLVinterface::StorePoint(xyz, ijk, rotary, ab, a, b, c, d, e, f, g, h, i);
  }
  std::function<void()> on_store;
};

int stored() {
  return vex::host::recorder().count(vex::host::EventKind::StorePoint);
}

void BM_HitLatency(benchmark::State& st) {
  std::string dir = vexbench::temp_dir("latency");
  vex::host::DefaultHost& host = vexbench::fresh_host(false, dir);
  Peer peer;
  ::setenv("VEXLINK_COM4", peer.path().c_str(), 1);
  RegPutString("ZEISS", "RS232CMM", "1", false);
  RegPutString("ZEISS", "CMM", "COM4 115200  N,8,1", false);
  RegPutString("USER_ZEISS", "Version", "2.23", false);
  std::vector<double> samples;
  double completed_ns = 0;
  double written_ns = 0;
  host.window.on_comm = [](unsigned id, long f) { return HandleCommNotification(id, f); };
  StampingCallBack cb(6);
  cb.on_store = [&] {
    completed_ns = vexbench::monotonic_ns();
    written_ns = peer.written_ns(state().HitLine);
  };
  CKLVtip_data tip;
  tip.name = "T1";
  tip.diameter = 2.0;
  host.interface.activeTip = &tip;
  if (driver_initialize() != 0 ||
      !vex::loop::run_until(
          [] { return vex::host::recorder().count(vex::host::EventKind::StartupComplete) > 0; },
          60000)) {
    st.SkipWithError("start-up did not complete");
    return;
  }
  vex::loop::run_for(2500);  // homing
  int i = 0;
  for (auto _ : st) {
    double a = i++ * 0.7;
    double n[3] = {std::cos(a) * 0.5, std::sin(a) * 0.5, std::sqrt(0.75)};
    double p[3] = {100 + 12.5 * n[0], 100 + 12.5 * n[1], -250 + 12.5 * n[2]};
    int before = stored();
    completed_ns = 0;
    written_ns = 0;
    driver_measure_point(&cb, p, n, &tip, 80, 20, 2, 0, 6);
    if (!vex::loop::run_until([&] { return stored() > before; }, 20000)) {
      st.SkipWithError("a point did not come back");
      break;
    }
    double hit = written_ns;
    if (completed_ns > 0 && hit > 0) samples.push_back((completed_ns - hit) / 1e3);
    vex::loop::run_until([] { return state().StringList.empty(); }, 20000);
  }
  driver_close();
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    auto at = [&](double q) {
      return samples[std::min(samples.size() - 1, size_t(q * samples.size()))];
    };
    st.counters["p50_us"] = at(0.5);
    st.counters["p99_us"] = at(0.99);
    st.counters["samples"] = static_cast<double>(samples.size());
  }
  ::unsetenv("VEXLINK_COM4");
}
BENCHMARK(BM_HitLatency)->Iterations(25)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
