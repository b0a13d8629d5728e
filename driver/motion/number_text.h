// The number formatting lives with the queue's items; this name stays for
// the motion files and tests that include it.
#pragma once

#include "driver/queue/number_text.h"
