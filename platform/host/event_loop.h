// The host's event loop: the one thread on which the driver runs.
//
// It serves posted procedures, file-descriptor watches (the communication
// library's notifications), the thread timer without window and window timers.
// Everything runs on the thread that calls run_once/run_until; no procedure is
// ever called while another one runs. Time comes from vex::clock, so on the
// virtual clock an idle loop jumps straight to its next timer deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct HostWindow;

namespace vex::loop {

using Proc = std::function<void()>;

// Thread timer without window: calls proc every period_ms. Returns its id (> 0).
unsigned start_timer(unsigned period_ms, Proc proc);
void stop_timer(unsigned id);

// Window timers are identified by (window, id), as the host's timers are.
void set_window_timer(HostWindow* window, unsigned id, unsigned period_ms, Proc proc);
void kill_window_timer(HostWindow* window, unsigned id);
bool window_timer_active(HostWindow* window, unsigned id);

// Calls on_readable whenever fd is readable (or hung up). Returns a watch id.
int watch_fd(int fd, Proc on_readable);
void unwatch_fd(int watch_id);
// Calls on_writable whenever fd can take more output (or hung up): for
// non-blocking writers with output left over. Unwatch it once it is sent.
// Under a toolkit's loop it is served whenever the loop dispatches.
int watch_fd_writable(int fd, Proc on_writable);

// Runs proc on the loop at its next turn.
void post(Proc proc);

// One turn: posted procedures, ready descriptors, due timers. Waits at most
// max_wait_ms for something to happen (virtual clock: jumps time instead).
// Returns true when anything ran.
bool run_once(int64_t max_wait_ms);

// Turns until done() holds or timeout_ms passed; returns done().
bool run_until(const std::function<bool()>& done, int64_t timeout_ms);

// Turns for duration_ms of (real or virtual) time.
void run_for(int64_t duration_ms);

// ---- A toolkit's event loop serving this one (a Qt user interface) ----
//
// With an integration installed, run_once lets the toolkit wait and process
// its own events, and the toolkit calls dispatch() when a timer is due or a
// watched descriptor is readable: in its own loop, in a modal dialog's nested
// loop, or inside run_once. Procedures never nest: dispatch does nothing
// while one of the loop's procedures runs (a message box opened from a timer
// procedure runs its own toolkit loop) or while a Hold exists (the host asks
// the operator on the driver's behalf); the integration is told (Changed)
// once that ends, so that it can arm itself again.
class Integration {
 public:
  virtual ~Integration() = default;
  // Timers, watches or posted procedures changed, or dispatch is possible
  // again: re-arm the toolkit's timer and descriptor notifiers.
  virtual void Changed() = 0;
  // Processes the toolkit's events, waiting at most max_wait_ms for one
  // (0: only what is pending).
  virtual void Wait(int64_t max_wait_ms) = 0;
};

// Installs (or, with null, removes) the integration.
void set_integration(Integration* integration);
Integration* integration();

// Runs what is due now: posted procedures, readable descriptors (without
// waiting), due timers. Returns true when anything ran; false at once when
// dispatch is not possible now.
bool dispatch();
bool can_dispatch();
// Milliseconds of the clock at which the next timer is due, or -1 for none;
// whether procedures are posted; the descriptors watched for reading.
int64_t next_deadline();
bool has_posted();
std::vector<int> watched_fds();

// While a Hold exists, dispatch runs nothing (run_once without an
// integration is not affected: it only runs from the host's own flow).
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// Number of active timers of both kinds (tests).
int active_timer_count();

// Drops every timer, watch and posted procedure (tests).
void reset();

}  // namespace vex::loop
