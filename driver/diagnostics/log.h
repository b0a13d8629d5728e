// Driver log lines go to the host's debug terminal. Formats are the driver's
// own; outside text (replies, file names) is always passed as an argument.
#pragma once

#include <cstdint>

// A pointer as the driver's log lines print it ("%lx").
inline unsigned long log_address(const void* p) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

// Logs through HostDebugTerminal; returns -1 when nothing takes the output.
int dlog(const char* format, ...) __attribute__((format(printf, 1, 2)));
