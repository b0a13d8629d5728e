// What the profiles' programmes share.
#include "driver/profile/programme.h"

#include <cstdio>

#include "driver/settings/settings.h"

// An empty sequence queues nothing. Writes add no wait, so only an Answer step collects a reply.
// Write steps need a non-null text; Pause and Answer ignore it.
void ProgrammeSink::sequence(Sequence steps) {
  for (const SequenceStep& step : steps) {
    switch (step.kind) {
      case SequenceStep::Pause:
        pause(step.seconds);
        break;
      case SequenceStep::WriteNoTrail:
        N(step.text);
        break;
      case SequenceStep::Answer:
        answer();
        break;
      case SequenceStep::Write:
        W(step.text);
        break;
    }
  }
}

// For (10, 10, 5) and no prefix: "G04X   10.0000Y   10.0000Z    5.0000\r\n".
std::string move_from_home(const char* prefix) {
  const Point3D& p = cfg().MoveFromHome;
  char text[1024];
  std::snprintf(text, sizeof text, "%sG04X%10.4lfY%10.4lfZ%10.4lf\r\n", prefix, p.x, p.y, p.z);
  return text;
}
