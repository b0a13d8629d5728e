// The tool table file --tools names: refused when it is no small regular
// file of short lines, and its bytes never come back raw in the message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "apps/vexlink-ippd/tools.h"

namespace {

std::string write_file(const std::string& name, const std::string& text) {
  std::string path = "/tmp/vexippd_tools_" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(IppdToolFile, BadFilesAreRefusedWithTheirReason) {
  std::string sparse = write_file("sparse", "");
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{1} << 30), 0);
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"/dev/zero", "/dev/zero is a character device, not a regular file"},
      {sparse, sparse + " is larger than 1 MiB"},
      {write_file("long", "tool P1 2\n" + std::string(2000, ' ') + "tool P2 3\n"),
       ": line 2 is longer than 1024 bytes"},
      {write_file("bytes", "tool P1 \x01\xff\x1b[2J\n"), "line 1: '\\x01\\xFF\\x1B[2J'"},
  };
  for (const Case& c : cases) {
    ippd::ToolTable t = ippd::predefined_tools(ippd::default_params(0));
    std::string why;
    EXPECT_FALSE(ippd::load_tool_table(c.path, t, &why)) << c.path;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    for (unsigned char ch : why) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << why;
    if (c.path != "/dev/zero") std::remove(c.path.c_str());
  }
}

}  // namespace
