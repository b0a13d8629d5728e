/*
 * Runs the same Gpib* calls over three back ends and checks the status word, error code and byte
 * count each one leaves behind. The linux-gpib tests script a loaded library through its
 * gpibdouble_* symbols, the sim tests plug in an in-process instrument set, and the prologix tests
 * talk over a loopback socket to an adapter played by a second thread. A separate test settles
 * which back end wins when several are configured. The back end is picked from the environment,
 * the settings store and the plugged sim, so tests set these first and call CommResetAll when they
 * change them midway.
 */
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm_fixture.h"
#include "platform/comm/sim_devices.h"
#include "scripted_gpib.h"

namespace {

// Other bits may be set in the same status word, so the tests mask with these instead of comparing
// whole values.
constexpr int kErr = 0x8000, kTimo = 0x4000, kSrqi = 0x1000;
constexpr int kEabo = 6, kEcap = 11;

// --- linux-gpib, against the stand-in library ------------------------------

struct Double {
  void* h = nullptr;
  void (*reset)() = nullptr;
  void (*add)(const char*) = nullptr;
  void (*reply)(const char*, const char*, long) = nullptr;
  void (*fail_writes)(const char*, int, int) = nullptr;
  const char* (*written)(const char*) = nullptr;
  int (*clears)(const char*) = nullptr;
  void (*polls)(const char*, int, int) = nullptr;
  void (*srq)(int) = nullptr;

  Double() {
    // Loading the same path twice in one process yields the same library instance, so what is
    // scripted through this handle is what the back end sees when it opens VEXLINK_GPIB_DOUBLE
    // itself.
    h = ::dlopen(VEXLINK_GPIB_DOUBLE, RTLD_NOW | RTLD_LOCAL);
    // The function pointers stay null here, and the assertion on h in SetUp stops the test before
    // one is called.
    if (!h) return;
    get(reset, "gpibdouble_reset");
    get(add, "gpibdouble_add");
    get(reply, "gpibdouble_reply");
    get(fail_writes, "gpibdouble_fail_writes");
    get(written, "gpibdouble_written");
    get(clears, "gpibdouble_clears");
    get(polls, "gpibdouble_polls");
    get(srq, "gpibdouble_srq");
  }
  ~Double() {
    if (h) ::dlclose(h);
  }
  // F is deduced from the field, so each symbol is cast to the type declared there. A symbol that
  // is not found leaves the field null.
  template <typename F>
  void get(F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(h, name));
  }
};

class LinuxGpibTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    ASSERT_NE(dbl_.h, nullptr) << ::dlerror();
    ASSERT_NE(dbl_.srq, nullptr);
    // The library keeps its state in globals, which outlive one fixture if it stays loaded, so
    // devices and counters are cleared first.
    dbl_.reset();
    // The order matters: it makes GPIB0 unit 0 and ZEISS0 unit 1, which the transfer test expects.
    for (const char* n : {"GPIB0", "ZEISS0", "ZEISS1"}) dbl_.add(n);
    ::setenv("VEXLINK_GPIB", "linux-gpib", 1);
    ::setenv("VEXLINK_LIBGPIB", VEXLINK_GPIB_DOUBLE, 1);
  }
  Double dbl_;
};

TEST_F(LinuxGpibTest, TransfersAndStatusWordsComeFromTheLibrary) {
  EXPECT_EQ(GpibBackendName(), "linux-gpib");
  int board = GpibFindDevice("GPIB0");
  int ctl = GpibFindDevice("ZEISS0");
  EXPECT_EQ(board, 0);
  EXPECT_EQ(ctl, 1);
  EXPECT_EQ(GpibGetStatus() & kErr, 0);

  EXPECT_EQ(GpibWrite(ctl, "D16S1\r\n", 7) & kErr, 0);
  EXPECT_STREQ(dbl_.written("ZEISS0"), "D16S1\r\n");
  EXPECT_EQ(GpibGetCount(), 7);

  dbl_.reply("ZEISS0", "@A_@0000000000000000000000000000000000\r\n", 40);
  char buf[200];
  EXPECT_EQ(GpibRead(ctl, buf, 199) & kErr, 0);
  EXPECT_EQ(GpibGetCount(), 40);
  EXPECT_EQ(std::string(buf, 3), "@A_");

  // Nothing to read: the library's time-out reaches the caller.
  EXPECT_EQ(GpibRead(ctl, buf, 199) & (kErr | kTimo), kErr | kTimo);
  EXPECT_EQ(GpibGetError(), kEabo);

  // The two poll bytes differ, so a serial poll mixed up with a parallel poll would show.
  dbl_.polls("ZEISS0", 0x04, 0x21);
  unsigned char b = 0;
  GpibSerialPoll(ctl, &b);
  EXPECT_EQ(b, 0x04);
  GpibParallelPoll(ctl, &b);
  EXPECT_EQ(b, 0x21);
  GpibClear(ctl);
  EXPECT_EQ(dbl_.clears("ZEISS0"), 1);

  EXPECT_EQ(GpibWait(board, 0) & kSrqi, 0);
  dbl_.srq(1);
  EXPECT_EQ(GpibWait(board, 0) & kSrqi, kSrqi);
  // The status getter repeats the word of the last call, here the wait that saw SRQ.
  EXPECT_EQ(GpibGetStatus() & kSrqi, kSrqi);
}

TEST_F(LinuxGpibTest, UnknownNameAndMissingLibraryFailWithTheErrorBit) {
  EXPECT_EQ(GpibFindDevice("ZEISS9"), -1);
  EXPECT_EQ(GpibGetStatus() & kErr, kErr);
  EXPECT_NE(GpibLastError().find("ZEISS9"), std::string::npos);

  ::setenv("VEXLINK_LIBGPIB", "/nonexistent/libgpib.so.0", 1);
  // The library path is looked at afresh only after a reset; without it the back end already
  // chosen could go on answering.
  CommResetAll();
  EXPECT_EQ(GpibFindDevice("ZEISS0"), -1);
  EXPECT_EQ(GpibGetStatus() & kErr, kErr);
  EXPECT_NE(GpibLastError().find("could not be loaded"), std::string::npos) << GpibLastError();
  // Unit 0 was valid with the library loaded, but nothing stands behind it now, so the write has
  // to report an error.
  EXPECT_EQ(GpibWrite(0, "x", 1) & kErr, kErr);
}

TEST_F(LinuxGpibTest, ReadLongerThanTheMaximumIsCut) {
  int ctl = GpibFindDevice("ZEISS0");
  // 300 bytes are offered and 199 asked for, so the count must be the caller's limit and not the
  // reply's length.
  std::string big(300, '7');
  dbl_.reply("ZEISS0", big.data(), static_cast<long>(big.size()));
  char buf[200];
  GpibRead(ctl, buf, 199);
  EXPECT_EQ(GpibGetCount(), 199);
}

// --- the back-end choice ---------------------------------------------------

class BackendChoice : public CommTest {};

// Knows every name, accepts every write and has nothing to read. The choice test needs only a
// plugged device, not its answers.
struct NullSim : vex::comm::SimGpibDevice {
  bool has_device(const std::string&) override { return true; }
  bool on_write(const std::string&, std::string_view) override { return true; }
  std::optional<std::string> on_read(const std::string&) override { return std::nullopt; }
  void on_clear(const std::string&) override {}
  uint8_t serial_poll(const std::string&) override { return 0; }
  uint8_t parallel_poll(const std::string&) override { return 0; }
  bool srq() override { return false; }
};

// Sources are added from the weakest to the strongest, so each step shows the new one overruling
// those before it: the default, then the plugged sim, then the store, then the environment. Each
// change needs a reset to take effect.
TEST_F(BackendChoice, EnvironmentThenStoreThenPluggedSimThenLinuxGpib) {
  EXPECT_EQ(GpibBackendName(), "linux-gpib");
  NullSim sim;
  vex::comm::set_sim_gpib(&sim);
  CommResetAll();
  EXPECT_EQ(GpibBackendName(), "sim");
  ASSERT_NE(RegPutString("GPIB", "Backend", "prologix", false), 0);
  CommResetAll();
  EXPECT_EQ(GpibBackendName(), "prologix");
  ::setenv("VEXLINK_GPIB", "linux-gpib", 1);
  CommResetAll();
  EXPECT_EQ(GpibBackendName(), "linux-gpib");
  ::setenv("VEXLINK_GPIB", "bogus", 1);
  CommResetAll();
  // The plugged sim would accept this name, so the -1 shows that an unknown back-end name is an
  // error and does not fall through to the next source.
  EXPECT_EQ(GpibFindDevice("ZEISS0"), -1);
  EXPECT_NE(GpibLastError().find("bogus"), std::string::npos);
  // The sim lives on this test's stack, so it has to be unplugged before the function returns.
  vex::comm::set_sim_gpib(nullptr);
}

// --- sim ------------------------------------------------------------------

class SimGpibTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    vex::comm::set_sim_gpib(&dev_);
    ::setenv("VEXLINK_GPIB", "sim", 1);
  }
  void TearDown() override {
    // dev_ is destroyed with the fixture, so the library must let go of the pointer before that.
    vex::comm::set_sim_gpib(nullptr);
    CommTest::TearDown();
  }
  ScriptedGpib dev_;
};

TEST_F(SimGpibTest, ScriptedInstrumentsWithNi488Status) {
  int board = GpibFindDevice("GPIB0");
  int ctl = GpibFindDevice("ZEISS0");
  int jog = GpibFindDevice("ZEISS1");
  EXPECT_GE(board, 0);
  EXPECT_NE(ctl, jog);
  // Looking a name up again gives the unit it already has, not a new one.
  EXPECT_EQ(GpibFindDevice("ZEISS0"), ctl);
  EXPECT_EQ(GpibFindDevice("NOPE"), -1);
  EXPECT_EQ(GpibGetStatus() & kErr, kErr);

  EXPECT_EQ(GpibWrite(ctl, "D17\r\n", 5) & kErr, 0);
  EXPECT_EQ(GpibGetCount(), 5);
  ASSERT_EQ(dev_.writes.size(), 1u);
  EXPECT_EQ(dev_.writes[0], std::make_pair(std::string("ZEISS0"), std::string("D17\r\n")));

  // Exactly one write is refused. The sim can only say no, and the back end turns that into a
  // time-out with kEabo.
  dev_.refuse_writes = 1;
  EXPECT_EQ(GpibWrite(ctl, "D17\r\n", 5) & (kErr | kTimo), kErr | kTimo);
  EXPECT_EQ(GpibGetError(), kEabo);

  dev_.replies["ZEISS1"].push_back("#12\r\n");
  char buf[200];
  EXPECT_EQ(GpibRead(jog, buf, 199) & kErr, 0);
  // The received count gives the length, since the reply is raw bytes with no terminator to rely
  // on.
  EXPECT_EQ(std::string(buf, GpibGetCount()), "#12\r\n");
  EXPECT_EQ(GpibRead(jog, buf, 199) & (kErr | kTimo), kErr | kTimo);

  dev_.spoll = 0x08;
  dev_.ppoll = 0x40;
  unsigned char b = 0;
  GpibSerialPoll(ctl, &b);
  EXPECT_EQ(b, 0x08);
  GpibParallelPoll(ctl, &b);
  EXPECT_EQ(b, 0x40);
  GpibClear(ctl);
  EXPECT_EQ(dev_.cleared, std::vector<std::string>{"ZEISS0"});
  EXPECT_EQ(GpibWait(board, 0) & kSrqi, 0);
  dev_.srq_line = true;
  EXPECT_EQ(GpibWait(board, 0) & kSrqi, kSrqi);

  // A unit never looked up, and an unplugged set.
  EXPECT_EQ(GpibWrite(42, "x", 1) & kErr, kErr);
  // ctl was a valid unit a moment ago; with the device set unplugged the call must fail and not
  // use the old pointer.
  vex::comm::set_sim_gpib(nullptr);
  EXPECT_EQ(GpibWrite(ctl, "x", 1) & kErr, kErr);
}

// --- prologix, against a fake adapter on loopback ---------------------------

// Plays a GPIB-ETHERNET adapter: takes its command and data lines, answers
// "++read" from a script, "++spoll" and "++srq" from fields.
class FakeAdapter {
 public:
  // The port is left at zero, so the kernel picks a free one and getsockname tells which. The
  // thread starts last, when the socket is listening and every member is initialised.
  FakeAdapter() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeAdapter() {
    // The thread is joined before the sockets are closed, because serve() uses both. Its polls
    // wait 10 ms at most, which bounds the join.
    stop_ = true;
    thread_.join();
    drop();
    ::close(listener_);
  }
  int port() const { return port_; }

  void script_reply(std::string r) {
    std::lock_guard<std::mutex> l(m_);
    replies_.push_back(std::move(r));
  }
  void set_spoll(int v) { spoll_ = v; }
  void set_srq(int v) { srq_ = v; }
  void set_silent(bool s) { silent_ = s; }
  // Closes the adapter side of the connection (the adapter went away).
  void drop() {
    std::lock_guard<std::mutex> l(m_);
    if (conn_ >= 0) ::close(conn_);
    // With conn_ at -1 serve() goes back to accepting, so a later connect works. A second drop()
    // does nothing.
    conn_ = -1;
  }
  // Returns a copy made under the lock, since the adapter thread may append at the same time.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> l(m_);
    return lines_;
  }
  // Waits (bounded) until the adapter has taken n lines.
  bool wait_lines(size_t n) {
    // The adapter records lines on its own thread, so a finished write does not mean the line is
    // there yet. Tests wait here before they compare.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      if (lines().size() >= n) return true;
      std::this_thread::yield();
    }
    return false;
  }
  // Plus signs in data arrive escaped, so a line that begins with two bare ones can only be a
  // command.
  std::vector<std::string> data_lines() {
    std::vector<std::string> out;
    for (auto& l : lines())
      if (l.rfind("++", 0) != 0) out.push_back(l);
    return out;
  }

 private:
  void serve() {
    // Keeps the unfinished line between two receives, as TCP may split a line anywhere.
    std::string pending;
    while (!stop_) {
      int c;
      {
        std::lock_guard<std::mutex> l(m_);
        c = conn_;
      }
      // One connection is served at a time; the next is accepted only when the current one is
      // gone.
      if (c < 0) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
          int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
          std::lock_guard<std::mutex> l(m_);
          conn_ = fd;
          // Half a line from the old connection must not run into the first line of the new one.
          pending.clear();
        }
        continue;
      }
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[512];
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      // Zero means the client closed and a negative value is an error; both end the connection.
      if (n <= 0) {
        drop();
        continue;
      }
      pending.append(buf, n);
      // Lines end at an unescaped LF; escapes stay in the recorded line.
      size_t start = 0;
      for (size_t i = 0; i < pending.size(); ++i) {
        // An escape takes the next byte with it, so in ESC CR ESC LF LF only the last LF ends the
        // line. If the escape is the last byte received, the line stays in pending and is scanned
        // again from its start when more arrives.
        if (pending[i] == 27) {
          ++i;
          continue;
        }
        if (pending[i] != '\n') continue;
        handle(c, pending.substr(start, i - start));
        start = i + 1;
      }
      pending.erase(0, start);
    }
  }
  void handle(int c, const std::string& line) {
    std::string answer;
    {
      // The lock covers the script and the record but is released before the send.
      std::lock_guard<std::mutex> l(m_);
      // Recorded before the silent check, so a silent adapter still shows what it was sent.
      lines_.push_back(line);
      if (silent_) return;
      // With no scripted reply the read goes unanswered, which the client sees as a time-out.
      if (line == "++read eoi" && !replies_.empty()) {
        answer = replies_.front();
        replies_.pop_front();
      } else if (line.rfind("++spoll", 0) == 0) {
        answer = std::to_string(spoll_.load()) + "\r\n";
      } else if (line == "++srq") {
        answer = std::to_string(srq_.load()) + "\r\n";
      }
    }
    // MSG_NOSIGNAL keeps a client that has already hung up from killing the test process with
    // SIGPIPE.
    if (!answer.empty()) ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  int port_ = 0;
  // Guarded by m_, as are replies_ and lines_; -1 means no client is connected.
  int conn_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  std::atomic<int> spoll_{0}, srq_{0};
  std::mutex m_;
  std::deque<std::string> replies_;
  std::vector<std::string> lines_;
};

class PrologixTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    ::setenv("VEXLINK_GPIB", "prologix", 1);
    ::setenv("VEXLINK_PROLOGIX", ("127.0.0.1:" + std::to_string(fake_.port())).c_str(), 1);
    // The stored values are the bus addresses that come back in "++addr 1" and "++addr 2".
    ASSERT_NE(RegPutString("GPIB", "ZEISS0", "1", false), 0);
    ASSERT_NE(RegPutString("GPIB", "ZEISS1", "2", false), 0);
    ASSERT_NE(RegPutString("GPIB", "ReadTimeout", "100", false), 0);
  }
  FakeAdapter fake_;
};

TEST_F(PrologixTest, SetsUpTheAdapterAndEscapesData) {
  int board = GpibFindDevice("GPIB0");
  int ctl = GpibFindDevice("ZEISS0");
  ASSERT_GE(board, 0) << GpibLastError();
  ASSERT_GE(ctl, 0) << GpibLastError();
  EXPECT_EQ(GpibWrite(ctl, "G+1\x1b\r\n", 6) & kErr, 0);
  // The count is the caller's 6 bytes, although escaping makes them 10 on the wire: G, ESC +, 1,
  // ESC ESC, ESC CR, ESC LF.
  EXPECT_EQ(GpibGetCount(), 6);
  // Six set-up lines, one address line and one data line.
  ASSERT_TRUE(fake_.wait_lines(8));
  std::vector<std::string> lines = fake_.lines();
  std::vector<std::string> expected = {
      "++mode 1",       "++auto 0",          "++eoi 1",  "++eos 3",
      "++eot_enable 0", "++read_tmo_ms 100", "++addr 1", "G\x1b+1\x1b\x1b\x1b\r\x1b\n"};
  EXPECT_EQ(lines, expected);
  // Writing the board is not a data transfer.
  EXPECT_EQ(GpibWrite(board, "x", 1) & kErr, kErr);
}

TEST_F(PrologixTest, ReadsPollsAndAddressChanges) {
  int ctl = GpibFindDevice("ZEISS0");
  int jog = GpibFindDevice("ZEISS1");
  int board = GpibFindDevice("GPIB0");
  ASSERT_GE(jog, 0);
  fake_.script_reply("#07\r\n");
  char buf[200];
  EXPECT_EQ(GpibRead(jog, buf, 199) & kErr, 0) << GpibLastError();
  EXPECT_EQ(std::string(buf, GpibGetCount()), "#07\r\n");

  fake_.set_spoll(4);
  unsigned char b = 0;
  EXPECT_EQ(GpibSerialPoll(ctl, &b) & kErr, 0) << GpibLastError();
  EXPECT_EQ(b, 4);

  fake_.set_srq(1);
  EXPECT_EQ(GpibWait(board, 0) & kSrqi, kSrqi);
  fake_.set_srq(0);
  EXPECT_EQ(GpibWait(board, 0) & kSrqi, 0);

  GpibClear(ctl);
  // The six set-up lines come once for all three lookups; the seven after them belong to this
  // test.
  ASSERT_TRUE(fake_.wait_lines(6 + 7));
  std::vector<std::string> all = fake_.lines();
  std::vector<std::string> tail(all.begin() + 6, all.end());
  // The serial poll carries its own address and sends no "++addr", so the adapter still points at
  // 2 and the clear of ZEISS0 has to switch it to 1 first.
  std::vector<std::string> expected = {"++addr 2", "++read eoi", "++spoll 1", "++srq",
                                       "++srq",    "++addr 1",   "++clr"};
  EXPECT_EQ(tail, expected);
}

TEST_F(PrologixTest, NoParallelPollAndReadTimeOut) {
  int ctl = GpibFindDevice("ZEISS0");
  // Starts non-zero to show that the failed poll writes a zero and does not leave the caller's
  // byte as it was.
  unsigned char b = 0x5a;
  EXPECT_EQ(GpibParallelPoll(ctl, &b) & kErr, kErr);
  EXPECT_EQ(GpibGetError(), kEcap);
  EXPECT_EQ(b, 0);

  fake_.set_silent(true);
  char buf[200];
  int64_t t0 = vex::clock::now_ms();
  EXPECT_EQ(GpibRead(ctl, buf, 199) & (kErr | kTimo), kErr | kTimo);
  EXPECT_EQ(GpibGetError(), kEabo);
  EXPECT_EQ(GpibGetCount(), 0);
  // The lower bound is the ReadTimeout of 100 set in SetUp.
  EXPECT_GE(vex::clock::now_ms() - t0, 100);
}

TEST_F(PrologixTest, LongReplyIsCutAndTheRestDropped) {
  int ctl = GpibFindDevice("ZEISS0");
  // The reply is 252 bytes. The first read takes 199, and the other 53 must be thrown away or they
  // would come back in place of "next".
  fake_.script_reply(std::string(250, '9') + "\r\n");
  fake_.script_reply("next\r\n");
  char buf[200];
  EXPECT_EQ(GpibRead(ctl, buf, 199) & kErr, 0);
  EXPECT_EQ(GpibGetCount(), 199);
  EXPECT_EQ(GpibRead(ctl, buf, 199) & kErr, 0);
  EXPECT_EQ(std::string(buf, GpibGetCount()), "next\r\n");
}

TEST_F(PrologixTest, AdapterGoneFailsThenALaterOpenSucceeds) {
  int ctl = GpibFindDevice("ZEISS0");
  ASSERT_TRUE(fake_.wait_lines(6));
  fake_.drop();
  char buf[200];
  // The loss shows on the first transfer that touches the connection.
  int sta = GpibRead(ctl, buf, 199);
  // If the first read does not report the loss yet, a second one has to.
  if (!(sta & kErr)) sta = GpibRead(ctl, buf, 199);
  EXPECT_EQ(sta & kErr, kErr);
  // The old unit stays broken; a write does not reconnect by itself, only a new lookup does.
  EXPECT_EQ(GpibWrite(ctl, "D17\r\n", 5) & kErr, kErr);
  EXPECT_FALSE(GpibLastError().empty());

  ctl = GpibFindDevice("ZEISS0");
  ASSERT_GE(ctl, 0) << GpibLastError();
  EXPECT_EQ(GpibWrite(ctl, "D17\r\n", 5) & kErr, 0);
  // Six lines from the first connection, then six set-up lines, an address and the data from the
  // second.
  ASSERT_TRUE(fake_.wait_lines(6 + 8));
  EXPECT_EQ(fake_.data_lines().back(), "D17\x1b\r\x1b\n");
}

TEST_F(PrologixTest, UnmappedNameAndNoAdapter) {
  EXPECT_EQ(GpibFindDevice("ZEISS7"), -1);
  EXPECT_NE(GpibLastError().find("ZEISS7"), std::string::npos);
  ::setenv("VEXLINK_PROLOGIX", "127.0.0.1:1", 1);
  CommResetAll();
  // The name is mapped to an address this time, so the failure comes from the connection to an
  // adapter that is not there.
  EXPECT_EQ(GpibFindDevice("ZEISS0"), -1);
  EXPECT_EQ(GpibGetStatus() & kErr, kErr);
}

}  // namespace
