// The simulator in process, on the shared clock: one machine with its
// controller, plugged into the communication library as the `sim` GPIB
// device set and the serial peers "sim:cmm" (controller RS-232 line) and
// "sim:ph9" (PH9 head). A loop timer moves time-driven work along (motion,
// unsolicited RS-232 lines, the head's late answers); GPIB answers are there
// at once, so a write followed by a read on the same thread works.
#pragma once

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
  static constexpr unsigned kTickMs = 10;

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

  // Log lines go to stderr when VEXLINK_SIM_LOG is set, always to the
  // controller's recent log.
 private:
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<Controller> ctrl_;
  std::unique_ptr<GpibDevice> gpib_;
  std::unique_ptr<Rs232Device> rs232_;
  std::unique_ptr<Ph9Head> ph9_;
  bool plugged_ = false;
  unsigned timer_ = 0;
  std::string error_;
};

}  // namespace vex::sim
