/*
 * Reads regular files into memory under a size limit and an optional line-length limit, and makes
 * untrusted bytes printable for messages. A bounded read opens the path, refuses anything but a
 * regular file, checks the reported size, reads, and checks the lines last. Failures travel back
 * as an Outcome whose text names the path in its printable form.
 */
#include "driver/host_api/bounded_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vex::files {
namespace {

Outcome failed(Status status, std::string why) {
  return Outcome{status, std::move(why)};
}

// Length of the UTF-8 sequence that starts at bytes[i], 0 when there is none.
std::size_t utf8_length(std::string_view bytes, std::size_t i) {
  auto b = static_cast<unsigned char>(bytes[i]);
  // C0, C1 and bytes from F5 up cannot start well-formed UTF-8, and neither can a continuation
  // byte; they yield 0.
  std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                  : b >= 0xE0 && b <= 0xEF ? 3
                  : b >= 0xF0 && b <= 0xF4 ? 4
                                           : 0;
  if (n == 0 || i + n > bytes.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// The first line longer than max: its number (from 1), 0 when there is none.
int first_long_line(const std::string& text, std::size_t max) {
  int line = 1;
  for (std::size_t at = 0; at < text.size(); ++line) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::size_t length = end - at;
    // The CR of a CR LF ending is not counted: "ab\r\n" has length 2.
    if (length > 0 && text[end - 1] == '\r') --length;
    if (length > max) return line;
    at = end + 1;
  }
  return 0;
}

Outcome read_all(int fd, const std::string& shown, const Limits& limits, std::size_t expected,
                 std::string* text) {
  text->clear();
  text->reserve(std::min(expected, limits.maxBytes));
  char buf[16384];
  while (text->size() <= limits.maxBytes) {
    // Asks for up to one byte beyond the limit, which tells a file of exactly maxBytes from a
    // longer one. With a limit of 10, an 11th byte proves the excess.
    std::size_t want = std::min(sizeof buf, limits.maxBytes + 1 - text->size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(Status::Failed, "cannot read " + shown + ": " + std::strerror(errno));
    if (n == 0) break;
    text->append(buf, static_cast<std::size_t>(n));
  }
  if (text->size() > limits.maxBytes) {
    // The file grew while it was read.
    if (!limits.keepPrefix) {
      text->clear();
      return failed(Status::TooLarge, shown + " is larger than " + size_text(limits.maxBytes));
    }
    text->resize(limits.maxBytes);
  }
  return {};
}

}  // namespace

const char* file_kind(unsigned mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// Returns a descriptor the caller must close, or -1 with the reason in out.
int open_regular(const std::string& path, Outcome* out) {
  const std::string shown = printable(path);
  // Without O_NONBLOCK a FIFO without a writer would hold the open for good.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    Status s = errno == ENOENT ? Status::Missing : Status::Failed;
    *out = failed(s, "cannot open " + shown + ": " + std::strerror(errno));
    return -1;
  }
  struct stat sb;
  // Examines the opened descriptor rather than the path, so a file swapped in after the open
  // cannot pass the check in its place.
  if (::fstat(fd, &sb) != 0) {
    *out = failed(Status::Failed, "cannot read " + shown + ": " + std::strerror(errno));
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(sb.st_mode)) {
    const char* kind = file_kind(sb.st_mode);
    *out = failed(Status::NotRegular, shown + " is " + kind + ", not a regular file");
    ::close(fd);
    return -1;
  }
  // Non-blocking mode was needed only for the open; later reads should behave normally.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *out = {};
  return fd;
}

Outcome read_bounded(const std::string& path, const Limits& limits, std::string* text) {
  text->clear();
  Outcome out;
  int fd = open_regular(path, &out);
  if (fd < 0) return out;
  const std::string shown = printable(path);
  struct stat sb;
  // The size only allows an early refusal and a reservation. If fstat fails it is 0, and read_all
  // still enforces the limit.
  std::size_t size = ::fstat(fd, &sb) == 0 ? static_cast<std::size_t>(sb.st_size) : 0;
  if (size > limits.maxBytes && !limits.keepPrefix) {
    ::close(fd);
    return failed(Status::TooLarge, shown + " is larger than " + size_text(limits.maxBytes));
  }
  out = read_all(fd, shown, limits, size, text);
  ::close(fd);
  if (!out.ok()) return out;
  // A maxLineBytes of 0 turns the line check off. With keepPrefix the check sees only the part
  // that was kept.
  if (limits.maxLineBytes > 0) {
    if (int line = first_long_line(*text, limits.maxLineBytes)) {
      text->clear();
      return failed(Status::LineTooLong, shown + ": line " + std::to_string(line) +
                                             " is longer than " +
                                             std::to_string(limits.maxLineBytes) + " bytes");
    }
  }
  return out;
}

std::string printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A control byte or malformed sequence gives 0 here and is escaped one byte at a time, so
    // scanning resumes at the very next byte.
    if (std::size_t n = c >= 0x80 ? utf8_length(bytes, i) : 0) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
    ++i;
  }
  return out;
}

// With SIGXFSZ ignored, a write over the file-size limit fails with EFBIG instead of ending the
// process. The setting is process-wide, so a handler already installed is left alone.
void survive_file_size_limit() {
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
    ::signal(SIGXFSZ, SIG_IGN);
}

// Uses a larger unit only when it divides evenly: 2048 gives "2 KiB", 1536 gives "1536 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace vex::files
