// Cost of the debug output on the driver's paths: a Printf that nothing can
// take (logging off) against an empty call, and a logged line with
// flush-each-line (one write(2) per line).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "driver/diagnostics/log.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/terminal.h"
#include "platform/host/runtime.h"

namespace {

__attribute__((noinline)) int empty_call(const char* format, ...) {
  benchmark::DoNotOptimize(format);
  return -1;
}

void BM_EmptyCall(benchmark::State& state) {
  for (auto _ : state) {
    int r = empty_call("CMM=%s AddString(ToTail):%s\n", "CMM1", "D25\r\n");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EmptyCall);

void BM_PrintfNoOutput(benchmark::State& state) {
  CTerminal t;
  for (auto _ : state) {
    int r = t.Printf("CMM=%s AddString(ToTail):%s\n", "CMM1", "D25\r\n");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PrintfNoOutput);

// The driver's own path: dlog through the host's terminal, logging off.
void BM_DlogNoOutput(benchmark::State& state) {
  vex::host::install_default_host();
  for (auto _ : state) {
    int r = dlog("CMM=%s AddString(ToTail):%s\n", "CMM1", "D25\r\n");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DlogNoOutput);

// A line as the driver writes it, its machine name looked up for the call.
void BM_DlogDriverLineNoOutput(benchmark::State& state) {
  vex::host::install_default_host();
  reset_state();
  for (auto _ : state) {
    int r = dlog("CMM=%s AddString(ToTail):%s\n", machine_name(), "D25\r\n");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DlogDriverLineNoOutput);

std::string temp_log(const char* tag) {
  char tmpl[] = "/tmp/vexlink-bench-XXXXXX";
  const char* d = ::mkdtemp(tmpl);
  return std::string(d ? d : "/tmp") + "/" + tag + ".txt";
}

void logged_line(benchmark::State& state, bool flushEachLine) {
  std::string path = temp_log(flushEachLine ? "flush" : "buffered");
  CTerminal t;
  t.SetFlushEachLine(flushEachLine);
  if (t.OpenLog(path) != 1) {
    state.SkipWithError("cannot open the log file");
    return;
  }
  for (auto _ : state) {
    int r = t.Printf("CMM=%s AddString(ToTail):%s\n", "CMM1", "D25\r\n");
    benchmark::DoNotOptimize(r);
  }
  t.CloseLog();
  ::unlink(path.c_str());
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

void BM_LoggedLineFlushEachLine(benchmark::State& state) {
  logged_line(state, true);
}
BENCHMARK(BM_LoggedLineFlushEachLine);

void BM_LoggedLineBuffered(benchmark::State& state) {
  logged_line(state, false);
}
BENCHMARK(BM_LoggedLineBuffered);

}  // namespace

BENCHMARK_MAIN();
