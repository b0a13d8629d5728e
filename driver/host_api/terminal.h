// CTerminal: the host's debug output object (log file and terminal window).
// The host owns the one instance (HostDebugTerminal); the driver only calls it.
// Formats are printf formats; never pass outside text as a format.
#pragma once

#include <cstdarg>
#include <deque>
#include <mutex>
#include <string>

#include "driver/host_api/terminal_buffer.h"

struct HostWindow;

class CTerminal {
 public:
  static constexpr int kBufferSize = 5000;
  static constexpr int kLockTimeoutMs = 5000;

  CTerminal();
  ~CTerminal();

  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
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

  // Window side. Without a UI, Show fails and output still goes to the buffer.
  int Show(const std::string& title, int topMost, HostWindow* owner, int ownerCommand);
  void Hide();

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
  bool canOutput() const;
  void output(const char* text, int length);

  std::timed_mutex mutex;
  int logFd = -1;
  std::string logFileName;
  std::string settingsSection, settingsKey;
  TerminalBuffer lines;
  char formatBuffer[kBufferSize];
  char outputBuffer[kBufferSize];
};
