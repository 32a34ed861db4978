// Key decoding: turns what curses reads from the terminal (characters and
// function-key codes) into KeyEvents. Pure code, usable without a tty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/terminal/events.h"

namespace kelpo {

// One unit of terminal input: a character, or a curses function-key code
// (as get_wch reports it with KEY_CODE_YES).
struct RawInput {
  bool isKeyCode = false;
  uint32_t value = 0;

  static RawInput Char(char32_t c) { return {false, static_cast<uint32_t>(c)}; }
  static RawInput Code(int code) { return {true, static_cast<uint32_t>(code)}; }
};

struct KeyMapping {
  int64_t key = 0;
  int64_t mods = ModNone;

  bool operator==(const KeyMapping&) const = default;
};

// What the terminal's description says about its keys.
struct KeyDecoderConfig {
  // The key code the Backspace key reports: KeyBackspace (8) or KeyBackspace2 (127).
  int64_t backspaceKey = KeyBackspace2;
  // Curses codes bound to modified special keys (from extended capabilities such
  // as kUP5); consulted before the built-in table.
  std::unordered_map<int, KeyMapping> extendedKeys;
};

// The key code Backspace reports for a terminfo `kbs` string: 8 for "\b", else 127.
int64_t BackspaceKeyFromKbs(const char* kbs);

// Modifier bits for an xterm modifier parameter (2 = Shift ... 8 = Shift+Alt+Ctrl);
// ModNone outside 2..8.
int64_t XtermModifiers(int param);

// The extended capability names of modified special keys: kUP2..kUP8, kDN2.., kDC8.
std::vector<std::string> ExtendedKeyNames();

// The key and modifiers an extended capability name stands for ("kUP5" = Ctrl+Up);
// empty for names that are not modified special keys.
std::optional<KeyMapping> ParseExtendedKeyName(std::string_view capName);

// The key and modifiers of a curses function-key code; empty for codes that are
// not keys (KEY_RESIZE, KEY_MOUSE, unknown codes).
std::optional<KeyMapping> DecodeCursesKey(int code, const KeyDecoderConfig& config);

// Stateful decoder: an Esc followed at once by another input becomes that input
// with Alt. Feed everything read in one burst, then Flush when no more input is
// waiting.
class KeyDecoder {
 public:
  explicit KeyDecoder(KeyDecoderConfig config = {});

  // The key events completed by `in`: none while an Esc waits for what follows,
  // else one.
  std::vector<KeyEvent> Feed(RawInput in, TimePoint when = Clock::now());
  // A pending Esc as a plain Esc key.
  std::optional<KeyEvent> Flush();
  bool EscPending() const { return escPending_; }
  const KeyDecoderConfig& Config() const { return config_; }

 private:
  KeyDecoderConfig config_;
  bool escPending_ = false;
  TimePoint escWhen_{};
};

}  // namespace kelpo
