// The machine as the I++ DME server drives it: the driver's entry points
// behind asynchronous operations that end in one Outcome each, and why the
// driver ended a request without data turned into I++ DME error numbers.
//
// Every operation returns at once; done runs later on the event loop (or at
// once, when the driver completes the request inside the call). Exactly one
// of: the driver's completion, the driver ending it without data (dropped
// or refused, with its reason), the time-out, or abandon() ends a request.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/hostlib/driver_api.h"
#include "apps/hostlib/requests.h"
#include "apps/hostlib/tool_changers.h"
#include "apps/vexlink-ippd/tools.h"
#include "driver/host_api/host_objects.h"
#include "platform/host/recorder.h"
#include "platform/host/runtime.h"

namespace ippd {

using Vec3 = std::array<double, 3>;

struct Outcome {
  int error = 0;  // I++ DME error number; 0: done
  std::optional<Vec3> xyz, ijk;
  std::optional<std::array<double, 2>> ab;
  std::optional<double> rotary;
  bool ok() const { return error == 0; }
  static Outcome failure(int number) {
    Outcome o;
    o.error = number;
    return o;
  }
};
using Done = std::function<void(const Outcome&)>;

struct ToolChangeRequest {
  std::optional<Vec3> dropOff, pickUp;
  Vec3 mount{};
  int dropSlot = 0, pickSlot = 0;  // 0-based for the rack, -1 none
};

// What the server needs of a machine. DriverMachine is the real one.
class Machine {
 public:
  virtual ~Machine() = default;

  virtual bool started() const = 0;
  // Driver start-up with its homing programme; done once the machine is
  // homed and standing still. A start while one runs completes with it.
  virtual void start(Done done) = 0;
  // Speeds in mm/s, accelerations in mm/s^2, lengths in mm. Positions are
  // the tip centre's, but for a tool change's, which are the machine's.
  virtual void move(const Vec3& xyz, double speed, double accel, Done done) = 0;
  virtual void measure(const Vec3& xyz, const Vec3& ijk, double speed, double touchSpeed,
                       double approach, double retract, double search, Done done) = 0;
  virtual void position(Done done) = 0;
  virtual void rotary(double degrees, double speed, Done done) = 0;
  virtual void head(double a, double b, Done done) = 0;
  virtual void change_tool(const ToolChangeRequest& r, Done done) = 0;
  virtual void manual(Done done) = 0;
  // Stops the machine and returns it to manual mode; pending requests are
  // dropped without their done. A start-up that runs ends with it (its
  // homing run stopped, its done dropped); the next start begins afresh,
  // once the stop has run out.
  virtual void stop() = 0;
  // The tip the driver converts with: diameter (mm) and head angles.
  virtual void set_tip(const std::string& name, double diameter, double a, double b) = 0;
  // The tip centre from the head (mm), as the head stands.
  virtual void set_tip_offset(const Vec3& offset) { (void)offset; }
  virtual bool has_rotary_table() const = 0;
  virtual bool has_head() const = 0;
  virtual bool has_tool_changer() const = 0;
  // Last readout of the machine, when there is one.
  virtual std::optional<Vec3> readout() const = 0;
  // How many readouts have come so far; 0 when every readout() is a fresh
  // reading.
  virtual uint64_t readings() const { return 0; }

  // Unsolicited: a manual hit, a jog-box key, an error with no request
  // pending.
  std::function<void(const Outcome&)> on_manual_hit;
  std::function<void(const std::string& key)> on_key;
  std::function<void(int error)> on_error;
};

struct DriverMachineConfig {
  int64_t timeoutMs = 120000;  // a request without answer ends in 0511
  // The start-up with its homing run: a large machine homes for minutes.
  int64_t startTimeoutMs = 600000;
  bool rotaryTable = false;
};

class DriverMachine : public Machine {
 public:
  DriverMachine(vexhost::DriverApi& api, vex::host::DefaultHost& objects,
                DriverMachineConfig config);
  ~DriverMachine() override;
  DriverMachine(const DriverMachine&) = delete;
  DriverMachine& operator=(const DriverMachine&) = delete;

  bool started() const override { return started_; }
  void start(Done done) override;
  void move(const Vec3& xyz, double speed, double accel, Done done) override;
  void measure(const Vec3& xyz, const Vec3& ijk, double speed, double touchSpeed, double approach,
               double retract, double search, Done done) override;
  void position(Done done) override;
  void rotary(double degrees, double speed, Done done) override;
  void head(double a, double b, Done done) override;
  void change_tool(const ToolChangeRequest& r, Done done) override;
  void manual(Done done) override;
  void stop() override;
  void set_tip(const std::string& name, double diameter, double a, double b) override;
  void set_tip_offset(const Vec3& offset) override;
  bool has_rotary_table() const override { return config_.rotaryTable; }
  bool has_head() const override;
  bool has_tool_changer() const override;
  std::optional<Vec3> readout() const override { return readout_; }
  uint64_t readings() const override { return readings_; }

  // Call-backs kept for the driver; freed once it is idle in manual mode.
  size_t call_backs_held() const { return callBacks_.size(); }
  // Closes the driver when it was started.
  void close();
  // Ends requests that ran out of time; the server calls it from a timer.
  void upkeep();

  // The I++ DME error for a request the driver ended without data (or, with
  // no request, an abort of the machine's); duringMotion: the request moves
  // the machine.
  static int error_for_end(const vexhost::RequestEnd& end, bool duringMotion);

 private:
  struct Pending {
    Done done;
    // The tip's offset when the request was made, for the point it returns.
    std::optional<Vec3> tipOffset;
    int64_t deadline = 0;
    bool motion = false;
  };
  CKLVinterface* begin(int kind, Done done, bool motion);
  void finish(const void* target, const Outcome& o);
  void fail_all(int error);
  void release_call_backs();
  // The start-up ended: every start waiting for it completes with o.
  void end_start(const Outcome& o);
  void on_event(const vex::host::Event& e);
  void on_request_end(CKLVinterface* callBack, const vexhost::RequestEnd& end);

  vexhost::DriverApi& api_;
  vex::host::DefaultHost& objects_;
  DriverMachineConfig config_;
  CKLVtip_data tip_;
  std::map<const void*, Pending> pending_;
  vexhost::CallBackBook<> callBacks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for posted work
  bool started_ = false, starting_ = false;
  bool initialized_ = false;  // the driver was initialised and not closed since
  // A stop was given since the last start: the next start waits for it.
  bool stopping_ = false;
  void initialize_driver();
  std::vector<Done> startDone_;
  int64_t startDeadline_ = 0;
  std::optional<Vec3> readout_;
  uint64_t readings_ = 0;
  // The tip centre from the machine position: targets go to the driver
  // without it, points come back with it.
  Vec3 tipOffset_{};
  Vec3 to_machine(const Vec3& tip) const;
  Vec3 to_tip(const Vec3& machine) const;
  vexhost::EndListener ends_;
};

// The racks of the tool table as the driver's tool-changer objects; a table
// with slots and no changer entry gets one rack as the driver's objects come.
void install_tool_changers(const ToolTable& tools, vexhost::ToolChangerChain& chain);

}  // namespace ippd
