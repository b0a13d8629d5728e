// A machine for the server's fuzz targets that answers every request at
// once, as a machine standing ready would, and the check every line the
// server sends must pass.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/vexlink-ippd/machine.h"

namespace vexfuzz {

class ReadyMachine : public ippd::Machine {
 public:
  bool started() const override { return true; }
  void start(ippd::Done d) override { d(ippd::Outcome{}); }
  void move(const ippd::Vec3&, double, double, ippd::Done d) override { d(ippd::Outcome{}); }
  void measure(const ippd::Vec3& p, const ippd::Vec3&, double, double, double, double, double,
               ippd::Done d) override {
    ippd::Outcome o;
    o.xyz = p;
    d(o);
  }
  void position(ippd::Done d) override {
    ippd::Outcome o;
    o.xyz = ippd::Vec3{};
    d(o);
  }
  void rotary(double, double, ippd::Done d) override { d(ippd::Outcome{}); }
  void head(double, double, ippd::Done d) override { d(ippd::Outcome{}); }
  void change_tool(const ippd::ToolChangeRequest&, ippd::Done d) override { d(ippd::Outcome{}); }
  void manual(ippd::Done d) override { d(ippd::Outcome{}); }
  void stop() override {}
  void set_tip(const std::string&, double, double, double) override {}
  bool has_rotary_table() const override { return true; }
  bool has_head() const override { return true; }
  bool has_tool_changer() const override { return true; }
  std::optional<ippd::Vec3> readout() const override { return ippd::Vec3{}; }
};

// Tag, blank, marker; a blank after the marker when more follows; only
// printable ASCII.
inline void check_response(const std::string& line) {
  if (line.size() < 7 || line[5] != ' ' ||
      std::string_view("&%#!").find(line[6]) == std::string_view::npos ||
      (line.size() > 7 && line[7] != ' '))
    std::abort();
  for (char c : line)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) std::abort();
}

}  // namespace vexfuzz
