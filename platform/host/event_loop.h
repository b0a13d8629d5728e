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

// Number of active timers of both kinds (tests).
int active_timer_count();

// Drops every timer, watch and posted procedure (tests).
void reset();

}  // namespace vex::loop
