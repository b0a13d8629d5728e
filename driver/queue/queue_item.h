// The items of the command lists: a kind, its arguments read once when the
// item is made, and the argument text exactly as it was queued.
//
// The sequencer dispatches on the kind; the text form ("WaitEnd:",
// "Wait:0.500000", "WriteGPIB:0,G01X1\r\n") is what the log lines print and
// what an item is made from where only text is at hand.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <string_view>

#include "driver/link/link.h"

// One kind per keyword, in the order of kItemKeywords.
enum class ItemKind : uint8_t {
  WritePosition,
  WriteNoTrail,
  Write,
  WaitStopped,
  WaitEndRotab,
  WaitSpe,
  WaitNotSpe,
  WaitForTcString,
  WaitPpoll,
  WaitEndStop,
  MissedPartError,
  WaitEnd,
  WaitEndHome,
  CmmInitComplete,
  WaitAck,
  WaitResponse,
  WaitRdsMoveDone,
  WaitDseMoveDone,
  WaitMove,
  WaitTcMove,
  SendPh9,
  GoManual,
  ToolChangeDone,
  TcProgress,
  WaitTcStatus,
  Wait,
  RequestSerialPoll,
  WaitDrivesEngaged,
  AskHome,
  Unknown,  // text no keyword matches; kept whole, dropped by the sequencer
};
inline constexpr int kItemKindCount = static_cast<int>(ItemKind::Unknown) + 1;

// The keyword of each kind, as the text form begins (Unknown: none).
std::string_view item_keyword(ItemKind kind);

struct QueueItem {
  ItemKind kind = ItemKind::Unknown;
  // The text after the keyword, as queued (the whole text for Unknown).
  std::string arg;
  // Arguments read from arg when the item is made.
  int number = 0;         // unit of a write or WaitResponse:, flag of waitppoll:
  unsigned mask = 0;      // WaitSPE: / WaitNotSPE:
  double seconds = 0.0;   // Wait:
  uint32_t payload = 0;   // where a write's controller text begins in arg
  bool probing = false;   // a write of a probing move ("G12X")
  bool circular = false;  // a write of a circular move ("G02X")

  QueueItem() = default;
  QueueItem(ItemKind k) : QueueItem(k, std::string()) {}  // an item without arguments
  QueueItem(ItemKind k, std::string argument);
  // From the text form (the log's, and callers holding text).
  QueueItem(std::string_view text);
  QueueItem(const std::string& text) : QueueItem(std::string_view(text)) {}
  QueueItem(const char* text) : QueueItem(std::string_view(text)) {}

  static QueueItem write(int unit, std::string_view text, WriteMode mode);
  static QueueItem wait(double seconds);  // "Wait:%lf"

  bool is_write() const { return kind <= ItemKind::Write; }
  std::string_view write_text() const { return std::string_view(arg).substr(payload); }
  // The text form, for the log lines.
  std::string text() const;
  explicit operator std::string() const { return text(); }

  friend bool operator==(const QueueItem& a, std::string_view b);
  friend bool operator==(const QueueItem& a, const char* b) { return a == std::string_view(b); }
  friend bool operator==(const QueueItem& a, const std::string& b) {
    return a == std::string_view(b);
  }
  friend bool operator==(const QueueItem& a, const QueueItem& b) {
    return a.kind == b.kind && a.arg == b.arg;
  }
};
std::ostream& operator<<(std::ostream& os, const QueueItem& item);

using StringListT = std::deque<QueueItem>;
