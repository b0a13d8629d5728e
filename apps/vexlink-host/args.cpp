/*
 * Turns the host's command line into an Options value and composes its help text. parse_args walks
 * the arguments once: each branch recognises one option, stores its value and leaves a message in
 * err when the value is no good, and a shared test at the end of the round turns that message into
 * a failed parse. Conditions such as --snapshots needing --gui are tested after the walk, because
 * options may come in any order. Nothing is printed or started here; the caller gets the options
 * or the reason.
 */
#include "apps/vexlink-host/args.h"

#include <cstdio>
#include <cstring>

#include "apps/hostlib/options.h"
#include "apps/hostlib/script.h"

namespace vexhost {
namespace {

// Splits at the first '=', so the right side may contain more of them: "A=B=C" gives "A" and
// "B=C". An empty left side is refused, an empty right side is allowed. On failure left and right
// keep their old values.
bool split_pair(const std::string& text, std::string& left, std::string& right) {
  auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  left = text.substr(0, eq);
  right = text.substr(eq + 1);
  return true;
}

}  // namespace

// Returns nullopt at the first bad argument, with the reason in *why; why may be null when the
// caller does not want it. An Options value comes back only after the whole line has passed, so
// the caller never sees a half-filled one.
std::optional<Options> parse_args(int argc, char** argv, std::string* why) {
  Options o;
  // Shared by all branches: v receives the value of the option at hand, err the message that ends
  // the parse.
  std::string v, err;
  // Starts behind the program's name. Branches that take a value move i on themselves, so the
  // value is not read as an option in the next round.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    err.clear();
    if (a == "--help" || a == "-h") {
      // Only a flag: the remaining arguments are still checked, and a bad one after --help makes
      // the parse fail.
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "doctor") {
      // A plain word, not an option, and like the flags it may stand anywhere on the line. What it
      // cannot be combined with is tested after the loop.
      o.doctor = true;
    } else if (a == "--keep-going") {
      o.keepGoing = true;
    } else if (a == "--list-settings") {
      o.listSettings = true;
    } else if (a == "--sim") {
      // Does not touch the scenario, so a plain --sim after --sim=FILE keeps FILE.
      o.sim = true;
    } else if (a.rfind("--sim=", 0) == 0) {
      // rfind from position 0 can match only at the start, which makes it a prefix test. The
      // prefix is 6 characters long: "--sim=a.txt" leaves "a.txt".
      o.sim = true;
      o.scenario = a.substr(6);
      // An empty scenario would look the same as a plain --sim, so it is refused instead of being
      // dropped silently.
      if (o.scenario.empty()) err = "--sim= needs a scenario file";
    } else if (a == "--gui" || a == "--gui=exit") {
      o.gui = true;
      // Assigned each time, so the last form wins: --gui after --gui=exit leaves the window open
      // again.
      o.guiExit = a == "--gui=exit";
    } else if (take_option_value(argc, argv, i, "--snapshots", v, &err)) {
      // err can already be set by take_option_value, and its message is kept: the tests here and
      // in the branches below add one only while err is empty. An empty directory has to be
      // refused, because the check after the loop takes an empty snapshotDir for an option that
      // was not given.
      if (err.empty() && v.empty()) err = "--snapshots needs a directory";
      // Stored even when err is set, which does no harm: the test at the end of the round returns
      // nullopt and drops o.
      o.snapshotDir = v;
    } else if (take_option_value(argc, argv, i, "--config-dir", v, &err)) {
      // An empty argument, as from an unset shell variable in quotes, is reported here and not
      // passed on as a directory.
      if (err.empty() && v.empty()) err = "--config-dir needs a directory";
      o.configDir = v;
    } else if (take_option_value(argc, argv, i, "--set", v, &err)) {
      // Only the form is checked here, not whether the setting exists. "--set CMM=COM1" adds the
      // pair CMM and COM1, and "--set CMM=" a pair with an empty value.
      std::string name, value;
      if (err.empty() && !split_pair(v, name, value))
        err = "--set takes NAME=VALUE, not '" + v + "'";
      // Appended, not merged: a name set twice stays in the list twice, in the order of the
      // command line.
      o.sets.emplace_back(name, value);
    } else if (take_option_value(argc, argv, i, "--answer", v, &err)) {
      std::string id, button;
      int nid = 0, nbutton = 0;
      // The conditions run from left to right, so the numbers are parsed only after the pair has
      // been split. "--answer 7=2" gives the pair 7 and 2; "--answer 7" and "--answer 7=yes" both
      // end in the message below.
      if (err.empty() &&
          (!split_pair(v, id, button) || !parse_int(id, nid) || !parse_int(button, nbutton)))
        err = "--answer takes ID=BUTTON (two integers), not '" + v + "'";
      // As with --set, repeated answers are all kept in the order given, including several for the
      // same id.
      o.answers.emplace_back(nid, nbutton);
    } else if (take_option_value(argc, argv, i, "--timeout", v, &err)) {
      // Stays 0 when there is nothing to parse. Zero and negative times are refused along with
      // text that is no number, while fractions such as 0.5 pass.
      double t = 0;
      if (err.empty() && (!parse_number(v, t) || t <= 0))
        err = "--timeout takes a number of seconds above 0, not '" + v + "'";
      o.timeoutSeconds = t;
    } else if (take_option_value(argc, argv, i, "--log", v, &err)) {
      if (err.empty() && v.empty()) err = "--log needs a file name";
      o.logFile = v;
    } else if (take_option_value(argc, argv, i, "--script", v, &err)) {
      // An empty name must not get through: the -e branch takes an empty scriptFile to mean that
      // no --script was given.
      if (err.empty() && v.empty()) err = "--script needs a file name or -";
      // The -e branch makes the same test the other way round, so the pair is refused in either
      // order.
      if (err.empty() && o.commands) err = "--script and -e exclude each other";
      o.scriptFile = v;
    } else if (a == "-e") {
      // -e reads its argument directly instead of through take_option_value, so the test for a
      // following argument has to be made here before argv is touched.
      if (i + 1 >= argc) {
        err = "-e needs commands";
      } else if (!o.scriptFile.empty()) {
        err = "--script and -e exclude each other";
      } else {
        // Several -e are joined with the separator of the commands: -e init -e version becomes
        // "init;version". An empty -e "" still counts as given, because commands then holds a
        // value.
        o.commands = o.commands ? *o.commands + ";" + argv[++i] : std::string(argv[++i]);
      }
    } else {
      // Also catches an empty argument and any stray word other than doctor.
      err = "unknown argument '" + a + "'";
    }
    // The one way out for all branches: a new option only has to fill err to be refused properly.
    if (!err.empty()) {
      if (why) *why = err;
      return std::nullopt;
    }
  }
  // Has to wait for the end of the loop, since --gui may follow --snapshots.
  if (!o.snapshotDir.empty() && !o.gui) {
    if (why) *why = "--snapshots needs --gui";
    return std::nullopt;
  }
  // doctor may stand before or after the options it excludes, so this too is tested once all are
  // known. commands is tested for being given, so even an empty -e is refused.
  if (o.doctor && (o.sim || o.commands || !o.scriptFile.empty() || o.listSettings)) {
    if (why) *why = "doctor checks the stored configuration and takes only --config-dir and --set";
    return std::nullopt;
  }
  // help, version and doctor may be set together; no precedence among them is fixed here.
  return o;
}

// The option names and their explanations are plain text and do not follow parse_args: an option
// added or changed there has to be entered here by hand. The default numbers do follow the code,
// since they are taken from Defaults when the text is composed.
std::string usage_text() {
  // %g writes the shortest usual form, so 20.0 appears as 20 and 0.5 as 0.5, without trailing
  // zeros.
  auto d = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  // Formatted once and used for move, rmove, measure and circle, which share this default.
  std::string speed = d(Defaults::kMoveSpeed);
  // Neighbouring literals are joined by the compiler; a + is needed only around a computed number,
  // and the first one has a std::string on its right, which makes the whole sum a string. The line
  // breaks and columns are set by hand, so a longer number shifts only the rest of its own line.
  return "usage: vexlink-host [--config-dir DIR] [--set NAME=VALUE]... [--answer ID=BUTTON]...\n"
         "                    [--timeout SECONDS] [--sim[=SCENARIO]] [--log FILE]\n"
         "                    [--script FILE | -e COMMANDS] [--keep-going] [--list-settings]\n"
         "                    [--gui[=exit] [--snapshots DIR]]\n"
         "       vexlink-host [--config-dir DIR] [--set NAME=VALUE]... doctor\n"
         "       vexlink-host --version | --help\n"
         "\n"
         "Loads libvexlink.so and plays the host: runs the commands, waits for each request to\n"
         "complete and prints every host event as one JSON object per line on standard output.\n"
         "\n"
         "Options:\n"
         "  --config-dir DIR    both settings stores in DIR (as VEXLINK_CONFIG_DIR does)\n"
         "  --set NAME=VALUE    write a driver setting into the store before the driver starts,\n"
         "                      in the section the driver declares it in (per-user settings in\n"
         "                      the USER_ section); a triple NAME or NAME? takes X,Y,Z or one\n"
         "                      value for all three; flags take TRUE/FALSE or 1/0\n"
         "  --answer ID=BUTTON  button returned for message box ID (default 1; 2 declines;\n"
         "                      ID 0: boxes with literal text)\n"
         "  --timeout SECONDS   longest wait for each request (default 60)\n"
         "  --sim[=SCENARIO]    run against the in-process controller simulator (GPIB, or the\n"
         "                      serial line when RS232CMM is set; CMM must then name a port\n"
         "                      COMn), optionally set up by a scenario file\n"
         "  --log FILE          open the debug log at FILE (a bare name goes to the log\n"
         "                      directory, $XDG_STATE_HOME/vexlink)\n"
         "  --script FILE       commands from FILE, one per line ('-': standard input); a\n"
         "                      regular file of at most 64 MiB, lines of at most 4096 bytes\n"
         "  -e COMMANDS         commands separated by ';'\n"
         "  --keep-going        run the commands after one that failed (default: the first\n"
         "                      failed command ends the script or -e, which is safe on a\n"
         "                      machine that moves; typed at a terminal, commands go on)\n"
         "  --list-settings     print every declared setting as a setting event\n"
         "  --gui[=exit]        show the operator's window: position (X Y Z, head A B,\n"
         "                      rotary table; between readouts the last known one), the\n"
         "                      measured points as a table and a picture, the events in\n"
         "                      words, the status and progress; the\n"
         "                      driver's message boxes become dialogs (an --answer given for\n"
         "                      an id still answers it), 'setup' opens the setup sheet, the\n"
         "                      terminal window shows when DebugWindow is on or from its\n"
         "                      button. The window stays after the last command until closed\n"
         "                      (=exit: it closes by itself), which ends the host; closing it\n"
         "                      while a command runs stops the machine first (status 1)\n"
         "  --snapshots DIR     with --gui: after each command save the host window (and the\n"
         "                      terminal window when shown) as DIR/NN-COMMAND-host.png\n"
         "                      (-terminal.png)\n"
         "  --version           the host's version and the driver's version line\n"
         "Without --script and -e the commands come from standard input.\n"
         "\n"
         "doctor checks the configuration without moving anything: the settings stores, the\n"
         "ports the settings name (present, openable by this user), the GPIB back end and its\n"
         "devices, the compensation files and the log directory. One line per check (ok, note,\n"
         "FAIL with the fix); exit status 1 when a check fails. --set is written into the store\n"
         "first, as for the commands.\n"
         "\n"
         "Commands (lengths in millimetres; speeds in per cent of the driver's MaxSpeed,\n"
         "above 0; a speed too small for the controller's speed registers is replaced by\n"
         "the driver with 20 per cent, and the driver's log says so):\n"
         "  init                       start the driver; returns once the start-up has completed,\n"
         "                             at once with an error when the controller's line cannot\n"
         "                             be opened (after a lost line, init opens it again);\n"
         "                             a controller that sends nothing within --timeout is\n"
         "                             named with its port, and the close does not wait again\n"
         "  close                      close the driver once its queued controller work has\n"
         "                             been sent (at most --timeout); the end of the commands\n"
         "                             closes it the same way\n"
         "  version                    the driver's version text\n"
         "  tip NAME DIAMETER [A B [OFFSET]]\n"
         "                             make NAME the active tip (created on first use) with\n"
         "                             head angles A B and OFFSET X,Y,Z, the tip centre\n"
         "                             relative to the machine position: targets are given\n"
         "                             for the tip centre, measured points are returned for it\n"
         "  move X Y Z [SPEED]         absolute move (SPEED default " +
         speed +
         ")\n"
         "  rmove DX DY DZ [SPEED]     relative move (SPEED default " +
         speed +
         ")\n"
         "  measure X Y Z I J K [SPEED TOUCH PREHIT RETRACT CHECK]\n"
         "                             probe the point X Y Z with surface normal I J K; defaults\n"
         "                             SPEED " +
         speed + ", TOUCH " + d(Defaults::kTouchSpeed) + ", PREHIT " + d(Defaults::kPrehit) +
         ", RETRACT " + d(Defaults::kRetract) + ", CHECK " + d(Defaults::kCheck) +
         " (0: the\n"
         "                             driver takes 4 x PREHIT)\n"
         "  manual                     hand the machine back to the jog box (manual mode)\n"
         "  manual_hit                 wait for a hit taken with the jog box\n"
         "  scan_begin, scan_end       manual scan: every position reaches the request\n"
         "  dcc_scan                   ask for a DCC scan (the driver refuses it at once)\n"
         "  stop                       stop the machine; pending requests are dropped\n"
         "  in_manual                  whether the controller is in manual mode\n"
         "  circle MX MY MZ CX CY CZ LARGE [SPEED]\n"
         "                             circular move to M around centre C; LARGE 0 or 1\n"
         "                             (SPEED default " +
         speed +
         ")\n"
         "  rotab ANGLE DIRECTION [SPEED]\n"
         "                             turn the rotary table to ANGLE degrees; DIRECTION 0\n"
         "                             negative, 1 positive, other shortest (SPEED default " +
         d(Defaults::kRotabSpeed) +
         ")\n"
         "  position                   read the position\n"
         "  head                       turn the probe head (PH9 line, DSE or RDS wrist) to the\n"
         "                             active tip's angles A B\n"
         "  read_head                  read the probe head's angles (store_point xyz = A, B, 0)\n"
         "  toolchange DROP|- PICK|- MOUNT A B [SPEED [DROP_SLOT PICK_SLOT]]\n"
         "                             tool change; points written X,Y,Z, '-' for none;\n"
         "                             A B the wrist angles for the change; the slots are\n"
         "                             0-based (default 0 0; SPEED default " +
         d(Defaults::kToolChangeSpeed) +
         ")\n"
         "  toolchanger TYPE NORMAL LENGTH [DOCKING]\n"
         "                             give the machine a tool changer of type TYPE\n"
         "                             (ZEISSTC1, ZEISSTC2, ZEISSTC_DSE, ZEISSTC_RDS) whose\n"
         "                             vertical and length directions are NORMAL and LENGTH\n"
         "                             (+X, -X, +Y, -Y, +Z or -Z) and docking speed DOCKING\n"
         "                             (default 0: the driver's own); each further one is\n"
         "                             added to the chain; before init or between requests\n"
         "  rack VALUE...              tool-changer rack table (custom command 1): the number\n"
         "                             of racks, then per rack its lift, move-when-empty flag,\n"
         "                             slot count and the slots' front distances\n"
         "  ignore_mount 0|1           skip the mount-point move (custom command 2)\n"
         "  convert REPLY              controller position reply to host coordinates\n"
         "  to_ticks X Y Z             host coordinates to controller units\n"
         "  wait [SECONDS]             let the event loop run SECONDS; without SECONDS until\n"
         "                             every request has completed, or " +
         d(Defaults::kWaitSeconds) +
         " s when none is pending\n"
         "  setup                      the setup sheet (with --gui; without it the driver\n"
         "                             logs that the host has no user interface)\n"
         "  note TEXT                  print TEXT as a note event\n"
         "  feature [NAME [NOMINAL]]   label the following points (store_point \"feature\");\n"
         "                             'sphere X Y Z D' and 'plane X Y Z I J K' state the\n"
         "                             nominal that --gui draws and measures deviations from\n"
         "Blank lines and lines starting with '#' are ignored.\n"
         "\n"
         "Events: store_point, message (operator, status, box), startup_complete, manual_hit,\n"
         "readouts (two per second at most), posted_command, status_flag, convert, to_ticks,\n"
         "version, tip, toolchanger, in_manual, custom_command, note, setting, error and, last,\n"
         "end.\n"
         "A bad command, or a request that fails or times out, prints an error event; the\n"
         "commands after it are not run (a note says so) unless --keep-going. A request\n"
         "the driver ends without data gives an error event whose cause and reason_id\n"
         "say why.\n"
         "Exit status: 0 without errors, 1 after an error event, 2 for a bad command line.\n";
}

}  // namespace vexhost
