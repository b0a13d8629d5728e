// Recorder: every call the driver makes into the host runtime (services and
// call-back objects) is kept here as an Event, so that tests can assert on
// what the driver asked for and the command-line host can print it.
//
// Recorded: StorePoint, SetStatusFlag, message boxes (with the answer given),
// status and operator messages, posted commands, manual hits, readouts,
// StartupComplete, HostDelay, HostMigrateSetting and the timer services.
// Pure computations (HostFindA/W, HostUnitize, the polar and workplane
// conversions, HostLoadString, HostVersionText) and GetCommandKind queries
// are not recorded: they change nothing the host could observe.
//
// The recorder is meant for the event-loop thread; it is guarded by a mutex
// anyway, and the listener is called outside that mutex.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vex::host {

enum class EventKind {
  StorePoint,
  SetStatusFlag,
  MessageBox,       // id > 0: string id; id 0: literal text
  StatusMessage,    // id > 0: string id; id 0: literal text
  OperatorMessage,  // id: the code
  PostCommand,      // id: the command
  AddManualHit,
  UpdateReadouts,
  StartupComplete,
  Delay,            // ints[0]: milliseconds
  MigrateSetting,   // text: "fromSection/fromName -> toSection/toName", result 1: copied
  SetThreadTimer,   // id: timer id, ints[0]: period
  KillThreadTimer,  // id: timer id
  KillWindowTimer,  // id: timer id
};
constexpr size_t kEventKinds = static_cast<size_t>(EventKind::KillWindowTimer) + 1;

const char* to_string(EventKind kind);

struct Event {
  EventKind kind = EventKind::StorePoint;
  const void* target = nullptr;  // call-back object, machine or interface
  int id = 0;
  std::string text;
  std::vector<int> ints;       // the remaining int arguments, in order
  std::vector<double> values;  // the remaining double arguments, in order
  // Pointer arguments, copied; empty when the caller passed null.
  std::optional<std::array<double, 3>> xyz, ijk;
  std::optional<std::array<double, 2>> ab;
  double rotaryAngle = 0.0;
  int result = 0;  // message boxes: the button returned
};

// A JSON string literal of s, quotes included, valid UTF-8 whatever s holds:
// well-formed UTF-8 is kept as it is, control characters and every byte that
// is not part of a well-formed sequence are escaped, such a byte as the
// Latin-1 character it stands for ("\u00e9" for 0xE9).
std::string json_quote(const std::string& s);

// Appends one Unicode code point as UTF-8.
void append_utf8(std::string& out, unsigned long codePoint);

// One JSON object, one line, no trailing newline.
std::string to_json(const Event& event);

class Recorder {
 public:
  using Listener = std::function<void(const Event&)>;

  void record(Event event);
  std::vector<Event> events() const;
  std::vector<Event> of(EventKind kind) const;
  int count(EventKind kind) const;
  // Last event of that kind; empty when none.
  std::optional<Event> last(EventKind kind) const;
  void clear();
  // Called for every recorded event (after it is stored); empty to remove.
  void set_listener(Listener listener);

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  // Kept beside the events so that a wait polling count() stays cheap
  // however long the run.
  std::array<int, kEventKinds> counts_{};
  Listener listener_;
};

// The runtime's one recorder.
Recorder& recorder();

}  // namespace vex::host
