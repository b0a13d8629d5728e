// The driver's request ends, heard as (call-back, cause) pairs while the
// listener lives.
#pragma once

#include <utility>
#include <vector>

#include "driver/host_api/driver_extras.h"

namespace vextest {

using Ends = std::vector<std::pair<const void*, int>>;

class HeardEnds {
 public:
  HeardEnds() { vexlink_set_request_end_listener(&hear, this); }
  ~HeardEnds() { vexlink_set_request_end_listener(nullptr, nullptr); }
  HeardEnds(const HeardEnds&) = delete;
  HeardEnds& operator=(const HeardEnds&) = delete;

  const Ends& ends() const { return ends_; }

 private:
  static void hear(const vexlink_request_end* e, void* self) {
    static_cast<HeardEnds*>(self)->ends_.push_back({e->call_back, e->cause});
  }
  Ends ends_;
};

}  // namespace vextest
