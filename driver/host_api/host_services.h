// Services and data the host program exports to the driver. The host runtime
// (platform/host) implements them and records every call (see
// platform/host/recorder.h), so that tests and the command-line host can see
// what the driver asked for.
#pragma once

#include <string>

#include "driver/host_api/host_objects.h"

class CTerminal;

// Data exports.
extern CKLVmachine* HostCurrentMachine;     // current machine object, or null
extern CTerminal* HostDebugTerminal;        // the host's one debug terminal
extern void* HostResourceHandle;            // string resources
extern int HostDebugSwitch;                 // non-zero: open the log and list settings
extern int HostSettingsContext;             // passed to the settings store
extern CKLVinterface* HostActiveInterface;  // its units factor scales tolerances

// Button codes returned by the message boxes.
constexpr int kHostButtonOk = 1;
constexpr int kHostButtonDeclined = 2;

// Workplane direction codes: the machine axis direction a workplane's own
// +Z points along. Each code is a rotation, so that HostFromWorkplane of
// (0, 0, 1) with a code gives that direction and HostToWorkplane undoes it:
//   0 +Z (the machine's own axes)   1 -Z (turned half about X)
//   2 +X (workplane X, Y, Z along machine Y, Z, X)
//   3 -X (along machine Y, -Z, -X)
//   4 +Y (along machine Z, X, Y)    5 -Y (along machine Z, -X, -Y)
// Another code is taken as 0. A tool changer's normal and length directions
// are such codes.
enum WorkplaneCode : int {
  kWorkplaneZPlus = 0,
  kWorkplaneZMinus = 1,
  kWorkplaneXPlus = 2,
  kWorkplaneXMinus = 3,
  kWorkplaneYPlus = 4,
  kWorkplaneYMinus = 5,
};
// Workplane to machine axes, and back; in and out may be the same array.
void HostFromWorkplane(const double in[3], double out[3], int code);
void HostToWorkplane(const double in[3], double out[3], int code);
void HostPolarToCartesian(const double in[3], double out[3], int, int);
void HostCartesianToPolar(const double in[3], double out[3], int, int);
double HostUnitize(double v[3]);  // normalises in place, returns the length
int HostFindA(const std::string& text, const std::string& pattern);  // position or -1
int HostFindW(const std::string& text, const std::string& pattern);
void HostDelay(int milliseconds);
void HostMigrateSetting(const std::string& fromSection, const std::string& fromName, int type,
                        int flag1, int flag2, const std::string& toSection,
                        const std::string& toName);
std::string HostVersionText();
std::string HostLoadString(int stringId);  // text of a host string id
int HostMessageBoxId(CKLVinterface* iface, int stringId, int style, int, int);
int HostMessageBoxText(CKLVinterface* iface, const std::string& text, int style, int, int);
void HostPostCommand(CKLVmachine* machine, int commandId, int, int);
void HostStatusMessage(CKLVmachine* machine, const std::string& text, int, int);
void HostStatusMessageId(CKLVmachine* machine, int stringId, int, int parameter);
void HostOperatorMessage(CKLVmachine* machine, const std::string& text, int code, int);
void HostAddManualHit(CKLVmachine* machine, const double xyz[3], const double ijk[3],
                      const double ab[2], double rotaryAngle, int, int, int, int);
void HostUpdateReadouts(const double xyz[3], CKLVmachine* machine, double rotaryAngle,
                        const double ab[2], int, int, int, double, double, double, int, double);

// Timers of the host's event loop.
using HostTimerProc = void (*)();
unsigned HostSetThreadTimer(unsigned periodMs, HostTimerProc proc);  // thread timer, no window
void HostKillThreadTimer(unsigned timerId);
void HostKillWindowTimer(HostWindow* window, unsigned timerId);
