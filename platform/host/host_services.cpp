// The host services and data exports. Every call that the host could observe
// is recorded (platform/host/recorder.h).
#include "driver/host_api/host_services.h"

#include <cmath>
#include <cstring>

#include "driver/host_api/clock.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"
#include "platform/host/event_loop.h"
#include "platform/host/recorder.h"
#include "platform/host/runtime.h"
#include "platform/host/string_table.h"

using vex::host::Event;
using vex::host::EventKind;
using vex::host::recorder;

namespace {

// The runtime's one debug terminal. Defined here so that HostDebugTerminal
// points at it from the very start (constant initialisation).
CTerminal g_terminal;

// The store's own log lines (malformed lines, its dump) go to the terminal.
struct RegistrySinkInstaller {
  // Runs during static initialisation. The sink looks up HostDebugTerminal for each line, so
  // pointing it elsewhere redirects later lines, and null drops them.
  RegistrySinkInstaller() {
    RegSetDebugSink([](const std::string& line) {
      if (CTerminal* t = HostDebugTerminal)
        t->Printf(line.empty() || line.back() != '\n' ? "%s\n" : "%s", line.c_str());
    });
  }
} g_registry_sink;

constexpr double kPi = 3.14159265358979323846;

// Copies the numbers so that an event never refers to the caller's array; null becomes an empty
// optional. copy2 does the same for angle pairs.
std::optional<std::array<double, 3>> copy3(const double* p) {
  if (!p) return std::nullopt;
  return std::array<double, 3>{p[0], p[1], p[2]};
}

std::optional<std::array<double, 2>> copy2(const double* p) {
  if (!p) return std::nullopt;
  return std::array<double, 2>{p[0], p[1]};
}

}  // namespace

CKLVmachine* HostCurrentMachine = nullptr;
CTerminal* HostDebugTerminal = &g_terminal;
// The string table stands in for the resource module.
void* HostResourceHandle = reinterpret_cast<void*>(&vex::host::find_host_string);
int HostDebugSwitch = 0;
int HostSettingsContext = 0;
CKLVinterface* HostActiveInterface = nullptr;

// Returns the runtime's own terminal even when HostDebugTerminal has been pointed at another one.
CTerminal& vex::host::terminal() {
  return g_terminal;
}

// The runtime's workplane is the machine's own coordinate system.
void HostFromWorkplane(const double in[3], double out[3], int) {
  // The local copy lets in and out be the same array, or overlap, which a direct memcpy does not
  // allow.
  double v[3] = {in[0], in[1], in[2]};
  std::memcpy(out, v, sizeof v);
}

void HostToWorkplane(const double in[3], double out[3], int) {
  double v[3] = {in[0], in[1], in[2]};
  std::memcpy(out, v, sizeof v);
}

// Cylindrical coordinates: (radius, angle in degrees, height). in and out may
// be the same array.
void HostPolarToCartesian(const double in[3], double out[3], int, int) {
  // All inputs are read before out is written, which is what makes a shared array work. For
  // example (2, 90, 5) gives x near 0, y = 2 and z = 5.
  double r = in[0], a = in[1] * kPi / 180.0, z = in[2];
  out[0] = r * std::cos(a);
  out[1] = r * std::sin(a);
  out[2] = z;
}

void HostCartesianToPolar(const double in[3], double out[3], int, int) {
  double x = in[0], y = in[1], z = in[2];
  out[0] = std::hypot(x, y);
  // The angle lies between -180 and 180 degrees: (0, -3, 1) becomes (3, -90, 1). On the axis the
  // angle is set to 0 explicitly, because atan2 can return 180 degrees there when x is a negative
  // zero.
  out[1] = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x) * 180.0 / kPi;
  out[2] = z;
}

// A zero vector is left as it is and 0 returned.
double HostUnitize(double v[3]) {
  // The length returned is the one before scaling: (3, 0, 4) returns 5 and becomes (0.6, 0, 0.8).
  double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
  return len;
}

// Gives the offset of the first match, or -1 for none; an empty pattern matches at 0.
int HostFindA(const std::string& text, const std::string& pattern) {
  auto pos = text.find(pattern);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

// Text is UTF-8 on the host API; positions are byte positions.
int HostFindW(const std::string& text, const std::string& pattern) {
  return HostFindA(text, pattern);
}

void HostDelay(int milliseconds) {
  Event e;
  e.kind = EventKind::Delay;
  e.ints = {milliseconds};
  // Recorded before the sleep, so the delay comes ahead of anything recorded later. Zero or
  // negative delays are recorded too, though they do not wait.
  recorder().record(std::move(e));
  vex::clock::sleep_ms(milliseconds);
}

void HostMigrateSetting(const std::string& fromSection, const std::string& fromName, int type,
                        int flag1, int flag2, const std::string& toSection,
                        const std::string& toName) {
  Event e;
  e.kind = EventKind::MigrateSetting;
  e.text = fromSection + "/" + fromName + " -> " + toSection + "/" + toName;
  e.ints = {type, flag1, flag2};
  bool copied = false;
  // Copies only when the source exists and the target does not, so a value already at the target
  // is never overwritten and repeating the call is harmless. The value travels as text whatever
  // type says; type and the flags are only recorded.
  if (RegHasValue(fromSection, fromName) && !RegHasValue(toSection, toName)) {
    std::string value = RegGetString(fromSection, fromName, "");
    copied = RegPutString(toSection, toName, value, false) != 0;
  }
  e.result = copied ? 1 : 0;
  recorder().record(std::move(e));
}

std::string HostVersionText() {
  return "vexlink host runtime 1.0";
}

std::string HostLoadString(int stringId) {
  return vex::host::host_string(stringId);
}

int HostMessageBoxId(CKLVinterface* iface, int stringId, int style, int a, int b) {
  Event e;
  e.kind = EventKind::MessageBox;
  e.target = iface;
  e.id = stringId;
  e.text = vex::host::host_string(stringId);
  e.ints = {style, a, b};
  e.result = vex::host::ask_message_box(stringId, e.text, style);
  // The answer is taken out before the event is moved into the recorder. Recording comes after the
  // question, since the event has to carry the reply.
  int answer = e.result;
  recorder().record(std::move(e));
  return answer;
}

int HostMessageBoxText(CKLVinterface* iface, const std::string& text, int style, int a, int b) {
  Event e;
  e.kind = EventKind::MessageBox;
  e.target = iface;
  // Id 0 marks a box whose text came from the caller and not from the string table;
  // ask_message_box gets the same 0.
  e.id = 0;
  e.text = text;
  e.ints = {style, a, b};
  e.result = vex::host::ask_message_box(0, text, style);
  int answer = e.result;
  recorder().record(std::move(e));
  return answer;
}

// The command is only recorded here, not carried out.
void HostPostCommand(CKLVmachine* machine, int commandId, int a, int b) {
  Event e;
  e.kind = EventKind::PostCommand;
  e.target = machine;
  e.id = commandId;
  e.ints = {a, b};
  recorder().record(std::move(e));
}

void HostStatusMessage(CKLVmachine* machine, const std::string& text, int a, int b) {
  Event e;
  e.kind = EventKind::StatusMessage;
  e.target = machine;
  e.id = 0;
  e.text = text;
  e.ints = {a, b};
  recorder().record(std::move(e));
}

void HostStatusMessageId(CKLVmachine* machine, int stringId, int a, int parameter) {
  Event e;
  e.kind = EventKind::StatusMessage;
  e.target = machine;
  // Shares its event kind with HostStatusMessage, which stores id 0; the text is resolved now, so
  // the event holds the words as well as the id.
  e.id = stringId;
  e.text = vex::host::host_string(stringId);
  e.ints = {a, parameter};
  recorder().record(std::move(e));
}

void HostOperatorMessage(CKLVmachine* machine, const std::string& text, int code, int a) {
  Event e;
  e.kind = EventKind::OperatorMessage;
  e.target = machine;
  e.id = code;
  e.text = text;
  e.ints = {a};
  recorder().record(std::move(e));
}

void HostAddManualHit(CKLVmachine* machine, const double xyz[3], const double ijk[3],
                      const double ab[2], double rotaryAngle, int a, int b, int c, int d) {
  Event e;
  e.kind = EventKind::AddManualHit;
  e.target = machine;
  // The three arrays may each be null, and the event then lacks that part.
  e.xyz = copy3(xyz);
  e.ijk = copy3(ijk);
  e.ab = copy2(ab);
  e.rotaryAngle = rotaryAngle;
  e.ints = {a, b, c, d};
  recorder().record(std::move(e));
}

void HostUpdateReadouts(const double xyz[3], CKLVmachine* machine, double rotaryAngle,
                        const double ab[2], int a, int b, int c, double d1, double d2, double d3,
                        int f, double d4) {
  Event e;
  e.kind = EventKind::UpdateReadouts;
  e.target = machine;
  e.xyz = copy3(xyz);
  e.ab = copy2(ab);
  e.rotaryAngle = rotaryAngle;
  // The integer f follows c here although the signature puts it after three doubles; code reading
  // the event finds it at index 3, and d4 at index 3 of values.
  e.ints = {a, b, c, f};
  e.values = {d1, d2, d3, d4};
  recorder().record(std::move(e));
}

unsigned HostSetThreadTimer(unsigned periodMs, HostTimerProc proc) {
  // The timer has to be started first because the loop hands out the id that the event records. It
  // repeats until HostKillThreadTimer; a null proc still gives a running timer that does nothing.
  // A period of 0 runs as 1 ms, while the event keeps the 0.
  unsigned id = vex::loop::start_timer(periodMs, [proc] {
    if (proc) proc();
  });
  Event e;
  e.kind = EventKind::SetThreadTimer;
  e.id = static_cast<int>(id);
  e.ints = {static_cast<int>(periodMs)};
  recorder().record(std::move(e));
  return id;
}

void HostKillThreadTimer(unsigned timerId) {
  // An unknown id, or one belonging to a window timer, stops nothing, yet the call is still
  // recorded.
  vex::loop::stop_timer(timerId);
  Event e;
  e.kind = EventKind::KillThreadTimer;
  e.id = static_cast<int>(timerId);
  recorder().record(std::move(e));
}

void HostKillWindowTimer(HostWindow* window, unsigned timerId) {
  // The timer is found by window and id together, so equal ids on two windows stay independent. A
  // timer procedure may stop its own timer this way, since the loop runs it from a shared copy.
  vex::loop::kill_window_timer(window, timerId);
  Event e;
  e.kind = EventKind::KillWindowTimer;
  e.target = window;
  e.id = static_cast<int>(timerId);
  recorder().record(std::move(e));
}
