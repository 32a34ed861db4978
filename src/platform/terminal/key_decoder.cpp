// Key decoding tables and the Esc-prefix (Alt) state machine.
#include "platform/terminal/key_decoder.h"

#include <curses.h>

#include <array>
#include <cstring>

namespace kelpo {

namespace {

struct ExtendedBase {
  std::string_view name;
  int64_t key;
};

constexpr std::array<ExtendedBase, 10> kExtendedBases{{
    {"kUP", KeyUp},
    {"kDN", KeyDown},
    {"kLFT", KeyLeft},
    {"kRIT", KeyRight},
    {"kHOM", KeyHome},
    {"kEND", KeyEnd},
    {"kPRV", KeyPgUp},
    {"kNXT", KeyPgDn},
    {"kIC", KeyInsert},
    {"kDC", KeyDelete},
}};

struct CursesKey {
  int code;
  KeyMapping mapping;
};

constexpr std::array<CursesKey, 31> kCursesKeys{{
    {KEY_UP, {KeyUp, ModNone}},           {KEY_DOWN, {KeyDown, ModNone}},
    {KEY_RIGHT, {KeyRight, ModNone}},     {KEY_LEFT, {KeyLeft, ModNone}},
    {KEY_A1, {KeyUpLeft, ModNone}},       {KEY_A3, {KeyUpRight, ModNone}},
    {KEY_C1, {KeyDownLeft, ModNone}},     {KEY_C3, {KeyDownRight, ModNone}},
    {KEY_B2, {KeyCenter, ModNone}},       {KEY_PPAGE, {KeyPgUp, ModNone}},
    {KEY_NPAGE, {KeyPgDn, ModNone}},      {KEY_HOME, {KeyHome, ModNone}},
    {KEY_END, {KeyEnd, ModNone}},         {KEY_IC, {KeyInsert, ModNone}},
    {KEY_DC, {KeyDelete, ModNone}},       {KEY_HELP, {KeyHelp, ModNone}},
    {KEY_EXIT, {KeyExit, ModNone}},       {KEY_CLEAR, {KeyClear, ModNone}},
    {KEY_CANCEL, {KeyCancel, ModNone}},   {KEY_PRINT, {KeyPrint, ModNone}},
    {KEY_BTAB, {KeyBacktab, ModNone}},    {KEY_ENTER, {KeyEnter, ModNone}},
    {KEY_SR, {KeyUp, ModShift}},          {KEY_SF, {KeyDown, ModShift}},
    {KEY_SLEFT, {KeyLeft, ModShift}},     {KEY_SRIGHT, {KeyRight, ModShift}},
    {KEY_SHOME, {KeyHome, ModShift}},     {KEY_SEND, {KeyEnd, ModShift}},
    {KEY_SIC, {KeyInsert, ModShift}},     {KEY_SDC, {KeyDelete, ModShift}},
    {KEY_SPREVIOUS, {KeyPgUp, ModShift}},
}};

bool IsControl(char32_t c) { return c < U' ' || c == 0x7F; }

// A character key; control characters get Ctrl unless they are Backspace, Tab,
// Enter or Esc.
KeyEvent CharEvent(char32_t c, int64_t mods, TimePoint when) {
  // The test against the space keeps 127 free of Ctrl. The KeyEvent constructor adds Ctrl only
  // when no modifier is given, so it is added here for Alt keys too: Esc then 0x01 gives KeyCtrlA
  // with ModAlt and ModCtrl.
  if (IsControl(c) && c < U' ' && c != KeyBackspace && c != KeyTab && c != KeyEnter &&
      c != KeyEsc) {
    mods |= ModCtrl;
  }
  return KeyEvent(KeyRune, c, mods, when);
}

KeyEvent MappingEvent(const KeyMapping& m, int64_t extraMods, TimePoint when) {
  if (m.key < KeyRune) {
    // Backspace and Enter from function-key codes read as their characters.
    return CharEvent(static_cast<char32_t>(m.key), m.mods | extraMods, when);
  }
  return KeyEvent(m.key, 0, m.mods | extraMods, when);
}

}  // namespace

int64_t BackspaceKeyFromKbs(const char* kbs) {
  // The whole string must be a single backspace character; null, empty and longer strings fall
  // through to 127.
  if (kbs != nullptr && std::strcmp(kbs, "\b") == 0) return KeyBackspace;
  return KeyBackspace2;
}

int64_t XtermModifiers(int param) {
  if (param < 2 || param > 8) return ModNone;
  // The parameter is one more than the sum of its bits: 6 gives 5, which is Shift and Ctrl. The
  // bits are translated one by one because ModMask numbers them differently (Alt is 2 here but 4
  // there).
  const int bits = param - 1;  // xterm: 1 Shift, 2 Alt, 4 Ctrl
  int64_t mods = ModNone;
  if (bits & 1) mods |= ModShift;
  if (bits & 2) mods |= ModAlt;
  if (bits & 4) mods |= ModCtrl;
  return mods;
}

std::vector<std::string> ExtendedKeyNames() {
  std::vector<std::string> names;
  // Seven names for each base, one for each parameter from 2 to 8, so 70 in all.
  names.reserve(kExtendedBases.size() * 7);
  for (const auto& base : kExtendedBases) {
    for (int param = 2; param <= 8; ++param) {
      names.push_back(std::string(base.name) + std::to_string(param));
    }
  }
  return names;
}

std::optional<KeyMapping> ParseExtendedKeyName(std::string_view capName) {
  for (const auto& base : kExtendedBases) {
    // The name must be a base plus exactly one character: "kUP5" passes for "kUP", while "kUP" and
    // "kUP10" match nothing.
    if (capName.size() != base.name.size() + 1 || !capName.starts_with(base.name)) continue;
    const char digit = capName.back();
    if (digit < '2' || digit > '8') return std::nullopt;
    return KeyMapping{base.key, XtermModifiers(digit - '0')};
  }
  return std::nullopt;
}

std::optional<KeyMapping> DecodeCursesKey(int code, const KeyDecoderConfig& config) {
  if (auto it = config.extendedKeys.find(code); it != config.extendedKeys.end()) {
    return it->second;
  }
  if (code == KEY_BACKSPACE) return KeyMapping{config.backspaceKey, ModNone};
  // KEY_F(64) shares its value with KEY_DL, so curses reports F1 to F63.
  if (code >= KEY_F(1) && code <= KEY_F(63)) {
    // Both ranges are consecutive, so the offset carries over: KEY_F(5) gives KeyF1 + 4 = 283.
    return KeyMapping{KeyF1 + (code - KEY_F(1)), ModNone};
  }
  if (code == KEY_SNEXT) return KeyMapping{KeyPgDn, ModShift};
  for (const auto& k : kCursesKeys) {
    if (k.code == code) return k.mapping;
  }
  return std::nullopt;
}

KeyDecoder::KeyDecoder(KeyDecoderConfig config) : config_(std::move(config)) {}

namespace {

bool IsStringIntroducer(char32_t c) {
  return c == U']' || c == U'P' || c == U'X' || c == U'^' || c == U'_';
}

}  // namespace

void KeyDecoder::Ground(RawInput in, TimePoint when, std::vector<KeyEvent>& out) {
  if (in.isKeyCode) {
    // A code without a mapping is consumed and yields no event.
    if (auto mapping = DecodeCursesKey(static_cast<int>(in.value), config_)) {
      out.push_back(MappingEvent(*mapping, ModNone, when));
    }
    return;
  }
  const auto c = static_cast<char32_t>(in.value);
  if (c == KeyEsc) {
    state_ = State::Esc;
    // Kept because the key this Esc leads to, plain or with Alt, is stamped with the time of the
    // Esc and not of the input that completes it.
    escWhen_ = when;
    return;
  }
  out.push_back(CharEvent(c, ModNone, when));
}

// Makes one state transition per input. A branch that consumes the input returns; one that breaks
// out of the switch abandons the sequence and lets the tail decode the same input from the ground
// state.
std::vector<KeyEvent> KeyDecoder::Feed(RawInput in, TimePoint when) {
  std::vector<KeyEvent> out;
  const auto c = static_cast<char32_t>(in.value);
  const bool isChar = !in.isKeyCode;
  switch (state_) {
    case State::Ground:
      Ground(in, when, out);
      return out;

    case State::Esc:
      if (!isChar) {
        state_ = State::Ground;
        // Alt is added to the modifiers the mapping already has, so Esc then KEY_SLEFT gives Left
        // with Shift and Alt. For a code that is not a key, the Esc is still reported alone.
        if (auto mapping = DecodeCursesKey(static_cast<int>(in.value), config_)) {
          out.push_back(MappingEvent(*mapping, ModAlt, escWhen_));
        } else {
          out.push_back(CharEvent(KeyEsc, ModNone, escWhen_));
        }
        return out;
      }
      if (c == KeyEsc) {
        // Two Escs in a row read as one Esc key; the second may start an Alt key.
        out.push_back(CharEvent(KeyEsc, ModNone, escWhen_));
        // The state stays Esc, now timed from the second one: Esc Esc a gives a plain Esc and then
        // Alt+a.
        escWhen_ = when;
        return out;
      }
      if (c == U'[' || c == U'O' || IsStringIntroducer(c)) {
        introducer_ = c;
        // Each introducer gets a start state of its own, so that Flush can tell a lone Esc [ from
        // a sequence that already has content.
        state_ = c == U'[' ? State::CsiStart : c == U'O' ? State::Ss3Start : State::StringStart;
        return out;
      }
      state_ = State::Ground;
      out.push_back(CharEvent(c, ModAlt, escWhen_));
      return out;

    case State::CsiStart:
    case State::Csi:
      // Parameters 0x30-0x3F and intermediates 0x20-0x2F go on; a final byte
      // 0x40-0x7E ends the sequence, which is dropped.
      if (isChar && c >= 0x20 && c <= 0x3F) {
        // Leaving CsiStart stops Flush from reporting Alt+[ from now on. In Esc [ 1 ; 9 A the
        // characters 1, ; and 9 stay here, and A (0x41) ends the sequence with no event.
        state_ = State::Csi;
        return out;
      }
      if (isChar && c >= 0x40 && c <= 0x7E) {
        state_ = State::Ground;
        return out;
      }
      break;

    case State::Ss3Start:
      // One printable character completes the sequence, so there is no state for a longer one.
      if (isChar && c >= 0x20 && c <= 0x7E) {
        state_ = State::Ground;
        return out;
      }
      break;

    case State::StringStart:
    case State::String:
      if (isChar && c == 0x07) {  // BEL ends an OSC string
        state_ = State::Ground;
        return out;
      }
      if (isChar && c == KeyEsc) {
        state_ = State::StringEsc;
        return out;
      }
      if (isChar && c >= 0x20 && c != 0x7F) {
        state_ = State::String;
        return out;
      }
      break;

    case State::StringEsc:
      if (isChar && c == U'\\') {
        state_ = State::Ground;
        return out;
      }
      // An Esc that does not end the string begins something new.
      state_ = State::Esc;
      // Esc becomes the current state with this input's predecessor already consumed, so only the
      // timestamp is missing; the time of the present input stands in for it.
      escWhen_ = when;
      // The recursion is one level deep, since the Esc state handles each input without calling
      // Feed. Esc ] x Esc a drops the string and yields Alt+a.
      return Feed(in, when);
  }
  // Anything else ends the sequence unseen and is decoded as itself.
  state_ = State::Ground;
  // Esc [ followed by 0x03 yields only Ctrl-C. An Esc inside a CSI also arrives here and starts a
  // new pending Esc.
  Ground(in, when, out);
  return out;
}

std::optional<KeyEvent> KeyDecoder::Flush() {
  switch (state_) {
    case State::Esc:
      state_ = State::Ground;
      // Without this a lone Esc press would stay pending until the next key and turn that key into
      // an Alt key.
      return CharEvent(KeyEsc, ModNone, escWhen_);
    case State::CsiStart:
    case State::Ss3Start:
    case State::StringStart:
      // Typed as Alt and that character, with nothing after it.
      state_ = State::Ground;
      // Returning to the ground state gives up on the sequence: characters that arrive after this
      // are decoded as ordinary keys.
      return CharEvent(introducer_, ModAlt, escWhen_);
    // Ground has nothing pending. Csi, String and StringEsc keep their state, so the rest of a
    // sequence split across bursts is still dropped and not typed as text.
    default:
      return std::nullopt;
  }
}

}  // namespace kelpo
