// The GPIB link: the controller and the jog box as units of the GPIB
// library. Commands are written and answered on the spot; the controller
// raises a service request when it has something to say.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/diagnostics/log.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_services.h"
#include "driver/link/link_internal.h"
#include "driver/link/link_state.h"
#include "driver/settings/settings.h"

namespace {

constexpr int kMaxTimeouts = 5;

LinkResult from_status(int ibsta, const std::string& what) {
  if (!(ibsta & kIbstaErr)) return {};
  std::string why = GpibLastError();
  if (why.empty()) why = what;
  if (ibsta & kIbstaTimo) return {LinkStatus::Timeout, why};
  return {LinkStatus::Error, why};
}

class GpibLink final : public Link {
 public:
  const char* name() const override { return "GPIB"; }
  int open() override {
    if (open_gpib_devices() < 0) {
      take_link_down("the GPIB devices could not be opened", kMaxReopenAttempts);
      return -1;
    }
    link_up();
    return 0;
  }
  // A device that answers a serial poll again after a clear is back.
  bool reopen() override {
    LinkPorts& s = link_ports();
    LinkState& l = link_state();
    GpibClear(s.ControllerUnit);
    unsigned char spr = 0;
    GpibSerialPoll(s.ControllerUnit, &spr);
    if (GpibGetStatus() & kIbstaErr) return false;
    l.bFailedSinceAbort = 0;
    // The positions kept from before the loss are no reading: ask for one
    // before any request can be answered from them.
    link_up();
    if (link_impl::hooks().back) link_impl::hooks().back();
    return true;
  }

  LinkResult write(int unit, std::string_view text, WriteMode mode, Reply) override {
    LinkState& l = link_state();
    LinkCounters& c = last();
    if (cfg().GPIBDelay) HostDelay(cfg().GPIBDelay);
    l.SendStartClock = static_cast<long>(vex::clock::now_ms());
    GpibWrite(unit, text.data(), static_cast<long>(text.size()));
    l.SendEndClock = static_cast<long>(vex::clock::now_ms());
    int ibsta = GpibGetStatus();
    LinkResult result = from_status(ibsta, "write failed");
    if (ibsta & kIbstaErr) {
      dlog("Ibsta: %x Before Send-%ld. After Send-%ld\n", ibsta, l.SendStartClock, l.SendEndClock);
      bool timed_out = (ibsta & kIbstaTimo) != 0;
      GpibClear(unit);
      GpibClear(unit);
      if (l.bFailedSinceAbort) {
        // Not one write went out since the abort: the device has stopped
        // answering, and every further write would block for its time-out.
        result = {LinkStatus::Disconnected,
                  "the controller does not answer on GPIB: " + result.text};
      } else if (timed_out && l.TimeoutCount < kMaxTimeouts) {
        ++l.TimeoutCount;
      } else {
        if (link_impl::hooks().refused) link_impl::hooks().refused(timed_out);
        l.bFailedSinceAbort = 1;
      }
    } else {
      l.TimeoutCount = 0;
      l.bFailedSinceAbort = 0;
    }
    c = {GpibGetStatus(), GpibGetError(), GpibGetCount()};
    dlog("Ibsta: %x,ibcnt:%d,iberr:%d\n", c.ibsta, c.ibcnt, c.iberr);
    if (cfg().ControllerMode == kModeParallelPoll && mode == WriteMode::ShortStatus) {
      unsigned char b = 0;
      GpibParallelPoll(unit, &b);
      dlog("ppol: %d\n", b);
    }
    return result;
  }

  LinkResult read(int unit, char* buffer, int max) override {
    buffer[0] = 0;
    if (link_down()) return {LinkStatus::Disconnected, link_down_text()};
    LinkCounters& c = last();
    if (cfg().GPIBDelay) HostDelay(cfg().GPIBDelay);
    GpibRead(unit, buffer, max);
    c = {GpibGetStatus(), GpibGetError(), GpibGetCount()};
    LinkResult result = from_status(c.ibsta, "read failed");
    if (!result.ok()) {
      buffer[0] = 0;
    } else {
      if (c.ibcnt < 0) c.ibcnt = 0;
      if (c.ibcnt > max) c.ibcnt = max;
      buffer[c.ibcnt] = 0;
    }
    dlog("Ibsta: %x,ibcnt:%d,iberr:%d\n", c.ibsta, c.ibcnt, c.iberr);
    dlog("Ibrd2: Ibcnt = %d, str = %s. len=%d\n", c.ibcnt, buffer,
         static_cast<int>(std::strlen(buffer)));
    link_impl::watch_reply(buffer);
    return result;
  }

  LinkResult long_status(char* buffer) override { return query("D16\r\n", "get_status", buffer); }
  LinkResult second_status(char* buffer) override {
    return query("D16S2\r\n", "get_status2", buffer);
  }

  // A service request (or a forced poll) is answered with a serial poll.
  int service_poll() override {
    if (link_watch_tick()) return -2;
    LinkPorts& s = link_ports();
    LinkCounters& c = last();
    GpibWait(s.BoardUnit, 0);
    c.ibsta = GpibGetStatus();
    dlog("CMM=%s IBSTA:%x\n", machine_name(), c.ibsta);
    if (!(c.ibsta & kIbstaSrqi) && !s.bForceSerialPoll) return 0;
    s.bForceSerialPoll = 0;
    unsigned char spr = 0;
    GpibSerialPoll(s.ControllerUnit, &spr);
    s.LastSerialPoll = spr;
    c = {GpibGetStatus(), GpibGetError(), GpibGetCount()};
    dlog("CMM=%s ibrsp() spr==%x\n", machine_name(), spr);
    dlog("CMM=%s After GpibSerialPoll: ibsta=%4x, ibcnt=%4x, iberr=%4x\n", machine_name(), c.ibsta,
         c.ibcnt, c.iberr);
    return 1;
  }
  bool reply_pending() const override { return link_ports().bReplyPending != 0; }

 private:
  LinkResult query(const char* command, const char* what, char* buffer) {
    LinkPorts& s = link_ports();
    ControllerSend(s.ControllerUnit, command, WriteMode::ShortStatus, Reply::Awaited);
    LinkResult r = read(s.ControllerUnit, buffer, 199);
    const LinkCounters& c = last();
    dlog("CMM=%s %s:str=%s ibsta=%4x, ibcnt=%4x, iberr=%4x\n", machine_name(), what, buffer,
         c.ibsta, c.ibcnt, c.iberr);
    return r;
  }
};

}  // namespace

namespace link_impl {
std::unique_ptr<Link> make_gpib_link() {
  return std::make_unique<GpibLink>();
}
}  // namespace link_impl
