/*
 * Builds the out-of-line dlog when VEXLINK_INLINE_PRINTF is off, passing its arguments on as a
 * va_list.
 */
#include "driver/diagnostics/log.h"

#include <cstdarg>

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
