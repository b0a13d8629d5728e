// End to end: vexlink-host and vexlink-sim run as processes, on the real
// clock (the driver inside the host cannot be put on a test's virtual clock).
// Each run is bounded by a deadline; a child that outlives it is killed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace e2e {

// The simulator's default sphere; the host reports ball centres, which lie
// one tip radius (1 mm) outside its surface.
constexpr double kCx = 100, kCy = 100, kCz = -250, kRadius = 12.5, kTipRadius = 1.0;

// ---- a small JSON reader, enough for the host's event lines ----

struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<Json> a;
  std::map<std::string, Json> o;

  bool is_null() const { return type == Type::Null; }
  bool has(const std::string& k) const { return type == Type::Object && o.count(k); }
  const Json& operator[](const std::string& k) const {
    static const Json none;
    auto it = o.find(k);
    return it == o.end() ? none : it->second;
  }
  const Json& operator[](size_t i) const { return a.at(i); }
  std::string str() const { return type == Type::String ? s : std::string(); }
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : t_(text) {}
  // The whole text must be one value.
  std::optional<Json> parse() {
    Json v;
    if (!value(v)) return std::nullopt;
    blanks();
    if (i_ != t_.size()) return std::nullopt;
    return v;
  }

 private:
  void blanks() {
    while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
  }
  bool lit(const char* w) {
    size_t n = std::strlen(w);
    if (t_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  bool string(std::string& out) {
    if (t_[i_] != '"') return false;
    ++i_;
    while (i_ < t_.size() && t_[i_] != '"') {
      char c = t_[i_++];
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= t_.size()) return false;
      char e = t_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (i_ + 4 > t_.size()) return false;
          out += static_cast<char>(std::stoi(t_.substr(i_, 4), nullptr, 16));
          i_ += 4;
          break;
        }
        default:
          return false;
      }
    }
    if (i_ >= t_.size()) return false;
    ++i_;
    return true;
  }
  bool value(Json& v) {
    blanks();
    if (i_ >= t_.size()) return false;
    char c = t_[i_];
    if (c == '{') {
      v.type = Json::Type::Object;
      ++i_;
      blanks();
      if (i_ < t_.size() && t_[i_] == '}') return ++i_, true;
      for (;;) {
        blanks();
        std::string k;
        if (i_ >= t_.size() || !string(k)) return false;
        blanks();
        if (i_ >= t_.size() || t_[i_++] != ':') return false;
        Json item;
        if (!value(item)) return false;
        if (v.o.count(k)) return false;  // a key twice is a fault of the writer
        v.o[k] = item;
        blanks();
        if (i_ >= t_.size()) return false;
        if (t_[i_] == ',') {
          ++i_;
          continue;
        }
        if (t_[i_] == '}') return ++i_, true;
        return false;
      }
    }
    if (c == '[') {
      v.type = Json::Type::Array;
      ++i_;
      blanks();
      if (i_ < t_.size() && t_[i_] == ']') return ++i_, true;
      for (;;) {
        Json item;
        if (!value(item)) return false;
        v.a.push_back(item);
        blanks();
        if (i_ >= t_.size()) return false;
        if (t_[i_] == ',') {
          ++i_;
          continue;
        }
        if (t_[i_] == ']') return ++i_, true;
        return false;
      }
    }
    if (c == '"') {
      v.type = Json::Type::String;
      return string(v.s);
    }
    if (lit("null")) return v.type = Json::Type::Null, true;
    if (lit("true")) return v.type = Json::Type::Bool, v.b = true, true;
    if (lit("false")) return v.type = Json::Type::Bool, v.b = false, true;
    const char* b = t_.c_str() + i_;
    char* e = nullptr;
    v.n = std::strtod(b, &e);
    if (e == b) return false;
    v.type = Json::Type::Number;
    i_ += static_cast<size_t>(e - b);
    return true;
  }

  const std::string& t_;
  size_t i_ = 0;
};

// ---- processes ----

inline std::string binary_dir() {
  if (const char* d = std::getenv("VEXLINK_BINARY_DIR"); d && *d) return d;
  // The test executable lives in <build>/bin.
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  auto slash = self.rfind('/');
  std::string bin = slash == std::string::npos ? "." : self.substr(0, slash);
  return bin + "/..";
}

inline std::string tool(const std::string& name) {
  return binary_dir() + "/bin/" + name;
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
  int in = -1;   // its standard input, when kept open by spawn_piped
};

// Starts argv with extra environment entries, its standard input and output
// on pipes (both kept open), stderr into errFile.
inline Child spawn_piped(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& errFile) {
  int outPipe[2], inPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) ::dup2(err, 2);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(inPipe[0]);
  return {pid, outPipe[0], inPipe[1]};
}

// As spawn_piped; stdin gets stdinText (empty: nothing) and is closed.
inline Child spawn(const std::vector<std::string>& argv,
                   const std::vector<std::pair<std::string, std::string>>& env,
                   const std::string& errFile, const std::string& stdinText = {}) {
  Child c = spawn_piped(argv, env, errFile);
  if (c.in < 0) return c;
  if (!stdinText.empty()) {
    ssize_t w = ::write(c.in, stdinText.data(), stdinText.size());
    (void)w;
  }
  ::close(c.in);
  c.in = -1;
  return c;
}

struct ProcessRun {
  int status = -1;  // exit status; -1 when killed at the deadline
  std::vector<std::string> lines;
  std::vector<Json> events;  // the lines that parsed
  int unparsed = 0;
  std::string stderrText;

  std::vector<Json> of(const std::string& event) const {
    std::vector<Json> out;
    for (const auto& e : events)
      if (e["event"].str() == event) out.push_back(e);
    return out;
  }
  std::vector<Json> points(const std::string& command) const {
    std::vector<Json> out;
    for (const auto& e : of("store_point"))
      if (e["command"].str() == command) out.push_back(e);
    return out;
  }
  std::string dump() const {
    std::string s;
    for (const auto& l : lines)
      if (l.find("\"readouts\"") == std::string::npos) s += l + "\n";
    return s + "--- stderr ---\n" + stderrText;
  }
};

inline std::string read_file(const std::string& path) {
  return testsupport::slurp(path);
}

// Reads the child's output until it ends or the deadline passes (then kills
// it), and waits for it.
inline ProcessRun finish(Child c, int deadlineSeconds, const std::string& errFile) {
  ProcessRun r;
  std::string buf;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
  bool killed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      ::kill(c.pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{c.out, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(c.out, chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
  }
  ::close(c.out);
  int st = 0;
  ::waitpid(c.pid, &st, 0);
  r.status = killed || !WIFEXITED(st) ? -1 : WEXITSTATUS(st);
  std::istringstream in(buf);
  for (std::string line; std::getline(in, line);) {
    r.lines.push_back(line);
    auto v = JsonParser(line).parse();
    if (v && v->type == Json::Type::Object) {
      r.events.push_back(*v);
    } else {
      ++r.unparsed;
    }
  }
  r.stderrText = read_file(errFile);
  return r;
}

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vexlink-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(::access(tool("vexlink-host").c_str(), X_OK), 0)
        << "vexlink-host not built in " << binary_dir();
  }
  void TearDown() override {
    if (simPid_ > 0) {
      ::kill(simPid_, SIGTERM);
      ::waitpid(simPid_, nullptr, 0);
    }
    if (simOut_ >= 0) ::close(simOut_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (!HasFailure()) [[maybe_unused]]
      int rc = std::system(cmd.c_str());
  }

  // Runs vexlink-host with a fresh store in the test's folder.
  ProcessRun host(std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env = {}, int deadline = 150,
                  const std::string& stdinText = {}) {
    std::vector<std::string> argv = {tool("vexlink-host"), "--config-dir", dir_ + "/config"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err = dir_ + "/host.stderr";
    return finish(spawn(argv, env, err, stdinText), deadline, err);
  }

  // Starts vexlink-sim with its controller line behind a link in the test's
  // folder; returns the link once the simulator has announced it, empty when
  // it did not come up. The PH9 head's line is behind dir_/ph9.
  // A scenario file, when given, sets the simulator up (faults included).
  std::string start_sim(int prologixPort = 0, const std::string& scenario = {}) {
    std::string link = dir_ + "/cmm";
    std::vector<std::string> argv = {tool("vexlink-sim"),
                                     "--rs232-link",
                                     link,
                                     "--ph9-link",
                                     dir_ + "/ph9",
                                     "--prologix-port",
                                     std::to_string(prologixPort)};
    if (!scenario.empty()) {
      argv.push_back("--scenario");
      argv.push_back(scenario);
    }
    Child c = spawn(argv, {}, dir_ + "/sim.stderr");
    if (c.pid <= 0) return {};
    if (simOut_ >= 0) ::close(simOut_);
    simPid_ = c.pid;
    simOut_ = c.out;  // kept open: the simulator may still print
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find("prologix:") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{c.out, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[512];
      ssize_t n = ::read(c.out, chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
    }
    auto at = text.find("prologix: 127.0.0.1:");
    prologixPort_ = at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 20);
    return text.find("rs232: " + link) != std::string::npos ? link : std::string();
  }

  std::string file(const std::string& name) { return read_file(dir_ + "/" + name); }

  std::string dir_;
  pid_t simPid_ = -1;
  int simOut_ = -1;
  int prologixPort_ = 0;  // the simulator's GPIB adapter on loopback
};

}  // namespace e2e
