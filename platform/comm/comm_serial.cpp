// Serial connections: termios ports and in-process peers ("sim:<name>").
//
// Every connection keeps a reader queue. The event-loop watch drains the
// device into it as soon as bytes arrive (so a watched descriptor never stays
// readable and the loop never spins), then posts one notification to the
// window. In buffered mode the bytes are framed into lines at the line-end
// character, each line passes the line check, and only accepted lines reach
// the reader queue.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/host_api/clock.h"
#include "driver/host_api/comm.h"
#include "driver/host_api/host_window.h"
#include "driver/host_api/registry.h"
#include "platform/comm/comm_internal.h"
#include "platform/comm/serial_settings.h"
#include "platform/comm/sim_devices.h"
#include "platform/host/event_loop.h"

struct CommConnectionImpl {
  unsigned serial = 0;
  std::string device;  // path, or "sim:<name>"
  int fd = -1;
  vex::comm::SimSerialDevice* sim = nullptr;
  HostWindow* window = nullptr;
  int watch = -1;
  bool open = false;
  bool buffered = false;
  CommLineCheck check = nullptr;
  char line_end = '\n';
  size_t cap = 4096;
  std::string raw;  // unbuffered: the reader queue; buffered: bytes not yet framed
  size_t raw_pos = 0;
  std::string line;   // buffered: the line being framed
  std::string ready;  // buffered: accepted lines, the reader queue
  size_t ready_pos = 0;
  bool fault = false;
  std::string fault_text;
  bool notify_pending = false;
  unsigned long long consumed = 0;  // bytes handed to readers
  unsigned long long dropped = 0;   // bytes lost to a full queue
};

namespace vex::comm {
namespace {

using Impl = CommConnectionImpl;

// The open connections, by serial number. A host has one or two, and every
// call on a connection looks here first, so a short list beats a tree.
struct Live {
  unsigned serial;
  CommConnection* connection;
};
std::vector<Live>& live() {
  static std::vector<Live> v;
  return v;
}

std::map<std::string, SimSerialDevice*>& sim_devices() {
  static std::map<std::string, SimSerialDevice*> m;
  return m;
}

unsigned g_next_serial = 1;

CommConnection* find_live(unsigned serial) {
  for (const Live& l : live())
    if (l.serial == serial) return l.connection;
  return nullptr;
}

// By address alone: a connection already closed is never dereferenced.
bool is_live(const CommConnection* c) {
  if (!c) return false;
  for (const Live& l : live())
    if (l.connection == c) return true;
  return false;
}

const char* label(const Impl& im) {
  return im.device.c_str();
}

void set_fault(CommConnection* c, std::string why) {
  Impl& im = *c->impl;
  if (im.fault) return;
  im.fault = true;
  im.fault_text = im.device + ": " + why;
  set_last_error(im.fault_text);
  c->flags &= ~1u;
  if (im.watch >= 0) {
    vex::loop::unwatch_fd(im.watch);
    im.watch = -1;
  }
  trace(label(im), "!!", im.fault_text);
}

size_t& queue_pos(Impl& im) {
  return im.buffered ? im.ready_pos : im.raw_pos;
}
std::string& queue(Impl& im) {
  return im.buffered ? im.ready : im.raw;
}

size_t waiting(Impl& im) {
  return queue(im).size() - queue_pos(im);
}

void compact(std::string& s, size_t& pos) {
  if (pos == 0) return;
  if (pos >= s.size()) {
    s.clear();
    pos = 0;
  } else if (pos > 1024 && pos * 2 > s.size()) {
    s.erase(0, pos);
    pos = 0;
  }
}

void append_raw(Impl& im, const char* bytes, size_t n) {
  trace(label(im), "<", std::string_view(bytes, n));
  compact(im.raw, im.raw_pos);
  size_t room = im.cap > im.raw.size() - im.raw_pos ? im.cap - (im.raw.size() - im.raw_pos) : 0;
  size_t take = std::min(room, n);
  im.raw.append(bytes, take);
  im.dropped += n - take;
}

// Buffered mode: moves framed lines that pass the check to the reader queue.
void frame_lines(Impl& im) {
  while (im.raw_pos < im.raw.size()) {
    char c = im.raw[im.raw_pos++];
    im.line.push_back(c);
    if (c != im.line_end) {
      if (im.line.size() > im.cap) {  // no line end in sight: give up the line
        im.dropped += im.line.size();
        im.line.clear();
      }
      continue;
    }
    std::string line;
    line.swap(im.line);
    int length = static_cast<int>(line.size());
    bool keep = true;
    if (im.check) {
      line.push_back('\0');  // the check may treat it as a C string
      keep = im.check(line.data(), length) != 0;
      length = std::clamp(length, 0, static_cast<int>(line.size()) - 1);
    }
    if (!keep) continue;
    compact(im.ready, im.ready_pos);
    if (im.ready.size() - im.ready_pos + length <= im.cap)
      im.ready.append(line.data(), length);
    else
      im.dropped += length;
  }
  im.raw.clear();
  im.raw_pos = 0;
}

// A raw tty with VMIN 0 reads 0 both when it is empty and when the line has
// hung up; only poll(2) tells the two apart.
void check_hang_up(CommConnection* c) {
  pollfd p{c->impl->fd, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
    set_fault(c, "device hung up");
}

// Fetches what the device has, without blocking. A short read took all
// that was there: reading again would only return nothing and cost a
// hang-up check (a later byte wakes the loop's poll).
void fill(CommConnection* c) {
  Impl& im = *c->impl;
  if (im.fault || !im.open) return;
  char tmp[4096];
  if (im.fd >= 0) {
    for (;;) {
      ssize_t n = ::read(im.fd, tmp, sizeof tmp);
      if (n > 0) {
        append_raw(im, tmp, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof tmp) break;
        continue;
      }
      if (n == 0) {
        check_hang_up(c);
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      set_fault(c, std::strerror(errno));
      break;
    }
  } else if (im.sim) {
    for (;;) {
      size_t n = im.sim->read(tmp, sizeof tmp);
      if (n == 0) break;
      append_raw(im, tmp, std::min(n, sizeof tmp));
    }
  }
  if (im.buffered) frame_lines(im);
}

void deliver(unsigned serial);

void schedule_notify(CommConnection* c) {
  Impl& im = *c->impl;
  if (im.notify_pending || !im.window) return;
  im.notify_pending = true;
  unsigned serial = im.serial;
  vex::loop::post([serial] { deliver(serial); });
}

void deliver(unsigned serial) {
  CommConnection* c = find_live(serial);
  if (!c) return;
  Impl& im = *c->impl;
  im.notify_pending = false;
  if (!im.open) return;
  if (waiting(im) == 0) fill(c);
  if (waiting(im) == 0 || !im.window || !im.window->on_comm) return;
  unsigned long long before = im.consumed;
  unsigned port = c->portId;
  im.window->on_comm(port, kCommEventDataWaiting | kCommEventNotify);
  // The handler may have closed the port; when it took data and more waits
  // (two lines in one chunk), tell it again. When it took nothing, wait for
  // new data rather than spinning.
  c = find_live(serial);
  if (c && c->impl->consumed > before && waiting(*c->impl) > 0) schedule_notify(c);
}

void on_readable(unsigned serial) {
  CommConnection* c = find_live(serial);
  if (!c) return;
  fill(c);
  if (waiting(*c->impl) > 0) schedule_notify(c);
}

// Up to max bytes of the reader queue; with a stop byte, no further than
// its first occurrence.
int take(CommConnection* c, char* buffer, int max, int stop = -1) {
  if (!is_live(c) || !buffer || max <= 0) return 0;
  Impl& im = *c->impl;
  if (waiting(im) == 0) fill(c);
  size_t n = std::min(waiting(im), static_cast<size_t>(max));
  if (n == 0) return 0;
  if (stop >= 0) {
    const char* from = queue(im).data() + queue_pos(im);
    if (const void* end = std::memchr(from, stop, n))
      n = static_cast<size_t>(static_cast<const char*>(end) - from) + 1;
  }
  std::memcpy(buffer, queue(im).data() + queue_pos(im), n);
  queue_pos(im) += n;
  im.consumed += n;
  compact(queue(im), queue_pos(im));
  return static_cast<int>(n);
}

void close_impl(CommConnection* c) {
  Impl* im = c->impl;
  if (im->watch >= 0) vex::loop::unwatch_fd(im->watch);
  if (im->sim) im->sim->set_data_listener(nullptr);
  if (im->fd >= 0) {
    // The exclusive flag belongs to the terminal, not to this descriptor: it
    // outlives the close while the other side (a pseudo-terminal's master)
    // stays open, and would keep every later opener but root out.
    ::ioctl(im->fd, TIOCNXCL);
    ::close(im->fd);  // also drops the flock
  }
  std::erase_if(live(), [serial = im->serial](const Live& l) { return l.serial == serial; });
  delete im;
  c->impl = nullptr;
  delete c;
}

}  // namespace

void close_all_serial() {
  while (!live().empty()) close_impl(live().front().connection);
}

void register_sim_serial(const std::string& name, SimSerialDevice* device) {
  auto& devs = sim_devices();
  auto it = devs.find(name);
  if (it != devs.end() && it->second != device) {
    SimSerialDevice* old = it->second;
    for (auto& [serial, c] : live()) {
      if (c->impl->sim != old) continue;
      old->set_data_listener(nullptr);
      c->impl->sim = nullptr;
      set_fault(c, "simulated device removed");
    }
  }
  if (device)
    devs[name] = device;
  else if (it != devs.end())
    devs.erase(it);
}

}  // namespace vex::comm

using namespace vex::comm;

std::string CommPortDevice(int port) {
  if (port <= 0) return "";
  std::string n = std::to_string(port);
  if (const char* env = std::getenv(("VEXLINK_COM" + n).c_str()); env && *env) return env;
  std::string stored = RegGetString("Ports", n, "");
  if (!stored.empty()) return stored;
  return "/dev/ttyS" + std::to_string(port - 1);
}

CommConnection* CommCreateConnection(HostWindow* window, int port, int /*unbuffered*/, int buffered,
                                     int bufferSize, CommLineCheck lineCheck, char lineEnd,
                                     int /*reserved*/) {
  if (port <= 0) {
    set_last_error("port " + std::to_string(port) + " is not a serial port");
    return nullptr;
  }
  std::string device = CommPortDevice(port);
  auto im = new CommConnectionImpl;
  im->device = device;
  im->window = window;
  im->buffered = buffered != 0;
  im->check = lineCheck;
  im->line_end = lineEnd;
  im->cap = bufferSize > 0 ? static_cast<size_t>(bufferSize) : 4096;
  if (device.rfind("sim:", 0) == 0) {
    auto it = sim_devices().find(device.substr(4));
    if (it == sim_devices().end() || !it->second) {
      set_last_error(device + ": no simulated device of that name");
      delete im;
      return nullptr;
    }
    im->sim = it->second;
  } else {
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      set_last_error(errno_text(device));
      delete im;
      return nullptr;
    }
    // TIOCEXCL keeps other openers out but not root; the lock covers that.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      set_last_error(errno == EWOULDBLOCK ? device + ": in use by another program"
                                          : errno_text(device));
      ::close(fd);
      delete im;
      return nullptr;
    }
    if (!::isatty(fd)) {
      set_last_error(device + ": not a serial device");
      ::close(fd);
      delete im;
      return nullptr;
    }
    ::ioctl(fd, TIOCEXCL);
    im->fd = fd;
  }
  auto c = new CommConnection;
  c->portId = static_cast<unsigned>(port);
  c->impl = im;
  im->serial = g_next_serial++;
  live().push_back({im->serial, c});
  return c;
}

unsigned short CommOpenConnection(HostWindow* window, CommConnection* connection, void*) {
  if (!is_live(connection)) {
    set_last_error("no such connection");
    return 0;
  }
  Impl& im = *connection->impl;
  if (im.open) return 1;
  if (im.fault) {
    set_last_error(im.fault_text);
    return 0;
  }
  if (window) im.window = window;
  unsigned serial = im.serial;
  if (im.fd >= 0) {
    termios tio{};
    std::string why;
    if (!make_termios(connection->baudRate, connection->byteSize, connection->parityCode,
                      connection->stopBitsCode, tio, why)) {
      set_last_error(im.device + ": " + why);
      return 0;
    }
    if (::tcsetattr(im.fd, TCSANOW, &tio) != 0) {
      set_last_error(errno_text(im.device + ": line settings refused"));
      return 0;
    }
    if (needs_custom_speed(connection->baudRate) &&
        !set_custom_speed(im.fd, connection->baudRate, why)) {
      set_last_error(im.device + ": " + why);
      return 0;
    }
    ::tcflush(im.fd, TCIOFLUSH);
    if (im.window) im.watch = vex::loop::watch_fd(im.fd, [serial] { on_readable(serial); });
  } else if (im.sim) {
    im.sim->set_data_listener([serial] {
      if (CommConnection* c = find_live(serial)) schedule_notify(c);
    });
  }
  im.open = true;
  connection->flags |= 1u;
  // Bytes the peer sent before the port was opened.
  if (im.sim && im.sim->data_waiting()) schedule_notify(connection);
  return 1;
}

int CommWriteBytes(CommConnection* connection, const char* bytes, int count) {
  if (!is_live(connection)) {
    set_last_error("write on a port that is not open");
    return -1;
  }
  Impl& im = *connection->impl;
  if (im.fault) {
    set_last_error(im.fault_text);
    return -1;
  }
  if (!im.open) {
    set_last_error(im.device + ": write before the port was opened");
    return -1;
  }
  if (count < 0 || (count > 0 && !bytes)) {
    set_last_error(im.device + ": bad write arguments");
    return -1;
  }
  trace(label(im), ">", std::string_view(bytes ? bytes : "", count));
  if (im.sim) {
    im.sim->on_bytes(std::string_view(bytes ? bytes : "", count));
    return count;
  }
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(im.fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Output drains at line speed; a peer that takes nothing for a second
      // is not listening.
      pollfd p{im.fd, POLLOUT, 0};
      int rc = ::poll(&p, 1, 1000);
      if (rc > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP))) continue;
      if (rc > 0 && (p.revents & (POLLERR | POLLHUP))) {
        set_fault(connection, "device hung up");
      } else {
        set_last_error(im.device + ": write timed out");
      }
      return -1;
    }
    set_fault(connection, n == 0 ? "write accepted nothing" : std::strerror(errno));
    return -1;
  }
  return done;
}

int CommWriteText(CommConnection* connection, const std::string& text) {
  return CommWriteBytes(connection, text.data(), static_cast<int>(text.size()));
}

int CommReadBlock(CommConnection* connection, char* buffer, int max) {
  return take(connection, buffer, max);
}

int CommReadBuffered(CommConnection* connection, char* buffer, int max) {
  return take(connection, buffer, max);
}

int CommReadLine(CommConnection* connection, char* buffer, int max, char lineEnd) {
  return take(connection, buffer, max, static_cast<unsigned char>(lineEnd));
}

int CommGetEvent(HostWindow*, CommConnection* connection) {
  return CommBytesWaiting(connection) > 0 ? 1 : 0;
}

int CommBytesWaiting(CommConnection* connection) {
  if (!is_live(connection)) return 0;
  Impl& im = *connection->impl;
  if (waiting(im) == 0) fill(connection);
  return static_cast<int>(waiting(im));
}

int CommWaitData(CommConnection* connection, int timeoutMs) {
  if (!is_live(connection)) return 0;
  const int64_t deadline = vex::clock::now_ms() + std::max(timeoutMs, 0);
  for (;;) {
    Impl& im = *connection->impl;
    if (CommBytesWaiting(connection) > 0) return 1;
    if (im.fault || !im.open) return 0;
    int64_t left = deadline - vex::clock::now_ms();
    if (left <= 0) return 0;
    if (im.fd >= 0) {
      vex::clock::wait_readable(im.fd, left);
    } else if (im.sim) {
      vex::clock::sleep_ms(std::min<int64_t>(left, 1));
    } else {
      return 0;
    }
  }
}

int CommFault(const CommConnection* connection) {
  if (!is_live(connection)) return 1;
  return connection->impl->fault ? 1 : 0;
}

std::string CommFaultText(const CommConnection* connection) {
  if (!is_live(connection)) return "no such connection";
  return connection->impl->fault_text;
}

std::string CommLastError() {
  return last_error();
}

void CommCloseConnection(CommConnection* connection) {
  if (is_live(connection)) close_impl(connection);
}
