// Faults a scenario injects into the controller's answers and its link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vex::sim {

struct FaultRule {
  enum class Kind {
    ErrorOn,        // the command raises error `value` instead of running
    MissOn,         // the probing move touches nothing
    DropReply,      // its answer is lost
    DelayReply,     // its answer comes `value` ms late
    GarbleReply,    // its answer is corrupted
    TimeoutOn,      // the GPIB write of the command times out (not executed)
    TimeoutWrites,  // every GPIB write in [from, to) times out
    TimeoutReads,   // every GPIB read in [from, to) times out
  } kind = Kind::ErrorOn;
  std::string keyword;  // normalised command keyword ("G12", "D16S1"); empty: any
  int occurrence = 0;   // 1 = first time the keyword is seen; 0 = every time
  int value = 0;
  int64_t from_ms = 0, to_ms = 0;  // relative to the simulator's start
};

struct FaultPlan {
  std::vector<FaultRule> rules;
};

}  // namespace vex::sim
