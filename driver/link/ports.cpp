// Opening the controller's ports at start-up: the GPIB units, or the
// controller's serial line (the PH9 head's line is opened by driver/heads).
#include <string>

#include "driver/diagnostics/host_binding.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/link/link.h"
#include "driver/link/link_internal.h"
#include "driver/link/link_state.h"
#include "driver/settings/settings.h"

namespace {

HostWindow* host_window() {
  CKLVmachine* m = host_binding().HostMachine;
  return m ? m->window : nullptr;
}

void set_framing(CommConnection* c, int baud, int byteSize, int parity, int stopBits) {
  c->baudRate = baud;
  c->byteSize = static_cast<uint8_t>(byteSize);
  c->reserved = 0;
  c->parityCode = static_cast<uint8_t>(parity);
  c->stopBitsCode = static_cast<uint8_t>(stopBits);
}

// What sets the two serial lines apart when they are opened.
struct SerialLine {
  const char* which;      // "dcc" or "ph9", for the log lines
  CommConnection*& slot;  // where the driver keeps the connection
  bool controller;
  bool buffered;
};

void log_failure(const SerialLine& line) {
  std::string why = CommLastError();
  if (line.controller) {
    dlog("Could not open dcc port!\n");
    dlog("CMM=%s %s\n", machine_name(), why.c_str());
  } else {
    dlog("CMM=%s no PH9 port: %s\n", machine_name(), why.c_str());
  }
}

// Opens one serial line; false (and no connection) when it cannot be opened.
bool open_serial_line(const SerialLine& line, int port, int baud, int parity, int byteSize,
                      int stopBits) {
  if (line.slot) {  // opened again: let go of the old port first
    CommCloseConnection(line.slot);
    line.slot = nullptr;
  }
  link_impl::forget_port_faults(line.controller);
  HostWindow* window = host_window();
  if (line.buffered)
    line.slot =
        CommCreateConnection(window, port, 0, 1, 0x4000, link_impl::hooks().line_check, '\n', 0);
  else
    line.slot = CommCreateConnection(window, port, 1, 0, 0x1000, nullptr, 0, 0);
  if (!line.slot) {
    log_failure(line);
    return false;
  }
  set_framing(line.slot, baud, byteSize, parity, stopBits);
  unsigned short rc = CommOpenConnection(window, line.slot, nullptr);
  dlog("CMM=%s CommOpenConnection(%s) returns %d\n", machine_name(),
       line.controller ? "dcc_com" : "ph9", rc);
  if (!rc) {
    log_failure(line);
    CommCloseConnection(line.slot);
    line.slot = nullptr;
    return false;
  }
  if (line.slot->stopBitsCode == 1)
    dlog("CMM=%s %s port: 1.5 stop bits are not available, using 2\n", machine_name(), line.which);
  return true;
}

}  // namespace

int open_gpib_devices() {
  LinkPorts& s = link_ports();
  if (link_impl::hooks().opening) link_impl::hooks().opening(LinkKind::Gpib);
  s.BoardUnit = GpibFindDevice("GPIB0");
  s.ControllerUnit = GpibFindDevice("ZEISS0");
  s.JogBoxUnit = GpibFindDevice("ZEISS1");
  int ibsta = GpibGetStatus();
  // A unit that was not found fails the opening even when a later look-up
  // succeeded.
  if (s.BoardUnit < 0 || s.ControllerUnit < 0 || s.JogBoxUnit < 0) ibsta |= kIbstaErr;
  link().last().ibsta = ibsta;
  dlog("CMM=%s gpib0==%d, zeiss0==%d, zeiss1==%d, ibsta==%d\n", machine_name(), s.BoardUnit,
       s.ControllerUnit, s.JogBoxUnit, ibsta);
  if (ibsta & kIbstaErr) {
    std::string why = GpibLastError();
    dlog("CMM=%s GPIB (%s): %s\n", machine_name(), GpibBackendName().c_str(), why.c_str());
    HostMessageBoxId(host_binding().CachedInterface, hoststr::kNoGpib, 0, 0, 0);
    return -1;
  }
  return 0;
}

void open_cmm_port() {
  dlog("Attempt to open dcc port!\n");
  if (link_impl::hooks().opening) link_impl::hooks().opening(LinkKind::Serial);
  reopen_cmm_port();
}

bool reopen_cmm_port() {
  LinkPorts& s = link_ports();
  int port = 0, baud = 9600, parity = 0, byteSize = 8, stopBits = 0;
  ParseComSpec(cfg().CMM, 0, port, baud, parity, byteSize, stopBits);
  SerialLine line{"dcc", s.CmmConnection, true, cfg().BufferedComm != 0};
  if (!open_serial_line(line, port, baud, parity, byteSize, stopBits)) return false;
  link_up();
  return true;
}
