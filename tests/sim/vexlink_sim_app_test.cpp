// The vexlink-sim program answers over its pseudo-terminals and over its
// Prologix-compatible TCP adapter to a plain client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace {

using ::testing::HasSubstr;

// The program is built beside the test executable.
std::string binary() {
  // readlink adds no terminating NUL, so its returned length decides how much of the buffer is
  // used.
  char self[4096] = {0};
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  dir = dir.substr(0, dir.rfind('/'));
  std::string path = dir + "/vexlink-sim";
  // A failed readlink leaves the directory empty and ends up here as well. The failure is not
  // fatal to the caller: it still gets the path, and launching it then ends with exit code 127.
  if (::access(path.c_str(), X_OK) != 0)
    ADD_FAILURE() << path << " is missing: build the vexlink-sim target";
  return path;
}

// Counts occurrences that do not overlap. `what` must not be empty, as the search moves on by its
// length.
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
  return n;
}

// Reads from fd until `until` appeared `times` times or the peer stays silent
// for timeout_ms.
std::string read_until(int fd, const std::string& until, int timeout_ms = 5000, size_t times = 1) {
  std::string got;
  char buf[512];
  // The whole text is counted again after each read, so a terminator split over two reads is still
  // found. The timeout applies to each wait rather than to the total, and on silence or a closed
  // peer the partial text is returned for the caller's check to show.
  while (count(got, until) < times) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Runs the real program as a child process, one temporary directory per test. launch() has to come
// first, since it sets the process, the output pipe and the port that the other helpers use.
class SimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vexsim_app_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Does nothing when the test has already stopped the program. It comes before the removal so
    // that the program is gone when its directory goes.
    stop();
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }

  // Starts the program; returns its first lines of output (up to "prologix:").
  // Unless extra names a port, GPIB is served on a free one.
  std::string launch(std::vector<std::string> extra = {"--prologix-port", "0"}) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    std::vector<std::string> args = {binary(), "--rs232-link", dir_ + "/cmm", "--ph9-link",
                                     dir_ + "/ph9"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      // execv needs a null-terminated array of pointers; they point into args, which stays alive
      // until the program is replaced.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      // Reached when execv failed. _Exit leaves without the exit handlers and stream flushes that
      // the child inherited from the test process.
      std::_Exit(127);
    }
    ::close(out[1]);
    // With the parent's write end closed, the pipe reports its end once the program exits, so a
    // failed start does not wait out the 5 seconds.
    out_fd_ = out[0];
    std::string banner = read_until(out_fd_, "\n", 5000, 3);
    std::smatch m;
    // Port 0 lets the system choose, so the banner is the one place to learn the number. Without a
    // match port_ keeps its 0.
    if (std::regex_search(banner, m, std::regex("prologix: 127\\.0\\.0\\.1:(\\d+)")))
      port_ = std::stoi(m[1]);
    return banner;
  }
  // Gives the exit code, or -1 when nothing runs or a signal ended the program. A result of 0 thus
  // shows that SIGTERM was handled and led to a normal exit.
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    // Closed after the wait, so that output written while stopping still has a reader.
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // Raw mode keeps the terminal from echoing the answers back to the program, turning CR into LF
  // and holding input until a line is complete. O_NOCTTY keeps it from becoming the test's
  // controlling terminal.
  int open_tty(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
  }
  int connect_tcp() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(s);
      return -1;
    }
    return s;
  }
  // Returns void because a fatal gtest assertion needs that; its failure leaves this helper, not
  // the calling test.
  static void put(int fd, const std::string& s) {
    ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }

  std::string dir_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
};

TEST_F(SimProgram, AnswersOnTheControllerPseudoTerminalAgainAfterAReconnect) {
  std::string banner = launch();
  EXPECT_THAT(banner, HasSubstr("rs232: " + dir_ + "/cmm -> /dev/pts/"));
  // The second round opens the same link anew, so the program has to outlive a client that closed
  // its end.
  for (int round = 0; round < 2; ++round) {
    int fd = open_tty(dir_ + "/cmm");
    ASSERT_GE(fd, 0);
    put(fd, "D16S1\r\n\x01");
    std::string got = read_until(fd, "\r\n", 5000, 2);
    // A line of 40 characters and one of 5, each closed by CR LF: 49 bytes in all, with nothing
    // before or after.
    std::regex two_lines("^([^\r\n]{40})\r\n([^\r\n]{5})\r\n$");
    EXPECT_TRUE(std::regex_match(got, two_lines)) << got;
    put(fd, "\x03");
    EXPECT_EQ(read_until(fd, "\r\n"), "     50.0000,    -40.0000,    -20.0000\r\n");
    ::close(fd);
  }
}

TEST_F(SimProgram, AnswersOnThePh9PseudoTerminal) {
  launch();
  int fd = open_tty(dir_ + "/ph9");
  ASSERT_GE(fd, 0);
  put(fd, "N\r");
  EXPECT_EQ(read_until(fd, "\r"), "A0.0B0.0\r");
  put(fd, "A90.0\r");
  EXPECT_EQ(read_until(fd, "\r"), "V\r");
  ::close(fd);
}

TEST_F(SimProgram, ServesGpibThroughTheTcpAdapterToOneClientAfterAnother) {
  launch();
  ASSERT_GT(port_, 0);
  for (int round = 0; round < 2; ++round) {
    int s = connect_tcp();
    ASSERT_GE(s, 0);
    // "D16\r\n" with CR and LF escaped, then a read.
    put(s, "++addr 1\nD16\x1b\r\x1b\n\n++read eoi\n");
    std::string status = read_until(s, "\r\n");
    // The same 40-character status line as on the serial side, plus CR LF.
    EXPECT_EQ(status.size(), 42u) << status;
    // The second round expects 0 here again, so the first must leave no error behind in the
    // running program.
    put(s, "++spoll 1\n");
    EXPECT_EQ(read_until(s, "\n"), "0\r\n");
    // The unknown command turns the poll byte from 0 to 66 = 64 + 2, where 64 is the
    // request-service bit of IEEE 488. This poll names no address and uses the one set by ++addr.
    put(s, "XYZZY\x1b\r\x1b\n\n++spoll\n");
    EXPECT_EQ(read_until(s, "\n"), "66\r\n");
    put(s, "D14\x1b\r\x1b\n\nD90\x1b\r\x1b\n\n++read\n");
    EXPECT_EQ(read_until(s, "\n"), "     50.0000,    -40.0000,    -20.0000\r\n");
    ::close(s);
  }
}

// Without --prologix-port no TCP port is taken: the simulator starts while
// the adapter's usual port is held by someone else.
TEST_F(SimProgram, BindsNoTcpPortUnlessAsked) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(1234);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Failing to bind means another process holds the port: just as good.
  if (::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ::listen(holder, 1);
  // The empty list replaces the default arguments, so no port option is passed. The holder is
  // closed after the banner has arrived, since the port must be taken during the start.
  std::string banner = launch({});
  ::close(holder);
  EXPECT_THAT(banner, HasSubstr("prologix: not served (--prologix-port PORT)"));
  EXPECT_THAT(banner, HasSubstr("rs232: " + dir_ + "/cmm -> /dev/pts/"));
  int fd = open_tty(dir_ + "/ph9");
  ASSERT_GE(fd, 0);
  put(fd, "N\r");
  EXPECT_EQ(read_until(fd, "\r"), "A0.0B0.0\r");
  ::close(fd);
  EXPECT_EQ(stop(), 0);
}

TEST_F(SimProgram, StopsOnSigtermAndRemovesItsLinks) {
  launch();
  // lstat looks at the link itself. stat would follow it and also fail for a link left behind
  // whose pseudo-terminal is gone.
  struct stat st {};
  EXPECT_EQ(::lstat((dir_ + "/cmm").c_str(), &st), 0);
  EXPECT_EQ(stop(), 0);
  EXPECT_NE(::lstat((dir_ + "/cmm").c_str(), &st), 0);
  EXPECT_NE(::lstat((dir_ + "/ph9").c_str(), &st), 0);
}

TEST_F(SimProgram, RefusesABadScenario) {
  std::string path = dir_ + "/bad.ini";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("[machine]\nspeed = fast\n", f);
  std::fclose(f);
  // popen captures standard output alone, so the error text is redirected into it.
  std::string cmd = binary() + " --scenario " + path + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[512] = {0};
  // Reads until the buffer is full or the program ends, so the refusal has to make it exit by
  // itself.
  size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  int rc = ::pclose(p);
  EXPECT_THAT(std::string(buf, n), HasSubstr("line 2"));
  EXPECT_NE(WEXITSTATUS(rc), 0);
}

TEST_F(SimProgram, RefusesAScenarioThatIsNoRegularFile) {
  std::string cmd = binary() + " --scenario " + dir_ + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[512] = {0};
  size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  int rc = ::pclose(p);
  EXPECT_THAT(std::string(buf, n), HasSubstr(dir_ + " is a directory, not a regular file"));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
}

TEST_F(SimProgram, RunsAScenarioWithALineOfAVerticalTab) {
  std::string path = dir_ + "/blanks.ini";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("[faults]\n\v\n\f\ndelay D16 10\n", f);
  std::fclose(f);
  // The given arguments replace the defaults of launch(), so the port option is repeated.
  EXPECT_THAT(launch({"--scenario", path, "--prologix-port", "0"}), HasSubstr("prologix:"));
  EXPECT_EQ(stop(), 0);
}

}  // namespace
