/*
 * Turns a serial line's baud rate and framing codes into a termios structure. The values are
 * checked first and the structure is written only once all of them are accepted, so a refused
 * setting leaves the caller's tio untouched and puts the reason in why. A rate without a termios
 * constant but inside the custom range passes with a placeholder speed; its real value has to be
 * set on the open port afterwards.
 */
#include "platform/comm/serial_settings.h"

namespace vex::comm {

speed_t baud_constant(int baud) {
  switch (baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      return 0;
  }
}

bool needs_custom_speed(int baud) {
  // 14400 has no constant and lies within 50 to 4000000, so it is custom; 9600 has one, and 49 is
  // out of range, so make_termios refuses it.
  return baud_constant(baud) == 0 && baud >= kMinCustomBaud && baud <= kMaxCustomBaud;
}

bool make_termios(int baud, int dataBits, int parityCode, int stopBitsCode, termios& tio,
                  std::string& why) {
  speed_t speed = needs_custom_speed(baud) ? B38400 : baud_constant(baud);
  if (speed == 0) {
    why = "baud rate " + std::to_string(baud) + " is not supported";
    return false;
  }
  tcflag_t size = 0;
  switch (dataBits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      why = std::to_string(dataBits) + " data bits are not supported";
      return false;
  }
  tcflag_t parity = 0;
  switch (parityCode) {
    case 0:
      break;
    case 1:
      parity = PARENB | PARODD;
      break;
    case 2:
      parity = PARENB;
      break;
    case 3:
      parity = PARENB | CMSPAR | PARODD;
      break;
    case 4:
      parity = PARENB | CMSPAR;
      break;
    default:
      why = "parity code " + std::to_string(parityCode) + " is not supported";
      return false;
  }
  tcflag_t stop = 0;
  switch (stopBitsCode) {
    case 0:
      break;
    case 1:  // 1.5: two is the nearest termios offers
    case 2:
      stop = CSTOPB;
      break;
    default:
      why = "stop bits code " + std::to_string(stopBitsCode) + " is not supported";
      return false;
  }
  cfmakeraw(&tio);
  // CSIZE must be emptied first: cfmakeraw leaves CS8 set, and CS7 ORed onto it would still read
  // as CS8.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= size | parity | stop | CLOCAL | CREAD;
  // With VMIN and VTIME both zero, a read returns at once with whatever has arrived, possibly
  // nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  return true;
}

}  // namespace vex::comm
