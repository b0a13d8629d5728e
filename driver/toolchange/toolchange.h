// Tool changers: the rack table the host sends (custom command 1), and the
// tool-change sequences chosen by the type name of the host's tool-changer
// object (ZEISSTC1, ZEISSTC2, ZEISSTC_DSE, ZEISSTC_RDS).
//
// driver_change_tool only fills the command list; the sequencer runs it and
// "ToolChangeDone:" completes the request. The rack table is read only by the
// ZEISSTC2 sequence. Everything runs on the host's event-loop thread.
#pragma once

#include <string>

constexpr int kMaxRacks = 8;
constexpr int kMaxSlots = 20;

struct RackRecord {
  int configured = 0;
  double moveinZ = 0.0;  // millimetres along the rack's vertical; 0: no lift
  int moveWhenEmpty = 0;
  int numberOfSlots = 0;
  double slotMoveValues[kMaxSlots + 1] = {};  // index 1..20; 0: the default
};

struct ToolConfig {
  RackRecord racks[kMaxRacks + 1];  // 1..8; record 0 is never filled
  int loaded = 0;                   // the last list described at least one rack
};

// The table as the last parse left it.
const ToolConfig& tool_config();
// Parses the kept configuration text into the table (driver_initialize and
// custom command 1). Racks beyond 8 and slots beyond 20 are left out with a
// log line; the fields after them are still read in their places.
void load_tool_config();
// The kept configuration text (survives driver_close).
const std::string& tool_config_text();

// A change cut off by an abort or a stop (the lists are about to be
// emptied): the operator is told what the driver knows of the slots.
void tool_change_interrupted();
// The sequencer's "TCProgress:" marker: the put-down or the take was sent.
void tool_change_progress(const std::string& what);

class CKLVinterface;
class CKLVtip_data;

// Sets the sequencer's handler of the progress marks and how a change turns
// the wrist: the head's entry point, which sits beside the tool changer and is
// handed in by the driver record (the driver's start).
void install_tool_change_steps(void (*turn_head)(CKLVinterface* cb, CKLVtip_data* tip));
