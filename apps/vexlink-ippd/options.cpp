/*
 * Turns the command line into an Options value, or into one message saying what is wrong with it.
 * parse_options() walks the arguments once, each branch checking its own value, and stops at the
 * first error; only after the walk does it weigh the listening address against the allowed
 * clients, so the order of those two options doesn't matter. The path of the default tool table
 * comes from the environment, which the caller must have adjusted for --config-dir beforehand. The
 * help text is a fixed string that repeats defaults and limits by hand.
 */
#include "apps/vexlink-ippd/options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "apps/hostlib/options.h"
#include "apps/hostlib/script.h"

namespace ippd {
namespace {

// One day, in seconds.
constexpr double kMaxTimeoutSeconds = 86400;

// Splits at the first colon and reads a point from each side: "0,0,0:500,600,400" gives first =
// 0,0,0 and second = 500,600,400. On failure out may be half written: with "0,0,0:500,0,400" X is
// stored before Y is refused. The caller must then discard it.
bool parse_travel(const std::string& v, std::pair<Vec3, Vec3>& out) {
  auto colon = v.find(':');
  if (colon == std::string::npos) return false;
  double lo[3], hi[3];
  if (!vexhost::parse_point(v.substr(0, colon), lo) ||
      !vexhost::parse_point(v.substr(colon + 1), hi))
    return false;
  for (int i = 0; i < 3; ++i) {
    // Written as a negated "less than" so that equal limits fail, and a NaN, which compares false
    // with everything, fails too.
    if (!(lo[i] < hi[i])) return false;
    out.first[i] = lo[i];
    out.second[i] = hi[i];
  }
  return true;
}

// Accepts 0 or a whole number within the keep-alive limits, and leaves out untouched when it
// refuses.
bool parse_keep_alive(const std::string& v, int& out) {
  double t = 0;
  // Comparing with the floor rejects fractions: 30 equals its floor, 7.5 does not equal 7.
  if (!vexhost::parse_number(v, t) || t != std::floor(t)) return false;
  // 0 bypasses the range because it has a meaning of its own, leaving the system's TCP settings in
  // force.
  if (t != 0 && (t < kMinKeepAliveS || t > kMaxKeepAliveS)) return false;
  // The range check above comes first, so the value converted is a small whole number.
  out = static_cast<int>(t);
  return true;
}

}  // namespace

// Listening where the network reaches needs a say in who connects.
std::string check_exposure(const Options& o, bool allowGiven) {
  // Any --allow on the command line satisfies this, whatever it lists; without one only a loopback
  // address passes. An empty result means no objection, which is how parse_options() reads it.
  if (allowGiven || is_loopback_address(o.listen.address)) return "";
  return "--listen " + o.listen.address + ":" + std::to_string(o.listen.port) +
         " lets the network move the machine, and I++ DME has no authentication: name "
         "the clients that may connect with --allow, e.g. --allow 192.168.10.0/24 "
         "(one subnet) or --allow 192.168.10.5,192.168.10.6";
}

// Returns the options, or nothing with the message in *why. A repeated option overrides the
// earlier one, except --set, which collects them all.
std::optional<Options> parse_options(int argc, char** argv, std::string* why) {
  Options o;
  std::string v, err;
  bool allowGiven = false;
  // The loop ends as soon as err is filled, so the user sees the first problem and later arguments
  // are not looked at.
  for (int i = 1; i < argc && err.empty(); ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--sim") {
      o.sim = true;
    } else if (a.rfind("--sim=", 0) == 0) {
      o.sim = true;
      // Drops the six characters of "--sim=", so "--sim=a.txt" leaves "a.txt". A plain --sim is
      // matched before this and leaves the scenario empty, which selects the default one; an
      // equals sign with nothing after it is therefore an error, not another way to write that.
      o.scenario = a.substr(6);
      if (o.scenario.empty()) err = "--sim= needs a scenario file";
    } else if (a == "--rotary-table") {
      o.rotaryTable = true;
    } else if (a == "--later-forms") {
      o.laterForms = true;
    } else if (a == "--trace") {
      o.trace = true;
    } else if (vexhost::take_option_value(argc, argv, i, "--listen", v, &err)) {
      // take_option_value() can match the option and still report an error through err. Each
      // branch therefore tests err first, so that its own complaint doesn't replace that message.
      if (err.empty() && !parse_listen(v, o.listen))
        err = "--listen takes ADDR:PORT (e.g. 0.0.0.0:1294), not '" + v + "'";
    } else if (vexhost::take_option_value(argc, argv, i, "--allow", v, &err)) {
      std::string bad;
      if (err.empty() && !parse_subnets(v, o.listen.allow, &bad)) err = "--allow: " + bad;
      // Recorded apart from the list itself because check_exposure() asks whether the option was
      // given, not what it holds.
      allowGiven = true;
    } else if (vexhost::take_option_value(argc, argv, i, "--idle-timeout", v, &err)) {
      double t = 0;
      // Zero is allowed here, unlike for --timeout, since it switches the limit off.
      if (err.empty() && (!vexhost::parse_number(v, t) || t < 0 || t > 86400))
        err = "--idle-timeout takes a number of seconds from 0 (never) to 86400, not '" + v + "'";
      // Kept in milliseconds: 1.5 becomes 1500.
      o.listen.idleTimeoutMs = static_cast<int64_t>(t * 1000);
    } else if (vexhost::take_option_value(argc, argv, i, "--keepalive", v, &err)) {
      if (err.empty() && !parse_keep_alive(v, o.listen.keepAliveS))
        err = "--keepalive takes a whole number of seconds from " + std::to_string(kMinKeepAliveS) +
              " to " + std::to_string(kMaxKeepAliveS) + ", or 0 (the system's settings), not '" +
              v + "'";
    } else if (vexhost::take_option_value(argc, argv, i, "--config-dir", v, &err)) {
      if (err.empty() && v.empty()) err = "--config-dir needs a directory";
      o.configDir = v;
    } else if (vexhost::take_option_value(argc, argv, i, "--set", v, &err)) {
      // Only the first equals sign separates, so "A=B=C" sets A to "B=C". "A=" is accepted and
      // sets an empty value, while "=B" is refused for want of a name.
      auto eq = v.find('=');
      if (err.empty() && (eq == std::string::npos || eq == 0))
        err = "--set takes NAME=VALUE, not '" + v + "'";
      // The order given is kept, as main applies the settings one after another.
      if (err.empty()) o.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (vexhost::take_option_value(argc, argv, i, "--log", v, &err)) {
      if (err.empty() && v.empty()) err = "--log needs a file name";
      o.logFile = v;
    } else if (vexhost::take_option_value(argc, argv, i, "--tools", v, &err)) {
      if (err.empty() && v.empty()) err = "--tools needs a file name";
      o.toolsFile = v;
    } else if (vexhost::take_option_value(argc, argv, i, "--travel", v, &err)) {
      std::pair<Vec3, Vec3> t;
      if (err.empty() && !parse_travel(v, t))
        err =
            "--travel takes XMIN,YMIN,ZMIN:XMAX,YMAX,ZMAX with each minimum below its "
            "maximum, not '" +
            v + "'";
      // Once this holds a value, main uses it for the session's limits and start_sim() leaves the
      // scenario's travel aside.
      o.travel = t;
    } else if (vexhost::take_option_value(argc, argv, i, "--table-centre", v, &err)) {
      // The three coordinates are parsed straight into the option's own array.
      if (err.empty() && !vexhost::parse_point(v, o.tableCentre.data()))
        err = "--table-centre takes X,Y,Z in mm, not '" + v + "'";
    } else if (vexhost::take_option_value(argc, argv, i, "--timeout", v, &err)) {
      double t = 0;
      // Zero is refused: every driver request would be past its deadline at the next upkeep.
      if (err.empty() && (!vexhost::parse_number(v, t) || t <= 0 || t > kMaxTimeoutSeconds))
        err = "--timeout takes a number of seconds above 0 and up to 86400, not '" + v + "'";
      o.timeoutSeconds = t;
    } else {
      // Arguments without a dash land here too, as the server takes no positional ones.
      err = "unknown option '" + a + "'";
    }
  }
  // Skipped for --help and --version, which never open a port. A bad argument still wins over
  // them: "--help --bogus" ends in the error.
  if (err.empty() && !o.help && !o.version) err = check_exposure(o, allowGiven);
  if (!err.empty()) {
    // Callers not interested in the reason may pass null.
    if (why) *why = err;
    return std::nullopt;
  }
  return o;
}

// Takes the first of three variables that is set, then falls back to a name relative to the
// working directory. A variable that is set but empty counts as unset; otherwise the path would
// begin at the root directory.
std::string default_tools_path() {
  // First in line because main stores --config-dir in this variable, so the option beats the
  // user's usual configuration directories.
  if (const char* d = std::getenv("VEXLINK_CONFIG_DIR"); d && *d)
    return std::string(d) + "/ippd-tools.txt";
  // The two branches below add a vexlink directory, as these places are shared with other
  // programs; the variable above already names a directory of our own.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    return std::string(x) + "/vexlink/ippd-tools.txt";
  if (const char* h = std::getenv("HOME"); h && *h)
    return std::string(h) + "/.config/vexlink/ippd-tools.txt";
  return "ippd-tools.txt";
}

std::string usage_text() {
  // A raw string, printed as it stands: the text starts right after the parenthesis and ends with
  // its own newline, since main writes it with fputs, which adds none. Defaults and limits are
  // spelled out here, so changing a keep-alive bound, kMaxTimeoutSeconds or a default in Options
  // means changing this text as well.
  return R"(Usage: vexlink-ippd [options]

An I++ DME 1.4 server: loads libvexlink.so as vexlink-host does and lets any
I++ DME client drive the machine over TCP. One client at a time.

Options:
  --listen ADDR:PORT   where to listen (default 127.0.0.1:1294; 0.0.0.0:1294
                       exposes the machine to the network and needs --allow)
  --allow CIDR[,CIDR...]
                       the client addresses that may connect, e.g.
                       192.168.10.0/24 (default: the loopback addresses);
                       I++ DME has no authentication, see vexlink-ippd(1)
  --idle-timeout SECONDS
                       close a connection that is in no session (no
                       StartSession() yet, or after EndSession()) for this
                       long (default 30; 0: never)
  --keepalive SECONDS  find a client that vanished without closing its
                       connection (cable pulled, PC off) dead after about
                       this long without an answer and treat it as one that
                       hung up (what runs is stopped; default 30, from 5 to
                       3600; 0: the system's TCP settings, which take hours)
  --sim[=SCENARIO]     run against the in-process simulator (a scenario file
                       changes the machine, part and faults)
  --config-dir DIR     keep the settings store and the tool table in DIR
  --set NAME=VALUE     write a driver setting where the driver declares it
  --log FILE           write the driver's log to FILE
  --tools FILE         the tool table (default: ippd-tools.txt in the
                       configuration directory, when it exists)
  --travel XMIN,YMIN,ZMIN:XMAX,YMAX,ZMAX
                       the machine's travel in mm; GoTo and PtMeas targets
                       outside it are refused with 1008 (with --sim: the
                       simulator's travel)
  --rotary-table       the machine has a rotary table (GoTo R(), the machine
                       class CartCMMWithRotaryTable, RotaryTableVarCsy)
  --table-centre X,Y,Z the rotary table's centre in mm (default 0,0,0): the
                       origin of RotaryTableVarCsy, which turns with the
                       table about the vertical through it
  --later-forms        answer GetMachineClass() and EnumTools() in the forms
                       of the protocol's later versions (for clients that
                       follow them): the machine class composed of its
                       parts as a string, one bare tool name a line
  --timeout SECONDS    a driver request without answer ends in error 0511
                       and a move is stopped (default 120; the start-up
                       with its homing run gets 600)
  --trace              print every line received and sent on standard error
  --version            the server's version
  -h, --help           this text

Tool table (one entry a line, '#' starts a comment):
  tool NAME DIAMETER [A B [SLOT]] [offset=X,Y,Z] [id=ID]
                        tip diameter mm, head angles, rack slot, the tip
                        centre from the head at those angles, an identifier
  slot N X Y Z          position of rack slot N
  mount X Y Z           safe point before and after a change
  changer TYPE VERTICAL DIRECTION [DOCKING]
                        a rack for the driver's change: its type (ZEISSTC1,
                        ZEISSTC2, ZEISSTC_DSE, ZEISSTC_RDS), its vertical and
                        the direction along it (+X .. -Z), docking speed mm/s
  head AMIN AMAX BMIN BMAX STEP
                        the motorised head's angle grid (default
                        0 105 -180 180 7.5; limits within -360 and 360), for
                        AlignTool and GoTo(Tool.A())
With --sim and no table of yours, the table holds the predefined tools and
the 2 mm ball tool T1.

The driver is started by the first Home() and kept across sessions;
EndSession() and a client that goes away hand the machine back to manual
mode (a client that leaves while anything runs - a move, queued commands,
the start-up or its homing - stops the machine first).

I++ DME has no authentication: keep the server on loopback, or name the
clients with --allow and put a firewall in front of it (vexlink-ippd(1)).
)";
}

}  // namespace ippd
