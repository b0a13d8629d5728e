// Item kinds, their keywords and the text form.
#include "driver/queue/queue_item.h"

#include <cstdlib>
#include <ostream>

#include "driver/queue/number_text.h"

namespace {

// The keywords that end in ":" hold no other colon and none begins another,
// so a text up to its first colon names its kind; the rest are found by
// their start.
constexpr std::string_view kItemKeywords[kItemKindCount] = {
    "WriteGPIB_ETX:",     "WriteGPIB_NO:",
    "WriteGPIB:",         "WaitStopped:",
    "WaitEndRotab:",      "WaitSPE:",
    "WaitNotSPE:",        "WaitForTCString:",
    "waitppoll:",         "WaitEndStop:",
    "MissedPartError",    "WaitEnd:",
    "WaitEndHome:",       "CMMInitComplete:",
    "WaitAck:",           "WaitResponse:",
    "WaitRDSMoveDone:",   "WaitDSEMoveDone:",
    "WaitMove:",          "WaitTCMove:",
    "SendPh9:",           "GoManual:",
    "ToolChangeDone:",    "TCProgress:",
    "WaitTCStatus:",      "Wait:",
    "RequestSerialPoll:", "WaitDrivesEngaged:",
    "AskHome:",           "",
};

// Works in two passes. The first takes the text up to and including its first colon and wants an
// exact match, so "Wait:0.500000" looks up "Wait:" and cannot be taken for WaitEnd. Both loops
// stop before the last entry: Unknown's empty keyword has no last character to test and would
// match every text.
ItemKind kind_of(std::string_view text) {
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    std::string_view key = text.substr(0, colon + 1);
    for (int k = 0; k < kItemKindCount - 1; ++k)
      if (kItemKeywords[k] == key) return static_cast<ItemKind>(k);
  }
  // Also reached when the text has a colon but its key matched nothing, so a keyword without a
  // colon is still found if one follows later.
  for (int k = 0; k < kItemKindCount - 1; ++k) {
    std::string_view keyword = kItemKeywords[k];
    if (keyword.back() != ':' && text.starts_with(keyword)) return static_cast<ItemKind>(k);
  }
  return ItemKind::Unknown;
}

// Reads the typed arguments from the argument text.
void read_arguments(QueueItem& item) {
  const char* a = item.arg.c_str();
  switch (item.kind) {
    case ItemKind::WritePosition:
    case ItemKind::WriteNoTrail:
    case ItemKind::Write: {
      item.number = std::atoi(a);
      size_t comma = item.arg.find(',');
      // An offset rather than a view, so it stays right when the item is copied or moved. In
      // "0,G01X1" the comma is at 1 and the payload starts at 2; without a comma it equals the
      // size and write_text() is empty.
      item.payload =
          static_cast<uint32_t>(comma == std::string::npos ? item.arg.size() : comma + 1);
      item.probing = item.arg.find("G12X") != std::string::npos;
      item.circular = item.arg.find("G02X") != std::string::npos;
      break;
    }
    case ItemKind::WaitResponse:
    case ItemKind::WaitPpoll:
      item.number = std::atoi(a);
      break;
    case ItemKind::WaitSpe:
    case ItemKind::WaitNotSpe:
      // Base 16: "40" gives 64, and text without hexadecimal digits gives 0.
      item.mask = static_cast<unsigned>(std::strtoul(a, nullptr, 16));
      break;
    case ItemKind::Wait:
      item.seconds = std::strtod(a, nullptr);
      break;
    default:
      break;
  }
}

}  // namespace

std::string_view item_keyword(ItemKind kind) {
  // Indexed by the enum value, so a new kind needs its keyword at the same position, and Unknown
  // must stay last.
  return kItemKeywords[static_cast<int>(kind)];
}

QueueItem::QueueItem(ItemKind k, std::string argument) : kind(k), arg(std::move(argument)) {
  read_arguments(*this);
}

QueueItem::QueueItem(std::string_view text) : kind(kind_of(text)) {
  // Unknown's keyword has length zero, so nothing is cut off its text.
  arg = std::string(text.substr(item_keyword(kind).size()));
  read_arguments(*this);
}

QueueItem QueueItem::write(int unit, std::string_view text, WriteMode mode) {
  ItemKind kind = mode == WriteMode::Position  ? ItemKind::WritePosition
                  : mode == WriteMode::NoTrail ? ItemKind::WriteNoTrail
                                               : ItemKind::Write;
  // read_arguments splits at the first comma, so the controller text may hold commas of its own.
  std::string arg = std::to_string(unit);
  arg += ',';
  arg += text;
  return QueueItem(kind, std::move(arg));
}

QueueItem QueueItem::wait(double seconds) {
  std::string arg;
  append_fixed(arg, seconds, 0, 6);  // "%lf"
  // The seconds are read back from the text, so the wait lasts what the log
  // line says.
  return QueueItem(ItemKind::Wait, std::move(arg));
}

std::string QueueItem::text() const {
  std::string_view keyword = item_keyword(kind);
  std::string out;
  out.reserve(keyword.size() + arg.size());
  out += keyword;
  out += arg;
  return out;
}

bool operator==(const QueueItem& a, std::string_view b) {
  std::string_view keyword = item_keyword(a.kind);
  // Compares in place, without building text(); equal sizes plus the prefix leave only the
  // argument to check.
  return b.size() == keyword.size() + a.arg.size() && b.starts_with(keyword) &&
         b.substr(keyword.size()) == std::string_view(a.arg);
}

std::ostream& operator<<(std::ostream& os, const QueueItem& item) {
  return os << item.text();
}
