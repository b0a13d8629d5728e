// The PH9 head on its own serial line.
#pragma once

// Handles a notification of the PH9 port; the result is HandleCommNotification's.
long ph9_receive(unsigned int portId, long eventFlags);
