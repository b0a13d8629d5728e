// The RS-232 controller: its replies arrive as lines, errors among them, and
// it numbers the errors of its query differently.
#include "driver/host_api/host_strings.h"
#include "driver/profile/profile_internal.h"

namespace {

// The table's fold is 0, so numbers are compared as read, sign included: 15 is the limit switch,
// -15 is not listed. Unlisted numbers become ReportFromRequest.
constexpr ControllerError kQueryErrors[] = {
    {0, ErrorOutcome::NotAnError, "Not a real error!", 0, -1},
    {15, ErrorOutcome::Report, "limit switch reached", hoststr::kLimitReached, -1},
};

// The entry for -1 depends on this table's fold of 0. With a fold, find() would drop the sign
// first and look for 1, so "servos off" would never match.
constexpr ControllerError kReplyErrors[] = {
    {-1, ErrorOutcome::ServosOff, "Servos are off!", hoststr::kProbeFault, 0},
    {4, ErrorOutcome::DrivesOff, nullptr, hoststr::kDrivesNotEngaged, 0},
    {5, ErrorOutcome::NotInDcc, nullptr, 0, 0},
    {23, ErrorOutcome::MissedPartAfterMoves, nullptr, hoststr::kMissedPart, 2},
    {28, ErrorOutcome::ReportAndStop, "Missed the part!", hoststr::kLimitReached, 0},
    {32, ErrorOutcome::ReportAndStop, "Unexpected hit!", hoststr::kUnexpectedHit, 1},
    {33, ErrorOutcome::ReportAndStop, "Unexpected hit!", hoststr::kUnexpectedHit, 1},
    {125, ErrorOutcome::ReportAndStop, "Unexpected hit!", hoststr::kUnexpectedHit, 1},
    {141, ErrorOutcome::ReportAndStop, "Unexpected hit!", hoststr::kUnexpectedHit, 1},
    {167, ErrorOutcome::ReportAndStop, "Unexpected hit!", hoststr::kUnexpectedHit, 1},
    {181, ErrorOutcome::ReportAndStop, "Unexpected hit!", hoststr::kUnexpectedHit, 1},
};

// One write leaves DCC mode and asks for the long status.
constexpr SequenceStep kStopLeavesDcc[] = {
    {SequenceStep::Write, "D099\r\nD090\r\nD16S1\r\n", 0},
    {SequenceStep::Pause, nullptr, 0.2},
    {SequenceStep::Write, "D16\r\n", 0},
};

}  // namespace

namespace profile_impl {

// Filled by position, in the order of ControllerProfile's fields. The two empty sequences stand
// for beforeHomingSpeeds and stopBegins and queue nothing; the null is jogBoxAfterStop. The 1 is
// the RS232CMM value that selects this profile, so it must differ from the other profile's.
const ControllerProfile kSerialProfile = {
    "RS-232",
    1,
    LinkKind::Serial,
    true,
    PollCycle::StatusRequests,
    {kQueryErrors, {0, ErrorOutcome::ReportFromRequest, nullptr, 0, -1}, 0},
    {kReplyErrors, {0, ErrorOutcome::Unknown, nullptr, 0, 0}, 0},
    &kSerialProgrammes,
    {},
    {},
    kStopLeavesDcc,
    nullptr,
    false,
};

}  // namespace profile_impl
