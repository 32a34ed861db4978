// LayoutFlag: the alignment groups and their values, the flag operations, and the
// two small enumerations.
#include "toolkit/layout_flags.h"

#include <gtest/gtest.h>

namespace kelpo::toolkit {
namespace {

// Checks a flag word whose low two bits hold the horizontal alignment and whose next two hold the
// vertical one. The first tests pin the raw values and how each group is read back; the later ones
// check that changing one group leaves the other intact. The operations return a new value, so
// they chain on const flags.
TEST(LayoutFlagTest, NamedValues) {
  EXPECT_EQ(AlignHLeft, 1);
  EXPECT_EQ(AlignHRight, 2);
  EXPECT_EQ(AlignHCenter, 3);
  EXPECT_EQ(AlignVTop, 4);
  EXPECT_EQ(AlignVBottom, 8);
  EXPECT_EQ(AlignVCenter, 12);
  EXPECT_EQ(LinearLayoutVertical, 0);
  EXPECT_EQ(LinearLayoutHorizontal, 1);
  EXPECT_EQ(MenuTypeHorizontal, 0);
  EXPECT_EQ(MenuTypeVertical, 1);
}

TEST(LayoutFlagTest, AlignmentGroups) {
  struct Case {
    int64_t flag;
    int64_t h;
    int64_t v;
  };
  // Higher bits must not leak into the groups: 0xF0 | 6 still reads as 2 (right) and 4 (top).
  const Case cases[] = {
      {15, 3, 12}, {5, 1, 4}, {0, 0, 0},        {AlignHRight | AlignVBottom, 2, 8},
      {12, 0, 12}, {3, 3, 0}, {0xF0 | 6, 2, 4},
  };
  for (const auto& c : cases) {
    const LayoutFlag f(c.flag);
    EXPECT_EQ(f.AlignH(), c.h) << c.flag;
    EXPECT_EQ(f.AlignV(), c.v) << c.flag;
    EXPECT_TRUE(f.IsAlignH(c.h)) << c.flag;
    EXPECT_TRUE(f.IsAlignV(c.v)) << c.flag;
  }
  // Center is both bits of its group, so a plain bit test for Left would match 3. The whole group
  // has to be equal.
  EXPECT_FALSE(LayoutFlag(AlignHCenter).IsAlignH(AlignHLeft));
  EXPECT_FALSE(LayoutFlag(AlignVCenter).IsAlignV(AlignVBottom));
}

TEST(LayoutFlagTest, SettingAndClearing) {
  const LayoutFlag f = LayoutFlag(0).Add(AlignHRight).Add(AlignVBottom);
  EXPECT_EQ(f, 10);
  EXPECT_EQ(f.Remove(AlignHRight), AlignVBottom);
  EXPECT_EQ(LayoutFlag(15).ClearAlignH(), 12);
  EXPECT_EQ(LayoutFlag(15).ClearAlignV(), 3);
  EXPECT_EQ(LayoutFlag(15).ClearAllAlign(), 0);
  // A position replaces both groups. Merely or-ing 5 into 15 would leave 15.
  EXPECT_EQ(LayoutFlag(15).SetTopLeft(), 5);
  EXPECT_EQ(LayoutFlag(5).SetBottomCenter(), AlignHCenter | AlignVBottom);
  EXPECT_EQ(LayoutFlag(15).ClearAll(), 0);
}

TEST(LayoutFlagTest, SizeGroupLeavesAlignmentAlone) {
  for (int64_t align : {0, 5, 10, 15}) {
    const LayoutFlag f(align);
    for (const LayoutFlag g : {f.SetSizeFull(), f.SetSizeWrap(), f.SetSizeFull().ClearSizeW(),
                               f.SetSizeWrap().ClearSizeH(), f.SetSizeFull().ClearAllSize()}) {
      EXPECT_EQ(g.AlignH(), f.AlignH()) << align;
      EXPECT_EQ(g.AlignV(), f.AlignV()) << align;
    }
    EXPECT_NE(f.SetSizeFull(), f.SetSizeWrap());
    // Clearing the size restores the exact starting value, so no stray size bit remains.
    EXPECT_EQ(f.SetSizeWrap().ClearAllSize(), f);
  }
}

}  // namespace
}  // namespace kelpo::toolkit
