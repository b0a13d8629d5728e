// The host machine and interface the driver reports to. The driver record
// holds them (frame) and provides them, so that the lower subsystems can
// tell the operator without seeing the record.
#pragma once

class CKLVinterface;
class CKLVmachine;

struct HostBinding {
  CKLVmachine* HostMachine = nullptr;
  CKLVinterface* CachedInterface = nullptr;
};

HostBinding& host_binding();
