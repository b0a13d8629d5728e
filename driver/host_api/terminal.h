// CTerminal: the host's debug output object (log file and terminal window).
// The host owns the one instance (HostDebugTerminal); the driver only calls it.
// Formats are printf formats; never pass outside text as a format.
#pragma once

#include <cstdarg>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "driver/host_api/terminal_buffer.h"

// GCC forwards the variable arguments of an always-inlined function
// (__builtin_va_arg_pack); elsewhere Printf stays an ordinary call.
#if defined(__GNUC__) && !defined(__clang__)
#define VEXLINK_INLINE_PRINTF 1
#define VEXLINK_PRINTF_INLINE [[gnu::always_inline]] inline
#else
#define VEXLINK_INLINE_PRINTF 0
#define VEXLINK_PRINTF_INLINE
#endif

struct HostWindow;
class CTerminal;

// A window showing the terminal's line buffer. A UI build installs one with
// CTerminal::SetView; without one, Show fails. The terminal calls these after
// releasing its lock, so a view may call back into the terminal (Snapshot).
class TerminalView {
 public:
  virtual ~TerminalView() = default;
  // Creates the window; false when no window can be made.
  virtual bool Create(CTerminal& terminal) = 0;
  virtual void ShowWindow() = 0;
  virtual void HideWindow() = 0;
  // New text, a cleared buffer or a changed title: repaint.
  virtual void Changed() = 0;
};

class CTerminal {
 public:
  static constexpr int kBufferSize = 5000;
  static constexpr int kLockTimeoutMs = 5000;

  CTerminal();
  ~CTerminal();
  CTerminal(const CTerminal&) = delete;
  CTerminal& operator=(const CTerminal&) = delete;

  // Whether a line would reach anything: an open log file, or a shown window
  // that is not paused. Inline, so that a caller with nothing listening pays
  // a few loads and no call.
  bool listening() const { return logFd >= 0 || (shownState == 1 && !paused); }

  // With VEXLINK_INLINE_PRINTF the check happens in the caller, before any
  // argument is formatted.
  VEXLINK_PRINTF_INLINE int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Printf's out-of-line part: formats and writes the line.
  int Output(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int VPrintf(const char* format, va_list args);
  int PrintFormatted(const char* format, ...);
  int PrintText(const char* text);
  int OpenLog(const std::string& name, const std::string& section = {},
              const std::string& key = {});
  void CloseLog();
  int ResetLog();
  void SetFlushEachLine(bool on) { flushEachLine = on; }
  void FlushLog();
  void ReportSystemError(int code);
  void ReportLastError();

  // Window side. Without a view (no UI), Show returns 0 and shownState stays
  // as it was, so lines reach only the log file.
  int Show(const std::string& title, int topMost, HostWindow* owner, int ownerCommand);
  void Hide();
  void SetView(TerminalView* view);
  TerminalView* View();
  // Appends text to the window's line buffer only (not the log file).
  // Returns -1 when text is missing, the window is paused or not shown, else
  // the number of characters taken.
  int AppendToWindow(const char* text);
  // The buffer becomes one empty line.
  void ClearWindow();
  void SetPaused(bool on);
  void SetTopMost(bool on);
  // "-" when top-most, the title, "..." when paused.
  std::string WindowTitle() const;
  // A copy of the line buffer taken under the lock (for views).
  std::vector<std::string> Snapshot();
  int LineCount();

  // Back to the state of a new object (log closed, buffer emptied, window
  // state cleared, view removed). For tests and host shutdown.
  void Reset();

  // Where a log name without a directory goes: $XDG_STATE_HOME/vexlink, or
  // ~/.local/state/vexlink (created when missing).
  static std::string LogDirectory();

  // State, readable by tests and views.
  bool logOpen() const { return logFd >= 0; }
  const std::string& logName() const { return logFileName; }
  TerminalBuffer& buffer() { return lines; }
  bool flushEachLine = false;
  bool paused = false;
  bool topMost = false;
  int shownState = 0;  // 0 never created, 1 shown, -1 hidden
  std::string title;
  HostWindow* ownerWindow = nullptr;
  int ownerCommand = 0;

 private:
  bool lock();
  void unlock();
  // Under the lock: window buffer, then log file.
  void output(const char* text, int length);
  void writePending();
  void closeFile();

  std::timed_mutex mutex;
  int logFd = -1;
  std::string logFileName;
  std::string settingsSection, settingsKey;
  std::string pending;          // log text not yet written (flushEachLine off)
  bool logWriteFailed = false;  // said once on standard error until a write succeeds
  TerminalBuffer lines;
  TerminalView* view = nullptr;
  bool windowCreated = false;
  char outputBuffer[kBufferSize];
};

#if VEXLINK_INLINE_PRINTF
inline int CTerminal::Printf(const char* format, ...) {
  if (!format || !listening()) return -1;
  return Output(format, __builtin_va_arg_pack());
}
#endif
