// Shared by the motion files that hold sequencer handlers.
#pragma once

#include <string>

#include "driver/frame/driver_state.h"
#include "driver/queue/sequencer.h"
#include "driver/replies/reply_lines.h"

namespace seq {

using replies::status_char;

// Completes a call-back with the current position, the rotary angle and the
// reported head angles.
void store_position(CKLVinterface* callBack);

Step ask_home(const Pass& pass);

}  // namespace seq
