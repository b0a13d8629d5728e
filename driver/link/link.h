// The controller link: one interface over the two transports, GPIB and
// RS-232, chosen once when the driver starts (the controller profile names it).
//
// Every transport difference lives behind Link: how a command goes out, how
// a reply is read, how the status forms are obtained, what the poll cycle
// does and whether a reply is still awaited. Algorithms that send different
// command texts to the two controllers keep their own branches; the link is
// about transport only.
//
// Each call returns a LinkResult: Ok, Timeout, Error or Disconnected with a
// text saying what failed. A failed read leaves an empty buffer, so no caller
// can parse what an earlier reply left behind.
#pragma once

#include <string>
#include <string_view>

struct CommConnection;

enum class LinkStatus { Ok, Timeout, Error, Disconnected };

struct [[nodiscard]] LinkResult {
  LinkStatus status = LinkStatus::Ok;
  std::string text;  // what failed; empty when Ok
  bool ok() const { return status == LinkStatus::Ok; }
};

// The GPIB status words of the last call (ibsta, iberr, ibcnt), which the
// driver's log lines quote. Over RS-232: 0 or the error bit, no error code,
// and the count of characters written or read.
struct LinkCounters {
  int ibsta = 0;
  int iberr = 0;
  int ibcnt = 0;
};

// How a command is framed. Over RS-232 the mode's byte follows the text (it
// asks the controller for the short status, the keys or the position);
// over GPIB the write of the ETX item is followed by a parallel poll in the
// controller mode that uses it.
enum class WriteMode : int {
  NoTrail = 0,      // "WriteGPIB_NO:"
  ShortStatus = 1,  // "WriteGPIB:"
  Keys = 2,
  Position = 3,  // "WriteGPIB_ETX:"
};

// Whether the command is answered: over RS-232 an answered command holds the
// queue until its reply line arrives (or the reply wait gives up).
enum class Reply : int { None = 0, Awaited = 1 };

class Link {
 public:
  virtual ~Link() = default;
  virtual const char* name() const = 0;
  // Opens the controller's ports at start-up: 0, or -1 when the driver
  // cannot go on (the operator has been told).
  virtual int open() = 0;

  // Sends text to unit (RS-232: the controller's line, unit ignored).
  virtual LinkResult write(int unit, std::string_view text, WriteMode mode, Reply reply) = 0;
  // Reads one reply of at most max characters into buffer, zero-terminated,
  // without leading or trailing blanks and line ends over RS-232.
  virtual LinkResult read(int unit, char* buffer, int max) = 0;

  // The long status ("D16") and the second status form ("D16S2"), at most
  // 199 characters into buffer.
  virtual LinkResult long_status(char* buffer) = 0;
  virtual LinkResult second_status(char* buffer) = 0;

  // The poll of one timer tick, before the queue is worked: -2 when the
  // tick ends here (the link is down), 1 when a status byte arrived (GPIB: a
  // service request, or a poll forced, answered by a serial poll; the byte
  // is in LastSerialPoll), else 0. What the byte means is the replies' work.
  virtual int service_poll() = 0;
  // A reply is still awaited: the queue holds.
  virtual bool reply_pending() const = 0;
  // A reply awaited too long is given up on (logged): true when it was.
  virtual bool give_up_silent_reply() { return false; }

  // Why the link has failed for good (a hung-up line), found without I/O;
  // empty while it works.
  virtual std::string failure() const { return {}; }
  // Tries to bring a link that went down back: true when it works again.
  virtual bool reopen() = 0;

  const LinkCounters& last() const { return last_; }
  LinkCounters& last() { return last_; }

 private:
  LinkCounters last_;
};

enum class LinkKind { Gpib, Serial };

// The link installed by use_link; GPIB until then.
Link& link();
// Installs the link of that kind (the controller profile's choice).
void use_link(LinkKind kind);

// The driver's two transport calls, on the chosen link, with their log lines.
LinkResult ControllerWrite(int unit, std::string_view text, WriteMode mode, Reply reply);
LinkResult ControllerRead(int unit, char* buffer, int max);
// The same for callers whose next step is the same whether the call worked:
// the link has acted on a failure already (a lost line takes the link down,
// a GPIB write that keeps failing aborts the queue) and a failed read leaves
// the buffer empty, which every reply parser reads as nothing said.
void ControllerSend(int unit, std::string_view text, WriteMode mode, Reply reply);
void ControllerReadOrEmpty(int unit, char* buffer, int max);
// RS-232 one-byte requests: the short status, the keys, the position.
void RequestShortStatus();
void RequestKeys();
void RequestPosition();
// A raw write to a serial port (the PH9 line, or the controller's).
void WriteComm(CommConnection* port, const std::string& text);

// What the link tells the driver above it; each may be null. The driver
// record sets them once (frame) and the link calls nothing above it else.
struct LinkHooks {
  void (*opening)(LinkKind kind) = nullptr;        // the ports are about to be opened
  void (*sent)() = nullptr;                        // an RS-232 command went out
  void (*refused)(bool timedOut) = nullptr;        // GPIB writes keep failing
  void (*lost)(const std::string& why) = nullptr;  // the line is lost: end the work under way
  void (*down)() = nullptr;       // the link went down: forget the work in progress
  void (*leftovers)() = nullptr;  // while down, on each tick: drop what was put back
  void (*back)() = nullptr;       // a link that went down works again
  // The check of a buffered serial line's lines (the driver's ValidateString).
  int (*line_check)(char* line, int& length) = nullptr;
};
void set_link_hooks(const LinkHooks& hooks);

// Called with every reply read while set (the start-up's restart watch).
using ReplyWatch = void (*)(const char* reply);
void set_reply_watch(ReplyWatch watch);

// A lost controller link. When the line hangs up or the controller stops
// answering, link_lost aborts the queue with a message saying so (the
// pending requests end without data) and takes the link down; while it is
// down, entry points refuse new work with a message (frame: refuse_while_link_down),
// writes and reads fail at once without I/O, and the poll cycle tries to
// reopen the link every kReopenIntervalMs, at most kMaxReopenAttempts times,
// each attempt logged. A link opened again, by that or by a new
// initialisation, accepts work again.
constexpr int kReopenIntervalMs = 1000;
constexpr int kMaxReopenAttempts = 30;
bool link_down();
const std::string& link_down_text();
void link_lost(const std::string& why);
// Takes the link down without an abort of its own (the caller has aborted or
// the driver is starting); attempts 0 lets the poll cycle try to reopen it.
void take_link_down(const std::string& why, int reopenAttempts);
// The link works (again).
void link_up();
// Start of every timer tick: notices a failed link and, while it is down,
// makes the reopen attempts. True when the tick ends here.
bool link_watch_tick();

// The ports, opened at start-up. open_gpib_devices returns 0, or -1 after a
// board error (message 4687 shown).
int open_gpib_devices();
void open_cmm_port();
// Opens the controller's serial line again, as configured; true when open.
bool reopen_cmm_port();
