// Colour mapping for terminals with 0, 8, 16, 256 and 2^24 colours.
#include "platform/terminal/color_map.h"

#include <gtest/gtest.h>

namespace kelpo {
namespace {

// Maps palette numbers to RGB and colours to the number curses gets, as far as the terminal's
// colour count allows. Numbers 16 to 231 form a cube with six levels per channel: 67 is 16 + 36*1
// + 6*2 + 3, which gives 5F, 87, AF. From 232 on, greys rise from 08 in steps of 10.
TEST(ColorMap, PaletteRgbFollowsTheXtermPalette) {
  EXPECT_EQ(PaletteRgb(0), 0x000000u);
  EXPECT_EQ(PaletteRgb(11), 0xFFFF00u);
  EXPECT_EQ(PaletteRgb(16), 0x000000u);
  EXPECT_EQ(PaletteRgb(196), 0xFF0000u);
  EXPECT_EQ(PaletteRgb(67), 0x5F87AFu);
  EXPECT_EQ(PaletteRgb(231), 0xFFFFFFu);
  EXPECT_EQ(PaletteRgb(232), 0x080808u);
  EXPECT_EQ(PaletteRgb(255), 0xEEEEEEu);
}

// The result -1 is the terminal's default colour. With 8 colours a bright number loses 8, so 11
// becomes 3. RGB on 256 colours picks from the cube and the greys, which is why red gives 196 and
// not 9, and 0x808080 gives 244 (8 + 12*10 = 128).
TEST(ColorMap, CursesColor) {
  // With 2^24 colours the number is the RGB value itself, but palette 3 stays 3 while 11 turns
  // into 0xFFFF00.
  const int kDirect = 1 << 24;
  const struct {
    const char* what;
    Color color;
    int colors;
    int want;
  } cases[] = {
      {"default", Color::Default(), 256, -1},
      {"no colours", Color::Palette(11), 0, -1},
      {"no colours rgb", Color::Rgb(0xFF0000), 0, -1},
      {"palette in range", Color::Palette(11), 256, 11},
      {"palette 11 on 16", Color::Palette(11), 16, 11},
      {"palette 11 on 8", Color::Palette(11), 8, 3},
      {"palette 8 on 8", Color::Palette(8), 8, 0},
      {"palette 15 on 8", Color::Palette(15), 8, 7},
      {"palette 3 on 8", Color::Palette(3), 8, 3},
      {"cube on 256", Color::Palette(200), 256, 200},
      {"cube red on 16", Color::Palette(196), 16, 9},
      {"cube red on 8", Color::Palette(196), 8, 1},
      {"grey on 8", Color::Palette(250), 8, 7},
      {"out of palette", Color::Palette(300), 256, -1},
      {"rgb red on 256", Color::Rgb(0xFF0000), 256, 196},
      {"rgb grey on 256", Color::Rgb(0x808080), 256, 244},
      {"rgb near-white on 256", Color::Rgb(0xFEFEFE), 256, 231},
      {"rgb yellow on 16", Color::Rgb(0xFFFF10), 16, 11},
      {"rgb yellow on 8", Color::Rgb(0xFFFF10), 8, 3},
      {"rgb direct", Color::Rgb(0x123456), kDirect, 0x123456},
      {"palette low direct", Color::Palette(3), kDirect, 3},
      {"palette bright direct", Color::Palette(11), kDirect, 0xFFFF00},
      {"palette cube direct", Color::Palette(67), kDirect, 0x5F87AF},
  };
  for (const auto& tc : cases) EXPECT_EQ(CursesColor(tc.color, tc.colors), tc.want) << tc.what;
}

}  // namespace
}  // namespace kelpo
