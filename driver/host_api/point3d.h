// Point3D: a point, a direction or the head angles (x = A, y = B).
#pragma once

#include <cmath>

// Plain value type: the arithmetic returns new points, and only +=, -= and the non-const index
// change the object.
struct Point3D {
  double x = 0.0, y = 0.0, z = 0.0;

  Point3D() = default;
  Point3D(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  explicit Point3D(const double* v) : x(v[0]), y(v[1]), z(v[2]) {}

  static Point3D zero() { return {}; }
  // Index 0 is x, 1 is y; any other value lands on z, so a wrong index is not detected.
  double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }

  Point3D operator+(const Point3D& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Point3D operator-(const Point3D& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Point3D operator*(double s) const { return {x * s, y * s, z * s}; }
  Point3D operator/(double s) const { return {x / s, y / s, z / s}; }
  Point3D& operator+=(const Point3D& o) { return *this = *this + o; }
  Point3D& operator-=(const Point3D& o) { return *this = *this - o; }
  // Exact comparison without a tolerance, so values that differ only by rounding are unequal.
  bool operator==(const Point3D& o) const { return x == o.x && y == o.y && z == o.z; }

  // Component by component.
  Point3D mul(const Point3D& o) const { return {x * o.x, y * o.y, z * o.z}; }
  Point3D div(const Point3D& o) const { return {x / o.x, y / o.y, z / o.z}; }

  double dot(const Point3D& o) const { return x * o.x + y * o.y + z * o.z; }
  // Right-handed: (1,0,0) cross (0,1,0) gives (0,0,1); swapping the operands flips the sign.
  Point3D cross(const Point3D& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  double length() const { return std::sqrt(dot(*this)); }
  // A zero vector normalises to (0, 0, 1).
  Point3D normalised() const {
    double l = length();
    // Only an exact zero length takes the fallback, which avoids dividing by zero.
    return l == 0.0 ? Point3D(0, 0, 1) : *this / l;
  }
  // Index (0..2) of the component with the largest absolute value.
  int largest_axis() const {
    double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    // Ties go to the lower index: (-3, 3, 1) gives 0 and (1, -2, 2) gives 1.
    if (ax >= ay && ax >= az) return 0;
    return ay >= az ? 1 : 2;
  }
  void to(double* out) const {
    out[0] = x;
    out[1] = y;
    out[2] = z;
  }
};
