// The two command lists and the operations that fill them.
#include "driver/queue/command_queue.h"

#include <cstdio>

#include "driver/diagnostics/log.h"
#include "driver/frame/driver_state.h"
#include "driver/motion/number_text.h"

void AddString(const std::string& item, int toHead) {
  // A copy: the caller may hand us an element of the very list we grow.
  std::string entry(item);
  if (toHead)
    dlog("CMM=%s AddString(ToHead):%s\n", machine_name(), entry.c_str());
  else
    dlog("CMM=%s AddString(ToTail):%s\n", machine_name(), entry.c_str());
  StringListT& list = state().StringList;
  if (toHead)
    list.push_front(std::move(entry));
  else
    list.push_back(std::move(entry));
  // Re-read after the insertion; a write at the head goes out at once.
  if (list.size() == 1 || list.front().starts_with("Write")) SendNext(0);
}

std::string write_item(int unit, const std::string& text, WriteMode mode) {
  const char* keyword = mode == WriteMode::Position  ? "WriteGPIB_ETX:"
                        : mode == WriteMode::NoTrail ? "WriteGPIB_NO:"
                                                     : "WriteGPIB:";
  return keyword + std::to_string(unit) + "," + text;
}

void QueueWrite(int unit, const std::string& text, int waitResponse, WriteMode mode, int toHead) {
  std::string write = write_item(unit, text, mode);
  std::string wait = "WaitResponse:" + std::to_string(unit);
  if (!toHead) {
    AddString(write, 0);
    if (waitResponse) AddString(wait, 0);
  } else {
    // Added head first in reverse, so the write ends up in front of its wait.
    if (waitResponse) AddString(wait, toHead);
    AddString(write, toHead);
  }
}

std::string wait_item(double seconds) {
  std::string text("Wait:");
  append_fixed(text, seconds, 0, 6);  // "%lf"
  return text;
}

void QueueWait(double seconds) {
  AddString(wait_item(seconds), 0);
}

void AppendItem(const std::string& item) {
  state().StringList.push_back(item);
}
