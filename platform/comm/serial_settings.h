// Line settings of a serial port as termios expresses them.
//
// Kept apart from the port code because pseudo-terminals ignore framing (they
// force CS8 and clear PARENB), so the settings are checked here on their own.
#pragma once

#include <termios.h>

#include <string>

namespace vex::comm {

// The termios speed for a baud rate, or 0 when termios has none.
speed_t baud_constant(int baud);

// Rates accepted without a termios constant; they go to the port through
// set_custom_speed.
constexpr int kMinCustomBaud = 50;
constexpr int kMaxCustomBaud = 4000000;
bool needs_custom_speed(int baud);
// Sets such a rate on an open port; false with a reason when refused.
bool set_custom_speed(int fd, int baud, std::string& why);

// Raw mode with the record's framing: baud, 5..8 data bits, parity code 0 N,
// 1 O, 2 E, 3 mark, 4 space, stop bits code 0 one, 1 one and a half, 2 two.
// termios cannot send 1.5 stop bits; that code is served with two (a receiver
// set for 1.5 accepts two). A rate without a constant gets B38400 here and
// its own value from set_custom_speed. Returns false with a reason for values
// the port cannot take.
bool make_termios(int baud, int dataBits, int parityCode, int stopBitsCode, termios& tio,
                  std::string& why);

}  // namespace vex::comm
