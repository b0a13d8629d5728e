// The driver's exported entry points (C linkage, plain names).
#pragma once

#include <wchar.h>

#include "driver/host_api/driver_extras.h"

// Declared only by name, as the entry points pass these types by pointer.
class CKLVinterface;
class CKLVtip_data;
class CWinApp;

extern "C" {
#pragma GCC visibility push(default)
// An entry point must stand between the visibility push and pop, or the host cannot resolve it.
// Plain names carry no parameter types, so a changed parameter list still resolves and fails only
// at run time: host and driver have to change together.
int driver_initialize();
void driver_close();
wchar_t* driver_get_version();
void driver_add_entries();
void driver_cmm_setup_dialog(CWinApp* app);
int driver_Initialize_Vortab32(const wchar_t* file, int arm);
void GetAxisPointMapping(int* out);
// portId is the portId member of a CommConnection; eventFlags combines the kCommEvent bits, so
// 0x0001 with 0x0004 arrives as 5.
long HandleCommNotification(unsigned int portId, long eventFlags);
// Has the signature of CommLineCheck; length is a reference, so the check can change it for the
// caller.
int ValidateString(char* line, int& length);
// The driver may keep cb after the return; the host frees it only once vexlink_holds_call_back
// gives 0.
void driver_move_absolute(CKLVinterface* cb, double* target, CKLVtip_data* tip, double speed);
void driver_move_relative(CKLVinterface* cb, double* delta, CKLVtip_data* tip, double speed);
void driver_measure_point(CKLVinterface* cb, double* point, double* vector, CKLVtip_data* tip,
                          double speed, double touchSpeed, double prehit, double retract,
                          double check);
void driver_go_manual(CKLVinterface* cb);
int driver_in_manual();
void driver_manual_hit(CKLVinterface* cb, double* xyz, double* ijk, CKLVtip_data* tip);
void driver_begin_manual_scan(CKLVinterface* cb, double* xyz, double* ijk, CKLVtip_data* tip);
void driver_end_manual_scan();
void driver_begin_dcc_scan(CKLVinterface* cb, CKLVtip_data* tip);
void driver_circular_move(CKLVinterface* cb, double* movePoint, double* centrePoint, int largeArc,
                          CKLVtip_data* tip, double speed);
// Requests dropped by this call reach the request-end listener with VEXLINK_END_STOPPED.
void driver_stop_probe();
void driver_move_rotab(CKLVinterface* cb, double angle, int direction, CKLVtip_data* tip,
                       double speed);
void driver_read_position(CKLVinterface* cb, CKLVtip_data* tip);
void driver_move_ph9(CKLVinterface* cb, CKLVtip_data* tip);
void driver_read_ph9(CKLVinterface* cb);
void driver_change_tool(CKLVinterface* cb, double* drop_off, double* pick_up, double* mount_pt,
                        int unused, double angleA, double angleB, CKLVtip_data* tip, double speed);
int driver_execute_custom_command(int command, int* intArgs, int intCount, double* doubleArgs,
                                  int doubleCount, int** intResults, int& intResultCount,
                                  double** doubleResults, int& doubleResultCount);
void driver_send_readouts(double* xyz, double angle, double* ab);
void driver_calibrate_probe();
void driver_wait_end();
#pragma GCC visibility pop
}
