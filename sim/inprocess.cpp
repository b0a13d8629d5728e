#include "sim/inprocess.h"

#include <cstdio>
#include <cstdlib>

#include "driver/host_api/clock.h"
#include "platform/host/event_loop.h"

namespace vex::sim {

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
  if (!apply_scenario(sc, *ctrl_, ph9_.get(), now, &error_)) ctrl_->log("scenario: " + error_);
  if (plug) {
    vex::comm::set_sim_gpib(gpib_.get());
    vex::comm::register_sim_serial(kCmmPort, rs232_.get());
    vex::comm::register_sim_serial(kPh9Port, ph9_.get());
    timer_ = vex::loop::start_timer(kTickMs, [this] { tick(); });
    plugged_ = true;
  }
}

InProcess::~InProcess() {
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

}  // namespace vex::sim
