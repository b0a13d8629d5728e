// Shared by the profile files only.
#pragma once

#include "driver/profile/profile.h"

namespace profile_impl {

extern const ControllerProfile kGpibProfile;
extern const ControllerProfile kSerialProfile;
extern const Programmes kGpibProgrammes;
extern const Programmes kSerialProgrammes;

}  // namespace profile_impl
