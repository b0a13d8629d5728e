// The programmes that end the controller's initialisation, queued by the
// "AskHome:" handler of the sequencer. Both clear bAskHomeActive.
#pragma once

// Homes the machine, for the configured controller variant and link.
void queue_homing_programme();
// Leaves the controller initialised without homing it.
void queue_no_homing_programme();
