// vexlink-host as a process: measuring the simulator's sphere over every link,
// the JSON events, bad commands, time-outs, dropped requests and settings.
#include <pty.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <set>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// The pole and four points on the equator, each approached from a clearance
// point 10 mm out along its normal.
const char* const kSphereScript =
    "init\n"
    "tip T1 2.0\n"
    "move 100 100 -227.5 50\n"
    "measure 100 100 -237.5 0 0 1\n"
    "move 100 100 -227.5 50\n"
    "move 122.5 100 -227.5 50\n"
    "move 122.5 100 -250 50\n"
    "measure 112.5 100 -250 1 0 0\n"
    "move 122.5 100 -250 50\n"
    "move 100 122.5 -250 50\n"
    "measure 100 112.5 -250 0 1 0\n"
    "move 100 122.5 -250 50\n"
    "move 77.5 100 -250 50\n"
    "measure 87.5 100 -250 -1 0 0\n"
    "move 77.5 100 -250 50\n"
    "move 100 77.5 -250 50\n"
    "measure 100 87.5 -250 0 -1 0\n"
    "move 100 77.5 -250 50\n"
    "move 100 100 -200 50\n"
    "manual\n"
    "in_manual\n";

// Also used for scenario files. The temporary stream is closed at the end of its statement, so the
// text is on disk before a child process opens the path.
std::string write_script(const std::string& dir, const std::string& name, const std::string& text) {
  std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// True only for an array of exactly n numbers. A missing key reads as a Null value through Json's
// operator[], so it gives false here instead of throwing.
bool is_point(const Json& v, size_t n) {
  if (v.type != Json::Type::Array || v.a.size() != n) return false;
  for (const auto& x : v.a)
    if (x.type != Json::Type::Number) return false;
  return true;
}

// Every probed point of the sphere lies within 1 um of the ball-centre
// sphere, and the measurement events carry the documented fields.
void expect_sphere(const ProcessRun& r) {
  auto points = r.points("measure");
  ASSERT_EQ(points.size(), 5u) << r.dump();
  std::set<std::string> directions;
  for (const auto& p : points) {
    ASSERT_TRUE(is_point(p["xyz"], 3)) << r.dump();
    double dx = p["xyz"][0].n - kCx, dy = p["xyz"][1].n - kCy, dz = p["xyz"][2].n - kCz;
    double off = std::sqrt(dx * dx + dy * dy + dz * dz) - (kRadius + kTipRadius);
    EXPECT_LT(std::fabs(off), 0.001) << "point " << p["xyz"][0].n << " " << p["xyz"][1].n << " "
                                     << p["xyz"][2].n << " is " << off << " mm off";
    EXPECT_TRUE(p.has("ijk"));
    EXPECT_TRUE(p["ijk"].is_null() || is_point(p["ijk"], 3));
    EXPECT_TRUE(p["rotary"].is_null() || p["rotary"].type == Json::Type::Number);
    EXPECT_TRUE(p["ab"].is_null() || is_point(p["ab"], 2));
    EXPECT_EQ(p["kind"].n, 6);
    // Which side of the sphere: the five points are five different ones.
    char side[64];
    std::snprintf(side, sizeof side, "%.0f %.0f %.0f", dx, dy, dz);
    directions.insert(side);
  }
  EXPECT_EQ(directions.size(), 5u);
  EXPECT_EQ(r.points("manual").size(), 1u);
  auto manual = r.of("in_manual");
  ASSERT_EQ(manual.size(), 1u);
  EXPECT_EQ(manual[0]["value"].n, 1);
  EXPECT_TRUE(r.of("error").empty()) << r.dump();
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back()["event"].str(), "end");
  EXPECT_EQ(r.events.back()["errors"].n, 0);
  EXPECT_EQ(r.status, 0) << r.dump();
}

TEST_F(E2eTest, InProcessSimulatorOverGpibMeasuresTheSphereWithTheDocumentedEvents) {
  std::string script = write_script(dir_, "sphere.vxs",
                                    std::string(kSphereScript) +
                                        "convert 10.5,-3,7\n"
                                        "to_ticks 10.5 -3 7\n");
  std::string log = dir_ + "/logs/debug.log";
  ProcessRun r = host({"--sim", "--log", log, "--script", script});
  expect_sphere(r);
  EXPECT_EQ(r.unparsed, 0) << r.dump();
  for (const auto& e : r.events) EXPECT_EQ(e["event"].type, Json::Type::String);

  // Start-up: the status line, the homing question answered with the
  // default button, start-up complete before the first measurement. The
  // driver's blank status lines (clearing the line) are left out.
  bool starting = false, asked = false;
  for (const auto& m : r.of("message")) {
    if (m["kind"].str() == "status" && m["id"].n == 5523 && !m["text"].str().empty())
      starting = true;
    if (m["kind"].str() == "status") {
      EXPECT_NE(m["text"].str().find_first_not_of(" \t"), std::string::npos) << r.dump();
    }
    if (m["kind"].str() == "box" && m["id"].n == 4691) {
      asked = true;
      EXPECT_EQ(m["button"].n, 1);
      EXPECT_FALSE(m["text"].str().empty());
    }
  }
  EXPECT_TRUE(starting && asked) << r.dump();
  ASSERT_EQ(r.of("startup_complete").size(), 1u);
  size_t startup = 0, firstMeasure = 0;
  for (size_t i = 0; i < r.events.size(); ++i) {
    if (r.events[i]["event"].str() == "startup_complete") startup = i;
    if (!firstMeasure && r.events[i]["command"].str() == "measure") firstMeasure = i;
  }
  EXPECT_LT(startup, firstMeasure);

  // A move completes without data.
  auto moves = r.points("move");
  ASSERT_FALSE(moves.empty());
  EXPECT_TRUE(moves[0]["xyz"].is_null());
  // The driver's no-data marker is written as null, in no event as a number.
  EXPECT_TRUE(moves[0]["rotary"].is_null()) << r.dump();
  EXPECT_EQ(r.unparsed, 0);
  for (const auto& e : r.events) EXPECT_NE(e["rotary"].n, -9876.54) << r.dump();

  for (const auto& e : r.of("readouts")) {
    EXPECT_TRUE(is_point(e["xyz"], 3));
    EXPECT_TRUE(e["rotary"].is_null() || e["rotary"].type == Json::Type::Number);
  }
  auto conv = r.of("convert"), ticks = r.of("to_ticks");
  ASSERT_EQ(conv.size(), 1u);
  ASSERT_EQ(ticks.size(), 1u);
  for (const Json* e : {&conv[0], &ticks[0]}) {
    ASSERT_TRUE(is_point((*e)["xyz"], 3));
    EXPECT_DOUBLE_EQ((*e)["xyz"][0].n, 10.5);
    EXPECT_DOUBLE_EQ((*e)["xyz"][1].n, -3);
    EXPECT_DOUBLE_EQ((*e)["xyz"][2].n, 7);
  }

  // The log named on the command line holds the driver's lines.
  EXPECT_EQ(r.events.back()["log"].str(), log);
  EXPECT_NE(read_file(log).find("driver_measure_point"), std::string::npos);
}

TEST_F(E2eTest, InProcessSimulatorOverRs232MeasuresTheSphere) {
  std::string script = write_script(dir_, "sphere.vxs", kSphereScript);
  // The same script goes in as the text of -e, with line breaks between the commands, where other
  // tests pass a file or separate them with semicolons.
  ProcessRun r = host(
      {"--sim", "--set", "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1", "-e", read_file(script)});
  expect_sphere(r);
}

TEST_F(E2eTest, VexlinkSimOnAPseudoTerminalMeasuresTheSphere) {
  // SetUp checks only for vexlink-host, so the simulator's binary is checked here to give a clear
  // failure.
  ASSERT_EQ(::access(tool("vexlink-sim").c_str(), X_OK), 0);
  std::string link = start_sim();
  ASSERT_FALSE(link.empty()) << file("sim.stderr");
  std::string script = write_script(dir_, "sphere.vxs", kSphereScript);
  // start_sim() returned the link only after the simulator announced it, so the host can open COM1
  // straight away.
  ProcessRun r = host({"--set", "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1", "--script", script},
                      {{"VEXLINK_COM1", link}});
  expect_sphere(r);
}

TEST_F(E2eTest, BadCommandsGiveErrorEventsAndTheHostGoesOnToExitWithStatusOne) {
  struct Case {
    const char* line;
    const char* command;
    const char* fragment;
  };
  const Case cases[] = {
      {"frobnicate 1", "frobnicate", "unknown command 'frobnicate'"},
      {"move 1 2", "move", "expects 3 to 4 arguments, got 2"},
      {"move 1 2 x", "move", "argument 3 ('x') is not a number"},
      {"rotab 10 1.5", "rotab", "argument 2 ('1.5') is not an integer"},
      {"measure 1 2 3 0 0 0", "measure", "surface normal I J K must not be zero"},
      {"ignore_mount 2", "ignore_mount", "is not 0 or 1"},
      {"toolchange 1,2 - 0,0,0 0 0", "toolchange", "is not a point X,Y,Z or -"},
      {"to_ticks 1 2", "to_ticks", "expects 3 arguments, got 2"},
      // Speeds that give the controller no speed.
      {"move 1 2 3 0", "move", "argument 4 ('0') is not a speed above 0"},
      {"rmove 1 2 3 -5", "rmove", "argument 4 ('-5') is not a speed above 0"},
      {"measure 1 2 3 0 0 1 20 0", "measure", "argument 8 ('0') is not a speed above 0"},
      {"measure 1 2 3 0 0 1 -1", "measure", "argument 7 ('-1') is not a speed above 0"},
      {"circle 1 0 0 0 0 0 0 -0", "circle", "argument 8 ('-0') is not a speed above 0"},
      {"rotab 10 1 0", "rotab", "argument 3 ('0') is not a speed above 0"},
      {"toolchange - - 0,0,0 0 0 -20", "toolchange", "argument 6 ('-20') is not a speed"},
      // Nominal features.
      {"feature sphere 100 100 -250", "feature", "a nominal sphere is X Y Z D"},
      {"feature plane 0 0 -300 0 0 0", "feature", "the plane's normal I J K must not be zero"},
  };
  // Through standard input, each bad line between two good ones.
  std::string input = "version\n";
  for (const auto& c : cases) input += std::string(c.line) + "\nversion\n";
  ProcessRun r = host({"--keep-going", "--script", "-"}, {}, 60, input);
  EXPECT_EQ(r.status, 1) << r.dump();
  auto errors = r.of("error");
  ASSERT_EQ(errors.size(), std::size(cases)) << r.dump();
  for (size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i]["command"].str(), cases[i].command);
    EXPECT_EQ(errors[i]["line"].n, 2 + 2 * static_cast<double>(i));
    EXPECT_NE(errors[i]["text"].str().find(cases[i].fragment), std::string::npos)
        << errors[i]["text"].str();
  }
  EXPECT_EQ(r.of("version").size(), std::size(cases) + 1);
  EXPECT_EQ(r.events.back()["errors"].n, static_cast<double>(std::size(cases)));
}

// By default the first failed command ends the commands, from a script file,
// a pipe or -e; what came before it ran.
TEST_F(E2eTest, FirstFailedCommandEndsTheCommands) {
  std::string script = write_script(dir_, "bad.vxs", "version\nmove 1 2 x\nversion\nversion\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {{"--script", script}, ""},
      {{"--script", "-"}, "version\nmove 1 2 x\nversion\n"},
      {{"-e", "version; move 1 2 x; version"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProcessRun r = host(c.args, {}, 30, c.input);
    EXPECT_EQ(r.status, 1) << r.dump();
    ASSERT_EQ(r.of("error").size(), 1u) << r.dump();
    EXPECT_EQ(r.of("error")[0]["line"].n, 2);
    EXPECT_EQ(r.of("version").size(), 1u) << r.dump();
    auto notes = r.of("note");
    ASSERT_EQ(notes.size(), 1u) << r.dump();
    EXPECT_EQ(notes[0]["text"].str(),
              "line 2 (move) failed: the commands after it are not run (--keep-going runs them)");
    EXPECT_EQ(r.events.back()["event"].str(), "end");
  }
}

TEST_F(E2eTest, RequestWithoutAnswerTimesOutAndTheHostGoesOn) {
  // Before init nothing answers a manual hit.
  ProcessRun r = host({"--keep-going", "--timeout", "0.5", "-e", "manual_hit; version"}, {}, 30);
  auto errors = r.of("error");
  ASSERT_EQ(errors.size(), 1u) << r.dump();
  EXPECT_EQ(errors[0]["command"].str(), "manual_hit");
  EXPECT_NE(errors[0]["text"].str().find("no answer within 0.5 s"), std::string::npos);
  EXPECT_EQ(r.of("version").size(), 1u);
  EXPECT_EQ(r.status, 1);
}

TEST_F(E2eTest, TimeOutBeyondTheClockRangeIsALongWaitNotNone) {
  // Taken as milliseconds without a cap, 1e300 s would overflow the clock and
  // end every wait at once.
  ProcessRun r = host({"--sim", "--timeout", "1e300", "-e", "init; version"});
  // A wait that ended at once would appear here as an error on init. The run is short in spite of
  // the huge limit because init is answered.
  EXPECT_TRUE(r.of("error").empty()) << r.dump();
  EXPECT_EQ(r.of("startup_complete").size(), 1u) << r.dump();
  EXPECT_EQ(r.status, 0) << r.dump();
}

TEST_F(E2eTest, MissedPartEndsTheMeasurementAtOnceAndTheHostGoesOn) {
  // A point in empty space: the controller reports the missed part, the
  // driver drops the request and tells the operator; the host does not wait
  // for its time-out.
  ProcessRun r = host({"--sim", "--keep-going", "--timeout", "100", "-e",
                       "init; move 300 300 -200 50; measure 300 300 -250 1 0 0; position"});
  auto errors = r.of("error");
  ASSERT_EQ(errors.size(), 1u) << r.dump();
  EXPECT_EQ(errors[0]["command"].str(), "measure");
  EXPECT_NE(errors[0]["text"].str().find("dropped"), std::string::npos);
  bool told = false;
  for (const auto& m : r.of("message")) told = told || m["kind"].str() == "operator";
  EXPECT_TRUE(told);
  auto position = r.points("position");
  ASSERT_EQ(position.size(), 1u) << r.dump();
  EXPECT_TRUE(is_point(position[0]["xyz"], 3));
  EXPECT_EQ(r.status, 1);
}

TEST_F(E2eTest, ScenarioOperatorHitsReachTheWaitingRequestThenTheHost) {
  // The operator jogs down onto the sphere's pole twice: the first hit
  // answers the host's manual_hit request, the second, with nothing waiting,
  // is the host's own manual hit. The times leave the start-up, the move and
  // the change to manual mode room to finish first.
  std::string scenario = write_script(dir_, "operator.scn",
                                      "[operator]\n"
                                      "at 16000 jog 100 100 -260\n"
                                      "at 22000 jog 100 100 -200\n"
                                      "at 24000 jog 100 100 -260\n");
  // The second downward jog starts 8000 after the first in the scenario's time. The wait command
  // keeps the host running after manual_hit is answered, so the second hit still finds it there.
  ProcessRun r = host({"--sim=" + scenario, "--timeout", "40", "-e",
                       "init; move 100 100 -200 50; manual; manual_hit; wait 12"});
  // points() finds store_point events whose command is manual_hit, the answer to a request. of()
  // below finds events that are themselves named manual_hit, the hit nobody asked for.
  auto requested = r.points("manual_hit");
  ASSERT_EQ(requested.size(), 1u) << r.dump();
  auto unrequested = r.of("manual_hit");
  ASSERT_EQ(unrequested.size(), 1u) << r.dump();
  for (const Json* hit : {&requested[0], &unrequested[0]}) {
    ASSERT_TRUE(is_point((*hit)["xyz"], 3)) << r.dump();
    EXPECT_NEAR((*hit)["xyz"][0].n, kCx, 0.001);
    EXPECT_NEAR((*hit)["xyz"][1].n, kCy, 0.001);
    // The pole as a ball centre: -250 + 12.5 + 1 = -236.5.
    EXPECT_NEAR((*hit)["xyz"][2].n, kCz + kRadius + kTipRadius, 0.001);
    ASSERT_TRUE(is_point((*hit)["ijk"], 3));
  }
  EXPECT_EQ(r.status, 0) << r.dump();
}

TEST_F(E2eTest, AnswerDeclinesHomingAndTheStartUpEndsWithoutIt) {
  // The option pairs a message id with a button, so the box with id 4691 is answered with button 2
  // and not with the default.
  ProcessRun r = host({"--sim", "--answer", "4691=2", "-e", "init"});
  EXPECT_EQ(r.status, 0) << r.dump();
  bool asked = false, homing = false;
  for (const auto& m : r.of("message")) {
    if (m["id"].n == 4691) {
      asked = true;
      EXPECT_EQ(m["button"].n, 2);
    }
    // One message with id 5521 is enough to set the flag, and it stays set for the rest of the
    // loop.
    homing = homing || m["id"].n == 5521;
  }
  EXPECT_TRUE(asked) << r.dump();
  EXPECT_FALSE(homing) << r.dump();
  EXPECT_EQ(r.of("startup_complete").size(), 1u);
}

TEST_F(E2eTest, ScriptThatIsADirectoryIsAnErrorNotAnEmptyRun) {
  // dir_ exists, so the path can be opened and the error has to come from what it is, not from a
  // missing file.
  ProcessRun r = host({"--script", dir_}, {}, 30);
  EXPECT_EQ(r.status, 1) << r.dump();
  ASSERT_EQ(r.of("error").size(), 1u) << r.dump();
  EXPECT_NE(r.of("error")[0]["text"].str().find("is a directory"), std::string::npos);
}

// Input that is no script (a device, a line without end) is refused before
// it fills the memory.
TEST_F(E2eTest, ScriptThatIsADeviceOrEndlessLineIsRefused) {
  ProcessRun device = host({"--script", "/dev/zero"}, {}, 30);
  EXPECT_EQ(device.status, 1) << device.dump();
  ASSERT_EQ(device.of("error").size(), 1u) << device.dump();
  EXPECT_EQ(device.of("error")[0]["text"].str(),
            "--script: /dev/zero is a character device, not a regular file (a pipe or a device: "
            "--script - reads it)");
  std::string cmd = "exec '" + tool("vexlink-host") + "' --config-dir '" + dir_ +
                    "/config' --script - < /dev/zero";
  std::string err = dir_ + "/host.stderr";
  ProcessRun piped = finish(spawn({"/bin/sh", "-c", cmd}, {}, err), 30, err);
  EXPECT_EQ(piped.status, 1) << piped.dump();
  ASSERT_EQ(piped.of("error").size(), 1u) << piped.dump();
  EXPECT_EQ(piped.of("error")[0]["text"].str(),
            "--script: cannot read standard input after line 0: line 1 is longer than 4096 bytes");
}

TEST_F(E2eTest, ScriptReadErrorIsAnError) {
  // Standard input that cannot be read: a directory opened for reading.
  std::string cmd = "exec '" + tool("vexlink-host") + "' --config-dir '" + dir_ +
                    "/config' --script - < '" + dir_ + "'";
  std::string err = dir_ + "/host.stderr";
  // exec makes the host take the shell's place, so the pid that finish() waits for, or kills at
  // the deadline, is the host's own. The redirection replaces the pipe that spawn() had put on
  // standard input.
  ProcessRun r = finish(spawn({"/bin/sh", "-c", cmd}, {}, err), 30, err);
  EXPECT_EQ(r.status, 1) << r.dump();
  ASSERT_EQ(r.of("error").size(), 1u) << r.dump();
  EXPECT_NE(r.of("error")[0]["text"].str().find("--script: cannot read standard input"),
            std::string::npos)
      << r.dump();
}

TEST_F(E2eTest, EndOfScriptLetsTheQueuedHomingFinishBeforeTheClose) {
  // Over RS-232 the start-up is complete before the homing programme's last
  // lines (back to the jog box) are sent; the close must not cut them off.
  std::string log = dir_ + "/logs/debug.log";
  ProcessRun r = host({"--sim", "--set", "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1", "--log",
                       log, "-e", "init"});
  EXPECT_EQ(r.status, 0) << r.dump();
  std::string text = read_file(log);
  // The position is kept so that the search below starts at the homing programme; the same lines
  // sent earlier in the start-up would otherwise satisfy it. The assertion comes first because
  // substr() throws on npos.
  auto homing = text.find("/REF.KMG");
  ASSERT_NE(homing, std::string::npos);
  EXPECT_NE(text.find("WriteComm:cpu:D02\r\nD33,20,0", homing), std::string::npos)
      << text.substr(homing);
}

// vexlink-host fed line by line through a pipe, its events read as they come.
class LiveHost {
 public:
  // Takes over the pid and both pipe ends, which the destructor releases. The object must not be
  // copied, since two destructors would close the same descriptors; helpers take it by reference.
  LiveHost(const std::vector<std::string>& argv,
           const std::vector<std::pair<std::string, std::string>>& env, const std::string& err) {
    Child c = spawn_piped(argv, env, err);
    pid_ = c.pid;
    in_ = c.in;
    out_ = c.out;
  }
  ~LiveHost() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    // A status of -2 means that the child has not been waited for. Once finish() has collected it
    // the pid may belong to another process, so it must not be signalled.
    if (pid_ > 0 && status_ == -2) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Each command needs its line break. The call does not wait for an answer; until() reads that.
  void send(const std::string& lines) {
    ssize_t n = ::write(in_, lines.data(), lines.size());
    (void)n;
  }
  // Reads events until one satisfies want or seconds pass; nullopt then.
  std::optional<Json> until(const std::function<bool(const Json&)>& want, double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    for (;;) {
      // Lines already buffered are looked at before the clock and the pipe, so an event that came
      // in with an earlier read is found without waiting. Events that do not match are discarded,
      // so successive calls must ask for events in the order they arrive; those after a match stay
      // in buf_ for the next call.
      for (size_t nl; (nl = buf_.find('\n')) != std::string::npos;) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        // The transcript keeps discarded and unparsable lines too, for failure messages and for
        // searches over the whole session.
        lines_ += line + "\n";
        auto v = JsonParser(line).parse();
        if (v && want(*v)) return v;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      // Waits at most 200 ms at a time and then computes the remaining time again. A poll that is
      // interrupted takes the same path.
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      // End of output also gives nullopt, so the caller cannot tell it from a time-out; a last
      // line without a line break is not examined.
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Ends the input and waits (bounded) for the exit status.
  int finish(double seconds) {
    ::close(in_);
    // Marks the descriptor as closed so that the destructor does not close the number again.
    in_ = -1;
    // Reading on to the end event keeps the pipe drained, so the host cannot block on a full one
    // while it shuts down. The result is ignored because the exit status decides.
    until([](const Json& e) { return e["event"].str() == "end"; }, seconds);
    int st = 0;
    // Up to 100 tries 50 ms apart, about 5 s on top of the seconds already spent reading.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
      }
      ::usleep(50 * 1000);
    }
    // status_ is still -2 here, so the destructor kills the child that did not exit.
    return -1;
  }
  const std::string& lines() const { return lines_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  // -2 until the child has been waited for, then its exit status, or -1 if a signal ended it.
  int status_ = -2;
  std::string buf_, lines_;
};

// Captures by value because the returned predicate outlives the parameters. An empty command
// matches any event of that name.
auto event_is(const std::string& event, const std::string& command = {}) {
  return [=](const Json& e) {
    return e["event"].str() == event && (command.empty() || e["command"].str() == command);
  };
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Starts a long, slow move and kills the controller while it runs; returns
// when it was killed.
class LostControllerTest : public E2eTest {
 protected:
  // The half second gives the host time to start the move, and speed 2 keeps it going. SIGKILL
  // leaves the simulator no chance to close down in order, and waitpid makes sure it is gone
  // before the time is taken.
  std::chrono::steady_clock::time_point kill_sim_mid_move(LiveHost& h) {
    h.send("move 100 100 -100 2\n");
    ::usleep(500 * 1000);
    ::kill(simPid_, SIGKILL);
    ::waitpid(simPid_, nullptr, 0);
    // Keeps TearDown from signalling a pid that has already been collected; start_sim() sets it
    // again.
    simPid_ = -1;
    return std::chrono::steady_clock::now();
  }
};

TEST_F(LostControllerTest,
       ControllerKilledMidMoveEndsEveryRequestAtOnceAndARestartedOneWorksAgain) {
  std::string link = start_sim();
  ASSERT_FALSE(link.empty()) << file("sim.stderr");
  LiveHost h({tool("vexlink-host"), "--config-dir", dir_ + "/config", "--set", "RS232CMM=1",
              "--set", "CMM=COM1 9600  N,8,1", "--timeout", "30", "--log", dir_ + "/debug.log",
              "--keep-going", "--script", "-"},
             {{"VEXLINK_COM1", link}}, dir_ + "/host.stderr");
  h.send("init\n");
  ASSERT_TRUE(h.until(event_is("startup_complete"), 60)) << h.lines();
  auto killed = kill_sim_mid_move(h);
  auto lost = h.until(event_is("error", "move"), 10);
  ASSERT_TRUE(lost) << h.lines();
  EXPECT_LT(seconds_since(killed), 2.0) << h.lines();
  EXPECT_NE((*lost)["text"].str().find("connection to the controller was lost"), std::string::npos)
      << h.lines();
  EXPECT_EQ(h.lines().find("\"command\":\"move\",\"xyz\":["), std::string::npos) << h.lines();

  // While it is gone every request ends at once, none with a position.
  auto refused = std::chrono::steady_clock::now();
  h.send("position\nmeasure 100 100 -237.5 0 0 1\n");
  ASSERT_TRUE(h.until(event_is("error", "position"), 10)) << h.lines();
  ASSERT_TRUE(h.until(event_is("error", "measure"), 10)) << h.lines();
  EXPECT_LT(seconds_since(refused), 3.0);
  EXPECT_EQ(h.lines().find("\"event\":\"store_point\",\"command\":\"position\""), std::string::npos)
      << h.lines();

  // The controller comes back on the same path: a new init works.
  ASSERT_EQ(start_sim(), link) << file("sim.stderr");
  h.send("init\nposition\n");
  ASSERT_TRUE(h.until(event_is("startup_complete"), 60)) << h.lines();
  auto pos = h.until(event_is("store_point", "position"), 30);
  ASSERT_TRUE(pos) << h.lines();
  ASSERT_TRUE(is_point((*pos)["xyz"], 3)) << h.lines();
  // Where the new controller is, not the target of the move that was cut off.
  EXPECT_FALSE((*pos)["xyz"][0].n == 100 && (*pos)["xyz"][1].n == 100 && (*pos)["xyz"][2].n == -100)
      << h.lines();
  EXPECT_EQ(h.finish(60), 1) << h.lines();
  std::string log = file("debug.log");
  EXPECT_NE(log.find("Controller link down: "), std::string::npos);
}

TEST_F(LostControllerTest, GpibControllerGoneMidMoveIsReportedAndTheLinkComesBackByItself) {
  ASSERT_FALSE(start_sim().empty()) << file("sim.stderr");
  int port = prologixPort_;
  ASSERT_GT(port, 0);
  ASSERT_EQ(::mkdir((dir_ + "/config").c_str(), 0755), 0);
  std::ofstream(dir_ + "/config/machine.ini")
      << "[GPIB]\nBackend=prologix\nAddress=127.0.0.1\nPort=" << port
      << "\nGPIB0=0\nZEISS0=1\nZEISS1=2\n";
  LiveHost h({tool("vexlink-host"), "--config-dir", dir_ + "/config", "--timeout", "30", "--log",
              dir_ + "/debug.log", "--keep-going", "--script", "-"},
             {}, dir_ + "/host.stderr");
  h.send("init\n");
  ASSERT_TRUE(h.until(event_is("startup_complete"), 60)) << h.lines();
  auto killed = kill_sim_mid_move(h);
  auto lost = h.until(event_is("error", "move"), 10);
  ASSERT_TRUE(lost) << h.lines();
  EXPECT_LT(seconds_since(killed), 2.0) << h.lines();
  // The time-out abort may come first; the loss is said at the latest with
  // the next request, which ends without a position.
  h.send("position\n");
  ASSERT_TRUE(h.until(event_is("error", "position"), 5)) << h.lines();
  EXPECT_NE(h.lines().find("The connection to the controller was lost (the controller does "
                           "not answer on GPIB: "),
            std::string::npos)
      << h.lines();
  EXPECT_EQ(h.lines().find("\"store_point\",\"command\":\"position\""), std::string::npos)
      << h.lines();

  // The adapter answers again on its address: the driver reopens the link
  // without a new init.
  ASSERT_FALSE(start_sim(port).empty()) << file("sim.stderr");
  auto back =
      h.until([](const Json& e) { return e["text"].str() == "The controller link is back."; }, 40);
  ASSERT_TRUE(back) << h.lines();
  h.send("position\n");
  auto pos = h.until(event_is("store_point", "position"), 30);
  ASSERT_TRUE(pos) << h.lines();
  EXPECT_TRUE(is_point((*pos)["xyz"], 3)) << h.lines();
  EXPECT_EQ(h.finish(60), 1) << h.lines();
}

TEST_F(E2eTest, MissingControllerPortFailsInitAtOnceAndRefusesWork) {
  ProcessRun r = host({"--keep-going", "--set", "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1", "-e",
                       "init; position; move 1 2 3"},
                      {{"VEXLINK_COM1", dir_ + "/no-such-port"}}, 20);
  EXPECT_EQ(r.status, 1) << r.dump();
  auto errors = r.of("error");
  ASSERT_EQ(errors.size(), 3u) << r.dump();
  EXPECT_EQ(errors[0]["command"].str(), "init");
  EXPECT_NE(errors[0]["text"].str().find("could not be opened"), std::string::npos);
  EXPECT_NE(errors[0]["text"].str().find("no-such-port"), std::string::npos);
  EXPECT_TRUE(r.of("startup_complete").empty());
  EXPECT_TRUE(r.points("position").empty()) << r.dump();
  for (const auto& m : r.of("message")) EXPECT_NE(m["id"].n, 4691) << "no homing question";
}

// A line with nothing behind it: init says which controller does not answer,
// and the close does not wait for the start-up a second time.
TEST_F(E2eTest, SilentControllerIsNamedOnceAndTheCloseDoesNotWaitAgain) {
  int master = -1, slave = -1;
  char path[256] = {0};
  ASSERT_EQ(::openpty(&master, &slave, path, nullptr, nullptr), 0);
  ProcessRun r =
      host({"--set", "RS232CMM=1", "--set", "CMM=COM1 9600  N,8,1", "--timeout", "1", "-e", "init"},
           {{"VEXLINK_COM1", path}}, 30);
  ::close(slave);
  ::close(master);
  EXPECT_EQ(r.status, 1) << r.dump();
  auto errors = r.of("error");
  ASSERT_EQ(errors.size(), 1u) << r.dump();
  EXPECT_EQ(errors[0]["text"].str(), "init: the controller on COM1 (" + std::string(path) +
                                         ") does not answer (nothing within 1 s)");
  EXPECT_TRUE(r.of("startup_complete").empty());
  EXPECT_EQ(r.events.back()["errors"].n, 1);
}

// The lines of one section of an INI file.
std::string section(const std::string& ini, const std::string& name) {
  // The brackets and the line break are part of the search, so ZEISS does not match the header
  // [USER_ZEISS].
  auto at = ini.find("[" + name + "]\n");
  if (at == std::string::npos) return {};
  auto end = ini.find("\n[", at + 1);
  // The + 1 keeps the line break before the next header, so the last setting can still be matched
  // with its "\n". In "[A]\nx=1\n[B]\n" the end is found at 7 and 8 characters are returned,
  // "[A]\nx=1\n".
  return ini.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

TEST_F(E2eTest, SetWritesEachSettingWhereTheDriverDeclaresIt) {
  ProcessRun r =
      host({"--set", "MaxSpeed=300", "--set", "DebugLog=1", "--set", "Scale=2,3,4", "--set",
            "MoveFromHome?=5", "--set", "EnableCircularMoves=true", "--list-settings"});
  ASSERT_EQ(r.status, 0) << r.dump();
  // One Scale value with three parts becomes three keys, the "?" in MoveFromHome? stands for X, Y
  // and Z, and both 1 and true are stored as TRUE for a switch.
  std::string machine = section(file("config/machine.ini"), "ZEISS");
  for (const char* line :
       {"MaxSpeed=300\n", "ScaleX=2\n", "ScaleY=3\n", "ScaleZ=4\n", "MoveFromHomeX=5\n",
        "MoveFromHomeY=5\n", "MoveFromHomeZ=5\n", "EnableCircularMoves=TRUE\n"})
    EXPECT_NE(machine.find(line), std::string::npos) << line << " in\n" << machine;
  // DebugLog is kept per user.
  EXPECT_EQ(machine.find("DebugLog="), std::string::npos);
  EXPECT_NE(section(file("config/user.ini"), "USER_ZEISS").find("DebugLog=TRUE\n"),
            std::string::npos);
  bool listed = false;
  for (const auto& s : r.of("setting"))
    if (s["name"].str() == "ScaleY") {
      listed = true;
      EXPECT_EQ(s["section"].str(), "ZEISS");
      EXPECT_EQ(s["value"].str(), "3");
      // b is false for a missing or non-boolean value, so the field has to be there and be true.
      EXPECT_TRUE(s["stored"].b);
    }
  EXPECT_TRUE(listed);
}

// A refused triple says what is wrong with it and writes none of its axes.
TEST_F(E2eTest, ARefusedTripleNamesItsFaultAndWritesNothing) {
  struct Case {
    const char* set;
    const char* says;
  } cases[] = {
      {"Scale=1,2",
       "--set Scale: Scale takes one value or three values X,Y,Z: the value Z is "
       "missing in '1,2'"},
      {"Scale=1,2,3,4", "--set Scale: Scale takes one value or three values X,Y,Z, not more"},
      {"Scale=1,2,z", "--set Scale: ScaleZ takes a number, not 'z'"},
  };
  for (const Case& c : cases) {
    ProcessRun r = host({"--set", c.set, "-e", "version"}, {}, 30);
    EXPECT_EQ(r.status, 2) << c.set;
    ASSERT_EQ(r.of("error").size(), 1u) << c.set << "\n" << r.dump();
    EXPECT_EQ(r.of("error")[0]["text"].str().rfind(c.says, 0), 0u) << r.dump();
    EXPECT_EQ(file("config/machine.ini").find("Scale"), std::string::npos) << c.set;
  }
}

TEST_F(E2eTest, RefusedSettingsStopTheHostBeforeTheDriverStarts) {
  // Each entry breaks a different rule: an unknown name, a word for a number, two values where
  // three belong, a word that is no switch value, and a fraction.
  const char* refused[] = {"NoSuchSetting=1", "MaxSpeed=fast", "Scale=1,2", "DebugLog=maybe",
                           "Acceleration=1.5"};
  for (const char* set : refused) {
    ProcessRun r = host({"--set", set, "-e", "version"}, {}, 30);
    // Status 2 sets a refused command line apart from status 1, which reports errors in commands
    // that ran.
    EXPECT_EQ(r.status, 2) << set;
    ASSERT_EQ(r.of("error").size(), 1u) << set << "\n" << r.dump();
    EXPECT_NE(r.of("error")[0]["text"].str().find("--set"), std::string::npos);
    // The version command given with -e left no event, so the host stopped before running it.
    EXPECT_TRUE(r.of("version").empty()) << set;
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST_F(E2eTest, SnapshotsWithoutTheWindowAreRefused) {
  // The command itself is valid, so the refusal comes from --snapshots being given without --gui.
  ProcessRun r = host({"--snapshots", dir_ + "/pictures", "-e", "version"});
  EXPECT_EQ(r.status, 2) << r.dump();
}

#ifdef VEXLINK_HAVE_GUI
// --gui on the offscreen platform: the same events as without it, an
// --answer still answering the homing question, and a picture of the window
// after each command.
TEST_F(E2eTest, GuiHostRunsTheCommandsAndSavesItsWindows) {
  const std::string pictures = dir_ + "/pictures";
  // The offscreen platform lets Qt run without a display. Picture names carry the command's number
  // and name, so init gives 01 and position 02; the terminal picture is expected with DebugWindow
  // switched on.
  ProcessRun r = host({"--gui=exit", "--snapshots", pictures, "--sim", "--answer", "4691=1",
                       "--set", "DebugWindow=TRUE", "-e", "init; position"},
                      {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_EQ(r.of("startup_complete").size(), 1u) << r.dump();
  // init ends in startup_complete, so the single store_point is the position's.
  ASSERT_EQ(r.of("store_point").size(), 1u) << r.dump();
  struct stat st {};
  for (const char* name : {"/01-init-host.png", "/01-init-terminal.png", "/02-position-host.png"})
    EXPECT_EQ(::stat((pictures + name).c_str(), &st), 0) << name;
}
#endif

}  // namespace
}  // namespace e2e
