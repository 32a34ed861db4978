// Edit distance (with swaps of neighbours) and the choice of the closest known words.
#include "core/edit_distance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpo {
namespace {

TEST(EditDistance, CountsInsertionsDeletionsReplacementsAndSwaps) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  };
  const Case cases[] = {
      {"", "", 0},           {"dump", "dump", 0},      {"", "dump", 4},
      {"dump", "", 4},       {"dmup", "dump", 1},      {"dum", "dump", 1},
      {"dumpp", "dump", 1},  {"damp", "dump", 1},      {"recrods", "records", 1},
      {"whos", "whois", 1},  {"ab", "ba", 1},          {"abc", "ca", 3},
      {"kitten", "sitting", 3}, {"diff", "dump", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance);
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance);
  }
}

TEST(ClosestWords, OnlySlipsAreSuggestedTheClosestFirstAndAllTies) {
  const std::vector<std::string> commands = {"ui", "dump", "diff", "follow", "lint",
                                             "show", "verify", "whois", "help"};
  struct Case {
    const char* word;
    std::vector<std::string> closest;
  };
  const Case cases[] = {
      {"dmup", {"dump"}},
      {"folow", {"follow"}},
      {"verfiy", {"verify"}},
      {"dif", {"diff"}},
      {"shw", {"show"}},
      {"hlep", {"help"}},
      {"lnt", {"lint"}},
      {"dumb", {"dump"}},             // one edit wins over two
      {"dimp", {"dump"}},
      {"duff", {"diff"}},             // "dump" is two edits away, "diff" one
      {"dupf", {"dump", "diff"}},     // both two edits away: both, in the order given
      {"x", {}},                      // a word of one byte matches nothing
      {"u", {}},
      {"uj", {"ui"}},
      {"", {}},
      {"dump", {}},                   // the word itself is no suggestion
      {"backup", {}},
      {"completelyelse", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(ClosestWords(c.word, commands), c.closest);
  }
}

}  // namespace
}  // namespace kelpo
