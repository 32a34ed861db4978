// ChunkedVector: the same answers as a plain vector through inserts, erases and
// replacements that split and empty chunks, and earlier copies left as they were.
#include "core/chunked_vector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelpo {
namespace {

// Seven zero-padded digits make string order agree with number order, which the sorted-list test
// below needs: Key(2) is "k0000002" and sorts before Key(10), "k0000010". Without the padding
// "k10" would sort before "k2".
std::string Key(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "k%07d", i);
  return buf;
}

TEST(ChunkedVectorTest, BehavesAsAVectorThroughRandomEditsAndKeepsEarlierCopies) {
  struct Case {
    size_t initial;
    int edits;
    unsigned seed;
  };
  // The starts are an empty list, one item, exactly kChunk items and 3000 items. Each case has its
  // own fixed seed, and std::mt19937 gives the same sequence everywhere, so a failing edit can be
  // repeated.
  for (const Case c : {Case{0, 600, 1}, Case{1, 50, 2}, Case{ChunkedVector<int>::kChunk, 900, 3},
                       Case{3000, 2500, 4}}) {
    SCOPED_TRACE("initial " + std::to_string(c.initial));
    std::vector<std::string> plain;
    for (size_t i = 0; i < c.initial; ++i) plain.push_back(Key(static_cast<int>(i)));
    ChunkedVector<std::string> list(plain);
    std::vector<std::pair<ChunkedVector<std::string>, std::vector<std::string>>> copies;
    std::mt19937 rng(c.seed);
    for (int e = 0; e < c.edits; ++e) {
      const int what = static_cast<int>(rng() % 10);
      // Taken before the edit of this step, at e = 0, 97, 194 and so on; 600 edits give seven
      // pairs. All later edits go to `list` alone, so a chunk changed in place while a copy still
      // shares it shows up in the final loop.
      if (e % 97 == 0) copies.emplace_back(list, plain);
      // Draws 0 to 5 insert, 6 to 8 erase and 9 replaces. An empty list must insert whatever was
      // drawn, because the other branches take a remainder by plain.size(), which would divide by
      // zero. The insert position may equal the size, which appends.
      if (what < 6 || plain.empty()) {
        // Inserts clustered at one place split its chunk again and again.
        const size_t pos = what < 3 ? plain.size() / 2 : rng() % (plain.size() + 1);
        const std::string item = "n" + std::to_string(e);
        plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(pos), item);
        list.Insert(pos, item);
      } else if (what < 9) {
        const size_t pos = rng() % plain.size();
        plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(pos));
        list.Erase(pos);
      } else {
        const size_t pos = rng() % plain.size();
        plain[pos] = "s" + std::to_string(e);
        list.Set(pos, plain[pos]);
      }
      // Only the size is compared after each edit; the contents are compared once, when all edits
      // of the case are done.
      ASSERT_EQ(list.size(), plain.size());
    }
    EXPECT_EQ(list, plain);
    EXPECT_EQ(list.ToVector(), plain);
    for (size_t i = 0; i < plain.size(); i += 7) ASSERT_EQ(list[i], plain[i]) << i;
    // Random access through the iterator.
    if (!plain.empty()) {
      // One jump from the first item to the last, so the iterator has to find its chunk by offset
      // and not by single steps. The distance back to begin() must give the same number.
      auto it = list.begin() + static_cast<std::ptrdiff_t>(plain.size() - 1);
      EXPECT_EQ(*it, plain.back());
      EXPECT_EQ(it - list.begin(), static_cast<std::ptrdiff_t>(plain.size() - 1));
      --it;
      if (plain.size() > 1) {
        EXPECT_EQ(*it, plain[plain.size() - 2]);
      }
    }
    for (const auto& [copy, was] : copies) EXPECT_EQ(copy, was);
  }
}

TEST(ChunkedVectorTest, LowerBoundFindsTheInsertionPlaceOfASortedList) {
  std::vector<std::string> keys;
  // Even numbers only, so Key(2 * i) sits at index i and each odd key falls in a gap. Key(1)
  // belongs before Key(2), at index 1, and Key(1999) lies past the last key, Key(1998), which
  // gives the size, 1000.
  for (int i = 0; i < 2000; i += 2) keys.push_back(Key(i));
  const ChunkedVector<std::string> list(keys);
  EXPECT_EQ(list.LowerBound(Key(0)), 0u);
  EXPECT_EQ(list.LowerBound(Key(1)), 1u);
  EXPECT_EQ(list.LowerBound(Key(1000)), 500u);
  EXPECT_EQ(list.LowerBound(Key(1999)), 1000u);
  EXPECT_EQ(list.LowerBound(std::string("a")), 0u);
  const ChunkedVector<std::string> none;
  EXPECT_EQ(none.LowerBound(Key(3)), 0u);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.begin(), none.end());
}

TEST(ChunkedVectorTest, ErasingEverythingLeavesAnEmptyListThatTakesNewItems) {
  ChunkedVector<std::string> list{"a", "b", "c"};
  list.Erase(1);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "c"}));
  list.Erase(0);
  list.Erase(0);
  EXPECT_TRUE(list.empty());
  // Position 0 is the only valid one in a list that has been emptied; the next insert, at 1,
  // equals the size and so appends.
  list.Insert(0, "z");
  EXPECT_EQ(list, (std::vector<std::string>{"z"}));
  list.Insert(1, "zz");
  EXPECT_EQ(list, (std::vector<std::string>{"z", "zz"}));
}

}  // namespace
}  // namespace kelpo
