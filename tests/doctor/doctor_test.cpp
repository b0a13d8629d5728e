// The doctor's failed checks name the fix; the cases a root test run cannot
// meet on a real device (permission denied) go through the same function.
#include "apps/vexlink-host/doctor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace vexhost {
namespace {

// Passes error numbers straight to serial_open_failure, so no device is opened. EPERM gets the
// same advice as EACCES, and an empty group falls back to dialout in it. The system's error text
// appears in each line except for EBUSY, which has wording of its own.
TEST(DoctorFix, SerialOpenFailuresNameTheirFix) {
  struct Case {
    int err;
    std::string group;
    std::string line;
  } cases[] = {
      {EACCES, "dialout",
       "FAIL  port (/dev/ttyUSB0): Permission denied; fix: sudo usermod -aG dialout $USER, then "
       "log out and in again"},
      {EACCES, "uucp",
       "FAIL  port (/dev/ttyUSB0): Permission denied; fix: sudo usermod -aG uucp $USER, then log "
       "out and in again"},
      {EPERM, "",
       "FAIL  port (/dev/ttyUSB0): Operation not permitted; fix: sudo usermod -aG dialout $USER, "
       "then log out and in again"},
      {EBUSY, "dialout",
       "FAIL  port (/dev/ttyUSB0): in use by another program; fix: close the other program "
       "(fuser -v /dev/ttyUSB0 names it)"},
      {ENXIO, "",
       "FAIL  port (/dev/ttyUSB0): No such device or address; fix: plug the adapter in, or name "
       "the device in section Ports of the machine store (ls -l /dev/serial/by-id/ lists USB "
       "serial adapters)"},
      {EIO, "dialout",
       "FAIL  port (/dev/ttyUSB0): Input/output error; fix: check the device and its cable"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        format_check(serial_open_failure("port (/dev/ttyUSB0)", "/dev/ttyUSB0", c.err, c.group)),
        c.line);
}

// The fix text is handed in on purpose and must not be printed. The result word is padded to six
// columns.
TEST(DoctorFix, OnlyAFailedCheckCarriesAFix) {
  EXPECT_EQ(format_check({Check::Result::Ok, "driver", "loaded", "ignored"}),
            "ok    driver: loaded");
  EXPECT_EQ(format_check({Check::Result::Note, "PH9 head port", "none", "ignored"}),
            "note  PH9 head port: none");
}

// A regular file and /dev/null fail differently: the first is no character device, the second is
// one but no terminal.
TEST(DoctorFix, NonTerminalDevicesAreRefused) {
  // mkstemp writes the chosen name over the X characters, so this has to be a writable array.
  char file[] = "/tmp/vexlink-doctor-XXXXXX";
  int fd = ::mkstemp(file);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The file has to exist until this call returns, or the result would be that of a missing
  // device.
  Check regular = check_serial_device("port", file);
  ::unlink(file);
  EXPECT_EQ(format_check(regular), "FAIL  port: not a serial device; fix: name a /dev/tty* device");
  Check null = check_serial_device("port", "/dev/null");
  EXPECT_EQ(format_check(null),
            "FAIL  port: not a terminal device; fix: name the serial port's /dev/tty* device");
}

}  // namespace
}  // namespace vexhost
