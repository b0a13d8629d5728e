// The controller profile follows the setting; a value no profile has falls
// back to the default profile and its link, with a log line.
#include "driver/profile/profile.h"

#include <string>

#include "link_fixture.h"

namespace {

class ProfileChoice : public LinkTest {};

TEST_F(ProfileChoice, AnUnknownValueFallsBackToTheDefaultWholly) {
  cfg().RS232CMM = 1;
  select_link();
  ASSERT_STREQ(link().name(), "RS-232");
  cfg().RS232CMM = 7;
  select_link();
  const ControllerProfile& p = profile();
  EXPECT_EQ(&p, profiles()[0]);
  EXPECT_STREQ(link().name(), "GPIB");
  EXPECT_FALSE(replies_as_lines());
  EXPECT_EQ(p.programmes, profiles()[0]->programmes);
  EXPECT_NE(log().find("CMM=" + std::string(machine_name()) +
                       " RS232CMM=7 names no controller profile, using GPIB\n"),
            std::string::npos)
      << log();
}

TEST_F(ProfileChoice, EachValueChoosesItsProfileAndItsLink) {
  for (const ControllerProfile* p : profiles()) {
    cfg().RS232CMM = p->settingValue;
    select_link();
    EXPECT_EQ(&profile(), p);
    EXPECT_STREQ(link().name(), p->name);
  }
}

// A profile the driver could choose but not drive would crash at start-up.
TEST(ProfileTable, EveryProfileHasTheProgrammesTheDriverRuns) {
  for (const ControllerProfile* p : profiles()) {
    SCOPED_TRACE(p->name);
    ASSERT_NE(p->programmes, nullptr);
    EXPECT_NE(p->programmes->startUp, nullptr);
    EXPECT_NE(p->programmes->homing, nullptr);
    EXPECT_NE(p->programmes->withoutHoming, nullptr);
    EXPECT_NE(p->programmes->leaveDcc, nullptr);
    EXPECT_FALSE(p->stopLeavesDcc.empty());
  }
}

TEST(ErrorTable, NumbersAreFoldedAsTheControllerSendsThem) {
  const ErrorTable& gpib = profiles()[0]->queryErrors;
  EXPECT_EQ(gpib.find(-10023).outcome, ErrorOutcome::Report);  // sign and thousands dropped
  EXPECT_EQ(gpib.find(-10023).stringId, gpib.find(23).stringId);
  EXPECT_EQ(gpib.find(999).outcome, ErrorOutcome::Unknown);
  const ErrorTable& serial = profiles()[1]->queryErrors;
  EXPECT_EQ(serial.find(-15).outcome, ErrorOutcome::ReportFromRequest);  // taken as read
}

}  // namespace
