// vexlink-host --gui: the Qt windows around the host (the operator's window,
// the terminal window, the setup sheet, the driver's message boxes as
// dialogs), with the host's event loop served by Qt's. Built when Qt 6 is
// found; otherwise start_gui fails with a text.
#pragma once

#include <memory>
#include <string>

#include "apps/hostlib/driver_api.h"
#include "apps/hostlib/script.h"
#include "platform/host/recorder.h"
#include "platform/host/runtime.h"

namespace vexhost {

struct GuiOptions {
  bool exitWhenDone = false;  // --gui=exit
  std::string snapshotDir;    // --snapshots DIR
};

class Gui {
 public:
  virtual ~Gui() = default;
  // Wires the windows' buttons to the driver's entry points.
  virtual void attach(DriverApi& api, vex::host::DefaultHost& objects) = 0;
  // Every host event (as reported, and as the driver gave it), and every
  // line the host prints.
  virtual void on_event(const vex::host::Event& e, const vex::host::Event& driver) = 0;
  virtual void on_line(const std::string& line) = 0;
  // Keeps the windows alive until the next command can be read from fd.
  virtual void wait_for_input(int fd) = 0;
  // How many commands the script has (0: not known).
  virtual void set_command_total(int total) = 0;
  // Before and after each command (pictures with --snapshots).
  virtual void before_command(const Command& c) = 0;
  virtual void after_command(const Command& c) = 0;
  // The operator closed the window where that ends the host without
  // stopping the machine (no command was running).
  virtual bool closed() const = 0;
  // After the last command: waits for the operator to close the window,
  // unless exitWhenDone.
  virtual void finish() = 0;
};

// Creates the application and its windows; null with why set when there is
// no user interface (built without Qt, or no display).
std::unique_ptr<Gui> start_gui(int& argc, char** argv, const GuiOptions& options, std::string* why);

}  // namespace vexhost
