/*
 * Calls the host services the way a driver would and reads the outcome back from the recorder,
 * which turns each call into an event with a kind, an id, a target and copies of the arguments.
 * Message boxes also need an answer, which comes from a handler, an answer set for the id, or a
 * default. The remaining tests cover services judged mainly by their result: strings, vector
 * conversions, settings migration and the machine object. The fixture resets the runtime and the
 * settings store around each test, so events, answers and stored values start fresh.
 */
#include <algorithm>
#include <cmath>
#include <regex>
#include <vector>

#include "driver/host_api/host_services.h"
#include "driver/host_api/terminal.h"
#include "host_fixture.h"
#include "platform/host/recorder.h"
#include "platform/host/string_table.h"

namespace {

using vex::host::Event;
using vex::host::EventKind;
using vex::host::recorder;

class ServicesTest : public HostTest {};

TEST_F(ServicesTest, DefaultHostIsWiredAndCurrent) {
  // Installing the default host links its parts to each other and sets the global pointers;
  // removing it sets the current machine and the active interface back to null.
  auto& host = vex::host::install_default_host();
  EXPECT_EQ(HostCurrentMachine, &host.machine);
  EXPECT_EQ(HostActiveInterface, &host.interface);
  EXPECT_EQ(host.machine.interface, &host.interface);
  EXPECT_EQ(host.machine.window, &host.window);
  EXPECT_EQ(host.interface.headRecord, &host.head);
  EXPECT_EQ(host.interface.GetActiveTip(), &host.tip);
  EXPECT_EQ(host.interface.armMachines[host.interface.GetActiveArm()], nullptr);
  EXPECT_EQ(HostDebugTerminal, &vex::host::terminal());
  EXPECT_NE(HostResourceHandle, nullptr);
  vex::host::remove_default_host();
  EXPECT_EQ(HostCurrentMachine, nullptr);
  EXPECT_EQ(HostActiveInterface, nullptr);
}

TEST_F(ServicesTest, StorePointRecordsCopiesOfItsArguments) {
  CKLVinterface cb(6);
  double xyz[3] = {1.5, -2.0, 3.25};
  double ab[2] = {90.0, -45.0};
  cb.StorePoint(xyz, nullptr, 12.5, ab, 0, 0, 0, 0, 0, 0, 0, 0, 9);
  // Changing the caller's array after the call shows that the event holds a copy. An event that
  // kept the pointer would now read 99.0.
  xyz[0] = 99.0;  // the record keeps what was passed
  cb.StorePoint(nullptr, nullptr, -9876.54, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);

  auto points = recorder().of(EventKind::StorePoint);
  ASSERT_EQ(points.size(), 2u);
  const Event& hit = points[0];
  EXPECT_EQ(hit.target, &cb);
  EXPECT_EQ(hit.id, 6);
  ASSERT_TRUE(hit.xyz);
  EXPECT_EQ(*hit.xyz, (std::array<double, 3>{1.5, -2.0, 3.25}));
  // A null array is recorded as an absent value, not as zeros, so a missing vector can be told
  // from a real (0, 0, 0).
  EXPECT_FALSE(hit.ijk);
  ASSERT_TRUE(hit.ab);
  EXPECT_EQ(*hit.ab, (std::array<double, 2>{90.0, -45.0}));
  EXPECT_DOUBLE_EQ(hit.rotaryAngle, 12.5);
  EXPECT_EQ(hit.ints, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 9}));

  const Event& none = points[1];
  EXPECT_FALSE(none.xyz);
  EXPECT_FALSE(none.ijk);
  EXPECT_FALSE(none.ab);
  // The rotary angle is passed by value and has no absent state, so whatever number the caller
  // gave is recorded.
  EXPECT_DOUBLE_EQ(none.rotaryAngle, -9876.54);
  EXPECT_EQ(cb.GetCommandKind(), 6);
}

TEST_F(ServicesTest, SetStatusFlagCallsAreRecordedInOrder) {
  CKLVinterface cb;
  // The first argument becomes the event's id and the second its ints[0]; 0x10 arrives unchanged
  // as the flag.
  cb.SetStatusFlag(2, 1);
  cb.SetStatusFlag(1, 0);
  cb.SetStatusFlag(0x10, 0);
  auto flags = recorder().of(EventKind::SetStatusFlag);
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags[0].id, 2);
  EXPECT_EQ(flags[0].ints[0], 1);
  EXPECT_EQ(flags[1].id, 1);
  EXPECT_EQ(flags[2].id, 0x10);
  EXPECT_EQ(flags[2].ints[0], 0);
}

TEST_F(ServicesTest, MessageBoxesAreAnsweredByPolicyAndRecorded) {
  auto& host = vex::host::install_default_host();
  EXPECT_EQ(HostMessageBoxId(&host.interface, 4687, 0, 0, 0), kHostButtonOk);
  // An answer set for one id affects that id alone: 4687 still gets OK afterwards. The default set
  // further down also covers text boxes, which are recorded with id 0.
  vex::host::set_message_box_answer(4691, kHostButtonDeclined);
  EXPECT_EQ(HostMessageBoxId(&host.interface, 4691, 1, 0, 0), kHostButtonDeclined);
  EXPECT_EQ(HostMessageBoxId(&host.interface, 4687, 0, 0, 0), kHostButtonOk);
  vex::host::set_default_message_box_answer(7);
  EXPECT_EQ(HostMessageBoxText(&host.interface, "Compensation failed", 0, 0, 0), 7);

  auto boxes = recorder().of(EventKind::MessageBox);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1].id, 4691);
  EXPECT_EQ(boxes[1].text, HostLoadString(4691));
  EXPECT_EQ(boxes[1].result, kHostButtonDeclined);
  EXPECT_EQ(boxes[1].ints[0], 1);
  EXPECT_EQ(boxes[3].id, 0);
  EXPECT_EQ(boxes[3].text, "Compensation failed");
  EXPECT_EQ(boxes[3].result, 7);

  vex::host::reset_runtime();
  // The reset drops both the answer for 4691 and the changed default; if either survived, this
  // call would not return OK.
  EXPECT_EQ(HostMessageBoxId(&host.interface, 4691, 1, 0, 0), kHostButtonOk);
}

TEST_F(ServicesTest, AHandlerAsksTheOperatorAndItsButtonIsRecorded) {
  auto& host = vex::host::install_default_host();
  std::vector<std::string> asked;
  // The handler receives the id, the finished text and the style, and its return value becomes the
  // result of the box. It is asked for boxes with an id and for plain text boxes, which arrive
  // with id 0.
  vex::host::set_message_box_handler([&](int id, const std::string& text, int style) {
    asked.push_back(std::to_string(id) + "/" + std::to_string(style) + "/" + text);
    return kHostButtonDeclined;
  });
  EXPECT_EQ(HostMessageBoxId(&host.interface, 4691, 1, 0, 0), kHostButtonDeclined);
  // The text has to reach the handler unformatted. Treating it as a format string would make "%s"
  // read an argument that was not passed.
  EXPECT_EQ(HostMessageBoxText(&host.interface, "50%s done", 0, 0, 0), kHostButtonDeclined);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "4691/1/" + HostLoadString(4691));
  EXPECT_EQ(asked[1], "0/0/50%s done");
  EXPECT_EQ(recorder().last(EventKind::MessageBox)->result, kHostButtonDeclined);

  vex::host::reset_runtime();  // back to the answers
  EXPECT_EQ(HostMessageBoxId(&host.interface, 4691, 1, 0, 0), kHostButtonOk);
  // An OK result alone cannot tell a configured answer from the default, so
  // has_message_box_answer() is checked before and after an answer is set.
  EXPECT_FALSE(vex::host::has_message_box_answer(4691));
  vex::host::set_message_box_answer(4691, kHostButtonOk);
  EXPECT_TRUE(vex::host::has_message_box_answer(4691));
}

TEST_F(ServicesTest, MachineServicesAreRecordedWithTheirArguments) {
  auto& host = vex::host::install_default_host();
  CKLVmachine* m = &host.machine;
  // Seven calls must give seven events in call order. A message given by id is recorded with its
  // loaded text, and one given as text has id 0.
  HostStatusMessageId(m, 5523, 0, -1);
  HostStatusMessage(m, " ", 0, -1);
  HostOperatorMessage(m, "Trigger tip to release probe", 0, -1);
  HostPostCommand(m, 4030, 1, -1);
  double xyz[3] = {1, 2, 3}, ijk[3] = {0, 0, 1}, ab[2] = {0, 90};
  HostAddManualHit(m, xyz, ijk, ab, -9876.54, 1, -1, 0, 0);
  HostUpdateReadouts(xyz, m, -9876.54, nullptr, 1, 1, -1, -999, -999, -999, 0, -999);
  CKLVmachine::StartupComplete(m);

  auto ev = recorder().events();
  ASSERT_EQ(ev.size(), 7u);
  EXPECT_EQ(ev[0].kind, EventKind::StatusMessage);
  EXPECT_EQ(ev[0].id, 5523);
  EXPECT_EQ(ev[0].text, HostLoadString(5523));
  EXPECT_EQ(ev[1].id, 0);
  EXPECT_EQ(ev[1].text, " ");
  EXPECT_EQ(ev[2].kind, EventKind::OperatorMessage);
  EXPECT_EQ(ev[2].text, "Trigger tip to release probe");
  EXPECT_EQ(ev[3].kind, EventKind::PostCommand);
  EXPECT_EQ(ev[3].id, 4030);
  EXPECT_EQ(ev[4].kind, EventKind::AddManualHit);
  EXPECT_EQ(*ev[4].ijk, (std::array<double, 3>{0, 0, 1}));
  EXPECT_EQ(ev[5].kind, EventKind::UpdateReadouts);
  EXPECT_FALSE(ev[5].ab);
  // The values hold the four -999 arguments in order; the 0 passed between the third and the
  // fourth is not among them.
  EXPECT_EQ(ev[5].values, (std::vector<double>{-999, -999, -999, -999}));
  EXPECT_EQ(ev[6].kind, EventKind::StartupComplete);
  for (const auto& e : ev) EXPECT_EQ(e.target, m);
}

TEST_F(ServicesTest, ListenerSeesEveryEventAsOneJsonLine) {
  std::vector<std::string> lines;
  // The listener runs as each event is recorded, so the lines appear in call order without asking
  // the recorder for its list.
  recorder().set_listener([&](const Event& e) { lines.push_back(vex::host::to_json(e)); });
  CKLVinterface cb(11);
  cb.StorePoint(nullptr, nullptr, -9876.54, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  HostOperatorMessage(nullptr, "say \"hi\"\n", 2, -1);
  ASSERT_EQ(lines.size(), 2u);
  // Absent arrays are written as null rather than left out, so a StorePoint line has the same keys
  // every time. The OperatorMessage line carries only the fields of its own kind.
  EXPECT_EQ(lines[0],
            "{\"event\":\"StorePoint\",\"id\":11,\"xyz\":null,\"ijk\":null,\"ab\":null,"
            "\"rotary\":-9876.54,\"ints\":[0,0,0,0,0,0,0,0,0]}");
  EXPECT_EQ(
      lines[1],
      "{\"event\":\"OperatorMessage\",\"id\":2,\"text\":\"say \\\"hi\\\"\\n\",\"ints\":[-1]}");
  recorder().clear();
  EXPECT_TRUE(recorder().events().empty());
}

TEST_F(ServicesTest, StringTableHasATextForEveryIdTheDriverShows) {
  const int ids[] = {509,  1663, 2182, 2183, 2184, 2252, 3705, 4687, 4691, 5036, 5037,
                     5038, 5039, 5092, 5464, 5469, 5471, 5473, 5477, 5505, 5507, 5521,
                     5523, 5664, 5665, 5678, 5838, 6062, 6063, 6066, 6068, 16518};
  for (int id : ids) {
    SCOPED_TRACE(id);
    // A non-empty HostLoadString() proves nothing by itself, because an unknown id gives a made-up
    // text such as "String 12345". The table lookup shows that the id really has an entry.
    ASSERT_NE(vex::host::find_host_string(id), nullptr);
    EXPECT_FALSE(HostLoadString(id).empty());
  }
  // 5469 is filled with the controller's error text: exactly one %s.
  std::string f = HostLoadString(5469);
  EXPECT_EQ(std::count(f.begin(), f.end(), '%'), 1);
  EXPECT_NE(f.find("%s"), std::string::npos);
  EXPECT_EQ(HostLoadString(12345), "String 12345");
}

TEST_F(ServicesTest, FindReturnsThePositionOrMinusOne) {
  struct Case {
    const char* text;
    const char* pattern;
    int pos;
  } cases[] = {
      {"D12 +0001", "+", 4}, {"abc", "d", -1}, {"abc", "", 0}, {"", "a", -1}, {"aXbX", "X", 1},
  };
  // The narrow and the wide search must agree on each case. An empty pattern is found at position
  // 0, and a repeated one at its first occurrence, as "X" in "aXbX" at 1.
  for (const auto& c : cases) {
    EXPECT_EQ(HostFindA(c.text, c.pattern), c.pos) << c.text << " / " << c.pattern;
    EXPECT_EQ(HostFindW(c.text, c.pattern), c.pos) << c.text << " / " << c.pattern;
  }
}

TEST_F(ServicesTest, UnitizeAndPolarConversions) {
  double v[3] = {3, 4, 0};
  // The vector is scaled in place and its former length returned: (3, 4, 0) has length 5 and
  // becomes (0.6, 0.8, 0). A zero vector returns 0 and stays zero instead of being divided by its
  // length.
  EXPECT_DOUBLE_EQ(HostUnitize(v), 5.0);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  EXPECT_DOUBLE_EQ(v[1], 0.8);
  double z[3] = {0, 0, 0};
  EXPECT_EQ(HostUnitize(z), 0.0);
  EXPECT_EQ(z[2], 0.0);

  // Angle in element 1, degrees; in and out may be one array.
  double p[3] = {2.0, 90.0, 5.0};
  // With one array for input and output, radius and angle must both be read before either is
  // overwritten. Radius 2 at 90 degrees gives x = 0 and y = 2, and the third element passes
  // through.
  HostPolarToCartesian(p, p, 0, 0);
  EXPECT_NEAR(p[0], 0.0, 1e-12);
  EXPECT_NEAR(p[1], 2.0, 1e-12);
  EXPECT_EQ(p[2], 5.0);
  double back[3];
  HostCartesianToPolar(p, back, 0, 0);
  EXPECT_NEAR(back[0], 2.0, 1e-12);
  EXPECT_NEAR(back[1], 90.0, 1e-12);
  double w[3];
  HostToWorkplane(back, w, 0);
  EXPECT_EQ(w[1], back[1]);
}

TEST_F(ServicesTest, MigrateSettingCopiesOnlyIntoAMissingValue) {
  ASSERT_NE(RegPutString("USER_OLD", "DebugFile", "old.txt", false), 0);
  HostMigrateSetting("USER_OLD", "DebugFile", 21, 1, 1, "USER_NEW", "DebugFile");
  EXPECT_EQ(RegGetString("USER_NEW", "DebugFile", ""), "old.txt");

  ASSERT_NE(RegPutString("USER_OLD", "DebugFile", "newer.txt", false), 0);
  // The target already holds "old.txt", so a second migration must not overwrite it, even though
  // the source has changed.
  HostMigrateSetting("USER_OLD", "DebugFile", 21, 1, 1, "USER_NEW", "DebugFile");
  EXPECT_EQ(RegGetString("USER_NEW", "DebugFile", ""), "old.txt");

  HostMigrateSetting("USER_OLD", "Missing", 21, 1, 1, "USER_NEW", "Missing");
  // A missing source must not create an empty value in the target. The call is recorded all the
  // same, which makes three events for one actual copy.
  EXPECT_EQ(RegHasValue("USER_NEW", "Missing"), 0);
  EXPECT_EQ(recorder().count(EventKind::MigrateSetting), 3);
}

TEST_F(ServicesTest, MachineObjectServices) {
  CKLVmachine m;
  m.sectionPrefix = "CMM1_";
  // The machine's prefix is put in front of the section name, giving "CMM1_ZEISS". Without a
  // machine the name comes back bare, and the tool changer lookup returns null.
  EXPECT_EQ(CKLVmachine::GetDriverSection(&m, "ZEISS"), "CMM1_ZEISS");
  EXPECT_EQ(CKLVmachine::GetDriverSection(nullptr, "Option"), "Option");
  EXPECT_EQ(CKLVmachine::GetToolChanger(nullptr), nullptr);
  CKLVtool_changer tc;
  m.toolChanger = &tc;
  EXPECT_EQ(CKLVmachine::GetToolChanger(&m), &tc);
  CKLVtip_data tip(nullptr);
  tip.SetAngleA(15.0);
  tip.SetAngleB(-30.0);
  EXPECT_EQ(tip.GetAngleA(), 15.0);
  EXPECT_EQ(tip.GetAngleB(), -30.0);
  EXPECT_FALSE(HostVersionText().empty());
}

}  // namespace
