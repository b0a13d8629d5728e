// Placeholder bodies until the reply handling lands; delete as functions are implemented.
#include "driver/frame/driver_exports.h"
#include "driver/replies/replies.h"
void poll_tick() {}
int process_status_byte(unsigned char) { return 0; }
void process_error_reply(int, const char*) {}
int controller_notify(int) { return 0; }
void get_status(char* buffer) { buffer[0] = 0; }
void get_status2(char* buffer) { buffer[0] = 0; }
int get_keyboard() { return 0; }
extern "C" long HandleCommNotification(unsigned int, long) { return 1; }
extern "C" int driver_in_manual() { return 0; }
extern "C" void driver_read_position(CKLVinterface*, CKLVtip_data*) {}
