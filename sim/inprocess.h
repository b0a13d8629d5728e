// The simulator in process, on the shared clock: one machine with its
// controller, plugged into the communication library as the `sim` GPIB
// device set and the serial peers "sim:cmm" (controller RS-232 line) and
// "sim:ph9" (PH9 head). A one-shot loop timer set for the next event moves
// time-driven work along (the end of a motion, a latched hit, a scheduled
// fault, the head's and the line's late answers); it is set again after
// every write the driver makes, so an idle simulator costs no wake-ups.
// GPIB answers are there at once, so a write followed by a read on the same
// thread works.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/controller.h"
#include "sim/gpib_device.h"
#include "sim/machine.h"
#include "sim/ph9.h"
#include "sim/rs232_device.h"
#include "sim/scenario.h"

namespace vex::sim {

class InProcess {
 public:
  static constexpr const char* kCmmPort = "cmm";
  static constexpr const char* kPh9Port = "ph9";

  // Builds the simulator from a scenario. With plug set it registers itself
  // with the communication library and starts its loop timer. A scenario
  // whose grid file cannot be read leaves the machine without geometry error;
  // error() tells why.
  explicit InProcess(const Scenario& sc = Scenario{}, bool plug = true);
  ~InProcess();
  InProcess(const InProcess&) = delete;
  InProcess& operator=(const InProcess&) = delete;

  Machine& machine() { return *machine_; }
  Controller& controller() { return *ctrl_; }
  GpibDevice& gpib() { return *gpib_; }
  Rs232Device& rs232() { return *rs232_; }
  Ph9Head& ph9() { return *ph9_; }
  const std::string& error() const { return error_; }

  // Time-driven work; the loop timer calls it.
  void tick();
  // When tick() next has something to do; INT64_MAX: nothing is pending.
  int64_t next_event_ms() const;

  // Log lines go to stderr when VEXLINK_SIM_LOG is set, always to the
  // controller's recent log.
 private:
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<Controller> ctrl_;
  std::unique_ptr<GpibDevice> gpib_;
  std::unique_ptr<Rs232Device> rs232_;
  std::unique_ptr<Ph9Head> ph9_;
  // What the communication library sees: the devices, each write followed
  // by schedule().
  class PluggedGpib;
  class PluggedSerial;
  void schedule();

  std::unique_ptr<PluggedGpib> plugged_gpib_;
  std::unique_ptr<PluggedSerial> plugged_rs232_, plugged_ph9_;
  bool plugged_ = false;
  unsigned timer_ = 0;
  int64_t timer_due_ = 0;
  std::string error_;
};

}  // namespace vex::sim
