/*
 * Computes the geometry error of the simulated machine at a position, by whichever model is
 * active. set_parametric() and load_grid() fill in a model's data and make it the active one;
 * delta() then picks the matching calculation and describe() names it in text. A grid file is
 * first read whole into a list of numbers, which load_grid() consumes strictly in file order.
 * grid_delta() and interp() rely on the sample count and spacings that load_grid() has checked.
 */
#include "sim/geometry_error.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "driver/host_api/bounded_file.h"

namespace vex::sim {

void GeometryError::set_parametric(Vec3 scale_ppm, Vec3 squareness_urad, Vec3 offset_mm) {
  model_ = Model::Parametric;
  scale_ppm_ = scale_ppm;
  squareness_urad_ = squareness_urad;
  offset_mm_ = offset_mm;
}

namespace {

// Reads every value of the file, as text numbers or as raw little-endian doubles.
bool read_values(const std::string& path, std::vector<double>& out, std::string* why) {
  // Far above a full grid of 200 samples per function, as text or raw.
  std::string data;
  vex::files::Outcome read = vex::files::read_bounded(path, {16 << 20}, &data);
  if (!read.ok()) {
    if (why) *why = read.why;
    return false;
  }
  std::string first = data.substr(0, data.find('\n'));
  char* end = nullptr;
  std::strtod(first.c_str(), &end);
  // A file counts as text when strtod can convert something at the start of its first line;
  // otherwise its bytes are taken as doubles.
  bool text = !first.empty() && end != first.c_str();
  out.clear();
  if (text) {
    std::istringstream in(data);
    double v;
    while (in >> v) out.push_back(v);
  } else {
    // Copies whole groups of eight bytes, so 20 bytes give two values and the last four are
    // ignored. memcpy avoids reading a double at an unaligned address.
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
      double v;
      std::memcpy(&v, data.data() + i, 8);
      out.push_back(v);
    }
  }
  if (out.empty()) {
    if (why) *why = path + " holds no values";
    return false;
  }
  return true;
}

}  // namespace

bool GeometryError::load_grid(const std::string& path, std::string* why) {
  std::vector<double> v;
  if (!read_values(path, v, why)) return false;
  size_t k = 0;
  // The order of the calls to next() is the file's layout, so values without a use here must still
  // be consumed. Past the end it yields 0, which leaves missing samples without error.
  auto next = [&]() { return k < v.size() ? v[k++] : 0.0; };
  // A count from the file, checked before it becomes an int.
  auto count = [&](double lo, double hi) {
    // Not a number fails both comparisons and becomes -1, which the range check on the counts then
    // refuses.
    double x = next();
    return x >= lo && x <= hi ? static_cast<int>(x) : -1;
  };
  // The flags are a float in the file: checked as that float, which may
  // round a double just below 2^31 up to it.
  const float first = static_cast<float>(next());
  if (!(std::fabs(first) < 2147483648.0f)) {
    if (why) *why = path + ": the first value (the flags) is not a usable number";
    return false;
  }
  int flags = static_cast<int>(first);
  // The 0x80 bit marks the extended layout and is masked out of the type: flags of 131 (0x83) give
  // type 3 with the extended fields present.
  machine_type_ = flags & 0x7b;
  bool extended = flags & 0x80;
  n_ = 50;
  int m = 0;
  if (extended) {
    n_ = count(2, 200);
    m = count(0, 180);
  }
  // interp() reads a sample and its successor, so fewer than two cannot work.
  if (n_ < 2 || n_ > 200 || m < 0 || m > 180) {
    if (why) *why = path + ": sample counts out of range";
    return false;
  }
  for (int i = 0; i < 3; ++i) origin_[i] = next();
  if (extended) next();  // rotary origin
  for (int i = 0; i < 3; ++i) spacing_[i] = next();
  if (extended) {
    next();  // rotary spacing
    next();  // last value
  }
  for (int i = 0; i < 3; ++i) next();  // reserved
  for (auto& f : functions_) {
    f.assign(n_, 0.0);
    for (int i = 0; i < n_; ++i) f[i] = next();
  }
  for (auto& f : extra_x_) {
    f.assign(n_, 0.0);
    // Only type 3 files carry these functions; for other types nothing is consumed and they stay
    // zero.
    if (machine_type_ == 3)
      for (int i = 0; i < n_; ++i) f[i] = next();
  }
  for (int i = 0; i < 3; ++i)
    if (spacing_[i] == 0) {
      // interp() divides by the spacing. A negative one is accepted and describes samples that run
      // downwards.
      if (why) *why = path + ": zero sample spacing";
      return false;
    }
  grid_file_ = path;
  model_ = Model::Grid;
  return true;
}

double GeometryError::interp(const std::vector<double>& f, int axis, double v) const {
  // u is the position counted in samples: with origin 100 and spacing 20, 150 gives u = 2.5,
  // halfway between f[2] and f[3]. The limits below keep i + 1 inside the samples.
  double u = (v - origin_[axis]) / spacing_[axis];
  if (!(u >= 0))  // not a number too
    u = 0.00001;
  else if (u >= n_ - 1)
    u = n_ - 2;
  int i = static_cast<int>(u);
  double fr = u - i;
  double r = f[i] + (f[i + 1] - f[i]) * fr;
  return std::fabs(r) < 1e-15 ? 0 : r;
}

Vec3 GeometryError::grid_delta(const Vec3& p) const {
  double a[23], b[6];
  // Functions 0 to 5 are looked up by X, 6 to 11 by Y and 12 to 17 by Z. The last five go by Y for
  // type 1 and by Z for types 2 and 3; for other types they are zero.
  for (int i = 0; i < 23; ++i) {
    int axis = i < 6 ? 0 : i < 12 ? 1 : i < 18 ? 2 : (machine_type_ == 1 ? 1 : 2);
    bool used = i < 18 || machine_type_ == 1 || machine_type_ == 2 || machine_type_ == 3;
    a[i] = used ? interp(functions_[i], axis, p[axis]) : 0;
  }
  // Each b is multiplied by Y and added to the a of the same index, so the X functions vary
  // linearly with Y: a[0] = 0.002 and b[0] = 0.00001 give 0.003 at Y = 100.
  for (int i = 0; i < 6; ++i) b[i] = machine_type_ == 3 ? interp(extra_x_[i], 0, p.x) : 0;
  const double X = p.x, Y = p.y, Z = p.z;
  const double ox = grid_offset_.x, oy = grid_offset_.y, oz = grid_offset_.z;
  double dx, dy, dz;
  switch (machine_type_) {
    // Here a[18] to a[22] are scaled by X and modify the Y functions; in the type 3 and default
    // cases they are scaled by Y and modify the Z functions.
    case 1:
      dx = a[0] - a[7] - a[13] - a[18] * X - (Z + oz) * a[4] + oy * a[5] -
           (Z + oz) * (a[9] + X * a[22]) + oy * a[11] - oz * a[17] + oy * a[15];
      dy = a[6] + X * a[19] - a[14] - a[1] - (ox + X) * a[11] + (Z + oz) * (a[10] + X * a[21]) -
           ox * a[15] + oz * a[16] - ox * a[5] + (Z + oz) * a[3];
      dz = a[12] - a[2] - a[8] - X * a[20] - oy * a[16] + ox * a[17] - oy * a[3] + ox * a[4] -
           oy * (a[10] + X * a[21]) + (ox + X) * (a[9] + X * a[22]);
      break;
    case 3:
      dx = a[0] + Y * b[0] - a[7] - a[13] - a[18] * Y - (Z + oz) * (a[4] + Y * b[4]) +
           (Y + oy) * (a[5] + Y * b[5]) - oz * a[9] + oy * a[11] - oz * (Y * a[22] + a[17]) +
           (Y + oy) * a[15];
      dy = a[6] - a[14] - Y * a[19] - a[1] - Y * b[1] - ox * a[11] + oz * a[10] - ox * a[15] +
           oz * (Y * a[21] + a[16]) - ox * (a[5] + Y * b[5]) + (Z + oz) * (a[3] + Y * b[3]);
      dz = a[12] + Y * a[20] - a[2] - Y * b[2] - a[8] + ox * (Y * a[22] + a[17]) -
           (Y + oy) * (Y * a[21] + a[16]) - oy * a[10] + ox * a[9] - (Y + oy) * (a[3] + Y * b[3]) +
           ox * (a[4] + Y * b[4]);
      break;
    case 8:
    case 16:
      dx = a[0] - a[7] - a[13] - (Z + oz) * a[4] + (Y + oy) * a[5] - (Z + oz) * a[9] + oy * a[11] -
           oz * a[17] + oy * a[15];
      dy = a[6] - a[14] - a[1] - ox * a[11] + (Z + oz) * a[10] - ox * a[15] + oz * a[16] -
           ox * a[5] + (Z + oz) * a[3];
      dz = a[12] - a[2] - a[8] - oy * a[16] + ox * a[17] - (Y + oy) * a[3] + ox * a[4] -
           oy * a[10] + ox * a[9];
      break;
    // The same expressions as type 3 with each b at zero, so a change to the shared terms belongs
    // in both.
    default:
      dx = a[0] - a[7] - a[13] - a[18] * Y - (Z + oz) * a[4] + (Y + oy) * a[5] - oz * a[9] +
           oy * a[11] - oz * (Y * a[22] + a[17]) + (Y + oy) * a[15];
      dy = a[6] - a[14] - Y * a[19] - a[1] - ox * a[11] + oz * a[10] - ox * a[15] +
           oz * (Y * a[21] + a[16]) - ox * a[5] + (Z + oz) * a[3];
      dz = a[12] + Y * a[20] - a[2] - a[8] + ox * (Y * a[22] + a[17]) -
           (Y + oy) * (Y * a[21] + a[16]) - oy * a[10] + ox * a[9] - (Y + oy) * a[3] + ox * a[4];
      break;
  }
  return {dx, dy, dz};
}

// The stylus matters to the kinematic model alone; the others depend on the position s only.
Vec3 GeometryError::delta(const Vec3& s, const Vec3& stylus) const {
  switch (model_) {
    case Model::None:
      return {};
    case Model::Parametric: {
      const Vec3& k = scale_ppm_;
      const Vec3& q = squareness_urad_;
      // The factor 1e-6 covers ppm and urad but not the offset, which is already in mm. A scale of
      // 10 ppm at x = 500 gives 0.005 mm, and q.x of 20 urad at y = 100 adds 0.002 mm to X.
      return Vec3{k.x * s.x + q.x * s.y + q.y * s.z, k.y * s.y + q.z * s.z, k.z * s.z} * 1e-6 +
             offset_mm_;
    }
    case Model::Grid:
      return grid_delta(s);
    case Model::Kinematic:
      return kinematic_.error(s, stylus);
  }
  return {};
}

std::string GeometryError::describe() const {
  char buf[300];
  switch (model_) {
    case Model::None:
      return "none";
    case Model::Parametric:
      std::snprintf(buf, sizeof buf,
                    "parametric scale (%g, %g, %g) ppm, squareness (%g, %g, %g) urad, offset (%g, "
                    "%g, %g) mm",
                    scale_ppm_.x, scale_ppm_.y, scale_ppm_.z, squareness_urad_.x,
                    squareness_urad_.y, squareness_urad_.z, offset_mm_.x, offset_mm_.y,
                    offset_mm_.z);
      return buf;
    case Model::Grid:
      // snprintf cuts the text to the buffer, so a very long path can push out the type and sample
      // count.
      std::snprintf(buf, sizeof buf, "grid %s (machine type %d, %d samples)", grid_file_.c_str(),
                    machine_type_, n_);
      return buf;
    case Model::Kinematic:
      return "kinematic (21 error functions of the moving bridge)";
  }
  return "none";
}

}  // namespace vex::sim
