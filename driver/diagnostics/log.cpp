/*
 * Keeps the machine that names the log lines and, where dlog is not inline, sends formatted text
 * to a listening debug terminal.
 */
#include "driver/diagnostics/log.h"

#include <cstdarg>

const CKLVmachine* log_detail::machine = nullptr;

void bind_log_machine(const CKLVmachine* machine) {
  log_detail::machine = machine;
}

#if !VEXLINK_INLINE_PRINTF
int dlog(const char* format, ...) {
  CTerminal* terminal = HostDebugTerminal;
  if (!terminal || !terminal->listening()) return -1;
  va_list args;
  va_start(args, format);
  int n = terminal->VPrintf(format, args);
  va_end(args);
  return n;
}
#endif
