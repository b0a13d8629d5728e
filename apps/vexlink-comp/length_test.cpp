// vexlink-length-test: an acceptance-style length test of the simulated
// machine. A bar of six spheres is measured in seven positions (along X, Y,
// Z and the four space diagonals), five lengths from its first sphere, three
// times each with the contact points turned between repeats. The machine's
// error is the scenario's kinematic model; each sphere point is where the
// simulator's tip first touches the sphere, and every reading is corrected
// with the driver's own arithmetic for each compensation file given.
//
// For each method the interpolation bound is measured the same way, with
// the correction replaced by the model seen as the file sees it: its
// functions interpolated linearly between the file's samples, through the
// file's kinematic chain and probe-offset convention.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/vexlink-comp/comp_writers.h"
#include "apps/vexlink-comp/gauge.h"
#include "apps/vexlink-comp/svg_plot.h"
#include "driver/compensation/comp_grid.h"
#include "driver/compensation/error_table.h"
#include "driver/host_api/bounded_file.h"
#include "platform/vortab/vortab_model.h"
#include "sim/scenario.h"

namespace {

using vex::sim::KinematicError;
using vex::sim::Vec3;

const char* kUsage =
    "usage: vexlink-length-test --model SCENARIO [--stylus X,Y,Z] [--svg OUT.svg]\n"
    "                           [METHOD=FILE]... [--check]\n"
    "Measures a bar of six spheres in seven positions on the simulated machine whose\n"
    "kinematic error SCENARIO describes, without compensation and with each file:\n"
    "  14=comp.dat (machine type 1)   13=COMPENS.DAT (long, ARM 1 or 3)\n"
    "  16=COMPENS.DAT (long, ARM 5)   11=the method-11 table   12=a vortab file\n"
    "--stylus   tip centre relative to the machine position, mm (default 0,0,-50)\n"
    "--check    exit status 1 unless every method stays within its interpolation\n"
    "           bound + 0.1 um, and those that hold every term cut the error 20x\n";

// How a method corrects a reading (mm) for the driver's probe offset.
using Correction = std::function<Vec3(const Vec3& reading, const Vec3& probeOffset)>;

// One METHOD=FILE argument. load_method() fills everything but worst and bound, to which main()
// adds one entry for each gauge position.
struct Method {
  std::string label, lost;
  Correction correct;
  KinematicError view;
  bool holdsAll = true;
  std::vector<double> worst, bound;  // per position, um
};

// As vexlink-comp reads them: a regular file, far below 64 MiB.
std::string slurp(const std::string& path, std::string* why) {
  // why is written only when the read fails, so the caller passes in an empty string and tests it
  // afterwards.
  std::string bytes;
  vex::files::Outcome read = vex::files::read_bounded(path, {64 << 20}, &bytes);
  if (!read.ok()) *why = read.why;
  return bytes;
}

// Parses a comp.dat and sets up its correction and its view. On a refusal the reason goes into why
// and out is left untouched.
bool grid_method(const std::string& bytes, const KinematicError& m, Method& out, std::string* why) {
  // Shared, because the correction outlives this function and std::function copies its lambda: the
  // copies then use one grid instead of duplicating it.
  auto g = std::make_shared<grid::CompGrid>();
  grid::ParseResult r = grid::parse_comp_grid(bytes, *g);
  if (!r.ok) return *why = r.why, false;
  if (g->machineType != 1) return *why = "a machine type 1 grid is expected", false;
  out.correct = [g](const Vec3& s, const Vec3& p) {
    // The fourth input is held at 0 and the fourth result is dropped; only X, Y and Z matter to
    // the gauge.
    const double in[4] = {s.x, s.y, s.z, 0}, o[3] = {p.x, p.y, p.z};
    double res[4];
    grid::correct(*g, 0, in, o, res);
    return Vec3{res[0], res[1], res[2]};
  };
  compwrite::FileView v = compwrite::view_of(m, *g);
  out.view = v.model;
  out.lost = v.lost;
  return true;
}

// Serves methods 11, 13 and 16. vorda picks the parser and the correction; fourAxis is true for
// method 16 alone and is also passed on to the correction and the view.
bool table_method(const std::string& bytes, const KinematicError& m, bool vorda, bool fourAxis,
                  Method& out, std::string* why) {
  auto t = std::make_shared<errtab::Table>();
  errtab::ReadResult r = vorda ? errtab::parse_vorda(bytes, *t) : errtab::parse_compens(bytes, *t);
  if (r.code != errtab::kReadOk) return *why = r.why, false;
  // The method-11 table and the short form count as ARM 1, as view_of() treats them, so the check
  // below can refuse only a long table.
  const int arm = vorda || !t->longForm ? 1 : t->arm();
  // ARM 5 needs the four-axis arithmetic: the same ARM 5 file is accepted as 16=FILE and refused
  // as 13=FILE.
  if (t->longForm && arm != 1 && arm != 3 && !(arm == 5 && fourAxis))
    return *why = "ARM " + std::to_string(arm) + " is not measured here", false;
  if (vorda)
    out.correct = [t](const Vec3& s, const Vec3& p) {
      // The driver's routine corrects in place, so it works on a copy of the reading.
      double q[3] = {s.x, s.y, s.z};
      const double o[3] = {p.x, p.y, p.z};
      errtab::correct_vorda(*t, o, q, 1);
      return Vec3{q[0], q[1], q[2]};
    };
  else
    out.correct = [t, fourAxis](const Vec3& s, const Vec3& p) {
      // Four values a point here, the last repeating X; only the first three are read back.
      double q[4] = {s.x, s.y, s.z, s.x};
      const double o[3] = {p.x, p.y, p.z};
      errtab::correct_compens(*t, fourAxis, o, q, 1, nullptr);
      return Vec3{q[0], q[1], q[2]};
    };
  compwrite::FileView v = compwrite::view_of(m, *t, fourAxis);
  out.view = v.model;
  out.lost = v.lost;
  return true;
}

// Leaves lost empty, since view_of() drops nothing for a vortab grid; the method is therefore held
// to the 20x cut.
bool vortab_method(const std::string& bytes, const KinematicError& m, Method& out,
                   std::string* why) {
  auto v = std::make_shared<vortab::Model>();
  vortab::ParseResult r = vortab::parse(bytes, 1, *v);
  if (!r.ok) return *why = r.why, false;
  out.correct = [v](const Vec3& s, const Vec3& p) {
    double q[3] = {s.x, s.y, s.z};
    const double o[3] = {p.x, p.y, p.z};
    vortab::correct(*v, 0, o, q, true);
    return Vec3{q[0], q[1], q[2]};
  };
  out.view = compwrite::view_of(m, *v).model;
  return true;
}

bool load_method(const std::string& spec, const KinematicError& m, Method& out, std::string* why) {
  // Splits at the first '=', so a file name may contain more of them: "14=a=b.dat" reads a=b.dat
  // as method 14.
  const auto eq = spec.find('=');
  if (eq == std::string::npos) return *why = "METHOD=FILE expected: " + spec, false;
  const std::string method = spec.substr(0, eq), file = spec.substr(eq + 1);
  std::string refused;
  const std::string bytes = slurp(file, &refused);
  // Decided by the reason and not by empty bytes, so that an empty file still reaches the parser
  // and gets its message.
  if (!refused.empty()) return *why = refused, false;
  bool done = false;
  if (method == "14")
    done = grid_method(bytes, m, out, why);
  else if (method == "13" || method == "16")
    done = table_method(bytes, m, false, method == "16", out, why);
  else if (method == "11")
    done = table_method(bytes, m, true, false, out, why);
  else if (method == "12")
    done = vortab_method(bytes, m, out, why);
  else
    return *why = "unknown method " + method, false;
  if (!done) return *why = file + ": " + *why, false;
  out.label = "method " + method;
  // A method that loses terms has to meet only its interpolation bound; main() asks the 20x cut of
  // the others.
  out.holdsAll = out.lost.empty();
  return true;
}

// from and to are the centres of the first and the sixth sphere; the other four divide the line
// between them evenly.
struct Position {
  const char* name;
  Vec3 from, to;
};

// The gauge's positions inside x +-450, y +-350, z -300..0 (tip centres).
const Position kPositions[7] = {
    {"X", {-450, 0, -150}, {450, 0, -150}},
    {"Y", {0, -350, -150}, {0, 350, -150}},
    {"Z", {0, 0, -300}, {0, 0, 0}},
    {"diagonal 1", {-450, -350, -300}, {450, 350, 0}},
    {"diagonal 2", {450, -350, -300}, {-450, 350, 0}},
    {"diagonal 3", {-450, 350, -300}, {450, -350, 0}},
    {"diagonal 4", {450, 350, -300}, {-450, -350, 0}},
};

// Parallel vectors, repeat after repeat: five lengths times three repeats make 15 entries, and
// each nominal length occurs three times.
struct Series {
  std::vector<double> length, error;  // mm, um
};

// Length errors (um) of the five lengths, three repeats, for one correction.
Series measure(const std::vector<std::vector<std::vector<Vec3>>>& readings, const Position& pos,
               const Vec3& stylus, const Correction& correct) {
  // readings is indexed by repeat, sphere and contact point, and holds machine positions as
  // touch_sphere() returns them.
  Series out;
  // Six spheres leave five gaps. Along X the bar is 900 mm, so step is 180 mm and the lengths are
  // 180, 360, 540, 720 and 900 mm.
  const Vec3 step = (pos.to - pos.from) / 5.0;
  for (const auto& repeat : readings) {
    std::vector<Vec3> centres;
    for (const auto& sphere : repeat) {
      std::vector<Vec3> tips;
      // The correction gets minus the stylus as the probe offset, (0, 0, 50) for the default
      // stylus, and returns a machine position; adding the stylus turns that into the tip centre
      // to be fitted.
      for (const Vec3& s : sphere) tips.push_back(correct(s, -stylus) + stylus);
      centres.push_back(gauge::fit_centre(tips));
    }
    for (int k = 1; k <= 5; ++k) {
      const double nominal = (step * k).length();
      out.length.push_back(nominal);
      // Only the distance from sphere 0 counts, so a shift common to all six centres cancels out.
      // The factor turns mm into um.
      out.error.push_back(((centres[k] - centres[0]).length() - nominal) * 1000.0);
    }
  }
  return out;
}

// An unreached contact is NaN and makes its length error NaN. std::max(w, NaN) would return w and
// hide it, so anything not finite counts as infinite.
double largest(const Series& s) {
  double w = 0;
  for (double e : s.error) w = std::max(w, std::isfinite(e) ? std::fabs(e) : INFINITY);
  return w;
}

// One point a length for the picture: of the repeats, the error of the
// largest size (with its sign), so the curve agrees with the table.
svgplot::Series worst_per_length(const std::string& name, const Series& s, int colour) {
  svgplot::Series out{name, {}, {}, colour};
  for (std::size_t i = 0; i < s.length.size(); ++i) {
    // Exact comparison of doubles works because measure() computes a given length from the same
    // step and k in every repeat.
    std::size_t at = 0;
    while (at < out.x.size() && out.x[at] != s.length[i]) ++at;
    if (at == out.x.size()) {
      out.x.push_back(s.length[i]);
      out.y.push_back(s.error[i]);
    } else if (std::fabs(s.error[i]) > std::fabs(out.y[at])) {
      // Repeats of 0.4, -0.9 and 0.7 um end up as -0.9.
      out.y[at] = s.error[i];
    }
  }
  return out;
}

// False for a missing argument too. A failed parse may already have changed out, which does no
// harm as parse_options() then stops the program.
bool triple(const char* text, Vec3& out) {
  return text && std::sscanf(text, "%lf,%lf,%lf", &out.x, &out.y, &out.z) == 3;
}

struct Options {
  std::string model, svg;
  Vec3 stylus{0, 0, -50};
  bool check = false;
  std::vector<std::string> methods;
};

// Returns the exit status when the program should end at once (0 after the help, 2 for a bad
// command line) and -1 to carry on.
int parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Null at the last argument, so that an option lacking its value falls through to the
    // bad-argument message.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--model" && v)
      o.model = argv[++i];
    else if (a == "--svg" && v)
      o.svg = argv[++i];
    else if (a == "--stylus" && triple(v, o.stylus))
      ++i;
    else if (a == "--check")
      o.check = true;
    else if (a.find('=') != std::string::npos && a[0] != '-')
      o.methods.push_back(a);
    else {
      std::fprintf(stderr, "vexlink-length-test: bad argument %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (o.model.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return -1;
}

}  // namespace

// Loads the scenario and the files first and stops with status 2 at the first problem. Then each
// position is probed once, and its readings are measured uncorrected, with each method and with
// each method's view. The tables, the picture and the verdict come from the collected maxima.
int main(int argc, char** argv) {
  Options o;
  if (int r = parse_options(argc, argv, o); r >= 0) return r;
  std::string why;
  const auto sc = vex::sim::load_scenario(o.model, &why);
  if (!sc) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  // The views are built by sampling a kinematic model, so no other error model can give a bound.
  if (sc->error_model != vex::sim::GeometryError::Model::Kinematic) {
    std::fprintf(stderr, "%s: the geometry error is not the kinematic model\n", o.model.c_str());
    return 2;
  }
  // One model both moves the simulated tip and is sampled for the views, so a bound reflects only
  // what the file format loses.
  const KinematicError machine = sc->kinematic_error();
  std::vector<Method> methods;
  for (const std::string& spec : o.methods) {
    Method m;
    if (!load_method(spec, machine, m, &why)) {
      std::fprintf(stderr, "vexlink-length-test: %s\n", why.c_str());
      return 2;
    }
    methods.push_back(std::move(m));
  }
  const Correction none = [](const Vec3& s, const Vec3&) { return s; };
  std::vector<svgplot::Panel> panels;
  // Indexed by position in the order of kPositions, as are worst and bound in each Method; the
  // tables below rely on that.
  std::vector<double> unc;
  for (const Position& pos : kPositions) {
    // Probed once and shared by all corrections, so that methods differ in their arithmetic alone.
    // The repeats turn the contacts by 0, 30 and 60 degrees; with four side contacts 90 degrees
    // apart, no side contact direction is used twice.
    std::vector<std::vector<std::vector<Vec3>>> readings(3);
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k <= 5; ++k)
        readings[j].push_back(gauge::touch_sphere(
            machine, o.stylus, pos.from + (pos.to - pos.from) * (k / 5.0), j * M_PI / 6));
    svgplot::Panel panel{std::string("Along ") + pos.name + ": uncompensated and compensated",
                         "length (mm)",
                         "error (um)",
                         {}};
    svgplot::Panel close{
        std::string("Along ") + pos.name + ": compensated", "length (mm)", "error (um)", {}};
    const Series u = measure(readings, pos, o.stylus, none);
    unc.push_back(largest(u));
    panel.series.push_back(worst_per_length("uncompensated", u, 0));
    int colour = 1;  // each method keeps its colour in both panels
    for (Method& m : methods) {
      const Series s = measure(readings, pos, o.stylus, m.correct);
      m.worst.push_back(largest(s));
      const KinematicError& view = m.view;
      // The bound uses the same readings and the same sphere fit. The probe offset is ignored here
      // because the view's tip_sign already carries the file's convention, so error() takes the
      // stylus itself.
      m.bound.push_back(largest(measure(readings, pos, o.stylus, [&](const Vec3& r, const Vec3&) {
        return r - view.error(r, o.stylus);
      })));
      panel.series.push_back(worst_per_length(m.label, s, colour));
      // The colour advances only here, after the first panel has used the same value.
      close.series.push_back(worst_per_length(m.label, s, colour++));
    }
    panels.push_back(std::move(panel));
    panels.push_back(std::move(close));
  }
  // The table: largest length error per position and method (um).
  std::printf("Largest length error (um), stylus %g, %g, %g mm:\n", o.stylus.x, o.stylus.y,
              o.stylus.z);
  std::printf("%-12s %14s", "position", "uncompensated");
  for (const Method& m : methods) std::printf(" %10s", m.label.c_str());
  std::printf("\n");
  for (size_t p = 0; p < unc.size(); ++p) {
    std::printf("%-12s %14.3f", kPositions[p].name, unc[p]);
    for (const Method& m : methods) std::printf(" %10.3f", m.worst[p]);
    std::printf("\n");
  }
  // The cut compares the largest errors over all positions, which need not come from the same
  // position.
  double worstUnc = 0;
  for (double u : unc) worstUnc = std::max(worstUnc, u);
  bool pass = true;
  std::printf("\n%-10s %10s %10s %8s  %s\n", "method", "largest", "bound", "cut",
              "what the file holds");
  for (const Method& m : methods) {
    double w = 0, b = 0;
    bool within = true;
    for (size_t p = 0; p < m.worst.size(); ++p) {
      w = std::max(w, m.worst[p]);
      b = std::max(b, m.bound[p]);
      // Each position is held to its own bound. With a bound of 0.3 um there, 0.35 passes and 0.45
      // fails, even if the bound elsewhere is 1 um.
      within = within && m.worst[p] <= m.bound[p] + 0.1;
    }
    // From 40 um uncompensated, 1.6 um left is a cut of 25x and enough; 2.5 um is 16x and fails a
    // method that holds all terms. With no error left the cut is infinite instead of a division by
    // zero.
    const double cut = w > 0 ? worstUnc / w : INFINITY;
    const bool enough = !m.holdsAll || cut >= 20;
    pass = pass && within && enough;
    // Only one mark is shown, and a broken bound takes precedence over a small cut.
    std::printf("%-10s %10.3f %10.3f %7.0fx  %s%s%s\n", m.label.c_str(), w, b, cut,
                m.holdsAll ? "all 21 terms" : "not all terms: ", m.lost.c_str(),
                !within   ? "  [ABOVE ITS BOUND + 0.1 um]"
                : !enough ? "  [CUT BELOW 20x]"
                          : "");
  }
  if (!o.svg.empty()) {
    std::ofstream f(o.svg);
    f << svgplot::render("Length test in seven positions: uncompensated and compensated", panels);
    // The flush forces buffered output out now, so a full disk, or a file that could not be
    // opened, is reported here and not lost in the destructor.
    if (!f.flush()) {
      std::fprintf(stderr, "%s: cannot be written\n", o.svg.c_str());
      return 1;
    }
  }
  if (o.check) std::printf("\n%s\n", pass ? "length test passed" : "length test FAILED");
  // Without --check a method over its limits is only marked in the table, and the status stays 0.
  return o.check && !pass ? 1 : 0;
}
