// CTerminal: the debug output object. One lock guards everything; the lock
// is never held across a call out of the object (registry, view).
//
// Log file: opened with O_APPEND. Lines are collected in `pending` and
// written in large blocks; with flushEachLine every line is handed to the
// kernel with one unbuffered write(2) before Printf returns, so it is in the
// file even when the process dies right after (abort, kill -9). That gives
// the guarantee of closing and reopening the file after each line at a
// fraction of its cost. Lines end in "\n" as written; there is no CR LF
// translation on Linux.
#include "driver/host_api/terminal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver/host_api/bounded_file.h"
#include "driver/host_api/clock.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/registry.h"

namespace {

constexpr int kSettleMs = 100;  // pause around the log file's lock
// Without flushEachLine the log goes out in blocks this large: each write(2)
// has a fixed cost that smaller blocks pay many times over.
constexpr size_t kPendingLimit = 65536;

// Formats whose first conversion is not one of these print that "%" as text.
constexpr const char* kConversionStarts = "+-0cCdiouxXeEfgGnpsShlL";

bool is_true_text(const std::string& text) {
  if (text.empty()) return false;
  std::string upper;
  for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("TRUE") != std::string::npos) return true;
  return std::strtol(text.c_str(), nullptr, 0) != 0;
}

// The user's own "DebugFlush" option (a value of the user store), read once
// per object; the driver overrides it from its settings at start-up.
bool initial_flush_each_line() {
  return is_true_text(RegGetString("USER_Option", "DebugFlush", ""));
}

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool make_dirs(const std::string& dir) {
  if (dir.empty()) return false;
  std::string part;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      part = dir.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0, or the errno of the write that failed.
int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int clamp_count(int n) {
  if (n < 0) return -1;
  return n >= CTerminal::kBufferSize ? CTerminal::kBufferSize - 1 : n;
}

}  // namespace

CTerminal::CTerminal() : flushEachLine(initial_flush_each_line()) {}

CTerminal::~CTerminal() {
  closeFile();
  if (HostDebugTerminal == this) HostDebugTerminal = nullptr;
}

bool CTerminal::lock() {
  // Uncontended (the usual case) without reading the clock for a deadline.
  return mutex.try_lock() || mutex.try_lock_for(std::chrono::milliseconds(kLockTimeoutMs));
}

void CTerminal::unlock() {
  mutex.unlock();
}

void CTerminal::writePending() {
  if (logFd >= 0 && !pending.empty()) {
    int err = write_all(logFd, pending.data(), pending.size());
    // A full disk or the size limit loses lines, never the measurement: said
    // once, and again only after the log could be written in between.
    if (err != 0 && !logWriteFailed)
      std::fprintf(stderr, "vexlink: the debug log %s cannot be written (%s); lines are lost\n",
                   logFileName.c_str(), std::strerror(err));
    logWriteFailed = err != 0;
  }
  pending.clear();
}

void CTerminal::closeFile() {
  if (logFd < 0) return;
  writePending();
  ::close(logFd);
  logFd = -1;
}

void CTerminal::output(const char* text, int length) {
  if (shownState == 1 && !paused) lines.append(text, length);
  if (logFd >= 0) {
    pending.append(text, static_cast<size_t>(length));
    if (flushEachLine || pending.size() >= kPendingLimit) writePending();
  }
}

int CTerminal::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = VPrintf(format, args);
  va_end(args);
  return n;
}

#if !VEXLINK_INLINE_PRINTF
int CTerminal::Printf(const char* format, ...) {
  if (!format || !listening()) return -1;
  va_list args;
  va_start(args, format);
  int n = VPrintf(format, args);
  va_end(args);
  return n;
}
#endif

int CTerminal::VPrintf(const char* format, va_list args) {
  if (!format || !listening()) return -1;
  // Formatted outside the lock, on the caller's stack: a line that cannot be
  // written still reports its length, and threads never share the buffer.
  char text[kBufferSize];
  int n = clamp_count(std::vsnprintf(text, sizeof text, format, args));
  if (n < 0) return -1;
  if (!lock()) return n;
  output(text, n);
  bool toWindow = shownState == 1 && !paused;
  TerminalView* v = view;
  unlock();
  if (toWindow && v) v->Changed();
  return n;
}

int CTerminal::PrintFormatted(const char* format, ...) {
  if (!format || !listening()) return -1;
  // A first "%" that starts no conversion is meant as text: double it. An
  // existing "%%" is already text and stays as it is.
  std::string fmt(format);
  auto p = fmt.find('%');
  if (p != std::string::npos) {
    char next = p + 1 < fmt.size() ? fmt[p + 1] : '\0';
    if (next != '%' && (next == '\0' || !std::strchr(kConversionStarts, next)))
      fmt.insert(p, 1, '%');
  }
  if (!lock()) return 0;
  va_list args;
  va_start(args, format);
  int n = clamp_count(std::vsnprintf(outputBuffer, sizeof outputBuffer, fmt.c_str(), args));
  va_end(args);
  if (n < 0) {
    unlock();
    return -1;
  }
  output(outputBuffer, n);
  bool toWindow = shownState == 1 && !paused;
  TerminalView* v = view;
  unlock();
  if (toWindow && v) v->Changed();
  return n;
}

int CTerminal::PrintText(const char* text) {
  if (!text || !listening()) return -1;
  if (!lock()) return 0;
  size_t len = std::strlen(text);
  int n = len > 0x7fffffff ? 0x7fffffff : static_cast<int>(len);
  output(text, n);
  bool toWindow = shownState == 1 && !paused;
  TerminalView* v = view;
  unlock();
  if (toWindow && v) v->Changed();
  return n;
}

std::string CTerminal::LogDirectory() {
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') {
    base = state;  // relative values are ignored, as XDG says
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.local/state";
  }
  return base + "/vexlink";
}

int CTerminal::OpenLog(const std::string& name, const std::string& section,
                       const std::string& key) {
  vex::clock::sleep_ms(kSettleMs);
  if (!lock()) return 1;
  vex::clock::sleep_ms(kSettleMs);
  std::string writeBack;
  if (logFd < 0) {
    std::string chosen = name.empty() ? std::string("debug.txt") : name;
    if (!name.empty() && base_name(chosen).find('.') == std::string::npos) {
      chosen += ".txt";
      writeBack = chosen;
    }
    std::string path = chosen;
    if (chosen.find('/') == std::string::npos) {
      std::string dir = LogDirectory();
      make_dirs(dir);
      path = dir + "/" + chosen;
    }
    vex::files::survive_file_size_limit();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      unlock();
      return 0;
    }
    logFd = fd;
    logWriteFailed = false;
    logFileName = path;
    pending.clear();
    char stamp[128];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    size_t len = 0;
    if (::localtime_r(&now, &local))
      len = std::strftime(stamp, sizeof stamp, "%H:%M:%S %A, %B %d, %Y\n", &local);
    if (len == 0) {
      stamp[0] = '\n';
      len = 1;
    }
    pending.assign(stamp, len);
    writePending();
    if (!section.empty() && !key.empty()) {
      settingsSection = section;
      settingsKey = key;
    }
  }
  vex::clock::sleep_ms(kSettleMs);
  unlock();
  vex::clock::sleep_ms(kSettleMs);
  // After the lock: the store may log through this terminal.
  if (!writeBack.empty() && !section.empty()) RegPutString(section, "DebugFile", writeBack, false);
  return 1;
}

void CTerminal::CloseLog() {
  vex::clock::sleep_ms(kSettleMs);
  if (!lock()) return;
  vex::clock::sleep_ms(kSettleMs);
  closeFile();
  vex::clock::sleep_ms(kSettleMs);
  unlock();
  vex::clock::sleep_ms(kSettleMs);
}

int CTerminal::ResetLog() {
  if (!lock()) return 1;
  bool open = logFd >= 0;
  std::string name = logFileName;
  unlock();
  if (!open) return 0;
  CloseLog();
  ::unlink(name.c_str());
  return OpenLog(name);
}

// The file stays open with O_APPEND; handing the pending text to the kernel
// is what closing and reopening achieved.
void CTerminal::FlushLog() {
  if (!lock()) return;
  writePending();
  unlock();
}

void CTerminal::ReportSystemError(int code) {
  char buf[256];
  const char* text = ::strerror_r(code, buf, sizeof buf);  // GNU form
  if (text && *text && std::strncmp(text, "Unknown error", 13) != 0)
    Printf("System error code: 0x%x, text: %s\n", code, text);
  else
    Printf("System error code: 0x%x, text: <text not available>\n", code);
}

void CTerminal::ReportLastError() {
  ReportSystemError(errno);
}

int CTerminal::Show(const std::string& newTitle, int newTopMost, HostWindow* owner, int command) {
  vex::clock::sleep_ms(kSettleMs);
  if (!lock()) return 0;
  vex::clock::sleep_ms(kSettleMs);
  bool already = shownState == 1;
  bool create = !windowCreated;
  if (!already && create) {
    title = newTitle;
    topMost = newTopMost != 0;
  }
  TerminalView* v = view;
  vex::clock::sleep_ms(kSettleMs);
  unlock();
  vex::clock::sleep_ms(kSettleMs);
  if (already || !v) return 0;
  if (create && !v->Create(*this)) return 0;
  if (!lock()) return 0;
  windowCreated = true;
  shownState = 1;
  ownerWindow = owner;
  ownerCommand = command;
  unlock();
  v->ShowWindow();
  v->Changed();
  return 1;
}

void CTerminal::Hide() {
  vex::clock::sleep_ms(kSettleMs);
  if (!lock()) return;
  vex::clock::sleep_ms(kSettleMs);
  paused = false;
  shownState = -1;
  lines.clear();
  TerminalView* v = windowCreated ? view : nullptr;
  vex::clock::sleep_ms(kSettleMs);
  unlock();
  vex::clock::sleep_ms(kSettleMs);
  if (v) {
    v->HideWindow();
    v->Changed();
  }
}

void CTerminal::SetView(TerminalView* newView) {
  if (!lock()) return;
  view = newView;
  windowCreated = false;
  unlock();
}

TerminalView* CTerminal::View() {
  if (!lock()) return nullptr;
  TerminalView* v = view;
  unlock();
  return v;
}

int CTerminal::AppendToWindow(const char* text) {
  if (!text) return -1;
  if (!lock()) return 0;
  if (paused || shownState < 1) {
    unlock();
    return -1;
  }
  size_t len = std::strlen(text);
  int n = lines.append(text, len > 0x7fffffff ? 0x7fffffff : static_cast<int>(len));
  TerminalView* v = view;
  unlock();
  if (v) v->Changed();
  return n;
}

void CTerminal::ClearWindow() {
  if (!lock()) return;
  lines.clear();
  TerminalView* v = windowCreated ? view : nullptr;
  unlock();
  if (v) v->Changed();
}

void CTerminal::SetPaused(bool on) {
  if (!lock()) return;
  paused = on;
  TerminalView* v = windowCreated ? view : nullptr;
  unlock();
  if (v) v->Changed();
}

void CTerminal::SetTopMost(bool on) {
  if (!lock()) return;
  topMost = on;
  TerminalView* v = windowCreated ? view : nullptr;
  unlock();
  if (v) v->Changed();
}

std::string CTerminal::WindowTitle() const {
  std::string t = topMost ? "-" : "";
  t += title;
  if (paused) t += "...";
  return t;
}

std::vector<std::string> CTerminal::Snapshot() {
  if (!lock()) return {};
  std::vector<std::string> copy(lines.lines().begin(), lines.lines().end());
  unlock();
  return copy;
}

int CTerminal::LineCount() {
  if (!lock()) return 1;
  int n = static_cast<int>(lines.lines().size());
  unlock();
  return n;
}

void CTerminal::Reset() {
  bool locked = lock();
  closeFile();
  logFileName.clear();
  settingsSection.clear();
  settingsKey.clear();
  pending.clear();
  lines.clear();
  view = nullptr;
  windowCreated = false;
  paused = false;
  topMost = false;
  shownState = 0;
  title.clear();
  ownerWindow = nullptr;
  ownerCommand = 0;
  if (locked) unlock();
  flushEachLine = initial_flush_each_line();
}
