#include "platform/host/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <vector>

#include "driver/host_api/clock.h"

namespace vex::loop {
namespace {

struct Timer {
  HostWindow* window = nullptr;  // null: thread timer
  unsigned user_id = 0;          // window timers: the caller's id
  int64_t period = 1;
  int64_t due = 0;
  Proc proc;
};

struct Watch {
  int fd = -1;
  Proc proc;
};

struct Loop {
  std::map<unsigned, Timer> timers;  // key: internal id
  std::map<int, Watch> watches;
  std::deque<Proc> posted;
  unsigned next_timer = 1;
  int next_watch = 1;
};

Loop& the_loop() {
  static Loop loop;
  return loop;
}

unsigned find_window_timer(HostWindow* window, unsigned id) {
  for (auto& [key, t] : the_loop().timers)
    if (t.window == window && t.user_id == id && window != nullptr) return key;
  return 0;
}

unsigned add_timer(HostWindow* window, unsigned user_id, unsigned period_ms, Proc proc) {
  Loop& l = the_loop();
  Timer t;
  t.window = window;
  t.user_id = user_id;
  t.period = std::max<int64_t>(1, period_ms);
  t.due = clock::now_ms() + t.period;
  t.proc = std::move(proc);
  unsigned key = l.next_timer++;
  l.timers.emplace(key, std::move(t));
  return key;
}

int64_t next_due() {
  int64_t due = std::numeric_limits<int64_t>::max();
  for (auto& [key, t] : the_loop().timers) due = std::min(due, t.due);
  return due;
}

bool run_posted() {
  Loop& l = the_loop();
  if (l.posted.empty()) return false;
  std::deque<Proc> batch;
  batch.swap(l.posted);
  for (auto& p : batch) p();
  return true;
}

bool run_watches(int64_t wait_ms) {
  Loop& l = the_loop();
  std::vector<pollfd> fds;
  std::vector<int> ids;
  for (auto& [id, w] : l.watches) {
    fds.push_back(pollfd{w.fd, POLLIN, 0});
    ids.push_back(id);
  }
  if (fds.empty()) {
    if (wait_ms > 0 && !clock::is_virtual()) clock::sleep_ms(wait_ms);
    return false;
  }
  int timeout =
      clock::is_virtual() ? 0 : static_cast<int>(std::clamp<int64_t>(wait_ms, 0, 1000000));
  if (::poll(fds.data(), fds.size(), timeout) <= 0) return false;
  bool any = false;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    auto it = l.watches.find(ids[i]);
    if (it == l.watches.end()) continue;  // removed by an earlier procedure
    Proc p = it->second.proc;
    if (fds[i].revents & POLLNVAL) continue;
    p();
    any = true;
  }
  return any;
}

bool run_timers() {
  Loop& l = the_loop();
  int64_t now = clock::now_ms();
  std::vector<unsigned> due;
  for (auto& [key, t] : l.timers)
    if (t.due <= now) due.push_back(key);
  for (unsigned key : due) {
    auto it = l.timers.find(key);
    if (it == l.timers.end()) continue;  // stopped by an earlier procedure
    it->second.due += it->second.period;
    if (it->second.due <= now) it->second.due = now + it->second.period;
    Proc p = it->second.proc;
    p();
  }
  return !due.empty();
}

}  // namespace

unsigned start_timer(unsigned period_ms, Proc proc) {
  return add_timer(nullptr, 0, period_ms, std::move(proc));
}

void stop_timer(unsigned id) {
  auto& timers = the_loop().timers;
  auto it = timers.find(id);
  if (it != timers.end() && it->second.window == nullptr) timers.erase(it);
}

void set_window_timer(HostWindow* window, unsigned id, unsigned period_ms, Proc proc) {
  kill_window_timer(window, id);
  add_timer(window, id, period_ms, std::move(proc));
}

void kill_window_timer(HostWindow* window, unsigned id) {
  if (unsigned key = find_window_timer(window, id)) the_loop().timers.erase(key);
}

bool window_timer_active(HostWindow* window, unsigned id) {
  return find_window_timer(window, id) != 0;
}

int watch_fd(int fd, Proc on_readable) {
  Loop& l = the_loop();
  int id = l.next_watch++;
  l.watches.emplace(id, Watch{fd, std::move(on_readable)});
  return id;
}

void unwatch_fd(int watch_id) {
  the_loop().watches.erase(watch_id);
}

void post(Proc proc) {
  the_loop().posted.push_back(std::move(proc));
}

bool run_once(int64_t max_wait_ms) {
  if (run_posted()) return true;
  int64_t now = clock::now_ms();
  int64_t due = next_due();
  int64_t wait = std::max<int64_t>(
      0,
      std::min(max_wait_ms, due == std::numeric_limits<int64_t>::max() ? max_wait_ms : due - now));
  bool any = run_watches(wait);
  any |= run_timers();
  if (!any && clock::is_virtual() && the_loop().posted.empty()) {
    // Nothing can happen before the next deadline: jump there.
    clock::advance_ms(std::max<int64_t>(1, wait));
    any |= run_timers();
  }
  return any;
}

bool run_until(const std::function<bool()>& done, int64_t timeout_ms) {
  int64_t deadline = clock::now_ms() + timeout_ms;
  while (!done()) {
    int64_t left = deadline - clock::now_ms();
    if (left <= 0) return done();
    run_once(left);
  }
  return true;
}

void run_for(int64_t duration_ms) {
  int64_t deadline = clock::now_ms() + duration_ms;
  for (int64_t left = duration_ms; left > 0; left = deadline - clock::now_ms()) run_once(left);
}

int active_timer_count() {
  return static_cast<int>(the_loop().timers.size());
}

void reset() {
  Loop& l = the_loop();
  l.timers.clear();
  l.watches.clear();
  l.posted.clear();
}

}  // namespace vex::loop
