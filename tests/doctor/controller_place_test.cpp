// The controller as messages name it: over GPIB its device and the back end
// that reaches it (the RS-232 case, port and path, runs through the host
// process in the e2e tests).
#include <gtest/gtest.h>
#include <stdlib.h>

#include "apps/hostlib/settings.h"
#include "driver/host_api/comm.h"

namespace vexhost {
namespace {

TEST(ControllerPlace, GpibNamesTheDeviceAndTheBackEnd) {
  for (const char* backend : {"linux-gpib", "prologix", "sim"}) {
    ::setenv("VEXLINK_GPIB", backend, 1);
    CommResetAll();  // the back end is chosen again at the next use
    EXPECT_EQ(controller_place(),
              "the controller ZEISS0 on GPIB (back end " + std::string(backend) + ")");
  }
  ::unsetenv("VEXLINK_GPIB");
  CommResetAll();
}

}  // namespace
}  // namespace vexhost
