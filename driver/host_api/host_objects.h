// The host's objects as the driver sees them. The host runtime
// (platform/host) implements them; a real host program may derive from them.
#pragma once

#include <string>

#include "driver/host_api/host_window.h"
#include "driver/host_api/point3d.h"

class CKLVinterface;
class CKLVmachine;
class CKLVtip_data;

// The host's probe-head record.
struct CKLVhead_record {
  Point3D headPosition;                    // overwritten when a PH9 move starts
  int headPortOpen = 0;                    // 1 once the PH9 port is open
  double headErrorAngles[2] = {0.0, 0.0};  // -9999.999 after a PH9 error
  double retractDistance = 0.0;            // millimetres
  int probeFlag = 0;
};

// Per-arm data the motion code reads.
struct CKLVarm_data {
  int ignoreMotionErrors = 0;
};

class CKLVtool_changer {
 public:
  virtual ~CKLVtool_changer() = default;
  virtual std::string GetTypeName() const { return typeName; }
  virtual double GetDockingSpeed() const { return dockingSpeed; }
  virtual int GetNormalDirection() const { return normalDirection; }
  virtual int GetLengthDirection() const { return lengthDirection; }

  std::string typeName = "ZEISSTC1";
  double dockingSpeed = 10.0;
  int normalDirection = 0;
  int lengthDirection = 0;
  CKLVtool_changer* nextToolChanger = nullptr;  // next changer of the same machine
};

class CKLVtip_data {
 public:
  explicit CKLVtip_data(CKLVinterface* owner = nullptr);
  virtual ~CKLVtip_data();
  virtual std::string GetName(int which) const;
  virtual double GetDiameter() const;
  virtual double GetAngleA() const;
  virtual double GetAngleB() const;
  virtual Point3D GetOffset(int a, int b) const;
  virtual void SetAngleA(double a);
  virtual void SetAngleB(double b);

  CKLVinterface* owner = nullptr;
  std::string name;
  double diameter = 0.0;
  double angleA = 0.0, angleB = 0.0;
  Point3D offset;
};

// The machine interface, and the call-back object of a request.
class CKLVinterface {
 public:
  static constexpr int kMaxArms = 4;

  explicit CKLVinterface(int commandKind = 0);
  virtual ~CKLVinterface();

  // Call-back role; slot order matters to the host.
  virtual void SetStatusFlag(int which, int value);
  virtual void StorePoint(const double* xyz, const double* ijk, double rotaryAngle,
                          const double* ab, int, int, int, int, int, int, int, int, int);
  virtual int GetCommandKind();

  // Machine-interface role.
  int GetActiveArm() const { return activeArm; }
  CKLVtip_data* GetActiveTip() const { return activeTip; }

  CKLVmachine* armMachines[kMaxArms] = {};
  CKLVarm_data armData[kMaxArms];
  int activeArm = 0;
  double unitsFactor = 25.4;  // host length = mm * unitsFactor / 25.4
  int driverReady = 0;
  unsigned motionOptions = 0;  // bit 0x100000: speeds are absolute
  CKLVhead_record* headRecord = nullptr;
  CKLVtip_data* activeTip = nullptr;

  // Call-back data read by the motion and tool-change code.
  int commandKind = 0;
  double maxAcceleration[3] = {0.0, 0.0, 0.0};
  double probingForce = 0.0;  // newtons
  int dropOffSlotIndex = 0;
  int pickUpSlotIndex = 0;
};

class CKLVmachine {
 public:
  CKLVmachine();
  virtual ~CKLVmachine();

  static CKLVtool_changer* GetToolChanger(CKLVmachine* machine);
  // Settings section for the driver: sectionPrefix + name ("ZEISS", "Option").
  static std::string GetDriverSection(CKLVmachine* machine, const char* name);
  static void StartupComplete(CKLVmachine* machine);

  CKLVinterface* interface = nullptr;
  std::string machineName = "CMM1";
  HostWindow* window = nullptr;
  Point3D machinePosition;
  int circularMovesEnabled = 0;
  int debugLogReset = 0;
  int driverStartMark = 0;
  int rotaryTablePresent = 0;
  int rotaryFlag2 = 0;
  CKLVtool_changer* toolChanger = nullptr;
  std::string sectionPrefix;
};
