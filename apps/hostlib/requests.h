// The call-backs a host hands the driver with its requests, and how a host
// tells that the driver dropped them. vexlink-host waits for each request on
// the spot; vexlink-ippd goes on serving its client meanwhile; both keep the
// call-backs and read the driver's drops the same way.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "driver/host_api/host_objects.h"

namespace vexhost {

// The rotary angle of a completion that carries none.
constexpr double kNoRotaryAngle = -9876.54;

// Owns every call-back handed to the driver. The driver may still point at
// one after the host stopped waiting for it (a time-out, a stop, a drop),
// and a freed one could come back at the same address as the next request's:
// so none is freed before clear(), which a host calls only once the driver
// holds none (it has handed the machine back to manual mode with nothing
// else pending), or release_if() for those the driver says it no longer
// keeps.
template <class T = CKLVinterface>
class CallBackBook {
 public:
  template <class... Args>
  T& make(Args&&... args) {
    all_.push_back(std::make_unique<T>(std::forward<Args>(args)...));
    T* t = all_.back().get();
    byAddress_[static_cast<const void*>(static_cast<CKLVinterface*>(t))] = t;
    return *t;
  }
  // The call-back at the address a completion names, or null.
  T* find(const void* target) const {
    auto it = byAddress_.find(target);
    return it == byAddress_.end() ? nullptr : it->second;
  }
  template <class F>
  void for_each(F f) {
    for (auto& t : all_) f(*t);
  }
  void clear() {
    byAddress_.clear();
    all_.clear();
  }
  // Frees every call-back for which done(t) holds.
  template <class F>
  void release_if(F done) {
    std::erase_if(all_, [&](const std::unique_ptr<T>& t) {
      if (!done(*t)) return false;
      byAddress_.erase(static_cast<const void*>(static_cast<CKLVinterface*>(t.get())));
      return true;
    });
  }
  size_t size() const { return all_.size(); }

 private:
  std::vector<std::unique_ptr<T>> all_;
  std::map<const void*, T*> byAddress_;
};

// The driver drops the requests it holds with an operator message and
// completes none of them; a message it shows while requests go on is
// followed by a completion. So: a message seen while requests wait, and no
// completion within the grace, means they were dropped.
class DropWatch {
 public:
  explicit DropWatch(int64_t graceMs) : graceMs_(graceMs) {}
  // An operator message while requests wait; the first one counts.
  void message(int64_t nowMs) {
    if (sinceMs_ < 0) sinceMs_ = nowMs;
  }
  // A completion, or nothing left waiting.
  void reset() { sinceMs_ = -1; }
  bool dropped(int64_t nowMs) const { return sinceMs_ >= 0 && nowMs - sinceMs_ >= graceMs_; }

 private:
  int64_t graceMs_;
  int64_t sinceMs_ = -1;
};

}  // namespace vexhost
