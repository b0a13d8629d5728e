// Shared by the motion files: queue shorthands, register texts, value limits
// and the refusal of unusable host numbers.
#pragma once

#include <initializer_list>
#include <string>

#include "driver/host_api/point3d.h"
#include "driver/profile/profile.h"
#include "driver/queue/queue_item.h"

class CKLVinterface;
class CKLVmachine;
class CKLVtip_data;

namespace motion {

// Largest value of a ten-digit register field.
constexpr long long kMaxRegister = 9999999999LL;
// Probing distances (check, pre-hit, retract) in tenths of a micrometre.
constexpr long long kMaxDistance = 1000000;
constexpr long long kMaxTouchSpeed = 800;
constexpr long long kMaxOldRetract = 45974;
constexpr unsigned kAbsoluteSpeeds = 0x100000;  // motionOptions: speeds are absolute
constexpr char kEsc = 0x1B;

// Writes to ControllerUnit (unit given where it matters), at the tail.
// wait adds "WaitResponse:%d" behind the write.
void W(const std::string& text, int wait = 0);  // "WriteGPIB:"
void N(const std::string& text, int wait = 0);  // "WriteGPIB_NO:"
void E(const std::string& text, int wait = 0);  // "WriteGPIB_ETX:"
void Wu(int unit, const std::string& text, int wait = 0);
// Writes a command to the jog box, behind the escape that addresses it.
void jog_box_write(const char* command);
void Nu(int unit, const std::string& text, int wait = 0);
void Eu(int unit, const std::string& text, int wait = 0);
// An empty write whose reply collects the answer to what was written before.
void answer();
// "Wait:%lf" and a bare pseudo-command, at the tail.
void wait(double seconds);
void item(ItemKind kind);
// Where the profile's programmes and sequences are carried out.
ProgrammeSink& programme_sink();
// The jog box told the controller is ready, its answer awaited (with a jog box).
void jog_box_ready();
// The operator told the machine homes; the run marked as homing.
void homing_started();
// A setting write, followed by its response wait when bWaitResponseAfterWrite.
void W_setting(const std::string& text);

// "D25\r\n<reg>=+%010lld\r\n"; value within 0 .. kMaxRegister.
std::string reg(const char* name, long long value);
// Truncates toward zero; negative gives 1, above max gives max.
long long reg_count(double v, long long max = kMaxRegister);
// Truncates toward zero into the int range (no undefined conversion).
int whole(double v);
// "G53X%dY%dZ%d\r\n" with v cut to a whole number three times.
std::string g53(double v);
// "%10.4lf" fields of a positioning command.
std::string xyz_command(const char* prefix, const Point3D& p);

// Refuses a request whose numbers are not all finite: logs, tells the
// operator, completes the call-back without data. Returns true when refused.
bool refuse_unless_finite(const char* entry, CKLVinterface* callBack,
                          std::initializer_list<double> values);
bool finite(const Point3D& p);

// Ends a call-back's request as refused, with the no-data marker (null
// allowed: nothing happens).
void complete_no_data(CKLVinterface* callBack);

// driver_move_absolute's work; false when the move was refused (nothing queued).
bool queue_absolute_move(CKLVinterface* callBack, const Point3D& target, CKLVtip_data* tip,
                         double speed);
// The same with the entry point's log line, as when another request calls it.
bool move_absolute(CKLVinterface* callBack, const Point3D& target, CKLVtip_data* tip, double speed);

}  // namespace motion
