// The call-backs a host hands the driver with its requests, and how a host
// hears that the driver ended one without data. vexlink-host waits for each
// request on the spot; vexlink-ippd goes on serving its client meanwhile;
// both keep the call-backs and hear the driver's request ends the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/hostlib/driver_api.h"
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

// What the driver said about a request it ended without data
// (vexlink_set_request_end_listener), kept past the call.
struct RequestEnd {
  int cause = 0;     // VEXLINK_END_*
  int reasonId = 0;  // host string id of the operator message; 0: none
  int errorKind = 0;
  bool completed = false;  // a StorePoint without data follows
  std::string text;
  static RequestEnd of(const vexlink_request_end& e) {
    return {e.cause, e.reason_id, e.error_kind, e.completed != 0, e.text ? e.text : ""};
  }
};

// The cause as a word for events and logs: "aborted", "timed_out",
// "link_lost", "link_down", "refused", "stopped", "replaced".
const char* end_cause_name(int cause);

// Hands the driver's request ends to f while it lives; nothing when the
// driver does not export the listener. The driver keeps one: the newest
// EndListener has it, and only that one takes it away again.
class EndListener {
 public:
  using Fn = std::function<void(CKLVinterface* callBack, const RequestEnd& end)>;
  EndListener(DriverApi& api, Fn f);
  ~EndListener();
  EndListener(const EndListener&) = delete;
  EndListener& operator=(const EndListener&) = delete;

 private:
  static void hear(const vexlink_request_end* e, void* self);
  static EndListener* current_;
  DriverApi& api_;
  Fn f_;
};

}  // namespace vexhost
