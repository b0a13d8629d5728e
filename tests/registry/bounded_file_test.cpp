// The bounded reader every program reads its users' files with: what it
// refuses, and how it says so.
#include "driver/host_api/bounded_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using vex::files::Limits;
using vex::files::Status;

namespace {

// Gives each test an empty directory of its own, so file names such as "line" or "ok" cannot clash
// between tests or runs.
class BoundedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/vexfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string put(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir;
};

TEST_F(BoundedFile, RefusesWhatIsNoSmallRegularFileAndSaysWhatItIs) {
  struct Case {
    const char* what;
    // Called inside the loop, so a row's file is made only when that row runs.
    std::function<std::string()> make;  // the path to read
    Limits limits;
    Status status;
    std::string why;  // after the path
  };
  // At most 64 bytes in all and 16 in a line. The row with 65 bytes sets the size limit alone, so
  // its single long line is judged by size.
  const Limits small{64, 16};
  const Case cases[] = {
      {"missing", [&] { return dir + "/none"; }, small, Status::Missing,
       ": No such file or directory"},
      {"directory", [&] { return dir; }, small, Status::NotRegular,
       " is a directory, not a regular file"},
      {"device", [] { return std::string("/dev/zero"); }, small, Status::NotRegular,
       " is a character device, not a regular file"},
      {"FIFO without a writer",
       [&] {
         std::string p = dir + "/fifo";
         // A plain blocking open for reading would wait here until a writer came, so the reader
         // has to refuse the FIFO without waiting.
         mkfifo(p.c_str(), 0600);
         return p;
       },
       small, Status::NotRegular, " is a FIFO, not a regular file"},
      {"too large",
       [&] {
         std::string p = put("big", "");
         // Stretches the empty file to 1 GiB without writing data, so the test is quick and needs
         // hardly any disk space.
         EXPECT_EQ(truncate(p.c_str(), off_t{1} << 30), 0);
         return p;
       },
       small, Status::TooLarge, " is larger than 64 bytes"},
      {"one byte too many", [&] { return put("65", std::string(65, 'x')); }, Limits{64},
       Status::TooLarge, " is larger than 64 bytes"},
      {"long line", [&] { return put("line", "short\n" + std::string(17, 'x') + "\n"); }, small,
       Status::LineTooLong, ": line 2 is longer than 16 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = c.make();
    // Starts non-empty to show that a refused read clears the caller's string and does not leave
    // old text in it.
    std::string text = "stale";
    vex::files::Outcome o = vex::files::read_bounded(path, c.limits, &text);
    EXPECT_EQ(o.status, c.status);
    EXPECT_NE(o.why.find(path + c.why), std::string::npos) << o.why;
    EXPECT_EQ(text, "");
  }
}

TEST_F(BoundedFile, ReadsWhatIsWithinTheLimits) {
  // The second line is exactly 16 bytes before its CR LF, so the line limit is inclusive and the
  // CR is not counted. The whole is 8 + 2 + 16 + 2 + 3 = 31 bytes, and the last line needs no line
  // end.
  const std::string text = "line one\r\n" + std::string(16, 'y') + "\r\nend";
  std::string got;
  vex::files::Outcome o = vex::files::read_bounded(put("ok", text), {64, 16}, &got);
  EXPECT_TRUE(o.ok()) << o.why;
  EXPECT_EQ(got, text);
  // Fixed-size records: the first bytes of a larger file.
  o = vex::files::read_bounded(put("records", std::string(100, 'r')), {40, 0, true}, &got);
  // With the third field of the limits true, a file of 100 bytes against a limit of 40 is cut to
  // 40 instead of being refused as too large.
  EXPECT_TRUE(o.ok()) << o.why;
  EXPECT_EQ(got, std::string(40, 'r'));
}

TEST(Printable, EscapesControlBytesAndBrokenUtf8Only) {
  struct Case {
    std::string in, out;
  };
  // The NUL row passes its length, 5, because a string built from the bare literal would end at
  // the NUL. Bytes of a broken sequence are escaped one by one, and 0x7F counts as a control byte.
  const Case cases[] = {
      {"plain text 1.5", "plain text 1.5"},
      {"tab\there", "tab\\x09here"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2Jclear", "\\x1B[2Jclear"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays
      {"caf\xe9", "caf\\xE9"},         // Latin-1 does not
      {"\xe2\x82", "\\xE2\\x82"},      // a cut sequence
      {"\xff\xfe\x7f", "\\xFF\\xFE\\x7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(vex::files::printable(c.in), c.out) << c.out;
}

}  // namespace
