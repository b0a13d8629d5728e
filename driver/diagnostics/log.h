// Driver log lines go to the host's debug terminal. Formats are the driver's
// own; outside text (replies, file names) is always passed as an argument.
#pragma once

// Logs through HostDebugTerminal; returns -1 when nothing takes the output.
int dlog(const char* format, ...) __attribute__((format(printf, 1, 2)));
