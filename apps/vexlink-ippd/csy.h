// Coordinate systems of the I++ DME server: the transformation of one system
// into the next by an origin and three Euler angles, and the chain from the
// machine's axes to the part.
//
// A transformation (X0, Y0, Z0, Theta, Psi, Phi) maps a point x of the system
// below to x' = M (x - x0) in its own; M = R(Phi) R(Theta) R(Psi) with R(Psi)
// and R(Phi) turns about z and R(Theta) a tilt about the x axis got from the
// first turn, angles in degrees. Vectors turn with M alone.
//
// The chain, machine first: MachineCsy, MoveableMachineCsy, MultipleArmCsy,
// RotaryTableVarCsy (turning with the table about its vertical axis, on a
// machine that has one), PartCsy. Each system is every transformation below
// it applied in turn.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace ippd {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;  // rows

struct CsyTransform {
  Vec3 origin{};                       // X0, Y0, Z0 in the system below (mm)
  double theta = 0, psi = 0, phi = 0;  // degrees
};

// The rotation matrix of the Euler angles (degrees).
Mat3 euler_matrix(double theta, double psi, double phi);

// 0 when t can be used; else the protocol error (1007 for Theta outside
// 0..180, 509 for a number that is not finite). Psi and Phi are then brought
// into 0..360.
int check_transform(CsyTransform& t);

// One transformation, ready for points and vectors both ways.
class Frame {
 public:
  Frame() = default;
  explicit Frame(const CsyTransform& t);
  Vec3 point_in(const Vec3& below) const;  // below -> own
  Vec3 point_out(const Vec3& own) const;   // own -> below
  Vec3 vector_in(const Vec3& below) const;
  Vec3 vector_out(const Vec3& own) const;

 private:
  Vec3 origin_{};
  Mat3 m_{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
};

enum class Csy { Machine, MoveableMachine, MultipleArm, RotaryTableVar, Part };
constexpr int kCsyCount = 5;

const char* csy_name(Csy c);
std::optional<Csy> csy_named(const std::string& name);

// The chain of systems and the one the client works in.
class CsyChain {
 public:
  // The rotary table's centre (mm) when the machine has one.
  explicit CsyChain(std::optional<Vec3> tableCentre = std::nullopt);

  bool has(Csy c) const { return c != Csy::RotaryTableVar || tableCentre_.has_value(); }
  // Whether the client may give a transformation of c.
  static bool settable(Csy c) {
    return c == Csy::MoveableMachine || c == Csy::MultipleArm || c == Csy::Part;
  }
  Csy current() const { return current_; }
  void select(Csy c) { current_ = c; }
  const CsyTransform& transform(Csy c) const { return transforms_[int(c)]; }
  // t as check_transform leaves it; 0 or the error.
  int set_transform(Csy c, CsyTransform t);
  // The rotary table's angle (degrees, counter-clockwise seen from +Z).
  void set_table_angle(double degrees) { tableAngle_ = degrees; }

  // Machine coordinates to the current system and back.
  Vec3 point_to_client(const Vec3& machine) const { return up(machine, true); }
  Vec3 point_to_machine(const Vec3& client) const { return down(client, true); }
  Vec3 vector_to_client(const Vec3& machine) const { return up(machine, false); }
  Vec3 vector_to_machine(const Vec3& client) const { return down(client, false); }

 private:
  Frame frame(Csy c) const;  // the step from the system below to c
  // Through every step from the machine's axes to the current system, or back.
  Vec3 up(Vec3 v, bool point) const;
  Vec3 down(Vec3 v, bool point) const;
  std::optional<Vec3> tableCentre_;
  double tableAngle_ = 0;
  Csy current_ = Csy::Machine;
  std::array<CsyTransform, kCsyCount> transforms_{};
};

}  // namespace ippd
