/*
 * Creates compensation methods through InitializeVolcomp and checks what the caller, the log and
 * the message box each get to see. Method 0 yields a working object that leaves points unchanged,
 * while an unknown number yields a null pointer and a message. Recorder, log and driver state are
 * shared, so tests clear what they are about to measure.
 */
#include <string>

#include "driver/frame/driver_exports.h"
#include "platform/host/recorder.h"
#include "tests/compensation/comp_fixture.h"

namespace {

std::string address_line(const char* format, const void* p) {
  char text[200];
  std::snprintf(text, sizeof text, format,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

class VolcompTest : public CompTest {
 protected:
  Volcomp* create(int method) {
    return InitializeVolcomp(method, state().HostMachine, &iface, 0, 0, 0, 1, Point3D(10, 0, 0),
                             "compens.dat", 0);
  }
};

TEST_F(VolcompTest, MethodZeroIsActiveAndChangesNothing) {
  vex::host::recorder().clear();
  Volcomp* v = create(0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->IsActive(), 1);
  EXPECT_EQ(v->volOffset, Point3D(10, 0, 0));  // kept, not applied
  EXPECT_EQ(v->interface, &iface);
  Point3D in(1, 2, 3), out;
  v->CompensateFromCMM(Point3D(5, 5, 5), &in, &out);
  EXPECT_EQ(out, in);
  // Reset so that the second direction cannot pass on the result left by the first.
  out = Point3D();
  v->CompensateToCMM(Point3D(5, 5, 5), &in, &out);
  EXPECT_EQ(out, in);
  EXPECT_EQ(log(), address_line("\tInitializeVolcomp, nMethod=0 ptrVolcomp=%lx\n", v));
  EXPECT_EQ(vex::host::recorder().count(vex::host::EventKind::MessageBox), 0);
  delete v;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from VolcompTest.
class UnknownMethod : public VolcompTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnknownMethod, Message2252AndNoMethod) {
  vex::host::recorder().clear();
  EXPECT_EQ(create(GetParam()), nullptr);
  auto box = vex::host::recorder().last(vex::host::EventKind::MessageBox);
  ASSERT_TRUE(box.has_value());
  // Text 2252, then why.
  EXPECT_EQ(box->text, HostLoadString(2252) + "\nVolCompMethod " + std::to_string(GetParam()) +
                           " is not a method of this driver; its methods are 0 (none), 11, 12, "
                           "13, 14 and 16.");
  EXPECT_EQ(log(), "");
}

INSTANTIATE_TEST_SUITE_P(Methods, UnknownMethod, ::testing::Values(1, 2, 15, 17, 255));

TEST_F(VolcompTest, CloseLogsTheAddressAndLeavesNoActiveMethod) {
  Volcomp* v = create(0);
  state().comp.ActiveVolcomp = v;
  // Drops the line logged by create, because the check at the end compares the entire log with the
  // two closing lines; closing null must log as well, with address 0.
  forget_log();
  CloseVolcomp(v);
  EXPECT_EQ(state().comp.ActiveVolcomp, nullptr);
  CloseVolcomp(nullptr);
  EXPECT_EQ(log(),
            address_line("CloseVolcomp: pVolComp = %lx\n", v) + "CloseVolcomp: pVolComp = 0\n");
}

TEST_F(VolcompTest, InitializeVortab32IsAlwaysRefused) {
  EXPECT_EQ(driver_Initialize_Vortab32(L"x.dat", 1), -1);
  state().comp.ActiveVolcomp = create(0);
  EXPECT_EQ(driver_Initialize_Vortab32(L"x.dat", 1), -1);
  EXPECT_EQ(driver_Initialize_Vortab32(nullptr, 0), -1);
}

}  // namespace
