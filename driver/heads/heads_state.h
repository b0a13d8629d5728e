// Head-owned members of the driver state.
#pragma once

#include <string>

struct HeadsState {
  int ph9Step = 0;
  int ph9XoffActive = 0;
  std::string ph9Command[2];  // A, B
};
