// The `sim` GPIB back end: instruments played by an in-process device set
// (the simulator, or a test's scripted peer).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/host_api/comm.h"
#include "platform/comm/comm_internal.h"
#include "platform/comm/sim_devices.h"

namespace vex::comm {
namespace {

// Answers GPIB operations from the device set this pointer refers to, which every SimBackend
// shares. A set has to be plugged in with set_sim_gpib() before find() can succeed; find() then
// gives each name an index in the backend's own names_, and later calls turn that index back into
// the name the device set expects. Both the pointer and the index are checked on each operation.
SimGpibDevice* g_device = nullptr;

class SimBackend : public GpibBackend {
 public:
  const char* name() const override { return "sim"; }

  int find(const std::string& device, GpibStatus& st) override {
    if (!plugged(st)) return -1;
    if (!g_device->has_device(device)) {
      st = {kIbstaErr, kEdvr, 0};
      set_gpib_error("no simulated GPIB device \"" + device + "\"");
      return -1;
    }
    auto it = std::find(names_.begin(), names_.end(), device);
    // For a new name, find() returns end(), so the distance equals the current size, which is the
    // index push_back then fills. With two names known, a third gets 2, while a repeated one keeps
    // its old number.
    int unit = static_cast<int>(it - names_.begin());
    if (it == names_.end()) names_.push_back(device);
    st = {kIbstaCmpl, 0, 0};
    return unit;
  }

  void write(int unit, const char* bytes, long count, GpibStatus& st) override {
    const std::string* n = unit_name(unit, st);
    if (!n) return;
    // A refused write is reported to the caller as a time-out.
    if (!g_device->on_write(*n, std::string_view(bytes, count))) {
      timed_out(st, *n);
      return;
    }
    st = {kIbstaCmpl, 0, static_cast<int>(count)};
  }

  void read(int unit, char* buffer, long max, GpibStatus& st) override {
    const std::string* n = unit_name(unit, st);
    if (!n) return;
    std::optional<std::string> reply = g_device->on_read(*n);
    // No reply at all means a time-out, whereas an empty string is a successful read of 0 bytes.
    if (!reply) {
      timed_out(st, *n);
      return;
    }
    // A 300-byte reply read with max 256 delivers 256 bytes; the remainder is not kept for the
    // next read.
    long len = std::min<long>(static_cast<long>(reply->size()), max);
    std::memcpy(buffer, reply->data(), len);
    st = {kIbstaCmpl | kIbstaEnd, 0, static_cast<int>(len)};
  }

  void clear(int unit, GpibStatus& st) override {
    const std::string* n = unit_name(unit, st);
    if (!n) return;
    g_device->on_clear(*n);
    st = {kIbstaCmpl, 0, 0};
  }

  void parallel_poll(int unit, unsigned char* poll_byte, GpibStatus& st) override {
    const std::string* n = unit_name(unit, st);
    if (!n) return;
    *poll_byte = g_device->parallel_poll(*n);
    st = {kIbstaCmpl, 0, 0};
  }

  void serial_poll(int unit, unsigned char* status_byte, GpibStatus& st) override {
    const std::string* n = unit_name(unit, st);
    if (!n) return;
    // Asked first so that a silent device gives a time-out and leaves the caller's byte untouched.
    if (!g_device->answers_polls(*n)) {
      timed_out(st, *n);
      return;
    }
    *status_byte = g_device->serial_poll(*n);
    st = {kIbstaCmpl, 0, 1};
  }

  // Returns at once with the current SRQ state; the mask is ignored.
  void wait(int unit, int, GpibStatus& st) override {
    if (!unit_name(unit, st)) return;
    st = {kIbstaCmpl | (g_device->srq() ? kIbstaSrqi : 0), 0, 0};
  }

 private:
  bool plugged(GpibStatus& st) {
    if (g_device) return true;
    st = {kIbstaErr, kEdvr, 0};
    set_gpib_error("no simulated GPIB device set plugged in");
    return false;
  }
  const std::string* unit_name(int unit, GpibStatus& st) {
    // Checked on every call because the set may be unplugged after a lookup, while names_ keeps
    // its entries.
    if (!plugged(st)) return nullptr;
    if (unit < 0 || unit >= static_cast<int>(names_.size())) {
      st = {kIbstaErr, kEarg, 0};
      set_gpib_error("unit " + std::to_string(unit) + " was not looked up");
      return nullptr;
    }
    // Valid only until the next find(), which may reallocate the vector.
    return &names_[unit];
  }
  void timed_out(GpibStatus& st, const std::string& n) {
    st = {kIbstaErr | kIbstaTimo, kEabo, 0};
    set_gpib_error(n + ": time-out");
  }
  std::vector<std::string> names_;
};

}  // namespace

// Stores the bare pointer without taking ownership, so the device must stay alive until it is
// replaced. Null unplugs it.
void set_sim_gpib(SimGpibDevice* device) {
  g_device = device;
}
bool sim_gpib_plugged() {
  return g_device != nullptr;
}

std::unique_ptr<GpibBackend> make_sim_gpib_backend() {
  return std::make_unique<SimBackend>();
}

}  // namespace vex::comm
