// Shared by the profile files only.
#pragma once

#include "driver/profile/profile.h"

namespace profile_impl {

extern const ControllerProfile kGpibProfile;
extern const ControllerProfile kSerialProfile;

}  // namespace profile_impl
