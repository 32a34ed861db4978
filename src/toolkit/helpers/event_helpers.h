// Classifying key presses by their rune, and comparing key codes and characters.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/terminal/events.h"

namespace kelpo::toolkit {

bool KeyIsSpace(const KeyEvent& ev);
bool KeyIsAlpha(const KeyEvent& ev);
bool KeyIsNumeric(const KeyEvent& ev);
bool KeyIsAlphaNumeric(const KeyEvent& ev);
bool KeyIsSymbol(const KeyEvent& ev);
// Printable ASCII, 32 to 126.
bool KeyIsDisplayable(const KeyEvent& ev);
// Whether the event's key code is one of `codes` (rune and modifiers ignored).
bool IsKey(const KeyEvent& ev, std::initializer_list<int64_t> codes);
// Backspace (8) or Backspace2 (127).
bool IsBS(const KeyEvent& ev);
// Equal under simple lower-case mapping.
bool RuneEqualsNC(char32_t a, char32_t b);

}  // namespace kelpo::toolkit
