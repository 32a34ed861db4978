// Path joins with Sep and never cleans.
#include "helpers/path.h"

#include <gtest/gtest.h>

namespace kelpo {
namespace {

// Checks that Path puts one Sep between neighbouring parts and alters nothing else, so an empty
// part still gets its separator ("a", "", "b" gives "a//b") and ".." stays in place.
TEST(PathTest, JoinsWithoutCleaning) {
  EXPECT_EQ(Sep, "/");
  EXPECT_EQ(Path("", "data"), "/data");
  EXPECT_EQ(Path("/a/", "b"), "/a//b");
  EXPECT_EQ(Path("/home/u/.config/kelpo", "data"), "/home/u/.config/kelpo/data");
  EXPECT_EQ(Path("a", "", "b"), "a//b");
  EXPECT_EQ(Path("./x", "../y"), "./x/../y");
  EXPECT_EQ(Path("only"), "only");
  EXPECT_EQ(Path(), "");
  std::string dir = "/d";
  EXPECT_EQ(Path(dir, std::string("did:plc:abc") + ".car"), "/d/did:plc:abc.car");
}

}  // namespace
}  // namespace kelpo
