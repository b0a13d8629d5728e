// The host's side of the driver: the request call-backs, the wait for their
// completion on the event loop, the tips, and every host event as one JSON
// line on standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/hostlib/driver_api.h"
#include "apps/hostlib/json.h"
#include "apps/hostlib/requests.h"
#include "apps/hostlib/script.h"
#include "apps/hostlib/tool_changers.h"
#include "driver/host_api/host_objects.h"
#include "driver/host_api/request_kinds.h"
#include "platform/host/recorder.h"
#include "platform/host/runtime.h"

namespace vexhost {

// One request's call-back object. It lives until it has completed (or the
// host stopped waiting) and the driver no longer keeps it, so that a long
// run does not pile them up.
class Request : public CKLVinterface {
 public:
  Request(int kind, std::string command, std::string feature)
      : CKLVinterface(kind), command(std::move(command)), feature(std::move(feature)) {}
  std::string command, feature;
  int completions = 0;
  bool abandoned = false;  // the host stopped waiting (time-out, stop, drop)
  // Set when the driver ended it without data (dropped or refused).
  std::optional<RequestEnd> end;
  // Set for requests whose point is a machine position: the active tip's
  // offset when the request was made, added to the point the driver returns.
  bool positional = false;
  Point3D tipOffset;
};

struct HostConfig {
  double timeoutSeconds = 60.0;
  std::FILE* out = stdout;
  // How often readouts are printed at most.
  int64_t readoutIntervalMs = 500;
  // A user interface's view of every host event (as reported, and as the
  // driver gave it: a point the machine position) and every printed line.
  std::function<void(const vex::host::Event& reported, const vex::host::Event& driver)> observer;
  std::function<void(const std::string&)> tee;
};

class Host {
 public:
  Host(DriverApi& api, vex::host::DefaultHost& objects, HostConfig config);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs one command: checks it, calls the driver, waits for the answer.
  void run(const Command& c);
  // An error event; counts towards the exit status.
  void error(const Command* c, const std::string& text);
  // Any other event line.
  void emit(const JsonObject& o);
  void emit_line(std::string line);

  // Lets the controller work the driver still has queued run to its end,
  // for at most the request time-out; an error event (for c, may be null)
  // when it does not finish.
  void finish_queued_work(const Command* c);
  // When the driver was initialised: lets its queued work finish (or, after
  // an interrupt, stops the machine), then closes it; prints the end event.
  void finish(bool interrupted, const std::string& logPath);

  // Runs the event loop with the host's upkeep until fd is readable (or at
  // its end) or an interrupt: the driver goes on while the host waits for
  // input.
  void wait_for_input(int fd);

  int errors() const { return errors_; }
  bool initialised() const { return initialised_ && !closed_; }

  // Set from a signal handler: every wait ends, the host stops.
  static volatile int interrupted;

 private:
  void on_event(const vex::host::Event& e);
  // A point of a positional request as the tip centre's; empty when the
  // event is reported as the driver gave it.
  std::optional<vex::host::Event> as_reported(const vex::host::Event& e);
  Request& new_request(int kind, const Command& c);
  // Frees the requests that are over and that the driver no longer keeps;
  // never from inside a driver call.
  void release_requests();
  // Runs the event loop until done() holds. Ends with an error event after
  // the time-out; false without one when failed() holds.
  bool wait_for(const Command* c, const std::function<bool()>& done,
                const std::function<bool()>& failed, double seconds, const std::string& what);
  // Waits for r's completion; an error event when the driver ended it
  // without data (what it said about it) or it timed out.
  bool wait_request(Request& r, const Command& c);
  void on_request_end(CKLVinterface* callBack, const RequestEnd& end);
  void end_error(const Command& c, const RequestEnd& end);
  // Event-loop turns for ms milliseconds with the host's upkeep in between.
  void pump(int64_t ms);
  void upkeep();
  void flush_readouts(bool force);
  CKLVtip_data* tip() { return objects_.interface.activeTip; }
  // The active tip's offset (tip centre relative to the machine position);
  // zero without a tip.
  Point3D tip_offset() const;
  // A target for the tip centre as the machine position the driver moves to.
  void to_machine(double p[3]) const;

  void cmd_tip(const Command& c);
  void cmd_measure(const Command& c);
  void cmd_toolchange(const Command& c);
  void cmd_toolchanger(const Command& c);
  void cmd_wait(const Command& c);
  void cmd_init(const Command& c);
  void cmd_convert(const Command& c, bool toTicks);

  DriverApi& api_;
  vex::host::DefaultHost& objects_;
  HostConfig config_;
  CallBackBook<Request> requests_;
  std::map<std::string, std::unique_ptr<CKLVtip_data>> tips_;
  // The machine's tool changers, first to last along nextToolChanger.
  ToolChangerChain changers_;
  std::string feature_;
  Request* scan_ = nullptr;  // the manual scan's call-back, until scan_end

  int errors_ = 0;
  bool silentController_ = false;  // init saw no line from the controller
  bool initialised_ = false, closed_ = false;
  int startupCompletions_ = 0;
  std::string lastBoxText_;
  // Aborts that ended no request (an error of the machine), the last one's.
  int machineAborts_ = 0;
  RequestEnd lastMachineAbort_;
  int gpibFailures_ = 0;  // message boxes saying the link could not be opened

  EndListener ends_;
  std::optional<vex::host::Event> pendingReadout_;
  int64_t lastReadoutMs_ = -1000000;
  std::string lastReadoutLine_;
};

}  // namespace vexhost
