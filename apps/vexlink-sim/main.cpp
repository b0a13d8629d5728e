// vexlink-sim: the controller simulator as a program. The controller's RS-232
// line and the PH9 head each get a pseudo-terminal; GPIB is served as a
// Prologix-compatible adapter on a loopback TCP port. Runs on the real clock
// until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "driver/host_api/clock.h"
#include "sim/inprocess.h"
#include "sim/prologix.h"
#include "sim/scenario.h"

namespace {

// Written by the signal handler and read by the main loop, hence volatile sig_atomic_t, the type a
// handler may store to portably.
volatile sig_atomic_t g_stop = 0;
void on_signal(int) {
  g_stop = 1;
}

void usage(FILE* f) {
  std::fprintf(f,
               "usage: vexlink-sim [--scenario FILE] [--rs232-link PATH] [--ph9-link PATH] "
               "[--prologix-port PORT] [--verbose]\n"
               "       vexlink-sim --version | --help\n"
               "Serves the controller simulator: its RS-232 line and the PH9 head's on\n"
               "pseudo-terminals (PATH: a symbolic link to each) and, with --prologix-port, GPIB\n"
               "as a Prologix-compatible adapter on 127.0.0.1:PORT (0: a free port). Prints where\n"
               "each one is, then runs until SIGINT or SIGTERM. See vexlink-sim(1).\n");
}

// One pseudo-terminal: the simulator holds the master; clients open the slave.
struct Pty {
  const char* name = "";
  // Stays -1 until open_pty succeeds, which close_pty relies on to know whether there is a
  // descriptor to close.
  int master = -1;
  std::string slave_path;
  // Empty means no symbolic link is made, and then none is removed at exit.
  std::string link;
  std::string out;  // bytes for the client not yet written
  bool hung_up = false;
  // Earliest time, on the vex::clock::now_ms scale, at which a hung-up line is polled again.
  int64_t retry_at = 0;

  // Leaves the master open and non-blocking and the slave closed, so a client's later open and
  // close show up as the hang-up state of the master. On failure it returns false with the reason
  // in why.
  bool open_pty(std::string* why) {
    int s = -1;
    char path[256] = {0};
    if (::openpty(&master, &s, path, nullptr, nullptr) != 0) {
      *why = std::string("openpty: ") + std::strerror(errno);
      return false;
    }
    // Raw and without echo from the start, so that nothing the simulator
    // sends before a client configures the line comes back as input.
    termios t{};
    if (::tcgetattr(s, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(s, TCSANOW, &t);
    }
    ::close(s);
    // One thread serves all the lines, so a read or write on the master must not block; flush_out
    // depends on this to stop when the terminal's buffer is full.
    int fl = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, fl | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    slave_path = path;
    if (!link.empty()) {
      ::unlink(link.c_str());
      if (::symlink(slave_path.c_str(), link.c_str()) != 0) {
        *why = "symlink " + link + ": " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }
  void close_pty() {
    if (master >= 0) ::close(master);
    master = -1;
    if (!link.empty()) ::unlink(link.c_str());
  }
  // Writes as much as the terminal takes and keeps the rest in order: if 100 bytes are pending and
  // write takes 60, those 60 are erased and the last 40 are tried next.
  void flush_out() {
    while (!out.empty() && !hung_up) {
      ssize_t n = ::write(master, out.data(), out.size());
      if (n > 0) {
        out.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // EAGAIN: later; EIO: nobody there
    }
  }
};

// The listener and the one GPIB client served at a time. The out member holds adapter replies that
// the socket has not yet accepted.
struct Tcp {
  int listen_fd = -1;
  int client = -1;
  int port = -1;  // -1: GPIB is not served
  std::string out;
};

bool open_listener(Tcp& t, std::string* why) {
  t.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (t.listen_fd < 0) {
    *why = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(t.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(t.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(t.listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(t.listen_fd, 4) != 0) {
    *why = "port " + std::to_string(t.port) + ": " + std::strerror(errno);
    return false;
  }
  // With port 0 the kernel picks the port at bind, so it is read back here; main then prints the
  // real number rather than 0.
  socklen_t len = sizeof a;
  ::getsockname(t.listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
  t.port = ntohs(a.sin_port);
  return true;
}

// Accepts a decimal number from 0 to 65535 and leaves out untouched otherwise. An empty string
// needs its own test because strtol returns 0 for it with nothing left over; "80x" fails since end
// stops at the x, and 70000 fails the range test.
bool parse_port(const char* s, int& out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (*s == 0 || *end || v < 0 || v > 65535) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_path;
  Pty rs232, ph9;
  rs232.name = "rs232";
  ph9.name = "ph9";
  Tcp tcp;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Fetches the current option's value and advances i past it, so the loop doesn't take the
    // value for an option. Exits with status 2 if the command line ends first.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vexlink-sim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--scenario") {
      scenario_path = value();
    } else if (a == "--rs232-link") {
      rs232.link = value();
    } else if (a == "--ph9-link") {
      ph9.link = value();
    } else if (a == "--prologix-port") {
      const char* v = value();
      if (!parse_port(v, tcp.port)) {
        std::fprintf(stderr, "vexlink-sim: --prologix-port %s: a port from 0 to 65535\n", v);
        return 2;
      }
    } else if (a == "--verbose") {
      ::setenv("VEXLINK_SIM_LOG", "1", 1);
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("vexlink-sim %s\n", VEXLINK_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "vexlink-sim: unknown argument '%s'\n", a.c_str());
      usage(stderr);
      return 2;
    }
  }

  vex::sim::Scenario sc;
  if (!scenario_path.empty()) {
    std::string why;
    std::optional<vex::sim::Scenario> loaded = vex::sim::load_scenario(scenario_path, &why);
    if (!loaded) {
      std::fprintf(stderr, "vexlink-sim: %s\n", why.c_str());
      return 1;
    }
    sc = *loaded;
  }

  // The handlers are in place before any link is created, so a signal during start-up still ends
  // at the clean-up after the loop, which removes the links.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  vex::sim::InProcess sim(sc, false);
  if (!sim.error().empty()) {
    std::fprintf(stderr, "vexlink-sim: %s\n", sim.error().c_str());
    return 1;
  }
  // Maps each GPIB address to the device name the adapter uses for it. The two addresses must
  // differ, since a map keeps one entry per key.
  std::map<int, std::string> pads{{sc.zeiss0_pad, "ZEISS0"}, {sc.zeiss1_pad, "ZEISS1"}};
  vex::sim::PrologixAdapter adapter(sim.gpib(), pads);
  // The lambda holds a reference to sim, which is declared before the adapter and therefore
  // outlives it.
  adapter.set_logger([&sim](const std::string& l) { sim.controller().log(l); });

  std::string why;
  if (!rs232.open_pty(&why) || !ph9.open_pty(&why) ||
      (tcp.port >= 0 && !open_listener(tcp, &why))) {
    std::fprintf(stderr, "vexlink-sim: %s\n", why.c_str());
    rs232.close_pty();
    ph9.close_pty();
    return 1;
  }
  for (Pty* p : {&rs232, &ph9}) {
    if (p->link.empty())
      std::printf("%s: %s\n", p->name, p->slave_path.c_str());
    else
      std::printf("%s: %s -> %s\n", p->name, p->link.c_str(), p->slave_path.c_str());
  }
  if (tcp.port >= 0)
    std::printf("prologix: 127.0.0.1:%d\n", tcp.port);
  else
    std::printf("prologix: not served (--prologix-port PORT)\n");
  // Into a pipe or file stdout is block-buffered, so without the flush a program that starts this
  // one would not see the paths while it runs.
  std::fflush(stdout);

  char buf[4096];
  // Each pass advances the simulator, moves its output to the clients, then waits briefly for
  // input and feeds it back.
  while (!g_stop) {
    int64_t now = vex::clock::now_ms();
    sim.tick();
    // Collect what the devices have to say.
    size_t n;
    while ((n = sim.rs232().read(buf, sizeof buf)) > 0) rs232.out.append(buf, n);
    while ((n = sim.ph9().read(buf, sizeof buf)) > 0) ph9.out.append(buf, n);
    for (Pty* p : {&rs232, &ph9}) {
      if (p->hung_up) p->out.clear();  // nobody to hear it
      p->flush_out();
    }
    // A short or refused send leaves the remainder in out; the next pass tries again, without
    // polling for POLLOUT.
    if (tcp.client >= 0 && !tcp.out.empty()) {
      ssize_t w = ::send(tcp.client, tcp.out.data(), tcp.out.size(), MSG_NOSIGNAL);
      if (w > 0) tcp.out.erase(0, static_cast<size_t>(w));
    }

    // Four slots suffice: two pseudo-terminals, the listener and one client. An index of -1 marks
    // a descriptor left out of this pass, whose revents must not be read.
    pollfd fds[4];
    int nf = 0;
    int idx_rs = -1, idx_ph = -1, idx_listen, idx_client = -1;
    for (Pty* p : {&rs232, &ph9}) {
      // A pty without a client reports a hang-up at once; look again later.
      if (p->hung_up && now < p->retry_at) continue;
      (p == &rs232 ? idx_rs : idx_ph) = nf;
      fds[nf++] = {p->master, static_cast<short>(POLLIN | (p->out.empty() ? 0 : POLLOUT)), 0};
    }
    idx_listen = -1;
    if (tcp.listen_fd >= 0) {
      idx_listen = nf;
      fds[nf++] = {tcp.listen_fd, POLLIN, 0};
    }
    if (tcp.client >= 0) {
      idx_client = nf;
      fds[nf++] = {tcp.client, POLLIN, 0};
    }
    // The 10 ms limit keeps sim.tick running when no input comes, and bounds the delay if a signal
    // lands between the g_stop test and the poll.
    int rc = ::poll(fds, nf, 10);
    if (rc < 0) {
      // A signal interrupts poll; going back to the loop condition lets g_stop end the run.
      if (errno == EINTR) continue;
      std::perror("vexlink-sim: poll");
      break;
    }
    now = vex::clock::now_ms();
    for (Pty* p : {&rs232, &ph9}) {
      int i = p == &rs232 ? idx_rs : idx_ph;
      if (i < 0) continue;
      short re = fds[i].revents;
      if (re & POLLIN) {
        ssize_t r = ::read(p->master, buf, sizeof buf);
        if (r > 0) {
          p->hung_up = false;
          if (p == &rs232)
            sim.rs232().on_bytes(std::string_view(buf, static_cast<size_t>(r)));
          else
            sim.ph9().on_bytes(std::string_view(buf, static_cast<size_t>(r)));
          // Input goes first: when POLLIN and POLLHUP come together, the hang-up is left for a
          // later pass, so a client's last bytes still reach the simulator.
          continue;
        }
      }
      if (re & (POLLHUP | POLLERR)) {
        if (!p->hung_up) sim.controller().log(std::string(p->name) + ": client gone");
        p->hung_up = true;
        // Polling a hung-up master returns at once, so the pause prevents a busy loop. A hang-up
        // seen at 1000 ms is not polled again before 1020 ms.
        p->retry_at = now + 20;
      } else if (p->hung_up) {
        // The line was polled and reported no hang-up, which means that a client has opened the
        // slave.
        p->hung_up = false;
        sim.controller().log(std::string(p->name) + ": client connected");
      }
    }
    if (idx_listen >= 0 && (fds[idx_listen].revents & POLLIN)) {
      int c = ::accept4(tcp.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c >= 0) {
        if (tcp.client >= 0) {
          sim.controller().log("prologix: a new client replaces the old one");
          ::close(tcp.client);
        }
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        tcp.client = c;
        // Replies meant for the old client must not reach the new one, and the adapter's
        // per-client state is reset for the same reason.
        tcp.out.clear();
        adapter.reset_client();
        sim.controller().log("prologix: client connected");
        // The polled events belong to the descriptor just closed, while tcp.client is already the
        // new one, so the block below must be skipped in this pass.
        idx_client = -1;  // its slot (if any) belonged to the old client
      }
    }
    if (idx_client >= 0 && (fds[idx_client].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t r = ::recv(tcp.client, buf, sizeof buf, 0);
      if (r > 0) {
        // The adapter's answer is only queued here; it is sent near the start of the next pass.
        tcp.out += adapter.feed(std::string_view(buf, static_cast<size_t>(r)));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        sim.controller().log("prologix: client gone");
        ::close(tcp.client);
        tcp.client = -1;
        tcp.out.clear();
      }
    }
  }

  // Reached after a signal or a failed poll alike, so both ways out close the sockets and remove
  // the links.
  if (tcp.client >= 0) ::close(tcp.client);
  if (tcp.listen_fd >= 0) ::close(tcp.listen_fd);
  rs232.close_pty();
  ph9.close_pty();
  return 0;
}
