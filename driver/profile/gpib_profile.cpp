// The GPIB controller: answers queries on the spot, raises service requests,
// and answers the error query with its own numbers.
#include "driver/host_api/host_strings.h"
#include "driver/profile/profile_internal.h"

namespace {

constexpr ControllerError kQueryErrors[] = {
    {0, ErrorOutcome::Recover, nullptr, 0, -1},
    {1, ErrorOutcome::ReportUnlessStartup, "Move out of Limit!", hoststr::kLimitReached, 0},
    {4, ErrorOutcome::DrivesOff, nullptr, hoststr::kDrivesNotEngaged, 0},
    {23, ErrorOutcome::Report, "Missed the part!", hoststr::kMissedPart, 2},
    {28, ErrorOutcome::Report, "Move out of Limit!", hoststr::kLimitReached, 0},
    {32, ErrorOutcome::Report, "Unexpected hit!", hoststr::kUnexpectedHit, 1},
    {33, ErrorOutcome::Report, "Unexpected hit!", hoststr::kUnexpectedHit, 1},
    {141, ErrorOutcome::Report, "Unexpected hit!", hoststr::kUnexpectedHit, 1},
    {46, ErrorOutcome::DccLost, nullptr, 0, -1},
    {51, ErrorOutcome::HitRetry, nullptr, 0, -1},
    {77, ErrorOutcome::ManualScan, nullptr, 0, -1},
};

constexpr SequenceStep kStopLeavesDcc[] = {
    {SequenceStep::WriteNoTrail, "D99\r\n", 0},
    {SequenceStep::Pause, nullptr, 0.2},
    {SequenceStep::WriteNoTrail, "D90\r\n", 0},
    {SequenceStep::Pause, nullptr, 0.2},
};

constexpr SequenceStep kBeforeHomingSpeeds[] = {
    {SequenceStep::WriteNoTrail, "D1  \r\n", 0},
    {SequenceStep::Answer, nullptr, 0},
};

constexpr SequenceStep kStopBegins[] = {
    {SequenceStep::Write, "D98\r\n", 0},
    {SequenceStep::Pause, nullptr, 3.0},
};

}  // namespace

namespace profile_impl {

// The controller answers with numbers up to 9999, negative or not.
const ControllerProfile kGpibProfile = {
    "GPIB",
    0,
    LinkKind::Gpib,
    false,
    PollCycle::ServiceRequests,
    {kQueryErrors, {0, ErrorOutcome::Unknown, nullptr, 0, -1}, 10000},
    // Error lines come over RS-232 only; one that came would be shown as is.
    {{}, {0, ErrorOutcome::Unknown, nullptr, 0, 0}, 0},
    &kGpibProgrammes,
    kBeforeHomingSpeeds,
    kStopBegins,
    kStopLeavesDcc,
    "S2\r\n",
    true,
};

}  // namespace profile_impl
