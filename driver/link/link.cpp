// The chosen link, the driver's two transport calls on it, the one-byte
// serial requests, raw serial writes and the reply watch.
#include "driver/link/link.h"

#include <memory>
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/host_api/comm.h"
#include "driver/link/flight_recorder.h"
#include "driver/link/link_internal.h"
#include "driver/link/link_state.h"
#include "driver/settings/settings.h"

namespace {

// Passes reads and writes to whichever link object is installed, a GPIB one being built on first
// use. The two transport calls refuse at once while the link is down, keep the flight recorder
// fed, and hand a Disconnected result to link_lost, which ends the work and starts the reopening.
// Serial writes report their outcome per port, so a fault is logged once until a write succeeds or
// the port is opened again.
std::unique_ptr<Link>& chosen() {
  static std::unique_ptr<Link> link = link_impl::make_gpib_link();
  return link;
}

ReplyWatch g_watch = nullptr;
LinkHooks g_hooks;

// A failing serial port is logged when it starts failing, not on every poll;
// each port on its own, so that one failing line does not hide the other.
bool g_cmm_fault_logged = false;
bool g_ph9_fault_logged = false;

// Any port other than the controller's current connection shares the PH9 flag.
bool& fault_logged(const CommConnection* port) {
  return port == link_ports().CmmConnection ? g_cmm_fault_logged : g_ph9_fault_logged;
}

}  // namespace

Link& link() {
  return *chosen();
}

// The previous link is destroyed here, so a reference obtained from link() earlier must not be
// kept across this call; the new link's counters start at zero.
void use_link(LinkKind kind) {
  if (kind == LinkKind::Serial)
    chosen() = link_impl::make_serial_link();
  else
    chosen() = link_impl::make_gpib_link();
}

LinkResult ControllerWrite(int unit, std::string_view text, WriteMode mode, Reply reply) {
  // "%.*s": the text is not copied for a log that may not listen.
  dlog("Ibwrt: len=%d. trailByte=%d. str=%.*s\n", static_cast<int>(text.size()),
       static_cast<int>(mode), static_cast<int>(text.size()), text.data());
  if (link_down()) return {LinkStatus::Disconnected, link_down_text()};
  // Recorded before the write, so that a dump made when this write loses the line already contains
  // the command.
  flight_recorder().record(WireDirection::Out, text, static_cast<int>(mode));
  LinkResult r = link().write(unit, text, mode, reply);
  if (r.status == LinkStatus::Disconnected) link_lost(r.text);
  return r;
}

// Over RS-232 a reply that fills max gets its terminator at buffer[max], so the buffer needs max +
// 1 bytes: 200 for a max of 199.
LinkResult ControllerRead(int unit, char* buffer, int max) {
  if (!buffer) return {LinkStatus::Error, "no buffer"};
  buffer[0] = 0;
  if (max <= 0) return {LinkStatus::Error, "no room for a reply"};
  if (link_down()) return {LinkStatus::Disconnected, link_down_text()};
  LinkResult r = link().read(unit, buffer, max);
  if (!r.ok()) buffer[0] = 0;
  if (r.status == LinkStatus::Disconnected) link_lost(r.text);
  if (buffer[0]) flight_recorder().record(WireDirection::In, buffer, -1);
  return r;
}

void ControllerSend(int unit, std::string_view text, WriteMode mode, Reply reply) {
  LinkResult r = ControllerWrite(unit, text, mode, reply);
  static_cast<void>(r);  // acted on by the link, see link.h
}

void ControllerReadOrEmpty(int unit, char* buffer, int max) {
  if (!ControllerRead(unit, buffer, max).ok() && buffer && max > 0) buffer[0] = 0;
}

// With no text, only the mode's byte (1) goes out over RS-232; a successful write then holds the
// queue until a reply is read or the wait runs out.
void RequestShortStatus() {
  ControllerSend(0, "", WriteMode::ShortStatus, Reply::Awaited);
}
void RequestKeys() {
  ControllerSend(0, "", WriteMode::Keys, Reply::Awaited);
}
void RequestPosition() {
  ControllerSend(0, "", WriteMode::Position, Reply::Awaited);
}

void WriteComm(CommConnection* port, const std::string& text) {
  link_impl::note_serial_result(link_impl::write_comm(port, text), port);
}

void set_link_hooks(const LinkHooks& hooks) {
  g_hooks = hooks;
}

// Holds one watch at a time; null switches it off.
void set_reply_watch(ReplyWatch watch) {
  g_watch = watch;
}

namespace link_impl {

const LinkHooks& hooks() {
  return g_hooks;
}

void watch_reply(const char* reply) {
  if (g_watch) g_watch(reply);
}

// A partial write counts as a failure: 3 of 5 bytes taken returns false. The view is copied first
// because "%s" needs a terminator.
bool write_comm(CommConnection* port, std::string_view text) {
  std::string shown(text);
  dlog("CMM=%s WriteComm:%s:%s\n", machine_name(),
       port == link_ports().CmmConnection ? "cpu" : "ph9", shown.c_str());
  if (!port) return false;
  return CommWriteBytes(port, text.data(), static_cast<int>(text.size())) ==
         static_cast<int>(text.size());
}

// For the results ok, fail, fail, ok, fail, two lines are logged. The serial write reports a
// failure here twice, and the flag keeps the second report silent.
void note_serial_result(bool ok, CommConnection* port) {
  bool& logged = fault_logged(port);
  if (ok) {
    logged = false;
    return;
  }
  if (logged) return;
  logged = true;
  std::string why = port ? CommFaultText(port) : std::string("port not open");
  if (why.empty()) why = CommLastError();
  dlog("CMM=%s serial port failed: %s\n", machine_name(), why.c_str());
}

void forget_port_faults(bool controllerLine) {
  (controllerLine ? g_cmm_fault_logged : g_ph9_fault_logged) = false;
}

}  // namespace link_impl
