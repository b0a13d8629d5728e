// CPU cost of a serial ControllerRead while it waits for a slow controller:
// the read sleeps in poll(2) until the reply arrives, so the process CPU time
// per read should stay near zero however long the wait.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "driver/frame/driver_state.h"
#include "driver/host_api/clock.h"
#include "driver/link/link.h"
#include "driver/settings/settings.h"
#include "platform/host/runtime.h"

namespace {

// Sums the CPU time of all threads in the process, so the little work SlowController's thread does
// is included. Time spent asleep in either thread adds nothing.
double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A controller that answers each request after delay_ms.
class SlowController {
 public:
  explicit SlowController(int delay_ms) : delay_ms_(delay_ms) {
    ::openpty(&master_, &slave_, nullptr, nullptr, nullptr);
    path_ = ::ttyname(slave_);
    // Started in the body, when all members are built. thread_ is declared ahead of m_, cv_,
    // requests_ and stop_, so starting it in an initialiser would let run() touch them before they
    // exist.
    thread_ = std::thread([this] { run(); });
  }
  // Joins before closing, so run() cannot write to a closed descriptor. A reply already under way
  // is finished first, so this can block for up to about delay_ms.
  ~SlowController() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    ::close(master_);
    ::close(slave_);
  }
  const std::string& path() const { return path_; }
  void request() {
    {
      std::lock_guard<std::mutex> l(m_);
      ++requests_;
    }
    cv_.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      // The predicate covers a request() that came before the wait began, and the count keeps
      // requests made during a reply. stop_ wins over requests still pending.
      cv_.wait(l, [this] { return stop_ || requests_ > 0; });
      if (stop_) return;
      --requests_;
      // Released for the sleep, so that request() returns at once and the benchmark can start its
      // read while the reply is still due.
      l.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
      static const char reply[] = "  +0012.3450,+0067.8900,-0001.0000\r\n";
      (void)!::write(master_, reply, sizeof reply - 1);
      l.lock();
    }
  }
  int delay_ms_;
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  int requests_ = 0;
  bool stop_ = false;
};

// Uses the real clock because the controller sleeps in real time. The defaults are restored before
// the port settings are written, and the port is opened last, once its path and timeout are in
// place.
void set_up_port(const std::string& path, int timeout_limit) {
  vex::clock::use_virtual(false);
  vex::host::install_default_host();
  settings_reset_defaults();
  reset_state();
  ::setenv("VEXLINK_COM4", path.c_str(), 1);
  cfg().RS232CMM = 1;
  cfg().CMM = "COM4 115200  N,8,1";
  cfg().TimeoutLimit = timeout_limit;
  open_cmm_port();
}

void BM_ReadSlowReply(benchmark::State& st) {
  const int delay = static_cast<int>(st.range(0));
  SlowController ctl(delay);
  set_up_port(ctl.path(), 5);  // 200 ms for the first byte
  if (!state().CmmConnection) {
    st.SkipWithError("could not open the pseudo-terminal");
    return;
  }
  char buf[500];
  double cpu = 0;
  int64_t reads = 0, complete = 0;
  for (auto _ : st) {
    ctl.request();
    double c0 = process_cpu_ms();
    (void)ControllerRead(0, buf, 499);  // the time is measured, not the result
    cpu += process_cpu_ms() - c0;
    ++reads;
    // Counts reads that brought bytes, so the "replies" counter is 1 when each request was
    // answered within the timeout.
    if (link().last().ibcnt > 0) ++complete;
  }
  st.counters["cpu_ms_per_read"] = cpu / reads;
  st.counters["replies"] = static_cast<double>(complete) / reads;
  reset_state();
}
// UseRealTime makes the library size the run by wall time. By CPU time, a read that only sleeps
// would seem almost free and be repeated far too often.
BENCHMARK(BM_ReadSlowReply)->Arg(20)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// range(0) is the TimeoutLimit setting here, not a delay.
void BM_ReadTimesOut(benchmark::State& st) {
  SlowController ctl(0);  // never asked, so silent
  set_up_port(ctl.path(), static_cast<int>(st.range(0)));
  if (!state().CmmConnection) {
    st.SkipWithError("could not open the pseudo-terminal");
    return;
  }
  char buf[500];
  double cpu = 0;
  int64_t reads = 0;
  for (auto _ : st) {
    double c0 = process_cpu_ms();
    (void)ControllerRead(0, buf, 499);  // the time is measured, not the result
    cpu += process_cpu_ms() - c0;
    ++reads;
  }
  st.counters["cpu_ms_per_read"] = cpu / reads;
  reset_state();
}
BENCHMARK(BM_ReadTimesOut)->Arg(50)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
