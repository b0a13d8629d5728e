// Choosing and setting up the compensation methods from their files: which
// method ends up active, what the operator is told, and that a file that
// cannot be used leaves positions uncompensated.
#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "apps/vexlink-comp/comp_writers.h"
#include "driver/host_api/host_strings.h"
#include "driver/setup_ui/setup_ui.h"
#include "platform/host/recorder.h"
#include "tests/compensation/comp_fixture.h"
#include "tests/compensation/comp_tables.h"

namespace {

using vex::host::EventKind;

// A small known error: scale, squareness and offset of tens of micrometres.
compwrite::Parametric known_error() {
  compwrite::Parametric e;
  // Parts per million act over the travel: 40 ppm along 500 mm gives 0.02 mm. The three axes take
  // different values, two positive and one negative.
  e.scalePpm[0] = 40;
  e.scalePpm[1] = -25;
  e.scalePpm[2] = 30;
  // Micro-radians scale the same way: 35 over a 500 mm arm shifts a point by 0.0175 mm.
  e.squarenessUrad[0] = 35;
  e.squarenessUrad[1] = -20;
  e.squarenessUrad[2] = 15;
  e.offsetMm[0] = 0.01;
  return e;
}

// Builds one table, and for arms == 2 appends a second one for the other arm. The case
// Method12Arm2WithoutItsData asks for arm 2 of a one-arm file and expects result -2.
std::string vortab_file(int arms) {
  const compwrite::Travel tr;
  std::string text = compwrite::vortab_text(compwrite::vortab_from(known_error(), tr, 21));
  if (arms == 2) {
    compwrite::Parametric other = known_error();
    other.offsetMm[1] = 0.05;  // arm 2 differs by a Y offset
    std::string second = compwrite::vortab_text(compwrite::vortab_from(other, tr, 21));
    // The second text loses its first line, up to and including the line break, and "arm 2" takes
    // that place, so the opening line of the format appears once in the joined file.
    text += "arm 2\n" + second.substr(second.find('\n') + 1);
  }
  return text;
}

// The grid is built for at most 200 points, then its count is overwritten with the number asked
// for. grid_file(201) therefore carries the count 201 on a grid made for 200, which the set-up
// must refuse; for 50 or 1 both numbers agree.
std::string grid_file(int points) {
  auto g = std::make_unique<grid::CompGrid>(
      compwrite::grid_from(known_error(), 8, std::min(points, 200), compwrite::Travel{}));
  g->pointCount = points;
  return compwrite::comp_dat(*g, true);
}

std::string compens_file(bool longForm) {
  return compwrite::compens(compwrite::compens_from(known_error(), longForm, 1, {}));
}

// One row of the Selection table. Rows are filled by position, so a new field belongs at the end,
// with a default; rows that stop early get 0, 0 and nullptr for the last three.
struct Case {
  const char* name;
  int method;
  std::function<void(const std::string& dir)> files;
  bool active;
  // Host calls in order: "box N" (string id), "text N" (a composed text that
  // begins with host string N), "status N".
  std::vector<std::string> told;
  // Both go straight to InitializeVolcomp. In the method 12 rows usingOld = 1 expects the older
  // format in the log, and arm2 = 1 expects arm number 2.
  int usingOld = 0, arm2 = 0;
  // A piece the log must contain somewhere; nullptr skips that check.
  const char* logHas = nullptr;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// An output stream does not create directories, so the parents are made first; the row that writes
// to data/tutor depends on it.
void put(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  comptest::write_file(path, bytes);
}

std::vector<Case> cases() {
  auto none = [](const std::string&) {};
  return {
      {"Method0", 0, none, true, {}},
      {"Method13WithoutFile", 13, none, false, {"text 6068"}},
      {"Method13ShortForm",
       13,
       [](const std::string& d) { put(d + "/compens.dat", compens_file(false)); },
       true,
       {}},
      {"Method13NegativeIsStart",
       13,
       [](const std::string& d) {
         // Starts from a table that is usable as it stands and spoils one value: the lower end of
         // axis 1 becomes the negative of its start. The refusal is then due to that clash alone,
         // and is told apart in the log by -3, against -2 for a truncated file.
         errtab::Table t = compwrite::compens_from(known_error(), false, 1, {});
         t.axis[1].lower = -t.axis[1].start;
         put(d + "/compens.dat", compwrite::compens(t));
       },
       false,
       {"text 6066"},
       0,
       0,
       "Orvik ReadCompensationFile results=-3\n"},
      {"Method13Truncated",
       13,
       [](const std::string& d) {
         // Keeps the length of two short records and 9 bytes more, so the data breaks off inside a
         // record instead of at a record's end.
         put(d + "/compens.dat", compens_file(false).substr(0, 2 * errtab::kShortRecordBytes + 9));
       },
       false,
       {"text 6066"},
       0,
       0,
       "Orvik ReadCompensationFile results=-2\n"},
      {"Method16LongForm",
       16,
       [](const std::string& d) { put(d + "/compens.dat", compens_file(true)); },
       true,
       {}},
      {"Method14WithoutCompDat", 14, none, false, {"status 5505", "text 2252"}},
      {"Method14", 14, [](const std::string& d) { put(d + "/comp.dat", grid_file(50)); }, true, {}},
      {"Method14MoreThan200Points",
       14,
       [](const std::string& d) { put(d + "/comp.dat", grid_file(201)); },
       false,
       {"status 5505", "text 2252"},
       0,
       0,
       "comp.dat refused: "},
      {"Method14OnePoint",
       14,
       [](const std::string& d) { put(d + "/comp.dat", grid_file(1)); },
       false,
       {"status 5505", "text 2252"}},
      {"Method11WithoutFile", 11, none, false, {"text 2252"}},
      {"Method11InTutorDirectoryOnly",
       11,
       [](const std::string& d) {
         // Nothing is put in the working directory, so the method can succeed only through its
         // second place, tutor under VEXLINK_DATA_DIR, which the test sets to dir/data. The name
         // must be compens.dat because the test passes that name.
         put(d + "/data/tutor/compens.dat",
             compwrite::vorda(compwrite::vorda_from(known_error(), {})));
       },
       true,
       {}},
      {"Method12OlderForm",
       12,
       [](const std::string& d) { put(d + "/compens.dat", vortab_file(1)); },
       true,
       {},
       1,
       0,
       "Vorda InitCorrection (older format) results=0\n"},
      {"Method12NewerForm",
       12,
       [](const std::string& d) { put(d + "/compens.dat", vortab_file(1)); },
       true,
       {},
       0,
       0,
       "Vorda InitCorrection (newer format) results=0\n"},
      {"Method12Arm2",
       12,
       [](const std::string& d) { put(d + "/compens.dat", vortab_file(2)); },
       true,
       {},
       0,
       1,
       "compensation file name=compens.dat , Arm number=2\n"},
      {"Method12Arm2WithoutItsData",
       12,
       [](const std::string& d) { put(d + "/compens.dat", vortab_file(1)); },
       false,
       {"text 2252"},
       0,
       1,
       "Vorda InitCorrection (newer format) results=-2\n"},
      {"Method12WithoutFile",
       12,
       none,
       false,
       {"text 2252"},
       0,
       0,
       "Vorda InitCorrection (newer format) results=-1\n"},
      // A FIFO there is refused, not waited on for good.
      {"Method12FifoInPlaceOfTheFile",
       12,
       [](const std::string& d) { ::mkfifo((d + "/compens.dat").c_str(), 0600); },
       false,
       {"text 2252"},
       0,
       0,
       "Vorda InitCorrection (newer format) results=-1\n"},
  };
}

// Turns the recorder's events, in their order, into the short form used by Case::told. Kinds other
// than status messages and message boxes are passed over.
std::vector<std::string> told() {
  std::vector<std::string> out;
  for (const auto& e : vex::host::recorder().events()) {
    if (e.kind == EventKind::StatusMessage) out.push_back("status " + std::to_string(e.id));
    if (e.kind != EventKind::MessageBox) continue;
    // A box with an id is reported by that id. Id 0 means a composed text, which has to be
    // recognised by its beginning.
    if (e.id != 0) {
      out.push_back("box " + std::to_string(e.id));
      continue;
    }
    for (int id : {hoststr::kCompensationUnavailable, hoststr::kCompFileInvalid,
                   hoststr::kCompFileNotOpened}) {
      // rfind with position 0 can match only at the start, so this is a prefix test; the reason
      // that follows the host string does not matter. A text that begins with none of the three
      // strings adds no entry.
      if (e.text.rfind(HostLoadString(id), 0) == 0) out.push_back("text " + std::to_string(id));
    }
  }
  return out;
}

// Uses WithParamInterface instead of TestWithParam because CompTest already brings in the
// GoogleTest base class, and inheriting it twice would be ambiguous.
class Selection : public CompTest, public ::testing::WithParamInterface<Case> {};

// The order matters: the files, the data directory and the working directory must be in place
// before InitializeVolcomp, and the recorder is emptied just before it so that told() reports this
// set-up alone.
TEST_P(Selection, ActiveMethodAndWhatTheOperatorIsTold) {
  const Case& c = GetParam();
  c.files(dir);
  setenv("VEXLINK_DATA_DIR", (dir + "/data").c_str(), 1);
  comptest::InDirectory here(dir);
  vex::host::recorder().clear();
  // Every row passes compens.dat, yet the method 14 rows write comp.dat and one of them succeeds:
  // that method does not take its file from this argument.
  Volcomp* v = InitializeVolcomp(c.method, state().HostMachine, &iface, c.usingOld, 0, 0, 1,
                                 Point3D(), "compens.dat", c.arm2);
  unsetenv("VEXLINK_DATA_DIR");
  EXPECT_EQ(v != nullptr, c.active);
  if (v) {
    EXPECT_EQ(v->IsActive(), 1);
  }
  EXPECT_EQ(told(), c.told);
  const std::string text = log();
  if (c.logHas) {
    EXPECT_NE(text.find(c.logHas), std::string::npos) << text;
  }
  // A refusal must also leave a log line with the method's number, whatever the operator was told.
  if (!c.active && c.method != 0) {
    char line[120];
    std::snprintf(line, sizeof line, "compensation method %d was not set up", c.method);
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
  delete v;
}

INSTANTIATE_TEST_SUITE_P(Methods, Selection, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Message 2252 begins with its text and says why after it.
TEST_F(CompTest, Message2252SaysWhyTheMethodWasNotSetUp) {
  struct Why {
    int method;
    std::function<void(const std::string& dir)> files;
    std::string reason;  // what follows text 2252 and a line break, at least
  } cases[] = {
      {11, [](const std::string&) {},
       "compens.dat cannot be opened, here or in " + dir + "/data/tutor."},
      {14, [](const std::string&) {}, "comp.dat cannot be opened."},
      {14, [](const std::string& d) { put(d + "/comp.dat", grid_file(201)); }, "comp.dat: "},
  };
  setenv("VEXLINK_DATA_DIR", (dir + "/data").c_str(), 1);
  // The rows share one directory, so their order counts: method 14 without a file has to run
  // before the row that writes comp.dat.
  for (const auto& c : cases) {
    c.files(dir);
    comptest::InDirectory here(dir);
    vex::host::recorder().clear();
    Volcomp* v = InitializeVolcomp(c.method, state().HostMachine, &iface, 0, 0, 0, 1, Point3D(),
                                   "compens.dat", 0);
    EXPECT_EQ(v, nullptr);
    auto box = vex::host::recorder().last(EventKind::MessageBox);
    ASSERT_TRUE(box.has_value()) << c.method;
    // The box must open with the host string, a line break and the reason. Comparing only that
    // length leaves the rest of the text free.
    const std::string start = HostLoadString(hoststr::kCompensationUnavailable) + "\n" + c.reason;
    EXPECT_EQ(box->text.substr(0, start.size()), start) << box->text;
    // Makes sure that a real reason follows. In the last row the line break and "comp.dat: " take
    // 11 characters, so more than 12 demands at least two beyond them.
    EXPECT_GT(box->text.size(), HostLoadString(hoststr::kCompensationUnavailable).size() + 12);
  }
  unsetenv("VEXLINK_DATA_DIR");
}

// The setup page's file test reads what each method's set-up reads and says
// what it found; nothing is shown to the operator while it runs.
TEST_F(CompTest, TheSetupPagesFileTestReadsAsTheSetUpDoes) {
  // The opening expected for methods 11, 12, 14 and 15 when they fail; methods 13 and 16 answer
  // with the host strings for a file not opened or invalid.
  const std::string off = HostLoadString(hoststr::kCompensationUnavailable) + "\n";
  auto none = [](const std::string&) {};
  struct Case {
    int method;
    std::function<void(const std::string& d)> files;
    std::string file;
    bool good;
    std::string start;
  } cases[] = {
      {0, none, "", true, "Method 0 reads no file: positions pass uncompensated."},
      {13, none, "compens.dat", false, HostLoadString(hoststr::kCompFileNotOpened) + "\n"},
      {13, [](const std::string& d) { put(d + "/compens.dat", compens_file(false)); },
       "compens.dat", true, "compens.dat: read; the method can use it."},
      {16,
       [](const std::string& d) {
         // The same cut as in Method13Truncated, but under another name, so the test also shows
         // that the file name given is the one read.
         put(d + "/m.dat", compens_file(false).substr(0, 2 * errtab::kShortRecordBytes + 9));
       },
       "m.dat", false, HostLoadString(hoststr::kCompFileInvalid) + "\n"},
      {14, none, "comp.dat", false, off + "comp.dat cannot be opened."},
      {14, [](const std::string& d) { put(d + "/comp.dat", grid_file(201)); }, "comp.dat", false,
       off + "comp.dat: "},
      {14, [](const std::string& d) { put(d + "/comp.dat", grid_file(50)); }, "comp.dat", true,
       "comp.dat: read; the method can use it."},
      {11, none, "compens.dat", false, off + "compens.dat cannot be opened, here or in "},
      {12, [](const std::string& d) { put(d + "/v.dat", vortab_file(1)); }, "v.dat", true,
       "libvortab32_2.so and v.dat are there; the library reads the file when the driver starts."},
      {12, none, "missing.dat", false,
       off + "libvortab32_2.so is there, but missing.dat cannot be opened."},
      {15, none, "", false, off + "VolCompMethod 15 is not a method of this driver."},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row gets a directory of its own, so files of earlier rows cannot satisfy a later one:
    // row 8 expects compens.dat to be missing although row 3 wrote it in case3.
    const std::string sub = dir + "/case" + std::to_string(++n);
    std::filesystem::create_directories(sub);
    c.files(sub);
    comptest::InDirectory here(sub);
    vex::host::recorder().clear();
    SetupFileTest r = setup_file_test(c.method, c.file);
    EXPECT_EQ(r.good, c.good) << n << ": " << r.text;
    EXPECT_EQ(r.text.substr(0, c.start.size()), c.start) << n;
    EXPECT_EQ(vex::host::recorder().count(EventKind::MessageBox), 0) << n;
  }
}

// A zero map: only VolOffset? moves the point, in both directions.
TEST_F(CompTest, VolOffsetShiftsTheFrameOfMethod13) {
  // With every correction 0, any movement of the point comes from the offset alone.
  auto t = comptest::blank(false);
  comptest::write_file(dir + "/compens.dat", compwrite::compens(*t));
  comptest::InDirectory here(dir);
  Volcomp* v =
      InitializeVolcomp(13, state().HostMachine, &iface, 0, 0, 0, 1, Point3D(10, 0, 0), "", 0);
  ASSERT_NE(v, nullptr);
  Point3D p(100, 0, 0);
  // Input and output are the same point, so the conversion must work in place. From the machine
  // the offset is subtracted, 100 - 10 = 90; the way back adds it, 90 + 10 = 100.
  v->CompensateFromCMM(Point3D(), &p, &p);
  EXPECT_TRUE(Near(p, Point3D(90, 0, 0), 1e-12));
  v->CompensateToCMM(Point3D(), &p, &p);
  EXPECT_TRUE(Near(p, Point3D(100, 0, 0), 1e-12));
  delete v;
}

// The two library files are separate libraries with their own calling form.
TEST(VortabLibrary, EachFileHasItsCallingFormAndReportsItsErrors) {
  for (const char* name : {"libvortab32.so", "libvortab32_2.so"}) {
    // RTLD_NOW resolves all functions at load, so an unresolved one fails here and not at a later
    // call. RTLD_LOCAL keeps the equal entry names of the two libraries out of the global scope.
    void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char* entry : {"InitCorrection", "SetCorrectionMode", "CORRECTPT"})
      EXPECT_NE(dlsym(h, entry), nullptr) << name << " " << entry;
    auto last = reinterpret_cast<const char* (*)()>(dlsym(h, "VortabLastError"));
    // dlsym returns an untyped pointer, so the compiler cannot check these signatures; they must
    // be kept in step with the library by hand.
    auto mode = reinterpret_cast<int (*)(int, double*)>(dlsym(h, "SetCorrectionMode"));
    ASSERT_NE(last, nullptr);
    // Called on purpose before InitCorrection: the call must fail with a negative result and leave
    // the text that the next line reads.
    EXPECT_LT(mode(1, nullptr), 0);  // not initialised
    EXPECT_STREQ(last(), "InitCorrection has not succeeded");
    // Comes last because both function pointers lead into the library and must not be used once it
    // is unloaded.
    dlclose(h);
  }
}

}  // namespace
