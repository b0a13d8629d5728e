// What libvexlink.so offers a host beyond the entry points of the host
// interface: the coordinate conversions that a host uses to show or check
// positions in the controller's own units, and how much controller work is
// still queued. C linkage, plain names, so a host
// resolves them with dlsym as it does the entry points.
#pragma once

// Marks what libvexlink.so exports; everything else in it is hidden.
#define VEXLINK_EXPORT __attribute__((visibility("default")))

class CKLVtip_data;

extern "C" {
// Converts the position part of a controller reply (as the controller sends
// it, e.g. "X 1000 Y 2000 Z -3000") into a host-frame point for tip, with
// the compensation in force. xyz receives three values.
VEXLINK_EXPORT void vexlink_convert(const char* reply, double* xyz, CKLVtip_data* tip);
// Converts the host-frame point xyz in place into controller units for tip.
// Returns 1.
VEXLINK_EXPORT int vexlink_to_ticks(double* xyz, CKLVtip_data* tip);
// Controller work the driver still holds: the items of its command lists,
// plus 1 while it waits for a reply. 0 once everything queued has been sent
// and answered, so a host can let it finish before driver_close.
VEXLINK_EXPORT int vexlink_pending_work();
// 1 while the controller link works, 0 while it is down: not opened at
// start-up, or lost and not (yet) reopened. The operator has been told why.
VEXLINK_EXPORT int vexlink_link_up();
// Lines the controller has sent since driver_initialize: 0 tells a host that
// the controller has not answered at all (a wrong port, a cable, no power).
VEXLINK_EXPORT long vexlink_replies_received();
// 1 while the driver keeps call_back for a later completion (the current
// request, a queued one, the last move, a tool change), else 0: a host may
// free a call-back object once this is 0, outside the driver's calls.
VEXLINK_EXPORT int vexlink_holds_call_back(const void* call_back);
}
