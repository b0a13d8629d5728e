// The RS-232 link: the controller's line through the communication library.
// Commands end in the mode's byte; replies arrive as notifications and are
// read one line at a time; the status forms are what the lines last said.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/diagnostics/host_binding.h"
#include "driver/diagnostics/log.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_services.h"
#include "driver/link/link_internal.h"
#include "driver/link/link_state.h"
#include "driver/settings/settings.h"

namespace {

// The serial send buffer: the text, its trail byte and the terminator.
constexpr size_t kSendBufferChars = 300;
constexpr int kDefaultTimeoutLimit = 50;
constexpr int kByteGapMs = 40;
// A command the controller does not answer (one sent without a trail byte,
// or a line lost on the way) would hold the queue and the poll for good.
constexpr long long kSerialReplyWaitMs = 2000;

int timeout_limit() {
  static int logged_value = INT_MIN;
  int limit = cfg().TimeoutLimit;
  if (limit > 0) return limit;
  if (limit != logged_value) {
    logged_value = limit;
    dlog("CMM=%s TimeoutLimit %d is not positive, using %d\n", machine_name(), limit,
         kDefaultTimeoutLimit);
  }
  return kDefaultTimeoutLimit;
}

bool has_trail(WriteMode mode) {
  return mode != WriteMode::NoTrail;
}

// Removes leading and trailing blanks, CRs and LFs; returns the new length.
int trim_reply(char* buffer, int len) {
  auto junk = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
  int end = len;
  while (end > 0 && junk(buffer[end - 1])) --end;
  int start = 0;
  while (start < end && junk(buffer[start])) ++start;
  if (start > 0) std::memmove(buffer, buffer + start, end - start);
  buffer[end - start] = 0;
  return end - start;
}

LinkResult port_failure(CommConnection* port) {
  link_impl::note_serial_result(false, port);
  std::string why = port ? CommFaultText(port) : std::string("port not open");
  if (why.empty()) why = CommLastError();
  // A failed port stays failed until it is opened again: the line is lost.
  bool lost = !port || CommFault(port);
  return {lost ? LinkStatus::Disconnected : LinkStatus::Error, why};
}

// Without its line the driver cannot start: the operator is told which port
// failed and why, and the start-up ends here.
void refuse_start(const std::string& why) {
  std::string text = "The controller's serial line (CMM \"" + cfg().CMM +
                     "\") could not be opened: " + why + ". The driver does not start.";
  dlog("CMM=%s %s\n", machine_name(), text.c_str());
  take_link_down(why, kMaxReopenAttempts);
  HostMessageBoxText(host_binding().CachedInterface, text, 0, 0, 0);
}

class SerialLink final : public Link {
 public:
  const char* name() const override { return "RS-232"; }
  int open() override {
    open_cmm_port();
    if (link_ports().CmmConnection) return 0;
    refuse_start(CommLastError());
    return -1;
  }
  std::string failure() const override {
    CommConnection* port = link_ports().CmmConnection;
    if (!port || !CommFault(port)) return {};
    std::string why = CommFaultText(port);
    return why.empty() ? std::string("the serial line failed") : why;
  }
  bool reopen() override {
    if (!reopen_cmm_port()) return false;
    RequestPosition();  // a position of the controller's own, soon
    return true;
  }

  LinkResult write(int, std::string_view text, WriteMode mode, Reply reply) override {
    LinkPorts& s = link_ports();
    LinkCounters& c = last();
    size_t needed = text.size() + (has_trail(mode) ? 1 : 0) + 1;
    if (needed > kSendBufferChars) {
      dlog("CMM=%s ControllerWrite: %zu characters do not fit the send buffer of %zu, not sent\n",
           machine_name(), text.size(), kSendBufferChars);
      c = {kIbstaErr, 0, 0};
      return {LinkStatus::Error, "command too long for the send buffer"};
    }
    std::string buffer(text);
    if (link_impl::hooks().sent) link_impl::hooks().sent();
    if (has_trail(mode)) buffer.push_back(static_cast<char>(mode));
    bool ok = link_impl::write_comm(s.CmmConnection, buffer);
    link_impl::note_serial_result(ok, s.CmmConnection);
    c = {ok ? 0 : kIbstaErr, 0, static_cast<int>(text.size())};
    // Nothing went out, so no reply can come: holding the queue would stall it.
    if (reply == Reply::Awaited && ok) {
      s.bReplyPending = 1;
      link_state().ReplyPendingSince = vex::clock::now_ms();
    }
    s.ShortStatus = "00000";
    if (ok) return {};
    return port_failure(s.CmmConnection);
  }

  // First byte within 1000 / TimeoutLimit ms, then 40 ms after each byte;
  // complete at LF or at max. A line ended by the byte gap is a reply too.
  LinkResult read(int, char* buffer, int max) override {
    LinkPorts& s = link_ports();
    LinkCounters& c = last();
    c = {};
    buffer[0] = 0;
    CommConnection* port = s.CmmConnection;
    if (!port || CommFault(port)) {
      c.ibsta = kIbstaErr;
      return port_failure(port);
    }
    bool complete = false;
    int n = 0;
    LinkResult r = gather(port, buffer, max, n, complete);
    if (!r.ok()) {
      buffer[0] = 0;
      c = {kIbstaErr, 0, 0};
      return r;
    }
    buffer[n] = 0;
    c.ibcnt = trim_reply(buffer, n);
    if (buffer[0]) s.bReplyPending = 0;
    if (!complete) {
      if (!buffer[0]) return {LinkStatus::Timeout, "no reply"};
      dlog("Ibrd: Ibcnt = %d, str = %s. len=%d\n", c.ibcnt, buffer,
           static_cast<int>(std::strlen(buffer)));
      return {};
    }
    dlog("Ibrd2: Ibcnt = %d, str = %s. len=%d\n", c.ibcnt, buffer,
         static_cast<int>(std::strlen(buffer)));
    link_impl::watch_reply(buffer);
    return {};
  }

  LinkResult long_status(char* buffer) override {
    // As "%s" into 200 characters would, without formatting on every poll.
    const char* status = link_ports().LongStatus.c_str();
    size_t n = strnlen(status, 199);
    std::memcpy(buffer, status, n);
    buffer[n] = 0;
    dlog("CMM=%s get_status:str=%s ibsta=%4x, ibcnt=%4x, iberr=%4x\n", machine_name(), buffer, 0, 0,
         0);
    return {};
  }

  LinkResult second_status(char* buffer) override {
    buffer[0] = 0;
    dlog("CMM=%s get_status2:str=%s ibsta=%4x, ibcnt=%4x, iberr=%4x\n", machine_name(), buffer, 0,
         0, 0);
    return {};
  }

  int service_poll() override { return link_watch_tick() ? -2 : 0; }

  bool reply_pending() const override { return link_ports().bReplyPending != 0; }

  bool give_up_silent_reply() override {
    LinkPorts& s = link_ports();
    if (!s.bReplyPending) return false;
    long long waited = vex::clock::now_ms() - link_state().ReplyPendingSince;
    if (waited < kSerialReplyWaitMs) return false;
    dlog("CMM=%s No reply within %lld ms, sending goes on.\n", machine_name(), waited);
    s.bReplyPending = 0;
    return true;
  }

 private:
  LinkResult gather(CommConnection* port, char* buffer, int max, int& n, bool& complete) {
    // The library serves the validated lines in buffered mode and the raw
    // bytes otherwise; either way one call takes what has come of the line.
    int64_t deadline = vex::clock::now_ms() + 1000 / timeout_limit();
    for (;;) {
      int got = CommReadLine(port, buffer + n, max - n, '\n');
      if (got > 0) {
        n += got;
        deadline = vex::clock::now_ms() + kByteGapMs;
        if (buffer[n - 1] == '\n' || n >= max) {
          complete = true;
          return {};
        }
        continue;
      }
      if (CommFault(port)) return port_failure(port);
      int64_t left = deadline - vex::clock::now_ms();
      if (left <= 0) return {};
      CommWaitData(port, static_cast<int>(left));
    }
  }
};

}  // namespace

namespace link_impl {
std::unique_ptr<Link> make_serial_link() {
  return std::make_unique<SerialLink>();
}
}  // namespace link_impl
