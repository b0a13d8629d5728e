/*
 * Owns the single default host and decides which button a message box returns. Installing a host
 * points the driver's global machine and interface at it, and removing it takes those pointers
 * back. A message box goes to the handler if one is set, otherwise to the stored answers, which
 * share one mutex.
 */
#include "platform/host/runtime.h"

#include <map>
#include <memory>
#include <mutex>

#include "driver/host_api/host_services.h"
#include "driver/host_api/terminal.h"
#include "platform/host/event_loop.h"
#include "platform/host/recorder.h"

namespace vex::host {
namespace {

std::unique_ptr<DefaultHost> g_host;

struct Answers {
  std::mutex mutex;
  std::map<int, int> byId;
  int fallback = kHostButtonOk;
};

Answers& answers() {
  static Answers a;
  return a;
}

}  // namespace

// The tip takes the address of interface, which is declared earlier and so already constructed.
// The links point into this same object, so it must stay where it was built.
DefaultHost::DefaultHost() : tip(&interface) {
  machine.interface = &interface;
  machine.window = &window;
  interface.headRecord = &head;
  interface.activeTip = &tip;
  tip.name = "T1";
}

DefaultHost& install_default_host() {
  remove_default_host();
  g_host = std::make_unique<DefaultHost>();
  HostCurrentMachine = &g_host->machine;
  HostActiveInterface = &g_host->interface;
  return *g_host;
}

DefaultHost* default_host() {
  return g_host.get();
}

void remove_default_host() {
  if (g_host) {
    // Cleared only while they still refer to this host, so a machine or interface made current by
    // someone else is kept. This must come before the reset, which frees the objects compared
    // here.
    if (HostCurrentMachine == &g_host->machine) HostCurrentMachine = nullptr;
    if (HostActiveInterface == &g_host->interface) HostActiveInterface = nullptr;
  }
  g_host.reset();
}

void set_message_box_answer(int stringId, int button) {
  std::lock_guard<std::mutex> g(answers().mutex);
  answers().byId[stringId] = button;
}

void set_default_message_box_answer(int button) {
  std::lock_guard<std::mutex> g(answers().mutex);
  answers().fallback = button;
}

int message_box_answer(int stringId) {
  std::lock_guard<std::mutex> g(answers().mutex);
  auto it = answers().byId.find(stringId);
  return it == answers().byId.end() ? answers().fallback : it->second;
}

bool has_message_box_answer(int stringId) {
  std::lock_guard<std::mutex> g(answers().mutex);
  return answers().byId.count(stringId) != 0;
}

void reset_message_box_answers() {
  std::lock_guard<std::mutex> g(answers().mutex);
  answers().byId.clear();
  answers().fallback = kHostButtonOk;
}

MessageBoxHandler& handler() {
  static MessageBoxHandler h;
  return h;
}

void set_message_box_handler(MessageBoxHandler h) {
  handler() = std::move(h);
}

int ask_message_box(int stringId, const std::string& text, int style) {
  // An empty handler tests false and leads to the stored answers.
  if (MessageBoxHandler& h = handler()) return h(stringId, text, style);
  return message_box_answer(stringId);
}

void reset_runtime() {
  // With the listener gone first, nothing recorded during the later steps can reach it.
  recorder().set_listener({});
  recorder().clear();
  loop::reset();
  reset_message_box_answers();
  set_message_box_handler({});
  terminal().Reset();
  HostDebugSwitch = 0;
  HostSettingsContext = 0;
}

}  // namespace vex::host
