// UTF-8 decoding and encoding. Invalid input decodes byte by byte to U+FFFD, and code points
// that UTF-8 cannot carry encode as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace kelpo {

inline constexpr char32_t kReplacementChar = 0xFFFD;

std::u32string DecodeUtf8(std::string_view s);
// Decodes the character starting at byte i (below s.size()) and moves i past it.
char32_t DecodeUtf8At(std::string_view s, size_t& i);
// Appends one code point.
void AppendUtf8(std::string& out, char32_t c);
std::string EncodeUtf8(char32_t c);
std::string EncodeUtf8(std::u32string_view s);

// `text` as valid UTF-8: its UTF-8 sequences kept, and each byte that is not part of one
// taken as the Latin-1 character of that value (what a reader that writes escapes such as
// "\N" or "\_" as single bytes meant by them).
std::string Latin1Repaired(std::string_view text);

// `text` with every control character (C0, DEL and, UTF-8 encoded, C1) replaced by "?", so
// that text from outside (a server's answer) can be printed without driving the terminal.
std::string ControlsReplaced(std::string_view text);

// Text from outside reduced to printable ASCII (32 to 126), every other byte shown as "?",
// cut after `maxBytes` with "..." after it: for short quotes of a server's answer in a message.
std::string PrintableAscii(std::string_view text, size_t maxBytes = 80);

// `text` with every byte outside printable ASCII written as "\xNN" (two lower-case hex
// digits): binary keys quoted exactly in a message.
std::string HexEscaped(std::string_view text);

// How many terminal columns a character takes: 0 for combining marks and other characters
// drawn with the one before (zero-width joiners, variation selectors, direction marks),
// 2 for East Asian wide and fullwidth characters and emoji, 1 for everything else. A
// compact table of the main ranges; a terminal's own table may differ at the edges.
int CellWidth(char32_t c);

}  // namespace kelpo
