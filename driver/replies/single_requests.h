// The single requests (a position read in manual mode, a change to manual
// mode, a manual hit, a manual scan, a head rotation): one of each kind is
// pending at a time, each in its own slot (RequestSlots::Single), and each
// completion takes its own from there. CurrentCallBack names the latest.
#pragma once

class CKLVinterface;

enum class SingleKind { HeadTurn, ManualScan, ManualHit, GoManual, Read };

// Makes cb the pending request of its kind and CurrentCallBack. An earlier
// request of the same kind still pending is ended first, with cause
// VEXLINK_END_REPLACED: a read or a manual hit without data, a change to
// manual mode or a head rotation dropped (completing either would say it
// was done), a scan with its end flags.
void hold_single(SingleKind kind, CKLVinterface* cb);

// Takes the pending request of kind off its slot for its completion (null:
// none); CurrentCallBack lets go of it as well. When OperationState stands
// for this kind it goes back to that of a request still pending, else idle.
CKLVinterface* take_single(SingleKind kind);

// The end of a manual scan as its call-back hears it.
void end_scan_flags(CKLVinterface* cb);
