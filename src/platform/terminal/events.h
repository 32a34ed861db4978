// Terminal events: key presses, resizes, ticks. Key codes and modifier bits keep
// fixed numeric values (rune key 256, Up 257, ... F1 279 ... F64 342).
#pragma once

#include <chrono>
#include <cstdint>
#include <variant>

namespace kelpo {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

// Modifier bits.
enum ModMask : int64_t {
  ModNone = 0,
  ModShift = 1,
  ModCtrl = 2,
  ModAlt = 4,
  ModMeta = 8,
};

// Key codes. Control codes 0-31 and 127 carry their ASCII value.
enum KeyCode : int64_t {
  KeyNUL = 0,
  KeyCtrlSpace = 0,
  KeyCtrlA = 1,
  KeyCtrlB = 2,
  KeyCtrlC = 3,
  KeyCtrlD = 4,
  KeyCtrlE = 5,
  KeyCtrlF = 6,
  KeyCtrlG = 7,
  KeyCtrlH = 8,
  KeyBackspace = 8,
  KeyCtrlI = 9,
  KeyTab = 9,
  KeyCtrlJ = 10,
  KeyLF = 10,
  KeyCtrlK = 11,
  KeyCtrlL = 12,
  KeyCtrlM = 13,
  KeyEnter = 13,
  KeyCtrlN = 14,
  KeyCtrlO = 15,
  KeyCtrlP = 16,
  KeyCtrlQ = 17,
  KeyCtrlR = 18,
  KeyCtrlS = 19,
  KeyCtrlT = 20,
  KeyCtrlU = 21,
  KeyCtrlV = 22,
  KeyCtrlW = 23,
  KeyCtrlX = 24,
  KeyCtrlY = 25,
  KeyCtrlZ = 26,
  KeyEsc = 27,
  KeyCtrlBackslash = 28,
  KeyCtrlRightSq = 29,
  KeyCtrlCarat = 30,
  KeyCtrlUnderscore = 31,
  KeyBackspace2 = 127,

  KeyRune = 256,
  KeyUp = 257,
  KeyDown = 258,
  KeyRight = 259,
  KeyLeft = 260,
  KeyUpLeft = 261,
  KeyUpRight = 262,
  KeyDownLeft = 263,
  KeyDownRight = 264,
  KeyCenter = 265,
  KeyPgUp = 266,
  KeyPgDn = 267,
  KeyHome = 268,
  KeyEnd = 269,
  KeyInsert = 270,
  KeyDelete = 271,
  KeyHelp = 272,
  KeyExit = 273,
  KeyClear = 274,
  KeyCancel = 275,
  KeyPrint = 276,
  KeyPause = 277,
  KeyBacktab = 278,
  KeyF1 = 279,
  KeyF2, KeyF3, KeyF4, KeyF5, KeyF6, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12,
  KeyF64 = KeyF1 + 63,
};

class KeyEvent {
 public:
  KeyEvent() = default;
  // Builds a key event. A rune key carrying a control character (below 32, or 127)
  // becomes the key code of that character; when no modifier was given and the
  // character is below 32 and not Backspace, Tab, Enter or Esc, Ctrl is added.
  KeyEvent(int64_t key, char32_t rune, int64_t mods, TimePoint when = Clock::now());

  int64_t Key() const { return key_; }
  char32_t Rune() const { return rune_; }
  int64_t Modifiers() const { return mods_; }
  TimePoint When() const { return when_; }

 private:
  int64_t key_ = 0;
  char32_t rune_ = 0;
  int64_t mods_ = ModNone;
  TimePoint when_{};
};

// Same as the KeyEvent constructor, stamped now.
inline KeyEvent NewEventKey(int64_t key, char32_t rune, int64_t mods) {
  return KeyEvent(key, rune, mods);
}

struct ResizeEvent {
  int64_t width = 0;
  int64_t height = 0;
  TimePoint when{};

  int64_t Width() const { return width; }
  int64_t Height() const { return height; }
  std::pair<int64_t, int64_t> Size() const { return {width, height}; }
};

inline ResizeEvent NewResizeEvent(int64_t w, int64_t h) { return {w, h, Clock::now()}; }

struct TickEvent {
  TimePoint when{};
};

inline TickEvent NewTickEvent() { return {Clock::now()}; }

// Any other event the terminal may deliver (a wake-up, an interrupt); the program ignores it.
struct OtherEvent {
  TimePoint when{};
};

// A termination request (SIGTERM, SIGHUP) that reached the terminal's signal handling.
struct SignalEvent {
  int signo = 0;
  TimePoint when{};
};

using TermEvent = std::variant<KeyEvent, ResizeEvent, TickEvent, OtherEvent, SignalEvent>;

}  // namespace kelpo
