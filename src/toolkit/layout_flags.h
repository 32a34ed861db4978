// LayoutFlag: the bit set layouts use to place a child in its slot, and the
// two small enumerations of layout orientation and menu shape.
#pragma once

#include <cstdint>

namespace kelpo::toolkit {

enum LinearLayoutOrient : int64_t {
  LinearLayoutVertical = 0,
  LinearLayoutHorizontal = 1,
};

enum MenuType : int64_t {
  MenuTypeHorizontal = 0,
  MenuTypeVertical = 1,
};

class LayoutFlag {
 public:
  constexpr LayoutFlag() = default;
  constexpr LayoutFlag(int64_t v) : v_(v) {}  // NOLINT: a flag is an integer
  constexpr operator int64_t() const { return v_; }

  // Horizontal group: flag AND 3. Vertical group: flag AND 12.
  constexpr LayoutFlag AlignH() const { return v_ & 3; }
  constexpr LayoutFlag AlignV() const { return v_ & 12; }

  constexpr LayoutFlag Add(LayoutFlag f) const { return v_ | f.v_; }
  constexpr LayoutFlag Remove(LayoutFlag f) const { return v_ & ~f.v_; }
  constexpr bool IsAlignH(LayoutFlag f) const { return AlignH().v_ == (f.v_ & 3); }
  constexpr bool IsAlignV(LayoutFlag f) const { return AlignV().v_ == (f.v_ & 12); }
  constexpr LayoutFlag ClearAlignH() const { return v_ & ~int64_t{3}; }
  constexpr LayoutFlag ClearAlignV() const { return v_ & ~int64_t{12}; }
  constexpr LayoutFlag ClearAllAlign() const { return v_ & ~int64_t{15}; }
  constexpr LayoutFlag SetTopLeft() const;
  constexpr LayoutFlag SetBottomCenter() const;
  // Size group (bits 4-7): full or wrap per axis. Nothing in the program reads it.
  constexpr LayoutFlag SetSizeFull() const { return (v_ & ~int64_t{0xF0}) | 0x30; }
  constexpr LayoutFlag SetSizeWrap() const { return (v_ & ~int64_t{0xF0}) | 0xC0; }
  constexpr LayoutFlag ClearSizeW() const { return v_ & ~int64_t{0x50}; }
  constexpr LayoutFlag ClearSizeH() const { return v_ & ~int64_t{0xA0}; }
  constexpr LayoutFlag ClearAllSize() const { return v_ & ~int64_t{0xF0}; }
  constexpr LayoutFlag ClearAll() const { return 0; }

 private:
  int64_t v_ = 0;
};

inline constexpr int64_t AlignHLeft = 1;
inline constexpr int64_t AlignHRight = 2;
inline constexpr int64_t AlignHCenter = 3;
inline constexpr int64_t AlignVTop = 4;
inline constexpr int64_t AlignVBottom = 8;
inline constexpr int64_t AlignVCenter = 12;

constexpr LayoutFlag LayoutFlag::SetTopLeft() const {
  return ClearAllAlign().Add(AlignHLeft | AlignVTop);
}
constexpr LayoutFlag LayoutFlag::SetBottomCenter() const {
  return ClearAllAlign().Add(AlignHCenter | AlignVBottom);
}

}  // namespace kelpo::toolkit
