// A Prologix-compatible GPIB adapter in front of a simulated device set:
// bytes from the adapter's client in, bytes for the client out.
//
// Lines end at an unescaped CR or LF. A line starting with "++" is an adapter
// command; any other line is data for the addressed instrument, in which ESC
// escapes CR, LF, ESC and '+'. Instrument answers pass back unchanged.
// Supported: ++addr, ++auto, ++clr, ++eoi, ++eos, ++eot_enable, ++eot_char,
// ++read, ++read_tmo_ms, ++spoll, ++srq, ++ver, ++mode, ++ifc, ++loc, ++llo,
// ++rst, ++trg, ++savecfg, and ++ppoll as some adapters offer it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/comm/sim_devices.h"

namespace vex::sim {

class PrologixAdapter {
 public:
  // pads maps bus addresses to device names ({1, "ZEISS0"}, {2, "ZEISS1"}).
  PrologixAdapter(vex::comm::SimGpibDevice& dev, std::map<int, std::string> pads);

  // Feeds client bytes; returns what the adapter sends back.
  std::string feed(std::string_view bytes);
  // A new client: the line state starts over (the addressing stays).
  void reset_client();
  void set_logger(std::function<void(const std::string&)> log) { log_ = std::move(log); }

 private:
  std::string line_command(const std::string& line);
  std::string read_reply();
  const std::string* device() const;

  vex::comm::SimGpibDevice& dev_;
  std::map<int, std::string> pads_;
  int addr_ = 1;
  bool auto_read_ = false;
  bool eot_ = false;
  char eot_char_ = '\n';
  std::string line_;
  bool escape_ = false;
  bool data_line_ = false;  // the current line holds escaped bytes: never a command
  std::function<void(const std::string&)> log_;
};

}  // namespace vex::sim
