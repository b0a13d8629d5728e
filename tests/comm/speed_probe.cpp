// Reads a terminal's speeds through termios2 (its own unit: <asm/termbits.h>
// cannot share one with <termios.h>).
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace commtest {

bool output_input_speed(int fd, unsigned& out, unsigned& in) {
  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) return false;
  out = t.c_ospeed;
  in = t.c_ispeed;
  return true;
}

}  // namespace commtest
