// Ids of the host's string table that the driver shows or logs. The host
// resolves them (HostLoadString, HostMessageBoxId, HostStatusMessageId); the
// texts live in the host runtime's string table.
#pragma once

namespace hoststr {
constexpr int kMethodNotCreated = 509;
constexpr int kSetupTitle = 1663;
constexpr int kSpeedHigh = 2182;
constexpr int kSpeedLow = 2183;
constexpr int kSpeedMedium = 2184;
constexpr int kCompensationUnavailable = 2252;
constexpr int kCommandNotAccepted = 3705;
constexpr int kNoGpib = 4687;
constexpr int kAskHome = 4691;
constexpr int kParityEven = 5036;
constexpr int kParityMark = 5037;
constexpr int kParityOdd = 5038;
constexpr int kParitySpace = 5039;
constexpr int kCommunicationPage = 5092;
constexpr int kDrivesNotEngaged = 5464;
constexpr int kControllerError = 5469;
constexpr int kLimitReached = 5471;
constexpr int kHeadError = 5473;
constexpr int kMissedPart = 5477;
constexpr int kCompFileUnreadable = 5505;
constexpr int kMachineReady = 5507;
constexpr int kHomingInProgress = 5521;
constexpr int kStartingController = 5523;
constexpr int kProbeFault = 5664;
constexpr int kWrongHitData = 5665;
constexpr int kSwitchOnDrives = 5678;
constexpr int kUnexpectedHit = 5838;
constexpr int kCompensationOff = 6062;
constexpr int kAxesNotDistinct = 6063;
constexpr int kCompFileInvalid = 6066;
constexpr int kCompFileNotOpened = 6068;
constexpr int kParityNone = 16518;
}  // namespace hoststr
