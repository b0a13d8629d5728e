// Every subsystem's accessor reaches its own part of the one driver record,
// from the first static initializer of a program on and after every reset.
#include <gtest/gtest.h>

#include "driver/compensation/compensation_state.h"
#include "driver/frame/driver_state.h"
#include "driver/heads/heads_state.h"
#include "driver/toolchange/toolchange_state.h"

namespace {

// The parts' addresses as a program's own static initializer finds them,
// before main and before anything has asked for the record.
struct EarlyReads {
  const void* motion = &motion_scope();
  const void* comp = &compensation_state();
  const void* host = &host_binding();
};
const EarlyReads early;

struct Part {
  const char* name;
  const void* reached;
  const void* held;
};

std::vector<Part> parts() {
  DriverState& s = state();
  return {{"host_binding", &host_binding(), static_cast<HostBinding*>(&s)},
          {"link_ports", &link_ports(), static_cast<LinkPorts*>(&s)},
          {"link_state", &link_state(), &s.link},
          {"queue_lists", &queue_lists(), static_cast<QueueLists*>(&s)},
          {"reply_scope", &reply_scope(), static_cast<ReplyScope*>(&s)},
          {"motion_scope", &motion_scope(), static_cast<MotionScope*>(&s)},
          {"tool_change_flags", &tool_change_flags(), static_cast<ToolChangeFlags*>(&s.toolchange)},
          {"tool_change_state", &tool_change_state(), &s.toolchange},
          {"heads_state", &heads_state(), &s.heads},
          {"compensation_state", &compensation_state(), &s.comp}};
}

TEST(RecordPartsTest, AStaticInitializerOfTheProgramAlreadyReadsTheRecordsParts) {
  DriverState& s = state();
  EXPECT_EQ(early.motion, static_cast<MotionScope*>(&s));
  EXPECT_EQ(early.comp, &s.comp);
  EXPECT_EQ(early.host, static_cast<HostBinding*>(&s));
}

TEST(RecordPartsTest, EachAccessorReachesItsPartBeforeAndAfterAReset) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const Part& p : parts()) EXPECT_EQ(p.reached, p.held) << p.name << " pass " << pass;
    reset_state();
  }
}

TEST(RecordPartsTest, TheConversionContextIsTheRecords) {
  reset_state();
  DriverState& s = state();
  s.request.bExpectHitData = 1;
  ConversionContext c = conversion_context();
  EXPECT_EQ(&c.reportedHeadAngles, &s.reportedHeadAngles);
  EXPECT_EQ(&c.commandedHeadAngles, &s.commandedHeadAngles);
  EXPECT_EQ(c.iface, s.CachedInterface);
  EXPECT_TRUE(c.expectHitData);
  reset_state();
}

}  // namespace
