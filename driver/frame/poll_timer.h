// The periodic timer that drives the sequencer and the polls.
#pragma once

// Period used when TimerUpdateInterval holds no period (0 or negative).
constexpr int kDefaultTimerUpdateInterval = 50;

// Replaces a running poll timer by a new one with the period of
// TimerUpdateInterval and keeps its identifier in TimerId. A setting of 0 or
// below (which as an unsigned count of milliseconds would be weeks) is logged
// and the default period is used instead.
void start_poll_timer();
