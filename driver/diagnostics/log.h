// Driver log lines go to the host's debug terminal. Formats are the driver's
// own; outside text (replies, file names) is always passed as an argument.
//
// Logging is off most of the time and the calls sit on every path, so the
// "is anyone listening" test is inline: with nothing listening a log call
// costs a few loads, formats nothing and calls nothing.
#pragma once

#include <cstdint>

#include "driver/host_api/host_objects.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/terminal.h"

// A pointer as the driver's log lines print it ("%lx").
inline unsigned long log_address(const void* p) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

namespace log_detail {
extern const CKLVmachine* machine;  // the driver record's HostMachine
}  // namespace log_detail

// The machine name for "CMM=%s": machineName, or "<undefined>". Inline and
// free of side effects, so that a log call with nothing listening need not
// look it up.
inline const char* machine_name() {
  const CKLVmachine* m = log_detail::machine;
  return m ? m->machineName.c_str() : "<undefined>";
}
// Names the machine of the log lines; the driver record calls it whenever
// it binds a machine.
void bind_log_machine(const CKLVmachine* machine);

// Whether a log line would reach anything. Callers that build text only for
// the log ask first.
inline bool log_listening() {
  const CTerminal* terminal = HostDebugTerminal;
  return terminal && terminal->listening();
}

// Logs through HostDebugTerminal; returns -1 when nothing takes the output.
VEXLINK_PRINTF_INLINE int dlog(const char* format, ...) __attribute__((format(printf, 1, 2)));
#if VEXLINK_INLINE_PRINTF
inline int dlog(const char* format, ...) {
  CTerminal* terminal = HostDebugTerminal;
  if (!terminal || !terminal->listening()) return -1;
  return terminal->Output(format, __builtin_va_arg_pack());
}
#endif
