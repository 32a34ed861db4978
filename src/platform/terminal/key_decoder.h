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
// with Alt. Escape sequences that curses did not recognise as keys reach it as
// their characters; they are recognised and dropped, in constant time per
// character: CSI (Esc [ parameters intermediates final), SS3 (Esc O and one
// character) and the control strings (Esc ] / P / X / ^ / _ up to BEL or Esc \).
// A control character or a key code inside such a sequence ends it unseen and
// is decoded as itself, so Ctrl-C always gets through. Feed everything read in
// one burst, then Flush when no more input is waiting.
class KeyDecoder {
 public:
  explicit KeyDecoder(KeyDecoderConfig config = {});

  // The key events completed by `in`: none while an Esc waits for what follows
  // or a sequence is being dropped, else one (two for an Esc followed by a key
  // that cannot take Alt).
  std::vector<KeyEvent> Feed(RawInput in, TimePoint when = Clock::now());
  // A pending Esc as a plain Esc key; an introducer with nothing after it yet
  // (Esc [, Esc O, Esc ] ...) as Alt and that character. A sequence already under
  // way stays pending, for its rest may come with the next burst.
  std::optional<KeyEvent> Flush();
  bool EscPending() const { return state_ == State::Esc; }
  // Whether an introducer (Esc [, Esc O, Esc ] ...) waits with nothing after it yet.
  bool IntroducerPending() const {
    return state_ == State::CsiStart || state_ == State::Ss3Start || state_ == State::StringStart;
  }
  // Whether an unrecognised escape sequence is being dropped.
  bool SequencePending() const { return state_ != State::Ground && state_ != State::Esc; }
  const KeyDecoderConfig& Config() const { return config_; }

 private:
  enum class State {
    Ground,
    Esc,           // Esc seen
    CsiStart,      // Esc [ seen, nothing after it yet
    Csi,           // in the parameters or intermediates of a CSI
    Ss3Start,      // Esc O seen
    StringStart,   // Esc ] (or P, X, ^, _) seen, nothing after it yet
    String,        // in a control string
    StringEsc,     // Esc seen inside a control string (Esc \ ends it)
  };

  // Decodes `in` from the ground state.
  void Ground(RawInput in, TimePoint when, std::vector<KeyEvent>& out);

  KeyDecoderConfig config_;
  State state_ = State::Ground;
  TimePoint escWhen_{};
  char32_t introducer_ = 0;  // the character after Esc that began the sequence
};

}  // namespace kelpo
