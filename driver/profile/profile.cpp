// The profiles known, the choice from the settings and the error tables' look-up.
#include "driver/profile/profile.h"

#include <cstdlib>

#include "driver/diagnostics/log.h"
#include "driver/profile/profile_internal.h"
#include "driver/settings/settings.h"

namespace {

// The default first.
const ControllerProfile* const kProfiles[] = {&profile_impl::kGpibProfile,
                                              &profile_impl::kSerialProfile};

// The profile of the setting's value last seen: the settings may change
// until the driver starts (the setup dialog, the tests).
const ControllerProfile* g_profile = kProfiles[0];
int g_value = 0;

const ControllerProfile& profile_for(int value) {
  for (const ControllerProfile* p : kProfiles)
    if (p->settingValue == value) return *p;
  dlog("CMM=%s RS232CMM=%d names no controller profile, using %s\n", machine_name(), value,
       kProfiles[0]->name);
  return *kProfiles[0];
}

}  // namespace

const ControllerError& ErrorTable::find(long long number) const {
  long long key = number;
  if (fold) key = std::llabs(number) % fold;
  for (const ControllerError& e : entries)
    if (e.number == key) return e;
  return otherwise;
}

const ControllerProfile& profile() {
  int value = cfg().RS232CMM;
  if (value != g_value) {
    g_value = value;
    g_profile = &profile_for(value);
  }
  return *g_profile;
}

std::span<const ControllerProfile* const> profiles() {
  return kProfiles;
}

void select_link() {
  use_link(profile().line);
}
