// The kinds of request a host's call-back object stands for, as returned by
// CKLVinterface::GetCommandKind. The driver tells three of them apart
// (measurement, head rotation, rotary table); the others are the values our
// own hosts give their call-backs so that logs and events can name them.
#pragma once

enum RequestKind : int {
  kKindMove = 1,
  kKindRelativeMove = 2,
  kKindCircle = 3,
  kKindPosition = 4,
  kKindMeasure = 6,  // a point measurement waiting for its hit
  kKindManual = 7,
  kKindManualHit = 8,
  kKindHeadTurn = 11,  // a head rotation
  kKindHeadRead = 12,
  kKindRotaryTable = 13,  // a rotary-table move
  kKindToolChange = 14,
  kKindManualScan = 17,
  kKindDccScan = 18,
};
