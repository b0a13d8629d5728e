// A whole I++ DME session: the fuzzer's bytes sent over loopback TCP into
// the server as vexlink-ippd runs it, with the driver and the in-process
// simulator behind it, on the virtual clock; then the client hangs up.
// Every line the server sends must be of the response form, and the
// machine must be standing still once the client is gone.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "apps/hostlib/driver_api.h"
#include "apps/vexlink-ippd/machine.h"
#include "apps/vexlink-ippd/server.h"
#include "apps/vexlink-ippd/session.h"
#include "apps/vexlink-ippd/tools.h"
#include "driver/frame/driver_exports.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/registry.h"
#include "fuzz/driver_harness.h"
#include "fuzz/ready_machine.h"
#include "platform/host/event_loop.h"
#include "platform/host/runtime.h"
#include "sim/inprocess.h"
#include "tests/support/linked_driver.h"

namespace {

constexpr int64_t kSessionMs = 40000;  // virtual time the client's bytes get
constexpr int64_t kAfterHangUpMs = 15000;

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // in progress
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Takes what arrived and checks every whole line.
void drain(int fd, std::string& in) {
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) in.append(buf, static_cast<size_t>(n));
  size_t crlf;
  while ((crlf = in.find("\r\n")) != std::string::npos) {
    vexfuzz::check_response(in.substr(0, crlf));
    in.erase(0, crlf + 2);
  }
}

void send_all(int fd, std::string_view bytes, std::string& in) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
    if (n < 0 && errno != EAGAIN && errno != ENOTCONN) return;
    drain(fd, in);
    vex::loop::run_once(0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfuzz::reset_driver();
  RegPutString("USER_ZEISS", "Version", "2.23", false);
  auto sim = std::make_unique<vex::sim::InProcess>();
  vexhost::DriverApi api = vexhost::linked_driver();
  auto machine = std::make_unique<ippd::DriverMachine>(api, *vex::host::default_host(),
                                                       ippd::DriverMachineConfig{});
  ippd::SessionConfig sc;
  sc.travelMin = ippd::Vec3{-400, -400, -400};
  sc.travelMax = ippd::Vec3{400, 400, 0};
  auto session =
      std::make_unique<ippd::Session>(*machine, ippd::sim_tools(ippd::default_params(0)), sc);
  ippd::ServerConfig config;
  config.port = 0;
  auto server = std::make_unique<ippd::Server>(*session, config, [](const std::string&) {});
  server->upkeep = [&machine] { machine->upkeep(); };
  if (!server->listen(nullptr)) std::abort();
  int fd = connect_to(server->port());
  if (!vex::loop::run_until([&] { return server->connected(); }, 1000)) std::abort();

  std::string in;
  send_all(fd, std::string_view(reinterpret_cast<const char*>(data), size), in);
  vex::loop::run_until(
      [&] {
        drain(fd, in);
        return false;
      },
      kSessionMs);
  ::close(fd);
  vex::loop::run_until([&] { return !server->connected(); }, 1000);
  vex::loop::run_for(kAfterHangUpMs);
  sim->controller().update(vex::clock::now_ms());
  if (server->connected() || sim->machine().axes_moving()) std::abort();

  server.reset();
  session.reset();
  machine->close();
  machine.reset();
  sim.reset();
  return 0;
}
