// vexlink-comp: reads a compensation file of any kind, says what it holds,
// checks it, draws its error functions, and makes files from a known error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/vexlink-comp/comp_writers.h"
#include "apps/vexlink-comp/svg_plot.h"
#include "driver/compensation/comp_grid.h"
#include "driver/compensation/error_table.h"
#include "driver/host_api/bounded_file.h"
#include "platform/host/triple.h"
#include "platform/vortab/vortab_model.h"
#include "sim/scenario.h"

namespace {

// Printed on standard output with exit status 0 when help is asked for, and on standard error with
// status 2 after a wrong command line. The type names and option names in it are plain text, so a
// change to the comparisons in main, make or take_make_option has to be repeated here.
const char* kUsage =
    "usage: vexlink-comp FILE [--type TYPE] [--check] [--svg OUT.svg] [--arm 1|2]\n"
    "       vexlink-comp make TYPE [--scale-ppm X,Y,Z] [--squareness XY,XZ,YZ] [--offset X,Y,Z]\n"
    "                    [--model SCENARIO] [--arm N] [--text] [--points N] -o OUT\n"
    "       vexlink-comp --version | --help\n"
    "\n"
    "Reads a compensation file, prints its kind, sizes, ranges and the first problem found.\n"
    "  --check         exit status 1, with the reason, when the file cannot be used\n"
    "  --svg OUT.svg   draw the error functions along each axis\n"
    "  --type TYPE     the kind, instead of guessing it from the size and content\n"
    "  --arm N         the arm whose data a vortab file is read for (default 1)\n"
    "TYPE: compens (COMPENS.DAT, long or short), compens-long, compens-short (make only),\n"
    "      sync (SyncValue.dat), vorda (the method-11 table), grid (comp.dat, text or raw),\n"
    "      vortab (the method-12 library's text grid)\n"
    "\n"
    "make writes a file of TYPE describing the machine error\n"
    "  delta = 1e-6 (kx x + qxy y + qxz z, ky y + qyz z, kz z) + offset   (mm)\n"
    "(the simulator's parametric model: the probe is at s - delta(s) for a reading s):\n"
    "  --scale-ppm kx,ky,kz  --squareness qxy,qxz,qyz (micro-radians)  --offset mm,mm,mm\n"
    "or, with --model, the kinematic error of a scenario file's [geometry_error] section\n"
    "(21 error functions and the stylus's lever), sampled at the format's own rows.\n"
    "  --arm N (COMPENS.DAT: 1, 3 or 5, default 1)  --text (comp.dat as text)\n"
    "  --points N (comp.dat samples, default 50; machine type 1, the moving bridge)\n"
    "Exit status: 0 the file is usable, 1 it is not, 2 wrong usage.\n";

// Every kind is far smaller: a grid of 200 samples per function, a text
// vortab grid, fixed-size binary records. Binary kinds have no lines.
constexpr std::size_t kMaxCompFileBytes = 64 << 20;

// Leaves why untouched when the read succeeds, so the caller passes an empty string and takes a
// non-empty one as the sign of failure. The limit of 64 << 20 is 67108864 bytes.
std::string read_all(const std::string& path, std::string* why) {
  std::string bytes;
  vex::files::Outcome read = vex::files::read_bounded(path, {kMaxCompFileBytes}, &bytes);
  if (!read.ok()) *why = read.why;
  return bytes;
}

// "/data/COMPENS.DAT" gives "COMPENS.DAT"; a path without a slash comes back whole, and one that
// ends in a slash gives an empty name.
std::string base_name(const std::string& p) {
  auto k = p.find_last_of('/');
  return k == std::string::npos ? p : p.substr(k + 1);
}

// The tests run from the strongest sign to the weakest: the word vortab in the first line, the
// sync file's name, an exact size, the name compens.dat. What matches none of them is called a
// grid, so this never fails, and for a foreign file it is the grid parser that states the problem.
// Without a newline the whole file counts as the first line.
std::string guess_type(const std::string& path, const std::string& bytes) {
  std::string first = bytes.substr(0, bytes.find('\n'));
  if (first.find("vortab") != std::string::npos) return "vortab";
  std::string name = base_name(path);
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast through unsigned char.
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "syncvalue.dat") return "sync";
  const std::size_t n = bytes.size();
  // Size goes before the name here: a file called compens.dat that is three method-11 records long
  // is read as vorda, and only a compens.dat of some other size reaches the name test below.
  if (n == 3 * errtab::kLongRecordBytes || n == 3 * errtab::kShortRecordBytes) return "compens";
  if (n == 3 * errtab::kVordaRecordBytes) return "vorda";
  if (name == "compens.dat") return "compens";
  return "grid";
}

// What the read_ functions hand to main. ok stays false until a reader accepts the file, and a
// reader that refuses it puts the reason in problem. lines and panels may be filled although ok is
// false, as read_compens does for a table with an unknown layout.
struct Report {
  bool ok = false;
  std::string kind, problem;
  std::vector<std::string> lines;
  std::vector<svgplot::Panel> panels;
  // The format attribute counts the implicit this as argument 1, so fmt is 2 and the values start
  // at 3.
  void line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Text longer than 399 characters is cut, not overrun: vsnprintf stops at the buffer's size and
// still writes the terminator.
void Report::line(const char* fmt, ...) {
  char b[400];
  va_list a;
  va_start(a, fmt);
  std::vsnprintf(b, sizeof b, fmt, a);
  va_end(a);
  lines.push_back(b);
}

// A NaN compares false both ways and is passed over. With n = 0, or nothing but NaN, lo stays at
// +infinity and hi at -infinity.
void minmax(const double* v, int n, double& lo, double& hi) {
  lo = INFINITY;
  hi = -INFINITY;
  for (int i = 0; i < n; ++i) {
    lo = std::min(lo, v[i]);
    hi = std::max(hi, v[i]);
  }
}

// Translations come first and rotations after them; the tests k < 3 in describe_table and
// read_vortab, which pick unit, scale and panel, depend on this order.
const char* kColumn[6] = {"X", "Y", "Z", "about X", "about Y", "about Z"};

// An empty plot of one axis's errors along that axis.
svgplot::Panel axis_panel(int a, const char* what, const char* unit) {
  // Indexing the literal yields the axis letter, so a has to be 0, 1 or 2. The std::string must
  // come first in the sum, because a literal plus a char would be pointer arithmetic.
  return {std::string("Axis ") + "XYZ"[a] + ": " + what,
          std::string("position along ") + "XYZ"[a] + " (mm)",
          unit,
          {}};
}

// Serves both record formats: vorda changes only the heading line, while longForm decides units
// and how positions are counted. Each axis adds one summary line, six column lines and two panels
// to the report.
void describe_table(const errtab::Table& t, bool vorda, Report& r) {
  const bool mm = t.longForm;
  if (!vorda)
    r.line("layout: ARM %d, KIND %d; %d rows per record; translations in %s, rotations in urad",
           t.arm(), t.kind(), t.rows, mm ? "mm" : "um");
  else
    r.line("layout: ARM 1, KIND 2 formulas; 51 rows per record; translations in um");
  for (int a = 0; a < 3; ++a) {
    const errtab::AxisTable& ax = t.axis[a];
    // The rows are fence posts, so the span has one step fewer than there are rows: 51 rows at a
    // step of 10 mm cover 500 mm. The long form counts from start, the other from lower.
    double lo = t.longForm ? ax.start : ax.lower, hi = lo + (t.rows - 1) * ax.step;
    r.line("record %c: %s %.3f .. %.3f mm, step %.3f mm, squareness %.3f urad%s", "XYZ"[a],
           ax.step == 0 ? "axis off," : "covers", lo, hi, ax.step, ax.squareness,
           !t.longForm && a == 2 ? " (indexed downwards from start)" : "");
    svgplot::Panel tp = axis_panel(a, "translation errors", "error (um)");
    svgplot::Panel rp = axis_panel(a, "rotation errors", "error (urad)");
    for (int k = 0; k < 6; ++k) {
      double vlo, vhi;
      minmax(ax.col[k], t.rows, vlo, vhi);
      // The long form holds translations in mm and is shown in um, so 0.002 mm prints as 2.0000
      // um. Rotations are in urad in either form and stay as they are.
      const double scale = k < 3 && mm ? 1000.0 : 1.0;
      r.line("  %-8s %12.4f .. %12.4f %s", kColumn[k], vlo * scale, vhi * scale,
             k < 3 ? "um" : "urad");
      svgplot::Series s{kColumn[k], {}, {}};
      for (int i = 0; i < t.rows; ++i) {
        // In the short form the Z record runs downwards: with start 0 and a step of 10 mm, row 3
        // lies at -30 mm. The summary line above still prints its range from the lower end up.
        double pos = !t.longForm && a == 2 ? ax.start - i * ax.step : lo + i * ax.step;
        s.x.push_back(pos);
        s.y.push_back(ax.col[k][i] * scale);
      }
      (k < 3 ? tp : rp).series.push_back(std::move(s));
    }
    r.panels.push_back(std::move(tp));
    r.panels.push_back(std::move(rp));
  }
}

// The file counts as usable when the layout fits at least one of the two methods. One that parses
// but fits neither is reported with its problem and is described all the same.
void read_compens(const std::string& bytes, Report& r) {
  auto t = std::make_unique<errtab::Table>();
  errtab::ReadResult res = errtab::parse_compens(bytes, *t);
  r.kind = "COMPENS.DAT";
  if (res.code != errtab::kReadOk) {
    r.problem = "result " + std::to_string(res.code) + ": " + res.why;
    return;
  }
  r.kind += t->longForm ? ", long form" : ", short form";
  std::string why;
  // The flag asks for method 16 when true and for method 13 when false. Both calls share why,
  // which is read only when both have failed.
  const bool three = errtab::layout_known(*t, false, &why);
  const bool four = errtab::layout_known(*t, true, &why);
  if (!three && !four) {
    r.problem = why;
  } else {
    r.ok = true;
    r.line("usable by: %s", three && four ? "methods 13 and 16"
                            : three       ? "method 13"
                                          : "method 16");
  }
  // Reached with ok false too, so that the ranges and curves of an unusable table can still be
  // looked at.
  describe_table(*t, false, r);
}

// Unlike read_compens there is no layout test after parsing: a table that parse_vorda accepts is
// usable.
void read_vorda(const std::string& bytes, Report& r) {
  auto t = std::make_unique<errtab::Table>();
  errtab::ReadResult res = errtab::parse_vorda(bytes, *t);
  r.kind = "method-11 table";
  if (res.code != errtab::kReadOk) {
    r.problem = "result " + std::to_string(res.code) + ": " + res.why;
    return;
  }
  r.ok = true;
  describe_table(*t, true, r);
}

// The printed range stays in mm while the curve is drawn in um, hence the factor 1000 on the
// plotted values only. The horizontal axis is the row number, not a position.
void read_sync(const std::string& bytes, Report& r) {
  auto t = std::make_unique<errtab::Table>();
  r.kind = "SyncValue.dat";
  std::string why;
  if (!errtab::parse_sync(bytes, *t, &why)) {
    r.problem = why;
    return;
  }
  r.ok = true;
  double lo, hi;
  minmax(t->sync, errtab::kLongRows, lo, hi);
  r.line("sync values: 251, %.5f .. %.5f mm; SyncS2X %.3f mm, SyncX2C %.3f mm", lo, hi, t->syncS2X,
         t->syncX2C);
  svgplot::Series s{"sync value", {}, {}};
  for (int i = 0; i < errtab::kLongRows; ++i) {
    s.x.push_back(i);
    s.y.push_back(t->sync[i] * 1000.0);
  }
  r.panels.push_back({"Second X drive: sync values", "row of the long X table", "um", {s}});
}

// The parser decides between text and raw doubles. kind is set before the result is tested, so a
// refused file is still reported with the form it was read as.
void read_grid(const std::string& bytes, Report& r) {
  auto g = std::make_unique<grid::CompGrid>();
  grid::ParseResult res = grid::parse_comp_grid(bytes, *g);
  r.kind = std::string("comp.dat, ") + (res.text ? "text" : "raw doubles");
  if (!res.ok) {
    r.problem = res.why;
    return;
  }
  r.ok = true;
  r.line("machine type %d%s%s; N = %d samples per function, M = %g rotary samples; %zu values",
         g->machineType, g->extendedHeader ? ", extended header" : "",
         g->rotaryData ? ", rotary data" : "", g->points(), g->rotaryCount, res.values);
  const char* names = "XYZ";
  for (int a = 0; a < 3; ++a) {
    r.line("axis %c: origin %.3f mm, spacing %.3f mm, %.3f .. %.3f mm", names[a], g->origin[a],
           g->spacing[a], g->origin[a], g->origin[a] + (g->points() - 1) * g->spacing[a]);
    // The label names the factor by which the samples are multiplied below; the two have to change
    // together.
    svgplot::Panel p{std::string("Functions along ") + names[a],
                     std::string("position along ") + names[a] + " (mm)",
                     "value x 1000",
                     {}};
    // Goes through all functions once per axis and keeps those that axis_of assigns to it, so the
    // chart holds just the curves that vary along this axis.
    for (int k = 0; k < grid::kFunctions; ++k) {
      if (g->axis_of(k) != a) continue;
      double lo, hi;
      minmax(g->functions[k], g->points(), lo, hi);
      // A function that is zero throughout is left out of both the listing and the chart. An axis
      // whose functions are all zero still gets its panel, without curves.
      if (lo == 0 && hi == 0) continue;
      r.line("  function %2d: %.6g .. %.6g", k, lo, hi);
      svgplot::Series s{"a" + std::to_string(k), {}, {}};
      for (int i = 0; i < g->points(); ++i) {
        s.x.push_back(g->origin[a] + i * g->spacing[a]);
        s.y.push_back(g->functions[k][i] * 1000.0);
      }
      p.series.push_back(std::move(s));
    }
    r.panels.push_back(std::move(p));
  }
}

// Samples go into the panels without scaling, so they are taken to be in um and urad already,
// unlike the long COMPENS.DAT form.
void read_vortab(const std::string& bytes, int arm, Report& r) {
  vortab::Model m;
  vortab::ParseResult res = vortab::parse(bytes, arm, m);
  r.kind = "vortab grid (arm " + std::to_string(arm) + ")";
  if (!res.ok) {
    r.problem = (res.line ? "line " + std::to_string(res.line) + ": " : std::string()) + res.why;
    return;
  }
  r.ok = true;
  r.line("squareness XY %.3f, XZ %.3f, YZ %.3f urad", m.squareness[0], m.squareness[1],
         m.squareness[2]);
  for (int a = 0; a < 3; ++a) {
    const auto& ax = m.axis[a];
    r.line("axis %c: %d samples, %.3f .. %.3f mm", "XYZ"[a], ax.count(), ax.first,
           ax.first + (ax.count() - 1) * ax.spacing);
    svgplot::Panel tp = axis_panel(a, "translation errors", "error (um)");
    svgplot::Panel rp = axis_panel(a, "rotation errors", "error (urad)");
    for (int k = 0; k < 6; ++k) {
      svgplot::Series s{kColumn[k], {}, ax.samples[k]};
      // One position per sample: with first = -100 and a spacing of 50, sample 3 is drawn at 50
      // mm.
      for (int i = 0; i < ax.count(); ++i) s.x.push_back(ax.first + i * ax.spacing);
      (k < 3 ? tp : rp).series.push_back(std::move(s));
    }
    r.panels.push_back(std::move(tp));
    r.panels.push_back(std::move(rp));
  }
}

// One number of a list option: all of text, finite.
bool parse_double(const std::string& text, double& out) {
  // strtod skips leading white space by itself, so that has to be refused beforehand. Empty text
  // would pass as 0, because end would stay on the terminator.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it; a value left by an earlier call would
  // make a good number fail.
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  // Each test catches something different: "1e999" sets errno, "5mm" leaves end at the m, and
  // "inf" or "nan" parse without error but are not finite.
  return errno == 0 && *end == '\0' && std::isfinite(out);
}

// Goes through parse_double, so "3.0" and "1e2" are whole numbers too and "2.5" is not. The bound
// of 1e6 keeps the cast within the range of int. out is written only on success.
bool parse_int(const std::string& text, int& out) {
  double d = 0;
  if (!parse_double(text, d) || d != std::floor(d) || std::fabs(d) > 1e6) return false;
  out = static_cast<int>(d);
  return true;
}

// A list option's value "A,B,C" into out; names are what the values stand
// for, in order. Empty when it parses, else what is wrong with it.
std::string parse_list(const char* option, const char* text, const char* const names[3],
                       double out[3]) {
  const std::string form = std::string(names[0]) + "," + names[1] + "," + names[2];
  // text is null when the option was the last argument.
  if (!text) return std::string(option) + " needs three values, " + form;
  std::string why = vex::host::parse_triple(text, names, parse_double, out, form.c_str());
  return why.empty() ? why : std::string(option) + " " + text + ": " + why;
}

// One option of make at argv[i] (its value at argv[i + 1], consumed); empty
// when it is good, else what is wrong.
struct MakeArgs {
  // Filled by --scale-ppm, --squareness and --offset; a model loaded with --model replaces all
  // three in make.
  compwrite::Parametric e;
  std::string out, model;
  // points is checked when its option is read, but arm only in make, because the allowed arms
  // depend on the type.
  int arm = 1, points = 50;
  bool text = false;
};

// On return i stands on the last argument used, so the caller's ++i goes on to the next option.
// When an option is repeated, the last one wins.
std::string take_make_option(int argc, char** argv, int& i, MakeArgs& m) {
  static const char* const kScale[3] = {"kx", "ky", "kz"};
  static const char* const kSquare[3] = {"qxy", "qxz", "qyz"};
  static const char* const kOffset[3] = {"x", "y", "z"};
  const std::string a = argv[i];
  // A missing value is not an error yet: an unknown name is reported first, and --text needs none.
  const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
  if (a == "--text") {
    m.text = true;
    return {};
  }
  // Every option that takes a value must be in this list. The last branch of the function takes
  // whatever is left over for -o, so a name added here needs its own branch as well.
  if (a != "--scale-ppm" && a != "--squareness" && a != "--offset" && a != "--arm" &&
      a != "--points" && a != "--model" && a != "-o")
    return "unknown option " + a;
  // Without a value this moves i to argc, but the error returned below then ends the loop in make.
  ++i;
  if (a == "--scale-ppm") return parse_list("--scale-ppm", v, kScale, m.e.scalePpm);
  if (a == "--squareness") return parse_list("--squareness", v, kSquare, m.e.squarenessUrad);
  if (a == "--offset") return parse_list("--offset", v, kOffset, m.e.offsetMm);
  if (!v) return a + " needs a value";
  if (a == "--arm")
    return parse_int(v, m.arm) ? std::string() : "--arm " + std::string(v) + ": a whole number";
  // The range is tested after parsing, so m.points may hold a bad number when the error is
  // returned; make stops before using it.
  if (a == "--points")
    return parse_int(v, m.points) && m.points >= 4 && m.points <= 200
               ? std::string()
               : "--points " + std::string(v) + ": a whole number from 4 to 200";
  if (a == "--model")
    m.model = v;
  else
    m.out = v;
  return {};
}

// The kinematic error of a scenario file's [geometry_error] section.
bool load_model(const std::string& path, vex::sim::KinematicError& out) {
  // Prints the reason itself, so make only has to return. out is written as the last step and
  // keeps its old value on failure.
  std::string why;
  const auto sc = vex::sim::load_scenario(path, &why);
  if (!sc) {
    std::fprintf(stderr, "vexlink-comp make: %s\n", why.c_str());
    return false;
  }
  if (sc->error_model != vex::sim::GeometryError::Model::Kinematic) {
    std::fprintf(stderr, "vexlink-comp make: %s: the geometry error is not model = kinematic\n",
                 path.c_str());
    return false;
  }
  out = sc->kinematic_error();
  return true;
}

// A compensation file is written beside its place and renamed over it: a
// write that fails or dies leaves the file that was there. What is no
// regular file (a device, a pipe) is written as it is.
bool write_whole(const std::string& path, const std::string& bytes) {
  struct stat st {};
  // stat fails for a path that does not exist yet, which leads to the temporary file below.
  // Renaming over a device such as /dev/null would replace the node itself, so it is opened and
  // written directly.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    // The stream buffers; without the flush a failed write would show only in the destructor,
    // after the result was returned.
    return static_cast<bool>(f.flush());
  }
  // The temporary file lies in the same directory because rename cannot cross file systems.
  // mkostemp puts the real name into tmp, which the rename and the unlink below rely on.
  std::string tmp = path + ".tmp.XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The umask can be read only by setting it, so it is put back at once. It belongs to the whole
  // process: a file made by another thread between the two calls would get no mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // mkostemp creates the file with mode 0600. This gives it the mode of an ordinarily created
  // file, for example 0644 under a umask of 022.
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  // write may take fewer bytes than offered, so the loop goes on from done. An interrupted call is
  // repeated; any other error, or a count of 0, ends the loop with ok false.
  for (std::size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The calls stand left of && ok so that they run after a failed write too; otherwise the
  // descriptor would stay open. The sync has to come before the rename, so that the new name does
  // not point at data still missing on disk.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  // Covers every failure since the file was created, including that of the rename, so no temporary
  // file stays behind.
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// Checks everything and builds the bytes in memory before write_whole touches the output: a usage
// error returns 2 with nothing written, a failed write returns 1.
int make(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Looks for help before anything is judged, so it works at any position, even behind an option
  // that is wrong.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  const std::string type = argv[2];
  if (type.empty() || type[0] == '-') {
    std::fprintf(stderr, "vexlink-comp make: the TYPE comes first, not '%s'\n%s", type.c_str(),
                 kUsage);
    return 2;
  }
  MakeArgs m;
  for (int i = 3; i < argc; ++i) {
    const std::string why = take_make_option(argc, argv, i, m);
    if (!why.empty()) {
      std::fprintf(stderr, "vexlink-comp make: %s\n(vexlink-comp --help lists the options)\n",
                   why.c_str());
      return 2;
    }
  }
  if (m.out.empty()) {
    std::fprintf(stderr, "vexlink-comp make: -o OUT is missing\n");
    return 2;
  }
  // The parametric error is the default, all of it taken from m.e. With --model the scenario's
  // error overwrites k, and the three parametric options then have no effect.
  vex::sim::KinematicError k = m.e.kinematic();
  if (!m.model.empty() && !load_model(m.model, k)) return 2;
  // One default travel serves every format, so files of different types made from the same error
  // describe the same volume.
  const compwrite::Travel tr;
  std::string bytes;
  if (type == "compens-long" || type == "compens") {
    // The arm matters to the two COMPENS.DAT forms only; the branches further down do not read it.
    if (m.arm != 1 && m.arm != 3 && m.arm != 5) {
      std::fprintf(stderr, "vexlink-comp make: COMPENS.DAT is made for ARM 1, 3 or 5\n");
      return 2;
    }
    bytes = compwrite::compens(compwrite::compens_from(k, true, m.arm, tr));
  } else if (type == "compens-short") {
    if (m.arm != 1) {
      std::fprintf(stderr, "vexlink-comp make: the short form is made for ARM 1 (KIND 2)\n");
      return 2;
    }
    bytes = compwrite::compens(compwrite::compens_from(k, false, m.arm, tr));
  } else if (type == "vorda") {
    bytes = compwrite::vorda(compwrite::vorda_from(k, tr));
  } else if (type == "grid") {
    // The 1 is the machine type, the moving bridge named in the usage text.
    auto g = std::make_unique<grid::CompGrid>(compwrite::grid_from(k, 1, m.points, tr));
    bytes = compwrite::comp_dat(*g, m.text);
  } else if (type == "vortab") {
    bytes = compwrite::vortab_text(compwrite::vortab_from(k, tr, 21));
  } else {
    std::fprintf(stderr, "vexlink-comp make: unknown type %s\n", type.c_str());
    return 2;
  }
  if (!write_whole(m.out, bytes)) {
    std::fprintf(stderr, "vexlink-comp make: cannot write %s\n", m.out.c_str());
    return 1;
  }
  std::printf("%s: %s, %zu bytes\n", m.out.c_str(), type.c_str(), bytes.size());
  return 0;
}

}  // namespace

// Parses the arguments, reads the file, lets one reader fill the report, then prints it and draws
// it if asked. The exit status follows the report's ok, with or without --check.
int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "make") == 0) return make(argc, argv);
  std::string file, type, svg;
  bool check = false;
  int arm = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Acts as soon as it is met, so an error in an earlier argument is reported first and later
    // arguments are not looked at.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("vexlink-comp %s\n", VEXLINK_VERSION);
      return 0;
    }
    if (a == "--check")
      check = true;
    else if (a == "--type" && i + 1 < argc)
      type = argv[++i];
    else if (a == "--svg" && i + 1 < argc)
      svg = argv[++i];
    else if (a == "--arm" && i + 1 < argc) {
      if (!parse_int(argv[++i], arm) || (arm != 1 && arm != 2)) {
        std::fprintf(stderr, "vexlink-comp: --arm %s: the arm is 1 or 2\n", argv[i]);
        return 2;
      }
    } else if (file.empty() && (a.empty() || a[0] != '-'))
      file = a;
    else {
      // Also reached by a second file name and by --type, --svg or --arm as the last argument,
      // since their branches need a value behind them.
      std::fprintf(stderr, "vexlink-comp: unknown argument %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string why;
  const std::string bytes = read_all(file, &why);
  if (!why.empty()) {
    std::fprintf(stderr, "vexlink-comp: %s\n", why.c_str());
    return 1;
  }
  // A type given on the command line wins over the guess, even when size and content suggest
  // another kind.
  if (type.empty()) type = guess_type(file, bytes);
  Report r;
  if (type == "compens")
    read_compens(bytes, r);
  else if (type == "vorda")
    read_vorda(bytes, r);
  else if (type == "sync")
    read_sync(bytes, r);
  else if (type == "grid")
    read_grid(bytes, r);
  else if (type == "vortab")
    read_vortab(bytes, arm, r);
  else {
    // An unknown type is noticed only here, after the file has been read, so an unreadable file is
    // reported first, with status 1.
    std::fprintf(stderr, "vexlink-comp: unknown type %s\n%s", type.c_str(), kUsage);
    return 2;
  }
  r.problem = vex::files::printable(r.problem);  // it may quote the file's bytes
  // Prints a single line, the good result on standard output and the bad one on standard error;
  // the report's lines are left out.
  if (check) {
    if (r.ok)
      std::printf("%s: ok (%s)\n", file.c_str(), r.kind.c_str());
    else
      std::fprintf(stderr, "%s: %s: %s\n", file.c_str(), r.kind.c_str(), r.problem.c_str());
  } else {
    std::printf("%s: %s, %zu bytes\n", file.c_str(), r.kind.c_str(), bytes.size());
    for (const auto& l : r.lines) std::printf("%s\n", l.c_str());
    std::printf("first problem: %s\n", r.ok ? "none" : r.problem.c_str());
  }
  // Depends on the panels, not on ok: a table with an unknown layout is drawn, while a file that
  // did not parse has no panels and leaves OUT.svg untouched.
  if (!svg.empty() && !r.panels.empty()) {
    std::ofstream f(svg);
    f << svgplot::render(base_name(file) + " (" + r.kind + ")", r.panels);
    // The flush brings a write error to light while it can still change the exit status to 1, even
    // for a usable file.
    if (!f.flush()) {
      std::fprintf(stderr, "%s: cannot be written\n", svg.c_str());
      return 1;
    }
  }
  return r.ok ? 0 : 1;
}
