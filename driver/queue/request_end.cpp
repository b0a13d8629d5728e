// The one way a request ends without being carried out.
#include "driver/queue/request_end.h"

#include "driver/host_api/host_services.h"
#include "driver/queue/prologue.h"
#include "driver/queue/request_state.h"

namespace {

vexlink_request_end_fn g_listener = nullptr;
void* g_context = nullptr;
constinit RequestDropHooks g_drop;  // set when the record is built

}  // namespace

void vexlink_set_request_end_listener(vexlink_request_end_fn listener, void* context) {
  g_listener = listener;
  g_context = context;
}

// The listener is told before the call-back is completed, so it hears the reason before StorePoint
// runs.
void end_request(CKLVinterface* cb, const EndReason& why, Ending how) {
  bool complete = how == Ending::NoData;
  if (complete && !cb) return;
  if (g_listener) {
    // The struct is a local and its text points into why, so the listener must copy what it wants
    // to keep after returning.
    vexlink_request_end e{
        cb, why.cause, why.stringId, why.errorKind, complete ? 1 : 0, why.text.c_str()};
    g_listener(&e, g_context);
  }
  if (complete) store_no_data(cb);
}

void set_request_drop_hooks(const RequestDropHooks& hooks) {
  g_drop = hooks;
}

int drop_requests(const EndReason& why) {
  // Called without a null check: set_request_drop_hooks must have run before this or an AbortQueue
  // form is used.
  return g_drop.drop(why);
}

void AbortQueue(const std::string& text, int cause) {
  g_drop.abort({cause, 0, text});
}

void AbortQueueId(int stringId, int cause) {
  g_drop.abort({cause, stringId, HostLoadString(stringId)});
}

void AbortQueueText(const char* text, int cause) {
  // A null text becomes an empty one; the string id passed on is 0.
  AbortQueue(text ? std::string(text) : std::string(), cause);
}
