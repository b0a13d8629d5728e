// Placeholder bodies until the sequencer lands; delete as functions are implemented.
#include "driver/queue/command_queue.h"
void AddString(const std::string&, int) {}
void QueueWrite(int, const std::string&, int, int, int) {}
void QueueWait(double) {}
void AppendItem(const std::string&) {}
int SendNext(int) { return 0; }
