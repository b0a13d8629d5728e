/*
 * Keeps host events in memory behind one mutex and turns single events into one-line JSON text.
 * record() counts and stores an event, then hands it to the listener once the lock is released;
 * the query methods return copies taken under that same lock. to_json() sends its strings through
 * json_quote(), which relies on utf8_sequence() to decide which bytes may pass unchanged.
 */
#include "platform/host/recorder.h"

#include <cmath>
#include <cstdio>

namespace vex::host {

namespace {

bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 when there is none.
size_t utf8_sequence(const std::string& s, size_t i) {
  // The cast matters where char is signed: 0xE9 would otherwise be negative and fail the range
  // checks below.
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  // The caller passes i < s.size(), so left is at least 1. Each branch tests left first, and the
  // short circuit keeps at() inside the string.
  const size_t left = s.size() - i;
  if (c < 0x80) return 1;
  // Lead bytes 0xC0 and 0xC1 could only encode values below 0x80, so they fall through to 0, as do
  // stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(at(i + 1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !continuation(at(i + 1)) || !continuation(at(i + 2))) return 0;
    // For example E0 9F BF would decode to 0x7FF, which fits in two bytes.
    if (c == 0xE0 && at(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && at(i + 1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !continuation(at(i + 1)) || !continuation(at(i + 2)) ||
        !continuation(at(i + 3)))
      return 0;
    if (c == 0xF0 && at(i + 1) < 0x90) return 0;   // overlong
    // F4 90 80 80 would be 0x110000.
    if (c == 0xF4 && at(i + 1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

void escape_byte(std::string& out, unsigned char c) {
  // Six characters and the terminator, since c is at most 0xFF.
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", c);
  out += buf;
}

}  // namespace

// Expects a code point no greater than 0x10FFFF and not a surrogate; neither is checked. Example:
// 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string json_quote(const std::string& s) {
  std::string out = "\"";
  // No increment here: a step is one byte or a whole sequence of two to four.
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Valid UTF-8 stays as it is; any other byte (Latin-1 text from a
      // setting or a controller reply) is read as the Latin-1 character it
      // stands for, so that every line is valid UTF-8 and nothing is lost.
      size_t n = utf8_sequence(s, i);
      if (n) {
        out.append(s, i, n);
        i += n;
      } else {
        escape_byte(out, c);
        // Skips just the bad byte, so the next one is still tried as the start of its own
        // sequence.
        ++i;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          escape_byte(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

const char* to_string(EventKind kind) {
  switch (kind) {
    case EventKind::StorePoint:
      return "StorePoint";
    case EventKind::SetStatusFlag:
      return "SetStatusFlag";
    case EventKind::MessageBox:
      return "MessageBox";
    case EventKind::StatusMessage:
      return "StatusMessage";
    case EventKind::OperatorMessage:
      return "OperatorMessage";
    case EventKind::PostCommand:
      return "PostCommand";
    case EventKind::AddManualHit:
      return "AddManualHit";
    case EventKind::UpdateReadouts:
      return "UpdateReadouts";
    case EventKind::StartupComplete:
      return "StartupComplete";
    case EventKind::Delay:
      return "Delay";
    case EventKind::MigrateSetting:
      return "MigrateSetting";
    case EventKind::SetThreadTimer:
      return "SetThreadTimer";
    case EventKind::KillThreadTimer:
      return "KillThreadTimer";
    case EventKind::KillWindowTimer:
      return "KillWindowTimer";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers can
  // warn when a new kind lacks its name.
  return "Unknown";
}

namespace {

void json_double(std::string& out, double v) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[40];
  // Ten significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
  std::snprintf(buf, sizeof buf, "%.10g", v);
  out += buf;
}

// Writes its own leading comma, so a member must already precede it. The name goes out unescaped
// and must need no quoting.
template <size_t N>
void json_array(std::string& out, const char* name, const std::optional<std::array<double, N>>& a) {
  out += ",\"";
  out += name;
  out += "\":";
  if (!a) {
    out += "null";
    return;
  }
  out += '[';
  for (size_t i = 0; i < N; ++i) {
    if (i) out += ',';
    json_double(out, (*a)[i]);
  }
  out += ']';
}

}  // namespace

std::string to_json(const Event& e) {
  // The event and id members are unconditional, which lets every later member begin with a comma.
  std::string out = "{\"event\":";
  out += json_quote(to_string(e.kind));
  out += ",\"id\":" + std::to_string(e.id);
  // These three kinds show their text even when it is empty; for other kinds an empty text is left
  // out.
  if (!e.text.empty() || e.kind == EventKind::StatusMessage || e.kind == EventKind::MessageBox ||
      e.kind == EventKind::OperatorMessage) {
    out += ",\"text\":";
    out += json_quote(e.text);
  }
  // For these kinds a missing array appears as null, so their set of coordinate members is
  // constant.
  if (e.kind == EventKind::StorePoint || e.kind == EventKind::AddManualHit ||
      e.kind == EventKind::UpdateReadouts) {
    json_array(out, "xyz", e.xyz);
    json_array(out, "ijk", e.ijk);
    json_array(out, "ab", e.ab);
    out += ",\"rotary\":";
    json_double(out, e.rotaryAngle);
  }
  if (e.kind == EventKind::MessageBox) out += ",\"button\":" + std::to_string(e.result);
  if (!e.ints.empty()) {
    out += ",\"ints\":[";
    for (size_t i = 0; i < e.ints.size(); ++i) {
      if (i) out += ',';
      out += std::to_string(e.ints[i]);
    }
    out += ']';
  }
  if (!e.values.empty()) {
    out += ",\"values\":[";
    for (size_t i = 0; i < e.values.size(); ++i) {
      if (i) out += ',';
      json_double(out, e.values[i]);
    }
    out += ']';
  }
  out += '}';
  return out;
}

void Recorder::record(Event event) {
  Listener listener;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The kind is used directly as an index. kEventKinds is derived from KillWindowTimer, so a
    // kind added after that one must take its place there.
    ++counts_[static_cast<size_t>(event.kind)];
    if (!listener_) {
      events_.push_back(std::move(event));
      return;
    }
    // Copied rather than moved, because the listener still needs the event after the lock is gone.
    events_.push_back(event);
    // Calling a copy outside the lock lets the listener query the recorder or replace itself; with
    // the non-recursive mutex held, that would deadlock.
    listener = listener_;
  }
  listener(event);
}

std::vector<Event> Recorder::events() const {
  std::lock_guard<std::mutex> g(mutex_);
  return events_;
}

std::vector<Event> Recorder::of(EventKind kind) const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.kind == kind) out.push_back(e);
  return out;
}

int Recorder::count(EventKind kind) const {
  std::lock_guard<std::mutex> g(mutex_);
  return counts_[static_cast<size_t>(kind)];
}

std::optional<Event> Recorder::last(EventKind kind) const {
  std::lock_guard<std::mutex> g(mutex_);
  // Searches from the newest event backwards, so the first match is the latest.
  for (auto it = events_.rbegin(); it != events_.rend(); ++it)
    if (it->kind == kind) return *it;
  return std::nullopt;
}

void Recorder::clear() {
  std::lock_guard<std::mutex> g(mutex_);
  events_.clear();
  // Reset under the same lock as the events, so count() keeps matching the number of stored events
  // of a kind. The listener stays installed.
  counts_.fill(0);
}

// A record() that has already copied the old listener may still call it after this returns.
void Recorder::set_listener(Listener listener) {
  std::lock_guard<std::mutex> g(mutex_);
  listener_ = std::move(listener);
}

Recorder& recorder() {
  // Built on first use, which C++ makes thread-safe, and shared by all callers.
  static Recorder r;
  return r;
}

}  // namespace vex::host
