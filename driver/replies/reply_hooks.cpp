// The hooks by which the replies reach the subsystems above them.
#include "driver/replies/replies.h"
#include "driver/replies/replies_internal.h"

namespace {
ReplyHooks installed;
}  // namespace

void set_reply_hooks(const ReplyHooks& hooks) {
  installed = hooks;
}

const ReplyHooks& replies::hooks() {
  return installed;
}
