// The exported entry points are declared with what a host may call
// (host_api); this name stays for the tools and tests that include it.
#pragma once

#include "driver/host_api/driver_exports.h"
