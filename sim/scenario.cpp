/*
 * Turns the text of a scenario into settings, fault rules and timed actions, and installs part of
 * them on a running simulator. parse_scenario() strips comments, tracks the current section and
 * hands each remaining line to Parser::line(), which passes it to the method for that section; the
 * results gather in one Scenario. The first bad line ends the parse with its line number and a
 * reason, so a half-filled Scenario is not returned. load_scenario() puts a bounded file read in
 * front of this. apply_scenario() then sets the geometry error and fault rules and schedules the
 * actions on the machine's clock, relative to a start time.
 */
#include "sim/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "driver/host_api/bounded_file.h"
#include "sim/controller.h"

namespace vex::sim {
namespace {

bool blank(char c) {
  // The cast matters where char is signed: isspace() is undefined for negative values other than
  // EOF, which bytes above 0x7F would give.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Every blank the C locale knows, vertical tab and form feed included, so that
// a line of blanks is empty here and in words().
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  // For a text of blanks, a runs up to b and the result is empty.
  return s.substr(a, b - a);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits at runs of blanks, so no word is empty and a blank text gives an empty list. Callers must
// check the size before they index.
std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The whole text is one finite number.
bool to_double(const std::string& s, double& out) {
  // strtod() skips leading blanks by itself; refusing them here keeps to the rule that the whole
  // text is the number.
  if (s.empty() || blank(s[0])) return false;
  char* end = nullptr;
  // strtod() sets errno on a range error but does not reset it on success, so an old ERANGE would
  // otherwise spoil a good number.
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  // The end check refuses "12mm" and the isfinite() check refuses "inf" and "nan", which strtod()
  // itself accepts. By now out has been written even when the result is false, so a caller must
  // not use it after a failure.
  return end == s.c_str() + s.size() && errno != ERANGE && std::isfinite(out);
}

// The whole text is one integer within [lo, hi].
bool to_int(const std::string& s, int64_t& out, int64_t lo = std::numeric_limits<int64_t>::min(),
            int64_t hi = std::numeric_limits<int64_t>::max()) {
  if (s.empty() || blank(s[0])) return false;
  char* end = nullptr;
  errno = 0;
  // Base 10 is fixed: "010" is ten, and "0x10" stops at the x and fails the end check. Unlike
  // to_double(), out stays untouched on failure.
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (end != s.c_str() + s.size() || errno == ERANGE || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Succeeds for exactly n numbers: with n = 3, both "1 2" and "1 2 3 4" fail. After a true result,
// indexes 0 to n-1 of out are valid, which the callers rely on.
bool numbers(const std::string& v, size_t n, std::vector<double>& out) {
  out.clear();
  for (const std::string& w : words(v)) {
    double d;
    if (!to_double(w, d)) return false;
    out.push_back(d);
  }
  return out.size() == n;
}

bool to_bool(const std::string& v, bool& out) {
  std::string l = lower(v);
  // The comma expression assigns out first and then returns true, meaning "recognised", whichever
  // value was read.
  if (l == "true" || l == "yes" || l == "on" || l == "1") return out = true, true;
  if (l == "false" || l == "no" || l == "off" || l == "0") return out = false, true;
  return false;
}

// Longest time a scenario names: the int range of milliseconds (24 days),
// far beyond any run, and safe to add to the clock.
constexpr int64_t kMaxMs = INT_MAX;
// The slowest speed the controller runs at (mm/s or degrees/s).
constexpr double kMinSpeed = 0.01;
// Error numbers are asked for their text with four digits.
constexpr int64_t kMaxErrorNumber = 9999;

// Collects the settings in sc and the latest reason for a refusal in err. The methods return true
// on success; on false, err is set and sc may be partly changed, so the caller has to drop it.
struct Parser {
  Scenario sc;
  std::string err;

  bool vec(const std::string& v, Vec3& out) {
    std::vector<double> n;
    if (!numbers(v, 3, n)) return fail("three numbers expected");
    out = {n[0], n[1], n[2]};
    return true;
  }
  // Each component must differ from zero by itself: "1 0 1" is refused, while "1 -1 1" passes. The
  // temporary keeps out unchanged on a refusal.
  bool nonzero_vec(const std::string& v, Vec3& out) {
    Vec3 t;
    if (!vec(v, t)) return false;
    if (t.x == 0 || t.y == 0 || t.z == 0) return fail("three non-zero numbers expected");
    out = t;
    return true;
  }
  // Returns false in all cases, so a caller can write "return fail(...)" or "condition ||
  // fail(...)" and leave with the reason recorded.
  bool fail(const std::string& why) {
    err = why;
    return false;
  }
  bool num(const std::string& v, double& out) {
    if (!to_double(trim(v), out)) return fail("a number expected");
    return true;
  }
  // A number of at least min (above min when strict).
  bool num_from(const std::string& v, double min, bool strict, double& out) {
    double d;
    if (!num(v, d)) return false;
    // With min 0, the strict form refuses 0 and the other accepts it: accel = 0 fails, prehit = 0
    // passes.
    if (strict ? !(d > min) : !(d >= min)) {
      char buf[64];
      // Gives, for example, "a number of at least 0.01 expected" for a speed, or "a number above 0
      // expected" in the strict form.
      std::snprintf(buf, sizeof buf, "a number %s %g expected", strict ? "above" : "of at least",
                    min);
      return fail(buf);
    }
    out = d;
    return true;
  }
  bool speed(const std::string& v, double& out) { return num_from(v, kMinSpeed, false, out); }
  bool length(const std::string& v, double& out) { return num_from(v, 0, false, out); }
  bool ms(const std::string& v, int64_t& out) {
    // The limit also guarantees that an accepted time fits an int, which the delay rule in fault()
    // needs for its cast.
    if (!to_int(trim(v), out, 0, kMaxMs))
      return fail("a time in milliseconds 0.." + std::to_string(kMaxMs) + " expected");
    return true;
  }
  bool flag(const std::string& v, bool& out) {
    if (!to_bool(trim(v), out)) return fail("true or false expected");
    return true;
  }

  // Writes straight into the machine configuration. A setting that is not named keeps its default,
  // and one given twice keeps the later value.
  bool machine(const std::string& k, const std::string& v) {
    MachineConfig& m = sc.machine;
    if (k == "travel_min") return vec(v, m.travel_min);
    if (k == "travel_max") return vec(v, m.travel_max);
    if (k == "start") return vec(v, m.start);
    if (k == "home") return vec(v, m.home);
    if (k == "homed") return flag(v, m.homed);
    if (k == "scale") return nonzero_vec(v, m.scale);
    if (k == "max_speed") return speed(v, m.max_speed);
    if (k == "speed") return speed(v, m.speed);
    if (k == "touch_speed") return speed(v, m.touch_speed);
    if (k == "jog_speed") return speed(v, m.jog_speed);
    // Strictly above zero, because the ramps lengthen a move by speed/accel: 100 mm/s at 1000
    // mm/s^2 adds 0.1 s, and zero would have no finite ramp time.
    if (k == "accel") return num_from(v, 0, true, m.accel);
    if (k == "settle_ms") return ms(v, m.settle_ms);
    if (k == "min_move_ms") return ms(v, m.min_move_ms);
    if (k == "latch_ms") return ms(v, m.latch_ms);
    if (k == "homing_ms") return ms(v, m.homing_ms);
    if (k == "dock_ms") return ms(v, m.dock_ms);
    if (k == "tip_radius") return length(v, m.tip_radius);
    if (k == "tip_offset") return vec(v, m.tip_offset);
    if (k == "stylus_length") return length(v, m.stylus_length);
    if (k == "check_distance") return length(v, m.check_distance);
    if (k == "prehit") return length(v, m.prehit);
    if (k == "retract") return length(v, m.retract);
    if (k == "wrist_speed") return speed(v, m.wrist_speed);
    if (k == "rotary_speed") return speed(v, m.rotary_speed);
    if (k == "rotary_scale") return num_from(v, 0, true, m.rotary_scale);
    if (k == "strict_dcc") return flag(v, m.strict_dcc);
    if (k == "drives") return flag(v, m.drives_on);
    if (k == "wrist") {
      std::string w = lower(trim(v));
      if (w == "none")
        m.wrist = Wrist::None;
      else if (w == "dse")
        m.wrist = Wrist::Dse;
      else if (w == "rds")
        m.wrist = Wrist::Rds;
      else
        return fail("wrist is none, dse or rds");
      return true;
    }
    return fail("unknown machine setting \"" + k + "\"");
  }

  bool part(const std::string& k, const std::string& v) {
    std::vector<double> n;
    // The first line of the part section removes the built-in workpiece, so the listed solids
    // replace it rather than join it. The flag keeps later lines, also those under a second [part]
    // header, from clearing again.
    if (!sc.custom_part) {
      sc.part.clear();
      sc.custom_part = true;
    }
    if (k == "sphere") {
      // numbers() has to be tested first: n[3] exists only once four numbers were read.
      if (!numbers(v, 4, n) || n[3] <= 0) return fail("sphere: centre x y z and a radius > 0");
      sc.part.add(Solid::sphere({n[0], n[1], n[2]}, n[3]));
      return true;
    }
    if (k == "plane") {
      // The normal need not have unit length, but it must have a direction, so three zeros are
      // refused.
      if (!numbers(v, 6, n) || (n[3] == 0 && n[4] == 0 && n[5] == 0))
        return fail("plane: point x y z and a non-zero outward normal");
      sc.part.add(Solid::plane({n[0], n[1], n[2]}, {n[3], n[4], n[5]}));
      return true;
    }
    if (k == "box") {
      if (!numbers(v, 6, n)) return fail("box: two corners x y z");
      sc.part.add(Solid::box({n[0], n[1], n[2]}, {n[3], n[4], n[5]}));
      return true;
    }
    if (k == "cylinder") {
      if (!numbers(v, 8, n) || n[6] <= 0 || n[7] <= 0 || (n[3] == 0 && n[4] == 0 && n[5] == 0))
        return fail("cylinder: base x y z, axis x y z, radius > 0, length > 0");
      sc.part.add(Solid::cylinder({n[0], n[1], n[2]}, {n[3], n[4], n[5]}, n[6], n[7]));
      return true;
    }
    // The clearing above has already done the work, and the value is ignored. The line still needs
    // its "=" to get here. Solids named before or after it stay in the part.
    if (k == "none") return true;
    return fail("unknown solid \"" + k + "\"");
  }

  // Settings are stored whatever the model is, and model may come before or after them.
  // apply_scenario() later uses those of the chosen model.
  bool geometry(const std::string& k, const std::string& v) {
    if (k == "model") {
      std::string m = lower(trim(v));
      if (m == "none")
        sc.error_model = GeometryError::Model::None;
      else if (m == "parametric")
        sc.error_model = GeometryError::Model::Parametric;
      else if (m == "grid")
        sc.error_model = GeometryError::Model::Grid;
      else if (m == "kinematic")
        sc.error_model = GeometryError::Model::Kinematic;
      else
        return fail("model is none, parametric, grid or kinematic");
      return true;
    }
    for (int a = 0; a < 3; ++a)
      for (int f = 0; f < 6; ++f) {
        // Tries the names of all 18 error functions, six for each of three axes. k arrives in
        // lower case from line(), so a name from key() matches only if it has no capitals.
        if (k != KinematicError::key(a, f)) continue;
        std::string why;
        if (!ErrorFunction::parse(v, sc.kinematic.f[a][f], &why)) return fail(k + ": " + why);
        return true;
      }
    if (k == "scale_ppm") return vec(v, sc.scale_ppm);
    if (k == "squareness_urad") return vec(v, sc.squareness_urad);
    if (k == "offset") return vec(v, sc.error_offset);
    if (k == "grid_file") {
      sc.grid_file = trim(v);
      // Yields true for a name; for an empty one, fail() records the reason and yields false.
      return !sc.grid_file.empty() || fail("a file name expected");
    }
    if (k == "grid_offset") return vec(v, sc.grid_offset);
    return fail("unknown geometry_error setting \"" + k + "\"");
  }

  // "slot = N X Y Z" (empty) or "slot = N X Y Z OX OY OZ" (holding a probe
  // whose tip offset is OX OY OZ); "tolerance = MM".
  bool rack(const std::string& k, const std::string& v) {
    // The rack has its own section in the text but lives in the machine configuration. Slot lines
    // add up, while a repeated tolerance replaces the earlier one.
    MachineConfig& m = sc.machine;
    if (k == "tolerance") return length(v, m.rack_tolerance);
    if (k != "slot") return fail("unknown rack setting \"" + k + "\"");
    std::istringstream in(v);
    RackSlot slot;
    if (!(in >> slot.number >> slot.point.x >> slot.point.y >> slot.point.z))
      return fail("slot = N X Y Z [OX OY OZ] expected");
    if (in >> slot.probe.x) {
      if (!(in >> slot.probe.y >> slot.probe.z)) return fail("slot = N X Y Z [OX OY OZ] expected");
      slot.occupied = true;
    }
    std::string rest;
    if (in >> rest) return fail("slot = N X Y Z [OX OY OZ] expected");
    m.rack.push_back(slot);
    return true;
  }

  bool ph9(const std::string& k, const std::string& v) {
    Ph9Config& p = sc.ph9;
    if (k == "a_min") return num(v, p.a_min);
    if (k == "a_max") return num(v, p.a_max);
    if (k == "b_min") return num(v, p.b_min);
    if (k == "b_max") return num(v, p.b_max);
    if (k == "step") return length(v, p.step);
    if (k == "speed") return speed(v, p.speed);
    if (k == "xoff_while_turning") return flag(v, p.xoff_while_turning);
    return fail("unknown ph9 setting \"" + k + "\"");
  }

  bool pad(const std::string& v, int& out) {
    int64_t n;
    // GPIB primary addresses end at 30, as 31 is taken by the untalk and unlisten commands.
    if (!to_int(trim(v), n, 0, 30)) return fail("a bus address 0..30 expected");
    out = static_cast<int>(n);
    return true;
  }

  // "#n" after a keyword: which occurrence; none means every one.
  bool occurrence(const std::vector<std::string>& w, size_t i, int& out) {
    // Zero stands for "every occurrence" and is the result when the mark is absent. In "drop X #2"
    // the mark is word i = 2 and gives 2.
    out = 0;
    if (i >= w.size()) return true;
    if (w[i].size() < 2 || w[i][0] != '#') return fail("\"#n\" expected");
    int64_t n;
    // Starts at 1, so "#0" is refused and cannot be mistaken for the value that means every
    // occurrence.
    if (!to_int(w[i].substr(1), n, 1, INT_MAX))
      return fail("\"#n\" expected, n 1.." + std::to_string(INT_MAX));
    out = static_cast<int>(n);
    // The mark must be the last word of the rule; this catches trailing words for the rule forms
    // that end in an occurrence.
    return i + 1 == w.size() || fail("unexpected words after \"" + w[i] + "\"");
  }

  std::string keyword(const std::string& w) { return command_keyword(w); }

  // Handles two kinds of line. Those with "at <ms>" become actions and return from within their
  // branch; the others fill r, fall through to the common checks at the end and join the fault
  // rules. A new rule kind must leave r complete before it gets there.
  bool fault(const std::string& line) {
    std::vector<std::string> w = words(line);
    if (w.empty()) return fail("a fault rule expected");
    FaultRule r;
    ScenarioAction a;
    int64_t n = 0;
    std::string k = lower(w[0]);
    // Takes the index of the word "at" and demands that exactly one word, the time, follows. For
    // "error 7 at 500" i is 2, the time is word 3 and the size must be 4.
    auto at_time = [&](size_t i) {
      if (i + 1 >= w.size() || lower(w[i]) != "at") return fail("\"at <ms>\" expected");
      return ms(w[i + 1], a.at_ms) && (i + 2 == w.size() || fail("unexpected words"));
    };
    if (k == "error") {
      // Both forms have at least four words, so words 2 and 3 can be read below without another
      // size check.
      if (w.size() < 4) return fail("error <number> at <ms> | on <command> [#n]");
      if (!to_int(w[1], n, 1, kMaxErrorNumber))
        return fail("an error number 1.." + std::to_string(kMaxErrorNumber) + " expected");
      if (lower(w[2]) == "at") {
        a.kind = ScenarioAction::Kind::Error;
        a.number = static_cast<int>(n);
        if (!at_time(2)) return false;
        sc.actions.push_back(a);
        return true;
      }
      if (lower(w[2]) != "on") return fail("error <number> at <ms> | on <command> [#n]");
      r.kind = FaultRule::Kind::ErrorOn;
      r.value = static_cast<int>(n);
      r.keyword = keyword(w[3]);
      if (!occurrence(w, 4, r.occurrence)) return false;
    } else if (k == "miss") {
      if (w.size() < 3 || lower(w[1]) != "on") return fail("miss on <command> [#n]");
      r.kind = FaultRule::Kind::MissOn;
      r.keyword = keyword(w[2]);
      if (!occurrence(w, 3, r.occurrence)) return false;
    } else if (k == "drop" || k == "garble") {
      if (w.size() < 2) return fail(k + " <command> [#n]");
      r.kind = k == "drop" ? FaultRule::Kind::DropReply : FaultRule::Kind::GarbleReply;
      r.keyword = keyword(w[1]);
      if (!occurrence(w, 2, r.occurrence)) return false;
    } else if (k == "delay") {
      if (w.size() < 3) return fail("delay <command> <ms> [#n]");
      // The time stands between the command and the mark, so the occurrence is looked for at word
      // 3: "delay X 250 #2" delays the second X by 250 ms.
      if (!ms(w[2], n)) return false;
      r.kind = FaultRule::Kind::DelayReply;
      r.keyword = keyword(w[1]);
      // No value is lost in the cast, since ms() accepts nothing above INT_MAX.
      r.value = static_cast<int>(n);
      if (!occurrence(w, 3, r.occurrence)) return false;
    } else if (k == "timeout") {
      if (w.size() >= 3 && lower(w[1]) == "on") {
        r.kind = FaultRule::Kind::TimeoutOn;
        r.keyword = keyword(w[2]);
        if (!occurrence(w, 3, r.occurrence)) return false;
      } else if (w.size() == 6 && (lower(w[1]) == "writes" || lower(w[1]) == "reads") &&
                 lower(w[2]) == "from" && lower(w[4]) == "to") {
        // A window names a direction and a time span instead of a command, so keyword stays empty;
        // the checks at the end allow for that.
        r.kind = lower(w[1]) == "writes" ? FaultRule::Kind::TimeoutWrites
                                         : FaultRule::Kind::TimeoutReads;
        if (!ms(w[3], r.from_ms) || !ms(w[5], r.to_ms)) return false;
      } else {
        return fail("timeout on <command> [#n] | timeout writes|reads from <ms> to <ms>");
      }
    } else if (k == "drives") {
      if (w.size() < 2 || !to_bool(w[1], a.on)) return fail("drives on|off at <ms>");
      a.kind = ScenarioAction::Kind::Drives;
      if (!at_time(2)) return false;
      sc.actions.push_back(a);
      return true;
    } else if (k == "restart") {
      a.kind = ScenarioAction::Kind::Restart;
      if (!at_time(1)) return false;
      sc.actions.push_back(a);
      return true;
    } else if (k == "ph9") {
      // The size tests come first because w[2][0] is read after them. A small letter is accepted
      // here and stored as a capital.
      if (w.size() < 3 || lower(w[1]) != "error" || w[2].size() != 1 ||
          std::string("DFOJ").find(static_cast<char>(std::toupper(w[2][0]))) == std::string::npos)
        return fail("ph9 error D|F|O|J at <ms>");
      a.kind = ScenarioAction::Kind::Ph9Error;
      a.letter = static_cast<char>(std::toupper(w[2][0]));
      if (!at_time(3)) return false;
      sc.actions.push_back(a);
      return true;
    } else {
      return fail("unknown fault \"" + w[0] + "\"");
    }
    bool windowed =
        r.kind == FaultRule::Kind::TimeoutWrites || r.kind == FaultRule::Kind::TimeoutReads;
    // A rule tied to a command cannot do without its keyword, while a window has none by design.
    if (!windowed && r.keyword.empty()) return fail("a command keyword expected");
    // An empty window is refused too: "from 500 to 500" fails, "from 500 to 501" passes.
    if (windowed && r.to_ms <= r.from_ms) return fail("the window ends before it starts");
    sc.faults.rules.push_back(r);
    return true;
  }

  bool action(const std::string& line) {
    std::vector<std::string> w = words(line);
    ScenarioAction a;
    if (w.size() < 3 || lower(w[0]) != "at")
      return fail("at <ms> jog x y z [speed] | at <ms> key <code>");
    if (!ms(w[1], a.at_ms)) return false;
    std::string k = lower(w[2]);
    if (k == "jog") {
      // Six words are a jog without a speed and seven a jog with one; "at 500 jog 1 2 3" has six.
      if (w.size() != 6 && w.size() != 7) return fail("at <ms> jog x y z [speed]");
      a.kind = ScenarioAction::Kind::Jog;
      for (int i = 0; i < 3; ++i)
        if (!to_double(w[3 + i], a.target[i])) return fail("jog: numbers expected");
      // The size test guards w[6]. Without a seventh word, the action keeps its default speed.
      if (w.size() == 7 && (!to_double(w[6], a.speed) || a.speed < kMinSpeed))
        return fail("jog: a speed of at least 0.01 expected");
    } else if (k == "key") {
      if (w.size() != 4) return fail("at <ms> key <code>");
      a.kind = ScenarioAction::Kind::Key;
      // The code is one word and keeps its case, unlike the words that select the action.
      a.text = w[3];
    } else {
      return fail("unknown operator action \"" + w[2] + "\"");
    }
    sc.actions.push_back(a);
    return true;
  }

  bool line(const std::string& section, const std::string& l) {
    // Faults and operator actions are free sentences, so they branch off before the "=" is
    // demanded.
    if (section == "faults") return fault(l);
    if (section == "operator") return action(l);
    size_t eq = l.find('=');
    if (eq == std::string::npos) return fail("\"key = value\" expected");
    // Splits at the first "=", so the value may hold more of them. Only the key is put in lower
    // case; a file name in the value keeps its capitals.
    std::string k = lower(trim(l.substr(0, eq))), v = trim(l.substr(eq + 1));
    if (section == "machine") return machine(k, v);
    if (section == "part") return part(k, v);
    if (section == "geometry_error") return geometry(k, v);
    if (section == "ph9") return ph9(k, v);
    if (section == "rack") return rack(k, v);
    if (section == "rs232") {
      if (k == "unsolicited") return flag(v, sc.rs232_unsolicited);
      return fail("unknown rs232 setting \"" + k + "\"");
    }
    if (section == "gpib") {
      if (k == "zeiss0_pad") return pad(v, sc.zeiss0_pad);
      if (k == "zeiss1_pad") return pad(v, sc.zeiss1_pad);
      return fail("unknown gpib setting \"" + k + "\"");
    }
    // Reached by a "key = value" line before the first header, when section is still empty. A
    // section added to kSections also needs a branch in this method, or its settings end up here.
    return fail("setting outside a known section");
  }
};

}  // namespace

std::optional<Scenario> parse_scenario(const std::string& text, std::string* why) {
  Parser p;
  std::istringstream in(text);
  std::string raw, section;
  int n = 0;
  static const char* kSections[] = {"machine", "part",   "geometry_error", "ph9", "rs232",
                                    "gpib",    "faults", "operator",       "rack"};
  while (std::getline(in, raw)) {
    // Counts blank and comment lines as well, so the number in a message matches what an editor
    // shows.
    ++n;
    // Checked on the raw line, so a NUL is refused even within a comment.
    if (raw.find('\0') != std::string::npos) {
      if (why) *why = "line " + std::to_string(n) + ": a NUL byte in the line";
      return std::nullopt;
    }
    std::string l = raw;
    size_t hash = l.find_first_of(";");
    // A semicolon cuts the line wherever it stands, so no value can contain one, not even a file
    // name.
    if (hash != std::string::npos) l = l.substr(0, hash);
    // '#' starts a comment only at the start of a line or after a blank, so
    // that "#2" occurrence marks stay.
    for (size_t i = 0; i < l.size(); ++i)
      if (l[i] == '#' && (i == 0 || l[i - 1] == ' ' || l[i - 1] == '\t') &&
          (i + 1 >= l.size() || !std::isdigit(static_cast<unsigned char>(l[i + 1])))) {
        // In "drop X #2 # note" the first "#" is followed by a digit and stays; the second is cut
        // off with the rest, leaving "drop X #2".
        l = l.substr(0, i);
        break;
      }
    // Runs after the comment is gone, so "[ph9] ; note" still ends in "]". It also removes the
    // carriage return that getline() leaves on lines ending in CR LF.
    l = trim(l);
    if (l.empty()) continue;
    if (l.front() == '[') {
      if (l.back() != ']') {
        if (why) *why = "line " + std::to_string(n) + ": section header without ']'";
        return std::nullopt;
      }
      // Blanks and case do not matter: "[ Machine ]" selects machine. "[]" gives an empty name,
      // which is not in the list.
      section = lower(trim(l.substr(1, l.size() - 2)));
      bool known = false;
      for (const char* s : kSections) known = known || section == s;
      if (!known) {
        if (why) *why = "line " + std::to_string(n) + ": unknown section [" + section + "]";
        return std::nullopt;
      }
      continue;
    }
    if (!p.line(section, l)) {
      if (why) *why = "line " + std::to_string(n) + ": " + p.err;
      return std::nullopt;
    }
  }
  // Can be checked only after the last line, because grid_file may follow the model line or stand
  // under a later header of the same section.
  if (p.sc.error_model == GeometryError::Model::Grid && p.sc.grid_file.empty()) {
    if (why) *why = "geometry_error: model grid needs grid_file";
    return std::nullopt;
  }
  return p.sc;
}

std::optional<Scenario> load_scenario(const std::string& path, std::string* why) {
  auto fail = [&](const std::string& text) -> std::optional<Scenario> {
    if (why) *why = text;
    return std::nullopt;
  };
  // A scenario is a page or two of short lines.
  const vex::files::Limits limits{1 << 20, 4096};
  std::string text;
  vex::files::Outcome read = vex::files::read_bounded(path, limits, &text);
  if (!read.ok()) return fail(read.why);
  std::optional<Scenario> sc = parse_scenario(text, why);
  // The message may quote the file's bytes.
  if (!sc && why) *why = vex::files::printable(path + ": " + *why);
  return sc;
}

// Installs the geometry error, the fault rules and the timed actions. It does not touch the
// machine, part, PH9, RS-232 or GPIB settings of the scenario, which the caller has to use itself.
// ctrl, and ph9 when given, must outlive the scheduled actions.
bool apply_scenario(const Scenario& sc, Controller& ctrl, Ph9Head* ph9, int64_t start_ms,
                    std::string* why) {
  Machine& m = ctrl.machine();
  switch (sc.error_model) {
    case GeometryError::Model::None:
      // Clearing is needed even for "none", so that a model set earlier on this controller does
      // not remain.
      m.geometry_error().clear();
      break;
    case GeometryError::Model::Parametric:
      m.geometry_error().set_parametric(sc.scale_ppm, sc.squareness_urad, sc.error_offset);
      break;
    case GeometryError::Model::Grid:
      // A grid that fails to load ends the call before any fault rule or action is installed.
      if (!m.geometry_error().load_grid(sc.grid_file, why)) return false;
      m.geometry_error().set_grid_offset(sc.grid_offset);
      break;
    case GeometryError::Model::Kinematic:
      m.geometry_error().set_kinematic(sc.kinematic_error());
      break;
  }
  ctrl.set_faults(sc.faults);
  ctrl.set_start_ms(start_ms);
  for (const ScenarioAction& a : sc.actions) {
    // Action times count from start_ms: with a start at 1000, "at 500" fires at 1500 on the shared
    // clock.
    int64_t t = start_ms + a.at_ms;
    switch (a.kind) {
      case ScenarioAction::Kind::Jog:
        // The action is captured by value because the function runs long after this loop, when sc
        // may be gone. The machine is captured by reference, as the function must act on the live
        // object.
        m.at(t, [&m, a] { m.operator_jog(a.target, a.speed); });
        break;
      case ScenarioAction::Kind::Key:
        m.at(t, [&m, a] { m.operator_key(a.text); });
        break;
      case ScenarioAction::Kind::Drives:
        m.at(t, [&m, a] { m.set_drives(a.on); });
        break;
      case ScenarioAction::Kind::Error:
        // raise_error() is called with its default second argument, which asks for motion to stop
        // as well.
        m.at(t, [&m, a] { m.raise_error(a.number); });
        break;
      case ScenarioAction::Kind::Restart:
        m.at(t, [&ctrl] { ctrl.restart(); });
        break;
      case ScenarioAction::Kind::Ph9Error:
        // Without a PH9 head the action is dropped silently and the scenario still applies. At
        // time t the letter is only stored; the head gives it as the answer to its next command.
        if (ph9) m.at(t, [ph9, a] { ph9->inject_error(a.letter); });
        break;
    }
  }
  return true;
}

}  // namespace vex::sim
