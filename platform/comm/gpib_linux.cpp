// The `linux-gpib` back end: the system's libgpib.so.0, loaded at run time
// because machines without a GPIB board do not have it. Device names are the
// ones /etc/gpib.conf (or $IB_CONFIG) declares. $VEXLINK_LIBGPIB names another
// file to load in its place.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "driver/host_api/comm.h"
#include "platform/comm/comm_internal.h"

namespace vex::comm {
namespace {

// Forwards GPIB operations to a C library that the constructor opens and resolves with dlopen and
// dlsym. A missing library or symbol does not stop construction: handle_ stays null, problem_
// keeps the reason, and loaded() turns it into an error status on each later operation. An
// operation that gets past loaded() makes one library call, copies the library's status words into
// the caller's GpibStatus with words(), and records a message if the call failed.
class LinuxGpib : public GpibBackend {
 public:
  LinuxGpib() {
    const char* env = std::getenv("VEXLINK_LIBGPIB");
    // A variable that is set but empty counts as unset.
    path_ = (env && *env) ? env : "libgpib.so.0";
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = ::dlerror();
      problem_ = path_ + " could not be loaded: " + (why ? why : "unknown reason");
      return;
    }
    // The chain stops at the first symbol that is absent, so problem_ names that one.
    bool ok = sym(ibfind_, "ibfind") && sym(ibwrt_, "ibwrt") && sym(ibrd_, "ibrd") &&
              sym(ibclr_, "ibclr") && sym(ibrsp_, "ibrsp") && sym(ibrpp_, "ibrpp") &&
              sym(ibwait_, "ibwait") && sym(sta_, "ThreadIbsta") && sym(err_, "ThreadIberr") &&
              sym(cnt_, "ThreadIbcnt");
    if (!ok) {
      ::dlclose(handle_);
      // Some pointers may be resolved and others null at this point; clearing handle_ makes
      // loaded() refuse every operation, so none of them is called.
      handle_ = nullptr;
    }
  }
  ~LinuxGpib() override {
    if (handle_) ::dlclose(handle_);
  }

  const char* name() const override { return "linux-gpib"; }

  int find(const std::string& device, GpibStatus& st) override {
    if (!loaded(st)) return -1;
    int ud = ibfind_(device.c_str());
    words(st);
    if (ud < 0) {
      // A negative descriptor counts as a failure even if the status word lacks the error bit, so
      // a caller may test either one.
      st.sta |= kIbstaErr;
      set_gpib_error("ibfind(\"" + device + "\") failed, iberr " + std::to_string(st.err) +
                     " (is it declared in /etc/gpib.conf?)");
    }
    return ud;
  }
  void write(int unit, const char* bytes, long count, GpibStatus& st) override {
    if (!loaded(st)) return;
    ibwrt_(unit, bytes, count);
    words(st);
    note(st, "ibwrt", unit);
  }
  void read(int unit, char* buffer, long max, GpibStatus& st) override {
    if (!loaded(st)) return;
    ibrd_(unit, buffer, max);
    words(st);
    note(st, "ibrd", unit);
  }
  void clear(int unit, GpibStatus& st) override {
    if (!loaded(st)) return;
    ibclr_(unit);
    words(st);
    note(st, "ibclr", unit);
  }
  void parallel_poll(int unit, unsigned char* poll_byte, GpibStatus& st) override {
    if (!loaded(st)) return;
    // The library takes a plain char, so the byte goes through a local; it stays 0 if the call
    // writes nothing.
    char b = 0;
    ibrpp_(unit, &b);
    words(st);
    *poll_byte = static_cast<unsigned char>(b);
    note(st, "ibrpp", unit);
  }
  void serial_poll(int unit, unsigned char* status_byte, GpibStatus& st) override {
    if (!loaded(st)) return;
    char b = 0;
    ibrsp_(unit, &b);
    words(st);
    *status_byte = static_cast<unsigned char>(b);
    note(st, "ibrsp", unit);
  }
  void wait(int unit, int mask, GpibStatus& st) override {
    if (!loaded(st)) return;
    ibwait_(unit, mask);
    words(st);
    note(st, "ibwait", unit);
  }

 private:
  template <typename F>
  bool sym(F& f, const char* symbol) {
    // F is deduced from the member pointer. dlsym knows nothing about types, so the signatures
    // declared below must match the library's.
    f = reinterpret_cast<F>(::dlsym(handle_, symbol));
    if (!f) problem_ = path_ + " has no " + symbol;
    return f != nullptr;
  }
  bool loaded(GpibStatus& st) {
    if (handle_) return true;
    st = {kIbstaErr, kEdvr, 0};
    set_gpib_error(problem_);
    return false;
  }
  // Has to follow the library call directly, because the words describe the calling thread's
  // latest GPIB call and another one would replace them.
  void words(GpibStatus& st) { st = {sta_(), err_(), cnt_()}; }
  void note(const GpibStatus& st, const char* call, int unit) {
    if (st.sta & kIbstaErr)
      set_gpib_error(std::string(call) + " on unit " + std::to_string(unit) + " failed, iberr " +
                     std::to_string(st.err));
  }

  std::string path_;
  std::string problem_;
  void* handle_ = nullptr;
  int (*ibfind_)(const char*) = nullptr;
  int (*ibwrt_)(int, const void*, long) = nullptr;
  int (*ibrd_)(int, void*, long) = nullptr;
  int (*ibclr_)(int) = nullptr;
  int (*ibrsp_)(int, char*) = nullptr;
  int (*ibrpp_)(int, char*) = nullptr;
  int (*ibwait_)(int, int) = nullptr;
  int (*sta_)() = nullptr;
  int (*err_)() = nullptr;
  int (*cnt_)() = nullptr;
};

}  // namespace

std::unique_ptr<GpibBackend> make_linux_gpib_backend() {
  return std::make_unique<LinuxGpib>();
}

}  // namespace vex::comm
