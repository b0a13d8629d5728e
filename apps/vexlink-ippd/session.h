// One I++ DME server session model: the normal
// queue run in order, the fast queue (E tags) answered on arrival, the error
// state, daemons, the tools and their parameters, and every command mapped
// onto the Machine.
//
// Lines in and out are without CR LF. Every accepted command is acknowledged
// at once; nothing of a later normal transaction is sent before the "%" of an
// earlier one; an event command's "%" takes its place in the normal queue.
// An error of severity 2 or more ends the running transaction,
// aborts the queued ones with 0006 and leaves the session in the error state
// until ClearAllErrors(): until then other commands get 0514.
//
// The Session outlives connections: the tools, the active tool and its
// parameters carry over to the next session; the queue, the
// daemons and the error state belong to one connection.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vexlink-ippd/csy.h"
#include "apps/vexlink-ippd/machine.h"
#include "apps/vexlink-ippd/protocol.h"
#include "apps/vexlink-ippd/tools.h"

namespace ippd {

struct SessionConfig {
  // The machine's travel (mm); GoTo and PtMeas targets outside it get 1008.
  std::optional<Vec3> travelMin, travelMax;
  // The rotary table's centre (mm), on a machine that has one.
  Vec3 tableCentre{};
  // Normal commands queued beyond this are refused with 0000 (Buffer full);
  // the fast queue's "%" places beyond maxEventMarks refuse event commands
  // other than AbortE the same way.
  size_t maxQueued = 1024;
  size_t maxEventMarks = 1024;
  // GetMachineClass() and EnumTools() answered in the later protocol
  // versions' forms: the machine class composed of its parts, quoted; one
  // bare tool name a line.
  bool laterForms = false;
};

class Session {
 public:
  using Send = std::function<void(const std::string& line)>;

  Session(Machine& machine, ToolTable tools, SessionConfig config);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A client connected: its lines go to send.
  void connect(Send send);
  // The client is gone: whatever moves is stopped and the machine handed
  // back to manual mode; the queue and the daemons end.
  void disconnect();
  // One line of the client, CR LF removed.
  void on_line(std::string_view line);
  // A line the framing refused (too long, a bare LF): the error and the tag.
  void refuse_line(int error, std::string_view start);
  // Daemons' time-driven reports; called from a timer.
  void tick();

  bool in_session() const { return active_; }
  const Tool& tool() const { return tools_.tools[active_tool_]; }

 private:
  struct Tx {
    Command cmd;
    uint64_t id = 0;
    bool marker = false;  // an event command's "%"
  };
  struct Daemon {
    std::string tag;
    double periodS = 1.0;            // Time(); infinite with Dis() alone
    std::optional<double> distance;  // Dis(): a report once moved further
    std::vector<std::string> items;
    int64_t lastMs = -1;
    std::optional<Vec3> lastPos;
    uint64_t lastReading = 0;
  };
  bool report_due(const Daemon& d, const Vec3& pos, uint64_t reading, int64_t now) const;
  using Step = std::function<void(Done)>;
  using Handler = void (Session::*)(Tx&);

  void send(const std::string& line);
  // Refused on arrival, the queue being full: 0000 with the command's tag.
  bool refuse_when_full(const Command& c);
  void pump();
  void execute(Tx& t);
  void execute_event(Tx& t);
  void event_marker(const Tx& t);
  void abort_e(const Tx& t);
  // Ends t: the error line (when error), "%", then the queue goes on.
  void end(Tx& t, int error = 0, int severity = -1);
  void warn(Tx& t, int error);
  void record_error(const std::string& line, int error);
  void clear_error_lines();
  void enter_error_state();
  // Stops whatever the machine does; its position is read afresh.
  void stop_machine();
  // Ends the running and the queued transactions with 0006; with
  // keepSessionEnd a queued EndSession and what follows it stay queued.
  void abort_queued(bool keepSessionEnd = false);
  void run_steps(Tx& t, std::vector<Step> steps, std::function<void(const Outcome&)> last);
  bool is_running(uint64_t id) const { return running_ && running_->id == id; }

  // Reports in the OnPtMeasReport form (the tool centre at contact; ER()
  // gives the radius for the client's correction); items of Get and the
  // daemons.
  std::string measure_report(const Outcome& o, const Vec3& ijk) const;
  bool value_of(const std::string& item, const std::optional<Vec3>& xyz, std::string& out) const;
  // Runs then with where the machine stands, read from the driver.
  void with_position(Tx& t, std::function<void(Tx&, const Vec3&)> then);
  // 0, or 1008 when the tip at p (machine axes) puts the machine outside
  // its travel.
  int check_target(const Vec3& p, const Vec3& tipOffset) const;
  Tool* tool_named(const Tx& t, int& error, bool baseTool = false);

  // Properties: path is "Tool.PtMeasPar.Speed" and the like.
  int prop_data(const Command& c, std::string& data);
  int add_daemon(const Command& c, bool& clamped);
  Param* param(Tool& tool, const std::vector<std::string>& path, std::string* field);
  int resolve_tool(const std::string& head, Tool*& out);

  void m_start_session(Tx& t);
  void m_end_session(Tx& t);
  void m_clear_all_errors(Tx& t);
  void m_get_error_info(Tx& t);
  void m_get_xtd_err_status(Tx& t);
  void m_get_dme_version(Tx& t);
  void m_get_machine_class(Tx& t);
  void m_home(Tx& t);
  // A later Home(): back to where the start-up's homing left the machine.
  void go_home(Tx& t, const Vec3& home, const Vec3& from);
  void m_is_homed(Tx& t);
  void m_enable_user(Tx& t);
  void m_disable_user(Tx& t);
  void m_is_user_enabled(Tx& t);
  void m_on_pt_meas_report(Tx& t);
  void m_get(Tx& t);
  struct GoToArgs {
    std::optional<double> axis[3], r, a, b;
  };
  struct PtMeasArgs {
    std::optional<double> axis[3];
    std::optional<Vec3> ijk;
  };
  int parse_go_to(const Command& c, GoToArgs& g) const;
  void m_go_to(Tx& t);
  void go_to(Tx& t, const GoToArgs& g, const Vec3& from);
  int parse_pt_meas(const Command& c, PtMeasArgs& m) const;
  void m_pt_meas(Tx& t);
  void pt_meas(Tx& t, const PtMeasArgs& m, const Vec3& from);
  void m_enum_tools(Tx& t);
  void m_find_tool(Tx& t);
  void m_change_tool(Tx& t);
  // A tool that becomes the active one starts from its defaults.
  void reset_params(Tool& tool);
  void m_set_tool(Tx& t);
  void m_align_tool(Tx& t);
  void m_get_change_tool_action(Tx& t);
  void m_re_qualify(Tx& t);
  // The driver's tip: the tool's with the head where it stands.
  void use_tip(const Tool& t);
  // A tool's tip centre from the head, with the head where it stands.
  Vec3 offset_now(const Tool& t) const;
  // The shaft of a tool, away from the surface, in machine axes: the active
  // tool's as the head stands, another's at its own angles.
  Vec3 alignment_of(const Tool& t) const;
  // Angles a GoTo gives the head: 0, or 2505 off the head's grid.
  int check_head_angles(const std::optional<double>& a, const std::optional<double>& b) const;
  // Where a tool change starts and ends: a machine position.
  Vec3 change_point() const;
  void m_get_prop(Tx& t);
  void m_set_prop(Tx& t);
  void m_enum_prop(Tx& t);
  void m_stop_daemon(Tx& t);
  void m_stop_all_daemons(Tx& t);
  void m_set_coord_system(Tx& t);
  void m_get_coord_system(Tx& t);
  void m_get_csy_transformation(Tx& t);
  void m_set_csy_transformation(Tx& t);
  // Daemons report once more: the client's view moved without motion.
  void report_virtual_move();
  void m_on_move_report(Tx& t);

  void stop_daemons(const std::string& tag);
  void on_manual_hit(const Outcome& o);
  void on_key(const std::string& key);
  void on_machine_error(int error);

  Machine& machine_;
  ToolTable tools_;
  SessionConfig config_;
  Send send_;
  std::deque<Tx> queue_;
  size_t marks_ = 0;  // event commands' "%" places in queue_
  std::optional<Tx> running_;
  uint64_t nextId_ = 1;
  bool pumping_ = false;

  bool active_ = false;                  // between StartSession and EndSession
  bool errorState_ = false;              // an error of severity >= 2 is pending
  std::vector<std::string> errorLines_;  // since ClearAllErrors, for GetXtdErrStatus
  bool refusalRecorded_ = false;         // a 0514 is among them
  bool userEnabled_ = false;
  size_t active_tool_ = 0, found_tool_ = 0;
  double headA_ = 0, headB_ = 0, rotary_ = 0;
  // Where the last move of ours left the machine; empty once anything else
  // may have moved it.
  std::optional<Vec3> known_;
  // Where the start-up's homing left the machine (its position, not a tip's).
  std::optional<Vec3> home_;
  // The machine was stopped: until it is back in manual mode the driver
  // answers a position with the stopped move's target.
  bool stopped_ = false;
  std::vector<std::string> ptReport_;
  std::vector<Daemon> daemons_;
  // The client's coordinate system; kept for the next session.
  CsyChain csy_;
};

}  // namespace ippd
