// A stand-in for the system GPIB library, for the tests only: the documented
// ib* calls and thread status words over scripted instruments. Tests load it
// with VEXLINK_LIBGPIB and script it through the gpibdouble_* calls.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Failures are told by the ERR bit alone: EDVR is 0, the same value done() stores on success, so
// the error code means nothing without the bit.
constexpr int ERR = 0x8000, TIMO = 0x4000, END = 0x2000, SRQI = 0x1000, CMPL = 0x100;
constexpr int EDVR = 0, EARG = 4, EABO = 6;

struct Device {
  std::string name;
  std::string written;
  std::deque<std::string> replies;
  int timeouts = 0;      // writes still to time out
  int write_errors = 0;  // writes still to fail without time-out
  int clears = 0;
  int spoll = 0, ppoll = 0;
};

// A unit descriptor is an index into this vector, so the order of the gpibdouble_add calls fixes
// the numbers ibfind returns.
std::vector<Device> g_devices;
int g_sta = 0, g_err = 0, g_cnt = 0;
bool g_srq = false;

// Every ib* call ends here, so the ThreadIb* functions report the latest call until the next one
// replaces it.
int done(int sta, int err, int cnt) {
  g_sta = sta;
  g_err = err;
  g_cnt = cnt;
  return sta;
}

// The pointer goes into g_devices and holds only until the next add or reset.
Device* dev(int ud) {
  if (ud < 0 || ud >= static_cast<int>(g_devices.size())) return nullptr;
  return &g_devices[ud];
}

Device* named(const char* name) {
  for (auto& d : g_devices)
    if (d.name == name) return &d;
  return nullptr;
}

}  // namespace

extern "C" {

int ibfind(const char* name) {
  for (size_t i = 0; i < g_devices.size(); ++i)
    if (g_devices[i].name == name) {
      done(CMPL, 0, 0);
      return static_cast<int>(i);
    }
  done(ERR, EDVR, 0);
  return -1;
}

int ibwrt(int ud, const void* buf, long n) {
  Device* d = dev(ud);
  if (!d) return done(ERR, EARG, 0);
  // Time-outs are used up before plain errors. After fail_writes(name, 1, 1) the first write gives
  // ERR | TIMO, the second ERR alone, and the third is recorded.
  if (d->timeouts > 0) {
    --d->timeouts;
    return done(ERR | TIMO, EABO, 0);
  }
  if (d->write_errors > 0) {
    --d->write_errors;
    return done(ERR, EDVR, 0);
  }
  d->written.append(static_cast<const char*>(buf), n);
  return done(CMPL | END, 0, static_cast<int>(n));
}

int ibrd(int ud, void* buf, long n) {
  Device* d = dev(ud);
  if (!d) return done(ERR, EARG, 0);
  // An empty queue counts as a time-out at once, so no test has to wait for it.
  if (d->replies.empty()) return done(ERR | TIMO, EABO, 0);
  std::string& r = d->replies.front();
  long take = static_cast<long>(r.size()) < n ? static_cast<long>(r.size()) : n;
  std::memcpy(buf, r.data(), take);
  // The front reply is shortened in place and leaves the queue only when used up: 300 bytes read
  // with n = 199 come as 199, then 101.
  r.erase(0, take);
  if (r.empty()) d->replies.pop_front();
  return done(CMPL | END, 0, static_cast<int>(take));
}

int ibclr(int ud) {
  Device* d = dev(ud);
  if (!d) return done(ERR, EARG, 0);
  ++d->clears;
  return done(CMPL, 0, 0);
}

int ibrsp(int ud, char* spr) {
  Device* d = dev(ud);
  if (!d) return done(ERR, EARG, 0);
  *spr = static_cast<char>(d->spoll);
  return done(CMPL, 0, 1);
}

int ibrpp(int ud, char* ppr) {
  Device* d = dev(ud);
  if (!d) return done(ERR, EARG, 0);
  *ppr = static_cast<char>(d->ppoll);
  return done(CMPL, 0, 0);
}

// The mask is ignored and the call never blocks; the SRQ flag is shared by all units.
int ibwait(int ud, int) {
  if (!dev(ud)) return done(ERR, EARG, 0);
  return done(CMPL | (g_srq ? SRQI : 0), 0, 0);
}

int ThreadIbsta() {
  return g_sta;
}
int ThreadIberr() {
  return g_err;
}
int ThreadIbcnt() {
  return g_cnt;
}
long ThreadIbcntl() {
  return g_cnt;
}

// Scripting.
void gpibdouble_reset() {
  g_devices.clear();
  g_sta = g_err = g_cnt = 0;
  g_srq = false;
}
void gpibdouble_add(const char* name) {
  Device d;
  d.name = name;
  g_devices.push_back(d);
}
void gpibdouble_reply(const char* name, const char* bytes, long n) {
  if (Device* d = named(name)) d->replies.emplace_back(bytes, n);
}
void gpibdouble_fail_writes(const char* name, int timeouts, int errors) {
  if (Device* d = named(name)) {
    d->timeouts = timeouts;
    d->write_errors = errors;
  }
}
// Holds all accepted writes joined together; the pointer is good only until the next write or
// reset.
const char* gpibdouble_written(const char* name) {
  Device* d = named(name);
  return d ? d->written.c_str() : "";
}
// The -1 keeps an unknown name apart from a device that was not cleared.
int gpibdouble_clears(const char* name) {
  Device* d = named(name);
  return d ? d->clears : -1;
}
void gpibdouble_polls(const char* name, int spoll, int ppoll) {
  if (Device* d = named(name)) {
    d->spoll = spoll;
    d->ppoll = ppoll;
  }
}
void gpibdouble_srq(int on) {
  g_srq = on != 0;
}
}
