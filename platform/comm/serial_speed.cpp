// Baud rates without a termios constant (14400 of the setup dialog's list, or
// a typed value), set through the kernel's termios2 interface. A unit of its
// own: <asm/termbits.h> cannot share one with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vex::comm {

bool set_custom_speed(int fd, int baud, std::string& why) {
  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) {
    why = std::string("baud rate ") + std::to_string(baud) + ": " + std::strerror(errno);
    return false;
  }
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  if (::ioctl(fd, TCSETS2, &t) != 0) {
    why = std::string("baud rate ") + std::to_string(baud) + " refused: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vex::comm
