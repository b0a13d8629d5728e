// Volumetric compensation methods: the interface the conversions call, and
// the creation and destruction of the one active method.
#pragma once

#include <string>

#include "driver/host_api/point3d.h"

class CKLVinterface;
class CKLVmachine;

// Base of every method. Corrections work in the machine frame, in millimetres;
// the conversions call them only while IsActive().
class Volcomp {
 public:
  virtual ~Volcomp() = default;

  // Reads the method's data (file may be empty: none) and sets active.
  virtual int Setup(const std::string& file, int arm2) = 0;
  // Machine reading to compensated position. in and out may be the same point.
  virtual void CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) = 0;
  // Compensated target to machine target. in and out may be the same point.
  virtual void CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) = 0;

  int IsActive() const { return active; }
  // The external library is initialised by the method itself; this request is refused.
  int InitializeVortab32(const wchar_t*, int) { return -1; }

  int active = 0;
  int vortabMode = 0;
  Point3D volOffset;
  int usingOld = 0;
  int rotaryTablePresent = 0;
  int rotaryFlag2 = 0;
  CKLVinterface* interface = nullptr;  // receiver of the message boxes
  CKLVmachine* machine = nullptr;
};

// Method 0: no correction.
class NoVolcomp : public Volcomp {
 public:
  int Setup(const std::string& file, int arm2) override;
  void CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
  void CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
};

// Creates and sets up the method with that number; none (null) when the
// number is unknown, the object cannot be made or its set-up fails. Methods
// 11 to 16 are not built yet and fall back to method 0 with a log line.
Volcomp* InitializeVolcomp(int method, CKLVmachine* machine, CKLVinterface* iface, int usingOld,
                           int rotaryTablePresent, int rotaryFlag2, int vortabMode,
                           Point3D volOffset, const std::string& fileName, int arm2);
// Logs and destroys the method (null allowed); clears the active method when
// it is the one destroyed.
void CloseVolcomp(Volcomp* method);
