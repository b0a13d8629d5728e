// Reading a file that a user hands a program (a settings store, a script, a
// tool table, a scenario, a compensation file) with bounds: the open never
// blocks, only a regular file (or a link to one) is read, and the size and
// the line length are capped, so that /dev/zero, a FIFO without a writer or
// a sparse file of a gigabyte are refused instead of filling the memory or
// holding the program. Implemented by the registry library, which every
// program and library links.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vex::files {

struct Limits {
  std::size_t maxBytes = 0;      // a larger file is refused
  std::size_t maxLineBytes = 0;  // a longer line is refused; 0: lines are not checked
  // A larger file gives its first maxBytes instead of a refusal (for fixed-size
  // records whose reader checks what it got).
  bool keepPrefix = false;
};

enum class Status { Ok, Missing, NotRegular, TooLarge, LineTooLong, Failed };

struct Outcome {
  Status status = Status::Ok;
  // Says what is wrong, naming the file (and the line): "PATH is a FIFO, not
  // a regular file", "PATH: line 7 is longer than 4096 bytes". Empty when Ok.
  std::string why;
  bool ok() const { return status == Status::Ok; }
};

// Opens path for reading without blocking; -1 with out set when it cannot be
// opened or is not a regular file. The descriptor is blocking again on
// return.
int open_regular(const std::string& path, Outcome* out);

// The whole of path into text, within limits.
Outcome read_bounded(const std::string& path, const Limits& limits, std::string* text);

// What a regular file's mode is not: "a directory", "a FIFO", "a character
// device" and so on.
const char* file_kind(unsigned mode);

// Text safe to print: control bytes and bytes that are not part of a UTF-8
// sequence become \xHH, a backslash stays as it is.
std::string printable(std::string_view bytes);

// "N bytes", "N KiB" or "N MiB", for messages about the limits.
std::string size_text(std::size_t bytes);

// A file-size limit (ulimit -f) would kill the program with SIGXFSZ when a
// log or a settings write reaches it, in the middle of a measurement.
// Ignored, the write fails with EFBIG and is reported; a program that
// handles the signal itself keeps its handler.
void survive_file_size_limit();

}  // namespace vex::files
