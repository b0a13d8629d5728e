// The RS-232 controller's programmes: start-up, homing and its absence in
// the modes without their own (not 3 or 4), and the change to manual mode.
#include <string>

#include "driver/profile/profile_internal.h"

namespace {

// The switch to manual mode.
const char* const kManual = "D33,20,0\r\nD001\r\nD002\r\nD001\r\nD002\r\n";

void start_up(ProgrammeSink& q) {
  // The position request and the reset go out at once, ahead of the queue.
  q.request_position_now();
  q.send_now(0, "D107\r\n", WriteMode::NoTrail);
  q.pause(0.5);
  const char* const lines[] = {
      "D001\r\nD25C\r\nD50\r\nF001,0\r\n",
      "D50\r\nF001,1\r\n",
      "D50\r\nF001,2\r\n",
      "D50\r\nF005,0\r\n",
      "D50\r\nF004,0\r\n",
      "D50\r\nF014,0\r\n",
      "D50\r\nF014,1\r\n",
      "D50\r\nF014,2\r\n",
      "D50\r\nF305,0\r\n",
      "D080\r\n",
      "/KMGNR\r\nI16\r\n",
      "I16\r\n",
      "D34S2\r\n",
      "fmt2,1|1,f10.4(D17[0]),\",\",f10.4(D17[1]),\",\",f10.4(D17[2])\r\nD0,2\r\nD16S1\r\n",
      "D33,20\r\n",
  };
  for (const char* line : lines) q.Wu(0, line, 1);
  q.Eu(0, "D002\r\n", 1);
  q.Wu(0, "D007\r\n", 1);
  q.Wu(0, "D001\r\nD25\r\nF312,00=+0000020000\r\n", 1);
  q.Wu(0, "D002\r\nD16S1\r\n", 1);
  q.item(ItemKind::AskHome);
}

void homing(ProgrammeSink& q) {
  q.homing_started();
  q.Eu(0, "D01\r\n/REF.KMG\r\n", 1);
  q.pause(1);
  q.item(ItemKind::WaitEndHome);
  q.W("D34S1\r\n");
  q.W("D91S2\r\n");
  q.W("G02X30Y-30Z-30\r\n");
  q.W("D16S1\r\n");
  q.Eu(0, std::string("D02\r\n") + kManual, 1);
  q.jog_speed();
}

void without_homing(ProgrammeSink& q) {
  q.Eu(0, kManual, 1);
  q.homed();
}

void leave_dcc(ProgrammeSink& q) {
  q.Eu(0, std::string("D02\r\n") + kManual, 1);
  q.jog_speed();
}

}  // namespace

namespace profile_impl {

const Programmes kSerialProgrammes = {start_up, nullptr, homing, without_homing, leave_dcc};

}  // namespace profile_impl
