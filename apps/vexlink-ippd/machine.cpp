#include "apps/vexlink-ippd/machine.h"

#include "apps/hostlib/settings.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/host_api/request_kinds.h"
#include "platform/host/event_loop.h"

namespace ippd {
namespace {

using vex::host::Event;
using vex::host::EventKind;

// Speeds handed to the driver are absolute (mm/s), not per cent.
constexpr unsigned kAbsoluteSpeeds = 0x100000;
// Rotary-table speed and direction as the host gives them (per cent of the
// table's top speed; the driver's shortest-way direction).
constexpr double kRotarySpeed = 50.0;
constexpr int kRotaryDirection = 2;
constexpr double kToolChangeSpeed = 20.0;

// Commands the jog-box keys post, and the names the client sees.
struct KeyName {
  int command;
  const char* name;
};
// A command not listed here reaches the client by number: 77 becomes VX.Key77.
constexpr KeyName kKeys[] = {
    {4030, "Done"},
    {4050, "Del"},
    {932, "Continue"},
    {5352, "VX.InsertMove"},
};

bool flag_setting(const char* name) {
  std::string v = vexhost::setting_text(name);
  return v == "TRUE" || v == "1";
}

Outcome outcome_of(const Event& e) {
  Outcome o;
  o.xyz = e.xyz;
  o.ijk = e.ijk;
  o.ab = e.ab;
  // kNoRotaryAngle marks an event without a table angle; leaving rotary unset keeps that marker
  // from reaching the client as a position.
  if (e.rotaryAngle != vexhost::kNoRotaryAngle) o.rotary = e.rotaryAngle;
  return o;
}

}  // namespace

int DriverMachine::error_for_end(const vexhost::RequestEnd& end, bool duringMotion) {
  struct Map {
    int id;
    int error;
  };
  static constexpr Map kMap[] = {
      {hoststr::kMissedPart, 1003},     {hoststr::kLimitReached, 2500},
      {hoststr::kUnexpectedHit, 1001},  {hoststr::kCommandNotAccepted, 503},
      {hoststr::kNoGpib, 503},          {hoststr::kDrivesNotEngaged, 1000},
      {hoststr::kSwitchOnDrives, 1000}, {hoststr::kProbeFault, 1000},
      {hoststr::kWrongHitData, 1000},   {hoststr::kControllerError, 1000},
  };
  if (end.reasonId == hoststr::kHeadError) return duringMotion ? 2001 : 1500;
  for (const Map& m : kMap)
    if (end.reasonId == m.id) return m.error;
  if (end.cause == VEXLINK_END_LINK_LOST || end.cause == VEXLINK_END_LINK_DOWN) return 503;
  return 511;
}

DriverMachine::DriverMachine(vexhost::DriverApi& api, vex::host::DefaultHost& objects,
                             DriverMachineConfig config)
    : api_(api),
      objects_(objects),
      config_(config),
      tip_(&objects.interface),
      ends_(api,
            [this](CKLVinterface* cb, const vexhost::RequestEnd& e) { on_request_end(cb, e); }) {
  objects_.interface.motionOptions |= kAbsoluteSpeeds;
  objects_.interface.activeTip = &tip_;
  objects_.machine.rotaryTablePresent = config_.rotaryTable ? 1 : 0;
  vex::host::recorder().set_listener([this](const Event& e) { on_event(e); });
}

DriverMachine::~DriverMachine() {
  vex::host::recorder().set_listener({});
  // Cleared only if it still points at this object's tip, so that a tip installed by someone else
  // is left alone.
  if (objects_.interface.activeTip == &tip_) objects_.interface.activeTip = nullptr;
}

void DriverMachine::close() {
  if (!initialized_) return;
  api_.close();
  started_ = starting_ = initialized_ = stopping_ = false;
  startDone_.clear();
}

bool DriverMachine::has_head() const {
  return vexhost::com_port(vexhost::setting_text("PH9")) > 0 || flag_setting("DSEHead") ||
         flag_setting("RDSHead");
}

bool DriverMachine::has_tool_changer() const {
  return objects_.machine.toolChanger != nullptr;
}

CKLVinterface* DriverMachine::begin(int kind, Done done, bool motion) {
  CKLVinterface* raw = &callBacks_.make(kind);
  Pending p;
  p.done = std::move(done);
  p.deadline = vex::clock::now_ms() + config_.timeoutMs;
  p.motion = motion;
  if (kind == kKindMeasure || kind == kKindPosition) p.tipOffset = tipOffset_;
  pending_.emplace(raw, std::move(p));
  return raw;
}

Vec3 DriverMachine::to_machine(const Vec3& tip) const {
  return {tip[0] - tipOffset_[0], tip[1] - tipOffset_[1], tip[2] - tipOffset_[2]};
}

Vec3 DriverMachine::to_tip(const Vec3& machine) const {
  return {machine[0] + tipOffset_[0], machine[1] + tipOffset_[1], machine[2] + tipOffset_[2]};
}

void DriverMachine::finish(const void* target, const Outcome& reported) {
  auto it = pending_.find(target);
  if (it == pending_.end()) return;
  Outcome o = reported;
  if (const auto& t = it->second.tipOffset; t && o.xyz)
    for (int i = 0; i < 3; ++i) (*o.xyz)[i] += (*t)[i];
  Done done = std::move(it->second.done);
  pending_.erase(it);
  if (pending_.empty()) release_call_backs();
  if (done) done(o);
}

void DriverMachine::fail_all(int error) {
  // The driver dropped every request it held; it may still point at them.
  auto pending = std::move(pending_);
  pending_.clear();
  Outcome o;
  o.error = error;
  for (auto& [target, p] : pending)
    if (p.done) p.done(o);
}

void DriverMachine::start(Done done) {
  if (started_) {
    done(Outcome{});
    return;
  }
  startDone_.push_back(std::move(done));
  if (starting_) return;
  starting_ = initialized_ = true;
  startDeadline_ = vex::clock::now_ms() + config_.startTimeoutMs;
  if (!stopping_) return initialize_driver();
  // A stop of ours may still run in the driver: initialising it now would
  // drop the end of that stop, and the driver would stop nothing from then
  // on. The start-up begins once the machine is back in manual mode.
  stopping_ = false;
  std::weak_ptr<bool> alive = alive_;
  manual([this, alive](const Outcome& o) {
    vex::loop::post([this, alive, o] {
      if (alive.expired() || !starting_) return;
      if (!o.ok()) return end_start(o);
      initialize_driver();
    });
  });
}

void DriverMachine::initialize_driver() {
  vex::host::set_message_box_answer(hoststr::kAskHome, kHostButtonOk);
  api_.initialize();
}

void DriverMachine::end_start(const Outcome& o) {
  starting_ = false;
  started_ = o.ok();
  auto waiting = std::move(startDone_);
  startDone_.clear();
  for (Done& d : waiting)
    if (d) d(o);
}

void DriverMachine::move(const Vec3& xyz, double speed, double accel, Done done) {
  CKLVinterface* cb = begin(kKindMove, std::move(done), true);
  for (double& a : cb->maxAcceleration) a = accel;
  const Vec3 m = to_machine(xyz);
  double p[3] = {m[0], m[1], m[2]};
  api_.move_absolute(cb, p, &tip_, speed);
}

void DriverMachine::measure(const Vec3& xyz, const Vec3& ijk, double speed, double touchSpeed,
                            double approach, double retract, double search, Done done) {
  CKLVinterface* cb = begin(kKindMeasure, std::move(done), true);
  const Vec3 m = to_machine(xyz);
  double p[3] = {m[0], m[1], m[2]}, v[3] = {ijk[0], ijk[1], ijk[2]};
  api_.measure_point(cb, p, v, &tip_, speed, touchSpeed, approach, retract, search);
}

void DriverMachine::position(Done done) {
  // Not a motion request, so when it is late upkeep fails it alone and does not stop the machine.
  CKLVinterface* cb = begin(kKindPosition, std::move(done), false);
  api_.read_position(cb, &tip_);
}

void DriverMachine::rotary(double degrees, double speed, Done done) {
  (void)speed;
  CKLVinterface* cb = begin(kKindRotaryTable, std::move(done), true);
  api_.move_rotab(cb, degrees, kRotaryDirection, &tip_, kRotarySpeed);
}

void DriverMachine::head(double a, double b, Done done) {
  CKLVinterface* cb = begin(kKindHeadTurn, std::move(done), false);
  // The new angles go into tip_ first, because the driver takes them from the tip it is handed;
  // change_tool passes them on later too.
  tip_.angleA = a;
  tip_.angleB = b;
  api_.move_ph9(cb, &tip_);
}

void DriverMachine::change_tool(const ToolChangeRequest& r, Done done) {
  CKLVinterface* cb = begin(kKindToolChange, std::move(done), true);
  cb->dropOffSlotIndex = r.dropSlot;
  cb->pickUpSlotIndex = r.pickSlot;
  // drop and pick are filled only when the request names that position; otherwise a null pointer
  // is passed, so the empty array is never handed over. A request with only pickUp passes null,
  // pick and mount.
  double drop[3], pick[3], mount[3] = {r.mount[0], r.mount[1], r.mount[2]};
  if (r.dropOff) std::copy(r.dropOff->begin(), r.dropOff->end(), drop);
  if (r.pickUp) std::copy(r.pickUp->begin(), r.pickUp->end(), pick);
  api_.change_tool(cb, r.dropOff ? drop : nullptr, r.pickUp ? pick : nullptr, mount, 0, tip_.angleA,
                   tip_.angleB, &tip_, kToolChangeSpeed);
}

void DriverMachine::release_call_backs() {
  // Once the machine is back in manual mode with nothing pending, the driver
  // holds none of them. Not from inside the completion that got us here.
  if (!api_.in_manual || !api_.in_manual()) return;
  // The weak pointer tells the posted function whether this object still exists when the loop gets
  // to it. pending_ is tested again there, since the completion may have begun a new request
  // meanwhile.
  std::weak_ptr<bool> alive = alive_;
  vex::loop::post([this, alive] {
    if (alive.expired()) return;
    if (pending_.empty() && api_.in_manual()) callBacks_.clear();
  });
}

void DriverMachine::manual(Done done) {
  CKLVinterface* cb = begin(kKindManual, std::move(done), false);
  api_.go_manual(cb);
}

void DriverMachine::stop() {
  pending_.clear();
  // A start-up ends here: the driver drops its programme with the homing
  // run, and nobody waits for it any more.
  starting_ = false;
  startDone_.clear();
  if (!initialized_) return;
  api_.stop_probe();
  stopping_ = true;
}

// Changes the tip in place, since the host interface and the driver calls are given its address.
void DriverMachine::set_tip(const std::string& name, double diameter, double a, double b) {
  tip_.name = name;
  tip_.diameter = diameter;
  tip_.angleA = a;
  tip_.angleB = b;
}

void install_tool_changers(const ToolTable& tools, vexhost::ToolChangerChain& chain) {
  for (const RackSpec& r : tools.racks) chain.append(r.type, r.vertical, r.direction, r.docking);
  if (!tools.racks.empty() || tools.slots.empty()) return;
  const CKLVtool_changer plain;
  chain.append(plain.typeName, plain.normalDirection, plain.lengthDirection, plain.dockingSpeed);
}

void DriverMachine::set_tip_offset(const Vec3& offset) {
  // The driver reads it for the compensation; the conversion is ours.
  tip_.offset = Point3D(offset[0], offset[1], offset[2]);
  if (readout_) readout_ = to_machine(*readout_);
  tipOffset_ = offset;
  if (readout_) readout_ = to_tip(*readout_);
}

void DriverMachine::upkeep() {
  int64_t now = vex::clock::now_ms();
  vex::host::recorder().clear();
  if (starting_ && now >= startDeadline_) {
    api_.close();
    initialized_ = stopping_ = false;
    end_start(Outcome::failure(1005));
  }
  std::vector<const void*> late;
  bool lateMotion = false;
  for (auto& [target, p] : pending_)
    if (now >= p.deadline) {
      late.push_back(target);
      lateMotion |= p.motion;
    }
  if (lateMotion) {
    // A move that never ends must not go on once its client was told it
    // failed: stop the machine (the driver drops every request it holds).
    if (started_) api_.stop_probe();
    fail_all(511);
    return;
  }
  for (const void* t : late) {
    auto it = pending_.find(t);
    Done d = std::move(it->second.done);
    pending_.erase(it);
    if (d) d(Outcome::failure(511));
  }
}

void DriverMachine::on_request_end(CKLVinterface* callBack, const vexhost::RequestEnd& end) {
  // Our own stop: those requests were answered when it was given.
  if (end.cause == VEXLINK_END_STOPPED) return;
  auto it = callBack ? pending_.find(callBack) : pending_.end();
  if (callBack && it == pending_.end()) return;  // answered already (time-out, stop)
  bool motion = false;
  for (auto& [t, p] : pending_) motion |= p.motion;
  if (callBack) motion = it->second.motion;
  int error = error_for_end(end, motion);
  Done done;
  if (callBack) {
    // Taken now: a StorePoint without data that follows must not answer it.
    done = std::move(it->second.done);
    pending_.erase(it);
  }
  // Inside the driver's call: the answer goes out from the loop.
  std::weak_ptr<bool> alive = alive_;
  bool machineError = !callBack;
  vex::loop::post([this, alive, error, done, machineError] {
    if (alive.expired()) return;
    if (machineError) {
      if (on_error) on_error(error);
      return;
    }
    if (pending_.empty()) release_call_backs();
    if (done) done(Outcome::failure(error));
  });
}

void DriverMachine::on_event(const Event& e) {
  switch (e.kind) {
    case EventKind::StorePoint:
      finish(e.target, outcome_of(e));
      break;
    case EventKind::MessageBox:
      if (e.id == hoststr::kNoGpib && starting_) end_start(Outcome::failure(503));
      break;
    case EventKind::StartupComplete:
      // The driver says so from inside its own step, which sets its state
      // once we return: the change to manual mode, and what waits for the
      // start-up, come after it. The change completes once the driver's
      // queue (the homing programme's end) has run dry.
      if (starting_) {
        std::weak_ptr<bool> alive = alive_;
        vex::loop::post([this, alive] {
          if (alive.expired() || !starting_) return;
          manual([this, alive](const Outcome& o) {
            vex::loop::post([this, alive, o] {
              if (!alive.expired() && starting_) end_start(o);
            });
          });
        });
      }
      break;
    case EventKind::AddManualHit:
      if (on_manual_hit) {
        Outcome o = outcome_of(e);
        if (o.xyz) o.xyz = to_tip(*o.xyz);
        on_manual_hit(o);
      }
      break;
    case EventKind::PostCommand: {
      std::string name = "VX.Key" + std::to_string(e.id);
      for (const KeyName& k : kKeys)
        if (k.command == e.id) name = k.name;
      if (on_key) on_key(name);
      break;
    }
    case EventKind::UpdateReadouts:
      if (e.xyz) {
        readout_ = to_tip(*e.xyz);
        ++readings_;
      }
      break;
    default:
      break;
  }
}

}  // namespace ippd
