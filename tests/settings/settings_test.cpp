// The settings table against the store: defaults, parsing, save formats,
// per-user sections, admin rights, the listing and COM specifications.
#include "driver/settings/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/host_api/clock.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"
#include "platform/host/recorder.h"
#include "platform/host/runtime.h"
#include "platform/registry/registry_store.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using testsupport::slurp;

// The settings object, the store, the terminal and the environment variables are shared by the
// whole process, so each test starts and ends by resetting them, and works in a temporary
// directory of its own.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vex::clock::use_virtual(true);
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vexset-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Set before RegReset, so that the store starts afresh with this directory. The cfg
    // subdirectory is deliberately not created here: the first test checks that loading does not
    // create it either.
    setenv("VEXLINK_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    unsetenv("VEXLINK_MACHINE_STORE_READONLY");
    RegReset();
    vex::host::reset_runtime();
    vex::host::install_default_host();
    settings_reset_defaults();
    logPath = dir + "/log.txt";
    CTerminal& t = vex::host::terminal();
    t.OpenLog(logPath);
    t.SetFlushEachLine(true);
    // Measured after the log is opened, so that whatever opening wrote is cut off and log() starts
    // with the test's own first line.
    logStart = slurp(logPath).size();
  }
  void TearDown() override {
    vex::host::reset_runtime();
    unsetenv("VEXLINK_CONFIG_DIR");
    unsetenv("VEXLINK_MACHINE_STORE_READONLY");
    RegReset();
    settings_reset_defaults();
    fs::remove_all(dir);
  }
  // Flushes before reading, since the text is taken from the file and not from the terminal, then
  // skips the part written during set-up.
  std::string log() {
    vex::host::terminal().FlushLog();
    return slurp(logPath).substr(logStart);
  }
  // Makes the store forget what it holds in memory, so that the next read has to come from the
  // files or see a changed environment. Values that were not saved to disk do not survive this.
  void restartStore() { RegReset(); }

  std::string dir, logPath;
  size_t logStart = 0;
  const std::string section = "ZEISS";
};

TEST_F(SettingsTest, DefaultsLoadFromAnEmptyStoreWithoutWritingIt) {
  Settings& s = cfg();
  // Two fields are spoiled first. Without that, the checks below would also pass if loading left
  // absent values alone instead of putting the table's defaults in.
  s.AxisY = 99;
  s.CMM = "changed";
  // The result is 0 because neither ZEISS nor USER_ZEISS exists yet. It tells whether a section
  // was found, not whether loading worked: the defaults are filled in all the same.
  EXPECT_EQ(LoadSettings(0, settings_table(), section), 0);
  EXPECT_EQ(s.AxisY, 2);
  EXPECT_EQ(s.CMM, "COM0 9600  N,8,1");
  EXPECT_EQ(s.PH9, "COM0 4800  N,8,1");
  EXPECT_EQ(s.LockAcceleration, 1);
  EXPECT_EQ(s.EightBitController, 0);
  EXPECT_EQ(s.Acceleration, 200);
  EXPECT_DOUBLE_EQ(s.WaitMoveTimeout, 0.5);
  EXPECT_DOUBLE_EQ(s.RotabspeedMax, 300.0);
  EXPECT_DOUBLE_EQ(s.TCLengthClearance, -55.0);
  EXPECT_EQ(s.MoveFromHome, Point3D(-1, -1, -1));
  EXPECT_EQ(s.Scale, Point3D(1, 1, 1));
  EXPECT_EQ(s.DebugTitle, "Interface");
  EXPECT_EQ(s.VortabMode, 1);
  EXPECT_DOUBLE_EQ(s.Version, 0.0);
  EXPECT_FALSE(fs::exists(dir + "/cfg"));
}

TEST_F(SettingsTest, TheTableEndsWithANullRowAndEveryRowPassesMinusOneAndOnes) {
  int rows = 0;
  // A null name ends the table, and the other loops over it rely on that too. The count goes on to
  // serve as the index of the last row.
  for (SettingRow* r = settings_table(); r->name; ++r, ++rows) {
    EXPECT_EQ(r->limit, -1) << r->name;
    EXPECT_EQ(r->flag2, 1) << r->name;
    EXPECT_EQ(r->flag3, 1) << r->name;
    EXPECT_NE(r->variable, nullptr) << r->name;
  }
  // A row added to the table changes this number, and also the declaration count and the number of
  // listing lines checked further down.
  EXPECT_EQ(rows, 97);
  EXPECT_STREQ(settings_table()[0].name, "LockAcceleration");
  EXPECT_STREQ(settings_table()[rows - 1].name, "VortabMode");
}

TEST_F(SettingsTest, TriplesAreStoredUnderXYZKeys) {
  SaveSettings(0, settings_table(), section);
  EXPECT_EQ(RegGetString(section, "ScaleX", ""), "1.0000000000");
  EXPECT_EQ(RegGetString(section, "ScaleY", ""), "1.0000000000");
  EXPECT_EQ(RegGetString(section, "ScaleZ", ""), "1.0000000000");
  EXPECT_EQ(RegGetString(section, "MoveFromHomeZ", ""), "-1.0000000000");
  // The question mark in a row's name is a placeholder for X, Y and Z. It belongs to the table and
  // the listing, and is not a key in the store.
  EXPECT_EQ(RegHasValue(section, "Scale?"), 0);

  ASSERT_EQ(RegPutString(section, "ScaleX", "1.5", false), 1);
  ASSERT_EQ(RegPutString(section, "ScaleY", "2.5", false), 1);
  // Unreadable text gives 0.0, not the default of 1.0. The default stands in for a missing value,
  // so a damaged component becomes zero while its neighbours keep 1.5 and 2.5.
  ASSERT_EQ(RegPutString(section, "ScaleZ", "junk", false), 1);
  restartStore();
  LoadSettings(0, settings_table(), section);
  EXPECT_EQ(cfg().Scale, Point3D(1.5, 2.5, 0.0));
}

TEST_F(SettingsTest, PerUserRowsLiveInTheUserSection) {
  // Both names are put in both sections with different texts, so that the result shows which
  // section each row reads: DebugFile takes the user's text, CMM the machine's, and the other copy
  // is ignored.
  ASSERT_EQ(RegPutString("USER_ZEISS", "DebugFile", "mine.txt", false), 1);
  ASSERT_EQ(RegPutString("ZEISS", "DebugFile", "machine.txt", false), 1);
  ASSERT_EQ(RegPutString("ZEISS", "CMM", "COM3 9600  N,8,1", false), 1);
  ASSERT_EQ(RegPutString("USER_ZEISS", "CMM", "COM4 9600  N,8,1", false), 1);
  EXPECT_EQ(LoadSettings(0, settings_table(), section), 1);
  EXPECT_EQ(cfg().DebugFile, "mine.txt");
  EXPECT_EQ(cfg().CMM, "COM3 9600  N,8,1");

  // Both keys are removed so that whatever is found afterwards was written by SaveSettings and is
  // not left over from the first half.
  RegRemoveKey("USER_ZEISS");
  RegRemoveKey("ZEISS");
  cfg().DebugFile = "saved.txt";
  SaveSettings(0, settings_table(), section);
  EXPECT_EQ(RegGetString("USER_ZEISS", "DebugFile", ""), "saved.txt");
  EXPECT_EQ(RegHasValue("ZEISS", "DebugFile"), 0);
  EXPECT_EQ(RegGetString("USER_ZEISS", "Version", ""), "0.0000000000");
  EXPECT_EQ(RegHasValue("USER_ZEISS", "CMM"), 0);
  // Reads the user's file directly, which shows that saving reaches the disk as a plain name=value
  // line and does not stop at the store's memory.
  EXPECT_NE(slurp(RegUserStorePath()).find("DebugFile=saved.txt"), std::string::npos);
}

TEST_F(SettingsTest, ASectionThatIsAlreadyAUserSectionIsNotPrefixedAgain) {
  cfg().DebugFile = "u.txt";
  // The caller may pass either form of the section name. DebugFile lands in USER_ZEISS itself, and
  // no section with a doubled prefix appears.
  SaveSettings(0, settings_table(), "USER_ZEISS");
  EXPECT_EQ(RegGetString("USER_ZEISS", "DebugFile", ""), "u.txt");
  EXPECT_EQ(RegHasKey("USER_USER_ZEISS"), 0);
}

TEST_F(SettingsTest, FlagsAreTrueOnlyWhenTheTextHoldsUpperCaseTrue) {
  // The test is a case-sensitive search inside the text, not a comparison: "xTRUEx" and even "NOT
  // TRUE" count as set, while "true" and "1" do not.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"TRUE", 1}, {"true", 0}, {"True", 0},   {"FALSE", 0},
               {"1", 0},    {"", 0},     {"xTRUEx", 1}, {"NOT TRUE", 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(RegPutString(section, "DebugWindow", "TRUE", false), 1);  // per user: ignored
    ASSERT_EQ(RegPutString("USER_ZEISS", "DebugWindow", c.text, false), 1);
    ASSERT_EQ(RegPutString(section, "LockAcceleration", c.text, false), 1);
    LoadSettings(0, settings_table(), section);
    EXPECT_EQ(cfg().DebugWindow, c.expected) << c.text;
    EXPECT_EQ(cfg().LockAcceleration, c.expected) << c.text;
  }
}

TEST_F(SettingsTest, NumbersParseLikeStrtolAndStrtodAndOtherTextGivesZero) {
  // One text goes through an int row, a byte row and a double row. Whole numbers stop at the first
  // character that does not fit, so "1.5e2" is 1 as an int but 150 as a double. Values out of
  // range are clamped: 300 becomes 255 in a byte, -3 becomes 0, and 99999999999 becomes 2147483647
  // in an int. A double that is not finite, such as "1e999", becomes 0, and hexadecimal is not
  // read.
  struct Case {
    const char* text;
    int asInt;
    unsigned char asByte;
    double asDouble;
  } cases[] = {
      {"abc", 0, 0, 0.0},
      {"12abc", 12, 12, 12.0},
      {"  7", 7, 7, 7.0},
      {"-3", -3, 0, -3.0},
      {"+4", 4, 4, 4.0},
      {"1.5e2", 1, 1, 150.0},
      {".5", 0, 0, 0.5},
      {"", 0, 0, 0.0},
      {"nan", 0, 0, 0.0},
      {"inf", 0, 0, 0.0},
      {"1e999", 1, 1, 0.0},
      {"300", 300, 255, 300.0},
      {"99999999999", 2147483647, 255, 99999999999.0},
      {"0x10", 0, 0, 0.0},
      {"--1", 0, 0, 0.0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RegPutString(section, "Acceleration", c.text, false), 1);
    ASSERT_EQ(RegPutString(section, "AxisX", c.text, false), 1);
    ASSERT_EQ(RegPutString(section, "MaxSpeed", c.text, false), 1);
    LoadSettings(0, settings_table(), section);
    EXPECT_EQ(cfg().Acceleration, c.asInt) << c.text;
    EXPECT_EQ(cfg().AxisX, c.asByte) << c.text;
    EXPECT_DOUBLE_EQ(cfg().MaxSpeed, c.asDouble) << c.text;
  }
}

TEST_F(SettingsTest, SaveWritesTheStoredForms) {
  Settings& s = cfg();
  // Twelve decimals go in and ten are kept, so the stored text is 0.1234567890.
  s.WaitMoveTimeout = 0.123456789012;
  s.LockAcceleration = 1;
  s.EightBitController = 0;
  s.AxisY = 4;
  s.Acceleration = -20;
  s.CMM = "COM2 19200  E,7,1.5";
  // The third component is below the last stored decimal: 1e-11 with ten decimals is written as
  // 0.0000000000, so it would load back as zero.
  s.tipOffset = Point3D(0.1, -2, 1e-11);
  SaveSettings(0, settings_table(), section);
  // MaxSpeed, DebugFlush and BeepPause are not set above. Their entries show that saving writes
  // the rows still at their defaults too, the last two in the user section.
  struct Case {
    const char* section;
    const char* name;
    const char* text;
  } cases[] = {
      {"ZEISS", "WaitMoveTimeout", "0.1234567890"},
      {"ZEISS", "MaxSpeed", "413.0000000000"},
      {"ZEISS", "LockAcceleration", "TRUE"},
      {"ZEISS", "8BitController", "FALSE"},
      {"ZEISS", "AxisY", "4"},
      {"ZEISS", "Acceleration", "-20"},
      {"ZEISS", "CMM", "COM2 19200  E,7,1.5"},
      {"ZEISS", "tipOffsetX", "0.1000000000"},
      {"ZEISS", "tipOffsetY", "-2.0000000000"},
      {"ZEISS", "tipOffsetZ", "0.0000000000"},
      {"USER_ZEISS", "DebugFlush", "TRUE"},
      {"USER_ZEISS", "BeepPause", "100"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RegGetString(c.section, c.name, "<none>"), c.text) << c.name;
}

TEST_F(SettingsTest, SavedValuesLoadBackUnchanged) {
  Settings& s = cfg();
  s.MaxSpeed = 123.25;
  // The semicolon, the double blank and the trailing blank are the parts a text file format could
  // easily lose, as a comment, by folding or by trimming.
  s.CompensFileName = "with ; semicolon and  blanks ";
  s.KeyBoardJogBox = 1;
  s.VolOffset = Point3D(1.25, -0.5, 3);
  SaveSettings(0, settings_table(), section);
  // The defaults are restored after saving and before loading, and the store is restarted as well,
  // so the values checked below can come from nowhere but the files.
  settings_reset_defaults();
  restartStore();
  LoadSettings(0, settings_table(), section);
  EXPECT_DOUBLE_EQ(s.MaxSpeed, 123.25);
  EXPECT_EQ(s.CompensFileName, "with ; semicolon and  blanks ");
  EXPECT_EQ(s.KeyBoardJogBox, 1);
  EXPECT_EQ(s.VolOffset, Point3D(1.25, -0.5, 3));
}

TEST_F(SettingsTest, WithoutAdminRightsOnlyPerUserRowsAreWritten) {
  setenv("VEXLINK_MACHINE_STORE_READONLY", "1", 1);
  // The variable is set after SetUp has already reset the store, so the store is restarted to take
  // notice of it. The assertion that follows stops the test if the right to write is still there.
  restartStore();
  ASSERT_EQ(UserHasAdminRights(), 0);
  SaveSettings(0, settings_table(), section);
  EXPECT_FALSE(fs::exists(RegMachineStorePath()));
  // The machine section must be missing from memory as well as from the disk, or later reads would
  // show values that were not kept.
  EXPECT_EQ(RegHasKey("ZEISS"), 0);
  EXPECT_EQ(RegGetString("USER_ZEISS", "DebugTitle", ""), "Interface");
  EXPECT_EQ(RegGetString("USER_ZEISS", "DebugCMM", ""), "3");
  EXPECT_EQ(RegHasValue("USER_ZEISS", "CMM"), 0);
}

TEST_F(SettingsTest, SectionExistsAcceptsEitherForm) {
  EXPECT_EQ(SectionExists(section), 0);
  ASSERT_EQ(RegPutString("USER_ZEISS", "Version", "2.23", false), 1);
  // The user section alone is enough for the plain name to count as existing, and LoadSettings
  // reports 1 on the same grounds. ValueExists, below, looks in exactly the section it is given
  // and finds nothing under ZEISS.
  EXPECT_EQ(SectionExists(section), 1);
  EXPECT_EQ(LoadSettings(0, settings_table(), section), 1);
  EXPECT_DOUBLE_EQ(cfg().Version, 2.23);
  EXPECT_EQ(ValueExists("USER_ZEISS", "Version"), 1);
  EXPECT_EQ(ValueExists(section, "Version"), 0);
}

TEST_F(SettingsTest, ResetSectionDropsUnknownKeysAndRewritesTheRows) {
  ASSERT_EQ(RegPutString(section, "Obsolete", "1", false), 1);
  ASSERT_EQ(RegPutString(section, "AxisX", "1", false), 1);
  // Memory holds 3 while the store holds 1. The 3 found at the end shows that the section is
  // rewritten from the values in memory, not from the old store or the defaults.
  cfg().AxisX = 3;
  ResetSection(0, settings_table(), section);
  EXPECT_EQ(RegHasValue(section, "Obsolete"), 0);
  EXPECT_EQ(RegGetString(section, "AxisX", ""), "3");
}

TEST_F(SettingsTest, DeclaringCoversEveryKeyAndMigratesPerUserRows) {
  // An old value sits in the machine section under a name that now belongs to the user, so that
  // declaring has something to carry over.
  ASSERT_EQ(RegPutString(section, "DebugFile", "old-place.txt", false), 1);
  DeclareSettings(settings_table(), section);
  auto decl = RegDeclaredSettings();
  // Each row declares one key, except the four triples (Scale, MoveFromHome, tipOffset and
  // VolOffset), which declare three. That is two extra keys for each triple: 97 + 8 = 105.
  EXPECT_EQ(decl.size(), 97u + 4 * 2);
  // Matches section and name together, as the same name could stand in either section. The pointer
  // leads into decl, so it is good for as long as decl is left unchanged.
  auto find = [&](const std::string& sec, const std::string& name) -> const RegDeclaration* {
    for (const auto& d : decl)
      if (d.section == sec && d.name == name) return &d;
    return nullptr;
  };
  // The default is declared as the table spells it, "1.0" or "413.0", not in the ten-decimal form
  // used for saving. AxisX is declared with the same type number as the text rows, though it is
  // held as a byte.
  struct Case {
    const char* section;
    const char* name;
    int type;
    const char* dflt;
  } cases[] = {
      {"ZEISS", "ScaleX", 13, "1.0"},       {"ZEISS", "ScaleZ", 13, "1.0"},
      {"ZEISS", "AxisX", 19, "0"},          {"ZEISS", "LockAcceleration", 15, "TRUE"},
      {"ZEISS", "Acceleration", 5, "200"},  {"ZEISS", "CMM", 19, "COM0 9600  N,8,1"},
      {"ZEISS", "MaxSpeed", 13, "413.0"},   {"USER_ZEISS", "DebugFile", 19, "debug.txt"},
      {"USER_ZEISS", "Version", 13, "0.0"},
  };
  for (const auto& c : cases) {
    const RegDeclaration* d = find(c.section, c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->declaredType, c.type) << c.name;
    EXPECT_EQ(d->defaultText, c.dflt) << c.name;
    EXPECT_EQ(d->limit, -1);
  }
  EXPECT_EQ(find("ZEISS", "Scale?"), nullptr);
  EXPECT_EQ(find("ZEISS", "DebugFile"), nullptr);
  auto& rec = vex::host::recorder();
  // Eleven migrations are recorded although DebugFile alone had an old value, so this counts
  // attempts, not values moved.
  EXPECT_EQ(rec.count(vex::host::EventKind::MigrateSetting), 11);
  EXPECT_EQ(RegGetString("USER_ZEISS", "DebugFile", ""), "old-place.txt");
}

TEST_F(SettingsTest, ListingPrintsEveryRowInItsForm) {
  cfg().CMM = "100%s %n%%";  // printed as it is, never as a format
  ListSettings(settings_table(), section);
  std::string text = log();
  const std::string begin = "BEGIN listing of INI active (in memory) values for [ZEISS]\n";
  const std::string end = "END listing of INI active (in memory) values for [ZEISS]\n";
  ASSERT_EQ(text.compare(0, begin.size(), begin), 0) << text;
  size_t endAt = text.find(end);
  ASSERT_NE(endAt, std::string::npos);
  // Keeps just what lies between the two marker lines, so that the line count and the position
  // checks below concern rows alone.
  std::string body = text.substr(begin.size(), endAt - begin.size());
  // The listing has its own number format: six decimals where saving writes ten. A triple takes
  // one line under its name with the question mark, instead of three keys.
  const char* expected[] = {
      "  LockAcceleration = TRUE\n",
      "  8BitController = FALSE\n",
      "  Acceleration = 200\n",
      "  AxisY = 2\n",
      "  CMM = 100%s %n%%\n",
      "  WaitMoveTimeout = 0.500000\n",
      "  RotabScale = 3600.000000\n",
      "  MoveFromHome? = {-1.000000, -1.000000, -1.000000}\n",
      "  Scale? = {1.000000, 1.000000, 1.000000}\n",
      "  Version = 0.000000\n",
      "  VortabMode = 1\n",
  };
  for (const char* e : expected) EXPECT_NE(body.find(e), std::string::npos) << e;
  int lines = 0;
  for (char c : body) lines += c == '\n';
  // One line per row, so 97 here against 105 declared keys. The next two checks pin the first and
  // last rows to the ends, which shows that the listing follows the table's order.
  EXPECT_EQ(lines, 97);
  EXPECT_EQ(body.find("  LockAcceleration = TRUE\n"), 0u);
  EXPECT_EQ(body.rfind("  VortabMode = 1\n"),
            body.size() - std::string("  VortabMode = 1\n").size());
}

TEST_F(SettingsTest, ListingFormatsOfTheTypesTheTableDoesNotUse) {
  unsigned short us = 65535;
  short sh = -12;
  unsigned ui = 4000000000u;
  float fl = 1.5f;
  int iflag = 1;
  std::string buffer = "buf";
  char ch = 'Q';
  int odd = 0;
  // A small table over local variables, covering row types that the real table leaves out. It must
  // end with the null row. The OD row carries a type number that no case handles, to show that it
  // is reported in the listing and skipped when saving.
  SettingRow table[] = {
      {"US", kSetUShort, &us, "0", -1, 0, 1, 1},
      {"SH", kSetShort, &sh, "0", -1, 0, 1, 1},
      {"UI", kSetUInt, &ui, "0", -1, 0, 1, 1},
      {"FL", kSetFloat, &fl, "0", -1, 0, 1, 1},
      {"IF", kSetIntFlag, &iflag, "0", -1, 0, 1, 1},
      {"CB", kSetCharBuffer, &buffer, "", -1, 0, 1, 1},
      {"CH", kSetChar, &ch, "x", -1, 0, 1, 1},
      {"OD", static_cast<SettingType>(99), &odd, "0", -1, 0, 1, 1},
      {nullptr, kSetNone, nullptr, nullptr, 0, 0, 0, 0},
  };
  ListSettings(table, "T");
  std::string text = log();
  for (const char* e :
       {"  US = 65535\n", "  SH = -12\n", "  UI = 4000000000\n", "  FL = 1.500000\n",
        "  IF = TRUE\n", "  CB = buf\n", "  CH = Q\n", "  OD = *** unrecognized type 99 ***\n"})
    EXPECT_NE(text.find(e), std::string::npos) << e;

  SaveSettings(0, table, "T");
  EXPECT_EQ(RegGetString("T", "US", ""), "65535");
  EXPECT_EQ(RegGetString("T", "SH", ""), "-12");
  EXPECT_EQ(RegGetString("T", "UI", ""), "4000000000");
  // A float is stored with six decimals, whereas a double gets ten.
  EXPECT_EQ(RegGetString("T", "FL", ""), "1.500000");
  EXPECT_EQ(RegGetString("T", "IF", ""), "TRUE");
  EXPECT_EQ(RegHasValue("T", "CB"), 0);  // character buffers are not written
  EXPECT_EQ(RegGetString("T", "CH", ""), "Q");
  EXPECT_EQ(RegHasValue("T", "OD"), 0);

  // Four edge cases for loading. Empty text gives a zero character and not the default "x"; 1e300
  // does not fit a float and gives 0; -5 is clamped to 0 in an unsigned short; and a character
  // buffer is read from the store even though saving skips it.
  ASSERT_EQ(RegPutString("T", "CH", "", false), 1);
  ASSERT_EQ(RegPutString("T", "FL", "1e300", false), 1);
  ASSERT_EQ(RegPutString("T", "US", "-5", false), 1);
  ASSERT_EQ(RegPutString("T", "CB", "loaded", false), 1);
  LoadSettings(0, table, "T");
  EXPECT_EQ(ch, '\0');
  EXPECT_EQ(fl, 0.0f);
  EXPECT_EQ(us, 0);
  EXPECT_EQ(buffer, "loaded");
}

TEST_F(SettingsTest, TheStoreIsDumpedAfterTheFirstListingOnly) {
  // The dump happens once per process, and other tests here call ListSettings before this one. The
  // threadsafe style runs the test again in a newly started process, where no listing has been
  // made yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process
  // The child exits with 0 if the log holds exactly one end-of-dump line and that line comes
  // before the second listing. The search for the second BEGIN starts at 1 because the first one
  // stands at position 0. The child removes its directory itself, since std::exit skips TearDown.
  EXPECT_EXIT(
      {
        ListSettings(settings_table(), section);
        ListSettings(settings_table(), section);
        std::string text = log();
        int dumps = 0;
        for (size_t p = 0; (p = text.find("registry: end of dump", p)) != std::string::npos; ++p)
          ++dumps;
        size_t secondBegin = text.find("BEGIN listing", 1);
        bool dumpBeforeSecond = text.find("registry: end of dump") < secondBegin;
        fs::remove_all(dir);
        std::exit(dumps == 1 && dumpBeforeSecond ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SettingsTest, AnyStoredTextLoadsWithoutHarm) {
  const std::string texts[] = {"",
                               "\x01\x02",
                               "TRUE;FALSE",
                               "1e-400",
                               "-0",
                               "9999999999999999999999",
                               "\"",
                               "\\x41",
                               " ",
                               "COM",
                               std::string(300, '9'),
                               "%s%s%n"};
  // The files are written directly, without the store, and a file stream does not create missing
  // directories.
  fs::create_directories(dir + "/cfg");
  for (const auto& t : texts) {
    std::string machine = "[ZEISS]\n", user = "[USER_ZEISS]\n";
    // Gives every row the same text, in the file its perUser flag selects. A triple gets its X key
    // alone, "Scale?" becoming "ScaleX", so its Y and Z are missing at the same time.
    for (SettingRow* r = settings_table(); r->name; ++r) {
      std::string name = r->name;
      if (name.back() == '?') name.back() = 'X';
      (r->perUser ? user : machine) += name + "=" + t + "\n";
    }
    // The unnamed streams close at the end of their statements, so both files are complete on disk
    // before the store is restarted to read them.
    std::ofstream(RegMachineStorePath(), std::ios::trunc) << machine;
    std::ofstream(RegUserStorePath(), std::ios::trunc) << user;
    restartStore();
    LoadSettings(0, settings_table(), section);
    ListSettings(settings_table(), section);
  }
  // These checks see the last round, so they depend on "%s%s%n" being the last entry in the list.
  EXPECT_EQ(cfg().CMM, "%s%s%n");
  EXPECT_EQ(cfg().DebugFile, "%s%s%n");
}

TEST(ComSpec, ParsesAndFormatsBothWays) {
  // Parity is coded N, O, E, M, S as 0 to 4, and stop bits 1, 1.5 and 2 as 0, 1 and 2. Port, rate
  // and data bits are the numbers themselves.
  struct Case {
    const char* text;
    int port, baud, parity, bits, stop;
  } cases[] = {
      {"COM2 19200  E,7,1.5", 2, 19200, 2, 7, 1}, {"COM0 9600  N,8,1", 0, 9600, 0, 8, 0},
      {"COM1 4800  O,8,2", 1, 4800, 1, 8, 2},     {"COM7 300  M,5,1", 7, 300, 3, 5, 0},
      {"COM8 1200  S,6,2", 8, 1200, 4, 6, 2},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    int port = -1, baud = -1, parity = -1, bits = -1, stop = -1;
    ParseComSpec(text, 0, port, baud, parity, bits, stop);
    EXPECT_EQ(port, c.port) << c.text;
    EXPECT_EQ(baud, c.baud) << c.text;
    EXPECT_EQ(parity, c.parity) << c.text;
    EXPECT_EQ(bits, c.bits) << c.text;
    EXPECT_EQ(stop, c.stop) << c.text;
    std::string out;
    // With 1 as the second argument the same function goes the other way and builds the text from
    // the five codes. It must restore the two blanks after the rate, since the result is compared
    // with the original text.
    ParseComSpec(out, 1, port, baud, parity, bits, stop);
    EXPECT_EQ(out, c.text);
  }
}

TEST(ComSpec, UnknownOrMissingFieldsLeaveTheirCodesUnchanged) {
  struct Case {
    const char* text;
    int port, baud, parity, bits, stop;
  } cases[] = {
      {"COM3 9600  X,8,3", 3, 9600, -1, 8, -1},
      {"COM3 9600  E,7", 3, 9600, 2, 7, -1},
      {"COM3", 3, -1, -1, -1, -1},
      {"", -1, -1, -1, -1, -1},
      {"garbage", -1, -1, -1, -1, -1},
      {"COMx 9600  N,8,1", -1, -1, -1, -1, -1},
      {"COM99999999999 1  N,8,1", 2147483647, 1, 0, 8, 0},
      {"COM1 9600 N,8,1", 1, 9600, 0, 8, 0},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // A starting value of -1 is none of the valid codes, so a field the parser did not touch can
    // be recognised.
    int port = -1, baud = -1, parity = -1, bits = -1, stop = -1;
    ParseComSpec(text, 0, port, baud, parity, bits, stop);
    EXPECT_EQ(port, c.port) << c.text;
    EXPECT_EQ(baud, c.baud) << c.text;
    EXPECT_EQ(parity, c.parity) << c.text;
    EXPECT_EQ(bits, c.bits) << c.text;
    EXPECT_EQ(stop, c.stop) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
