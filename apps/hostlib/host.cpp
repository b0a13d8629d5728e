/*
 * Carries out script commands against the driver and prints what comes back as JSON lines. For
 * most motion and reading commands, run makes a Request as the call-back object, calls the driver
 * through the DriverApi table and turns the event loop in wait_for until on_event has counted a
 * completion on that Request. Requests that end without data arrive through on_request_end
 * instead. Target points have the active tip's offset taken off on the way out, and measured
 * points get it added on the way back. finish comes last: it closes an initialised driver and
 * prints the end line.
 */
#include "apps/hostlib/host.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cwchar>

#include "apps/hostlib/settings.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_strings.h"
#include "platform/host/event_loop.h"

namespace vexhost {

using vex::host::Event;
using vex::host::EventKind;

// finish sets this back to 0 before it stops the machine, so that a second interrupt can be told
// from the first.
volatile int Host::interrupted = 0;

namespace {

// Long enough for the driver's stop sequence to hand the machine back.
constexpr int64_t kStopSequenceMs = 8000;

// i counts from 0, so num(c, 3, x) reads the fourth argument and gives x when the command has only
// three.
double num(const Command& c, size_t i, double fallback) {
  double v = fallback;
  if (i < c.args.size()) parse_number(c.args[i], v);
  return v;
}

// Seconds as clock milliseconds, capped where adding them to the clock
// cannot overflow: a time-out of millennia is a wait without end, not none.
int64_t to_ms(double seconds) {
  // In milliseconds; far enough below the int64_t limit of about 9.2e18 to leave room for the
  // clock value.
  constexpr double kMaxMs = 1e15;
  double ms = seconds * 1000.0;
  // Written as a negation so that NaN, which fails every comparison, gives 0 just as negative
  // values do.
  if (!(ms > 0)) return 0;
  return static_cast<int64_t>(std::min(ms, kMaxMs));
}

// An empty text counts as blank too. The lambda takes unsigned char because isspace is undefined
// for negative values, which bytes of UTF-8 text can be where char is signed.
bool is_blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string seconds_text(double s) {
  char buf[32];
  // %g drops trailing zeros: 60.0 reads "60" and 0.5 reads "0.5".
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

}  // namespace

Host::Host(DriverApi& api, vex::host::DefaultHost& objects, HostConfig config)
    : api_(api),
      objects_(objects),
      config_(config),
      changers_(objects.machine),
      ends_(api, [this](CKLVinterface* cb, const RequestEnd& e) { on_request_end(cb, e); }) {
  // The listener captures this, which ties the registration to the object's lifetime.
  vex::host::recorder().set_listener([this](const Event& e) { on_event(e); });
}

Host::~Host() {
  // Without this the recorder would keep a function that points into a destroyed Host.
  vex::host::recorder().set_listener({});
}

void Host::emit(const JsonObject& o) {
  emit_line(o.str());
}

// Takes its own copy of the line so that it can add the newline; tee receives the text with that
// newline. The flush lets a reader on a pipe see each event as it happens.
void Host::emit_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), config_.out);
  std::fflush(config_.out);
  if (config_.tee) config_.tee(line);
}

void Host::error(const Command* c, const std::string& text) {
  // The end line reports this count. With a null c the error carries no command or line field.
  ++errors_;
  JsonObject o("error");
  if (c) o.text("command", c->name).integer("line", c->number);
  o.text("text", text);
  emit(o);
}

// Works on a copy because the observer also gets the driver's own event. The offset is the one
// stored in the request, so changing tips before the answer arrives does not shift the point. With
// offset (0, 0, -5), a machine position of (10, 20, 30) is reported as (10, 20, 25).
std::optional<Event> Host::as_reported(const Event& e) {
  if (e.kind != EventKind::StorePoint || !e.xyz) return std::nullopt;
  Request* r = requests_.find(e.target);
  if (!r || !r->positional) return std::nullopt;
  Event out = e;
  (*out.xyz)[0] += r->tipOffset.x;
  (*out.xyz)[1] += r->tipOffset.y;
  (*out.xyz)[2] += r->tipOffset.z;
  return out;
}

void Host::on_event(const Event& driverEvent) {
  // The user interface sees the points the JSON reports.
  const std::optional<Event> adjusted = as_reported(driverEvent);
  const Event& e = adjusted ? *adjusted : driverEvent;
  if (config_.observer) config_.observer(e, driverEvent);
  switch (e.kind) {
    case EventKind::StorePoint: {
      // The target is looked up in the book of requests; a point whose target is not there is
      // still printed, with a null command.
      Request* r = requests_.find(e.target);
      JsonObject o("store_point");
      if (r) {
        o.text("command", r->command);
      } else {
        o.null("command");
      }
      o.array("xyz", e.xyz).array("ijk", e.ijk);
      o.number_or_null("rotary", e.rotaryAngle, kNoRotaryAngle).array("ab", e.ab);
      o.integer("kind", e.id);
      if (r && !r->feature.empty()) o.text("feature", r->feature);
      // Neither a point nor a table angle came with the event, so the line says outright that it
      // holds no measurement.
      if (!e.xyz && e.rotaryAngle == kNoRotaryAngle) o.boolean("no_data", true);
      if (r && r->abandoned) o.boolean("late", true);
      emit(o);
      // This count is what wait_request waits for; it goes up only after the point's line is out.
      if (r) ++r->completions;
      break;
    }
    case EventKind::SetStatusFlag: {
      Request* r = requests_.find(e.target);
      JsonObject o("status_flag");
      if (r) {
        o.text("command", r->command);
      } else {
        o.null("command");
      }
      o.integer("which", e.id).integer("value", e.ints.empty() ? 0 : e.ints[0]);
      emit(o);
      break;
    }
    case EventKind::MessageBox:
      // cmd_init compares this count with its value before the start to recognise a link that did
      // not open.
      if (e.id == hoststr::kNoGpib) ++gpibFailures_;
      lastBoxText_ = e.text;
      emit(JsonObject("message")
               .text("kind", "box")
               .id_or_null("id", e.id)
               .text("text", e.text)
               .integer("button", e.result));
      break;
    case EventKind::StatusMessage:
      // The driver clears its status line with blanks: nothing to report.
      if (is_blank(e.text)) break;
      emit(
          JsonObject("message").text("kind", "status").id_or_null("id", e.id).text("text", e.text));
      break;
    case EventKind::OperatorMessage:
      emit(JsonObject("message")
               .text("kind", "operator")
               .null("id")
               .integer("code", e.id)
               .text("text", e.text));
      break;
    case EventKind::PostCommand:
      emit(JsonObject("posted_command").integer("id", e.id));
      break;
    case EventKind::AddManualHit:
      emit(JsonObject("manual_hit")
               .array("xyz", e.xyz)
               .array("ijk", e.ijk)
               .number_or_null("rotary", e.rotaryAngle, kNoRotaryAngle)
               .array("ab", e.ab));
      break;
    case EventKind::UpdateReadouts:
      // Replaces a readout still held back, so only the newest position survives between two
      // printed lines.
      pendingReadout_ = e;
      flush_readouts(false);
      break;
    case EventKind::StartupComplete:
      // A count and not a flag, so that a second init waits for its own completion and is not
      // satisfied by the first one's.
      ++startupCompletions_;
      emit(JsonObject("startup_complete"));
      break;
    default:
      break;
  }
}

// Limits how often positions are printed. With an interval of 500 ms, a line printed at 1000 holds
// back readouts arriving at 1100 and 1300; the later one goes out at the first call from 1500 on.
// force skips the interval, but not the test for a repeated line.
void Host::flush_readouts(bool force) {
  if (!pendingReadout_) return;
  int64_t now = vex::clock::now_ms();
  if (!force && now - lastReadoutMs_ < config_.readoutIntervalMs) return;
  const Event& e = *pendingReadout_;
  // A machine standing still repeats its readouts: those say nothing new.
  std::string line = JsonObject("readouts")
                         .array("xyz", e.xyz)
                         .number_or_null("rotary", e.rotaryAngle, kNoRotaryAngle)
                         .array("ab", e.ab)
                         .str();
  // A repeated line leaves the time stamp alone, so the first movement after a standstill is not
  // held back by it.
  if (line != lastReadoutLine_) {
    emit_line(line);
    lastReadoutLine_ = line;
    lastReadoutMs_ = now;
  }
  // e refers into pendingReadout_, so the reset has to come after its last use.
  pendingReadout_.reset();
}

// Each waiting loop calls this between turns; it is what finally prints a readout held back by the
// interval when no newer one arrives.
void Host::upkeep() {
  flush_readouts(false);
  // Every event has been printed by the listener; the recorder need not keep
  // them for the whole run.
  vex::host::recorder().clear();
}

void Host::pump(int64_t ms) {
  int64_t end = vex::clock::now_ms() + ms;
  // At least one turn, so that work the last call posted gets done.
  do {
    int64_t left = std::max<int64_t>(end - vex::clock::now_ms(), 0);
    // Turns are cut to 50 ms so that an interrupt is noticed and held readouts go out during a
    // long wait. pump(0) makes exactly one turn, which does not wait.
    vex::loop::run_once(std::min<int64_t>(left, 50));
    upkeep();
  } while (!interrupted && vex::clock::now_ms() < end);
}

Point3D Host::tip_offset() const {
  const CKLVtip_data* t = objects_.interface.activeTip;
  return t ? t->GetOffset(0, 0) : Point3D();
}

// The inverse of the shift in as_reported: with offset (0, 0, -5), a tip target of (10, 20, 25) is
// sent as (10, 20, 30).
void Host::to_machine(double p[3]) const {
  Point3D o = tip_offset();
  p[0] -= o.x;
  p[1] -= o.y;
  p[2] -= o.z;
}

// The request takes the feature name in force now; a later feature command does not rename it.
Request& Host::new_request(int kind, const Command& c) {
  Request& r = requests_.make(kind, c.name, feature_);
  // A point of these is a machine position: the tip's offset makes it the
  // tip centre's.
  if (kind == kKindMeasure || kind == kKindPosition || kind == kKindManualHit ||
      kind == kKindManualScan) {
    r.positional = true;
    r.tipOffset = tip_offset();
  }
  return r;
}

// done is tested before anything else, so an answer that arrives in the last turn wins over an
// interrupt, a failure or the deadline. failed may be empty. When it returns true no error is
// printed here, so the caller has to report the reason.
bool Host::wait_for(const Command* c, const std::function<bool()>& done,
                    const std::function<bool()>& failed, double seconds, const std::string& what) {
  int64_t start = vex::clock::now_ms();
  int64_t deadline = start + to_ms(seconds);
  while (!done()) {
    int64_t now = vex::clock::now_ms();
    if (interrupted) {
      error(c, what + ": interrupted");
      return false;
    }
    if (failed && failed()) return false;
    if (now >= deadline) {
      error(c, what + ": no answer within " + seconds_text(seconds) + " s");
      return false;
    }
    vex::loop::run_until(done, std::min<int64_t>(deadline - now, 50));
    upkeep();
  }
  upkeep();
  return true;
}

// Only records the end. wait_request prints the error for the request it waits on, so an end for a
// request nobody waits on, such as a manual scan, prints none.
void Host::on_request_end(CKLVinterface* callBack, const RequestEnd& end) {
  // The host's own stop: it already stopped waiting for them.
  if (end.cause == VEXLINK_END_STOPPED) return;
  if (!callBack) {
    ++machineAborts_;
    lastMachineAbort_ = end;
    return;
  }
  // An end for a request no longer in the book is dropped.
  if (Request* r = requests_.find(callBack)) r->end = end;
}

void Host::end_error(const Command& c, const RequestEnd& end) {
  bool refused = end.cause == VEXLINK_END_REFUSED || end.cause == VEXLINK_END_LINK_DOWN;
  std::string text =
      c.name + (refused ? ": the driver refused the request" : ": the driver dropped the request");
  // The driver's own words follow a colon when there are any; otherwise the cause's name stands in
  // brackets.
  text += end.text.empty() ? std::string(" (") + end_cause_name(end.cause) + ")" : ": " + end.text;
  // Counted here because this line carries extra fields and so does not go through error.
  ++errors_;
  emit(JsonObject("error")
           .text("command", c.name)
           .integer("line", c.number)
           .text("text", text)
           .text("cause", end_cause_name(end.cause))
           .id_or_null("reason_id", end.reasonId));
}

// An end marked completed does not cut the wait short: the loop goes on until the data arrives,
// the end is still reported, and the result is false. Any other end stops the wait at once.
bool Host::wait_request(Request& r, const Command& c) {
  bool ok = wait_for(
      &c, [&r] { return r.completions > 0; }, [&r] { return r.end && !r.end->completed; },
      config_.timeoutSeconds, c.name);
  if (r.end) end_error(c, *r.end);
  // Marks points that still arrive as late, and lets release_requests free the object although it
  // never completed.
  if (!ok) r.abandoned = true;
  return ok && !r.end;
}

// Without holds_call_back the host cannot tell whether the driver will still use an object, so
// nothing is freed. The manual scan is left out even after its first points, because more may
// follow until scan_end.
void Host::release_requests() {
  if (!api_.holds_call_back) return;
  requests_.release_if([this](Request& r) {
    return (r.completions > 0 || r.abandoned) && &r != scan_ && !api_.holds_call_back(&r);
  });
}

void Host::run(const Command& c) {
  // Done between commands, when no driver call is running, so no object disappears while the
  // driver is working with it.
  release_requests();
  // The branches below index c.args directly and rely on this check to have turned away commands
  // that are too short.
  std::string err = check_command(c);
  if (!err.empty()) {
    error(&c, err);
    return;
  }
  const std::string& n = c.name;
  auto p3 = [&](size_t first, double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = num(c, first + i, 0.0);
  };
  if (n == "init") return cmd_init(c);
  if (n == "close") {
    finish_queued_work(&c);
    if (interrupted) return;  // finish() stops the machine, then closes
    api_.close();
    closed_ = true;
    pump(0);
    return;
  }
  if (n == "version") {
    emit(JsonObject("version").text("text", narrow(api_.get_version())));
    return;
  }
  if (n == "tip") return cmd_tip(c);
  if (n == "move" || n == "rmove") {
    double p[3];
    p3(0, p);
    Request& r = new_request(n == "move" ? kKindMove : kKindRelativeMove, c);
    double speed = num(c, 3, Defaults::kMoveSpeed);
    if (n == "move") {
      // Only an absolute target is shifted. The distance of an rmove needs no correction, since
      // the offset is the same at both of its ends and cancels out.
      to_machine(p);
      api_.move_absolute(&r, p, tip(), speed);
    } else {
      api_.move_relative(&r, p, tip(), speed);
    }
    wait_request(r, c);
    return;
  }
  if (n == "measure") return cmd_measure(c);
  if (n == "manual") {
    Request& r = new_request(kKindManual, c);
    api_.go_manual(&r);
    wait_request(r, c);
    return;
  }
  if (n == "manual_hit") {
    Request& r = new_request(kKindManualHit, c);
    double xyz[3] = {0, 0, 0}, ijk[3] = {0, 0, 0};
    api_.manual_hit(&r, xyz, ijk, tip());
    wait_request(r, c);
    return;
  }
  if (n == "scan_begin") {
    Request& r = new_request(kKindManualScan, c);
    double xyz[3] = {0, 0, 0}, ijk[3] = {0, 0, 0};
    // This request is not waited for: the next command runs while points come in. scan_ keeps it
    // out of release_requests and out of the count in cmd_wait until scan_end.
    scan_ = &r;
    api_.begin_manual_scan(&r, xyz, ijk, tip());
    pump(0);
    return;
  }
  if (n == "scan_end") {
    api_.end_manual_scan();
    // Makes the object releasable even when the scan gave no point; points that still arrive are
    // marked late.
    if (scan_) scan_->abandoned = true;
    scan_ = nullptr;
    pump(0);
    return;
  }
  if (n == "dcc_scan") {
    Request& r = new_request(kKindDccScan, c);
    api_.begin_dcc_scan(&r, tip());
    wait_request(r, c);
    return;
  }
  if (n == "stop") {
    api_.stop_probe();
    // The driver drops every pending request without completing it.
    requests_.for_each([](Request& r) {
      // Requests already answered keep their state; the others no longer hold up a later wait
      // command.
      if (!r.completions) r.abandoned = true;
    });
    pump(0);
    return;
  }
  if (n == "in_manual") {
    int v = api_.in_manual();
    emit(JsonObject("in_manual").integer("value", v));
    return;
  }
  if (n == "circle") {
    double m[3], ctr[3];
    p3(0, m);
    p3(3, ctr);
    to_machine(m);
    // Both triples are absolute positions, so each has the offset taken off.
    to_machine(ctr);
    int large = c.args[6] == "1" ? 1 : 0;
    Request& r = new_request(kKindCircle, c);
    api_.circular_move(&r, m, ctr, large, tip(), num(c, 7, Defaults::kMoveSpeed));
    wait_request(r, c);
    return;
  }
  if (n == "rotab") {
    int direction = 2;
    parse_int(c.args[1], direction);
    Request& r = new_request(kKindRotaryTable, c);
    api_.move_rotab(&r, num(c, 0, 0.0), direction, tip(), num(c, 2, Defaults::kRotabSpeed));
    wait_request(r, c);
    return;
  }
  if (n == "position") {
    Request& r = new_request(kKindPosition, c);
    api_.read_position(&r, tip());
    wait_request(r, c);
    return;
  }
  if (n == "head") {
    Request& r = new_request(kKindHeadTurn, c);
    api_.move_ph9(&r, tip());
    wait_request(r, c);
    return;
  }
  if (n == "read_head") {
    Request& r = new_request(kKindHeadRead, c);
    api_.read_ph9(&r);
    wait_request(r, c);
    return;
  }
  if (n == "toolchange") return cmd_toolchange(c);
  if (n == "toolchanger") return cmd_toolchanger(c);
  if (n == "rack" || n == "ignore_mount") {
    std::vector<double> values;
    int intValue = 0;
    // The two commands share one driver call: number 1 passes its arguments as a list of doubles,
    // number 2 passes a single 0 or 1 and no list.
    int command = n == "rack" ? 1 : 2;
    if (command == 1) {
      for (size_t i = 0; i < c.args.size(); ++i) values.push_back(num(c, i, 0.0));
    } else {
      intValue = c.args[0] == "1" ? 1 : 0;
    }
    int* outInts = nullptr;
    double* outValues = nullptr;
    int outIntCount = 0, outValueCount = 0;
    int result = api_.execute_custom_command(
        command, nullptr, intValue, values.empty() ? nullptr : values.data(),
        static_cast<int>(values.size()), &outInts, outIntCount, &outValues, outValueCount);
    emit(JsonObject("custom_command").integer("command", command).integer("result", result));
    pump(0);
    return;
  }
  if (n == "convert") return cmd_convert(c, false);
  if (n == "to_ticks") return cmd_convert(c, true);
  if (n == "wait") return cmd_wait(c);
  if (n == "setup") {
    api_.setup_dialog(nullptr);
    pump(0);
    return;
  }
  if (n == "note") {
    emit(JsonObject("note").text("text", c.rest));
    return;
  }
  if (n == "feature") {
    // Without an argument the name is cleared, and later requests carry none.
    feature_ = c.args.empty() ? std::string() : c.args[0];
    return;
  }
  // Reached by a name that check_command accepts but no branch above handles.
  error(&c, "command '" + n + "' is not carried out by this host");
}

void Host::cmd_init(const Command& c) {
  // Both counts are read before initialize, so that events raised during that call are seen as
  // changes.
  int before = startupCompletions_;
  int linkFailures = gpibFailures_;
  silentController_ = false;
  api_.initialize();
  // Set even if the link turns out not to open, so that finish still closes the driver.
  initialised_ = true;
  closed_ = false;
  // A driver that does not export link_up is caught below instead, by the count of link message
  // boxes.
  if (api_.link_up && !api_.link_up()) {
    pump(0);  // the driver's message first
    error(&c, "init: the controller link could not be opened: " + lastBoxText_);
    return;
  }
  // Read after initialize, so only aborts from here on count as a failed start.
  int aborts = machineAborts_;
  // Checked just before wait_for's own time-out, which would not say that
  // nothing came back at all.
  const int64_t deadline = vex::clock::now_ms() + to_ms(config_.timeoutSeconds);
  wait_for(
      &c, [&] { return startupCompletions_ > before; },
      [&] {
        if (gpibFailures_ != linkFailures) {
          error(&c, "init: the controller link could not be opened");
          return true;
        }
        // The start-up programme went with the abort: it never completes.
        if (machineAborts_ != aborts) {
          error(&c, "init: the driver aborted the start-up: " + lastMachineAbort_.text);
          return true;
        }
        // Once the controller has sent any line it is not silent, only slow; returning false then
        // leaves the time-out message to wait_for.
        if (vex::clock::now_ms() < deadline || !api_.replies_received ||
            api_.replies_received() > 0)
          return false;
        silentController_ = true;
        error(&c, "init: " + controller_place() + " does not answer (nothing within " +
                      seconds_text(config_.timeoutSeconds) + " s)");
        return true;
      },
      config_.timeoutSeconds, "init");
}

void Host::cmd_tip(const Command& c) {
  const std::string& name = c.args[0];
  CKLVtip_data* t = nullptr;
  // The host's built-in tip is reused under its own name. Other names get an object on first use
  // that stays in tips_, so a repeated tip command updates the same object and the pointer in
  // activeTip stays valid.
  if (name == objects_.tip.name) {
    t = &objects_.tip;
  } else {
    auto& slot = tips_[name];
    if (!slot) {
      slot = std::make_unique<CKLVtip_data>(&objects_.interface);
      slot->name = name;
    }
    t = slot.get();
  }
  double d = num(c, 1, 0.0);
  // Tested before any value is written, so a refused command leaves the active tip as it was.
  if (d < 0) {
    error(&c, "tip: the diameter must not be negative");
    return;
  }
  t->diameter = d;
  // Angles left out keep the tip's previous values, whereas a diameter left out becomes 0.
  t->angleA = num(c, 2, t->angleA);
  t->angleB = num(c, 3, t->angleB);
  double offset[3];
  if (c.args.size() > 4 && parse_point(c.args[4], offset))
    t->offset = Point3D(offset[0], offset[1], offset[2]);
  // From here on targets use this tip's offset; requests already under way keep the one they
  // copied.
  objects_.interface.activeTip = t;
  double ab[2] = {t->angleA, t->angleB};
  double xyz[3] = {t->offset.x, t->offset.y, t->offset.z};
  emit(JsonObject("tip")
           .text("name", t->name)
           .number("diameter", t->diameter)
           .array("ab", ab, 2)
           .array("offset", xyz, 3));
}

void Host::cmd_measure(const Command& c) {
  double p[3], v[3];
  for (int i = 0; i < 3; ++i) {
    p[i] = num(c, i, 0.0);
    v[i] = num(c, 3 + i, 0.0);
  }
  double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Guards the division below, and comes before the request is made, so a refused command leaves
  // nothing pending in the book.
  if (len == 0.0) {
    error(&c, "measure: the surface normal I J K must not be zero");
    return;
  }
  // The driver gets a unit vector: (0, 0, 2) becomes (0, 0, 1). Being a direction, it is not
  // shifted by the tip offset as the point is.
  for (double& x : v) x /= len;
  to_machine(p);
  Request& r = new_request(kKindMeasure, c);
  api_.measure_point(&r, p, v, tip(), num(c, 6, Defaults::kMoveSpeed),
                     num(c, 7, Defaults::kTouchSpeed), num(c, 8, Defaults::kPrehit),
                     num(c, 9, Defaults::kRetract), num(c, 10, Defaults::kCheck));
  wait_request(r, c);
}

void Host::cmd_toolchange(const Command& c) {
  double drop[3], pick[3], mount[3];
  // "-" stands for no drop-off or no pick-up and reaches the driver as a null pointer.
  bool hasDrop = c.args[0] != "-" && parse_point(c.args[0], drop);
  bool hasPick = c.args[1] != "-" && parse_point(c.args[1], pick);
  parse_point(c.args[2], mount);
  Request& r = new_request(kKindToolChange, c);
  // The slot numbers travel on the call-back object and not as arguments, so they are set before
  // the call.
  r.dropOffSlotIndex = static_cast<int>(num(c, 6, 0.0));
  r.pickUpSlotIndex = static_cast<int>(num(c, 7, 0.0));
  api_.change_tool(&r, hasDrop ? drop : nullptr, hasPick ? pick : nullptr, mount, 0, num(c, 3, 0.0),
                   num(c, 4, 0.0), tip(), num(c, 5, Defaults::kToolChangeSpeed));
  wait_request(r, c);
}

// Each command appends a rack to the machine's chain of tool changers.
void Host::cmd_toolchanger(const Command& c) {
  int normal = workplane_direction(c.args[1]), length = workplane_direction(c.args[2]);
  // Tested before the rack is added, so a bad direction leaves the chain unchanged.
  if (normal < 0 || length < 0) {
    error(&c, "toolchanger: the directions are +X, -X, +Y, -Y, +Z or -Z");
    return;
  }
  CKLVtool_changer& changer = changers_.append(c.args[0], normal, length, num(c, 3, 0.0));
  emit(JsonObject("toolchanger")
           .text("type", changer.typeName)
           .text("normal", c.args[1])
           .text("length", c.args[2])
           .number("docking", changer.dockingSpeed)
           .integer("racks", static_cast<int>(changers_.size())));
}

// With an argument it waits that many seconds whether or not requests are pending. Without one it
// waits for the pending requests, or for a default time when there are none.
void Host::cmd_wait(const Command& c) {
  if (!c.args.empty()) {
    pump(to_ms(num(c, 0, 0.0)));
    return;
  }
  auto pendingCount = [this] {
    int n = 0;
    // The manual scan is not counted: it stays open until scan_end, which cannot run while this
    // command waits.
    requests_.for_each(
        [&](Request& r) { n += !r.completions && !r.abandoned && !r.end && &r != scan_; });
    return n;
  };
  if (pendingCount() == 0) {
    pump(to_ms(Defaults::kWaitSeconds));
    return;
  }
  wait_for(
      &c, [&] { return pendingCount() == 0; }, {}, config_.timeoutSeconds, "wait");
}

void Host::cmd_convert(const Command& c, bool toTicks) {
  if (toTicks ? !api_.to_ticks : !api_.convert) {
    error(&c, c.name + ": the driver does not export this conversion");
    return;
  }
  double xyz[3] = {0.0, 0.0, 0.0};
  // to_ticks reads its input from xyz and leaves its result there; convert parses the rest of the
  // command line and writes its result into xyz.
  if (toTicks) {
    for (int i = 0; i < 3; ++i) xyz[i] = num(c, i, 0.0);
    api_.to_ticks(xyz, tip());
  } else {
    api_.convert(c.rest.c_str(), xyz, tip());
  }
  emit(JsonObject(toTicks ? "to_ticks" : "convert").array("xyz", xyz, 3));
}

void Host::wait_for_input(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The poll itself never waits. The time passes in pump, which keeps the driver running, so
    // input is noticed about 50 ms late at most.
    if (::poll(&p, 1, 0) != 0 || interrupted) return;  // data, end, error: read() tells
    pump(50);
  }
}

// Returns at once when the driver does not export pending_work. An interrupt or the deadline
// prints an error and returns, and the caller then goes on with its own shutdown steps.
void Host::finish_queued_work(const Command* c) {
  if (!initialised() || !api_.pending_work) return;
  // A controller that never answered will not take the queued work either:
  // init has said so, and the close does not wait for it a second time.
  if (silentController_ && api_.replies_received && api_.replies_received() == 0) return;
  const int64_t deadline = vex::clock::now_ms() + to_ms(config_.timeoutSeconds);
  auto done = [this] { return api_.pending_work() == 0; };
  while (!done()) {
    int64_t now = vex::clock::now_ms();
    if (interrupted) {
      error(c, "close: interrupted while the queued controller work ran");
      return;
    }
    if (now >= deadline) {
      error(c, "close: the queued controller work did not finish within " +
                   seconds_text(config_.timeoutSeconds) + " s; the driver is closed without it");
      return;
    }
    vex::loop::run_until(done, std::min<int64_t>(deadline - now, 50));
    upkeep();
  }
  upkeep();
}

void Host::finish(bool wasInterrupted, const std::string& logPath) {
  if (initialised()) {
    if (!wasInterrupted) finish_queued_work(nullptr);
    // interrupted is read again because it may have been set while the queued work ran.
    if (wasInterrupted || interrupted) {
      // Leave the machine standing in manual mode, not halfway through a
      // move: the stop sequence takes a few seconds. A second interrupt ends
      // the wait.
      interrupted = 0;
      emit(
          JsonObject("note").text("text", "stopping the machine; interrupt again to quit at once"));
      api_.stop_probe();
      // Ends before the 8000 ms are over if another interrupt comes.
      pump(kStopSequenceMs);
    }
    api_.close();
    closed_ = true;
  }
  // Forced so that a last position still held back by the interval is printed, and done here so
  // that the end line stays last.
  flush_readouts(true);
  JsonObject o("end");
  o.integer("errors", errors_);
  if (logPath.empty()) {
    o.null("log");
  } else {
    o.text("log", logPath);
  }
  emit(o);
}

}  // namespace vexhost
