/*
 * Keeps the state behind an operator's display: script commands, driver events and printed JSON
 * lines go in, while a point table, an event log, a position note and CSV text come out.
 * command_started sets the context (tip radius, feature, approach vector) that add_point copies
 * into the points that follow, and parks any motion as pending. command_finished applies that
 * motion to the displayed position unless an error line arrived in between, so on_line has to be
 * fed before the command is closed. For a hit, on_event must run before on_machine_event, because
 * the latter names the point by the number of points already stored.
 */
#include "platform/host/operator_window.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "driver/host_api/host_services.h"
#include "driver/host_api/request_kinds.h"
#include "platform/host/triple.h"

namespace vex::host {
namespace {

// Accepts only text that is a finite number from start to end: "12mm", "nan" and an overflowing
// "1e999" all fail. On failure out keeps its old value, which callers rely on for their defaults.
bool number(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  return true;
}

double length(const Xyz& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

std::optional<Xyz> unit(const Xyz& v) {
  double l = length(v);
  // Written as a negation so that a NaN length is refused along with zero.
  if (!(l > 0)) return std::nullopt;
  return Xyz{v[0] / l, v[1] / l, v[2] / l};
}

std::string fixed(double v, const char* format = "%.4f") {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string xyz_text(const Xyz& p) {
  return fixed(p[0]) + "  " + fixed(p[1]) + "  " + fixed(p[2]);
}

bool blank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Four hex digits at s[i..]; -1 when they are not.
long hex4(const std::string& s, size_t i) {
  // Checked first because the four characters are read without further bounds tests.
  if (i + 4 > s.size()) return -1;
  char digits[5] = {s[i], s[i + 1], s[i + 2], s[i + 3], 0};
  char* end = nullptr;
  long v = std::strtol(digits, &end, 16);
  return *end == '\0' ? v : -1;
}

// The string value of "key" in one of the host's JSON lines; empty when the
// line has none. Inside a JSON string a quote is escaped, so the pattern
// cannot be found inside another value.
std::optional<std::string> json_text(const std::string& line, const std::string& key) {
  // The match is exact: a space after the colon, or a value that is not a string, counts as no
  // such key.
  const std::string pattern = "\"" + key + "\":\"";
  size_t i = line.find(pattern);
  if (i == std::string::npos) return std::nullopt;
  std::string out;
  for (i += pattern.size(); i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character leaves the string unfinished, which ends in nullopt like a
    // missing closing quote.
    if (++i >= line.size()) break;
    switch (char e = line[i]) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        // Here i stands on the 'u'. Adding 4 puts it on the last hex digit, and the loop's own
        // increment then steps past it.
        long cp = hex4(line, i + 1);
        if (cp < 0) return std::nullopt;
        i += 4;
        long low = cp >= 0xD800 && cp < 0xDC00 && line.compare(i + 1, 2, "\\u") == 0
                       ? hex4(line, i + 3)
                       : -1;
        if (low >= 0xDC00 && low < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        append_utf8(out, static_cast<unsigned long>(cp));
        break;
      }
      default:
        out += e;  // \" \\ \/
    }
  }
  return std::nullopt;
}

std::string answer_text(const Event& e) {
  int style = e.ints.empty() ? 0 : e.ints[0];
  if (style == 0) return "OK";
  return e.result == kHostButtonOk ? "Yes" : "No";
}

// The test of e.xyz is part of the contract: on_event dereferences the position of a hit without
// checking again.
bool is_hit(const Event& e) {
  return e.kind == EventKind::StorePoint && e.xyz &&
         (e.id == kKindMeasure || e.id == kKindManualHit);
}

// Three numbers of a command: "X Y Z" from args[first], or "X,Y,Z" in one.
std::optional<Xyz> three(const std::vector<std::string>& args, size_t first) {
  if (args.size() < first + 3) return std::nullopt;
  Xyz v{};
  for (size_t k = 0; k < 3; ++k)
    if (!number(args[first + k], v[k])) return std::nullopt;
  return v;
}

std::optional<Xyz> comma_triple(const std::string& text) {
  static const char* const kNames[3] = {"X", "Y", "Z"};
  Xyz v{};
  // An empty return from parse_triple is taken as success; any text means the triple is unusable.
  if (!parse_triple(text, kNames, number, v.data()).empty()) return std::nullopt;
  return v;
}

}  // namespace

// An empty list and a lone name both succeed; the caller tells them apart by out.name. On failure
// out is reset, so a half-filled feature never escapes.
bool parse_feature(const std::vector<std::string>& args, NominalFeature& out, std::string* why) {
  out = NominalFeature();
  if (args.empty()) return true;
  out.name = args[0];
  if (args.size() == 1) return true;
  auto fail = [&](const std::string& text) {
    // command_started passes null here, as it needs only the verdict.
    if (why) *why = text;
    out = NominalFeature();
    return false;
  };
  std::vector<double> v;
  for (size_t i = 1; i < args.size(); ++i) {
    double d = 0;
    // The count includes the feature's name: in "sphere 1 x" the bad word is reported as argument
    // 3. Numbers are checked before the name, so this message comes first when both are wrong.
    if (!number(args[i], d))
      return fail("argument " + std::to_string(i + 1) + " ('" + args[i] + "') is not a number");
    v.push_back(d);
  }
  if (out.name == "sphere") {
    if (v.size() != 4) return fail("a nominal sphere is X Y Z D");
    if (!(v[3] > 0)) return fail("the sphere's diameter must be above 0");
    out.shape = NominalFeature::Shape::Sphere;
    out.point = {v[0], v[1], v[2]};
    out.diameter = v[3];
    return true;
  }
  if (out.name == "plane") {
    if (v.size() != 6) return fail("a nominal plane is X Y Z I J K");
    // Scaled to length 1 (0 0 2 becomes 0 0 1) because deviation uses the dot product with it
    // directly as a distance.
    auto n = unit({v[3], v[4], v[5]});
    if (!n) return fail("the plane's normal I J K must not be zero");
    out.shape = NominalFeature::Shape::Plane;
    out.point = {v[0], v[1], v[2]};
    out.normal = *n;
    return true;
  }
  return fail("only a sphere (X Y Z D) or a plane (X Y Z I J K) takes a nominal");
}

std::optional<double> deviation(const NominalFeature& f, const Xyz& c, double tipRadius) {
  const Xyz d{c[0] - f.point[0], c[1] - f.point[1], c[2] - f.point[2]};
  switch (f.shape) {
    case NominalFeature::Shape::Sphere:
      // With a diameter of 20, a tip radius of 2 and the ball centre 12.01 from the sphere's
      // centre, this gives 12.01 - 10 - 2 = +0.01.
      return length(d) - f.diameter / 2 - tipRadius;
    case NominalFeature::Shape::Plane:
      // The signed distance along the normal, less the radius: a ball of radius 2 whose centre is
      // 1.98 above the plane gives -0.02.
      return d[0] * f.normal[0] + d[1] * f.normal[1] + d[2] * f.normal[2] - tipRadius;
    case NominalFeature::Shape::None:
      break;
  }
  return std::nullopt;
}

std::string clock_text(int64_t ms) {
  return fixed(static_cast<double>(ms) / 1000.0, "%.3f s");
}

void OperatorWindowModel::command_started(const std::string& name,
                                          const std::vector<std::string>& args,
                                          const std::string& text, int64_t) {
  ++started_;
  running_ = true;
  failedDuringCommand_ = false;
  command_ = text;
  // Cleared for each command so that a point without its own vector cannot inherit one from an
  // earlier measure.
  commandVector_.reset();
  start_motion(name, args);
  // Arguments 4 to 6 hold the approach vector. If one is not a number, or all are zero, the
  // command simply has no vector.
  if (name == "measure" && args.size() >= 6) {
    Xyz v{};
    bool ok = true;
    for (int k = 0; k < 3; ++k) ok = ok && number(args[3 + k], v[k]);
    if (ok) commandVector_ = unit(v);
  } else if (name == "tip" && !args.empty()) {
    tip_ = args[0];
    double d = 0;
    // The argument is a diameter, so 4 gives a radius of 2; a missing, unreadable or non-positive
    // one gives 0. Unlike the tip's offset, name and radius take effect at once, not when the
    // command ends.
    tipRadius_ = args.size() > 1 && number(args[1], d) && d > 0 ? d / 2 : 0.0;
  } else if (name == "feature") {
    NominalFeature f;
    // Any feature command ends the previous feature, even a badly stated one, so later points are
    // not compared with the wrong nominal.
    feature_ = -1;
    if (parse_feature(args, f, nullptr) && !f.name.empty()) {
      features_.push_back(f);
      feature_ = static_cast<int>(features_.size()) - 1;
    }
  }
}

void OperatorWindowModel::start_motion(const std::string& name,
                                       const std::vector<std::string>& args) {
  // Only records what the command would change; position_ and activeOffset_ stay as they are until
  // finish_motion.
  moveTarget_.reset();
  tipChange_.reset();
  if (name == "move" || name == "rmove") {
    moveTarget_ = three(args, 0);
    moveRelative_ = name == "rmove";
    // An absolute move's end point is the tip centre's; the machine's is
    // that less the tip's offset, as the host converts it.
    if (moveTarget_ && !moveRelative_)
      for (int k = 0; k < 3; ++k) (*moveTarget_)[k] -= activeOffset_[k];
  } else if (name == "tip" && !args.empty()) {
    tipChange_.emplace(args[0], args.size() > 4 ? comma_triple(args[4]) : std::nullopt);
  }
}

void OperatorWindowModel::command_finished(int64_t nowMs) {
  running_ = false;
  // After an error the end point is unknown, so the pending motion is dropped and the last known
  // position stays on display.
  if (!failedDuringCommand_) finish_motion(nowMs);
  moveTarget_.reset();
  tipChange_.reset();
}

void OperatorWindowModel::finish_motion(int64_t nowMs) {
  if (tipChange_) {
    // A tip named without a readable offset keeps the one stored for it earlier; a tip not seen
    // before starts at zero.
    auto it = std::find_if(tipOffsets_.begin(), tipOffsets_.end(),
                           [&](const auto& t) { return t.first == tipChange_->first; });
    if (it == tipOffsets_.end())
      it = tipOffsets_.insert(tipOffsets_.end(), {tipChange_->first, {}});
    if (tipChange_->second) it->second = *tipChange_->second;
    activeOffset_ = it->second;
  }
  if (!moveTarget_) return;
  if (!moveRelative_) {
    // A commanded end point says nothing about the head angles, so they are left empty.
    position_ = KnownPosition{*moveTarget_, std::nullopt, "move", nowMs};
  } else if (position_) {
    // Relative to a position that is itself known.
    for (int k = 0; k < 3; ++k) position_->xyz[k] += (*moveTarget_)[k];
    position_->ab.reset();
    position_->source = "move";
    position_->atMs = nowMs;
  }
}

void OperatorWindowModel::on_machine_event(const Event& e, int64_t nowMs) {
  if (!e.xyz) return;
  std::string source;
  if (e.kind == EventKind::UpdateReadouts) {
    source = "readout";
  } else if (is_hit(e) || e.kind == EventKind::AddManualHit) {
    // Matches the number in the point table only once add_point has stored this hit: the first hit
    // then reads "point 1".
    source = "point " + std::to_string(points_.size());
  } else if (e.kind == EventKind::StorePoint) {
    source = e.id == kKindPosition ? "position read" : "stored position";
  } else {
    return;
  }
  position_ = KnownPosition{*e.xyz, e.ab, std::move(source), nowMs};
}

std::string OperatorWindowModel::position_note(int64_t nowMs) const {
  if (!position_) return {};
  if (position_live(nowMs)) return "live readout";
  return "last known: " + position_->source + " at " + clock_text(position_->atMs);
}

void OperatorWindowModel::add_event(int64_t nowMs, std::string kind, std::string text) {
  events_.push_back({nowMs, std::move(kind), std::move(text)});
  // Counts rows that are later dropped too: after 2001 events the total is 2001 while 2000 rows
  // remain.
  ++eventsTotal_;
  while (events_.size() > kMaxEvents) events_.pop_front();
}

void OperatorWindowModel::add_point(const Xyz& xyz, const std::optional<Xyz>& ijk, int64_t nowMs) {
  MeasuredPoint p;
  // Numbers stay unique because points are only ever appended.
  p.number = static_cast<int>(points_.size()) + 1;
  p.command = command_;
  p.xyz = xyz;
  // The vector reported with the hit wins over the one written in the command.
  p.ijk = ijk ? ijk : commandVector_;
  p.tip = tip_;
  p.timeMs = nowMs;
  if (feature_ >= 0) {
    const NominalFeature& f = features_[static_cast<size_t>(feature_)];
    p.feature = f.name;
    p.deviation = deviation(f, xyz, tipRadius_);
  }
  lastPoint_ = xyz;
  std::string text = "Point " + std::to_string(p.number) + " measured at " + xyz_text(xyz);
  if (p.deviation)
    text += " (" + p.feature + ", deviation " + fixed(*p.deviation, "%+.4f") + " mm)";
  // The move comes after the text is built, since the text still reads p.
  points_.push_back(std::move(p));
  add_event(nowMs, "Point", text);
}

void OperatorWindowModel::on_event(const Event& e, int64_t nowMs) {
  switch (e.kind) {
    case EventKind::StorePoint:
      if (is_hit(e)) add_point(*e.xyz, e.ijk, nowMs);
      break;
    case EventKind::AddManualHit:
      if (e.xyz) add_point(*e.xyz, e.ijk, nowMs);
      break;
    case EventKind::StatusMessage: {
      std::string text = blank(e.text) ? std::string() : e.text;
      // A repeated message adds no row. Clearing the status updates status_ silently, so the same
      // text after a clear is logged again.
      if (text == status_) break;
      status_ = text;
      if (!text.empty()) add_event(nowMs, "Status", text);
      break;
    }
    case EventKind::MessageBox: {
      bool question = !e.ints.empty() && e.ints[0] != 0;
      add_event(nowMs, question ? "Question" : "Message", e.text + " (" + answer_text(e) + ")");
      break;
    }
    case EventKind::OperatorMessage:
      add_event(nowMs, "Operator", e.text);
      break;
    case EventKind::StartupComplete:
      add_event(nowMs, "Start-up", "The controller is started");
      break;
    default:
      break;
  }
}

void OperatorWindowModel::on_line(const std::string& line, int64_t nowMs) {
  auto event = json_text(line, "event");
  if (!event) return;
  if (*event == "error") {
    // Stays set until the next command starts, and makes command_finished discard the pending
    // motion.
    failedDuringCommand_ = true;
    add_event(nowMs, "Error", json_text(line, "text").value_or(""));
  } else if (*event == "note") {
    add_event(nowMs, "Note", json_text(line, "text").value_or(""));
  }
}

std::string OperatorWindowModel::last_point_text() const {
  return lastPoint_ ? xyz_text(*lastPoint_) : "-";
}

std::string OperatorWindowModel::progress_text() const {
  if (started_ == 0) return {};
  std::string text = "command " + std::to_string(started_);
  if (total_ > 0) text += " of " + std::to_string(total_);
  return text;
}

namespace {

// A CSV field: quoted when it holds a separator, a quote or a line end.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    // Quotes inside a quoted field are doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string OperatorWindowModel::csv() const {
  std::string out = "number,command,x,y,z,i,j,k,tip,time_s,feature,deviation\n";
  for (const MeasuredPoint& p : points_) {
    out += std::to_string(p.number) + "," + csv_field(p.command);
    for (double v : p.xyz) out += "," + fixed(v);
    // A point without a vector still writes three empty fields, which keeps the later columns
    // under their headings.
    for (int k = 0; k < 3; ++k) out += "," + (p.ijk ? fixed((*p.ijk)[k], "%.6f") : "");
    out += "," + csv_field(p.tip) + "," + fixed(static_cast<double>(p.timeMs) / 1000.0, "%.3f");
    out += "," + csv_field(p.feature) + "," + (p.deviation ? fixed(*p.deviation) : "") + "\n";
  }
  return out;
}

}  // namespace vex::host
