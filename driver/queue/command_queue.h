// Command lists and the sequencer.
//
// Items (queue_item.h) are controller writes ("WriteGPIB:%d,%s",
// "WriteGPIB_NO:%d,%s", "WriteGPIB_ETX:%d,%s") or pseudo-commands
// ("WaitEnd:", "Wait:%lf", ...). Producers add to StringList; SendNext serves
// ErrorList first.
//
// SendNext is re-entrant through AddString: a write added at the head runs a
// nested SendNext at once. Every pass takes its item off the list before
// handling it and re-reads the list sizes, so nesting never loses or repeats
// an item.
#pragma once

#include <string>

#include "driver/link/link.h"
#include "driver/queue/queue_item.h"

// Adds one item (logged) and runs SendNext when the list now holds one item or
// its head is a write.
void AddString(QueueItem item, int toHead);
inline void AddString(ItemKind kind, int toHead) {
  AddString(QueueItem(kind), toHead);
}
// A controller write; WriteMode::Position "WriteGPIB_ETX", NoTrail
// "WriteGPIB_NO", else "WriteGPIB"; waitResponse adds "WaitResponse:%d"
// behind it.
void QueueWrite(int unit, const std::string& text, int waitResponse, WriteMode mode, int toHead);
// "Wait:%lf" at the tail.
void QueueWait(double seconds);
// Appends at the tail without logging and without starting the sequencer.
void AppendItem(QueueItem item);
// Works the lists; got_response is 1 right after a reply. Returns 0 when it
// did nothing (lists empty or a reply pending), 1 when it stopped at an item.
int SendNext(int got_response);

// The items as the producers queue them (no list change).
QueueItem write_item(int unit, const std::string& text, WriteMode mode);  // as QueueWrite
QueueItem wait_item(double seconds);                                      // "Wait:%lf"
