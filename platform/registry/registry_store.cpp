// Settings store over two INI files (machine and user), parsed with libinih.
#include "platform/registry/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <ini.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "driver/host_api/bounded_file.h"
#include "driver/host_api/registry.h"

namespace {

using Values = std::map<std::string, std::string>;
using Sections = std::map<std::string, Values>;

// Keys that follow an unreadable section header are collected here and dropped,
// so that they cannot land in the section before it.
constexpr const char* kSkippedSection = "\x01skipped";

struct Store {
  std::string path;
  bool readOnly = false;
  // Cache of the parsed file, valid while the file's identity is unchanged.
  bool cached = false;
  bool existed = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  Sections data;
  // Something other than a regular file (or one too large) stands at path;
  // said once.
  bool notRegularReported = false;
  // The contents whose unreadable lines were last reported (a hash), so that
  // each version of the file is reported once.
  bool badLinesReported = false;
  bool writeFailReported = false;
  std::size_t badLinesDigest = 0;
};

struct Registry {
  // Public functions hold this while the sink and the fault hook run. Being recursive, it lets
  // them call registry functions again from the same thread without deadlock.
  std::recursive_mutex mutex;
  // Set once the paths are worked out from the environment; RegReset clears it so that they are
  // worked out again.
  bool configured = false;
  Store machine, user;
  std::vector<RegDeclaration> declarations;
  std::function<void(const std::string&)> sink;
  RegFaultHook faultHook = nullptr;
};

Registry& reg() {
  static Registry* r = new Registry;  // never destroyed: used from exit paths too
  return *r;
}

void log_line(const std::string& line) {
  // Without a sink the line is dropped.
  if (reg().sink) reg().sink(line);
}

// ---- encoding of names and values ----

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

enum class Field { Section, Name, Value };

// Tells whether plain text would be read back differently. Blanks at the ends are trimmed by the
// reader, a leading quote announces quoted text, and ';' can begin a comment. Names and sections
// add the characters that would end them or change the kind of line. A backslash alone needs no
// quotes, because decode leaves plain text untouched.
bool needs_quotes(const std::string& s, Field field) {
  if (s.empty()) return false;
  if (is_blank(s.front()) || is_blank(s.back()) || s.front() == '"') return true;
  if (field == Field::Name && (s.front() == '[' || s.front() == '#')) return true;
  for (unsigned char c : s) {
    if (is_control(c) || c == ';') return true;
    if (field == Field::Name && (c == '=' || c == ':')) return true;
    if (field == Field::Section && c == ']') return true;
  }
  return false;
}

std::string encode(const std::string& s, Field field) {
  if (!needs_quotes(s, field)) return s;
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      // Line structure is searched for without regard to quotes, by find_stop among others, so
      // structural characters are written as hex even inside them: the name a=b becomes "a\x3Db".
      out += static_cast<char>(c);
    } else if (is_control(c) || std::strchr("=:;[]#", c) != nullptr) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Plain text stands for itself; quoted text is unescaped. False on bad quoting.
bool decode(const std::string& s, std::string& out) {
  if (s.empty() || s.front() != '"') {
    out = s;
    return true;
  }
  if (s.size() < 2 || s.back() != '"') return false;
  out.clear();
  // Runs over the characters between the outer quotes only; the closing quote is left out by i + 1
  // < size.
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    // A bare quote inside means that the quoted text ended early.
    if (c == '"') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash right before the closing quote has nothing left to escape.
    if (i + 2 >= s.size()) return false;
    char e = s[++i];
    if (e == '\\' || e == '"') {
      out += e;
    } else if (e == 'x' && i + 3 < s.size() && hex_digit(s[i + 1]) >= 0 &&
               hex_digit(s[i + 2]) >= 0) {
      // Two hex digits make one byte: \x3B is 3 * 16 + 11 = 59, a semicolon. The test above also
      // makes sure that the digits do not run into the closing quote.
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// ---- parsing ----

struct ParseContext {
  const std::string* text = nullptr;
  const std::string* path = nullptr;
  size_t pos = 0;
  int lineNo = 0;
  Sections* out = nullptr;
  // Lines skipped, and the first of them.
  int skipped = 0;
  int firstSkipped = 0;
  std::string firstWhy;
};

void skip_line(ParseContext& ctx, const char* why) {
  if (ctx.skipped++ == 0) {
    ctx.firstSkipped = ctx.lineNo;
    ctx.firstWhy = why;
  }
  log_line("registry: " + *ctx.path + ":" + std::to_string(ctx.lineNo) + ": " + why +
           ", line skipped");
}

// Where inih would end a name or section: the first of stops, or an inline
// comment (';' after a blank).
size_t find_stop(const std::string& s, size_t from, const char* stops) {
  for (size_t i = from; i < s.size(); ++i) {
    // strchr also matches the terminator of stops, so a NUL in s would count as a stop; the reader
    // rejects such lines before it searches them.
    if (std::strchr(stops, s[i]) != nullptr) return i;
    // Only a semicolon after a blank starts a comment: "a;b" is read whole, while "a ;b" stops at
    // the semicolon.
    if (s[i] == ';' && i > 0 && is_blank(s[i - 1])) return i;
  }
  return std::string::npos;
}

// Hands inih one screened line at a time. Lines inih would misread (too long
// for its buffer, continuation lines, lines without '=') never reach it.
char* screened_reader(char* str, int num, void* stream) {
  auto& ctx = *static_cast<ParseContext*>(stream);
  const std::string& text = *ctx.text;
  // Works like fgets for inih: null means the end of the text. The buffer must have room for at
  // least a little text, the line feed and the terminator.
  if (ctx.pos >= text.size() || num < 4) return nullptr;
  size_t end = text.find('\n', ctx.pos);
  if (end == std::string::npos) end = text.size();
  std::string line = text.substr(ctx.pos, end - ctx.pos);
  ctx.pos = end + 1;
  // Rejected lines count as well, and reach inih as empty lines, so its own numbering stays in
  // step.
  ++ctx.lineNo;

  // A UTF-8 byte order mark would otherwise hide the first section header or comment.
  if (ctx.lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  size_t first = 0;
  while (first < line.size() && is_blank(line[first])) ++first;
  // inih can take an indented line as the continuation of the value before it; without its indent
  // it is read as a line of its own.
  line.erase(0, first);
  while (!line.empty() && is_blank(line.back())) line.pop_back();

  std::string deliver;
  // Worked out before the checks, because a rejected header must still open a section. If it were
  // merely dropped, the keys below it would be added to the previous section.
  bool section = !line.empty() && line.front() == '[';
  if (line.empty() || line.front() == ';' || line.front() == '#') {
    // blank or comment: nothing to deliver
  } else if (line.find('\0') != std::string::npos) {
    skip_line(ctx, "NUL character");
    if (section) deliver = std::string("[") + kSkippedSection + "]";
  } else if (static_cast<int>(line.size()) > num - 2) {
    skip_line(ctx, "line too long");
    if (section) deliver = std::string("[") + kSkippedSection + "]";
  } else if (section) {
    size_t close = find_stop(line, 1, "]");
    std::string name;
    // First character after the bracket that is not a blank; only a comment may stand there.
    size_t rest = close == std::string::npos ? close : line.find_first_not_of(" \t", close + 1);
    if (close == std::string::npos || line[close] != ']') {
      skip_line(ctx, "unterminated section header");
      deliver = std::string("[") + kSkippedSection + "]";
    } else if (rest != std::string::npos && line[rest] != ';' && line[rest] != '#') {
      skip_line(ctx, "text after section header");
      deliver = std::string("[") + kSkippedSection + "]";
    } else if (static_cast<int>(close - 1) > kRegMaxSectionLength ||
               !decode(line.substr(1, close - 1), name) || name.empty()) {
      // The length limit applies to the name as it stands in the file, quotes and escapes
      // included, just as RegPutString measures it.
      skip_line(ctx, "bad section name");
      deliver = std::string("[") + kSkippedSection + "]";
    } else {
      // Cuts off any comment behind the closing bracket.
      deliver = line.substr(0, close + 1);
    }
  } else {
    size_t eq = find_stop(line, 0, "=:");
    // A stop at a semicolon means that a comment begins before any separator, so the line has no
    // usable name.
    if (eq == std::string::npos || (line[eq] != '=' && line[eq] != ':')) {
      skip_line(ctx, "no '=' in line");
    } else {
      deliver = line;
    }
  }
  // The substitute header was not measured against num above; if it does not fit, an empty line
  // goes out instead.
  if (static_cast<int>(deliver.size()) > num - 2) deliver.clear();
  std::memcpy(str, deliver.data(), deliver.size());
  str[deliver.size()] = '\n';
  str[deliver.size() + 1] = '\0';
  return str;
}

// Called by inih for each name and value. It returns 1, which inih takes as success, even for
// entries it drops, so one bad line does not end the parse. A name that occurs twice in a section
// keeps its last value.
int store_handler(void* user, const char* section, const char* name, const char* value) {
  auto& ctx = *static_cast<ParseContext*>(user);
  if (!section || !name || !value) return 1;
  std::string rawSection = section;
  // Compared before decoding: a real section of that name is written quoted and escaped, so it
  // does not match here.
  if (rawSection == kSkippedSection) return 1;
  std::string sec, key, text;
  if (rawSection.empty()) {
    skip_line(ctx, "value outside any section");
    return 1;
  }
  if (!decode(rawSection, sec) || !decode(name, key) || !decode(value, text)) {
    skip_line(ctx, "bad quoting");
    return 1;
  }
  if (key.empty()) {
    skip_line(ctx, "empty name");
    return 1;
  }
  (*ctx.out)[sec][key] = text;
  return 1;
}

// Lines of the store that could not be read would be lost silently by the
// next write: said once per version of the file, on standard error and to
// the debug sink, before anything is written over them.
void report_skipped(Store& st, const std::string& text, const ParseContext& ctx) {
  if (ctx.skipped == 0) return;
  std::size_t digest = std::hash<std::string>{}(text);
  if (st.badLinesReported && st.badLinesDigest == digest) return;
  st.badLinesReported = true;
  st.badLinesDigest = digest;
  std::string line = "registry: " + vex::files::printable(st.path) + ":" +
                     std::to_string(ctx.firstSkipped) + ": " + ctx.firstWhy + "; " +
                     std::to_string(ctx.skipped) + (ctx.skipped == 1 ? " line" : " lines") +
                     " of the settings store cannot be read and will be dropped when it is "
                     "next written";
  log_line(line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

Sections parse_store(Store& st, const std::string& text) {
  Sections out;
  ParseContext ctx;
  ctx.text = &text;
  ctx.path = &st.path;
  ctx.out = &out;
  ini_parse_stream(screened_reader, &ctx, store_handler, &ctx);
  report_skipped(st, text, ctx);
  return out;
}

// Maps are sorted, so equal data gives equal bytes. The text is built from the parsed data alone,
// so comments and skipped lines do not survive a rewrite.
std::string serialise(const Sections& data) {
  std::string out = "; vexlink settings store\n";
  for (const auto& [section, values] : data) {
    if (values.empty()) continue;
    out += "\n[" + encode(section, Field::Section) + "]\n";
    for (const auto& [name, value] : values) {
      out += encode(name, Field::Name) + "=" + encode(value, Field::Value) + "\n";
    }
  }
  return out;
}

// ---- files ----

std::string dir_of(const std::string& path) {
  // "/etc/a" gives "/etc", "/a" gives "/" and "a" gives ".". Both "/" and "." give themselves,
  // which is how make_dirs and existing_ancestor know where to stop climbing.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool make_dirs(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = dir_of(dir);
  if (parent != dir && !make_dirs(parent)) return false;
  // Another process may create the directory between stat and mkdir, so EEXIST is accepted.
  return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

// Far more than every declared setting takes; a larger store is refused
// rather than read into memory several times over.
constexpr std::size_t kMaxStoreBytes = 8 << 20;

// A store path that holds no regular file (or one far too large) is a set-up
// fault the operator must see, but once, not on every read of a setting: to
// standard error as well as the debug sink, which may not be open yet.
void report_refused(Store& st, const std::string& why) {
  if (st.notRegularReported) return;
  st.notRegularReported = true;
  std::string line = "registry: " + why + ": the settings store there is neither read nor written";
  log_line(line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Reads the store file; false (after saying why) when it cannot be read. A
// missing file reads as empty. The open does not block: a FIFO without a
// writer (or a device) is refused, not waited on.
bool read_store(Store& st, std::string& text, bool& existed) {
  using vex::files::Status;
  vex::files::Outcome o = vex::files::read_bounded(st.path, {kMaxStoreBytes}, &text);
  existed = o.status != Status::Missing;
  switch (o.status) {
    case Status::Ok:
    case Status::Missing:
      st.notRegularReported = false;
      return true;
    case Status::NotRegular:
    case Status::TooLarge:
      report_refused(st, o.why);
      return false;
    default:
      log_line("registry: " + o.why);
      return false;
  }
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked, so the rest is offered again from done onwards.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void configure() {
  Registry& r = reg();
  if (r.configured) return;
  // Set first, so later calls keep these paths even if the environment changes.
  r.configured = true;
  const char* dir = std::getenv("VEXLINK_CONFIG_DIR");
  if (dir && *dir) {
    // With this variable both stores sit in one directory. Trailing slashes are cut, but a lone
    // "/" is kept.
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    r.machine.path = d + "/machine.ini";
    r.user.path = d + "/user.ini";
  } else {
    r.machine.path = "/etc/vexlink/registry.ini";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored, as it would depend on the working directory.
    if (xdg && xdg[0] == '/') {
      base = xdg;
    } else {
      const char* home = std::getenv("HOME");
      base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    r.user.path = base + "/vexlink/registry.ini";
  }
  const char* ro = std::getenv("VEXLINK_MACHINE_STORE_READONLY");
  // Only the exact text "1" switches this on.
  r.machine.readOnly = ro && std::strcmp(ro, "1") == 0;
  r.user.readOnly = false;
}

// The section name alone picks the file: "USER_CTerminal History" goes to the user store,
// "CTerminal History" to the machine store. The prefix is case-sensitive and stays part of the
// stored section name.
Store& store_for(const std::string& section) {
  configure();
  return section.compare(0, 5, "USER_") == 0 ? reg().user : reg().machine;
}

// A null sb records that the file is missing; the other fields then keep old values, which current
// does not look at.
void remember_identity(Store& st, const struct stat* sb) {
  st.cached = true;
  st.existed = sb != nullptr;
  if (sb) {
    st.dev = sb->st_dev;
    st.ino = sb->st_ino;
    st.size = sb->st_size;
    st.mtime = sb->st_mtim;
  }
}

// The store's contents, re-read when the file changed since the last read.
const Sections& current(Store& st) {
  struct stat sb;
  bool exists = stat(st.path.c_str(), &sb) == 0;
  if (st.cached && exists == st.existed &&
      (!exists ||
       (sb.st_dev == st.dev && sb.st_ino == st.ino && sb.st_size == st.size &&
        sb.st_mtim.tv_sec == st.mtime.tv_sec && sb.st_mtim.tv_nsec == st.mtime.tv_nsec))) {
    return st.data;
  }
  std::string text;
  bool existed = false;
  if (!read_store(st, text, existed)) {
    st.data.clear();
    st.cached = false;
    return st.data;
  }
  st.data = parse_store(st, text);
  remember_identity(st, exists ? &sb : nullptr);
  return st.data;
}

// A store write that fails loses a setting the operator changed: said on
// standard error as well, once until a write succeeds again.
void report_write_failure(Store& st, const std::string& why) {
  std::string line = "registry: " + why + "; " + st.path + " stays as it was";
  log_line(line);
  if (st.writeFailReported) return;
  st.writeFailReported = true;
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Temporary files of writes that died before their rename. Called under the
// store's lock, so no live write owns one.
void remove_stale_temps(const std::string& path) {
  std::string dir = dir_of(path);
  size_t slash = path.rfind('/');
  // Must match the temporary name that modify builds: for registry.ini the prefix is
  // "registry.ini.tmp.".
  std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
      unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

// Runs change on the freshly read store under the store's file lock and writes
// the result atomically. change returns false when nothing needs writing.
template <typename Change>
bool modify(Store& st, Change change) {
  if (st.readOnly) {
    log_line("registry: " + st.path + " is read-only, not written");
    return false;
  }
  std::string dir = dir_of(st.path);
  if (!make_dirs(dir)) {
    log_line("registry: cannot create " + dir + ": " + std::strerror(errno));
    return false;
  }
  // A write that reaches a file-size limit fails (and is said) instead of
  // killing the host.
  vex::files::survive_file_size_limit();
  std::string lockPath = st.path + ".lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (lockFd < 0) {
    log_line("registry: cannot open " + lockPath + ": " + std::strerror(errno));
    return false;
  }
  while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  bool ok = false;
  std::string tmpPath;
  int tmpFd = -1;
  remove_stale_temps(st.path);
  do {
    // Another process may have written since our last read.
    std::string text;
    bool existed = false;
    if (!read_store(st, text, existed)) {
      if (st.notRegularReported) log_line("registry: " + st.path + " not written");
      break;
    }
    Sections data = parse_store(st, text);
    if (!change(data)) {
      st.data = std::move(data);
      st.cached = false;
      ok = true;
      break;
    }
    std::string out = serialise(data);
    mode_t mode = 0644;
    struct stat old;
    if (existed && stat(st.path.c_str(), &old) == 0) mode = old.st_mode & 07777;
    tmpPath = st.path + ".tmp.XXXXXX";
    tmpFd = mkostemp(tmpPath.data(), O_CLOEXEC);
    if (tmpFd < 0) {
      log_line("registry: cannot create a temporary file in " + dir + ": " + std::strerror(errno));
      tmpPath.clear();
      break;
    }
    if (fchmod(tmpFd, mode) != 0 || !write_all(tmpFd, out) || fsync(tmpFd) != 0) {
      report_write_failure(st, "cannot write " + tmpPath + ": " + std::strerror(errno));
      break;
    }
    close(tmpFd);
    tmpFd = -1;
    if (reg().faultHook) reg().faultHook("temp-synced");
    if (rename(tmpPath.c_str(), st.path.c_str()) != 0) {
      log_line("registry: cannot replace " + st.path + ": " + std::strerror(errno));
      break;
    }
    tmpPath.clear();
    st.writeFailReported = false;
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      fsync(dirFd);
      close(dirFd);
    }
    st.data = std::move(data);
    struct stat sb;
    if (stat(st.path.c_str(), &sb) == 0) {
      remember_identity(st, &sb);
    } else {
      st.cached = false;
    }
    ok = true;
  } while (false);
  if (tmpFd >= 0) close(tmpFd);
  if (!tmpPath.empty()) unlink(tmpPath.c_str());
  flock(lockFd, LOCK_UN);
  close(lockFd);
  return ok;
}

// Nearest existing directory of path (path itself excluded).
std::string existing_ancestor(const std::string& path) {
  std::string dir = dir_of(path);
  struct stat sb;
  // With /etc/vexlink missing, /etc/vexlink/registry.ini gives /etc. The loop ends at the latest
  // where dir_of returns its own argument.
  while (stat(dir.c_str(), &sb) != 0) {
    std::string up = dir_of(dir);
    if (up == dir) break;
    dir = up;
  }
  return dir;
}

void dump_store(const char* what, Store& st) {
  log_line(std::string("registry: ") + what + " store " + st.path +
           (st.readOnly ? " (read-only)" : ""));
  // Goes through current, so the dump shows the file as it is now, with names and values decoded.
  for (const auto& [section, values] : current(st)) {
    log_line("[" + section + "]");
    for (const auto& [name, value] : values) log_line("  " + name + "=" + value);
  }
}

}  // namespace

void RegAddSetting(const std::string& section, const std::string& name,
                   const std::string& defaultText, int declaredType, int limit, int perUser,
                   int flag2, int flag3) {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  RegDeclaration d{section, name, defaultText, declaredType, limit, perUser, flag2, flag3};
  // Declaring the same section and name again replaces the entry in its old place, so the order of
  // first declaration is kept. Nothing is written to a store.
  for (auto& existing : reg().declarations) {
    if (existing.section == section && existing.name == name) {
      existing = d;
      return;
    }
  }
  reg().declarations.push_back(d);
}

std::string RegGetString(const std::string& section, const std::string& name,
                         const std::string& defaultText) {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  const Sections& data = current(store_for(section));
  auto s = data.find(section);
  if (s == data.end()) return defaultText;
  auto v = s->second.find(name);
  // The default stands in only for a missing value; a value stored as empty text is returned
  // empty.
  return v == s->second.end() ? defaultText : v->second;
}

int RegPutString(const std::string& section, const std::string& name, const std::string& text,
                 bool) {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  Store& st = store_for(section);
  // Lengths are checked on the encoded text, because that is what the reader must fit into a line:
  // one control character takes four characters there.
  std::string header = encode(section, Field::Section);
  std::string line = encode(name, Field::Name) + "=" + encode(text, Field::Value);
  if (section.empty() || name.empty() || static_cast<int>(header.size()) > kRegMaxSectionLength ||
      static_cast<int>(line.size()) > kRegMaxLineLength) {
    log_line("registry: [" + section + "] " + name +
             ": name or value too long or empty, not written");
    return 0;
  }
  return modify(st,
                [&](Sections& data) {
                  auto s = data.find(section);
                  if (s != data.end()) {
                    auto v = s->second.find(name);
                    // The same text is already stored, so the file is left alone and the call
                    // still returns 1.
                    if (v != s->second.end() && v->second == text) return false;
                  }
                  data[section][name] = text;
                  return true;
                })
             ? 1
             : 0;
}

int RegHasKey(const std::string& section) {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  const Sections& data = current(store_for(section));
  auto s = data.find(section);
  // A section counts only when it holds at least one value, in line with serialise, which leaves
  // out empty ones.
  return s != data.end() && !s->second.empty() ? 1 : 0;
}

int RegHasValue(const std::string& section, const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  const Sections& data = current(store_for(section));
  auto s = data.find(section);
  return s != data.end() && s->second.count(name) ? 1 : 0;
}

int RegRemoveKey(const std::string& section) {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  Store& st = store_for(section);
  // Removing an absent section succeeds without taking the file lock, and so also on a read-only
  // store.
  if (!current(st).count(section)) return 1;
  // The section is looked up again in the freshly read data; if another process has removed it
  // meanwhile, erase returns 0 and nothing is written.
  return modify(st, [&](Sections& data) { return data.erase(section) > 0; }) ? 1 : 0;
}

void RegDumpToDebug() {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  // Needed here because the stores are used directly and not through store_for, which would
  // configure them.
  configure();
  dump_store("machine", reg().machine);
  dump_store("user", reg().user);
  log_line("registry: end of dump");
}

int UserHasAdminRights() {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  configure();
  const Store& st = reg().machine;
  if (st.readOnly) return 0;
  // A write replaces the file through its directory, so both must be writable.
  if (access(st.path.c_str(), W_OK) != 0 && errno != ENOENT) return 0;
  // The store's directory may not exist yet; modify would create it, so the nearest existing one
  // is what must be writable.
  return access(existing_ancestor(st.path).c_str(), W_OK) == 0 ? 1 : 0;
}

void RegSetDebugSink(std::function<void(const std::string& line)> sink) {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  // The sink is later called with the mutex held, so a slow one holds up other threads that use
  // the registry.
  reg().sink = std::move(sink);
}

std::string RegMachineStorePath() {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  configure();
  return reg().machine.path;
}

std::string RegUserStorePath() {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  configure();
  return reg().user.path;
}

void RegReset() {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  Registry& r = reg();
  // The next access reads the environment and the files afresh. The sink and the fault hook stay
  // in place.
  r.configured = false;
  r.machine = Store{};
  r.user = Store{};
  r.declarations.clear();
}

std::vector<RegDeclaration> RegDeclaredSettings() {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  // Returns a copy, which the caller can use after the lock is released.
  return reg().declarations;
}

void RegSetFaultHook(RegFaultHook hook) {
  std::lock_guard<std::recursive_mutex> guard(reg().mutex);
  // A null hook turns the call in modify off.
  reg().faultHook = hook;
}
