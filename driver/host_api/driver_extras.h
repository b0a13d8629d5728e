// What libvexlink.so offers a host beyond the entry points of the host
// interface: the coordinate conversions that a host uses to show or check
// positions in the controller's own units, how much controller work is
// still queued, whether the link works and the controller has answered,
// whether a call-back is still held, and why a request ended without data.
// C linkage, plain names, so a host resolves them with dlsym as it does the
// entry points.
#pragma once

// Marks what libvexlink.so exports; everything else in it is hidden.
#define VEXLINK_EXPORT __attribute__((visibility("default")))

class CKLVinterface;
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
// 1 while the driver keeps call_back for a later completion (a request
// waiting, a queued one, the last move, a tool change), else 0: a host may
// free a call-back object once this is 0, outside the driver's calls.
VEXLINK_EXPORT int vexlink_holds_call_back(const void* call_back);

// How a request ended without being carried out (vexlink_request_end.cause).
enum vexlink_end_cause {
  VEXLINK_END_ABORTED = 1,  // an error of the controller, the head or the driver aborted the queue
  VEXLINK_END_TIMED_OUT = 2,  // the driver gave up waiting (a hit, a head, the controller)
  VEXLINK_END_LINK_LOST = 3,  // the controller link failed while the request ran
  VEXLINK_END_LINK_DOWN = 4,  // refused at once: the controller link is down
  VEXLINK_END_REFUSED = 5,    // refused: numbers not finite, no tool changer, disabled, ...
  VEXLINK_END_STOPPED = 6,    // dropped by the host's driver_stop_probe
  VEXLINK_END_REPLACED = 7,   // a later request of the same kind took its place
  VEXLINK_END_RESTARTED = 8,  // dropped when the host initialised the driver again
};

// One request that the driver ended without data, and why.
struct vexlink_request_end {
  // The request's call-back. Null only for an abort that found no request
  // to end: an error of the machine with nothing waiting.
  CKLVinterface* call_back;
  int cause;  // VEXLINK_END_*
  // The host string id of the operator message that says why (e.g. 5477,
  // missed part); 0 when the message is the driver's own text or none.
  int reason_id;
  // The error kind passed with that message: 0 none, 1 unexpected hit,
  // 2 missed part.
  int error_kind;
  // 1: the call-back's StorePoint without data follows before the driver
  // returns; 0: the call-back is dropped and hears nothing more.
  int completed;
  // The operator message, as HostOperatorMessage got it ("" when none; a
  // controller's text in it may not be UTF-8), valid during the call.
  const char* text;
};
typedef void (*vexlink_request_end_fn)(const vexlink_request_end* end, void* context);

// Sets the one listener (null: none) that hears of every request the driver
// ends without data: dropped by an abort, a stop or a lost link, refused
// (also while the link is down), given up after a time-out. It is called on
// the host's event-loop thread, after the operator message and before the
// StorePoint of a completed one, from inside the driver: it records what it
// needs and calls no entry point (post that work instead).
VEXLINK_EXPORT void vexlink_set_request_end_listener(vexlink_request_end_fn listener,
                                                     void* context);
}
