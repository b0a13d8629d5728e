/*
 * Runs a client's session as a queue of tagged commands against a Machine. A received line is
 * parsed and acknowledged, then either queued for pump(), which runs one transaction at a time
 * through execute(), or, with an event tag, carried out at once by execute_event(). Handlers
 * finish through end(), often from a machine callback that first checks with is_running() that its
 * transaction still stands. They share the last known tip position, the tool table, the coordinate
 * system and an error state that refuses commands with 514 until it is cleared. Position daemons
 * report separately, from tick().
 */
#include "apps/vexlink-ippd/session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "apps/vexlink-ippd/head.h"
#include "driver/host_api/clock.h"

namespace ippd {
namespace {

// The default for num(), so it covers head and table angles and tool parameters as well as
// coordinates. The IJK components of a measure report ask for kVectorDecimals instead.
constexpr int kLengthDecimals = 4;
constexpr int kVectorDecimals = 6;
constexpr size_t kMaxErrorLines = 16;
constexpr double kMinDaemonPeriodS = 0.1;  // at most ten reports a second

std::string num(double v, int decimals = kLengthDecimals) {
  return format_number(v, decimals);
}

// A homing that failed: the controller lost, or the homing itself.
int home_error(const Outcome& o) {
  // 503 is passed on unchanged, any other failure is folded into 1005: an outcome with error 511,
  // for instance, reaches the client as 1005.
  return o.error == 503 ? 503 : 1005;
}

bool no_args(const Command& c) {
  return c.args.empty();
}

// A call without arguments, e.g. X() in Get(X(), Y()).
bool empty_call(const Arg& a) {
  return a.kind == Arg::Kind::Call && a.args.empty();
}

// True for a call with exactly n arguments that are all plain numbers, so callers may read args[0]
// to args[n-1].number without further checks.
bool number_args(const Arg& a, size_t n) {
  if (a.kind != Arg::Kind::Call || a.args.size() != n) return false;
  for (const Arg& x : a.args)
    if (x.kind != Arg::Kind::Number) return false;
  return true;
}

// Cuts at each dot and keeps empty pieces: "Tool.GoToPar.Speed" gives three parts, and an empty
// string gives one empty part. The result therefore has at least one element, which is why callers
// read path[0] unchecked.
std::vector<std::string> split_path(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    // Without a further dot the count is npos minus start, which substr cuts down to the rest of
    // the string.
    out.push_back(s.substr(start, dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

// The items OnPtMeasReport accepts. Each needs a branch in measure_report() or value_of(),
// otherwise it is left out of the report.
const char* const kMeasureItems[] = {"X", "Y", "Z", "IJK", "ER", "Q", "R", "Tool.A", "Tool.B"};
const char* const kPositionItems[] = {"X", "Y", "Z", "R", "Tool.A", "Tool.B"};

// An item named twice in one list (Get(X(), X())) makes the list illegal.
bool repeated(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

template <size_t N>
bool listed(const std::string& s, const char* const (&list)[N]) {
  for (const char* x : list)
    if (s == x) return true;
  return false;
}

// An item of Get(..) or of a move report. Q() and ER() (a measured point's
// quality and effective radius) and IJK() (its direction) belong to the
// PtMeas report only, and are refused as the protocol names it for each.
int position_item_error(const std::string& item) {
  // Returns 0 for an item that may be reported. The two tests come before the list lookup because
  // these items would otherwise fall under the general 510.
  if (item == "Q" || item == "ER") return 509;
  if (item == "IJK") return 508;
  return listed(item, kPositionItems) ? 0 : 510;
}

// Commands of the protocol this machine cannot carry out (scanning,
// alignment, coordinate systems beyond the machine's, ...).
const char* const kUnsupported[] = {
    "AlignPart",
    "CenterPart",
    "DeleteCoordSystem",
    "EnumCoordSystems",
    "GetNamedCsyTransformation",
    "LoadCoordSystem",
    "LockAxis",
    "OnScanReport",
    "SaveActiveCoordSystem",
    "SaveNamedCsyTransformation",
    "ScanInCylEndIsPlane",
    "ScanInCylEndIsSphere",
    "ScanInPlaneEndIsCyl",
    "ScanInPlaneEndIsPlane",
    "ScanInPlaneEndIsSphere",
    "ScanOnCircle",
    "ScanOnCircleHint",
    "ScanOnCurve",
    "ScanOnCurveDensity",
    "ScanOnCurveHint",
    "ScanOnHelix",
    "ScanOnLine",
    "ScanOnLineHint",
    "ScanUnknown",
    "ScanUnknownDensity",
    "ScanUnknownHint",
    "TiltCenterPart",
    "TiltPart",
    "EnumToolCollection",
    "EnumAllToolCollections",
    "OpenToolCollection",
    "IsTipAligned",
    "SetChangeToolAction",
    "Align",
};

}  // namespace

// The coordinate system gets a table centre only when the machine has a rotary table. The
// constructor also hooks three machine callbacks that capture this, so the object must stay at one
// address until the destructor has unhooked them.
Session::Session(Machine& machine, ToolTable tools, SessionConfig config)
    : machine_(machine),
      tools_(std::move(tools)),
      config_(config),
      csy_(machine.has_rotary_table() ? std::optional<Vec3>(config.tableCentre) : std::nullopt) {
  // An empty table is filled first because tool() and the index arithmetic below need at least one
  // entry.
  if (tools_.tools.empty()) tools_ = predefined_tools(default_params(0));
  // RefTool until a tool is chosen; the demo's tip when there is one.
  for (size_t i = 0; i < tools_.tools.size(); ++i)
    if (tools_.tools[i].name == kRefTool) active_tool_ = i;
  // Tools are remembered as indices into tools_.tools, so the pointer from find() is turned into
  // its distance from the start of the array. T1 overrides the RefTool found by the loop.
  if (tools_.find("T1")) active_tool_ = tools_.find("T1") - tools_.tools.data();
  for (size_t i = 0; i < tools_.tools.size(); ++i)
    if (tools_.tools[i].name == kUnDefTool) found_tool_ = i;
  const Tool& t = tool();
  // The head is taken to stand at the chosen tool's angles until a GoTo or ChangeTool turns it;
  // Tool.A and Tool.B are reported from these two fields.
  headA_ = t.a;
  headB_ = t.b;
  use_tip(t);
  machine_.on_manual_hit = [this](const Outcome& o) { on_manual_hit(o); };
  machine_.on_key = [this](const std::string& k) { on_key(k); };
  machine_.on_error = [this](int e) { on_machine_error(e); };
}

// The callbacks hold a bare this, so they are cleared before the session goes away; the machine is
// held by reference and can outlive it.
Session::~Session() {
  machine_.on_manual_hit = {};
  machine_.on_key = {};
  machine_.on_error = {};
}

// Starts a client with no session, no error state and empty queues. What is known of the machine,
// such as its tool, angles and home position, is left as it was.
void Session::connect(Send send) {
  send_ = std::move(send);
  active_ = false;
  errorState_ = false;
  clear_error_lines();
  queue_.clear();
  marks_ = 0;
  running_.reset();
  daemons_.clear();
}

void Session::disconnect() {
  // Noted before running_ is reset below, since it decides whether the machine has to be stopped
  // or only put into manual mode.
  bool working = running_.has_value();
  send_ = {};
  queue_.clear();
  marks_ = 0;
  running_.reset();
  // Callbacks of the dropped transaction can still arrive; they carry its id and find through
  // is_running() that it has gone.
  ++nextId_;
  daemons_.clear();
  active_ = false;
  errorState_ = false;
  known_.reset();
  // Leave the machine standing, in the operator's hands: a move, a homing
  // run or the start-up that runs is stopped.
  if (working) {
    stop_machine();
  } else if (machine_.started()) {
    machine_.manual([](const Outcome&) {});
  }
  if (machine_.started()) userEnabled_ = true;
}

// Lines are dropped without notice when no client is connected, so callers need not test for one.
void Session::send(const std::string& line) {
  if (send_) send_(line);
}

// Answers a line that could not be parsed. Its first five characters are used as the tag if they
// form a legal one, otherwise E0000 stands in; the length is tested first so that shorter lines
// also end up there.
void Session::refuse_line(int error, std::string_view start) {
  std::string tag = "E0000";
  if (start.size() >= 5 && legal_tag(start.substr(0, 5))) tag.assign(start.substr(0, 5));
  send(error_line(tag, error, ""));
  if (severity_of(error) >= 2 && active_) enter_error_state();
}

// Takes one line from the client. A line that parses gets its acknowledgement before any data or
// completion, so the checks that refuse it outright come first.
void Session::on_line(std::string_view line) {
  auto parsed = parse_line(line);
  if (auto* e = std::get_if<LineError>(&parsed)) return refuse_line(e->number, line);
  Command& c = std::get<Command>(parsed);
  Tx t{std::move(c), nextId_++, false};
  // The method name's last letter tells the fast queue's commands apart: GetPropE passes with an
  // event tag, GetProp does not.
  bool eventMethod = !t.cmd.method.empty() && t.cmd.method.back() == 'E';
  if (t.cmd.event && !eventMethod) {
    // Only the fast queue's own commands may carry an E tag.
    send(error_line("E0000", 1, t.cmd.method));
    if (active_) enter_error_state();
    return;
  }
  // Must come before the acknowledgement: a command that is turned away here gets an error line
  // and nothing more, neither an acknowledgement nor a completion.
  if (refuse_when_full(t.cmd)) return;
  send(ack_line(t.cmd.tag));
  if (t.cmd.event) return execute_event(t);
  queue_.push_back(std::move(t));
  pump();
}

// Event markers share queue_ with normal transactions but are counted apart. With five entries of
// which two are markers, a normal command is measured as three against maxQueued and an event as
// two against maxEventMarks.
bool Session::refuse_when_full(const Command& c) {
  // AbortE is always taken: it empties the queue.
  bool full = c.event ? c.method != "AbortE" && marks_ >= config_.maxEventMarks
                      : queue_.size() - marks_ >= config_.maxQueued;
  if (full) send(error_line(c.tag, 0, c.method));
  return full;
}

// Runs queued transactions until one stays pending in running_ or the queue is empty. end() calls
// it again when a pending one finishes, which is what keeps the queue moving.
void Session::pump() {
  // A handler that finishes at once calls end(), which calls back here. The flag turns that inner
  // call into a no-op and lets the loop below go on, so a long queue does not nest ever deeper.
  if (pumping_) return;
  pumping_ = true;
  while (!running_ && !queue_.empty()) {
    Tx t = std::move(queue_.front());
    queue_.pop_front();
    // A marker stands for an event command that was already carried out; just its completion was
    // waiting for the transactions ahead of it.
    if (t.marker) {
      --marks_;
      send(complete_line(t.cmd.tag));
      continue;
    }
    // The transaction is moved into running_ before it is executed, since handlers, callbacks and
    // end() identify it there by its id.
    running_ = t;
    execute(*running_);
  }
  pumping_ = false;
}

// Finishes the running transaction: an optional error line, then the completion, then the next one
// in the queue. A severity of zero or more overrides the one that belongs to the error number.
// After this call t must not be used, because it usually refers to the contents of running_.
void Session::end(Tx& t, int error, int severity) {
  if (!is_running(t.id)) return;
  // Copied because running_.reset() below may destroy the transaction t refers to.
  std::string tag = t.cmd.tag;
  if (error) {
    int sev = severity >= 0 ? severity : severity_of(error);
    std::string line = error_line(tag, error, t.cmd.method, sev);
    send(line);
    record_error(line, error);
    send(complete_line(tag));
    running_.reset();
    // The driver dropped what it was doing: where the machine stands is read
    // afresh.
    if (sev >= 2) {
      stopped_ = true;
      known_.reset();
    }
    // running_ is already empty here, so enter_error_state() neither stops the machine again nor
    // reports this transaction a second time as aborted.
    if (sev >= 2 && active_ && !errorState_) enter_error_state();
  } else {
    send(complete_line(tag));
    running_.reset();
  }
  pump();
}

// The errors since ClearAllErrors for GetXtdErrStatus. Of the refusals in
// the error state only the first is kept: a client that carries on sending
// must not push out the errors that matter.
void Session::record_error(const std::string& line, int error) {
  // Keeps the first kMaxErrorLines lines and drops later ones, so the cause of a chain of errors
  // survives rather than its consequences.
  if (errorLines_.size() >= kMaxErrorLines || (error == 514 && refusalRecorded_)) return;
  refusalRecorded_ |= error == 514;
  errorLines_.push_back(line);
}

void Session::clear_error_lines() {
  errorLines_.clear();
  refusalRecorded_ = false;
}

// Sends an error line without ending the transaction or recording the error; the caller still has
// to call end(). It serves for 504 and 512, where the command is carried out all the same.
void Session::warn(Tx& t, int error) {
  send(error_line(t.cmd.tag, error, t.cmd.method, severity_of(error)));
}

// Aborts the running transaction and the queue up to a waiting EndSession. The flag is set first,
// so whatever runs afterwards already meets the error state.
void Session::enter_error_state() {
  errorState_ = true;
  // A transaction that is aborted must not go on moving the machine (nor
  // homing it).
  if (running_) stop_machine();
  known_.reset();
  abort_queued(true);
  // abort_queued() may have kept an EndSession and its followers, and with nothing running no
  // later end() would start them.
  pump();
}

// Leaves stopped_ set so that with_position() goes through manual mode before it trusts a reading
// again.
void Session::stop_machine() {
  machine_.stop();
  known_.reset();
  stopped_ = true;
}

// Answers the running transaction and the queued ones with error 6 and a completion each, in the
// order they were received. With keepSessionEnd, a queue of Get, EndSession, StartSession loses
// Get and keeps the other two.
void Session::abort_queued(bool keepSessionEnd) {
  if (running_) {
    Tx t = *running_;
    running_.reset();
    ++nextId_;
    send(error_line(t.cmd.tag, 6, t.cmd.method));
    send(complete_line(t.cmd.tag));
  }
  // The old entries are moved aside so that queue_ can collect the ones that stay. A non-empty
  // queue_ then means that an EndSession has been met, and all that follows it is kept too.
  auto queued = std::move(queue_);
  queue_.clear();
  // Recounted from zero as markers are put back, to keep marks_ equal to the number of markers in
  // queue_.
  marks_ = 0;
  for (Tx& t : queued) {
    // An EndSession and what follows it belong to the next session: an
    // error leaves them queued (EndSession never fails); AbortE does not.
    if (keepSessionEnd && (!queue_.empty() || t.cmd.method == "EndSession")) {
      marks_ += t.marker;
      queue_.push_back(std::move(t));
      continue;
    }
    // A marker's command has already done its work, so it gets its completion without error 6.
    if (!t.marker) send(error_line(t.cmd.tag, 6, t.cmd.method));
    send(complete_line(t.cmd.tag));
  }
}

// Runs asynchronous steps one after another and calls last once, with the final outcome or with
// the first failure. If the transaction is aborted on the way, neither the remaining steps nor
// last are called, so last may use running_ without a check of its own.
void Session::run_steps(Tx& t, std::vector<Step> steps, std::function<void(const Outcome&)> last) {
  // Each step's completion holds the chain; nothing holds it once the last
  // step or an aborted transaction lets go.
  struct Chain : std::enable_shared_from_this<Chain> {
    Session* session;
    uint64_t id;
    std::vector<Step> steps;
    size_t index = 0;
    std::function<void(const Outcome&)> last;
    // Receives the outcome of the previous step. With two steps it is entered three times: at the
    // start, after the first and after the second, when index equals the size and last is called.
    void next(const Outcome& o) {
      if (!session->is_running(id)) return;
      if (!o.ok() || index >= steps.size()) {
        // Moved out before the call, so the chain no longer holds what the function captured.
        auto finish = std::move(last);
        if (finish) finish(o);
        return;
      }
      // The index goes up before the step runs, because a step may complete at once and re-enter
      // next().
      Step step = steps[index++];
      auto self = shared_from_this();
      step([self](const Outcome& r) { self->next(r); });
    }
  };
  auto chain = std::make_shared<Chain>();
  chain->session = this;
  chain->id = t.id;
  chain->steps = std::move(steps);
  chain->last = std::move(last);
  // Started with a default Outcome, which has to count as ok for the first step to run. An empty
  // list goes straight to last.
  chain->next(Outcome{});
}

// Tests a target given for the tip, in machine coordinates. Returns 0 or 1008, and limits count as
// inside the travel.
int Session::check_target(const Vec3& p, const Vec3& tipOffset) const {
  // A transformation can carry a finite number of the client's past what a
  // double holds.
  for (double x : p)
    if (!std::isfinite(x)) return 1008;
  if (!config_.travelMin || !config_.travelMax) return 0;
  // The travel is the machine's; the tip stands off it.
  for (int i = 0; i < 3; ++i) {
    // With a tip offset of -120 in Z, a tip target of 380 means a machine position of 500, and it
    // is the 500 that is compared with the travel.
    const double m = p[i] - tipOffset[i];
    if (m < (*config_.travelMin)[i] || m > (*config_.travelMax)[i]) return 1008;
  }
  return 0;
}

// ---- dispatch ----

void Session::execute(Tx& t) {
  // A null handler marks a command that execute() answers itself further down. Names that are
  // absent here end in 501, or in 8 if they differ from an entry just by case.
  static const std::map<std::string, Handler> kHandlers = {
      {"StartSession", &Session::m_start_session},
      {"EndSession", &Session::m_end_session},
      {"ClearAllErrors", &Session::m_clear_all_errors},
      {"GetErrorInfo", &Session::m_get_error_info},
      {"GetXtdErrStatus", &Session::m_get_xtd_err_status},
      {"GetDMEVersion", &Session::m_get_dme_version},
      {"GetMachineClass", &Session::m_get_machine_class},
      {"Home", &Session::m_home},
      {"IsHomed", &Session::m_is_homed},
      {"EnableUser", &Session::m_enable_user},
      {"DisableUser", &Session::m_disable_user},
      {"IsUserEnabled", &Session::m_is_user_enabled},
      {"OnPtMeasReport", &Session::m_on_pt_meas_report},
      {"Get", &Session::m_get},
      {"GoTo", &Session::m_go_to},
      {"PtMeas", &Session::m_pt_meas},
      {"EnumTools", &Session::m_enum_tools},
      {"FindTool", &Session::m_find_tool},
      {"ChangeTool", &Session::m_change_tool},
      {"SetTool", &Session::m_set_tool},
      {"AlignTool", &Session::m_align_tool},
      {"GetChangeToolAction", &Session::m_get_change_tool_action},
      {"ReQualify", &Session::m_re_qualify},
      {"GetProp", &Session::m_get_prop},
      {"GetPropE", &Session::m_get_prop},
      {"SetProp", &Session::m_set_prop},
      {"EnumProp", &Session::m_enum_prop},
      {"EnumAllProp", &Session::m_enum_prop},
      {"StopDaemon", &Session::m_stop_daemon},
      {"StopAllDaemons", &Session::m_stop_all_daemons},
      {"SetCoordSystem", &Session::m_set_coord_system},
      {"GetCoordSystem", &Session::m_get_coord_system},
      {"GetCsyTransformation", &Session::m_get_csy_transformation},
      {"SetCsyTransformation", &Session::m_set_csy_transformation},
      {"OnMoveReportE", &Session::m_on_move_report},
      {"GetErrStatusE", nullptr},
      {"AbortE", nullptr},
  };
  // The checks below run in a fixed order: unknown command, no session, error state, bad number,
  // and then the handler with its own argument checks. The first that applies decides the error
  // the client sees.
  const std::string& m = t.cmd.method;
  auto it = kHandlers.find(m);
  if (it == kHandlers.end()) {
    if (listed(m, kUnsupported)) return end(t, 501);
    // The protocol is case sensitive: "goto(...)" is a wrong command, not
    // an unknown one.
    for (auto& [name, h] : kHandlers)
      if (name.size() == m.size() && strcasecmp(name.c_str(), m.c_str()) == 0) return end(t, 8);
    return end(t, 501);
  }
  if (!active_ && m != "StartSession" && m != "EndSession") return end(t, 508);
  // EndSession ends a session in any state; outside one StartSession
  // begins afresh.
  bool anyState = m == "EndSession" || (m == "StartSession" && !active_);
  if (errorState_ && !anyState && m != "ClearAllErrors" && m != "GetXtdErrStatus" &&
      m != "GetErrStatusE")
    return end(t, 514);
  // Checked this late so that a bad number in an unknown or currently refused command is reported
  // as the latter.
  if (t.cmd.badNumber) return end(t, t.cmd.badNumber);
  if (!it->second) {
    // An event command sent with a normal tag runs in the normal queue.
    if (m == "AbortE") {
      stop_machine();
      // AbortE must not abort itself. It is copied, taken out of running_ while the others are
      // aborted, and put back so that end() recognises it and sends its completion last.
      Tx self = t;
      running_.reset();
      abort_queued();
      errorState_ = true;
      running_ = self;
      return end(*running_);
    }
    if (!no_args(t.cmd)) return end(t, 509);
    // The same answer as in execute_event(), but in its turn in the normal queue.
    send(data_line(t.cmd.tag, std::string("ErrStatus(") + (errorState_ ? "1" : "0") + ")"));
    return end(t);
  }
  (this->*(it->second))(t);
}

void Session::event_marker(const Tx& t) {
  // An event command's "%" keeps the order of the normal queue.
  if (!running_ && queue_.empty() && !pumping_) return send(complete_line(t.cmd.tag));
  // The marker is queued behind the commands accepted before it, and pump() sends its completion
  // when it gets there.
  queue_.push_back(Tx{t.cmd, nextId_++, true});
  ++marks_;
}

void Session::abort_e(const Tx& t) {
  // Stop the machine and every transaction but the daemons; AbortE's own
  // "%" follows the aborted ones.
  stop_machine();
  // Event markers still waiting get their completions here too, so marks_ is back at zero
  // afterwards.
  abort_queued();
  if (active_) errorState_ = true;
  send(complete_line(t.cmd.tag));
}

// Carries out an event command ahead of the normal queue. Its data and errors go out at once,
// while its completion passes through event_marker(); AbortE alone sends its own directly.
void Session::execute_event(Tx& t) {
  const std::string& m = t.cmd.method;
  if (m == "AbortE") return abort_e(t);
  int e = 0;
  if (m == "GetErrStatusE") {
    // Answered before the session and error state checks, so that a client can ask for the status
    // in either condition.
    if (no_args(t.cmd))
      send(data_line(t.cmd.tag, std::string("ErrStatus(") + (errorState_ ? "1" : "0") + ")"));
    e = no_args(t.cmd) ? 0 : 509;
  } else if (!active_) {
    e = 508;
  } else if (errorState_) {
    e = 514;
  } else if (t.cmd.badNumber) {
    e = t.cmd.badNumber;
  } else if (m == "GetPropE") {
    std::string data;
    e = prop_data(t.cmd, data);
    if (!e) send(data_line(t.cmd.tag, data));
  } else if (m == "OnMoveReportE") {
    bool clamped = false;
    e = add_daemon(t.cmd, clamped);
    // The daemon completes at once; its reports follow with its tag.
    if (clamped) send(error_line(t.cmd.tag, 504, m));
  } else {
    e = 501;
  }
  if (e) send(error_line(t.cmd.tag, e, m));
  // Comes before event_marker(), so the completion of the failing event follows those of the
  // transactions it aborts.
  if (e && active_ && !errorState_ && severity_of(e) >= 2) enter_error_state();
  event_marker(t);
}

// ---- session and errors ----

void Session::m_start_session(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  if (active_) return end(t, 8);
  active_ = true;
  errorState_ = false;
  clear_error_lines();
  // The form of measuring reports goes back to the coordinates alone; an OnPtMeasReport of an
  // earlier session has no effect here.
  ptReport_ = {"X", "Y", "Z"};
  daemons_.clear();
  end(t);
}

void Session::m_end_session(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  // Ending a session that is not open succeeds without touching the machine.
  if (!active_) return end(t);
  stop_daemons("");
  // Cleared before the machine answers, so hits and key presses that arrive in the meantime are no
  // longer reported.
  active_ = false;
  errorState_ = false;
  uint64_t id = t.id;
  if (!machine_.started()) return end(t);
  // The outcome is ignored on purpose of the protocol's rule that EndSession does not fail: the
  // transaction ends without an error either way.
  machine_.manual([this, id](const Outcome&) {
    userEnabled_ = true;
    if (is_running(id)) end(*running_);
  });
}

void Session::m_clear_all_errors(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  errorState_ = false;
  clear_error_lines();
  end(t);
}

void Session::m_get_error_info(Tx& t) {
  if (t.cmd.args.size() != 1 || t.cmd.args[0].kind != Arg::Kind::Number) return end(t, 509);
  double n = t.cmd.args[0].number;
  // The range is tested before the conversion to int, which is undefined for a double that does
  // not fit. 3.5 fails the comparison with its floor and ends in 509.
  const ErrorInfo* e = n == std::floor(n) && n >= 0 && n < 10000 ? find_error(int(n)) : nullptr;
  if (!e) return end(t, 509);
  send(data_line(t.cmd.tag, quote(e->text)));
  end(t);
}

void Session::m_get_xtd_err_status(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  send(data_line(t.cmd.tag, std::string("IsHomed(") + (machine_.started() ? "1" : "0") + ")"));
  send(data_line(t.cmd.tag, std::string("IsUserEnabled(") + (userEnabled_ ? "1" : "0") + ")"));
  // Recorded lines start with the five-character tag of the command that failed; it is cut off and
  // replaced by the tag of this request.
  for (const std::string& line : errorLines_) send(t.cmd.tag + line.substr(5));
  end(t);
}

void Session::m_get_dme_version(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  send(data_line(t.cmd.tag, "DMEVersion(\"1.4\")"));
  end(t);
}

void Session::m_get_machine_class(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  std::string data;
  // The setting chooses between two answer forms: a quoted string put together from the machine's
  // equipment, or a bare class name in a GetMachineClass() wrapper.
  if (config_.laterForms) {
    // Server, tool, alignment, mover, tool changer, part, rotary table.
    data = quote(std::string("CartCMM_TouchTrigger_Fixed_Cartesian_") +
                 (machine_.has_tool_changer() ? "ToolChanger" : "None") + "_None_" +
                 (machine_.has_rotary_table() ? "RotaryTable" : "None"));
  } else {
    data = machine_.has_rotary_table() ? "GetMachineClass(CartCMMWithRotaryTable)"
                                       : "GetMachineClass(CartCMM)";
  }
  send(data_line(t.cmd.tag, data));
  end(t);
}

// ---- machine state ----

void Session::m_home(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  userEnabled_ = false;
  uint64_t id = t.id;
  auto failed = home_error;
  if (machine_.started() && home_) {
    // The driver homes in its start-up; a later Home() takes the machine
    // back to where that homing left it: the machine, whichever tip it
    // carries now.
    const Vec3 o = offset_now(tool());
    // A move is given for the tip, so the current offset is added to the stored machine position:
    // home at Z 500 with an offset of -120 gives a tip target of 380.
    const Vec3 home{(*home_)[0] + o[0], (*home_)[1] + o[1], (*home_)[2] + o[2]};
    with_position(t, [this, home](Tx& tx, const Vec3& from) { go_home(tx, home, from); });
    return;
  }
  // Also reached when the machine is started but no home position was recorded, in which case the
  // start-up runs again.
  known_.reset();
  machine_.start([this, id, failed](const Outcome& o) {
    if (!is_running(id)) return;
    if (!o.ok()) return end(*running_, failed(o));
    machine_.position([this, id, failed](const Outcome& at) {
      if (!is_running(id)) return;
      if (at.ok() && at.xyz) {
        // The reading is the tip centre's; kept is the machine's position.
        const Vec3 o = offset_now(tool());
        // Subtracting the offset undoes what a tip reading includes, so the value stays valid
        // after a tool change or a turn of the head.
        home_ = Vec3{(*at.xyz)[0] - o[0], (*at.xyz)[1] - o[1], (*at.xyz)[2] - o[2]};
      }
      end(*running_, at.ok() ? 0 : failed(at));
    });
  });
}

// Drives to home in two moves. From (10, 20, 30) to (0, 0, 500) it passes (10, 20, 500); from Z
// 500 down to Z 30 it first travels at Z 500 and then descends.
void Session::go_home(Tx& t, const Vec3& home, const Vec3& from) {
  // Z on its own first when it goes up, last when it goes down: a straight
  // line from beside the part to the home position can run through the part.
  const bool up = home[2] > from[2];
  // Worked out before known_ is reset, because from may be a reference to the value inside known_.
  const Vec3 via = up ? Vec3{from[0], from[1], home[2]} : Vec3{home[0], home[1], from[2]};
  const ToolParams& p = tool().params;
  const double speed = p.goToSpeed.act, accel = p.goToAccel.act;
  known_.reset();
  std::vector<Step> steps;
  for (const Vec3& target : {via, home})
    steps.push_back(
        [this, target, speed, accel](Done d) { machine_.move(target, speed, accel, d); });
  uint64_t id = t.id;
  run_steps(t, std::move(steps), [this, id, home](const Outcome& o) {
    if (!is_running(id)) return;
    // Recorded after both moves succeeded, so the next command needs no reading from the driver.
    if (o.ok()) known_ = home;
    end(*running_, o.ok() ? 0 : home_error(o));
  });
}

void Session::m_is_homed(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  send(data_line(t.cmd.tag, std::string("IsHomed(") + (machine_.started() ? "1" : "0") + ")"));
  end(t);
}

void Session::m_enable_user(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  known_.reset();  // the operator may move it
  // Before the machine is started there is no mode to switch, so the permission alone is noted.
  if (!machine_.started()) {
    userEnabled_ = true;
    return end(t);
  }
  uint64_t id = t.id;
  machine_.manual([this, id](const Outcome& o) {
    if (!is_running(id)) return;
    if (o.ok()) userEnabled_ = true;
    end(*running_, o.error);
  });
}

void Session::m_disable_user(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  // The next motion command takes the machine out of manual mode.
  userEnabled_ = false;
  end(t);
}

void Session::m_is_user_enabled(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  send(data_line(t.cmd.tag, std::string("IsUserEnabled(") + (userEnabled_ ? "1" : "0") + ")"));
  end(t);
}

void Session::m_on_pt_meas_report(Tx& t) {
  if (t.cmd.args.empty()) return end(t, 502);
  // Collected in a local list and stored once all items have passed, so a refused command leaves
  // the previous report form in place.
  std::vector<std::string> items;
  for (const Arg& a : t.cmd.args) {
    if (!empty_call(a) || repeated(items, a.text)) return end(t, 509);
    if (!listed(a.text, kMeasureItems)) return end(t, 510);
    items.push_back(a.text);
  }
  ptReport_ = items;
  end(t);
}

// ---- motion ----

bool Session::value_of(const std::string& item, const std::optional<Vec3>& xyz,
                       std::string& out) const {
  if (item == "X" || item == "Y" || item == "Z") {
    if (!xyz) return false;
    // The letter gives the index: 'X' is 0, 'Y' is 1 and 'Z' is 2.
    out = item + "(" + num((*xyz)[item[0] - 'X']) + ")";
  } else if (item == "R") {
    // The table and head angles come from what the session last recorded, not from the machine, so
    // they can be reported without a position.
    out = "R(" + num(rotary_) + ")";
  } else if (item == "Tool.A") {
    out = "Tool.A(" + num(headA_) + ")";
  } else if (item == "Tool.B") {
    out = "Tool.B(" + num(headB_) + ")";
  } else if (item == "ER") {
    // Half the tip diameter: a ball of diameter 4 has a radius of 2.
    out = "ER(" + num(tool().diameter / 2) + ")";
  } else {
    return false;
  }
  return true;
}

// Builds the data of a measuring report in the order the client asked for. It expects o and the
// direction in machine coordinates and converts both; an item without a value is left out,
// together with its comma.
std::string Session::measure_report(const Outcome& o, const Vec3& machineIjk) const {
  std::string data;
  // A direction is converted apart from the point, with vector_to_client(), since moving the
  // origin must not change it.
  const Vec3 ijk = csy_.vector_to_client(machineIjk);
  std::optional<Vec3> xyz;
  if (o.xyz) xyz = csy_.point_to_client(*o.xyz);
  for (const std::string& item : ptReport_) {
    std::string v;
    if (item == "IJK") {
      v = "IJK(" + num(ijk[0], kVectorDecimals) + ", " + num(ijk[1], kVectorDecimals) + ", " +
          num(ijk[2], kVectorDecimals) + ")";
    } else if (item == "Q") {
      v = "Q(0)";  // a touch-trigger probe latches good points only
    } else if (!value_of(item, xyz, v)) {
      continue;
    }
    data += (data.empty() ? "" : ", ") + v;
  }
  return data;
}

void Session::m_get(Tx& t) {
  if (t.cmd.args.empty()) return end(t, 502);
  std::vector<std::string> items;
  for (const Arg& a : t.cmd.args) {
    if (!empty_call(a) || repeated(items, a.text)) return end(t, 509);
    if (a.text == "C") return end(t, 506);
    if (int e = position_item_error(a.text)) return end(t, e);
    items.push_back(a.text);
  }
  // Reads the items from the transaction again instead of capturing t, because the answer may be
  // given long after m_get() has returned.
  auto answer = [this](Tx& tx, const std::optional<Vec3>& at) {
    std::string data;
    std::optional<Vec3> xyz;
    if (at) xyz = csy_.point_to_client(*at);
    for (const Arg& a : tx.cmd.args) {
      std::string v;
      value_of(a.text, xyz, v);
      data += (data.empty() ? "" : ", ") + v;
    }
    send(data_line(tx.cmd.tag, data));
    end(tx);
  };
  bool needsPosition = false;
  // The one-letter items left after validation are X, Y, Z and R. Get(R(), Tool.A()) therefore
  // works before the machine is homed, while Get(X()) ends in 508.
  for (const Arg& a : t.cmd.args) needsPosition |= a.text.size() == 1 && a.text != "R";
  if (!needsPosition) return answer(t, std::nullopt);
  if (!machine_.started()) return end(t, 508);
  with_position(t, [answer](Tx& tx, const Vec3& at) { answer(tx, at); });
}

// Calls then with the tip position in machine coordinates, at once or after a reading; on failure
// it ends the transaction itself. The position may be a reference into known_, so then has to
// finish with it before it resets known_.
void Session::with_position(Tx& t, std::function<void(Tx&, const Vec3&)> then) {
  // The driver's position lags behind the machine for a while after a
  // move; where our own last move left it is exact.
  if (known_) return then(t, *known_);
  uint64_t id = t.id;
  auto read = [this, id, then] {
    machine_.position([this, id, then](const Outcome& o) {
      if (!is_running(id)) return;
      // A reading that succeeds without coordinates is reported as 511.
      if (!o.ok() || !o.xyz) return end(*running_, o.ok() ? 511 : o.error);
      then(*running_, *o.xyz);
    });
  };
  if (!stopped_) return read();
  // After a stop the machine stands where it stopped once it is back in
  // manual mode; only then is its position a reading.
  machine_.manual([this, id, read](const Outcome& o) {
    if (!is_running(id)) return;
    if (!o.ok()) return end(*running_, o.error);
    // Cleared after manual mode was reached; if that fails, the next call tries it again.
    stopped_ = false;
    read();
  });
}

// Fills g and returns 0 or the error number, without moving anything. Errors in the wording come
// before missing equipment, then head angles out of range, then a machine that is not started.
int Session::parse_go_to(const Command& c, GoToArgs& g) const {
  for (const Arg& arg : c.args) {
    // Points at the field this argument belongs to. A null slot means the name is unknown, and a
    // slot that already has a value means it was given twice.
    std::optional<double>* slot = nullptr;
    if (arg.text == "X" || arg.text == "Y" || arg.text == "Z") slot = &g.axis[arg.text[0] - 'X'];
    if (arg.text == "R") slot = &g.r;
    if (arg.text == "Tool.A") slot = &g.a;
    if (arg.text == "Tool.B") slot = &g.b;
    if (!slot) return arg.kind == Arg::Kind::Call ? 505 : 509;
    if (!number_args(arg, 1) || slot->has_value()) return 509;
    *slot = arg.args[0].number;
  }
  if (c.args.empty()) return 502;
  if ((g.r && !machine_.has_rotary_table()) || ((g.a || g.b) && !machine_.has_head())) return 506;
  if (int e = check_head_angles(g.a, g.b)) return e;
  if (!machine_.started()) return 508;
  return 0;
}

void Session::m_go_to(Tx& t) {
  GoToArgs g;
  if (int e = parse_go_to(t.cmd, g)) return end(t, e);
  // With all three axes named, or none, the present position has no influence on the target, so a
  // zero vector is passed and the reading is saved.
  bool all = g.axis[0] && g.axis[1] && g.axis[2];
  bool any = g.axis[0] || g.axis[1] || g.axis[2];
  if (!any || all) return go_to(t, g, Vec3{});
  // Axes not named keep where they stand.
  with_position(t, [this, g](Tx& tx, const Vec3& from) { go_to(tx, g, from); });
}

// Checks the target, then turns the head, turns the table and moves, in that order. Nothing on the
// machine has changed if the check fails.
void Session::go_to(Tx& t, const GoToArgs& g, const Vec3& from) {
  bool anyAxis = g.axis[0] || g.axis[1] || g.axis[2];
  Vec3 target{};
  if (anyAxis) {
    // Axes named in the client's system, the others where it stands there.
    const Vec3 at = csy_.point_to_client(from);
    // With the tip at (10, 20, 30) in the client's system, GoTo(X(50)) becomes (50, 20, 30). The
    // gaps are filled there, before the conversion, because a kept axis means the client's axis
    // and not the machine's.
    for (int i = 0; i < 3; ++i) target[i] = g.axis[i] ? *g.axis[i] : at[i];
    target = csy_.point_to_machine(target);
    // A head turned in the same GoTo carries the tip elsewhere.
    const bool turns = machine_.has_head() && (g.a || g.b);
    const Vec3 offset = turns ? tip_offset_at(tool(), g.a.value_or(headA_), g.b.value_or(headB_))
                              : offset_now(tool());
    if (int e = check_target(target, offset)) return end(t, e);
  }
  // From here on the command takes effect: manual operation ends, and the old position no longer
  // holds while the machine moves.
  userEnabled_ = false;
  known_.reset();
  const ToolParams& p = tool().params;
  std::vector<Step> steps;
  if (g.a || g.b) {
    // An angle that is not named stays at its present value, since the head takes both together.
    double na = g.a ? *g.a : headA_, nb = g.b ? *g.b : headB_;
    steps.push_back([this, na, nb](Done d) {
      machine_.head(na, nb, [this, na, nb, d](const Outcome& o) {
        if (o.ok()) headA_ = na, headB_ = nb;
        use_tip(tool());
        d(o);
      });
    });
  }
  if (g.r) {
    // The angle the machine reports is preferred to the one asked for, and the coordinate system
    // is told in either case, so that later conversions follow the table.
    double angle = *g.r;
    steps.push_back([this, angle](Done d) {
      machine_.rotary(angle, 0, [this, angle, d](const Outcome& o) {
        if (o.ok()) rotary_ = o.rotary ? *o.rotary : angle;
        csy_.set_table_angle(rotary_);
        d(o);
      });
    });
  }
  if (anyAxis) {
    double speed = p.goToSpeed.act, accel = p.goToAccel.act;
    uint64_t id = t.id;
    steps.push_back([this, id, target, speed, accel](Done d) {
      machine_.move(target, speed, accel, [this, id, target, d](const Outcome& o) {
        // Only a move that ran to its end stands at its target.
        if (o.ok() && is_running(id)) known_ = target;
        d(o);
      });
    });
  }
  // Uses running_ unchecked because the chain in run_steps() has tested the id before it calls
  // this.
  run_steps(t, std::move(steps), [this](const Outcome& o) { end(*running_, o.error); });
}

// Fills m and returns 0 or the error number. Arguments are judged first, then the presence of a
// coordinate, then whether the tool can measure, and the machine's state last.
int Session::parse_pt_meas(const Command& c, PtMeasArgs& m) const {
  for (const Arg& arg : c.args) {
    if (arg.text == "IJK") {
      if (!number_args(arg, 3) || m.ijk) return 509;
      m.ijk = Vec3{arg.args[0].number, arg.args[1].number, arg.args[2].number};
      continue;
    }
    if (arg.text != "X" && arg.text != "Y" && arg.text != "Z")
      return arg.kind == Arg::Kind::Call ? (arg.text == "R" ? 506 : 505) : 509;
    auto& slot = m.axis[arg.text[0] - 'X'];
    if (!number_args(arg, 1) || slot) return 509;
    slot = arg.args[0].number;
  }
  // IJK without a coordinate is no measurement.
  if (!m.axis[0] && !m.axis[1] && !m.axis[2]) return 502;
  const Tool& tl = tool();
  if (tl.name == kUnDefTool) return 1503;
  if (!tl.can_measure()) return 2002;
  if (!machine_.started()) return 508;
  return 0;
}

void Session::m_pt_meas(Tx& t) {
  PtMeasArgs m;
  if (int e = parse_pt_meas(t.cmd, m)) return end(t, e);
  // The present position is needed for an axis that is not named, or to derive the approach
  // direction. With both given in full it is not read.
  if (m.ijk && m.axis[0] && m.axis[1] && m.axis[2]) return pt_meas(t, m, Vec3{});
  with_position(t, [this, m](Tx& tx, const Vec3& from) { pt_meas(tx, m, from); });
}

// Measures one point. The direction v points away from the surface towards the probe, as it does
// in the case without IJK, where it runs from the nominal point back to the present position.
void Session::pt_meas(Tx& t, const PtMeasArgs& m, const Vec3& from) {
  Vec3 nominal;
  const Vec3 at = csy_.point_to_client(from);
  for (int i = 0; i < 3; ++i) nominal[i] = m.axis[i] ? *m.axis[i] : at[i];
  nominal = csy_.point_to_machine(nominal);
  if (int e = check_target(nominal, offset_now(tool()))) return end(t, e);
  // Without IJK the probe approaches along the line from where it stands
  // to the nominal point.
  Vec3 v = m.ijk ? csy_.vector_to_machine(*m.ijk)
                 : Vec3{from[0] - nominal[0], from[1] - nominal[1], from[2] - nominal[2]};
  // The direction is scaled to length one because known_ below multiplies it by the retract
  // distance: IJK(0, 0, 2) has length 2 and becomes (0, 0, 1).
  double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // The negated comparison also catches a length that is not a number. A probe already standing at
  // the nominal point without IJK ends here too, as it has no direction.
  if (!(len > 1e-12) || !std::isfinite(len)) return end(t, 1010);
  for (double& x : v) x /= len;
  userEnabled_ = false;
  // Must stay below the lines that read from, which may refer to the value in known_.
  known_.reset();
  const ToolParams& p = tool().params;
  uint64_t id = t.id;
  double retract = p.retract.act;
  machine_.measure(
      nominal, v, p.goToSpeed.act, p.ptSpeed.act, p.approach.act, retract, p.search.act,
      [this, id, v, retract](const Outcome& o) {
        if (!is_running(id)) return;
        if (!o.ok()) return end(*running_, o.error);
        if (!o.xyz) return end(*running_, 1003);
        // The probe backs off from the hit along the approach.
        const Vec3& c = *o.xyz;
        // A hit at Z 0.02 with direction (0, 0, 1) and a retract of 3 leaves the tip at Z 3.02;
        // the next command starts from there without a reading.
        known_ = Vec3{c[0] + retract * v[0], c[1] + retract * v[1], c[2] + retract * v[2]};
        send(data_line(running_->cmd.tag, measure_report(o, v)));
        end(*running_);
      });
}

// ---- tools ----

Tool* Session::tool_named(const Tx& t, int& error, bool baseTool) {
  // The error is set ahead of each test to the number that a failure there means, and to 0 just
  // before success.
  error = 509;
  if (t.cmd.args.size() != 1 || t.cmd.args[0].kind != Arg::Kind::String) return nullptr;
  error = 1502;
  Tool* tl = tools_.find(t.cmd.args[0].text);
  // BaseTool holds the defaults: it can be found, never mounted.
  if (!tl || (tl->name == kBaseTool && !baseTool) || tl->name == kUnDefTool) return nullptr;
  error = 0;
  return tl;
}

void Session::m_enum_tools(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  for (const Tool& tl : tools_.tools)
    if (tl.name != kBaseTool && tl.name != kUnDefTool)
      send(data_line(t.cmd.tag, config_.laterForms ? tl.name : quote(tl.name)));
  end(t);
}

void Session::m_find_tool(Tx& t) {
  int error = 0;
  Tool* tl = tool_named(t, error, true);
  if (error == 509) return end(t, 509);
  if (!tl) {
    // A failed search makes FoundTool point at the undefined tool, so that later property requests
    // for it give 1503 instead of the previous find. A malformed command returned earlier and
    // keeps that find.
    found_tool_ = tools_.find(kUnDefTool) - tools_.tools.data();
    return end(t, 1502);
  }
  found_tool_ = tl - tools_.tools.data();
  end(t);
}

// Declares another tool active without moving the machine or visiting the rack.
void Session::m_set_tool(Tx& t) {
  int error = 0;
  Tool* tl = tool_named(t, error);
  if (!tl) return end(t, error);
  const size_t index = tl - tools_.tools.data();
  // Naming the tool that is already active keeps the speeds and distances the client has set on
  // it.
  if (index != active_tool_) reset_params(*tl);
  active_tool_ = index;
  known_.reset();
  use_tip(*tl);
  end(t);
}

void Session::reset_params(Tool& tl) {
  ToolParams& p = tl.params;
  for (Param* x :
       {&p.goToSpeed, &p.goToAccel, &p.ptSpeed, &p.ptAccel, &p.approach, &p.search, &p.retract})
    x->act = x->def;
}

// Goes to the rack if the slot differs and turns the head if the angles differ. Two tools that
// share a slot need just the turn; for the tool that is already in place no step is left, and the
// change completes at once with its parameters reset.
void Session::m_change_tool(Tx& t) {
  int error = 0;
  Tool* next = tool_named(t, error);
  if (!next) return end(t, error);
  const Tool& current = tool();
  bool rack = machine_.has_tool_changer() && next->slot != current.slot;
  bool turn = machine_.has_head() && (next->a != headA_ || next->b != headB_);
  if ((rack || turn) && !machine_.started()) return end(t, 508);
  userEnabled_ = false;
  known_.reset();  // a new tip, a turned head or a trip to the rack
  size_t index = next - tools_.tools.data();
  std::vector<Step> steps;
  if (rack) {
    ToolChangeRequest r;
    // Slots count from 1 and 0 means none, hence the test here and the subtraction for the slot
    // index: slot 3 is passed on as 2.
    if (current.slot) {
      r.dropOff = tools_.slots.at(current.slot);
      r.dropSlot = current.slot - 1;
    }
    if (next->slot) {
      r.pickUp = tools_.slots.at(next->slot);
      r.pickSlot = next->slot - 1;
    }
    r.mount = change_point();
    steps.push_back([this, r](Done d) { machine_.change_tool(r, d); });
  }
  if (turn) {
    double a = next->a, b = next->b;
    steps.push_back([this, a, b](Done d) {
      machine_.head(a, b, [this, a, b, d](const Outcome& o) {
        // The angles change once the turn has succeeded, so a failed one leaves the last known
        // values.
        if (o.ok()) headA_ = a, headB_ = b;
        d(o);
      });
    });
  }
  // The new tip from the first move of the change on; a tool change sets
  // every parameter back to the tool's default.
  use_tip(*next);
  run_steps(t, std::move(steps), [this, index](const Outcome& o) {
    if (o.ok()) {
      active_tool_ = index;
      report_virtual_move();
      reset_params(tools_.tools[index]);
    } else {
      // After a failed change it is uncertain what the machine carries. The undefined tool becomes
      // active, and PtMeas is refused with 1503 until a tool is chosen again.
      active_tool_ = tools_.find(kUnDefTool) - tools_.tools.data();
    }
    use_tip(tool());
    end(*running_, o.error);
  });
}

// ---- properties ----

int Session::resolve_tool(const std::string& head, Tool*& out) {
  if (head == "Tool") {
    out = &tools_.tools[active_tool_];
  } else if (head == "FoundTool") {
    out = &tools_.tools[found_tool_];
  } else {
    return 510;
  }
  if (out->name == kUnDefTool) return 1503;
  return 0;
}

// Finds a parameter of the tool, or returns null for an unknown path. "Tool.GoToPar.Speed.Max"
// gives goToSpeed with the field "Max"; without a fourth part the field is "Act". A null field
// pointer is accepted.
Param* Session::param(Tool& tl, const std::vector<std::string>& path, std::string* field) {
  // path: Tool, GoToPar|PtMeasPar, Speed|..., [Act|Min|Max|Def]
  if (path.size() < 3 || path.size() > 4) return nullptr;
  ToolParams& p = tl.params;
  Param* x = nullptr;
  if (path[1] == "GoToPar") {
    if (path[2] == "Speed") x = &p.goToSpeed;
    if (path[2] == "Accel") x = &p.goToAccel;
  } else if (path[1] == "PtMeasPar") {
    if (path[2] == "Speed") x = &p.ptSpeed;
    if (path[2] == "Accel") x = &p.ptAccel;
    if (path[2] == "Approach") x = &p.approach;
    if (path[2] == "Search") x = &p.search;
    if (path[2] == "Retract") x = &p.retract;
  }
  std::string f = path.size() == 4 ? path[3] : "Act";
  if (f != "Act" && f != "Min" && f != "Max" && f != "Def") return nullptr;
  if (field) *field = f;
  return x;
}

// Builds the answer for GetProp and GetPropE alike. On an error data may already hold the
// properties before the faulty one, so callers must discard it.
int Session::prop_data(const Command& c, std::string& data) {
  if (c.args.empty()) return 502;
  for (const Arg& a : c.args) {
    if (!empty_call(a)) return 509;
    std::vector<std::string> path = split_path(a.text);
    Tool* tl = nullptr;
    if (int e = resolve_tool(path[0], tl)) return e;
    std::string v;
    // Two parts name a property of the tool itself, three or four a parameter. A bare "Tool" falls
    // to param(), which refuses it, and ends in 510.
    if (path.size() == 2) {
      if (int e = tool_property(*tl, path[1], csy_.vector_to_client(alignment_of(*tl)), v))
        return e;
    } else {
      std::string f;
      Param* x = param(*tl, path, &f);
      if (!x) return 510;
      double value = f == "Act" ? x->act : f == "Min" ? x->min : f == "Max" ? x->max : x->def;
      v = num(value);
    }
    data += (data.empty() ? "" : ", ") + a.text + "(" + v + ")";
  }
  return 0;
}

void Session::m_get_prop(Tx& t) {
  std::string data;
  if (int e = prop_data(t.cmd, data)) return end(t, e);
  send(data_line(t.cmd.tag, data));
  end(t);
}

void Session::m_set_prop(Tx& t) {
  if (t.cmd.args.empty()) return end(t, 502);
  struct Change {
    Param* x;
    double v;
  };
  // All arguments are checked before the first value is written, so a command with one wrong name
  // changes nothing.
  std::vector<Change> changes;
  for (const Arg& a : t.cmd.args) {
    if (!number_args(a, 1)) return end(t, 509);
    std::vector<std::string> path = split_path(a.text);
    Tool* tl = nullptr;
    if (int e = resolve_tool(path[0], tl)) return end(t, e);
    std::string f;
    Param* x = param(*tl, path, &f);
    // The limits and the default can be read but not set.
    if (!x || f != "Act") return end(t, 510);
    changes.push_back({x, a.args[0].number});
  }
  bool clamped = false;
  for (Change& c : changes) {
    // A value beyond the limits is not refused but cut to them: 500 with a maximum of 200 stores
    // 200, and the client is warned with 504 once for the whole command.
    double v = std::clamp(c.v, c.x->min, c.x->max);
    clamped |= v != c.v;
    c.x->act = v;
  }
  if (clamped) warn(t, 504);
  end(t);
}

// Lists the names and types below a tool, a parameter group or a single parameter. EnumAllProp
// differs in that it descends into the levels below.
void Session::m_enum_prop(Tx& t) {
  bool all = t.cmd.method == "EnumAllProp";
  if (t.cmd.args.size() != 1 || !empty_call(t.cmd.args[0])) return end(t, 509);
  std::vector<std::string> path = split_path(t.cmd.args[0].text);
  Tool* tl = nullptr;
  if (int e = resolve_tool(path[0], tl)) return end(t, e);
  static const std::vector<std::string> kGoTo = {"Speed", "Accel"};
  static const std::vector<std::string> kPtMeas = {"Speed", "Accel", "Approach", "Search",
                                                   "Retract"};
  static const std::vector<std::string> kFields = {"Act", "Def", "Max", "Min"};
  auto line = [&](const std::string& name, const char* type) {
    send(data_line(t.cmd.tag, quote(name) + ", " + quote(type)));
  };
  // For GoToPar, EnumProp sends four lines: Speed and Accel as numbers, then both again as
  // properties. EnumAllProp sends ten: each of the two followed by its four fields.
  auto params = [&](const std::string& prefix, const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      line(prefix + n, "Number");
      if (all)
        for (const std::string& f : kFields) line(prefix + n + "." + f, "Number");
    }
    // Each is an object too, with its Act, Def, Max and Min.
    if (!all)
      for (const std::string& n : names) line(prefix + n, "Property");
  };
  if (path.size() == 1) {
    line("Name", "String");
    if (!tl->id.empty()) line("Id", "String");
    line("AvrRadius", "Number");
    line("Alignment", "Number");
    line("GoToPar", "Property");
    if (all) params("GoToPar.", kGoTo);
    line("PtMeasPar", "Property");
    if (all) params("PtMeasPar.", kPtMeas);
  } else if (path.size() == 2 && path[1] == "GoToPar") {
    params("", kGoTo);
  } else if (path.size() == 2 && path[1] == "PtMeasPar") {
    params("", kPtMeas);
  } else if (path.size() == 3 && param(*tl, path, nullptr)) {
    for (const std::string& f : kFields) line(f, "Number");
  } else {
    return end(t, 510);
  }
  end(t);
}

// ---- daemons ----

int Session::add_daemon(const Command& c, bool& clamped) {
  Daemon d;
  d.tag = c.tag;
  bool time = false;
  for (const Arg& a : c.args) {
    if (a.text == "Time" || a.text == "Dis") {
      // Dis is optional in the daemon and shows by itself whether it was given; the period has no
      // such state, hence the separate flag.
      bool twice = a.text == "Time" ? time : d.distance.has_value();
      if (twice || !number_args(a, 1) || a.args[0].number < 0) return 509;
      if (a.text == "Time") {
        d.periodS = a.args[0].number;
        time = true;
      } else {
        d.distance = a.args[0].number;
      }
      continue;
    }
    if (!empty_call(a) || repeated(d.items, a.text)) return 509;
    if (int e = position_item_error(a.text)) return e;
    d.items.push_back(a.text);
  }
  if (d.items.empty()) return 502;
  // Dis() alone: reports as the machine moves, none by the clock.
  if (!time && d.distance) d.periodS = std::numeric_limits<double>::infinity();
  for (const Daemon& x : daemons_)
    if (x.tag == d.tag) return 515;
  // Time(0) is accepted and becomes 0.1 seconds. The infinite period of Dis() alone passes
  // untouched.
  if (d.periodS < kMinDaemonPeriodS) {
    d.periodS = kMinDaemonPeriodS;
    clamped = true;
  }
  daemons_.push_back(std::move(d));
  return 0;
}

void Session::m_on_move_report(Tx& t) {
  bool clamped = false;
  int e = add_daemon(t.cmd, clamped);
  if (clamped) warn(t, 504);
  // The daemon completes at once; its reports follow with its tag.
  end(t, e);
}

// An empty tag stops all daemons, otherwise those with that tag go.
void Session::stop_daemons(const std::string& tag) {
  for (auto it = daemons_.begin(); it != daemons_.end();) {
    if (tag.empty() || it->tag == tag) {
      it = daemons_.erase(it);
    } else {
      ++it;
    }
  }
}

void Session::m_stop_daemon(Tx& t) {
  if (t.cmd.args.size() != 1 || t.cmd.args[0].kind != Arg::Kind::Name) return end(t, 509);
  const std::string& tag = t.cmd.args[0].text;
  bool event = false;
  if (!legal_tag(tag, &event) || !event) return end(t, 509);
  bool found = false;
  // Looked up first because stop_daemons() does not tell whether it removed anything, and an
  // unknown tag has to give 513.
  for (const Daemon& d : daemons_) found |= d.tag == tag;
  if (!found) return end(t, 513);
  stop_daemons(tag);
  end(t);
}

void Session::m_stop_all_daemons(Tx& t) {
  if (!no_args(t.cmd)) return end(t, 509);
  if (daemons_.empty()) {
    warn(t, 512);
    return end(t);
  }
  stop_daemons("");
  end(t);
}

// Sends the reports that are due. One readout serves all daemons of a round, and without a
// position the round is skipped.
void Session::tick() {
  if (!active_ || daemons_.empty()) return;
  std::optional<Vec3> pos = machine_.readout();
  if (!pos) return;
  uint64_t reading = machine_.readings();
  int64_t now = vex::clock::now_ms();
  for (Daemon& d : daemons_) {
    if (!report_due(d, *pos, reading, now)) continue;
    std::string data;
    const std::optional<Vec3> at = csy_.point_to_client(*pos);
    for (const std::string& item : d.items) {
      std::string v;
      value_of(item, at, v);
      data += (data.empty() ? "" : ", ") + v;
    }
    send(data_line(d.tag, data));
    // Updated just when a report goes out, so time and distance count from the last report and
    // slow movement adds up until it passes the limit.
    d.lastMs = now;
    d.lastPos = pos;
    d.lastReading = reading;
  }
}

bool Session::report_due(const Daemon& d, const Vec3& pos, uint64_t reading, int64_t now) const {
  // A negative time marks a daemon that has not reported yet; its first report goes out at the
  // next round with a position.
  if (d.lastMs < 0) return true;
  // Compared as doubles: a period from the client may be huge.
  double since = static_cast<double>(now - d.lastMs);
  if (since < kMinDaemonPeriodS * 1000) return false;  // at most ten a second
  // Every report carries a reading of its own, never the last one again.
  if (reading && reading == d.lastReading) return false;
  if (since >= d.periodS * 1000) return true;
  if (!d.distance || !d.lastPos) return false;
  // Straight-line distance from the last reported position. With Time(0.5) and Dis(2), a movement
  // of 3 after 200 ms is reported at once, while a movement of 1 waits for the 500 ms.
  double dist = 0;
  for (int i = 0; i < 3; ++i) dist += (pos[i] - (*d.lastPos)[i]) * (pos[i] - (*d.lastPos)[i]);
  return std::sqrt(dist) > *d.distance;
}

// ---- unsolicited ----

void Session::on_manual_hit(const Outcome& o) {
  // Hits count as picked points while a session is open and the operator is enabled; a hit without
  // coordinates is ignored.
  if (!active_ || !userEnabled_ || !o.xyz) return;
  // A hit without a direction is reported with IJK zero, and the length test below keeps it from
  // being divided by zero.
  Vec3 ijk = o.ijk.value_or(Vec3{0, 0, 0});
  double len = std::sqrt(ijk[0] * ijk[0] + ijk[1] * ijk[1] + ijk[2] * ijk[2]);
  if (len > 1e-12)
    for (double& x : ijk) x /= len;
  // A picked point is the server's PtMeas(..) event, in the PtMeas report's
  // form.
  send(data_line("E0000", "PtMeas(" + measure_report(o, ijk) + ")"));
}

void Session::on_key(const std::string& key) {
  if (!active_ || !userEnabled_) return;
  send(data_line("E0000", "KeyPress(" + quote(key) + ")"));
}

// Handles an error that belongs to no command. The position is given up even without a session,
// since the next client must not rely on it.
void Session::on_machine_error(int error) {
  known_.reset();
  stopped_ = true;
  if (!active_) return;
  std::string line = error_line("E0000", error, "");
  send(line);
  // Sent and recorded before the error state is entered, so the client sees the cause ahead of the
  // error 6 lines of the aborted transactions.
  record_error(line, error);
  if (severity_of(error) >= 2 && !errorState_) enter_error_state();
}

}  // namespace ippd
