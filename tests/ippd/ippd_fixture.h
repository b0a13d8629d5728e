// The I++ DME server as vexlink-ippd runs it, with the driver linked in and
// the in-process simulator behind it, on the virtual clock; a client of the
// test's own on a loopback TCP connection that records every byte it gets.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/hostlib/driver_api.h"
#include "apps/vexlink-ippd/machine.h"
#include "apps/vexlink-ippd/server.h"
#include "apps/vexlink-ippd/session.h"
#include "apps/vexlink-ippd/tools.h"
#include "driver/frame/driver_exports.h"
#include "driver/host_api/registry.h"
#include "platform/host/event_loop.h"
#include "sim/inprocess.h"
#include "tests/integration/sim_link.h"
#include "tests/support/linked_driver.h"
#include "tests/support/scripted_controller.h"

namespace ippdtest {

// One client connection: raw bytes out, every byte in kept.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // Every write on the wire at once: the loop runs on virtual time and
    // must not wait for a real-time acknowledgement.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Client() { close(); }
  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Gone without the orderly close: the server's next read fails, as it
  // does once keepalive finds a vanished client dead.
  void reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
  }
  void send_raw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        read();  // the server's answers fill our buffer while it reads
        vex::loop::run_once(0);
      }
    }
  }
  void send(const std::string& line) { send_raw(line + "\r\n"); }
  // Takes what has arrived; false once the server closed.
  bool read() {
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        received += std::string(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) eof = true;
      return n != 0;
    }
  }
  // Whether a whole line equal to line has arrived after from.
  bool has_line(const std::string& line, size_t from = 0) const {
    size_t at = received.find(line + "\r\n", from);
    while (at != std::string::npos && at != 0 && received[at - 1] != '\n')
      at = received.find(line + "\r\n", at + 1);
    return at != std::string::npos;
  }

  std::string received;
  bool eof = false;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class ServerFixture : public vextest::DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    sim = std::make_unique<vex::sim::InProcess>(scenario);
    vextest::connect_to_sim(rs232, host->window);
    RegPutString("USER_ZEISS", "Version", "2.23", false);
    if (withHead) {
      ::setenv("VEXLINK_COM2", "sim:ph9", 1);
      RegPutString("ZEISS", "PH9", "COM2 4800  N,8,1", false);
      host->window.on_comm = [](unsigned port, long flags) {
        return HandleCommNotification(port, flags);
      };
    }
    api = vexhost::linked_driver();
    machine = std::make_unique<ippd::DriverMachine>(api, *host, machineConfig);
    sessionConfig.travelMin = ippd::Vec3{-400, -400, -400};
    sessionConfig.travelMax = ippd::Vec3{400, 400, 0};
    ippd::ToolTable tools = ippd::sim_tools(ippd::default_params(0));
    std::string bad;
    ASSERT_TRUE(ippd::parse_tool_table(toolTable, tools, &bad)) << bad;
    racks = std::make_unique<vexhost::ToolChangerChain>(host->machine);
    ippd::install_tool_changers(tools, *racks);
    session = std::make_unique<ippd::Session>(*machine, std::move(tools), sessionConfig);
    serverConfig.port = 0;
    server = std::make_unique<ippd::Server>(*session, serverConfig,
                                            [this](const std::string& l) { log.push_back(l); });
    server->upkeep = [this] { machine->upkeep(); };
    std::string why;
    ASSERT_TRUE(server->listen(&why)) << why;
    if (connectOnSetUp) connect();
  }
  void TearDown() override {
    client.reset();
    server.reset();
    session.reset();
    machine->close();
    machine.reset();
    racks.reset();
    sim.reset();
    if (withHead || rs232) ::unsetenv("VEXLINK_COM2");
    DriverFixture::TearDown();
  }

  void connect() {
    client = std::make_unique<Client>(server->port());
    ASSERT_TRUE(client->connected());
    ASSERT_TRUE(vex::loop::run_until([this] { return server->connected(); }, 1000));
  }
  // Runs the loop until a line has arrived (virtual time).
  bool wait_line(const std::string& line, int64_t limit_ms = 120000) {
    size_t from = mark;
    return vex::loop::run_until(
        [&] {
          client->read();
          return client->has_line(line, from);
        },
        limit_ms);
  }
  // Sends a command and waits for its "%": the lines that came meanwhile.
  std::string transact(const std::string& line) {
    mark = client->received.size();
    client->send(line);
    EXPECT_TRUE(wait_line(line.substr(0, 5) + " %")) << "no % for " << line;
    return client->received.substr(mark);
  }
  // Lets the loop run for ms and collects what arrived.
  void settle(int64_t ms = 200) {
    vex::loop::run_for(ms);
    client->read();
  }
  void start_homed() {
    transact("00001 StartSession()");
    transact("00002 Home()");
    ASSERT_TRUE(sim->machine().homed());
  }

  // What the machine has, the session's and the server's settings; a
  // derived fixture sets them before SetUp.
  ippd::DriverMachineConfig machineConfig;
  vex::sim::Scenario scenario;
  std::string toolTable;  // entries added to the simulator's tools
  bool withHead = false;  // the simulator's PH9 head on COM2
  std::unique_ptr<vexhost::ToolChangerChain> racks;
  ippd::SessionConfig sessionConfig;
  ippd::ServerConfig serverConfig;
  bool connectOnSetUp = true;
  bool rs232 = false;  // the controller on its RS-232 line, not GPIB
  std::unique_ptr<vex::sim::InProcess> sim;
  vexhost::DriverApi api;
  std::unique_ptr<ippd::DriverMachine> machine;
  std::unique_ptr<ippd::Session> session;
  std::unique_ptr<ippd::Server> server;
  std::unique_ptr<Client> client;
  std::vector<std::string> log;
  size_t mark = 0;
};

}  // namespace ippdtest
