/*
 * Carries out a terminal view's commands, keys and scroll requests, and turns its font and
 * rectangle into registry text and back. Clear, TogglePause and Save act on the terminal and
 * finish in TextChanged, which brings the newest lines into view. SetMetrics, Resize and
 * TextChanged all go through updateRanges, so the first line and column stay between 0 and the
 * last useful position. Scrolling relies on those ranges and does not recompute them.
 */
#include "platform/host/terminal_window.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "driver/host_api/clock.h"
#include "driver/host_api/host_window.h"
#include "driver/host_api/registry.h"
#include "driver/host_api/terminal.h"

namespace vex::host {
namespace {

constexpr const char* kNamedTitles[] = {"Terminal Window", "Interface", "Controller Terminal"};
constexpr const char* kOtherTitleName = "DebugWindowName";
constexpr const char* kOtherTitleRect = "DebugWindowSize";
constexpr const char* kFontValue = "Font";
constexpr int kSecondsPerHour = 3600;
constexpr int kHorizontalPages = 8;  // a horizontal page is 1/8 of the view

// The user's value, else the machine-wide preset.
std::string stored(const std::string& name) {
  // The two section names differ in the "USER_" prefix, which is what sends the registry to the
  // user or the machine file. An empty user value counts as missing and falls through to the
  // machine one.
  std::string text = RegGetString(TerminalWindowModel::kSection, name, "");
  if (text.empty()) text = RegGetString(TerminalWindowModel::kMachineSection, name, "");
  return text;
}

}  // namespace

std::string format_font(const FontDescription& f) {
  char buf[512];
  // Fourteen numbers, then the face name last because it may contain blanks. parse_font reads the
  // same order, so a change here needs the same change there.
  std::snprintf(buf, sizeof buf, "%lx %ld %ld %ld %ld %ld %d %d %d %d %d %d %d %d %s", f.colour,
                f.height, f.width, f.escapement, f.orientation, f.weight, f.italic, f.underline,
                f.strikeOut, f.charSet, f.outPrecision, f.clipPrecision, f.quality,
                f.pitchAndFamily, f.faceName.c_str());
  return buf;
}

std::optional<FontDescription> parse_font(const std::string& text) {
  FontDescription f;
  // Filled by %n with the number of characters read, which sscanf does not count in its result. It
  // stays 0 when an earlier field fails to convert; the blank before %n skips the gap ahead of the
  // face name.
  int used = 0;
  int n = std::sscanf(text.c_str(), "%lx %ld %ld %ld %ld %ld %d %d %d %d %d %d %d %d %n", &f.colour,
                      &f.height, &f.width, &f.escapement, &f.orientation, &f.weight, &f.italic,
                      &f.underline, &f.strikeOut, &f.charSet, &f.outPrecision, &f.clipPrecision,
                      &f.quality, &f.pitchAndFamily, &used);
  if (n != 14 || used <= 0) return std::nullopt;
  f.faceName = text.substr(static_cast<size_t>(used));
  while (!f.faceName.empty() && f.faceName.back() == ' ') f.faceName.pop_back();
  if (f.faceName.empty()) return std::nullopt;
  return f;
}

std::vector<TerminalWindowModel::MenuItem> TerminalWindowModel::Menu() const {
  return {
      {"&Clear\tDel", kClear, false},
      {"&Top most\tAlt+F4", kTopMost, terminal_.topMost},
      {"&Pause\tScroll Lock", kPause, terminal_.paused},
      {"", kNone, false},
      {"&Font...", kFont, false},
      {"&Save...\tPrtSc", kSave, false},
  };
}

void TerminalWindowModel::Clear() {
  terminal_.ClearWindow();
  TextChanged();
}

void TerminalWindowModel::TogglePause() {
  if (!terminal_.paused) {
    pausedAtMs_ = vex::clock::now_ms();
    // Written before the pause takes effect, as the closing marker is written after it ends, so
    // neither is sent to a paused terminal.
    terminal_.AppendToWindow("<<pausing>>");
    terminal_.SetPaused(true);
  } else {
    terminal_.SetPaused(false);
    long long seconds = (vex::clock::now_ms() - pausedAtMs_) / 1000;
    // The clock may have been set back during the pause; a negative time is shown as zero.
    if (seconds < 0) seconds = 0;
    // 3725 seconds split into 3725 / 3600 = 1 hour, 125 / 60 = 2 minutes and 3725 % 60 = 5
    // seconds, shown as 01:02:05.
    int h = static_cast<int>(seconds / kSecondsPerHour);
    int m = static_cast<int>(seconds % kSecondsPerHour / 60);
    int s = static_cast<int>(seconds % 60);
    // In TerminalBuffer::append a carriage return empties the unfinished line, so this text takes
    // the place of "<<pausing>>" when that is still the last line.
    terminal_.PrintFormatted("\r<<paused %02d:%02d:%02d>>\n", h, m, s);
  }
  TextChanged();
}

void TerminalWindowModel::ToggleTopMost() {
  terminal_.SetTopMost(!terminal_.topMost);
}

bool TerminalWindowModel::Save(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const std::string& line : terminal_.Snapshot()) out << line << "\r\n";
  // Closing flushes what is still buffered, so a late write error such as a full disk shows in the
  // stream state only after this call.
  out.close();
  if (!out) return false;
  terminal_.Printf("\n<<%s>>\n", path.c_str());
  TextChanged();
  return true;
}

void TerminalWindowModel::KeyPressed(Key key) {
  switch (key) {
    case Key::PageUp:
      return ScrollVertical(Scroll::PageUp);
    case Key::PageDown:
      return ScrollVertical(Scroll::PageDown);
    case Key::Up:
      return ScrollVertical(Scroll::LineUp);
    case Key::Down:
      return ScrollVertical(Scroll::LineDown);
    default:
      return;
  }
}

int TerminalWindowModel::KeyReleased(Key key) {
  switch (key) {
    case Key::Delete:
      Clear();
      return kClear;
    case Key::ScrollLock:
      TogglePause();
      return kPause;
    case Key::Print:
      return kSave;
    default:
      return kNone;
  }
}

void TerminalWindowModel::Close() {
  HostWindow* owner = terminal_.ownerWindow;
  if (owner && owner->on_command) {
    owner->on_command(terminal_.ownerCommand);
    return;
  }
  ToggleTopMost();
}

std::optional<FontDescription> TerminalWindowModel::LoadFont() const {
  return parse_font(stored(kFontValue));
}

void TerminalWindowModel::SaveFont(const FontDescription& font) const {
  RegPutString(kSection, kFontValue, format_font(font), false);
}

std::string TerminalWindowModel::RectValueName(const std::string& title) {
  for (const char* named : kNamedTitles)
    if (strcasecmp(title.c_str(), named) == 0) return title;
  return kOtherTitleRect;
}

std::optional<WindowRect> TerminalWindowModel::LoadRect() const {
  std::string text = stored(RectValueName(terminal_.title));
  WindowRect r;
  // Catches trailing text: "0 0 640 480 x" converts five fields instead of four and is refused,
  // while trailing blanks are skipped by the blank before %c.
  char extra = 0;
  if (std::sscanf(text.c_str(), "%d %d %d %d %c", &r.left, &r.top, &r.right, &r.bottom, &extra) !=
      4)
    return std::nullopt;
  if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
  return r;
}

bool TerminalWindowModel::SaveRect(const WindowRect& w, const WindowRect& desktop) const {
  if (w.left < 0 || w.top < 0) return false;
  if (w.left < desktop.left || w.left >= desktop.right || w.top < desktop.top ||
      w.top >= desktop.bottom)
    return false;
  const std::string name = RectValueName(terminal_.title);
  // All other titles share one slot, so the last one saved wins; its title is kept beside the
  // rectangle.
  if (name == kOtherTitleRect) RegPutString(kSection, kOtherTitleName, terminal_.title, false);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d %d %d %d", w.left, w.top, w.right, w.bottom);
  RegPutString(kSection, name, buf, false);
  return true;
}

void TerminalWindowModel::SetMetrics(int charWidth, int lineHeight, bool fixedPitch) {
  // At least 1, because VisibleLines, updateRanges and ScrollHorizontal divide by these.
  charWidth_ = std::max(1, charWidth);
  lineHeight_ = std::max(1, lineHeight);
  // A proportional font has characters wider than the average, so half as much again is allowed: 8
  // becomes 12.
  wideCharWidth_ = fixedPitch ? charWidth_ : charWidth_ * 3 / 2;
  updateRanges();
}

int TerminalWindowModel::FullWidth() const {
  return (TerminalBuffer::kLineWidth + 1) * wideCharWidth_;
}

void TerminalWindowModel::Resize(int clientWidth, int clientHeight) {
  clientWidth_ = std::max(0, clientWidth);
  clientHeight_ = std::max(0, clientHeight);
  updateRanges();
}

int TerminalWindowModel::VisibleLines() const {
  return clientHeight_ / lineHeight_;
}

void TerminalWindowModel::updateRanges() {
  lastFirstLine_ = std::max(0, terminal_.LineCount() - VisibleLines());
  // Columns hidden to the right, in steps of charWidth_: a full width of 800 in a client of 400
  // with 8-pixel characters gives 50. A client wider than the line gives 0.
  lastFirstColumn_ = std::max(0, (FullWidth() - clientWidth_) / charWidth_);
  // Ranges can shrink after a clear or a larger window, so the old positions are pulled back
  // inside them.
  firstLine_ = std::clamp(firstLine_, 0, lastFirstLine_);
  firstColumn_ = std::clamp(firstColumn_, 0, lastFirstColumn_);
}

void TerminalWindowModel::TextChanged() {
  updateRanges();
  firstLine_ = lastFirstLine_;
}

namespace {

// Where a scroll bar's request takes its position, within 0..last.
int scroll_target(TerminalWindowModel::Scroll how, int current, int page, int thumb, int last) {
  using Scroll = TerminalWindowModel::Scroll;
  int target = current;
  switch (how) {
    case Scroll::LineUp:
      target -= 1;
      break;
    case Scroll::LineDown:
      target += 1;
      break;
    case Scroll::PageUp:
      target -= page;
      break;
    case Scroll::PageDown:
      target += page;
      break;
    case Scroll::Thumb:
      target = thumb;
      break;
    case Scroll::Top:
      target = 0;
      break;
    case Scroll::Bottom:
      target = last;
      break;
  }
  // One clamp serves all requests, so stepping past an end or an out-of-range thumb stops at the
  // limit.
  return std::clamp(target, 0, last);
}

}  // namespace

void TerminalWindowModel::ScrollVertical(Scroll how, int thumb) {
  // Never less than one line, so paging still moves in a window lower than a single line.
  int page = std::max(1, VisibleLines());
  firstLine_ = scroll_target(how, firstLine_, page, thumb, lastFirstLine_);
}

void TerminalWindowModel::ScrollHorizontal(Scroll how, int thumb) {
  // A client of 640 pixels with 8-pixel characters shows 80 columns, so a page is 10.
  int page = std::max(1, clientWidth_ / charWidth_ / kHorizontalPages);
  firstColumn_ = scroll_target(how, firstColumn_, page, thumb, lastFirstColumn_);
}

}  // namespace vex::host
