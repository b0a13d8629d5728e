// Script commands: reading them and checking their arguments before the host
// runs them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexhost {

// Values the host passes when a command leaves them out. Speeds are per cent
// of the driver's MaxSpeed; lengths are millimetres.
struct Defaults {
  static constexpr double kMoveSpeed = 20.0;
  static constexpr double kTouchSpeed = 2.0;
  static constexpr double kPrehit = 2.0;
  static constexpr double kRetract = 1.0;
  static constexpr double kCheck = 0.0;  // the driver then takes 4 x pre-hit
  static constexpr double kRotabSpeed = 50.0;
  static constexpr double kToolChangeSpeed = 20.0;
  static constexpr double kWaitSeconds = 1.0;
};

struct Command {
  std::string name;
  std::vector<std::string> args;  // split at blanks
  std::string rest;               // everything after the name, trimmed
  std::string text;               // the whole command as written
  int number = 0;                 // 1-based position in the input
};

// Splits one line (or one ';'-separated piece) into a command; nullopt for a
// blank line or a comment ('#').
std::optional<Command> parse_command(const std::string& text, int number);

// The commands of a -e argument, separated by ';'.
std::vector<Command> split_commands(const std::string& text);

// The note that ends the commands after c failed.
std::string stopped_after(const Command& c);

// Checks the name and the arguments; returns an error text, empty when the
// command can run.
std::string check_command(const Command& c);

// Lines of commands from a file descriptor: a script file, a pipe or standard
// input. A read blocks as such a source does; a signal (read returning EINTR)
// ends the wait when stop() then holds.
class LineReader {
 public:
  // A longer line ends the input with an error; a script file larger than
  // kMaxFileBytes is refused by open_script.
  static constexpr size_t kMaxLineBytes = 4096;
  static constexpr size_t kMaxFileBytes = 64 << 20;

  explicit LineReader(int fd) : fd_(fd) {}
  // The next line without its line end; nullopt at the end of the input, when
  // stop() held after a signal, or on a read error (error() then says why).
  // A last line without a line end is a line.
  std::optional<std::string> next(const std::function<bool()>& stop);
  const std::string& error() const { return error_; }
  // Called before each read that may block (a user interface keeps its
  // windows alive until the descriptor is readable).
  void set_before_read(std::function<void(int fd)> wait) { beforeRead_ = std::move(wait); }

 private:
  std::function<void(int fd)> beforeRead_;
  int fd_;
  std::string buffer_;
  size_t start_ = 0;
  int lines_ = 0;
  bool ended_ = false;
  std::string error_;
};

// The number of commands in a script file (a progress display's total); 0
// when it cannot be read or is not a regular file (a pipe is read once).
int count_commands(const std::string& path);

// Opens a script file for LineReader; -1 with why set when it cannot be
// opened, is no regular file (a FIFO or a device: standard input takes
// those) or is larger than LineReader::kMaxFileBytes.
int open_script(const std::string& path, std::string* why);

// A number as written in a command: all of the text, finite.
bool parse_number(const std::string& text, double& out);
bool parse_int(const std::string& text, int& out);
// "X,Y,Z" into three numbers; point_fault says what is wrong ("the value Z
// is missing", "the value Y is not a number: 'q'"), empty when nothing is.
bool parse_point(const std::string& text, double out[3]);
std::string point_fault(const std::string& text, double out[3]);

}  // namespace vexhost
