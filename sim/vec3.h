// Small three-component vector for the simulator's geometry (millimetres).
#pragma once

#include <cmath>

namespace vex::sim {

struct Vec3 {
  double x = 0, y = 0, z = 0;

  constexpr Vec3() = default;
  constexpr Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

  // Index 0 is x, 1 is y and everything else is z. There is no range check, so 3 or -1 also
  // reaches z.
  double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
  Vec3 operator/(double s) const { return {x / s, y / s, z / s}; }
  // Computes the full sum before assigning, so v += v works as expected.
  Vec3& operator+=(const Vec3& o) { return *this = *this + o; }
  Vec3& operator-=(const Vec3& o) { return *this = *this - o; }
  // Compares the components exactly, without tolerance, so results of rounding arithmetic may
  // differ by a last digit.
  bool operator==(const Vec3&) const = default;

  double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(const Vec3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  double length() const { return std::sqrt(dot(*this)); }
  // A zero vector normalises to (0, 0, 1), so a direction is always defined.
  Vec3 normalized() const {
    double l = length();
    return l > 0 ? *this / l : Vec3{0, 0, 1};
  }
  Vec3 mul(const Vec3& o) const { return {x * o.x, y * o.y, z * o.z}; }
  // Divides component by component and does not test for zero: a zero in o gives an infinity or
  // NaN in that component.
  Vec3 div(const Vec3& o) const { return {x / o.x, y / o.y, z / o.z}; }
};

}  // namespace vex::sim
