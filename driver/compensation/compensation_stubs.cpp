// Placeholder bodies until the conversions land; delete as functions are implemented.
#include "driver/compensation/convert.h"
#include "driver/frame/driver_exports.h"
void convert(const char*, Point3D& out, CKLVtip_data*) { out = Point3D(); }
int to_ticks(Point3D&, CKLVtip_data*) { return 1; }
void InitializeScaleAxis() {}
extern "C" void GetAxisPointMapping(int* out) {
  for (int i = 0; i < 6; ++i) out[i] = 0;
}
extern "C" int driver_Initialize_Vortab32(const wchar_t*, int) { return -1; }
