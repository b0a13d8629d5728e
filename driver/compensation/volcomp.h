// Volumetric compensation methods: the interface the conversions call, and
// the creation and destruction of the one active method.
#pragma once

#include <memory>
#include <string>

#include "driver/compensation/comp_grid.h"
#include "driver/compensation/error_table.h"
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

// Method 11: the method-11 error table (short arithmetic, ARM 1, KIND 2).
class VordaStandardVolcomp : public Volcomp {
 public:
  int Setup(const std::string& file, int arm2) override;
  void CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
  void CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
  std::unique_ptr<errtab::Table> table;
};

// Method 12: the external correction library, loaded by file name.
class NewVordaVolcomp : public Volcomp {
 public:
  using InitOld = int (*)(const char* file, int arm);
  using InitNew = int (*)(int zero, const char* file, int arm);
  using SetMode = int (*)(int mode, double* values);
  using CorrectPt = void (*)(int direction, const double* probeOffset, double* point);

  ~NewVordaVolcomp() override;
  int Setup(const std::string& file, int arm2) override;
  void CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
  void CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;

  // The library's file name for the calling form chosen by usingOld.
  const char* library_name() const;

  void* library = nullptr;
  void* initCorrection = nullptr;  // InitOld or InitNew, by usingOld
  SetMode setCorrectionMode = nullptr;
  CorrectPt correctPt = nullptr;

 private:
  int initialise_library(const std::string& file, int arm2);
};

// Methods 13 (three-axis) and 16 (four-axis): the COMPENS.DAT model.
class OrvikVolcomp : public Volcomp {
 public:
  int Setup(const std::string& file, int arm2) override;
  void CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
  void CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
  std::unique_ptr<errtab::Table> table;

 protected:
  int read_table(const std::string& file, bool fourAxis, const char* who);
};

class PelkoVolcomp : public OrvikVolcomp {
 public:
  int Setup(const std::string& file, int arm2) override;
  void CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
  void CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
};

// Method 14: the comp.dat grid.
class KestraVolcomp : public Volcomp {
 public:
  KestraVolcomp();
  int Setup(const std::string& file, int arm2) override;
  void CompensateFromCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
  void CompensateToCMM(Point3D probeOffset, Point3D* in, Point3D* out) override;
  std::unique_ptr<grid::CompGrid> grid;

 private:
  void correct(int direction, const Point3D& probeOffset, const Point3D& in, Point3D* out);
};

// Creates and sets up the method with that number; none (null) when the
// number is unknown, the object cannot be made or its set-up fails (then
// positions pass uncompensated and one log line says so).
Volcomp* InitializeVolcomp(int method, CKLVmachine* machine, CKLVinterface* iface, int usingOld,
                           int rotaryTablePresent, int rotaryFlag2, int vortabMode,
                           Point3D volOffset, const std::string& fileName, int arm2);
// Whether the method number is one of the driver's; file receives what its
// set-up reads (empty for none): fileName (CompensFileName) or a fixed name.
bool compensation_method_file(int method, const std::string& fileName, std::string* file);
// Text 6068 (r: cannot open) or 6066 (any other failure), the reason when
// there is one, then 6062.
std::string compens_failure_text(int r, const std::string& why);

// Message 2252, with the reason the method could not be set up after it.
void tell_compensation_unavailable(CKLVinterface* iface, const std::string& reason);
// Why a compensation file reader refused a file: its result r and the
// reader's own reason (empty when it gave none).
std::string compensation_read_failure(const std::string& file, int r, const std::string& why);

// The same for the method-11 table, which is also looked for in the tutor
// directory.
std::string vorda_read_failure(const std::string& file, int r, const std::string& why);

// Logs and destroys the method (null allowed); clears the active method when
// it is the one destroyed.
void CloseVolcomp(Volcomp* method);
