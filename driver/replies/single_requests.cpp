// The single requests' slots: holding one, replacing it, taking it for its completion.
#include "driver/replies/single_requests.h"

#include "driver/diagnostics/log.h"
#include "driver/host_api/driver_extras.h"
#include "driver/host_api/host_objects.h"
#include "driver/queue/request_end.h"
#include "driver/replies/replies_state.h"

namespace {

struct KindInfo {
  CKLVinterface* SingleRequests::*slot;
  int state;  // its OperationState
  const char* name;
  Ending ending;  // how a replaced one ends
};

// In the order of SingleKind, which is also the order in which a pending
// one's state is restored: a head rotation and a scan first, since they keep
// the head's position poll quiet.
constexpr KindInfo kKinds[] = {
    {&SingleRequests::HeadTurn, kOpHeadMove, "head rotation", Ending::Dropped},
    {&SingleRequests::ManualScan, kOpManualScan, "manual scan", Ending::Dropped},
    {&SingleRequests::ManualHit, kOpManualHit, "manual hit", Ending::NoData},
    {&SingleRequests::GoManual, kOpGoManual, "go manual", Ending::Dropped},
    {&SingleRequests::Read, kOpReadPosition, "read position", Ending::NoData},
};

const KindInfo& info(SingleKind kind) {
  return kKinds[static_cast<int>(kind)];
}

// The state of a single request still pending, idle when there is none.
int pending_state(const SingleRequests& single) {
  for (const KindInfo& k : kKinds)
    if (single.*k.slot) return k.state;
  return kOpIdle;
}

}  // namespace

void end_scan_flags(CKLVinterface* cb) {
  cb->SetStatusFlag(2, 1);
  cb->SetStatusFlag(1, 0);
  cb->SetStatusFlag(0x10, 0);
}

void hold_single(SingleKind kind, CKLVinterface* cb) {
  ReplyScope& s = reply_scope();
  const KindInfo& k = info(kind);
  CKLVinterface* earlier = s.Single.*k.slot;
  s.Single.*k.slot = cb;
  s.CurrentCallBack = cb;
  if (!earlier || earlier == cb) return;
  dlog("CMM=%s %s %lx replaced by %lx\n", machine_name(), k.name, log_address(earlier),
       log_address(cb));
  end_request(earlier, {VEXLINK_END_REPLACED}, k.ending);
  if (kind == SingleKind::ManualScan) end_scan_flags(earlier);
}

CKLVinterface* take_single(SingleKind kind) {
  ReplyScope& s = reply_scope();
  const KindInfo& k = info(kind);
  CKLVinterface* cb = s.Single.*k.slot;
  s.Single.*k.slot = nullptr;
  if (cb && s.CurrentCallBack == cb) s.CurrentCallBack = nullptr;
  if (s.OperationState == k.state) s.OperationState = pending_state(s.Single);
  return cb;
}
