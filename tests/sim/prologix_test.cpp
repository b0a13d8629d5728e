// The Prologix-compatible adapter engine in front of the simulator.
#include "sim/prologix.h"

#include "tests/sim/sim_fixture.h"

namespace vex::sim::simtest {
namespace {

class Prologix : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start();
    adapter_ = std::make_unique<PrologixAdapter>(
        gpib(), std::map<int, std::string>{{1, "ZEISS0"}, {2, "ZEISS1"}});
  }
  // What a client sends for one instrument write: CR, LF, ESC, '+' escaped.
  static std::string data(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
      if (c == '\r' || c == '\n' || c == 27 || c == '+') out += '\x1b';
      out += c;
    }
    return out + "\n";
  }
  std::unique_ptr<PrologixAdapter> adapter_;
};

TEST_F(Prologix, WriteReadAndPollsOnTheAddressedInstrument) {
  EXPECT_EQ(adapter_->feed("++addr 1\n"), "");
  EXPECT_EQ(adapter_->feed(data("D14\r\n")), "");
  EXPECT_EQ(adapter_->feed("++read eoi\n"), "0\r\n");
  EXPECT_EQ(adapter_->feed("++spoll 1\n"), "0\r\n");
  EXPECT_EQ(adapter_->feed("++srq\n"), "0\r\n");
  adapter_->feed(data("D25\r\nF116=+0000050800"));
  EXPECT_DOUBLE_EQ(machine().check_distance(), 5.08);
  // An unknown command raises the error bit and the service request.
  adapter_->feed(data("NONSENSE\r\n"));
  EXPECT_EQ(adapter_->feed("++srq\n"), "1\r\n");
  EXPECT_EQ(adapter_->feed("++spoll 1\n"), "66\r\n");
  EXPECT_NE(adapter_->feed("++ver\n"), "");
}

TEST_F(Prologix, AutoReadAnswersEveryWrite) {
  adapter_->feed("++auto 1\r");
  std::string r = adapter_->feed(data("D16\r\n"));
  EXPECT_EQ(r.size(), 42u);
  EXPECT_EQ(r.substr(40), "\r\n");
}

TEST_F(Prologix, EscapedPlusIsDataNotACommand) {
  adapter_->feed(data("D25\r\nF001=+0000007000\r\n"));
  EXPECT_DOUBLE_EQ(machine().axis_speed(0), 70.0);
  EXPECT_EQ(error_number(), 0);
}

TEST_F(Prologix, JogBoxAddressAndPartialLinesAcrossFeeds) {
  adapter_->feed("++ad");
  adapter_->feed("dr 2\n");
  EXPECT_EQ(adapter_->feed("++read eoi\n"), "");  // no key: nothing comes
  machine().operator_key("7C");
  EXPECT_EQ(adapter_->feed("++read eoi\n"), "#7C\r\n");
  adapter_->feed("++addr 9\n");
  EXPECT_EQ(adapter_->feed(data("D16\r\n") + "++read\n"), "");  // no instrument there
}

}  // namespace
}  // namespace vex::sim::simtest
