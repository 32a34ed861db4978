// Key decoding: characters, curses key codes, Esc prefixes and extended key names.
#include "platform/terminal/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelpo {
namespace {

// Feeds raw curses input to a KeyDecoder and compares the key events that come out by key,
// character and modifiers. Feed returns the events an input completes, which may be none: an Esc
// is held back because it may be the start of an Alt key or of an escape sequence. Flush says that
// nothing more follows for now and releases a held Esc. Most tests use a new decoder for each
// case, since a pending Esc or sequence would otherwise reach into the next one.
struct Expect {
  int64_t key;
  char32_t rune;
  int64_t mods;
};

// Uses EXPECT, so one failure reports all three parts that differ. Callers check the number of
// events first, as evs[0] must exist.
void ExpectKey(const KeyEvent& ev, const Expect& want, const std::string& what) {
  EXPECT_EQ(ev.Key(), want.key) << what;
  EXPECT_EQ(ev.Rune(), want.rune) << what;
  EXPECT_EQ(ev.Modifiers(), want.mods) << what;
}

// Feeds every input, then flushes, collecting all events.
std::vector<KeyEvent> DecodeAll(KeyDecoder& dec, const std::vector<RawInput>& inputs) {
  std::vector<KeyEvent> out;
  for (const auto& in : inputs) {
    for (auto& ev : dec.Feed(in)) out.push_back(ev);
  }
  // Without the flush, an Esc at the end of the input would stay in the decoder and be missing
  // from the result.
  if (auto esc = dec.Flush()) out.push_back(*esc);
  return out;
}

// Control characters become Ctrl keys with ModCtrl, while 8, 9, 13 and 127 are keys of their own
// without a modifier. 10 is Ctrl-J and not Enter. The character is kept in the event in each case.
TEST(KeyDecoder, SingleCharacters) {
  const struct {
    char32_t c;
    Expect want;
  } cases[] = {
      {U'a', {KeyRune, U'a', ModNone}},
      {U'Z', {KeyRune, U'Z', ModNone}},
      {U' ', {KeyRune, U' ', ModNone}},
      {U'~', {KeyRune, U'~', ModNone}},
      {U'\u00e9', {KeyRune, U'\u00e9', ModNone}},
      {U'\u2500', {KeyRune, U'\u2500', ModNone}},
      {U'\U0001F600', {KeyRune, U'\U0001F600', ModNone}},
      {0, {KeyCtrlSpace, 0, ModCtrl}},
      {1, {KeyCtrlA, 1, ModCtrl}},
      {3, {KeyCtrlC, 3, ModCtrl}},
      {8, {KeyBackspace, 8, ModNone}},
      {9, {KeyTab, 9, ModNone}},
      {10, {KeyCtrlJ, 10, ModCtrl}},
      {13, {KeyEnter, 13, ModNone}},
      {21, {KeyCtrlU, 21, ModCtrl}},
      {28, {KeyCtrlBackslash, 28, ModCtrl}},
      {31, {KeyCtrlUnderscore, 31, ModCtrl}},
      {127, {KeyBackspace2, 127, ModNone}},
  };
  for (const auto& tc : cases) {
    KeyDecoder dec;
    auto evs = DecodeAll(dec, {RawInput::Char(tc.c)});
    ASSERT_EQ(evs.size(), 1u) << "char " << static_cast<uint32_t>(tc.c);
    ExpectKey(evs[0], tc.want, "char " + std::to_string(static_cast<uint32_t>(tc.c)));
  }
}

// Keys without a character have the character 0, but KEY_ENTER carries 13 like the typed Enter. A
// shifted code becomes the plain key with ModShift. Function keys are numbered in a row, so F63 is
// KeyF1 + 62.
TEST(KeyDecoder, CursesKeyCodes) {
  const struct {
    int code;
    Expect want;
  } cases[] = {
      {KEY_UP, {KeyUp, 0, ModNone}},           {KEY_DOWN, {KeyDown, 0, ModNone}},
      {KEY_LEFT, {KeyLeft, 0, ModNone}},       {KEY_RIGHT, {KeyRight, 0, ModNone}},
      {KEY_PPAGE, {KeyPgUp, 0, ModNone}},      {KEY_NPAGE, {KeyPgDn, 0, ModNone}},
      {KEY_HOME, {KeyHome, 0, ModNone}},       {KEY_END, {KeyEnd, 0, ModNone}},
      {KEY_IC, {KeyInsert, 0, ModNone}},       {KEY_DC, {KeyDelete, 0, ModNone}},
      {KEY_BTAB, {KeyBacktab, 0, ModNone}},    {KEY_F(1), {KeyF1, 0, ModNone}},
      {KEY_F(12), {KeyF12, 0, ModNone}},       {KEY_F(13), {KeyF1 + 12, 0, ModNone}},
      {KEY_F(63), {KeyF1 + 62, 0, ModNone}},   {KEY_ENTER, {KeyEnter, 13, ModNone}},
      {KEY_SLEFT, {KeyLeft, 0, ModShift}},     {KEY_SRIGHT, {KeyRight, 0, ModShift}},
      {KEY_SR, {KeyUp, 0, ModShift}},          {KEY_SF, {KeyDown, 0, ModShift}},
      {KEY_SDC, {KeyDelete, 0, ModShift}},     {KEY_SNEXT, {KeyPgDn, 0, ModShift}},
      {KEY_SPREVIOUS, {KeyPgUp, 0, ModShift}}, {KEY_A1, {KeyUpLeft, 0, ModNone}},
      {KEY_C3, {KeyDownRight, 0, ModNone}},
  };
  for (const auto& tc : cases) {
    KeyDecoder dec;
    auto evs = DecodeAll(dec, {RawInput::Code(tc.code)});
    ASSERT_EQ(evs.size(), 1u) << "code " << tc.code;
    ExpectKey(evs[0], tc.want, "code " + std::to_string(tc.code));
  }
}

// Mouse, resize and an unknown code are swallowed without an event. One decoder takes all three,
// so none of them may leave a state behind.
TEST(KeyDecoder, CodesThatAreNotKeysYieldNothing) {
  KeyDecoder dec;
  EXPECT_TRUE(DecodeAll(dec, {RawInput::Code(KEY_MOUSE)}).empty());
  EXPECT_TRUE(DecodeAll(dec, {RawInput::Code(KEY_RESIZE)}).empty());
  EXPECT_TRUE(DecodeAll(dec, {RawInput::Code(0777)}).empty());
}

// The terminal's kbs text tells which character its backspace key sends: 8 or 127. Without such a
// text 127 is assumed.
TEST(KeyDecoder, BackspaceFollowsKbs) {
  EXPECT_EQ(BackspaceKeyFromKbs("\b"), KeyBackspace);
  EXPECT_EQ(BackspaceKeyFromKbs("\x7f"), KeyBackspace2);
  EXPECT_EQ(BackspaceKeyFromKbs(nullptr), KeyBackspace2);

  for (int64_t bs : {KeyBackspace, KeyBackspace2}) {
    KeyDecoderConfig cfg;
    cfg.backspaceKey = bs;
    KeyDecoder dec(cfg);
    auto evs = DecodeAll(dec, {RawInput::Code(KEY_BACKSPACE)});
    ASSERT_EQ(evs.size(), 1u);
    // KEY_BACKSPACE itself does not say which one was meant, so the configured key decides, and
    // the character in the event has the same number as the key.
    ExpectKey(evs[0], {bs, static_cast<char32_t>(bs), ModNone}, "backspace");
  }
}

// An Esc joins the input that follows it and adds ModAlt to the modifiers already there. A second
// Esc releases the first as a key and waits in its place, so Esc Esc x gives Esc and Alt+x. A code
// that is no key also releases the Esc and is itself dropped.
TEST(KeyDecoder, EscPrefixMakesAlt) {
  const struct {
    const char* what;
    std::vector<RawInput> in;
    std::vector<Expect> want;
  } cases[] = {
      {"lone Esc", {RawInput::Char(27)}, {{KeyEsc, 27, ModNone}}},
      {"Alt+x", {RawInput::Char(27), RawInput::Char(U'x')}, {{KeyRune, U'x', ModAlt}}},
      {"Alt+Space", {RawInput::Char(27), RawInput::Char(U' ')}, {{KeyRune, U' ', ModAlt}}},
      {"Alt+non-ASCII",
       {RawInput::Char(27), RawInput::Char(U'\u00fc')},
       {{KeyRune, U'\u00fc', ModAlt}}},
      {"Alt+Ctrl-A", {RawInput::Char(27), RawInput::Char(1)}, {{KeyCtrlA, 1, ModAlt | ModCtrl}}},
      {"Alt+Enter", {RawInput::Char(27), RawInput::Char(13)}, {{KeyEnter, 13, ModAlt}}},
      {"Alt+Up", {RawInput::Char(27), RawInput::Code(KEY_UP)}, {{KeyUp, 0, ModAlt}}},
      {"Alt+Shift+Left",
       {RawInput::Char(27), RawInput::Code(KEY_SLEFT)},
       {{KeyLeft, 0, ModAlt | ModShift}}},
      {"Esc Esc", {RawInput::Char(27), RawInput::Char(27)}, {{KeyEsc, 27, 0}, {KeyEsc, 27, 0}}},
      {"Esc Esc x",
       {RawInput::Char(27), RawInput::Char(27), RawInput::Char(U'x')},
       {{KeyEsc, 27, 0}, {KeyRune, U'x', ModAlt}}},
      {"Esc then non-key code", {RawInput::Char(27), RawInput::Code(KEY_MOUSE)}, {{KeyEsc, 27, 0}}},
      {"x then Esc",
       {RawInput::Char(U'x'), RawInput::Char(27)},
       {{KeyRune, U'x', 0}, {KeyEsc, 27, 0}}},
      {"Alt+a then b",
       {RawInput::Char(27), RawInput::Char(U'a'), RawInput::Char(U'b')},
       {{KeyRune, U'a', ModAlt}, {KeyRune, U'b', 0}}},
  };
  for (const auto& tc : cases) {
    KeyDecoder dec;
    auto evs = DecodeAll(dec, tc.in);
    ASSERT_EQ(evs.size(), tc.want.size()) << tc.what;
    for (size_t i = 0; i < evs.size(); ++i) ExpectKey(evs[i], tc.want[i], tc.what);
    // After the flush in DecodeAll no Esc may be left waiting, whatever came before.
    EXPECT_FALSE(dec.EscPending()) << tc.what;
  }
}

TEST(KeyDecoder, EscWaitsUntilFlush) {
  KeyDecoder dec;
  EXPECT_TRUE(dec.Feed(RawInput::Char(27)).empty());
  EXPECT_TRUE(dec.EscPending());
  auto esc = dec.Flush();
  ASSERT_TRUE(esc.has_value());
  EXPECT_EQ(esc->Key(), KeyEsc);
  // The first Flush took the Esc out, so it cannot be delivered a second time.
  EXPECT_FALSE(dec.Flush().has_value());
}

// The digit is 1 plus the sum of Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl, 4 is Shift and Alt, and
// 8 is all three. 1 would mean no modifier and 9 is out of range, so both are refused, as is a
// name with no digit or two.
TEST(KeyDecoder, ExtendedKeyNames) {
  const struct {
    const char* name;
    std::optional<KeyMapping> want;
  } cases[] = {
      {"kUP5", KeyMapping{KeyUp, ModCtrl}},
      {"kDN2", KeyMapping{KeyDown, ModShift}},
      {"kLFT3", KeyMapping{KeyLeft, ModAlt}},
      {"kRIT4", KeyMapping{KeyRight, ModShift | ModAlt}},
      {"kHOM6", KeyMapping{KeyHome, ModShift | ModCtrl}},
      {"kEND7", KeyMapping{KeyEnd, ModAlt | ModCtrl}},
      {"kPRV5", KeyMapping{KeyPgUp, ModCtrl}},
      {"kNXT5", KeyMapping{KeyPgDn, ModCtrl}},
      {"kIC3", KeyMapping{KeyInsert, ModAlt}},
      {"kDC8", KeyMapping{KeyDelete, ModShift | ModAlt | ModCtrl}},
      {"kUP", std::nullopt},
      {"kUP1", std::nullopt},
      {"kUP9", std::nullopt},
      {"kUP55", std::nullopt},
      {"kDNX", std::nullopt},
      {"kxOUT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& tc : cases) EXPECT_EQ(ParseExtendedKeyName(tc.name), tc.want) << tc.name;

  const auto names = ExtendedKeyNames();
  // Ten key names with the digits 2 to 8 make 70, and the parser must accept each name in the
  // list.
  EXPECT_EQ(names.size(), 70u);
  for (const auto& name : names) EXPECT_TRUE(ParseExtendedKeyName(name).has_value()) << name;
}

TEST(KeyDecoder, ExtendedKeysFromConfigTakePrecedence) {
  KeyDecoderConfig cfg;
  // Codes for such keys differ between terminals, so they come from the configuration. KEY_SLEFT
  // has a built-in meaning, plain Shift+Left, which the entry below must override.
  cfg.extendedKeys[0600] = {KeyUp, ModCtrl};
  cfg.extendedKeys[KEY_SLEFT] = {KeyLeft, ModShift | ModCtrl};
  KeyDecoder dec(cfg);
  auto evs = DecodeAll(dec, {RawInput::Code(0600), RawInput::Code(KEY_SLEFT), RawInput::Char(27),
                             RawInput::Code(0600)});
  // Four inputs give three events, because the Esc merges with the code after it and adds ModAlt
  // to the configured ModCtrl.
  ASSERT_EQ(evs.size(), 3u);
  ExpectKey(evs[0], {KeyUp, 0, ModCtrl}, "Ctrl+Up");
  ExpectKey(evs[1], {KeyLeft, 0, ModShift | ModCtrl}, "Shift+Ctrl+Left");
  ExpectKey(evs[2], {KeyUp, 0, ModCtrl | ModAlt}, "Alt+Ctrl+Up");
}

TEST(KeyDecoder, AltKeyKeepsTheTimeOfTheEsc) {
  KeyDecoder dec;
  const TimePoint t0 = TimePoint(std::chrono::seconds(100));
  const TimePoint t1 = t0 + std::chrono::milliseconds(5);
  EXPECT_TRUE(dec.Feed(RawInput::Char(27), t0).empty());
  auto evs = dec.Feed(RawInput::Char(U'q'), t1);
  ASSERT_EQ(evs.size(), 1u);
  // The Esc was the first part of the key, so its time counts and not that of the q, which came 5
  // ms later.
  EXPECT_EQ(evs[0].When(), t0);
}

// The characters of `bytes`, as curses hands over what it did not take for a key.
std::vector<RawInput> Chars(std::string_view bytes) {
  std::vector<RawInput> in;
  // The loop variable is unsigned because a plain char may be negative from 0x80 on and would turn
  // into a huge character number.
  for (unsigned char b : bytes) in.push_back(RawInput::Char(b));
  return in;
}

// Strings together character runs and key codes, which Chars cannot express on its own.
std::vector<RawInput> Join(std::initializer_list<std::vector<RawInput>> parts) {
  std::vector<RawInput> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Escape sequences curses did not recognise arrive as characters; they are dropped whole
// instead of turning into an Alt key and a run of typed characters.
TEST(KeyDecoder, UnrecognisedSequencesAreDropped) {
  // Each case ends with something that must still be decoded, which shows where the sequence was
  // taken to end. Literals such as "\x07" "b" are split because a hex escape takes in all hex
  // digits that follow, and b is one.
  const struct {
    const char* what;
    std::vector<RawInput> in;
    std::vector<Expect> want;
  } cases[] = {
      {"CSI with a long parameter", Chars("\x1b[" + std::string(300, '7') + "~x"),
       {{KeyRune, U'x', 0}}},
      {"CSI with private parameters and an intermediate", Chars("\x1b[?1;2 qy"),
       {{KeyRune, U'y', 0}}},
      {"CSI without parameters", Chars("\x1b[Qz"), {{KeyRune, U'z', 0}}},
      {"SS3", Chars("\x1bOQa"), {{KeyRune, U'a', 0}}},
      {"OSC ended by BEL", Chars("\x1b]52;c;aGVsbG8=\x07" "b"), {{KeyRune, U'b', 0}}},
      {"OSC ended by ST", Chars("\x1b]11;rgb:0000/0000/0000\x1b\\c"), {{KeyRune, U'c', 0}}},
      {"DCS ended by ST", Chars("\x1bP1$r0m\x1b\\d"), {{KeyRune, U'd', 0}}},
      {"two in a row", Chars("\x1b[99~\x1b[98;5~e"), {{KeyRune, U'e', 0}}},
      {"Esc inside a string starts an Alt key", Chars("\x1b]0;t\x1bq"), {{KeyRune, U'q', ModAlt}}},
      // A control character or a key code ends the sequence and is itself decoded.
      {"Ctrl-C inside a CSI", Chars("\x1b[12\x03" "5~"),
       {{KeyCtrlC, 3, ModCtrl}, {KeyRune, U'5', 0}, {KeyRune, U'~', 0}}},
      {"Ctrl-C inside a string", Chars("\x1b]0;title\x03"), {{KeyCtrlC, 3, ModCtrl}}},
      {"key code inside a CSI", Join({Chars("\x1b[12"), {RawInput::Code(KEY_UP)}}),
       {{KeyUp, 0, 0}}},
      {"Esc inside a CSI begins anew", Chars("\x1b[12\x1bx"), {{KeyRune, U'x', ModAlt}}},
      // With nothing after it, an introducer is the Alt key it was typed as.
      {"Alt+[", Chars("\x1b["), {{KeyRune, U'[', ModAlt}}},
      {"Alt+O", Chars("\x1bO"), {{KeyRune, U'O', ModAlt}}},
      {"Alt+]", Chars("\x1b]"), {{KeyRune, U']', ModAlt}}},
      {"Alt+_", Chars("\x1b_"), {{KeyRune, U'_', ModAlt}}},
  };
  for (const auto& tc : cases) {
    KeyDecoder dec;
    auto evs = DecodeAll(dec, tc.in);
    ASSERT_EQ(evs.size(), tc.want.size()) << tc.what;
    for (size_t i = 0; i < evs.size(); ++i) ExpectKey(evs[i], tc.want[i], tc.what);
    EXPECT_FALSE(dec.EscPending()) << tc.what;
  }
  // A non-ASCII character ends a CSI and is typed.
  KeyDecoder dec;
  // This character is no valid part of a CSI, so the sequence ends without its final character and
  // the digits already seen are dropped.
  auto evs = DecodeAll(dec, Join({Chars("\x1b[1"), {RawInput::Char(U'\u00e9')}}));
  ASSERT_EQ(evs.size(), 1u);
  ExpectKey(evs[0], {KeyRune, U'\u00e9', 0}, "non-ASCII");
}

// A sequence cut between two reads is still dropped whole: the part already seen waits
// over a flush.
TEST(KeyDecoder, SequenceSplitAcrossReadsIsDroppedWhole) {
  KeyDecoder dec;
  for (const auto& in : Chars("\x1b[123;4")) EXPECT_TRUE(dec.Feed(in).empty());
  // Unlike a lone Esc or Esc with just an introducer, a sequence that has begun its parameters
  // yields nothing on a flush. If it were given up here, "56~" would be typed as three characters.
  EXPECT_FALSE(dec.Flush().has_value());
  EXPECT_TRUE(dec.SequencePending());
  for (const auto& in : Chars("56~")) EXPECT_TRUE(dec.Feed(in).empty());
  EXPECT_FALSE(dec.SequencePending());
  auto evs = dec.Feed(RawInput::Char(U'k'));
  ASSERT_EQ(evs.size(), 1u);
  ExpectKey(evs[0], {KeyRune, U'k', 0}, "after the sequence");
}

// 300 copies of Esc [, 300 digits and ~ used to cost seconds; decoding is linear with a
// small constant. The bound is relative, so that a slow or loaded machine (or a sanitizer
// build) changes nothing: the flood takes no longer than four times as many plain characters,
// each of which comes out as a key.
TEST(KeyDecoder, FloodOfLongSequencesDecodesInLinearTime) {
  // One sequence has 303 characters, so the loop below needs 3461 copies to pass 2^20 and adds up
  // to 1048683 inputs.
  std::string one = "\x1b[" + std::string(300, '1') + "~";
  std::vector<RawInput> flood;
  while (flood.size() < (1u << 20)) {
    for (const auto& in : Chars(one)) flood.push_back(in);
  }
  // Without this key the flood would give no event at all, and a decoder stuck inside a sequence
  // would look the same as one that works.
  flood.push_back(RawInput::Char(3));
  // Has exactly as many inputs as the flood, Ctrl-C included, so the two times can be compared
  // directly.
  const std::vector<RawInput> plain(flood.size(), RawInput::Char(U'a'));
  KeyDecoder baseline;
  const auto plainStart = std::chrono::steady_clock::now();
  const size_t keys = DecodeAll(baseline, plain).size();
  const auto plainTime = std::chrono::steady_clock::now() - plainStart;
  // Shows that the comparison run really made a key from each character, so its time is that of
  // full decoding.
  ASSERT_EQ(keys, plain.size());

  KeyDecoder dec;
  const auto start = std::chrono::steady_clock::now();
  auto evs = DecodeAll(dec, flood);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(evs.size(), 1u) << "only the Ctrl-C";
  ExpectKey(evs[0], {KeyCtrlC, 3, ModCtrl}, "Ctrl-C after the flood");
  // The fixed 50 ms absorb a short pause by the system, which could matter when the plain run
  // takes just a few milliseconds.
  EXPECT_LT(elapsed, 4 * plainTime + std::chrono::milliseconds(50))
      << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms, "
      << std::chrono::duration_cast<std::chrono::milliseconds>(plainTime).count()
      << " ms for as many plain characters";
}

}  // namespace
}  // namespace kelpo
