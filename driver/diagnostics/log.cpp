#include "driver/diagnostics/log.h"

#include <cstdarg>

#include "driver/host_api/host_services.h"
#include "driver/host_api/terminal.h"

int dlog(const char* format, ...) {
  CTerminal* terminal = HostDebugTerminal;
  if (!terminal) return -1;
  va_list args;
  va_start(args, format);
  int n = terminal->VPrintf(format, args);
  va_end(args);
  return n;
}
