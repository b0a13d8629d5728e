// The I++ DME server's TCP side, on the host's event loop: one listening
// socket, at most one client connection at a time from the allowed
// addresses (others are refused and logged, at most one line a second),
// non-blocking reads framed into CR LF lines of bounded length and never
// paused, so that AbortE and a hang-up are always seen; non-blocking writes
// with a bounded output buffer; a connection that starts no session in time
// is closed, and one whose client has vanished is found dead by TCP
// keepalive within a bounded time and ends as a hang-up does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "apps/vexlink-ippd/access.h"
#include "apps/vexlink-ippd/session.h"

namespace ippd {

struct ServerConfig {
  std::string address = "127.0.0.1";
  int port = 1294;  // 0: any free port (tests)
  // A client that reads none of its answers is dropped past this much.
  size_t maxOutput = 4u << 20;
  unsigned tickMs = 20;  // daemons and upkeep
  // Who may connect.
  std::vector<Subnet> allow = loopback_subnets();
  // A connection outside a session (before StartSession(), after
  // EndSession()) is closed after this long; 0: never.
  int64_t idleTimeoutMs = 30000;
  // A client that vanished (cable pulled, PC off) is found dead after about
  // this long without an answer from it; 0: the system's TCP settings.
  int keepAliveS = 30;
};

// What the accepted socket is given for keepAliveS: probes after idleS
// without traffic, every intervalS, count of them unanswered; unacknowledged
// data gives up after userTimeoutMs (keepalive sends no probe while data is
// in flight, and a session with daemons always has some).
struct KeepAlive {
  int idleS = 0, intervalS = 0, count = 0, userTimeoutMs = 0;
};
KeepAlive keep_alive_for(int seconds);
constexpr int kMinKeepAliveS = 5, kMaxKeepAliveS = 3600;

// "ADDR:PORT", "[ADDR]:PORT" or ":PORT" into the config; false when it is
// none of these.
bool parse_listen(const std::string& text, ServerConfig& config);

class Server {
 public:
  using Log = std::function<void(const std::string& line)>;

  Server(Session& session, ServerConfig config, Log log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds, listens and starts watching. On failure returns false, sets why.
  bool listen(std::string* why);
  int port() const { return port_; }
  bool connected() const { return client_ >= 0; }
  // The accepted connection's descriptor, -1 without one (tests wait on it).
  int client_fd() const { return client_; }

  // Called from the server's timer after the session's tick.
  std::function<void()> upkeep;
  // Every line received ('<') and sent ('>'), without CR LF.
  std::function<void(char direction, const std::string& line)> trace;

 private:
  void on_accept();
  void on_readable();
  void on_writable();
  void process_input();
  void send_line(const std::string& line);
  void flush();
  void close_client(const std::string& why);
  void on_tick();
  void check_idle();
  // Refusals, at most one line a second with the count of those left out.
  void log_refusal(const std::string& line);
  void log_unlogged_refusals();

  Session& session_;
  ServerConfig config_;
  Log log_;
  int listen_ = -1, port_ = 0;
  int listenWatch_ = -1;
  int client_ = -1, readWatch_ = -1, writeWatch_ = -1;
  std::string peer_;
  std::string in_, out_;
  bool skipping_ = false;  // inside a line that was too long
  bool closing_ = false;
  int64_t idleSince_ = -1;  // outside a session since (virtual clock ms)
  int64_t lastRefusalLog_ = -1;
  unsigned long unloggedRefusals_ = 0;
  unsigned timer_ = 0;
  unsigned generation_ = 0;  // connections so far: posted work checks it
};

}  // namespace ippd
