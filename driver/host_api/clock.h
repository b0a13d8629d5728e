// Platform clock: the one source of time for the driver, the host runtime, the
// communication library and the simulator.
//
// Real mode: monotonic milliseconds since process start; sleep_ms sleeps.
// Virtual mode (tests, deterministic runs): time only moves when someone sleeps
// or when the event loop jumps to its next timer deadline, so a whole start-up,
// homing and measurement runs in milliseconds of wall time.
#pragma once

#include <cstdint>

namespace vex::clock {

// Milliseconds since process start (never CPU time).
int64_t now_ms();

// Blocks for ms milliseconds (real) or advances virtual time by ms.
void sleep_ms(int64_t ms);

// Waits until fd is readable or timeout_ms passed; true when readable.
// Real mode: poll(2). Virtual mode: checks once without blocking and, when
// nothing is there, advances virtual time by timeout_ms.
bool wait_readable(int fd, int64_t timeout_ms);

// Switches between real and virtual time. Entering virtual mode starts at the
// current real time so that values stay monotonic within a test.
void use_virtual(bool on);
bool is_virtual();

// Virtual mode only: moves time forward (ignored in real mode).
void advance_ms(int64_t ms);

}  // namespace vex::clock
