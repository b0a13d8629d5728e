/*
 * Builds the simulated devices around one machine and drives them from a single event loop timer.
 * Each driver write passes through a thin wrapper that forwards it and then calls schedule(),
 * which sets the timer for the earliest pending event; when it fires, tick() lets the serial
 * devices catch up and the timer is set anew. Unplugged, no timer runs and tick() is left to the
 * owner.
 */
#include "sim/inprocess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "driver/host_api/clock.h"
#include "platform/host/event_loop.h"

namespace vex::sim {

class InProcess::PluggedGpib : public vex::comm::SimGpibDevice {
 public:
  PluggedGpib(InProcess& sim, GpibDevice& d) : sim_(sim), d_(d) {}
  bool has_device(const std::string& n) override { return d_.has_device(n); }
  bool on_write(const std::string& n, std::string_view bytes) override {
    // The write goes first: it may start a motion whose end schedule() has to see.
    bool ok = d_.on_write(n, bytes);
    sim_.schedule();
    return ok;
  }
  std::optional<std::string> on_read(const std::string& n) override { return d_.on_read(n); }
  void on_clear(const std::string& n) override { d_.on_clear(n); }
  uint8_t serial_poll(const std::string& n) override { return d_.serial_poll(n); }
  uint8_t parallel_poll(const std::string& n) override { return d_.parallel_poll(n); }
  bool srq() override { return d_.srq(); }

 private:
  InProcess& sim_;
  GpibDevice& d_;
};

class InProcess::PluggedSerial : public vex::comm::SimSerialDevice {
 public:
  PluggedSerial(InProcess& sim, vex::comm::SimSerialDevice& d) : sim_(sim), d_(d) {}
  void on_bytes(std::string_view bytes) override {
    d_.on_bytes(bytes);
    sim_.schedule();
  }
  size_t read(char* buffer, size_t max) override { return d_.read(buffer, max); }
  bool data_waiting() override { return d_.data_waiting(); }
  void set_data_listener(std::function<void()> l) override { d_.set_data_listener(std::move(l)); }

 private:
  InProcess& sim_;
  vex::comm::SimSerialDevice& d_;
};

InProcess::InProcess(const Scenario& sc, bool plug) {
  machine_ = std::make_unique<Machine>(sc.machine, sc.part);
  ctrl_ = std::make_unique<Controller>(*machine_);
  gpib_ = std::make_unique<GpibDevice>(*ctrl_);
  rs232_ = std::make_unique<Rs232Device>(*ctrl_);
  ph9_ = std::make_unique<Ph9Head>(sc.ph9);
  rs232_->set_unsolicited(sc.rs232_unsolicited);
  bool to_stderr = std::getenv("VEXLINK_SIM_LOG") != nullptr;
  ctrl_->set_logger([to_stderr](const std::string& l) {
    if (to_stderr) std::fprintf(stderr, "vexsim: %s\n", l.c_str());
  });
  ph9_->set_logger([this](const std::string& l) { ctrl_->log(l); });
  int64_t now = vex::clock::now_ms();
  ctrl_->update(now);
  // A scenario that fails to apply is logged and kept in error_; construction goes on.
  if (!apply_scenario(sc, *ctrl_, ph9_.get(), now, &error_)) ctrl_->log("scenario: " + error_);
  if (plug) {
    plugged_gpib_ = std::make_unique<PluggedGpib>(*this, *gpib_);
    plugged_rs232_ = std::make_unique<PluggedSerial>(*this, *rs232_);
    plugged_ph9_ = std::make_unique<PluggedSerial>(*this, *ph9_);
    vex::comm::set_sim_gpib(plugged_gpib_.get());
    vex::comm::register_sim_serial(kCmmPort, plugged_rs232_.get());
    vex::comm::register_sim_serial(kPh9Port, plugged_ph9_.get());
    // Must be set before schedule(), which returns at once while it is false.
    plugged_ = true;
    schedule();
  }
}

InProcess::~InProcess() {
  // The timer callback and the registrations point into this object, so they are withdrawn before
  // its members are destroyed.
  if (plugged_) {
    if (timer_) vex::loop::stop_timer(timer_);
    vex::comm::set_sim_gpib(nullptr);
    vex::comm::register_sim_serial(kCmmPort, nullptr);
    vex::comm::register_sim_serial(kPh9Port, nullptr);
  }
}

void InProcess::tick() {
  rs232_->tick();
  ph9_->tick();
}

int64_t InProcess::next_event_ms() const {
  return std::min({machine_->next_event_ms(), rs232_->next_line_ms(), ph9_->next_answer_ms()});
}

// One timer, due at the next event: a periodic loop timer stopped after its
// first turn (or moved when a write brought the next event forward).
void InProcess::schedule() {
  if (!plugged_) return;
  int64_t next = next_event_ms();
  if (timer_ && next == timer_due_) return;
  if (timer_) vex::loop::stop_timer(timer_);
  timer_ = 0;
  // Nothing pending means no timer until a later write calls schedule() again.
  if (next == std::numeric_limits<int64_t>::max()) return;
  int64_t now = vex::clock::now_ms();
  // At least 1 ms ahead: an event due at 990 with now at 1000 is set for 1001. An overdue time
  // would otherwise give a negative delay, which wraps in the unsigned cast.
  timer_due_ = std::max(next, now + 1);
  timer_ = vex::loop::start_timer(static_cast<unsigned>(timer_due_ - now), [this] {
    vex::loop::stop_timer(timer_);
    // Cleared before tick(), so that schedule() starts a new timer and does not stop this one
    // twice.
    timer_ = 0;
    tick();
    schedule();
  });
}

}  // namespace vex::sim
