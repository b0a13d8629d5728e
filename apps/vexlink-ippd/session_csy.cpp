// The session's coordinate-system commands: which system the client works
// in and the transformations of the chain.
#include "apps/vexlink-ippd/session.h"

namespace ippd {
namespace {

// Systems of the protocol that this machine has no use for: no jog display
// of ours, no sensor of its own.
bool foreign_csy(const std::string& name) {
  return name == "JogDisplayCsy" || name == "JogMoveCsy" || name == "SensorCsy";
}

// The system an argument names, or the error: 509 for no system of the
// protocol, 506 for one this machine does not have.
int csy_argument(const Arg& a, const CsyChain& chain, bool transformation, Csy& out) {
  if (a.kind != Arg::Kind::Name) return 509;
  if (transformation && foreign_csy(a.text)) return 506;
  auto c = csy_named(a.text);
  if (!c) return 509;
  if (!chain.has(*c)) return 506;
  if (transformation && !CsyChain::settable(*c)) return 509;
  out = *c;
  return 0;
}

}  // namespace

void Session::report_virtual_move() {
  for (Daemon& d : daemons_) {
    d.lastMs = -1;
    d.lastPos.reset();
  }
}

void Session::m_set_coord_system(Tx& t) {
  if (t.cmd.args.size() != 1) return end(t, 509);
  Csy c{};
  if (int e = csy_argument(t.cmd.args[0], csy_, false, c)) return end(t, e);
  csy_.select(c);
  report_virtual_move();
  end(t);
}

void Session::m_get_coord_system(Tx& t) {
  if (!t.cmd.args.empty()) return end(t, 509);
  send(data_line(t.cmd.tag, std::string("CoordSystem(") + csy_name(csy_.current()) + ")"));
  end(t);
}

void Session::m_get_csy_transformation(Tx& t) {
  if (t.cmd.args.size() != 1) return end(t, 509);
  Csy c{};
  if (int e = csy_argument(t.cmd.args[0], csy_, true, c)) return end(t, e);
  const CsyTransform& x = csy_.transform(c);
  std::string data;
  for (double v : {x.origin[0], x.origin[1], x.origin[2], x.theta, x.psi, x.phi})
    data += (data.empty() ? "" : ", ") + format_number(v, 4);
  send(data_line(t.cmd.tag, "GetCsyTransformation(" + data + ")"));
  end(t);
}

void Session::m_set_csy_transformation(Tx& t) {
  const std::vector<Arg>& a = t.cmd.args;
  if (a.size() != 7) return end(t, 509);
  Csy c{};
  if (int e = csy_argument(a[0], csy_, true, c)) return end(t, e);
  double v[6];
  for (int i = 0; i < 6; ++i) {
    if (a[i + 1].kind != Arg::Kind::Number) return end(t, 509);
    v[i] = a[i + 1].number;
  }
  CsyTransform x{{v[0], v[1], v[2]}, v[3], v[4], v[5]};
  if (int e = csy_.set_transform(c, x)) return end(t, e);
  // Where the machine stands moved for the client when its own system is
  // this one or above it.
  if (int(c) <= int(csy_.current())) report_virtual_move();
  end(t);
}

}  // namespace ippd
