/*
 * Names the driver's request-end causes and passes its request ends to a host function. The
 * constructor registers hear() with the object as context; hear() gets that pointer back, copies
 * the event through RequestEnd::of and calls the stored function.
 */
#include "apps/hostlib/requests.h"

namespace vexhost {

const char* end_cause_name(int cause) {
  switch (cause) {
    case VEXLINK_END_ABORTED:
      return "aborted";
    case VEXLINK_END_TIMED_OUT:
      return "timed_out";
    case VEXLINK_END_LINK_LOST:
      return "link_lost";
    case VEXLINK_END_LINK_DOWN:
      return "link_down";
    case VEXLINK_END_REFUSED:
      return "refused";
    case VEXLINK_END_STOPPED:
      return "stopped";
    case VEXLINK_END_REPLACED:
      return "replaced";
    case VEXLINK_END_RESTARTED:
      return "restarted";
    default:
      return "unknown";
  }
}

EndListener* EndListener::current_ = nullptr;

EndListener::EndListener(DriverApi& api, Fn f) : api_(api), f_(std::move(f)) {
  // Without the export current_ is left alone, so the destructor returns early and does not call
  // the missing function.
  if (!api_.set_request_end_listener) return;
  api_.set_request_end_listener(&EndListener::hear, this);
  current_ = this;
}

EndListener::~EndListener() {
  if (current_ != this) return;
  api_.set_request_end_listener(nullptr, nullptr);
  current_ = nullptr;
}

void EndListener::hear(const vexlink_request_end* e, void* self) {
  auto* l = static_cast<EndListener*>(self);
  if (e && l->f_) l->f_(e->call_back, RequestEnd::of(*e));
}

}  // namespace vexhost
