#include "platform/host/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "driver/host_api/clock.h"

namespace vex::loop {
namespace {

// A procedure runs from a shared copy: it may stop its own timer or watch
// (which frees the entry) while it runs, and a shared copy costs no
// allocation per run.
using SharedProc = std::shared_ptr<const Proc>;

struct Timer {
  HostWindow* window = nullptr;  // null: thread timer
  unsigned user_id = 0;          // window timers: the caller's id
  int64_t period = 1;
  int64_t due = 0;
  SharedProc proc;
};

struct Watch {
  int fd = -1;
  SharedProc proc;
  short events = POLLIN;
};

// Scratch lists of one pass, kept from pass to pass so that an idle pass
// allocates nothing. Each nesting depth has its own.
struct PassLists {
  std::vector<pollfd> fds;
  std::vector<int> ids;
  std::vector<unsigned> due;
  std::vector<Proc> posted;  // the batch of procedures being run
};

struct Loop {
  std::map<unsigned, Timer> timers;  // key: internal id
  std::map<int, Watch> watches;
  std::vector<Proc> posted;
  unsigned next_timer = 1;
  int next_watch = 1;
  Integration* integration = nullptr;
  int running = 0;  // procedures of the loop on the stack (0 or 1)
  int holds = 0;
  bool deferred = false;         // a dispatch was refused: tell the integration later
  unsigned long long calls = 0;  // procedures run so far
  std::deque<PassLists> lists;   // one per nesting depth; a deque keeps them in place
  size_t depth = 0;
};

Loop* g_loop = nullptr;  // set on first use

Loop& first_loop() {
  static Loop loop;
  g_loop = &loop;
  return loop;
}

inline Loop& the_loop() {
  return g_loop ? *g_loop : first_loop();
}

// The scratch lists of the current depth, for the length of one call.
struct Scratch {
  Scratch() : l(the_loop()) {
    if (l.lists.size() <= l.depth) l.lists.emplace_back();
    lists = &l.lists[l.depth++];
  }
  ~Scratch() { --l.depth; }
  Loop& l;
  PassLists* lists;
};

void changed() {
  Loop& l = the_loop();
  // While dispatch is refused the integration cannot arm its wake-up for a
  // change (a timer set by a procedure): it hears again when the refusal ends.
  if (l.running || l.holds) l.deferred = true;
  if (Integration* i = l.integration) i->Changed();
}

// Runs one procedure of the loop; the integration hears when the last one
// ends after a refused dispatch.
void call(const Proc& p) {
  struct Running {
    Running() {
      ++the_loop().running;
      ++the_loop().calls;
    }
    ~Running() {
      Loop& l = the_loop();
      if (--l.running == 0 && l.holds == 0 && l.deferred) {
        l.deferred = false;
        changed();
      }
    }
  } running;
  p();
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
  t.proc = std::make_shared<const Proc>(std::move(proc));
  unsigned key = l.next_timer++;
  l.timers.emplace(key, std::move(t));
  changed();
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
  // The two lists trade places, so each keeps its room from pass to pass.
  Scratch scratch;
  std::vector<Proc>& batch = scratch.lists->posted;
  batch.swap(l.posted);
  for (auto& p : batch) call(p);
  batch.clear();
  return true;
}

bool run_watches(int64_t wait_ms) {
  Loop& l = the_loop();
  Scratch scratch;
  std::vector<pollfd>& fds = scratch.lists->fds;
  std::vector<int>& ids = scratch.lists->ids;
  fds.clear();
  ids.clear();
  for (auto& [id, w] : l.watches) {
    fds.push_back(pollfd{w.fd, w.events, 0});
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
    if (!(fds[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
    auto it = l.watches.find(ids[i]);
    if (it == l.watches.end()) continue;  // removed by an earlier procedure
    SharedProc p = it->second.proc;
    if (fds[i].revents & POLLNVAL) continue;
    call(*p);
    any = true;
  }
  return any;
}

bool run_timers() {
  Loop& l = the_loop();
  int64_t now = clock::now_ms();
  Scratch scratch;
  std::vector<unsigned>& due = scratch.lists->due;
  due.clear();
  for (auto& [key, t] : l.timers)
    if (t.due <= now) due.push_back(key);
  for (unsigned key : due) {
    auto it = l.timers.find(key);
    if (it == l.timers.end()) continue;  // stopped by an earlier procedure
    it->second.due += it->second.period;
    if (it->second.due <= now) it->second.due = now + it->second.period;
    SharedProc p = it->second.proc;
    call(*p);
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
  if (it != timers.end() && it->second.window == nullptr) {
    timers.erase(it);
    changed();
  }
}

void set_window_timer(HostWindow* window, unsigned id, unsigned period_ms, Proc proc) {
  kill_window_timer(window, id);
  add_timer(window, id, period_ms, std::move(proc));
}

void kill_window_timer(HostWindow* window, unsigned id) {
  if (unsigned key = find_window_timer(window, id)) {
    the_loop().timers.erase(key);
    changed();
  }
}

bool window_timer_active(HostWindow* window, unsigned id) {
  return find_window_timer(window, id) != 0;
}

int watch_fd(int fd, Proc on_readable) {
  Loop& l = the_loop();
  int id = l.next_watch++;
  l.watches.emplace(id, Watch{fd, std::make_shared<const Proc>(std::move(on_readable))});
  changed();
  return id;
}

int watch_fd_writable(int fd, Proc on_writable) {
  Loop& l = the_loop();
  int id = l.next_watch++;
  l.watches.emplace(id, Watch{fd, std::make_shared<const Proc>(std::move(on_writable)), POLLOUT});
  changed();
  return id;
}

void unwatch_fd(int watch_id) {
  if (the_loop().watches.erase(watch_id)) changed();
}

void post(Proc proc) {
  the_loop().posted.push_back(std::move(proc));
  changed();
}

// How long a turn may wait: until the next timer, at most max_wait_ms.
int64_t wait_for_next(int64_t max_wait_ms) {
  int64_t due = next_due();
  if (due == std::numeric_limits<int64_t>::max()) return std::max<int64_t>(0, max_wait_ms);
  return std::max<int64_t>(0, std::min(max_wait_ms, due - clock::now_ms()));
}

// The toolkit waits and dispatches; on the virtual clock an idle toolkit
// lets time jump to the next deadline, as below.
bool run_once_integrated(Integration& in, int64_t max_wait_ms) {
  if (dispatch()) return true;
  const unsigned long long before = the_loop().calls;
  if (!clock::is_virtual()) {
    in.Wait(wait_for_next(max_wait_ms));
    return the_loop().calls != before;
  }
  in.Wait(0);
  if (the_loop().calls != before) return true;
  if (can_dispatch() && !the_loop().posted.empty()) return true;  // posted meanwhile
  // Time moves on even while dispatch is refused, so a bounded wait ends.
  clock::advance_ms(std::max<int64_t>(1, wait_for_next(max_wait_ms)));
  return dispatch();
}

bool run_once(int64_t max_wait_ms) {
  if (Integration* in = the_loop().integration) return run_once_integrated(*in, max_wait_ms);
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
  changed();
}

void set_integration(Integration* integration) {
  the_loop().integration = integration;
  changed();
}

Integration* integration() {
  return the_loop().integration;
}

bool can_dispatch() {
  const Loop& l = the_loop();
  return l.running == 0 && l.holds == 0;
}

bool dispatch() {
  if (!can_dispatch()) {
    the_loop().deferred = true;
    return false;
  }
  bool any = run_posted();
  any |= run_watches(0);
  any |= run_timers();
  return any;
}

int64_t next_deadline() {
  int64_t due = next_due();
  return due == std::numeric_limits<int64_t>::max() ? -1 : due;
}

bool has_posted() {
  return !the_loop().posted.empty();
}

std::vector<int> watched_fds() {
  std::vector<int> fds;
  for (auto& [id, w] : the_loop().watches)
    if (w.events & POLLIN) fds.push_back(w.fd);
  return fds;
}

Hold::Hold() {
  ++the_loop().holds;
}

Hold::~Hold() {
  Loop& l = the_loop();
  if (--l.holds == 0 && l.running == 0) {
    l.deferred = false;
    changed();
  }
}

}  // namespace vex::loop
