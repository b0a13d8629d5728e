// Reading the controller's reply lines: pure functions over the text, no I/O
// and no state. The callers decide what a line means in the conversation
// (what was asked for last) and do the state changes.
#pragma once

#include <optional>
#include <string_view>

#include "driver/host_api/point3d.h"

namespace replies {

// Character i of text, or '\0' past its end: status fields are read by
// position and a short reply must not be read beyond.
inline char status_char(std::string_view text, size_t i) {
  return i < text.size() ? text[i] : '\0';
}

// An RS-232 reply line by its shape alone, in the order the shapes are told
// apart: five characters, '#', '@' or forty characters, a number line of at
// least twenty, twenty-two characters, anything else.
enum class LineShape { ShortStatus, KeyReport, LongStatus, Position, Length22, Other };
LineShape classify_line(std::string_view line);
bool starts_with_digit(std::string_view line);

// What a five-character short status reports (its code at offsets 3-4).
// Code 67 is a hit only when the machine is not under DCC.
enum class ShortStatusEvent { None, Hit, Keys, Error };
ShortStatusEvent short_status_event(std::string_view line, bool dcc);
// An RDS wrist reports the end of its rotation in the fifth character.
bool short_status_rotation_done(std::string_view line);

// The long status: 'P' at offset 2 is a probe-system fault, '_' at offset 1
// manual mode, bit 0 of offset 8 a touch of the probe.
bool status_probe_fault(std::string_view status);
bool status_in_manual(std::string_view status);
bool status_probe_touched(std::string_view status);

// The direction of a hit from the first long-status character (0x40 plus one
// direction bit); empty when it names none.
std::optional<Point3D> hit_direction(char first);

// A reply to the hit request: the hit line, "FXXX" (not latched yet), or
// anything else (a wrong line).
enum class HitReply { Line, NotLatched, Wrong };
HitReply classify_hit_reply(std::string_view reply);
constexpr size_t kHitLineMin = 55;

// The first number of a reply by the "%d" rule (blanks, a sign, digits); 0
// when there is none. Beyond the range of int it is held at the bound.
int reply_number(std::string_view reply);

}  // namespace replies
