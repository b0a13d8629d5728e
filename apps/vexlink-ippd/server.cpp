/*
 * Carries lines between one TCP client and the Session, driven by callbacks from the event loop.
 * Received bytes gather in in_, process_input() cuts them into lines, and the session gets each
 * line either to carry out or to refuse. Its answers return through the callback given to
 * connect(), are queued in out_ and are sent as far as the socket takes them, the rest when it
 * becomes writable. A timer started by listen() runs the session's tick, the idle check and the
 * delayed refusal log. Whether a client exists is told by client_ alone, which is -1 without one.
 */
#include "apps/vexlink-ippd/server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/host_api/clock.h"
#include "platform/host/event_loop.h"

namespace ippd {
namespace {

// Bytes read in one turn of the loop, so that one client cannot starve the
// driver's timer.
constexpr size_t kReadPerTurn = 256 * 1024;
// Four full chunks make up one turn. The total is checked before each read, so short reads can
// take a turn past the limit by less than one chunk.
constexpr size_t kChunk = 64 * 1024;
constexpr int64_t kRefusalLogGapMs = 1000;

// IPv6 addresses get brackets to keep their colons apart from the port's; an address of another
// family comes out as "?:0".
std::string peer_name(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (a.ss_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (a.ss_family == AF_INET6) {
    auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
    port = ntohs(in->sin6_port);
    return std::string("[") + host + "]:" + std::to_string(port);
  }
  return std::string(host) + ":" + std::to_string(port);
}

// Keepalive on the accepted socket; false when the system refuses it.
bool set_keep_alive(int fd, int seconds) {
  // Zero leaves the system's settings alone, which counts as success.
  if (seconds <= 0) return true;
  const KeepAlive k = keep_alive_for(seconds);
  int one = 1;
  return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idleS, sizeof k.idleS) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.intervalS, sizeof k.intervalS) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.count, sizeof k.count) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &k.userTimeoutMs, sizeof k.userTimeoutMs) ==
             0;
}

}  // namespace

KeepAlive keep_alive_for(int seconds) {
  // Half the time quiet, then three probes over the other half.
  KeepAlive k;
  k.count = 3;
  // For 30 seconds: probes every 5, after 15 quiet seconds, so 15 + 3 * 5 = 30. For 5 seconds the
  // floor of 1 applies, giving 2 + 3 * 1 = 5. Below 4 the floors win and the sum stays at 4.
  k.intervalS = std::max(1, seconds / 6);
  k.idleS = std::max(1, seconds - k.count * k.intervalS);
  k.userTimeoutMs = seconds * 1000;
  return k;
}

bool parse_listen(const std::string& text, ServerConfig& config) {
  // The last colon splits off the port, because an IPv6 address has colons of its own: [::1]:1294
  // gives ::1 and 1294. The address itself is first checked in listen(), and config is untouched
  // on failure.
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // Digits only and at most five of them, so std::stoi below can neither throw nor overflow.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int p = std::stoi(port);
  if (p > 65535) return false;
  config.address = host.empty() ? "0.0.0.0" : host;
  config.port = p;
  return true;
}

Server::Server(Session& session, ServerConfig config, Log log)
    : session_(session), config_(std::move(config)), log_(std::move(log)) {}

// Watches go before their descriptors are closed, so the loop never holds a number the system may
// hand out again. The session is called here, so it must outlive the server.
Server::~Server() {
  if (client_ >= 0) {
    if (readWatch_ >= 0) vex::loop::unwatch_fd(readWatch_);
    if (writeWatch_ >= 0) vex::loop::unwatch_fd(writeWatch_);
    ::close(client_);
    session_.disconnect();
  }
  if (listenWatch_ >= 0) vex::loop::unwatch_fd(listenWatch_);
  if (listen_ >= 0) ::close(listen_);
  if (timer_) vex::loop::stop_timer(timer_);
}

bool Server::listen(std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The numeric flags rule out any name lookup: a host name as address fails here.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string port = std::to_string(config_.port);
  if (int e = getaddrinfo(config_.address.c_str(), port.c_str(), &hints, &res)) {
    if (why) *why = "cannot listen on " + config_.address + ": " + gai_strerror(e);
    return false;
  }
  int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || ::bind(fd, res->ai_addr, res->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
    // The message is put together before close(), which could change errno.
    if (why)
      *why = "cannot listen on " + config_.address + ":" + port + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    freeaddrinfo(res);
    return false;
  }
  freeaddrinfo(res);
  // Asks the socket for its port, since with port 0 the system has picked one.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  listen_ = fd;
  listenWatch_ = vex::loop::watch_fd(fd, [this] { on_accept(); });
  timer_ = vex::loop::start_timer(config_.tickMs, [this] { on_tick(); });
  log_("listening on " + peer_name(bound));
  return true;
}

void Server::on_accept() {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  // A refused connection is still accepted first and then closed without a byte sent; left in the
  // queue, it would keep waiting there.
  int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string who = peer_name(a);
  if (!allowed(config_.allow, a)) {
    ::close(fd);
    return log_refusal("refused connection from " + who + ": not an allowed address (--allow)");
  }
  if (client_ >= 0) {
    ::close(fd);
    return log_refusal("refused connection from " + who + ": a client (" + peer_ +
                       ") is already connected");
  }
  // Answers are short lines, which Nagle's algorithm could otherwise hold back until earlier data
  // is acknowledged.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!set_keep_alive(fd, config_.keepAliveS))
    log_("keepalive not set for " + who + ": " + std::strerror(errno) +
         " (a client that vanishes may hold the connection until the system notices)");
  client_ = fd;
  peer_ = who;
  in_.clear();
  out_.clear();
  skipping_ = closing_ = false;
  idleSince_ = vex::clock::now_ms();
  // A drop posted by send_line() for an earlier connection now finds a different number and leaves
  // this client alone.
  ++generation_;
  readWatch_ = vex::loop::watch_fd(fd, [this] { on_readable(); });
  log_("client connected from " + who);
  // Comes last because send_line() discards everything while client_ is -1 or closing_ is set, so
  // an answer sent from within connect() needs the new state in place.
  session_.connect([this](const std::string& line) { send_line(line); });
}

// Does nothing without a client, so a second call is harmless. The session is told last, when
// client_ is already -1: anything it still sends is dropped by send_line() and does not reach a
// closed descriptor.
void Server::close_client(const std::string& why) {
  if (client_ < 0) return;
  if (readWatch_ >= 0) vex::loop::unwatch_fd(readWatch_);
  if (writeWatch_ >= 0) vex::loop::unwatch_fd(writeWatch_);
  readWatch_ = writeWatch_ = -1;
  ::close(client_);
  client_ = -1;
  log_("client " + peer_ + " " + why);
  in_.clear();
  out_.clear();
  session_.disconnect();
}

void Server::on_readable() {
  if (client_ < 0) return;
  char buf[kChunk];
  size_t total = 0;
  while (total < kReadPerTurn) {
    ssize_t n = ::recv(client_, buf, sizeof buf, 0);
    if (n > 0) {
      total += static_cast<size_t>(n);
      in_.append(buf, static_cast<size_t>(n));
      // Frame as we go, so that a flood of one endless line never sits in
      // the buffer beyond the line limit.
      process_input();
      // The session ran inside process_input(), so the connection is checked again before the next
      // recv().
      if (client_ < 0) return;
      continue;
    }
    if (n == 0) return close_client("disconnected");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno == ECONNRESET) return close_client("disconnected (connection reset)");
    if (errno == ETIMEDOUT && config_.keepAliveS > 0)
      return close_client("lost: no answer from it within " + std::to_string(config_.keepAliveS) +
                          " s (--keepalive)");
    return close_client(std::string("connection failed: ") + std::strerror(errno));
  }
}

void Server::process_input() {
  size_t start = 0;
  // Stops once a drop is pending, so no further commands of that client are carried out. Handled
  // bytes are only passed over by start and erased together after the loop.
  while (client_ >= 0 && !closing_) {
    size_t nl = in_.find('\n', start);
    if (nl == std::string::npos) {
      size_t pending = in_.size() - start;
      // The extra 1 leaves room for the CR of a line of exactly the greatest length: 65536
      // characters and a CR may wait for their LF, one byte more may not.
      if (!skipping_ && pending > kMaxLineLength + 1) {
        // Refused on the spot; the rest of the line is dropped unread.
        std::string head = in_.substr(start, 5);
        if (trace)
          trace('<', "(a line of more than " + std::to_string(kMaxLineLength) + " characters)");
        session_.refuse_line(8, head);
        skipping_ = true;
      }
      // Marks everything buffered as used, so an endless line takes up no memory while its LF is
      // awaited.
      if (skipping_) start = in_.size();
      break;
    }
    size_t end = nl;
    // The test against start keeps an empty line from looking at the byte before it.
    bool cr = end > start && in_[end - 1] == '\r';
    if (cr) --end;
    std::string_view line(in_.data() + start, end - start);
    start = nl + 1;
    // This LF ends a line that has already been answered, so what came before it is dropped
    // without a second error.
    if (skipping_) {
      skipping_ = false;
      continue;
    }
    if (trace) trace('<', std::string(line));
    // Length is tested before the CR, so a line that is both too long and without CR is answered
    // with 8. The view points into in_ and holds only until the erase below.
    if (line.size() > kMaxLineLength) {
      session_.refuse_line(8, line);
    } else if (!cr) {
      // LF without CR: CR and LF only ever come as the pair.
      session_.refuse_line(7, line);
    } else {
      session_.on_line(line);
    }
  }
  // A close during a session call empties in_, hence the cap on start. The beginning of an
  // unfinished line stays for the next read.
  in_.erase(0, std::min(start, in_.size()));
}

void Server::send_line(const std::string& line) {
  if (client_ < 0 || closing_) return;
  if (trace) trace('>', line);
  out_ += line;
  out_ += "\r\n";
  // Counts what earlier flushes could not send together with this line, before trying to send
  // again.
  if (out_.size() > config_.maxOutput) {
    // Closing here would pull the session out from under its own call.
    closing_ = true;
    unsigned gen = generation_;
    vex::loop::post([this, gen] {
      if (gen == generation_) close_client("dropped: it reads none of its answers");
    });
    return;
  }
  flush();
}

void Server::flush() {
  while (!out_.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the process by default.
    ssize_t n = ::send(client_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // full (or failing: the read side sees the end)
  }
  // The writable watch exists only while output is waiting. A socket with room is writable nearly
  // all the time, so a watch kept on an empty buffer would wake the loop for nothing.
  if (!out_.empty() && writeWatch_ < 0) {
    writeWatch_ = vex::loop::watch_fd_writable(client_, [this] { on_writable(); });
  } else if (out_.empty() && writeWatch_ >= 0) {
    vex::loop::unwatch_fd(writeWatch_);
    writeWatch_ = -1;
  }
}

void Server::on_writable() {
  if (client_ < 0) return;
  flush();
}

void Server::on_tick() {
  session_.tick();
  if (upkeep) upkeep();
  check_idle();
  log_unlogged_refusals();
}

// idleSince_ is -1 during a session. The first tick after the session ends sets it to now, so the
// client gets the full timeout again; a new connection has it set in on_accept().
void Server::check_idle() {
  if (client_ < 0 || closing_) return;
  int64_t now = vex::clock::now_ms();
  if (session_.in_session()) {
    idleSince_ = -1;
  } else if (idleSince_ < 0) {
    idleSince_ = now;
  } else if (config_.idleTimeoutMs > 0 && now - idleSince_ >= config_.idleTimeoutMs) {
    char seconds[32];
    // %g drops needless zeros: 30000 ms reads "30" and 1500 ms reads "1.5".
    std::snprintf(seconds, sizeof seconds, "%g", config_.idleTimeoutMs / 1000.0);
    close_client(std::string("closed: no StartSession() within ") + seconds + " s");
  }
}

// With refusals at 0, 200 and 900 ms, the first is logged and two are counted. From 1000 ms on,
// whichever comes first reports the two: the next refusal, in its own line, or the tick through
// log_unlogged_refusals().
void Server::log_refusal(const std::string& line) {
  int64_t now = vex::clock::now_ms();
  if (lastRefusalLog_ >= 0 && now - lastRefusalLog_ < kRefusalLogGapMs) {
    ++unloggedRefusals_;
    return;
  }
  std::string text = line;
  if (unloggedRefusals_)
    text += " (and " + std::to_string(unloggedRefusals_) + " more refused, not logged)";
  unloggedRefusals_ = 0;
  lastRefusalLog_ = now;
  log_(text);
}

void Server::log_unlogged_refusals() {
  if (!unloggedRefusals_ || vex::clock::now_ms() - lastRefusalLog_ < kRefusalLogGapMs) return;
  log_(std::to_string(unloggedRefusals_) + " more connections refused, not logged");
  unloggedRefusals_ = 0;
  // This line also starts a new gap, so a refusal right after it is counted and not logged.
  lastRefusalLog_ = vex::clock::now_ms();
}

}  // namespace ippd
