// Allocations per pass of the host's event loop, counted with a replaced
// operator new: an idle pass (a watched descriptor that stays quiet, timers
// not yet due), as the loop makes between the driver's 50 ms ticks, and a
// pass that runs a due timer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "driver/host_api/clock.h"
#include "platform/host/event_loop.h"

namespace {
std::atomic<long> g_allocations{0};
}

// Counting only: every allocation still comes from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

struct Pipe {
  Pipe() {
    if (::pipe(fd) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  int fd[2];
};

// The loop as a host with the driver idles: the driver's tick, the
// simulator's or a window timer, two serial watches.
void set_up(int& ticks, Pipe& a, Pipe& b) {
  vex::loop::reset();
  // Captures as large as the driver's and the communication library's.
  struct Big {
    void* p[4];
  } big{};
  vex::loop::start_timer(50, [&ticks, big] {
    benchmark::DoNotOptimize(big);
    ++ticks;
  });
  vex::loop::start_timer(1000, [big] { benchmark::DoNotOptimize(big); });
  vex::loop::watch_fd(a.fd[0], [big] { benchmark::DoNotOptimize(big); });
  vex::loop::watch_fd(b.fd[0], [big] { benchmark::DoNotOptimize(big); });
}

void BM_IdlePassAllocations(benchmark::State& st) {
  vex::clock::use_virtual(false);
  Pipe a, b;
  int ticks = 0;
  set_up(ticks, a, b);
  long passes = 0;
  long before = g_allocations.load();
  for (auto _ : st) {
    vex::loop::run_once(0);  // nothing ready, nothing due
    ++passes;
  }
  st.counters["allocations_per_pass"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(passes);
  vex::loop::reset();
}
BENCHMARK(BM_IdlePassAllocations);

void BM_TimerPassAllocations(benchmark::State& st) {
  vex::clock::use_virtual(true);
  Pipe a, b;
  int ticks = 0;
  set_up(ticks, a, b);
  long before = g_allocations.load();
  for (auto _ : st) vex::loop::run_once(50);  // virtual clock: jumps to the next tick
  st.counters["allocations_per_tick"] =
      static_cast<double>(g_allocations.load() - before) / std::max(1, ticks);
  vex::loop::reset();
  vex::clock::use_virtual(false);
}
BENCHMARK(BM_TimerPassAllocations);

}  // namespace

BENCHMARK_MAIN();
