// How the driver ends a request without carrying it out, and how the host
// hears why (vexlink_set_request_end_listener). Every such ending goes
// through end_request.
#pragma once

#include <string>
#include <utility>

#include "driver/host_api/driver_extras.h"

// Why a request ended: a VEXLINK_END_* cause, the host string id of the
// operator message (0: the driver's own text), that text and the error kind
// passed with it.
struct EndReason {
  EndReason(int cause_, int stringId_ = 0, std::string text_ = {}, int errorKind_ = 0)
      : cause(cause_), stringId(stringId_), text(std::move(text_)), errorKind(errorKind_) {}
  int cause;
  int stringId;
  std::string text;
  int errorKind;
};

enum class Ending {
  Dropped,  // the call-back hears nothing more
  NoData,   // the call-back gets its StorePoint without data
};

// Ends cb's request: tells the host's listener why, then (NoData) completes
// it without data. A null cb is only told as Dropped: an abort that ended no
// request; NoData with a null cb does nothing.
void end_request(CKLVinterface* cb, const EndReason& why, Ending how);
