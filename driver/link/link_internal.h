// Shared by the link's implementation files only.
#pragma once

#include <memory>
#include <string_view>

#include "driver/link/link.h"

struct CommConnection;

namespace link_impl {

std::unique_ptr<Link> make_gpib_link();
std::unique_ptr<Link> make_serial_link();

// Logs a failing serial port once when it starts failing, each port on its
// own; a good result re-arms the log line.
void note_serial_result(bool ok, CommConnection* port);
void forget_port_faults(bool controllerLine);
// Writes bytes to a serial port with the "WriteComm:" log line.
bool write_comm(CommConnection* port, std::string_view text);
// The hooks the driver set.
const LinkHooks& hooks();
// The reply watch, called with each reply read.
void watch_reply(const char* reply);

}  // namespace link_impl
