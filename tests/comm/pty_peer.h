// A pseudo-terminal standing in for a serial device: the library opens the
// slave by its path, the test plays the device on the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

class PtyPeer {
 public:
  PtyPeer() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0) {
      path_ = ::ttyname(slave_);
      ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
  }
  ~PtyPeer() {
    hang_up();
    if (slave_ >= 0) ::close(slave_);
  }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool ok() const { return master_ >= 0 && !path_.empty(); }
  const std::string& path() const { return path_; }
  int slave() const { return slave_; }

  // Maps COM port n to this terminal.
  void map_port(int n) const {
    ::setenv(("VEXLINK_COM" + std::to_string(n)).c_str(), path_.c_str(), 1);
  }

  // The device sends bytes, and the test waits until the terminal holds them,
  // so that a read on the virtual clock finds them. The kernel hands pty data
  // over asynchronously; this waits on that hand-over, bounded.
  bool send(std::string_view bytes) {
    int before = pending_input();
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return settle(before + static_cast<int>(bytes.size()));
  }

  // Unread input on the terminal side (bytes the library has not fetched).
  int pending_input() const {
    int n = 0;
    ::ioctl(slave_, FIONREAD, &n);
    return n;
  }

  // Whether the terminal is in exclusive mode (TIOCEXCL).
  bool exclusive() const {
    int on = 0;
    return ::ioctl(slave_, TIOCGEXCL, &on) == 0 && on != 0;
  }

  bool settle(int bytes) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (pending_input() < bytes) {
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{slave_, POLLIN, 0};
      ::poll(&p, 1, 5);
    }
    return true;
  }

  // What the library wrote: waits (bounded) for count bytes, then takes
  // whatever else is already there.
  std::string received(size_t count) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) take(out);
    }
    take(out);
    return out;
  }

  void hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  void take(std::string& out) {
    char buf[512];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) out.append(buf, n);
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};
