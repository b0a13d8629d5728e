// Controller replies: notification dispatch, status byte, hits, errors,
// status queries, readouts and jog-box keys.
#pragma once

#include <string>

// The periodic timer procedure.
void poll_tick();
// Acts on a status byte (0x02 error, 0x04 hit, 0x08 key); result as documented there.
int process_status_byte(unsigned char statusByte);
void process_error_reply(int errorNumber, const char* text);
// device 0: report a hit; otherwise read and log one pending reply of that unit.
int controller_notify(int device);
// Long status (GPIB: "D16"; RS-232: the stored LongStatus) into buffer (>= 200 chars).
void get_status(char* buffer);
void get_status2(char* buffer);
int get_keyboard();
