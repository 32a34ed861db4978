// Min and Max of one or more integers.
#include "toolkit/helpers/number_helpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelpo::toolkit {
namespace {

TEST(NumberHelpersTest, MinAndMax) {
  EXPECT_EQ(Min(7), 7);
  EXPECT_EQ(Max(7), 7);
  EXPECT_EQ(Min(3, -2, 9), -2);
  EXPECT_EQ(Max(3, -2, 9), 9);
  EXPECT_EQ(Min(5, 5), 5);
  constexpr int64_t big = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(Max(int64_t{1}, big), big);
  EXPECT_EQ(Min(int64_t{1}, -big), -big);
  static_assert(Max(1, 2, 3) == 3);
}

}  // namespace
}  // namespace kelpo::toolkit
