// The two command lists and the operations that fill them.
#include "driver/queue/command_queue.h"

#include <cstdio>

#include "driver/diagnostics/log.h"
#include "driver/queue/number_text.h"
#include "driver/queue/queue_state.h"

void AddString(QueueItem item, int toHead) {
  // Taken by value: the caller may hand us an element of the very list we grow.
  if (log_listening()) {
    std::string text = item.text();
    if (toHead)
      dlog("CMM=%s AddString(ToHead):%s\n", machine_name(), text.c_str());
    else
      dlog("CMM=%s AddString(ToTail):%s\n", machine_name(), text.c_str());
  }
  StringListT& list = queue_lists().StringList;
  if (toHead)
    list.push_front(std::move(item));
  else
    list.push_back(std::move(item));
  // Re-read after the insertion; a write at the head goes out at once.
  if (list.size() == 1 || list.front().is_write()) SendNext(0);
}

QueueItem write_item(int unit, const std::string& text, WriteMode mode) {
  return QueueItem::write(unit, text, mode);
}

void QueueWrite(int unit, const std::string& text, int waitResponse, WriteMode mode, int toHead) {
  QueueItem write = QueueItem::write(unit, text, mode);
  if (!toHead) {
    AddString(std::move(write), 0);
    if (waitResponse) AddString(QueueItem(ItemKind::WaitResponse, std::to_string(unit)), 0);
  } else {
    // Added head first in reverse, so the write ends up in front of its wait.
    if (waitResponse) AddString(QueueItem(ItemKind::WaitResponse, std::to_string(unit)), toHead);
    AddString(std::move(write), toHead);
  }
}

QueueItem wait_item(double seconds) {
  return QueueItem::wait(seconds);
}

void QueueWait(double seconds) {
  AddString(QueueItem::wait(seconds), 0);
}

void AppendItem(QueueItem item) {
  queue_lists().StringList.push_back(std::move(item));
}
