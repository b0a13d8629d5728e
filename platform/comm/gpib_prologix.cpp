// The `prologix` back end: a Prologix-compatible GPIB adapter, on TCP
// (GPIB-ETHERNET, port 1234) or on a serial device (GPIB-USB, AR488).
//
// Configuration, store section "GPIB": "Device" (a serial device path) or
// "Address" (host name) with "Port" (default 1234); $VEXLINK_PROLOGIX
// ("host", "host:port" or a path beginning with '/') overrides both.
// "ReadTimeout" is the read time-out in ms (default 3000, the adapter's
// maximum). Device names map to bus addresses in the same section: a value
// "<pad>" or "<pad> <sad>" under the device's name ("ZEISS0=1"). "GPIB0" is
// the adapter itself.
//
// The adapter has no parallel poll: it reports the error bit with iberr ECAP
// instead of inventing a byte.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/registry.h"
#include "platform/comm/comm_internal.h"
#include "platform/comm/serial_settings.h"

namespace vex::comm {
namespace {

// Carries out GPIB operations by exchanging text commands with an adapter over a single TCP or
// serial connection. find() turns a device name into an index into units_, and the other
// operations take that index. Data transfers go through address(), which reconnects if needed and
// selects the instrument, then through send_all() and receive(). A broken connection is closed and
// the selected address forgotten, while units_ survives, so unit numbers remain usable after a
// reconnect.
constexpr int kDefaultTcpPort = 1234;
constexpr int kDefaultReadTimeoutMs = 3000;
constexpr int kReplyMarginMs = 500;  // beyond the adapter's own read time-out
constexpr int kConnectTimeoutMs = 2000;
constexpr int kRetryAfterMs = 2000;  // a lost adapter is tried again at most this often

struct Unit {
  std::string name;
  // Set for the adapter itself. device_unit() refuses such a unit, while wait() and
  // parallel_poll() accept it.
  bool board = false;
  int pad = 0;
  // -1 means no secondary address. Otherwise it is 0 to 30, and 96 is added when it is sent.
  int sad = -1;
};

// Bytes for the instrument: CR, LF, ESC and '+' are escaped with ESC so that
// the adapter passes them on instead of reading them as line ends or commands.
std::string escape_for_adapter(const char* bytes, long count) {
  std::string out;
  out.reserve(count + 8);
  for (long i = 0; i < count; ++i) {
    char c = bytes[i];
    // For example, the three bytes 'A', '+', LF become five: 'A', ESC, '+', ESC, LF.
    if (c == '\r' || c == '\n' || c == 27 || c == '+') out.push_back(27);
    out.push_back(c);
  }
  return out;
}

class Prologix : public GpibBackend {
 public:
  // Only reads the settings; the connection is first opened by find(). A device path takes
  // precedence over a host address.
  Prologix() {
    std::string spec;
    if (const char* env = std::getenv("VEXLINK_PROLOGIX"); env && *env) spec = env;
    if (spec.empty()) {
      std::string dev = RegGetString("GPIB", "Device", "");
      if (!dev.empty()) {
        spec = dev;
      } else {
        spec = RegGetString("GPIB", "Address", "");
        std::string port = RegGetString("GPIB", "Port", "");
        if (!spec.empty() && !port.empty()) spec += ":" + port;
      }
    }
    if (!spec.empty() && spec[0] == '/') {
      serial_path_ = spec;
    } else if (!spec.empty()) {
      // "host:4000" splits into "host" and 4000. Without a colon, substr() up to npos keeps the
      // whole text and the default port stands.
      auto colon = spec.rfind(':');
      host_ = spec.substr(0, colon);
      tcp_port_ = kDefaultTcpPort;
      if (colon != std::string::npos) tcp_port_ = std::atoi(spec.c_str() + colon + 1);
    }
    // Missing, non-numeric, zero and negative values give the default of 3000; 500 stays 500, and
    // 5000 is cut to 3000.
    int tmo = std::atoi(RegGetString("GPIB", "ReadTimeout", "").c_str());
    read_timeout_ms_ = tmo > 0 ? std::min(tmo, kDefaultReadTimeoutMs) : kDefaultReadTimeoutMs;
  }
  ~Prologix() override { disconnect(); }

  const char* name() const override { return "prologix"; }

  // The address is checked before the adapter is contacted, so a configuration mistake is reported
  // even with no adapter present.
  int find(const std::string& device, GpibStatus& st) override {
    Unit u;
    u.name = device;
    std::string addr = RegGetString("GPIB", device, "");
    // The name stands for the adapter only while the store has no address under it.
    if (addr.empty() && device == "GPIB0") {
      u.board = true;
    } else {
      char* end = nullptr;
      long pad = std::strtol(addr.c_str(), &end, 10);
      // strtol leaves end at the start when it finds no digits, which tells bad text from a
      // genuine address 0.
      if (addr.empty() || end == addr.c_str() || pad < 0 || pad > 30) {
        fail(st, kEarg, "no GPIB address for \"" + device + "\" in store section GPIB");
        return -1;
      }
      u.pad = static_cast<int>(pad);
      while (*end == ' ' || *end == ',') ++end;
      if (*end) {
        long sad = std::strtol(end, nullptr, 10);
        // "1 2" and "1 98" both give secondary 2.
        if (sad >= 96 && sad <= 126) sad -= 96;  // accept either form of the secondary
        if (sad >= 0 && sad <= 30) u.sad = static_cast<int>(sad);
      }
    }
    // Connects directly rather than through ready(), so a lookup is not held back by the retry
    // interval.
    if (fd_ < 0 && !connect_adapter(st, true)) return -1;
    for (size_t i = 0; i < units_.size(); ++i)
      if (units_[i].name == device) {
        // A repeated lookup keeps its index, so numbers already handed out stay valid. A changed
        // address takes effect at the next address(), which compares it with the selected one.
        units_[i] = u;
        st = {kIbstaCmpl, 0, 0};
        return static_cast<int>(i);
      }
    units_.push_back(u);
    st = {kIbstaCmpl, 0, 0};
    return static_cast<int>(units_.size() - 1);
  }

  void write(int unit, const char* bytes, long count, GpibStatus& st) override {
    const Unit* u = device_unit(unit, st);
    if (!u || !address(*u, st)) return;
    drain();
    // The final LF is added after escaping: it ends the adapter's line, while an escaped LF inside
    // the data goes to the instrument. With a count of 0 nothing is sent beyond the addressing.
    if (count > 0 && !send_all(escape_for_adapter(bytes, count) + "\n", st)) return;
    // Reports the caller's byte count, without the added ESC and LF bytes.
    st = {kIbstaCmpl, 0, static_cast<int>(count)};
  }

  void read(int unit, char* buffer, long max, GpibStatus& st) override {
    const Unit* u = device_unit(unit, st);
    if (!u || !address(*u, st)) return;
    // Leftover input has to go before the request, or it would be taken for the start of this
    // reply.
    drain();
    if (!send_all("++read eoi\n", st)) return;
    std::string reply;
    receive(reply, max, read_timeout_ms_ + kReplyMarginMs, st);
    // Runs after a failure too, so bytes that came in before a time-out still reach the caller
    // along with the error bits. receive() stops at max bytes, which keeps the copy within the
    // buffer.
    std::memcpy(buffer, reply.data(), reply.size());
    st.cnt = static_cast<int>(reply.size());
  }

  void clear(int unit, GpibStatus& st) override {
    const Unit* u = device_unit(unit, st);
    if (!u || !address(*u, st)) return;
    if (!send_all("++clr\n", st)) return;
    st = {kIbstaCmpl, 0, 0};
  }

  void parallel_poll(int unit, unsigned char* poll_byte, GpibStatus& st) override {
    if (!known(unit, st)) return;
    *poll_byte = 0;
    fail(st, kEcap, "the adapter has no parallel poll");
  }

  // The address travels inside the command, so this skips address() and leaves the selected
  // instrument as it was.
  void serial_poll(int unit, unsigned char* status_byte, GpibStatus& st) override {
    const Unit* u = device_unit(unit, st);
    if (!u || !ready(st)) return;
    drain();
    std::string cmd = "++spoll " + std::to_string(u->pad);
    if (u->sad >= 0) cmd += " " + std::to_string(u->sad + 96);
    if (!send_all(cmd + "\n", st)) return;
    int value = 0;
    if (!number_reply(value, st)) return;
    *status_byte = static_cast<unsigned char>(value);
    st = {kIbstaCmpl, 0, 1};
  }

  // Does not block until an event: it asks for the SRQ state once and ignores the mask. A nonzero
  // answer sets the SRQI bit.
  void wait(int unit, int, GpibStatus& st) override {
    if (!known(unit, st) || !ready(st)) return;
    drain();
    if (!send_all("++srq\n", st)) return;
    int value = 0;
    if (!number_reply(value, st)) return;
    st = {kIbstaCmpl | (value ? kIbstaSrqi : 0), 0, 0};
  }

 private:
  void fail(GpibStatus& st, int err, const std::string& why, int extra = 0) {
    st = {kIbstaErr | extra, err, 0};
    set_gpib_error("prologix: " + why);
  }

  bool known(int unit, GpibStatus& st) {
    if (unit >= 0 && unit < static_cast<int>(units_.size())) return true;
    fail(st, kEarg, "unit " + std::to_string(unit) + " was not looked up");
    return false;
  }

  const Unit* device_unit(int unit, GpibStatus& st) {
    if (!known(unit, st)) return nullptr;
    if (units_[unit].board) {
      fail(st, kEarg, units_[unit].name + " is the adapter, not an instrument");
      return nullptr;
    }
    // Points into units_, so it must not be kept across a find(), which may grow the vector.
    return &units_[unit];
  }

  // Connected, or connected again after a loss (not more often than every
  // kRetryAfterMs, so that a dead adapter does not stall every call).
  bool ready(GpibStatus& st) {
    if (fd_ >= 0) return true;
    int64_t now = clock::now_ms();
    // After an attempt at 10000 ms, a call at 11500 fails at once with the stored reason, and one
    // at 12000 tries again. A negative last_attempt_ms_ means no attempt has been made.
    if (last_attempt_ms_ >= 0 && now - last_attempt_ms_ < kRetryAfterMs) {
      fail(st, kEdvr, lost_why_.empty() ? "adapter not connected" : lost_why_);
      return false;
    }
    return connect_adapter(st, false);
  }

  bool address(const Unit& u, GpibStatus& st) {
    if (!ready(st)) return false;
    // Consecutive operations on one instrument skip the ++addr command. This holds only because
    // disconnect() resets both cached values.
    if (u.pad == cur_pad_ && u.sad == cur_sad_) return true;
    std::string cmd = "++addr " + std::to_string(u.pad);
    if (u.sad >= 0) cmd += " " + std::to_string(u.sad + 96);
    if (!send_all(cmd + "\n", st)) return false;
    // Recorded only after a successful send, so a failed one cannot leave a wrong address in the
    // cache.
    cur_pad_ = u.pad;
    cur_sad_ = u.sad;
    return true;
  }

  bool connect_adapter(GpibStatus& st, bool from_find) {
    (void)from_find;
    // Drops an old connection and the cached address, so the first operation on the new one sends
    // ++addr again.
    disconnect();
    // Taken before the attempt, so that failed attempts count towards the retry interval too.
    last_attempt_ms_ = clock::now_ms();
    if (host_.empty() && serial_path_.empty()) {
      fail(st, kEdvr,
           "no adapter configured (store section GPIB: Address and Port, or Device; or "
           "VEXLINK_PROLOGIX)");
      return false;
    }
    std::string why;
    int fd = serial_path_.empty() ? open_tcp(why) : open_serial(why);
    if (fd < 0) {
      lost_why_ = why;
      fail(st, kEdvr, why);
      return false;
    }
    // Both members must be set before the wake-up and setup steps, since send_all() and drain()
    // work on them.
    fd_ = fd;
    socket_ = serial_path_.empty();
    if (!socket_ && !wake_serial_adapter(st)) return false;
    // With auto off the instrument talks only when read() requests it, and eos 3 has the adapter
    // append no terminator of its own. This runs on every connection, so a restarted adapter gets
    // its settings back.
    std::string setup = "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 0\n++read_tmo_ms " +
                        std::to_string(read_timeout_ms_) + "\n";
    if (!send_all(setup, st)) return false;
    lost_why_.clear();
    return true;
  }

  int open_tcp(std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    std::string port = std::to_string(tcp_port_);
    if (int rc = ::getaddrinfo(host_.c_str(), port.c_str(), &hints, &res); rc != 0) {
      why = host_ + ": " + ::gai_strerror(rc);
      return -1;
    }
    int fd = -1;
    // Stays as the reason if no address gets as far as a connect, for instance because socket()
    // fails each time.
    why = host_ + ":" + port + ": no address";
    for (addrinfo* a = res; a; a = a->ai_next) {
      fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0) continue;
      int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
      // The socket is non-blocking, so a connect normally finishes later. poll() limits the wait
      // to 2000 ms for each address tried.
      if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, kConnectTimeoutMs) > 0 ? 0 : -1;
        int soerr = rc == 0 ? 0 : ETIMEDOUT;
        socklen_t len = sizeof soerr;
        // A socket becomes writable after a refused connect as well; only SO_ERROR tells the two
        // outcomes apart.
        if (rc == 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
        if (soerr != 0) {
          // Puts the connect result back into errno, where errno_text() finds it below.
          errno = soerr;
          rc = -1;
        }
      }
      if (rc == 0) break;
      // Built before close(), which may change errno.
      why = errno_text(host_ + ":" + port);
      ::close(fd);
      fd = -1;
    }
    ::freeaddrinfo(res);
    if (fd >= 0) {
      // Commands are short, and Nagle's algorithm could hold them back while earlier data is
      // unacknowledged.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
  }

  int open_serial(std::string& why) {
    // O_NONBLOCK is essential: drain() and receive() recognise "no more input" by EAGAIN and would
    // hang without it.
    int fd = ::open(serial_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      why = errno_text(serial_path_);
      return -1;
    }
    // The lock is advisory, so it keeps out only programs that also use flock(). Closing the
    // descriptor releases it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      why = serial_path_ + ": in use by another program";
      ::close(fd);
      return -1;
    }
    termios tio{};
    if (!make_termios(115200, 8, 0, 0, tio, why) || ::tcsetattr(fd, TCSANOW, &tio) != 0) {
      // A reason already given is kept; otherwise errno from the failed call supplies one.
      if (why.empty()) why = errno_text(serial_path_ + ": line settings refused");
      ::close(fd);
      return -1;
    }
    ::tcflush(fd, TCIOFLUSH);
    return fd;
  }

  // Some serial adapters restart when the port opens; ask for the version
  // until one answers.
  bool wake_serial_adapter(GpibStatus& st) {
    // Six attempts of 500 ms each allow about 3 seconds for a restart. The drain before each one
    // discards start-up text and late answers.
    for (int attempt = 0; attempt < 6; ++attempt) {
      drain();
      if (!send_all("++ver\n", st)) return false;
      std::string line;
      GpibStatus ignored;
      // The status is thrown away because silence is expected here; only a complete line counts as
      // an answer.
      if (receive(line, 256, 500, ignored) && !line.empty()) return true;
      // receive() has already closed a broken connection, so further attempts would be pointless.
      if (fd_ < 0) break;
    }
    fail(st, kEdvr, serial_path_ + ": the adapter does not answer ++ver");
    disconnect();
    return false;
  }

  // May be called when already closed. The address is forgotten because a new connection cannot
  // assume what the adapter has selected.
  void disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    cur_pad_ = -1;
    cur_sad_ = -1;
  }

  void lost(GpibStatus& st, const std::string& why) {
    // Kept beyond this call: ready() reports the same reason until the retry interval is over.
    lost_why_ = "adapter connection lost: " + why;
    disconnect();
    fail(st, kEdvr, lost_why_);
  }

  bool send_all(const std::string& bytes, GpibStatus& st) {
    if (fd_ < 0) {
      fail(st, kEdvr, lost_why_.empty() ? "adapter not connected" : lost_why_);
      return false;
    }
    trace("prologix", ">", bytes);
    size_t done = 0;
    // One call may accept only part of the bytes, so done marks where the next one resumes.
    while (done < bytes.size()) {
      // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would end the
      // process by default.
      ssize_t n = socket_ ? ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                          : ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        // A full output buffer gets up to 2000 ms to make room, then the connection is given up.
        if (::poll(&p, 1, kConnectTimeoutMs) > 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
        lost(st, "the adapter takes no data");
        return false;
      }
      lost(st, n == 0 ? "closed" : std::strerror(errno));
      return false;
    }
    return true;
  }

  // Input nobody asked for (a late reply, the rest of a cut reply).
  void drain() {
    char tmp[512];
    // Reads until the descriptor has nothing left, without waiting for more to arrive.
    while (fd_ >= 0) {
      ssize_t n = ::read(fd_, tmp, sizeof tmp);
      if (n > 0) {
        trace("prologix", "<(dropped)", std::string_view(tmp, n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        // There is no status argument to report through, so the reason is stored and the
        // send_all() that follows reports it.
        lost_why_ = "adapter connection lost: closed";
        disconnect();
      }
      break;
    }
  }

  // One reply: up to and including LF, at most max bytes. Nothing by the
  // deadline: time-out (error and time-out bits, iberr EABO).
  bool receive(std::string& out, long max, int timeout_ms, GpibStatus& st) {
    out.clear();
    if (fd_ < 0) {
      fail(st, kEdvr, lost_why_.empty() ? "adapter not connected" : lost_why_);
      return false;
    }
    // One deadline covers the whole reply; bytes trickling in do not extend it. With the default
    // settings read() allows 3000 + 500 ms, so that the adapter's own time-out ends first.
    const int64_t deadline = clock::now_ms() + timeout_ms;
    while (static_cast<long>(out.size()) < max) {
      char c;
      // Taken one byte at a time so that nothing after the LF is consumed.
      ssize_t n = ::read(fd_, &c, 1);
      if (n == 1) {
        out.push_back(c);
        if (c == '\n') break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        lost(st, n == 0 ? "closed" : std::strerror(errno));
        return false;
      }
      int64_t left = deadline - clock::now_ms();
      if (left <= 0 || !wait_peer(fd_, left)) {
        // A wait that ends early is not yet a time-out, so the loop reads again until the deadline
        // has really passed.
        if (clock::now_ms() < deadline) continue;
        trace("prologix", "<", out);
        // The partial reply stays in out and its length goes into the count, which read() relies
        // on.
        st = {kIbstaErr | kIbstaTimo, kEabo, static_cast<int>(out.size())};
        set_gpib_error("prologix: read time-out");
        return false;
      }
    }
    trace("prologix", "<", out);
    st = {kIbstaCmpl | kIbstaEnd, 0, static_cast<int>(out.size())};
    return true;
  }

  bool number_reply(int& value, GpibStatus& st) {
    std::string line;
    if (!receive(line, 64, read_timeout_ms_ + kReplyMarginMs, st)) return false;
    char* end = nullptr;
    long v = std::strtol(line.c_str(), &end, 10);
    // "16" followed by CR LF gives 16, as strtol stops at the CR. An answer without digits, or
    // outside 0 to 255, is rejected, so the value fits a status byte.
    if (end == line.c_str() || v < 0 || v > 255) {
      fail(st, kEdvr, "unexpected answer from the adapter");
      return false;
    }
    value = static_cast<int>(v);
    return true;
  }

  std::string host_;
  int tcp_port_ = kDefaultTcpPort;
  std::string serial_path_;
  int read_timeout_ms_ = kDefaultReadTimeoutMs;
  int fd_ = -1;
  // Chooses between send() and write() in send_all(), since send() works only on sockets.
  bool socket_ = true;
  int cur_pad_ = -1;
  int cur_sad_ = -1;
  int64_t last_attempt_ms_ = -1;
  std::string lost_why_;
  // The index is the unit number, so entries are updated or appended but not removed.
  std::vector<Unit> units_;
};

}  // namespace

std::unique_ptr<GpibBackend> make_prologix_backend() {
  return std::make_unique<Prologix>();
}

}  // namespace vex::comm
