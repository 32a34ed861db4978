// CellStyle: the colours and attributes of one terminal cell.
#pragma once

#include <cstdint>

namespace kelpo {

// A colour: the terminal's default, a palette index (0-255) or a 24-bit RGB value.
struct Color {
  enum class Kind : uint8_t { Default, Palette, Rgb };
  Kind kind = Kind::Default;
  uint32_t value = 0;  // palette index, or 0xRRGGBB

  static constexpr Color Default() { return {}; }
  // The index is stored unchecked; CursesColor turns one above 255 into the terminal's default.
  static constexpr Color Palette(uint32_t index) { return {Kind::Palette, index}; }
  // The mask drops the top byte, so 0xFF102030 and 0x102030 give equal colours.
  static constexpr Color Rgb(uint32_t rgb) { return {Kind::Rgb, rgb & 0xFFFFFFu}; }

  // Compares the kind as well as the value: palette entry 1 and RGB 0x000001 differ.
  constexpr bool operator==(const Color&) const = default;
};

// Attribute bits.
enum AttrMask : uint32_t {
  AttrNone = 0,
  AttrBold = 1u << 0,
  AttrBlink = 1u << 1,
  AttrReverse = 1u << 2,
  AttrUnderline = 1u << 3,
  AttrDim = 1u << 4,
  AttrItalic = 1u << 5,
};

// An immutable value: the methods that change something return a new style, so calls can be
// chained and a shared style stays as it was.
class CellStyle {
 public:
  constexpr CellStyle() = default;
  constexpr CellStyle(Color fg, Color bg, uint32_t attrs = AttrNone)
      : fg_(fg), bg_(bg), attrs_(attrs) {}

  constexpr Color Fg() const { return fg_; }
  constexpr Color Bg() const { return bg_; }
  constexpr uint32_t Attrs() const { return attrs_; }
  // True only when every bit asked for is set: Has(AttrBold | AttrDim) needs both, and
  // Has(AttrNone) is true for any style.
  constexpr bool Has(uint32_t attr) const { return (attrs_ & attr) == attr; }

  constexpr CellStyle Foreground(Color c) const { return {c, bg_, attrs_}; }
  constexpr CellStyle Background(Color c) const { return {fg_, c, attrs_}; }
  // Replaces the whole mask, unlike Bold and the others below, which change one bit and keep the
  // rest.
  constexpr CellStyle Attributes(uint32_t a) const { return {fg_, bg_, a}; }

  constexpr CellStyle Bold(bool on) const { return With(AttrBold, on); }
  constexpr CellStyle Blink(bool on) const { return With(AttrBlink, on); }
  constexpr CellStyle Reverse(bool on) const { return With(AttrReverse, on); }
  constexpr CellStyle Underline(bool on) const { return With(AttrUnderline, on); }
  constexpr CellStyle Dim(bool on) const { return With(AttrDim, on); }
  constexpr CellStyle Italic(bool on) const { return With(AttrItalic, on); }

  constexpr bool operator==(const CellStyle&) const = default;

 private:
  constexpr CellStyle With(uint32_t attr, bool on) const {
    // With bold and reverse set (1 | 4 = 5), Reverse(false) gives 5 & ~4 = 1, leaving bold alone.
    return {fg_, bg_, on ? (attrs_ | attr) : (attrs_ & ~attr)};
  }

  Color fg_;
  Color bg_;
  uint32_t attrs_ = AttrNone;
};

// The application's default style: yellow (palette 11) on the terminal's default background.
inline constexpr CellStyle DefaultAppStyle() {
  return CellStyle().Foreground(Color::Palette(11));
}

}  // namespace kelpo
