// The I++ DME server's line parser and the session behind it, fed lines a
// client might send: no crash, no hang, every line answered with lines of
// the response form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/vexlink-ippd/protocol.h"
#include "apps/vexlink-ippd/session.h"

namespace {

// Answers every request at once, as a machine standing ready would.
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
  bool has_tool_changer() const override { return false; }
  std::optional<ippd::Vec3> readout() const override { return ippd::Vec3{}; }
};

void check_response(const std::string& line) {
  // Tag, blank, marker; a blank after the marker when more follows.
  if (line.size() < 7 || line[5] != ' ' ||
      std::string_view("&%#!").find(line[6]) == std::string_view::npos ||
      (line.size() > 7 && line[7] != ' '))
    std::abort();
  for (char c : line)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ReadyMachine machine;
  ippd::Session session(machine, ippd::sim_tools(ippd::default_params(0)), {});
  session.connect(check_response);
  session.on_line("00001 StartSession()");
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // One line per '\n' of the input, as the framing hands them over.
  while (!all.empty()) {
    size_t nl = all.find('\n');
    std::string_view line = all.substr(0, nl);
    if (line.size() <= ippd::kMaxLineLength) session.on_line(line);
    if (nl == std::string_view::npos) break;
    all.remove_prefix(nl + 1);
  }
  return 0;
}
