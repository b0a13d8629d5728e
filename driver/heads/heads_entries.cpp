// Head entry points. Until the head dialogue is in place they log their entry
// line and complete the request without data, so that the host never waits.
#include "driver/frame/driver_exports.h"
#include "driver/frame/prologue.h"

extern "C" {

void driver_move_ph9(CKLVinterface* cb, CKLVtip_data* tip) {
  entry_prologue("driver_move_ph9", cb, tip);
  store_no_data(cb);
}

void driver_read_ph9(CKLVinterface* cb) {
  entry_prologue("driver_read_ph9", cb, nullptr);
  store_no_data(cb);
}

}  // extern "C"
