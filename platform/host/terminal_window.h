// The terminal window without a toolkit: what a view of CTerminal shows and
// does (scroll ranges, context menu, keys, pause, save, clear, top-most,
// close) and what it keeps in the store (font, window rectangle). A view
// (platform/ui) draws the lines and forwards the operator's input here.
//
// Persistence lives in the per-user section "USER_CTerminal History" (the
// window is the operator's, not the machine's; a value missing there is read
// from the machine-wide "CTerminal History", so an integrator can preset
// one): value "Font" as
// "%lx %ld %ld %ld %ld %ld %d %d %d %d %d %d %d %d %s" (colour, then the font
// fields), and the rectangle as "%d %d %d %d" (left, top, right, bottom)
// under a value named after the title when the title is "Terminal Window",
// "Interface" or "Controller Terminal" (any case); other titles go to
// "DebugWindowName" with the rectangle in "DebugWindowSize".
#pragma once

#include <optional>
#include <string>
#include <vector>

class CTerminal;

namespace vex::host {

struct FontDescription {
  unsigned long colour = 0;  // 0x00BBGGRR
  long height = -13;         // negative: character height in pixels
  long width = 0, escapement = 0, orientation = 0;
  long weight = 400;  // 400 normal, 700 bold
  int italic = 0, underline = 0, strikeOut = 0, charSet = 0;
  int outPrecision = 0, clipPrecision = 0, quality = 0;
  int pitchAndFamily = kFixedPitch;
  std::string faceName;

  static constexpr int kFixedPitch = 1;
  static constexpr int kVariablePitch = 2;
  bool fixedPitch() const { return (pitchAndFamily & 3) != kVariablePitch; }
  bool operator==(const FontDescription&) const = default;
};

// The "Font" value; the face name is the rest of the line, blanks included.
std::string format_font(const FontDescription& font);
std::optional<FontDescription> parse_font(const std::string& text);

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WindowRect&) const = default;
};

class TerminalWindowModel {
 public:
  static constexpr const char* kSection = "USER_CTerminal History";
  static constexpr const char* kMachineSection = "CTerminal History";
  enum Command { kNone = 0, kClear = 100, kPause = 101, kTopMost = 102, kFont = 103, kSave = 104 };
  enum class Key { PageUp, PageDown, Up, Down, Delete, Print, ScrollLock, Other };
  enum class Scroll { LineUp, LineDown, PageUp, PageDown, Thumb, Top, Bottom };

  struct MenuItem {
    std::string text;     // "&Clear\tDel": mnemonic after "&", shortcut after the tab
    int command = kNone;  // kNone: a separator
    bool checked = false;
  };

  explicit TerminalWindowModel(CTerminal& terminal) : terminal_(terminal) {}

  // The context menu as it is now (check marks from paused and topMost).
  std::vector<MenuItem> Menu() const;

  // Commands without a chooser. Save and Font need the view's chooser first.
  void Clear();
  void TogglePause();
  void ToggleTopMost();
  // Writes every buffered line with CR LF, then prints "\n<<path>>\n" to
  // the window and the log. False (nothing written or printed) when the file
  // cannot be created.
  bool Save(const std::string& path);
  static constexpr const char* kSaveName = "Snippet.txt";

  // Keys: presses scroll; releases return the command to run (kSave needs
  // the view's chooser) after running the others.
  void KeyPressed(Key key);
  int KeyReleased(Key key);

  // The close button: the owner window gets ownerCommand and the window
  // stays; without an owner Top most is toggled. Either way the window stays.
  void Close();

  // Font and rectangle in the store.
  std::optional<FontDescription> LoadFont() const;
  void SaveFont(const FontDescription& font) const;
  std::optional<WindowRect> LoadRect() const;
  // Saves unless the window lies off the desktop's top-left (left or top
  // negative, or the corner outside desktop). Returns whether it saved.
  bool SaveRect(const WindowRect& window, const WindowRect& desktop) const;
  // The value name the rectangle is stored under for this title.
  static std::string RectValueName(const std::string& title);

  // Metrics and sizes, in pixels.
  void SetMetrics(int charWidth, int lineHeight, bool fixedPitch);
  void SetFrameExtra(int frameExtra) { frameExtra_ = frameExtra; }
  int FullWidth() const;  // client width that shows a whole line
  // The window width a maximise gives, and the widest a window may be.
  int MaximisedWidth() const { return FullWidth() + frameExtra_; }
  // New client size: recomputes the scroll ranges and clamps the positions.
  void Resize(int clientWidth, int clientHeight);
  // The buffer changed: ranges again and the newest lines into view.
  void TextChanged();

  void ScrollVertical(Scroll how, int thumb = 0);
  void ScrollHorizontal(Scroll how, int thumb = 0);

  int VisibleLines() const;
  int FirstLine() const { return firstLine_; }
  int LastFirstLine() const { return lastFirstLine_; }
  int FirstColumn() const { return firstColumn_; }
  int LastFirstColumn() const { return lastFirstColumn_; }
  int CharWidth() const { return charWidth_; }
  int LineHeight() const { return lineHeight_; }

 private:
  void updateRanges();
  CTerminal& terminal_;
  long long pausedAtMs_ = 0;
  int charWidth_ = 8, lineHeight_ = 16, wideCharWidth_ = 8;
  int frameExtra_ = 0, clientWidth_ = 0, clientHeight_ = 0;
  int firstLine_ = 0, lastFirstLine_ = 0, firstColumn_ = 0, lastFirstColumn_ = 0;
};

}  // namespace vex::host
