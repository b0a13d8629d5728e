// vexlink-host: loads libvexlink.so as a host program does and plays the
// host, on the host runtime and its event loop. See --help.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "apps/hostlib/driver_api.h"
#include "apps/hostlib/host.h"
#include "apps/hostlib/json.h"
#include "apps/hostlib/script.h"
#include "apps/hostlib/settings.h"
#include "apps/hostlib/startup.h"
#include "apps/vexlink-host/args.h"
#include "apps/vexlink-host/doctor.h"
#include "apps/vexlink-host/gui.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"
#include "platform/host/runtime.h"

#ifdef VEXLINK_HAVE_SIM
#include "sim/inprocess.h"
#include "sim/scenario.h"
#endif

namespace {

using vexhost::JsonObject;

void print_line(const JsonObject& o) {
  // Flushed line by line, because stdout to a pipe is fully buffered and a client would otherwise
  // wait for its events.
  std::printf("%s\n", o.str().c_str());
  std::fflush(stdout);
}

// Errors before the host object exists: one error event, then the status.
int fail(const std::string& text, int status) {
  print_line(JsonObject("error").text("text", text));
  return status;
}

// Does no more than set the flag, since little else is permitted in a signal handler; the command
// loops test it between steps.
void on_signal(int) {
  vexhost::Host::interrupted = 1;
}

void install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read of standard input returns
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// --version: the host's version, then the driver's version line (status 1
// when the driver cannot be loaded).
int print_version(const char* argv0) {
  std::printf("vexlink-host %s\n", VEXLINK_VERSION);
  vexhost::DriverApi api;
  std::string why;
  if (!vexhost::load_driver(argv0, api, &why)) {
    std::printf("driver: %s\n", why.c_str());
    return 1;
  }
  std::printf("driver: %s (%s)\n", vexhost::narrow(api.get_version()).c_str(), api.path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  auto parsed = vexhost::parse_args(argc, argv, &why);
  if (!parsed) {
    std::fprintf(stderr, "vexlink-host: %s\n(vexlink-host --help lists the options)\n",
                 why.c_str());
    return 2;
  }
  const vexhost::Options& opt = *parsed;
  if (opt.help) {
    std::fputs(vexhost::usage_text().c_str(), stdout);
    return 0;
  }

  if (!opt.configDir.empty()) {
    ::setenv("VEXLINK_CONFIG_DIR", opt.configDir.c_str(), 1);
    RegReset();
  }
  for (auto [id, button] : opt.answers) vex::host::set_message_box_answer(id, button);
  install_signals();
  std::unique_ptr<vexhost::Gui> gui;
  if (opt.gui) {
    gui = vexhost::start_gui(argc, argv, {opt.guiExit, opt.snapshotDir}, &why);
    if (!gui) return fail(why, 2);
  }

  // The driver binds to the current machine when it is loaded.
  vex::host::DefaultHost& objects = vex::host::install_default_host();
  if (opt.version) return print_version(argv[0]);
  vexhost::DriverApi api;
  if (!vexhost::load_driver(argv[0], api, &why)) {
    if (opt.doctor) return vexhost::print_checks({vexhost::driver_load_failure(why)}, stdout);
    return fail(why, 1);
  }
  objects.window.on_comm = [&api](unsigned port, long flags) {
    return api.handle_comm_notification(port, flags);
  };

  api.add_entries();
  for (const auto& [name, value] : opt.sets) {
    std::string err = vexhost::apply_setting(name, value);
    if (!err.empty()) return fail("--set " + name + ": " + err, 2);
  }
  if (opt.doctor) return vexhost::print_checks(vexhost::doctor_checks(api), stdout) ? 1 : 0;
  if (opt.listSettings) {
    for (const auto& s : vexhost::declared_settings())
      print_line(JsonObject("setting")
                     .text("section", s.section)
                     .text("name", s.name)
                     .text("value", s.value)
                     .boolean("stored", s.stored));
  }

#ifdef VEXLINK_HAVE_SIM
  std::unique_ptr<vex::sim::InProcess> sim;
  if (opt.sim) {
    ::setenv("VEXLINK_GPIB", "sim", 1);
    std::string err = vexhost::map_sim_ports();
    if (!err.empty()) return fail(err, 2);
    vex::sim::Scenario scenario;
    if (!opt.scenario.empty()) {
      auto loaded = vex::sim::load_scenario(opt.scenario, &why);
      if (!loaded) return fail("--sim=" + opt.scenario + ": " + why, 2);
      scenario = *loaded;
    }
    sim = std::make_unique<vex::sim::InProcess>(scenario, true);
    if (!sim->error().empty()) return fail("--sim: " + sim->error(), 2);
  }
#else
  if (opt.sim) return fail("--sim: this host was built without the simulator", 2);
#endif

  vexhost::HostConfig config;
  config.timeoutSeconds = opt.timeoutSeconds;
  if (gui) {
    gui->attach(api, objects);
    config.observer = [&gui](const vex::host::Event& e, const vex::host::Event& driver) {
      gui->on_event(e, driver);
    };
    config.tee = [&gui](const std::string& line) { gui->on_line(line); };
  }
  vexhost::Host host(api, objects, config);
  auto run = [&](const vexhost::Command& c) {
    if (gui) gui->before_command(c);
    host.run(c);
    if (gui) gui->after_command(c);
  };
  // A closed window (no command running) ends the commands as their end does.
  auto closed = [&gui] { return gui && gui->closed(); };
  if (!opt.logFile.empty()) {
    std::string path = vexhost::absolute_log_path(opt.logFile);
    if (path.find('/') != std::string::npos) vexhost::make_parent_dirs(path);
    if (!vex::host::terminal().OpenLog(path) || !vex::host::terminal().logOpen())
      host.error(nullptr, "--log: cannot open " + path);
  }

  // The first failed command ends the commands, unless --keep-going or a
  // person types them at a terminal: the moves after it would start from a
  // state nobody checked.
  auto run_checked = [&](const vexhost::Command& c, bool keepGoing) {
    int before = host.errors();
    run(c);
    if (keepGoing || host.errors() == before) return true;
    host.emit(JsonObject("note").text("text", vexhost::stopped_after(c)));
    return false;
  };

  // Runs the commands of fd one line after the other; a read error ends them
  // with an error event.
  auto run_lines = [&](int fd, const std::string& name) {
    const bool keepGoing = opt.keepGoing || ::isatty(fd);
    vexhost::LineReader in(fd);
    // The driver's timer and notifications go on while the host waits for
    // the next line (a pipe or a terminal).
    if (gui)
      in.set_before_read([&gui](int readFd) { gui->wait_for_input(readFd); });
    else
      in.set_before_read([&host](int readFd) { host.wait_for_input(readFd); });
    auto stop = [&closed] { return vexhost::Host::interrupted != 0 || closed(); };
    int number = 0;
    while (!stop()) {
      std::optional<std::string> line = in.next(stop);
      if (!line) break;
      ++number;
      auto c = vexhost::parse_command(*line, number);
      if (c && !run_checked(*c, keepGoing)) break;
    }
    if (!in.error().empty())
      host.error(nullptr, "--script: cannot read " + name + " after line " +
                              std::to_string(number) + ": " + in.error());
  };
  if (opt.commands) {
    auto commands = vexhost::split_commands(*opt.commands);
    if (gui) gui->set_command_total(static_cast<int>(commands.size()));
    for (const auto& c : commands) {
      if (vexhost::Host::interrupted || closed() || !run_checked(c, opt.keepGoing)) break;
    }
  } else if (!opt.scriptFile.empty() && opt.scriptFile != "-") {
    if (gui) gui->set_command_total(vexhost::count_commands(opt.scriptFile));
    int fd = vexhost::open_script(opt.scriptFile, &why);
    if (fd < 0) {
      host.error(nullptr, "--script: " + why);
    } else {
      run_lines(fd, opt.scriptFile);
      ::close(fd);
    }
  } else if (!opt.listSettings || !opt.scriptFile.empty()) {
    run_lines(STDIN_FILENO, "standard input");
  }

  if (gui && !vexhost::Host::interrupted) gui->finish();
  bool wasInterrupted = vexhost::Host::interrupted != 0;
  if (wasInterrupted) host.error(nullptr, "interrupted");
  std::string logPath =
      vex::host::terminal().logOpen() ? vex::host::terminal().logName() : std::string();
  host.finish(wasInterrupted, logPath);
  vex::host::terminal().FlushLog();
#ifdef VEXLINK_HAVE_SIM
  sim.reset();
#endif
  return host.errors() ? 1 : 0;
}
