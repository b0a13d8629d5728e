// Tracing, failure texts and peer waits shared by the serial and GPIB parts.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/host_api/clock.h"
#include "platform/comm/comm_internal.h"

namespace vex::comm {
namespace {

// Holds the state both communication parts share: the cached trace switch and the last serial and
// GPIB failure texts. A transfer goes through trace(), which asks trace_on() before any
// formatting, then prints the escaped bytes with a clock stamp. wait_peer() spares its callers
// from knowing whether time is real or virtual.
std::atomic<int> g_trace{-1};  // -1: not read yet
std::string g_last_error;
std::string g_gpib_error;

constexpr int kPeerGraceMs = 250;

}  // namespace

void trace_reread() {
  const char* v = std::getenv("VEXLINK_TRACE");
  g_trace = (v && std::strstr(v, "wire")) ? 1 : 0;
}

bool trace_on() {
  int t = g_trace.load(std::memory_order_relaxed);
  if (t < 0) {
    trace_reread();
    t = g_trace;
  }
  return t == 1;
}

std::string escape_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // The loop takes c as unsigned char, so 0xff prints as \xff instead of sign-extending to
        // eight digits.
        if (c < 0x20 || c >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace vex::comm

std::string CommEscapeBytes(std::string_view bytes) {
  return vex::comm::escape_bytes(bytes);
}

namespace vex::comm {

void trace(const char* channel, const char* direction, std::string_view bytes) {
  if (!trace_on()) return;
  std::string line = escape_bytes(bytes);
  std::fprintf(stderr, "vexcomm %lld %s %s %s\n", static_cast<long long>(clock::now_ms()), channel,
               direction, line.c_str());
}

void set_last_error(std::string text) {
  g_last_error = std::move(text);
}
const std::string& last_error() {
  return g_last_error;
}
void set_gpib_error(std::string text) {
  g_gpib_error = std::move(text);
}
const std::string& gpib_error() {
  return g_gpib_error;
}

// Reads errno when called, so call it before anything else can change errno.
std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool wait_peer(int fd, int64_t timeout_ms) {
  if (timeout_ms < 0) timeout_ms = 0;
  if (!clock::is_virtual()) return clock::wait_readable(fd, timeout_ms);
  pollfd p{fd, POLLIN, 0};
  // With a virtual clock, a 100 ms time-out polls for 100 real ms, a 2000 ms one for only 250.
  int grace = static_cast<int>(std::min<int64_t>(timeout_ms, kPeerGraceMs));
  int rc;
  do {
    rc = ::poll(&p, 1, grace);
  } while (rc < 0 && errno == EINTR);
  // A hang-up or error also counts as readable, so the caller's next read meets it at once.
  if (rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) return true;
  // Moves the clock by the full time-out, not the grace, so deadlines in virtual time still
  // expire.
  clock::advance_ms(timeout_ms);
  return false;
}

}  // namespace vex::comm
