// The compensation file readers and their arithmetic on small worked cases:
// comp.dat in both encodings, COMPENS.DAT long and short, SyncValue.dat, the
// method-11 table; and what each does with a file it cannot use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "apps/vexlink-comp/comp_writers.h"
#include "driver/compensation/comp_files.h"
#include "tests/compensation/comp_fixture.h"
#include "tests/compensation/comp_tables.h"

namespace {

// Type is split by masks: 0x80 marks the extended header and 0x7b keeps the machine type without
// bit 4, so 132 gives extendedHeader 0x80 and machineType 0, while 3 and 8 pass unchanged. With
// origin -100 and spacing 10, fifty points end at -100 + 49 * 10 = 390. The sample tables are left
// as a new CompGrid has them, and the tests count on those being zero.
std::unique_ptr<grid::CompGrid> grid_of(int type, int points = 50) {
  auto g = std::make_unique<grid::CompGrid>();
  g->flagsValue = type;
  g->machineType = type & 0x7b;
  g->extendedHeader = type & 0x80;
  g->pointCount = points;
  for (int a = 0; a < 3; ++a) {
    g->origin[a] = -100;
    g->spacing[a] = 10;
  }
  return g;
}

// Packs the doubles as they lie in memory, with no count or separator, which makes a raw-encoded
// comp.dat by hand, including one too short for the writer to produce.
std::string raw(const std::vector<double>& v) {
  std::string out(v.size() * 8, '\0');
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// comp.dat ------------------------------------------------------------------

TEST(CompDat, Type3TextReadsTheExtraFunctionsAndTheTrailingValue) {
  // Each sample holds its own index, and the last function and last extra column are the ones
  // filled, so a table read too early, too late or in the wrong order gives a different number at
  // index 49.
  auto g = grid_of(3);
  for (int i = 0; i < 50; ++i) {
    g->functions[22][i] = i;
    g->extraX[5][i] = 1000 + i;
  }
  g->lastValue = 42.5;
  auto got = std::make_unique<grid::CompGrid>();
  grid::ParseResult r = grid::parse_comp_grid(compwrite::comp_dat(*g, true), *got);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_TRUE(r.text);
  EXPECT_EQ(got->machineType, 3);
  EXPECT_EQ(got->extendedHeader, 0);
  EXPECT_EQ(got->points(), 50);
  EXPECT_EQ(got->rotaryCount, 0);
  EXPECT_EQ(got->functions[22][49], 49);
  EXPECT_EQ(got->extraX[0][0], 0);
  EXPECT_EQ(got->extraX[5][49], 1049);
  EXPECT_EQ(got->lastValue, 42.5);
  // Ten values come before the samples, then 29 columns of 50 (functions 0 to 22 and extraX 0 to
  // 5), then the trailing value: 10 + 1450 + 1 = 1461. A column skipped or read twice changes this
  // count.
  EXPECT_EQ(r.values, std::size_t(1 + 3 + 3 + 3 + 29 * 50 + 1));
}

TEST(CompDat, AFirstLineThatIsNoNumberIsReadAgainAsRawDoubles) {
  auto g = grid_of(8);
  g->functions[0][3] = 0.004;
  std::string bytes = compwrite::comp_dat(*g, false);
  auto got = std::make_unique<grid::CompGrid>();
  grid::ParseResult r = grid::parse_comp_grid(bytes, *got);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_FALSE(r.text);
  EXPECT_EQ(got->machineType, 8);
  // Exact comparison is right here because raw doubles carry every bit of 0.004; nothing is
  // rounded on the way through text.
  EXPECT_EQ(got->functions[0][3], 0.004);
}

// With a rotary count of 0 the trailing value must follow the samples directly. If the reader took
// anything for the absent rotary block, lastValue would not come back as 7. The 20 points also
// show that N is taken from the file and not assumed to be 50.
TEST(CompDat, Type132WithoutRotarySamplesHasNoRotaryData) {
  auto g = grid_of(132, 20);
  g->rotaryCount = 0;
  g->lastValue = 7;
  auto got = std::make_unique<grid::CompGrid>();
  grid::ParseResult r = grid::parse_comp_grid(compwrite::comp_dat(*g, true), *got);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(got->extendedHeader, 0x80);
  EXPECT_EQ(got->machineType, 0);
  EXPECT_EQ(got->rotaryData, 0);
  EXPECT_EQ(got->points(), 20);
  EXPECT_EQ(got->lastValue, 7);
}

TEST(CompDat, Type132WithRotarySamplesKeepsThem) {
  auto g = grid_of(132, 20);
  g->rotaryCount = 36;
  // The last of 36 samples in the last rotary column is set, so the whole block has to be read, in
  // the writer's order, for 0.5 to land here.
  g->rotary[5][35] = 0.5;
  auto got = std::make_unique<grid::CompGrid>();
  grid::ParseResult r = grid::parse_comp_grid(compwrite::comp_dat(*g, false), *got);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(got->rotaryData, 1);
  EXPECT_EQ(got->rotary[5][35], 0.5);
}

struct GridPoint {
  const char* name;
  double x;      // position along X; origin -100, spacing 10, N 50
  double value;  // function 0 there, with F[i] = i * i
};

class GridInterpolation : public ::testing::TestWithParam<GridPoint> {};

// The position becomes u = (x + 100) / 10, whose integer part picks the sample and whose fraction
// is the weight. For x = -75, u is 2.5, so the value is 4 + 0.5 * (9 - 4) = 6.5. At x = 390, u is
// 49 and is held at sample 48, which gives 2304 and not 49 * 49 = 2401.
TEST_P(GridInterpolation, ValueOfFunction0) {
  auto g = grid_of(8);
  for (int i = 0; i < 50; ++i) g->functions[0][i] = i * i;
  // The tolerance has to stay well under 0.00001, or the BelowOrigin case could no longer tell its
  // tiny weight from no weight at all.
  EXPECT_NEAR(grid::interpolate(*g, g->functions[0], 0, GetParam().x), GetParam().value, 1e-9);
}

// The name field becomes the end of the test name, so within one list names must be unique and
// made of letters and digits, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(
    Points, GridInterpolation,
    ::testing::Values(GridPoint{"Sample2", -80, 4}, GridPoint{"Between", -75, 6.5},
                      // u = N - 1 is held at sample N - 2, weight 0.
                      GridPoint{"LastSample", 390, 48 * 48}, GridPoint{"Beyond", 1000, 48 * 48},
                      // Below the origin: sample 0 with weight 0.00001 towards sample 1.
                      GridPoint{"BelowOrigin", -150, 0.00001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompDat, AllZeroLeavesThePointInBothDirections) {
  for (int type : {1, 2, 3, 8, 16, 0}) {
    auto g = grid_of(type);
    // All coordinates differ and the offset is not zero, so swapped axes or an offset leaking into
    // the result would show. The comparison below is exact: a zero table may not cost even a
    // rounding error, and the fourth coordinate must pass through as well.
    const double p[4] = {12.5, -40, 33, 7}, o[3] = {5, -3, -120};
    for (int dir : {0, 1}) {
      double r[4];
      grid::correct(*g, dir, p, o, r);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(r[k], p[k]) << "type " << type << " dir " << dir;
    }
  }
}

// A constant table takes the position out of the test, leaving only the sign: direction 0
// subtracts the error and direction 1 adds it. Neighbouring doubles near 10 are about 1.8e-15
// apart, so a tolerance of 1e-15 accepts just the one double that 10 - 0.002 or 10 + 0.002 gives;
// reordering the sums in correct can break this.
TEST(CompDat, Type8ConstantA0MovesXBothWays) {
  auto g = grid_of(8);
  for (int i = 0; i < 50; ++i) g->functions[0][i] = 0.002;
  const double p[4] = {10, 20, 30, 0}, o[3] = {0, 0, -50};
  double r[4];
  grid::correct(*g, 0, p, o, r);
  EXPECT_NEAR(r[0], 10 - 0.002, 1e-15);
  EXPECT_EQ(r[1], 20);
  grid::correct(*g, 1, p, o, r);
  EXPECT_NEAR(r[0], 10 + 0.002, 1e-15);
}

struct BadGrid {
  const char* name;
  std::string bytes;
  const char* why;  // part of the reason
};

// Starts from files the writer made and spoils one thing in each, so a refusal can be put down to
// that one thing. The count cases use types with the 0x80 bit, whose N comes from the file.
std::vector<BadGrid> bad_grids() {
  auto text = [](int type, int points, double rotary = 0) {
    auto g = grid_of(type, points);
    g->rotaryCount = rotary;
    return compwrite::comp_dat(*g, true);
  };
  std::string full = text(8, 50);
  std::string nan = full;
  // Swaps a zero standing alone on its line for nan. The search starts at byte 40 to leave the
  // first line alone, since that line decides between text and raw. If the writer's format changed
  // and no such line were found, replace would throw std::out_of_range instead of quietly testing
  // a good file.
  nan.replace(nan.find("\n0\n", 40), 3, "\nnan\n");
  // The three count cases sit one step outside their limits: N may be 2 to 200 and M at most 180.
  // RawCutShort ends after six doubles, before the samples begin.
  return {
      {"NAbove200", text(128, 201), "N = 201"},
      {"NBelow2", text(128, 1), "N = 1"},
      {"MAbove180", text(132, 20, 181), "M = 181"},
      {"TextCutShort", full.substr(0, full.size() / 2), "is missing"},
      {"RawCutShort", raw({8, 0, 0, 0, 10, 10}), "is missing"},
      {"NotANumberInside", full.substr(0, 40) + " x " + full.substr(40), "is not a number"},
      {"NaN", nan, "not a finite number"},
      {"Empty", "", "no first value"},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadGrid.
// Without it a failure would print the struct as a dump of bytes.
void PrintTo(const BadGrid& c, std::ostream* os) {
  *os << c.name;
}

class RefusedGrid : public ::testing::TestWithParam<BadGrid> {};

TEST_P(RefusedGrid, WithAReason) {
  auto got = std::make_unique<grid::CompGrid>();
  grid::ParseResult r = grid::parse_comp_grid(GetParam().bytes, *got);
  EXPECT_FALSE(r.ok);
  // Only a part of the reason is compared, so its wording may grow around that part; the full text
  // is printed on failure.
  EXPECT_NE(r.why.find(GetParam().why), std::string::npos) << r.why;
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedGrid, ::testing::ValuesIn(bad_grids()),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO in place of comp.dat is refused at once (a blocking open would hold
// the driver's start-up for good), as an unusable file, not as no file.
TEST(CompDat, AFifoInPlaceOfTheFileIsRefusedNotWaitedOn) {
  // mkdtemp writes the final name over the XXXXXX, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/vexgrid-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/comp.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto g = std::make_unique<grid::CompGrid>();
  std::string why;
  // The return value separates the cases: -1 for something present but unusable, 0 for no file at
  // all. A caller can then go on without a grid in the second case only.
  EXPECT_EQ(ReadCompGrid(fifo, *g, &why), -1);
  EXPECT_EQ(why, fifo + " is a FIFO, not a regular file");
  EXPECT_EQ(g->loaded, 0);
  ::unlink(fifo.c_str());
  // Cleared so that the empty check below proves the missing file gave no reason, and does not
  // trip over the one left by the FIFO.
  why.clear();
  EXPECT_EQ(ReadCompGrid(fifo, *g, &why), 0) << "a missing file is no grid";
  EXPECT_EQ(why, "");
  ::rmdir(dir);
}

// COMPENS.DAT -----------------------------------------------------------------

TEST(CompensDat, LongFormArm1ConstantXError) {
  auto t = comptest::blank(true, 1);
  for (int r = 0; r < errtab::kLongRows; ++r) t->axis[0].col[0][r] = 0.001;
  auto got = std::make_unique<errtab::Table>();
  ASSERT_EQ(errtab::parse_compens(compwrite::compens(*t), *got).code, errtab::kReadOk);
  EXPECT_TRUE(got->longForm);
  const double tip[3] = {0, 0, -100};
  double p[4] = {100, 50, -20, 100};
  // The point is corrected in place. Direction 1 adds the constant 0.001 to give 100.001, and the
  // call with direction 0 starts from that result and must return to 100.
  errtab::correct_compens(*got, false, tip, p, 1, nullptr);
  EXPECT_NEAR(p[0], 100.001, 1e-12);
  EXPECT_NEAR(p[1], 50, 1e-12);
  errtab::correct_compens(*got, false, tip, p, 0, nullptr);
  EXPECT_NEAR(p[0], 100, 1e-12);
}

TEST(CompensDat, ShortFormIsInMicrometres) {
  auto t = comptest::blank(false, 1, 2);
  // A table value of 1.0 here moves x by 0.001, the same shift the long form gives for a table
  // value of 0.001. Mixing up the two scales would be an error of a factor of 1000.
  for (int r = 0; r < errtab::kShortRows; ++r) t->axis[0].col[0][r] = 1.0;
  auto got = std::make_unique<errtab::Table>();
  ASSERT_EQ(errtab::parse_compens(compwrite::compens(*t), *got).code, errtab::kReadOk);
  EXPECT_FALSE(got->longForm);
  double p[4] = {100, 50, 20, 100};
  const double tip[3] = {};
  errtab::correct_compens(*got, false, tip, p, 1, nullptr);
  EXPECT_NEAR(p[0], 100.001, 1e-12);
}

struct TablePoint {
  const char* name;
  double step, offset;  // v - L
  int row;
  double weight;
};

class TableIndex : public ::testing::TestWithParam<TablePoint> {};

// The row is the integer part of (v - L) over the integer part of the step.
TEST_P(TableIndex, RowAndWeight) {
  // Step2p5 at offset 9 takes row 9 / 2 = 4, but the weight uses the full step: 9 / 2.5 - 4 =
  // -0.4. The squares in the column then give 16 + 9 * -0.4 = 12.4, where row 3 at 0.6 would give
  // 13.2. Step2p5FarEnd computes row 600 / 2 = 300 and is held at the last row, 250.
  const TablePoint& c = GetParam();
  auto t = comptest::blank(true);
  t->axis[0].step = c.step;
  for (int r = 0; r < errtab::kLongRows; ++r) t->axis[0].col[0][r] = r * r;
  double e[6];
  int i;
  double f;
  errtab::interpolate(*t, 0, t->axis[0].start + c.offset, e, &i, &f);
  EXPECT_EQ(i, c.row);
  EXPECT_NEAR(f, c.weight, 1e-12);
  // On the last row there is no next row to interpolate towards, so the expected value is that
  // row's own and the weight plays no part.
  const double next = c.row + 1 < errtab::kLongRows ? (c.row + 1) * (c.row + 1) : 0;
  const double want =
      c.row + 1 < errtab::kLongRows ? c.row * c.row + (next - c.row * c.row) * f : c.row * c.row;
  EXPECT_NEAR(e[0], want, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TableIndex,
    ::testing::Values(TablePoint{"Step2p5", 2.5, 9, 4, 9 / 2.5 - 4},  // not row 3 at 0.6
                      TablePoint{"Step2p5FarEnd", 2.5, 600, 250, 0},  // kept in the table
                      TablePoint{"WholeStep", 4, 10, 2, 0.5},
                      TablePoint{"UpperEnd", 4, 1000, 250, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompensDat, OutsideTheTableAnAxisHasNoError) {
  auto t = comptest::blank(true);
  for (int r = 0; r < errtab::kLongRows; ++r) t->axis[0].col[0][r] = 0.001;
  // Left uninitialised, so interpolate must itself write the zero. The column is 0.001 throughout,
  // and any look-up at all would show.
  double e[6];
  errtab::interpolate(*t, 0, -500.5, e);
  EXPECT_EQ(e[0], 0);
  errtab::interpolate(*t, 0, 500.5, e);
  EXPECT_EQ(e[0], 0);
  // Position 0 lies inside the range, so only the zero step can suppress the error here; it has to
  // be tested before anything is divided by it.
  t->axis[0].step = 0;  // switched off
  errtab::interpolate(*t, 0, 0, e);
  EXPECT_EQ(e[0], 0);
}

TEST(CompensDat, ShortZIsIndexedDownwardsAndStaysInTheTable) {
  auto t = comptest::blank(false);  // Z: lower -400, start 600, step 20
  // Each row holds its own number, so the interpolated value is the fractional row itself: (600 -
  // 590) / 20 = 0.5.
  for (int r = 0; r < errtab::kShortRows; ++r) t->axis[2].col[2][r] = r;
  double e[6];
  errtab::interpolate(*t, 2, 590, e);  // 10 below start: row 0.5
  EXPECT_NEAR(e[2], 0.5, 1e-12);
  int i;
  t->axis[2].start = 300;  // z above start, inside the range test: row 0, weight 0
  errtab::interpolate(*t, 2, 500, e, &i);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(e[2], 0);
  // (800 + 400) / 20 would be row 60, beyond the last row 50. The lower and start limits do not
  // have to agree with the table length, so the range test alone cannot keep the index in bounds.
  t->axis[2].start = 800;  // 1200 below start: past the last row, held there
  errtab::interpolate(*t, 2, -400, e, &i);
  EXPECT_EQ(i, 50);
  EXPECT_EQ(e[2], 50);
}

struct BadTable {
  const char* name;
  std::string bytes;
  int code;
  const char* why;
};

std::vector<BadTable> bad_tables() {
  auto shortT = comptest::blank(false);
  const std::string good = compwrite::compens(*shortT);
  auto same = comptest::blank(false);
  same->axis[1].lower = -same->axis[1].start;
  std::string nan = good;
  const double q = std::numeric_limits<double>::quiet_NaN();
  // Overwrites the double 160 bytes into the second record, so the reason must name record Y and
  // not merely say that the file is bad.
  std::memcpy(nan.data() + errtab::kShortRecordBytes + 8 * 20, &q, 8);
  auto smallStep = comptest::blank(false);
  // TableIndex divides by the integer part of the step, which is 0 for 0.5. A step of exactly 0 is
  // different: it switches the axis off.
  smallStep->axis[0].step = 0.5;
  auto arm3 = comptest::blank(false, 3);
  return {
      {"NegativeIsStart", compwrite::compens(*same), errtab::kNegativeIsStart, ""},
      {"OneRecordShort", good.substr(0, 2 * errtab::kShortRecordBytes), errtab::kReadFailed,
       "truncated"},
      {"LongFormOneRecordShort",
       compwrite::compens(*comptest::blank(true)).substr(0, 2 * errtab::kLongRecordBytes + 100),
       errtab::kReadFailed, "truncated long form"},
      {"Empty", "", errtab::kReadFailed, "not one complete record"},
      {"NaNInTable", nan, errtab::kBadContent, "record Y"},
      {"StepBelow1", compwrite::compens(*smallStep), errtab::kBadContent, "step"},
  };
}

void PrintTo(const BadTable& c, std::ostream* os) {
  *os << c.name;
}

class RefusedTable : public ::testing::TestWithParam<BadTable> {};

TEST_P(RefusedTable, WithItsCode) {
  auto got = std::make_unique<errtab::Table>();
  errtab::ReadResult r = errtab::parse_compens(GetParam().bytes, *got);
  EXPECT_EQ(r.code, GetParam().code) << r.why;
  // An empty why is found in any string, so for NegativeIsStart the code is the only thing
  // checked.
  EXPECT_NE(r.why.find(GetParam().why), std::string::npos) << r.why;
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedTable, ::testing::ValuesIn(bad_tables()),
                         [](const auto& info) { return std::string(info.param.name); });

// The short arithmetic knows ARM 2 and ARM 1 with KIND 1 to 4; other layouts
// would correct translations only and are refused at set-up.
TEST(CompensDat, LayoutsTheArithmeticKnows) {
  // The fourAxis flag counts as well: long form ARM 5 is known with it and refused without it,
  // while ARM 6 is refused even with it.
  struct L {
    bool longForm, fourAxis;
    int arm, kind;
    bool known;
  } cases[] = {
      {false, false, 1, 2, true},  {false, false, 1, 4, true},  {false, false, 2, 0, true},
      {false, false, 1, 5, false}, {false, false, 3, 2, false}, {true, false, 4, 0, true},
      {true, false, 5, 0, false},  {true, true, 5, 0, true},    {true, true, 6, 0, false},
  };
  for (const L& c : cases) {
    auto t = comptest::blank(c.longForm, c.arm, c.kind);
    std::string why;
    EXPECT_EQ(errtab::layout_known(*t, c.fourAxis, &why), c.known)
        << c.longForm << c.fourAxis << " ARM " << c.arm << " KIND " << c.kind << ": " << why;
  }
  // Configuration values beyond any int are no layout either.
  auto t = comptest::blank(true, 1);
  // Converting a double beyond the range of int is undefined in C++, so the value must be checked
  // before it is cast to an ARM or KIND number.
  t->axis[0].config = 1e300;
  std::string why;
  EXPECT_FALSE(errtab::layout_known(*t, false, &why));
  t = comptest::blank(false, 1, 2);
  t->axis[1].config = -1e300;
  EXPECT_FALSE(errtab::layout_known(*t, false, &why));
}

// The log callback is a plain function pointer and carries no state, so its output goes to this
// one shared string. A test must clear it before the call it wants to look at.
std::string& lines() {
  static std::string text;
  return text;
}

// Has the printf-like signature correct_compens calls for logging. A line over 399 characters is
// cut in the buffer, yet the return value is still the full length, as with printf.
int collect(const char* format, ...) {
  char text[400];
  va_list a;
  va_start(a, format);
  const int n = std::vsnprintf(text, sizeof text, format, a);
  va_end(a);
  lines() += text;
  return n;
}

TEST(CompensDat, Arm5BelowStartUsesRow0AndSaysSo) {
  auto t = comptest::blank(true, 5);
  // The values start at 0.001, not 0, so that using row 0 can be told from using no row. All three
  // axes fill column 0, so their errors add up in x: -600 + 0.001 + 0.252 = -599.747. The log
  // counts rows from 1, hence position 1 for row 0.
  for (int a = 0; a < 3; ++a)
    for (int r = 0; r < errtab::kLongRows; ++r) t->axis[a].col[0][r] = 0.001 * (r + 1);
  lines().clear();
  const double tip[3] = {};
  double p[4] = {-600, 0, 0, -600};
  errtab::correct_compens(*t, true, tip, p, 1, &collect);
  const std::string& text = lines();
  EXPECT_NE(text.find("min:   -500.000 > p[i]:  -600.000\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" Axis:0 Index Position:1  weight:  0.0000\n"), std::string::npos);
  // Row 0 of X (0.001) plus Y and Z at 0 (rows 125: 0.126).
  EXPECT_NEAR(p[0], -600 + 0.001 + 2 * 0.126, 1e-9);
}

// SyncValue.dat and the method-11 table, through their files ---------------

class CompensFiles : public CompTest {};

TEST_F(CompensFiles, AShortSyncValueFileIsCorruptAndNotUsed) {
  auto t = comptest::blank(true);
  comptest::write_file(dir + "/compens.dat", compwrite::compens(*t));
  t->syncS2X = 2000;
  comptest::write_file(dir + "/SyncValue.dat", compwrite::sync(*t).substr(0, 12000));
  comptest::InDirectory here(dir);
  auto got = std::make_unique<errtab::Table>();
  std::string why;
  // Still 1: a damaged SyncValue.dat costs only the sync data, and the compensation table itself
  // remains in use.
  EXPECT_EQ(ReadCompensationFile("compens.dat", *got, &why), 1);
  EXPECT_FALSE(got->syncValid);
  const std::string text = log();
  EXPECT_NE(text.find("  COMPENS.DAT (251 max. for each component)"), std::string::npos);
  EXPECT_NE(text.find("SyncValue.dat exists but was corrupted!\n"), std::string::npos);
  EXPECT_EQ(text.find("SyncValue.dat OK"), std::string::npos);
}

TEST_F(CompensFiles, ACompleteSyncValueFileIsListed) {
  auto t = comptest::blank(true);
  comptest::write_file(dir + "/compens.dat", compwrite::compens(*t));
  t->syncS2X = 2000;
  t->syncX2C = 300;
  // A single value differs from the others, which ties the number in the log line to the array
  // index, counted from 0.
  t->sync[3] = 0.25;
  comptest::write_file(dir + "/SyncValue.dat", compwrite::sync(*t));
  comptest::InDirectory here(dir);
  auto got = std::make_unique<errtab::Table>();
  std::string why;
  EXPECT_EQ(ReadCompensationFile("compens.dat", *got, &why), 1);
  EXPECT_TRUE(got->syncValid);
  const std::string text = log();
  EXPECT_NE(text.find("SyncValue at Data No. 3: 0.250000\n"), std::string::npos);
  EXPECT_NE(text.find("SyncS2X:2000.000000 mm\nSyncX2C:300.000000 mm\nSyncValue.dat OK\n"),
            std::string::npos);
  EXPECT_NE(text.find("No. 2 Axis \n"), std::string::npos);
}

TEST_F(CompensFiles, NegativeEqualToStartStopsAtThatRecord) {
  auto t = comptest::blank(false);
  t->axis[1].lower = -t->axis[1].start;
  comptest::write_file(dir + "/compens.dat", compwrite::compens(*t));
  comptest::InDirectory here(dir);
  auto got = std::make_unique<errtab::Table>();
  std::string why;
  // Record 1 is the only bad one. Reading ends there, so the log has a No. 1 line but none for No.
  // 2.
  EXPECT_EQ(ReadCompensationFile("compens.dat", *got, &why), -3);
  const std::string text = log();
  EXPECT_NE(text.find("No. 1 Axis \n"), std::string::npos);
  EXPECT_EQ(text.find("No. 2 Axis \n"), std::string::npos);
}

TEST_F(CompensFiles, TheMethod11TableIsFoundInTheFallbackDirectory) {
  auto t = comptest::blank(false);
  t->axis[0].col[0][0] = 3;
  std::filesystem::create_directories(dir + "/data/tutor");
  comptest::write_file(dir + "/data/tutor/vorda.dat", compwrite::vorda(*t));
  setenv("VEXLINK_DATA_DIR", (dir + "/data").c_str(), 1);
  comptest::InDirectory here(dir);
  auto got = std::make_unique<errtab::Table>();
  std::string why;
  // The three results are stored and the variable is unset before any check, so the setting does
  // not reach later tests in this process. The table is examined only after both failed reads,
  // which therefore have to leave its earlier content alone.
  const int found = VordaReadCompFile("vorda.dat", *got, &why);
  const int missing = VordaReadCompFile("other.dat", *got, &why);
  const int empty = VordaReadCompFile("", *got, &why);
  unsetenv("VEXLINK_DATA_DIR");
  EXPECT_EQ(found, 1);
  EXPECT_EQ(got->axis[0].col[0][0], 3);
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(empty, -1);
}

}  // namespace

namespace {

// The second X drive's skew: the yaw (a quotient of lengths) enters the
// micro-radian column scaled by 1e6, as its log line shows it.
TEST(CompensDat, SyncDataAddTheGantrysYawAndLinearError) {
  // Worked through: 0.02 / 2000 = 1e-5, logged as 10 micro-radian, and 1e-5 * 300 = 0.003 mm,
  // logged as 3 micron. At y = 100 the yaw takes off 1e-5 * 100 = 0.001, so x ends at 40.002.
  auto t = comptest::blank(true, 1);
  t->syncValid = true;
  for (double& v : t->sync) v = 0.01;  // SyncOffset = 0.01 + sync[250] = 0.02
  t->syncS2X = 2000;
  t->syncX2C = 300;
  lines().clear();
  const double tip[3] = {};
  double p[4] = {40, 100, 0, 40};  // s = x; O = 0
  errtab::correct_compens(*t, true, tip, p, 1, &collect);
  const std::string& text = lines();
  EXPECT_NE(text.find("SYNC XYAW incrment :         10.00 micro-radian\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("SYNC XLIN incrment :          3.00 micron\n"), std::string::npos);
  // 3 um of linear error, less the yaw of 10 urad over y = 100 mm.
  EXPECT_NEAR(p[0], 40 + 0.003 - 0.001, 1e-12);
  // To machine: the second drive is placed at x - SyncOffset.
  double q[4] = {40, 100, 0, 0};
  // q[3] starts at 0, so 39.98 can only have been derived from x.
  errtab::correct_compens(*t, true, tip, q, 0, nullptr);
  EXPECT_NEAR(q[3], 40 - 0.02, 1e-12);
}

}  // namespace
