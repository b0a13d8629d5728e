// Start-up steps every host program shares: the log file's path, and the
// controller's (and the PH9 head's) serial ports pointed at the in-process
// simulator.
#pragma once

#include <string>

namespace vexhost {

// A log path with a directory in it is taken relative to the working
// directory; made absolute so that the path printed at the end can be opened
// from anywhere.
std::string absolute_log_path(const std::string& path);

// Creates the directories above path (mkdir -p), so that a log can go into a
// folder that does not exist yet.
void make_parent_dirs(const std::string& path);

// Points the controller's serial port (and the PH9 head's) at the in-process
// simulator when the driver will use RS-232. Returns an error text.
std::string map_sim_ports();

}  // namespace vexhost
