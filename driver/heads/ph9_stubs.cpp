// Placeholder bodies until the PH9 dialogue lands.
#include "driver/heads/ph9.h"
long ph9_receive(unsigned int, long) {
  return 1;
}
