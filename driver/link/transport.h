// The controller link: one write and one read, over GPIB or RS-232 by the
// setting RS232CMM, and the opening of the controller's port (the PH9 line
// belongs to driver/heads).
#pragma once

#include <string>

struct CommConnection;

// Sends one command; trail 0..3 (appended as a byte over RS-232). Returns LastIbsta.
int ControllerWrite(int unit, const std::string& text, int length, int trail, int replyFlag);
// Reads one reply of at most max characters into buffer (zero-terminated).
int ControllerRead(int unit, char* buffer, int max);
void WriteComm(CommConnection* port, const std::string& text);
void RequestShortStatus();
void RequestKeys();
void RequestPosition();

// Opening at start-up. open_gpib_devices returns 0, or -1 after a board error
// (message 4687 shown).
int open_gpib_devices();
void open_cmm_port();
