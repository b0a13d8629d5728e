// The one way a request ends without being carried out.
#include "driver/queue/request_end.h"

#include "driver/queue/prologue.h"

namespace {

vexlink_request_end_fn g_listener = nullptr;
void* g_context = nullptr;

}  // namespace

void vexlink_set_request_end_listener(vexlink_request_end_fn listener, void* context) {
  g_listener = listener;
  g_context = context;
}

void end_request(CKLVinterface* cb, const EndReason& why, Ending how) {
  bool complete = how == Ending::NoData;
  if (complete && !cb) return;
  if (g_listener) {
    vexlink_request_end e{
        cb, why.cause, why.stringId, why.errorKind, complete ? 1 : 0, why.text.c_str()};
    g_listener(&e, g_context);
  }
  if (complete) store_no_data(cb);
}
