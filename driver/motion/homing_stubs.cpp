// Placeholder bodies until the homing programmes land. They release the
// sequencer, so that poll_tick does not stay locked out.
#include "driver/frame/driver_state.h"
#include "driver/motion/homing.h"
void queue_homing_programme() {
  state().bAskHomeActive = 0;
}
void queue_no_homing_programme() {
  state().bAskHomeActive = 0;
}
