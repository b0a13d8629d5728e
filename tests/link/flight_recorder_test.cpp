// The flight recorder's ring: its bound, the order of a dump, escaping and
// cutting of long texts.
#include "driver/link/flight_recorder.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/host_api/clock.h"

namespace {

// With 44 entries more than the ring holds, G0 to G43 are overwritten and G44 becomes the oldest.
TEST(FlightRecorderTest, KeepsTheLastEntriesOldestFirst) {
  FlightRecorder r;
  const size_t total = FlightRecorder::kCapacity + 44;
  for (size_t i = 0; i < total; ++i) r.record(WireDirection::Out, "G" + std::to_string(i), -1);
  ASSERT_EQ(r.size(), FlightRecorder::kCapacity);
  EXPECT_NE(r.line(0).find("> G44"), std::string::npos) << r.line(0);
  EXPECT_NE(r.line(FlightRecorder::kCapacity - 1).find("> G" + std::to_string(total - 1)),
            std::string::npos);
  // One past the end gives an empty string.
  EXPECT_EQ(r.line(FlightRecorder::kCapacity), "");
}

TEST(FlightRecorderTest, EscapesControlBytesAndTheTrailAndCutsRunawayReplies) {
  FlightRecorder r;
  r.record(WireDirection::Out, "D16\r\n", 1);
  // The last argument is the trail byte, appended as \x01; the entries with -1 show none.
  r.record(WireDirection::In, std::string("a\\b\t\x7f", 5), -1);
  r.record(WireDirection::In, std::string(500, 'x'), -1);
  // Skips the eleven characters in front of the direction mark, so the test does not depend on
  // them.
  EXPECT_EQ(r.line(0).substr(11), "> D16\\r\\n\\x01");
  EXPECT_EQ(r.line(1).substr(11), "< a\\\\b\\t\\x7f");
  EXPECT_EQ(r.line(2).substr(11), "< " + std::string(FlightRecorder::kMaxText, 'x') + " ...");
}

}  // namespace
