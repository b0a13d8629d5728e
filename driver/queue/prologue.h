// The common prologue of the entry points and small helpers they share.
#pragma once

class CKLVinterface;
class CKLVmachine;
class CKLVtip_data;

// Re-reads the cached interface from the host's current machine.
void refresh_interface();

// Refreshes the interface and logs "CMM=%s <name> call_back=%x,..." with the
// tip name or "NONE". extra (may be null) is appended before the newline.
void entry_prologue(const char* name, CKLVinterface* callBack, CKLVtip_data* tip,
                    const char* extra = nullptr);

// The host machine of the active arm (entry 1 when that slot is empty), else
// the driver's machine: the one whose machinePosition the driver keeps.
CKLVmachine* position_machine();

// Completes a request without data: null point, null vector, -9876.54, null angles.
void store_no_data(CKLVinterface* callBack);
constexpr double kNoRotaryAngle = -9876.54;
