// Probe heads: the PH9 head on its own serial line, and the DSE and RDS
// wrists the controller turns.
//
// PH9: driver_move_ph9 writes the opening command ("N\r" or "S\r") and the
// head's reply lines drive the six-step exchange (A command, B command, "U",
// "S", closing command) in ph9_receive; the end completes the request with
// the no-data marker. Replies also refresh reportedHeadAngles; the error
// letters D F O J abort the queue with host message 5473. The driver bounds
// what the head may make it wait for: a step that fails too often, a reply
// that does not come, a line that fails, each ends the rotation with an
// operator message and leaves the head idle and asked for its position.
//
// Wrists: driver_move_ph9 queues the controller rotation; the sequencer's
// "WaitDSEMoveDone:" and "WaitRDSMoveDone:" ask wrist_dse_done and
// wrist_rds_done whether it has ended, and those complete the request.
//
// Everything runs on the host's event-loop thread.
#pragma once

#include <string>

// HandleCommNotification's handler for the PH9 port. flags 0: read without
// testing for an event. Always 0.
long ph9_receive(unsigned int portId, long eventFlags);

// Opens the PH9 line when the PH9 setting names a port (driver_initialize).
// A port that cannot be opened is logged once and remembered, so that a
// rotation asked for later is told why there is no head.
void open_ph9_port();
// The PH9 line has failed (unplugged, I/O error): logged once, the port is
// closed, a rotation in progress ends with an operator message. The
// controller link is not touched. Called by the head code itself and by
// whoever notices a failed line first.
void ph9_line_failed(const std::string& why);

// The requests have been dropped (a stop, a restart, the controller line
// lost): a PH9 rotation under way ends without a word, its request having
// ended with the others; the head gets its closing command and no further
// step of the exchange.
void ph9_requests_dropped();

// The timer's work for the heads: a failed PH9 port, reply time-outs, a
// wrist rotation that never ends.
void ph9_tick();
// The idle position request after a GPIB position read ("S\r").
void ph9_position_poll();

// "SendPh9:" in the sequencer: false while a PH9 reply is awaited (the item
// stays); else writes the opening command and returns true.
bool ph9_send_queued();

// The sequencer's wrist waits: true when the rotation has ended (the request
// is then completed as far as it is ours).
bool wrist_dse_done();
bool wrist_rds_done();
// A short status over RS-232 during a wrist rotation: fifth character "1" or
// "3" ends it (the request completes without data). True when it did.
bool wrist_short_status(const std::string& line);

// Sets the sequencer's handlers of the head items (the driver's start).
void install_head_steps();
