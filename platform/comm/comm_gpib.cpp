// GPIB front end: keeps the status words of the last call and hands each call
// to the back end chosen at the first use.
//
// Choice: $VEXLINK_GPIB, else store section "GPIB" value "Backend", else
// "sim" when a simulated instrument set is plugged in, else "linux-gpib".
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "driver/host_api/comm.h"
#include "driver/host_api/registry.h"
#include "platform/comm/comm_internal.h"

namespace vex::comm {
namespace {

// Forwards each GPIB call to a back end created on first need. A call collects its result in a
// local GpibStatus and then stores it in g_status, which the status, error and count getters read.
// Those getters therefore describe the latest call on any unit, and must be read before the next
// call replaces it. Resetting drops the back end along with the status, so the next call chooses
// again.
std::unique_ptr<GpibBackend> g_backend;
GpibStatus g_status;

// Takes the place of a back end whose name is not recognised: each operation fails with the error
// bit and a reason, so callers need no null check and the bad choice stays visible through name().
class MissingBackend : public GpibBackend {
 public:
  explicit MissingBackend(std::string name) : name_(std::move(name)) {}
  const char* name() const override { return name_.c_str(); }
  int find(const std::string&, GpibStatus& st) override {
    fail(st);
    return -1;
  }
  void write(int, const char*, long, GpibStatus& st) override { fail(st); }
  void read(int, char*, long, GpibStatus& st) override { fail(st); }
  void clear(int, GpibStatus& st) override { fail(st); }
  void parallel_poll(int, unsigned char*, GpibStatus& st) override { fail(st); }
  void serial_poll(int, unsigned char*, GpibStatus& st) override { fail(st); }
  void wait(int, int, GpibStatus& st) override { fail(st); }

 private:
  void fail(GpibStatus& st) {
    st = {kIbstaErr, kEdvr, 0};
    set_gpib_error("unknown GPIB back end \"" + name_ + "\" (linux-gpib, prologix or sim)");
  }
  std::string name_;
};

GpibBackend& backend() {
  if (!g_backend) {
    std::string choice;
    // A variable set to the empty string counts as unset and falls through to the store.
    if (const char* env = std::getenv("VEXLINK_GPIB"); env && *env) choice = env;
    if (choice.empty()) choice = RegGetString("GPIB", "Backend", "");
    // Looked at only while no back end exists: instruments plugged in later change nothing until
    // reset_gpib().
    if (choice.empty()) choice = sim_gpib_plugged() ? "sim" : "linux-gpib";
    if (choice == "linux-gpib")
      g_backend = make_linux_gpib_backend();
    else if (choice == "prologix")
      g_backend = make_prologix_backend();
    else if (choice == "sim")
      g_backend = make_sim_gpib_backend();
    else
      g_backend = std::make_unique<MissingBackend>(choice);
  }
  return *g_backend;
}

// Prints g_status rather than a passed status, so callers must assign it first.
void traced(const char* what, int unit) {
  if (!trace_on()) return;
  char text[96];
  std::snprintf(text, sizeof text, "%s unit=%d ibsta=%#x iberr=%d ibcnt=%d", what, unit,
                g_status.sta, g_status.err, g_status.cnt);
  trace("gpib", "=", text);
}

}  // namespace

void reset_gpib() {
  g_backend.reset();
  g_status = {};
  set_gpib_error("");
}

}  // namespace vex::comm

using namespace vex::comm;

int GpibFindDevice(const char* name) {
  GpibStatus st;
  int unit = -1;
  if (!name) {
    st = {kIbstaErr, kEarg, 0};
    set_gpib_error("no device name");
  } else {
    unit = backend().find(name, st);
    // Guarantees that a negative unit comes with the error bit, even if the back end left it out.
    if (unit < 0) st.sta |= kIbstaErr;
  }
  g_status = st;
  traced(name ? name : "(null)", unit);
  return unit;
}

int GpibWrite(int unit, const char* bytes, long count) {
  GpibStatus st;
  if (count < 0 || (count > 0 && !bytes)) {
    st = {kIbstaErr, kEarg, 0};
    set_gpib_error("bad write arguments");
  } else {
    // A null pointer gets this far only with count 0; the empty string replaces it so that neither
    // the trace nor the back end receives null.
    trace("gpib", ">", std::string_view(bytes ? bytes : "", count));
    backend().write(unit, bytes ? bytes : "", count, st);
  }
  g_status = st;
  traced("write", unit);
  return g_status.sta;
}

int GpibRead(int unit, char* buffer, long max) {
  GpibStatus st;
  if (!buffer || max < 0) {
    st = {kIbstaErr, kEarg, 0};
    set_gpib_error("bad read arguments");
  } else {
    backend().read(unit, buffer, max, st);
    if (st.cnt < 0) st.cnt = 0;
    // The count is held to 0..max before it sizes the traced view, and GpibGetCount() returns the
    // held value: 12 reported for a max of 10 becomes 10.
    if (st.cnt > max) st.cnt = static_cast<int>(max);
    trace("gpib", "<", std::string_view(buffer, st.cnt));
  }
  g_status = st;
  traced("read", unit);
  return g_status.sta;
}

int GpibClear(int unit) {
  GpibStatus st;
  backend().clear(unit, st);
  g_status = st;
  traced("clear", unit);
  return g_status.sta;
}

// Common body of both polls. b starts at 0, so the caller gets 0 when the back end writes no byte;
// out may be null if only the status matters.
template <typename Poll>
int poll_byte(int unit, unsigned char* out, const char* what, Poll poll) {
  GpibStatus st;
  unsigned char b = 0;
  poll(unit, &b, st);
  if (out) *out = b;
  g_status = st;
  traced(what, unit);
  return g_status.sta;
}

int GpibParallelPoll(int unit, unsigned char* pollByte) {
  return poll_byte(unit, pollByte, "ppoll", [](int u, unsigned char* b, GpibStatus& st) {
    backend().parallel_poll(u, b, st);
  });
}

int GpibSerialPoll(int unit, unsigned char* statusByte) {
  return poll_byte(unit, statusByte, "spoll", [](int u, unsigned char* b, GpibStatus& st) {
    backend().serial_poll(u, b, st);
  });
}

int GpibWait(int unit, int mask) {
  GpibStatus st;
  backend().wait(unit, mask, st);
  g_status = st;
  return g_status.sta;
}

int GpibGetStatus() {
  return g_status.sta;
}
int GpibGetError() {
  return g_status.err;
}
int GpibGetCount() {
  return g_status.cnt;
}

std::string GpibLastError() {
  return gpib_error();
}

std::string GpibBackendName() {
  // Asking for the name also makes the choice if no call has made it yet.
  return backend().name();
}

// Each failure text is cleared after its side is torn down, so nothing reported during the
// teardown survives the reset.
void CommResetAll() {
  close_all_serial();
  reset_gpib();
  trace_reread();
  set_last_error("");
}
