/*
 * Serves milliseconds either from the steady clock or from a virtual counter. One flag picks the
 * source for every function here: while it is set, sleeping moves the counter instead of blocking,
 * and waiting on a descriptor polls once and then moves the counter by the time-out.
 */
#include "driver/host_api/clock.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vex::clock {
namespace {

using Steady = std::chrono::steady_clock;
// Function-local, so that callers from other libraries' static
// initialisers never see an unset start.
Steady::time_point start_time() {
  static const Steady::time_point start = Steady::now();
  return start;
}
// Fixes the zero point while this unit initialises, not at the first time query.
[[maybe_unused]] const bool kStartPinned = (start_time(), true);
std::atomic<bool> g_virtual{false};
std::atomic<int64_t> g_virtual_now{0};

int64_t real_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start_time())
      .count();
}

}  // namespace

int64_t now_ms() {
  return g_virtual ? g_virtual_now.load() : real_now();
}

void sleep_ms(int64_t ms) {
  if (ms <= 0) return;
  if (g_virtual) {
    g_virtual_now += ms;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool wait_readable(int fd, int64_t timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (g_virtual) {
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) return true;
    advance_ms(timeout_ms);
    return false;
  }
  int rc = ::poll(&p, 1, timeout_ms < 0 ? 0 : static_cast<int>(timeout_ms));
  return rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

void use_virtual(bool on) {
  // The counter starts from real time, so switching over causes no jump; switching on again keeps
  // the counter.
  if (on && !g_virtual) g_virtual_now = real_now();
  g_virtual = on;
}

bool is_virtual() {
  return g_virtual;
}

void advance_ms(int64_t ms) {
  if (g_virtual && ms > 0) g_virtual_now += ms;
}

}  // namespace vex::clock
