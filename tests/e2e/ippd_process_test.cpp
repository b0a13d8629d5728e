// vexlink-ippd as a process: the options, the driver loaded from the build,
// the in-process simulator, a client on loopback, the stop on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <thread>

#include "e2e_fixture.h"

namespace {

using namespace e2e;

// Runs the built server as a child process and checks it from outside, through its exit status,
// its standard error and a loopback socket. SetUp makes a scratch directory for config, log and
// captured output. A session test then has to spawn the child, read its port with wait_port,
// connect, and only then call transact, since each step uses what the one before stored. TearDown
// closes and kills whatever a test left behind, so an assertion that ends a test early leaves no
// server running.
class IppdProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vexlink-ippd-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(::access(tool("vexlink-ippd").c_str(), X_OK), 0);
  }
  void TearDown() override {
    // The guards let this run after a test that stopped at any point. The test for a positive pid
    // matters most, because kill with -1 would signal every process the user may signal.
    if (fd_ >= 0) ::close(fd_);
    if (child_.pid > 0) {
      ::kill(child_.pid, SIGKILL);
      ::waitpid(child_.pid, nullptr, 0);
    }
    // After a failure the directory stays, so that the server's log and standard error can be
    // read.
    if (!HasFailure()) [[maybe_unused]]
      int rc = std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // The port the server says it listens on, from its standard error.
  int wait_port(int seconds) {
    // The child starts asynchronously, so the whole file is read again every 50 ms until the
    // message appears. A return of 0 means the time ran out, and callers assert on a port above 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string err = read_file(dir_ + "/ippd.stderr");
      auto at = err.find("listening on 127.0.0.1:");
      // 23 is the length of the searched text, so atoi starts at the first digit after the colon.
      if (at != std::string::npos) return std::atoi(err.c_str() + at + 23);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  bool connect_to(int port) {
    // The descriptor is stored before connecting, so TearDown closes it even when connect fails.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Sends a line, returns every line up to its "%" (without CR LF).
  std::vector<std::string> transact(const std::string& line, int seconds = 120) {
    std::string out = line + "\r\n";
    EXPECT_EQ(::send(fd_, out.data(), out.size(), MSG_NOSIGNAL), ssize_t(out.size()));
    std::vector<std::string> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t crlf;
      // Takes complete lines only. A line cut in two by recv stays in buf_ until its CR LF
      // arrives, and bytes after the final line are kept for the next call.
      while ((crlf = buf_.find("\r\n")) != std::string::npos) {
        got.push_back(buf_.substr(0, crlf));
        buf_.erase(0, crlf + 2);
        // The first five characters are the tag: "00003 EnumTools()" ends at "00003 %". The line
        // must therefore begin with a five-character tag.
        if (got.back() == line.substr(0, 5) + " %") return got;
      }
      pollfd p{fd_, POLLIN, 0};
      // The short poll brings the loop back to its deadline even when the server sends nothing.
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buf_.append(chunk, static_cast<size_t>(n));
    }
    ADD_FAILURE() << "no % for " << line;
    return got;
  }

  std::string dir_;
  Child child_;
  int fd_ = -1;
  std::string buf_;
};

TEST_F(IppdProcess, ServesASessionOnTheSimulatorAndStopsOnSigterm) {
  // Port 0 lets the kernel pick a free port, so parallel runs don't collide. The real number is
  // known only from standard error.
  child_ = spawn({tool("vexlink-ippd"), "--sim", "--listen", "127.0.0.1:0", "--config-dir",
                  dir_ + "/config", "--log", dir_ + "/debug.log"},
                 {}, dir_ + "/ippd.stderr");
  int port = wait_port(20);
  ASSERT_GT(port, 0) << read_file(dir_ + "/ippd.stderr");
  ASSERT_TRUE(connect_to(port));
  using L = std::vector<std::string>;
  EXPECT_EQ(transact("00001 StartSession()"), (L{"00001 &", "00001 %"}));
  EXPECT_EQ(transact("00002 Home()"), (L{"00002 &", "00002 %"}));
  EXPECT_EQ(transact("00003 EnumTools()"), (L{"00003 &", "00003 # \"RefTool\"",
                                              "00003 # \"NoTool\"", "00003 # \"T1\"", "00003 %"}));
  EXPECT_EQ(transact("00004 GoTo(X(100), Y(100), Z(-227.5))"), (L{"00004 &", "00004 %"}));
  // The expected Z is 1 above the requested one, -236.5 against -237.5, so a reply that merely
  // echoed the request would fail here.
  EXPECT_EQ(transact("00005 PtMeas(X(100), Y(100), Z(-237.5), IJK(0, 0, 1))"),
            (L{"00005 &", "00005 # X(100.0000), Y(100.0000), Z(-236.5000)", "00005 %"}));
  EXPECT_EQ(transact("00006 EndSession()"), (L{"00006 &", "00006 %"}));
  ::kill(child_.pid, SIGTERM);
  ProcessRun r = finish(child_, 30, dir_ + "/ippd.stderr");
  // finish has dealt with the process, so TearDown must not signal or wait for that pid again.
  child_.pid = -1;
  EXPECT_EQ(r.status, 0) << r.stderrText;
  EXPECT_NE(r.stderrText.find("vexlink-ippd: stopping"), std::string::npos) << r.stderrText;
}

TEST_F(IppdProcess, BadOptionsAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"--listen", "localhost"},
      {"--listen", "1.2.3.4:99999"},
      {"--travel", "1,2,3:0,0,0"},
      {"--timeout", "-1"},
      {"--frobnicate"},
      {"--tools", dir_ + "/none.txt"},
      {"--timeout", "1e300"},
      {"--allow", "10.0.0.0/33"},
      {"--allow", "10.0.0.0/8,"},
      {"--idle-timeout", "-1"},
      {"--keepalive", "2"},
      {"--keepalive", "7.5"},
      {"--keepalive", "3601"},
      // The network without a say in who connects.
      {"--listen", "0.0.0.0:0"},
      {"--listen", "[::]:0"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {tool("vexlink-ippd"), "--config-dir", dir_ + "/config"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessRun r = finish(spawn(argv, {}, dir_ + "/bad.stderr"), 30, dir_ + "/bad.stderr");
    EXPECT_EQ(r.status, 2) << args[0] << ": " << r.stderrText;
    EXPECT_NE(r.stderrText.find("vexlink-ippd: "), std::string::npos) << r.stderrText;
    if (args[0] == "--listen" && args[1].find(":0") != std::string::npos) {
      EXPECT_NE(r.stderrText.find("no authentication: name the clients that may connect with "
                                  "--allow, e.g. --allow 192.168.10.0/24"),
                std::string::npos)
          << r.stderrText;
    }
  }
}

TEST_F(IppdProcess, AnswersVersion) {
  ProcessRun r = finish(spawn({tool("vexlink-ippd"), "--version"}, {}, dir_ + "/version.out"), 30,
                        dir_ + "/version.out");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(r.lines[0].rfind("vexlink-ippd ", 0), 0u) << r.lines[0];
}

// --trace prints what a client sent; bytes that would steer the terminal
// are shown escaped, not passed on.
TEST_F(IppdProcess, TraceEscapesAClientsControlBytes) {
  child_ = spawn({tool("vexlink-ippd"), "--sim", "--trace", "--listen", "127.0.0.1:0",
                  "--config-dir", dir_ + "/config", "--log", dir_ + "/debug.log"},
                 {}, dir_ + "/ippd.stderr");
  int port = wait_port(20);
  ASSERT_GT(port, 0) << read_file(dir_ + "/ippd.stderr");
  ASSERT_TRUE(connect_to(port));
  using L = std::vector<std::string>;
  EXPECT_EQ(transact("00001 StartSession()"), (L{"00001 &", "00001 %"}));
  const std::string evil = "00002 Get(X()) \x1b]0;title\x07\x1b[2J\r\n";
  // Sent directly, since the test doesn't depend on how this command is answered. Any lines tagged
  // 00002 are collected by the next transact, which is why only its last line is compared.
  ASSERT_EQ(::send(fd_, evil.data(), evil.size(), MSG_NOSIGNAL), ssize_t(evil.size()));
  EXPECT_EQ(transact("00003 EndSession()").back(), "00003 %");
  ::kill(child_.pid, SIGTERM);
  ProcessRun r = finish(child_, 30, dir_ + "/ippd.stderr");
  child_.pid = -1;
  EXPECT_EQ(r.stderrText.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.stderrText.find('\x07'), std::string::npos);
  // The doubled backslashes match literal text: the ESC byte has to appear as the four characters
  // \x1B, with upper-case hex digits. This also proves the line was traced, which the two absence
  // checks alone would not.
  EXPECT_NE(r.stderrText.find("< 00002 Get(X()) \\x1B]0;title\\x07\\x1B[2J"), std::string::npos)
      << r.stderrText;
}

}  // namespace
