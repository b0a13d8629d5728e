// vexlink-ippd: the I++ DME server. Loads libvexlink.so as a host program
// does and serves one I++ DME client at a time on the host's event loop.
// See --help.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "apps/hostlib/driver_api.h"
#include "apps/hostlib/script.h"
#include "apps/hostlib/settings.h"
#include "apps/hostlib/startup.h"
#include "apps/vexlink-ippd/machine.h"
#include "apps/vexlink-ippd/options.h"
#include "apps/vexlink-ippd/server.h"
#include "apps/vexlink-ippd/session.h"
#include "apps/vexlink-ippd/tools.h"
#include "driver/host_api/bounded_file.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"
#include "platform/host/event_loop.h"
#include "platform/host/runtime.h"

#ifdef VEXLINK_HAVE_SIM
#include "sim/inprocess.h"
#include "sim/scenario.h"
#endif

namespace {

// Written by on_signal and polled by serve(). A volatile sig_atomic_t is a type the language lets
// a handler store to while the main flow reads it, so the handler does nothing but set it; logging
// and closing wait until the loop sees it.
volatile sig_atomic_t interrupted = 0;

void on_signal(int) {
  interrupted = 1;
}

// No SA_RESTART is given, so a blocking system call that a signal interrupts can return early with
// EINTR and let the loop look at the flag.
void install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Writing to a socket whose client has gone raises SIGPIPE, which by default ends the process;
  // ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
}

void log_line(const std::string& text) {
  std::fprintf(stderr, "vexlink-ippd: %s\n", text.c_str());
  // Lines logged before open_log() has succeeded, or without --log, reach standard error only.
  if (vex::host::terminal().logOpen()) vex::host::terminal().Printf("IPPD %s\n", text.c_str());
}

// Hands the status back so that main can report and return in one statement: 2 for options,
// settings and files that can't be used, 1 when the driver doesn't load or the server can't
// listen.
int fail(const std::string& text, int status) {
  std::fprintf(stderr, "vexlink-ippd: %s\n", text.c_str());
  return status;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The tool table: the user's file when there is one (it replaces the
// simulator's demo tip), else the predefined tools (and T1 with --sim).
bool load_tools(const ippd::Options& opt, ippd::ToolTable& tools, std::string* why) {
  double maxSpeed = 0;
  // Read from the settings, so main has to apply every --set first; otherwise the default tool
  // parameters would be derived from the old MaxSpeed.
  vexhost::parse_number(vexhost::setting_text("MaxSpeed"), maxSpeed);
  ippd::ToolParams params = ippd::default_params(maxSpeed);
  tools = opt.sim ? ippd::sim_tools(params) : ippd::predefined_tools(params);
  std::string path = opt.toolsFile.empty() ? ippd::default_tools_path() : opt.toolsFile;
  // Only the default path may be missing without complaint. A file named with --tools goes to the
  // loader whether it exists or not.
  if (opt.toolsFile.empty() && !file_exists(path)) return true;
  tools = ippd::predefined_tools(params);
  if (ippd::load_tool_table(path, tools, why)) return true;
  *why = "--tools: " + *why;
  return false;
}

bool open_log(const ippd::Options& opt) {
  if (opt.logFile.empty()) return true;
  std::string path = vexhost::absolute_log_path(opt.logFile);
  // A bare file name has no directory to create.
  if (path.find('/') != std::string::npos) vexhost::make_parent_dirs(path);
  return vex::host::terminal().OpenLog(path) && vex::host::terminal().logOpen();
}

#ifdef VEXLINK_HAVE_SIM
// The in-process simulator behind the driver's links; its travel when the
// command line gives none.
std::unique_ptr<vex::sim::InProcess> start_sim(const ippd::Options& opt, ippd::SessionConfig& sc,
                                               std::string* why) {
  ::setenv("VEXLINK_GPIB", "sim", 1);
  *why = vexhost::map_sim_ports();
  // An empty text means the ports were mapped.
  if (!why->empty()) return nullptr;
  vex::sim::Scenario scenario;
  if (!opt.scenario.empty()) {
    auto loaded = vex::sim::load_scenario(opt.scenario, why);
    if (!loaded) {
      *why = "--sim=" + opt.scenario + ": " + *why;
      return nullptr;
    }
    scenario = *loaded;
  }
  auto sim = std::make_unique<vex::sim::InProcess>(scenario, true);
  // The constructor can't return a failure, so it is asked for here, before anything uses the
  // simulator.
  if (!sim->error().empty()) {
    *why = "--sim: " + sim->error();
    return nullptr;
  }
  // --travel wins over the scenario. Without it the limits come from the loaded scenario, or from
  // a default-constructed one for a plain --sim. They are written into sc, so this must run before
  // the Session is made from it.
  if (!opt.travel) {
    const auto& m = scenario.machine;
    sc.travelMin = ippd::Vec3{m.travel_min.x, m.travel_min.y, m.travel_min.z};
    sc.travelMax = ippd::Vec3{m.travel_max.x, m.travel_max.y, m.travel_max.z};
  }
  return sim;
}
#endif

// Serves until SIGINT or SIGTERM; a connected client is then handed back as
// on a disconnect and the driver closed.
void serve(ippd::DriverMachine& machine, std::unique_ptr<ippd::Session> session,
           std::unique_ptr<ippd::Server> server) {
  while (!interrupted) vex::loop::run_once(200);
  log_line("stopping");
  // The order matters: the server goes first, the loop then runs on so that a started machine can
  // finish its hand-back, and only then is the driver closed. The session outlasts close(), which
  // discards start callbacks still waiting.
  server.reset();
  if (machine.started()) vex::loop::run_for(500);
  machine.close();
  session.reset();
  vex::host::terminal().FlushLog();
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  auto parsed = ippd::parse_options(argc, argv, &why);
  if (!parsed) {
    std::fprintf(stderr, "vexlink-ippd: %s\n(vexlink-ippd --help lists the options)\n",
                 why.c_str());
    return 2;
  }
  const ippd::Options& opt = *parsed;
  if (opt.help) {
    std::fputs(ippd::usage_text().c_str(), stdout);
    return 0;
  }
  if (opt.version) {
    std::printf("vexlink-ippd %s\n", VEXLINK_VERSION);
    return 0;
  }
  // The variable is set before anything reads it: default_tools_path() looks at it too, so the
  // option moves the tool table as well as the settings.
  if (!opt.configDir.empty()) {
    ::setenv("VEXLINK_CONFIG_DIR", opt.configDir.c_str(), 1);
    RegReset();
  }
  install_signals();

  vex::host::DefaultHost& objects = vex::host::install_default_host();
  vexhost::DriverApi api;
  if (!vexhost::load_driver(argv[0], api, &why)) return fail(why, 1);
  // Holds api by reference; api is a local of main and stays in place until main returns.
  objects.window.on_comm = [&api](unsigned port, long flags) {
    return api.handle_comm_notification(port, flags);
  };
  api.add_entries();
  // Applied in command-line order, after the driver's entries are added and before the simulator
  // and the tool table are set up; the first one refused ends the run.
  for (const auto& [name, value] : opt.sets) {
    std::string err = vexhost::apply_setting(name, value);
    if (!err.empty()) return fail("--set " + name + ": " + err, 2);
  }

  ippd::SessionConfig sc;
  if (opt.travel) sc.travelMin = opt.travel->first, sc.travelMax = opt.travel->second;
  sc.laterForms = opt.laterForms;
#ifdef VEXLINK_HAVE_SIM
  // Declared ahead of the machine so that it is destroyed after it, locals going in reverse order.
  std::unique_ptr<vex::sim::InProcess> sim;
  if (opt.sim && !(sim = start_sim(opt, sc, &why))) return fail(why, 2);
#else
  if (opt.sim) return fail("--sim: this server was built without the simulator", 2);
#endif
  if (!open_log(opt)) return fail("--log: cannot open " + opt.logFile, 2);

  ippd::ToolTable tools;
  if (!load_tools(opt, tools, &why)) return fail(why, 2);
  vexhost::ToolChangerChain racks(objects.machine);
  ippd::install_tool_changers(tools, racks);
  sc.tableCentre = opt.tableCentre;

  ippd::DriverMachineConfig mc;
  // Seconds may be fractional: 2.5 becomes 2500 ms. The start-up keeps its own, longer limit.
  mc.timeoutMs = static_cast<int64_t>(opt.timeoutSeconds * 1000);
  mc.rotaryTable = opt.rotaryTable;
  ippd::DriverMachine machine(api, objects, mc);
  // The tools are moved away here, so the racks had to be installed from them earlier.
  auto session = std::make_unique<ippd::Session>(machine, std::move(tools), sc);
  auto server = std::make_unique<ippd::Server>(*session, opt.listen, log_line);
  // Request and start-up time-outs take effect only through this call.
  server->upkeep = [&machine] { machine.upkeep(); };
  if (opt.trace)
    server->trace = [](char dir, const std::string& line) {
      // A client's bytes never steer the terminal.
      std::fprintf(stderr, "%c %s\n", dir, vex::files::printable(line).c_str());
    };
  // Comes last so that no client connects before the session, upkeep and trace are in place.
  if (!server->listen(&why)) return fail(why, 1);

  serve(machine, std::move(session), std::move(server));
  // The racks are taken down only after serve() has closed the driver.
  racks.clear();
  return 0;
}
