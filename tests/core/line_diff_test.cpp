// Line differences: the edit scripts of small cases, the checks every script must pass
// (it rebuilds both texts, and it is as short as can be), and the bound on the work.
#include "core/line_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpo {
namespace {

using Lines = std::vector<std::string_view>;

// "=a -b +c": one mark and line per edit.
std::string Script(const Lines& a, const Lines& b, size_t maxEdits = 1000) {
  std::string out;
  for (const LineEdit& e : DiffLines(a, b, maxEdits)) {
    if (!out.empty()) out += ' ';
    switch (e.op) {
      case LineOp::Same:
        out += "=" + std::string(a[e.oldLine]);
        EXPECT_EQ(a[e.oldLine], b[e.newLine]);
        break;
      case LineOp::Removed:
        out += "-" + std::string(a[e.oldLine]);
        break;
      case LineOp::Added:
        out += "+" + std::string(b[e.newLine]);
        break;
    }
  }
  return out;
}

TEST(LineDiff, SplitsAtNewlines) {
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(SplitLines("a"), Lines{"a"});
  EXPECT_EQ(SplitLines("a\n"), Lines{"a"});
  EXPECT_EQ(SplitLines("a\n\nb"), (Lines{"a", "", "b"}));
}

TEST(LineDiff, ShortestScripts) {
  const struct {
    Lines a, b;
    const char* script;
  } cases[] = {
      {{}, {}, ""},
      {{}, {"x", "y"}, "+x +y"},
      {{"x", "y"}, {}, "-x -y"},
      {{"a", "b", "c"}, {"a", "b", "c"}, "=a =b =c"},
      {{"a", "b", "c"}, {"a", "B", "c"}, "=a -b +B =c"},
      {{"a", "b", "c", "d"}, {"a", "c", "d", "e"}, "=a -b =c =d +e"},
      {{"{", "  \"n\": 1", "}"}, {"{", "  \"m\": 0,", "  \"n\": 2", "}"},
       "={ -  \"n\": 1 +  \"m\": 0, +  \"n\": 2 =}"},
      {{"a", "b", "c", "a", "b", "b", "a"}, {"c", "b", "a", "b", "a", "c"},
       "-a -b =c +b =a =b -b =a +c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Script(c.a, c.b), c.script);
  }
}

size_t LongestCommon(const Lines& a, const Lines& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

// Pseudo-random texts over a small alphabet: each script must give back both texts and keep
// as many lines as the longest common subsequence has.
TEST(LineDiff, ScriptsRebuildBothTexts) {
  const std::vector<std::string> words = {"a", "b", "c", "d"};
  uint32_t seed = 1;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 200; ++round) {
    Lines a, b;
    for (uint32_t i = 0, n = next() % 12; i < n; ++i) a.push_back(words[next() % 4]);
    for (uint32_t i = 0, n = next() % 12; i < n; ++i) b.push_back(words[next() % 4]);
    Lines gotA, gotB;
    size_t edits = 0;
    for (const LineEdit& e : DiffLines(a, b)) {
      if (e.op != LineOp::Added) gotA.push_back(a[e.oldLine]);
      if (e.op != LineOp::Removed) gotB.push_back(b[e.newLine]);
      if (e.op == LineOp::Same) {
        EXPECT_EQ(a[e.oldLine], b[e.newLine]);
      }
      edits += e.op != LineOp::Same;
    }
    ASSERT_EQ(gotA, a) << "round " << round;
    ASSERT_EQ(gotB, b) << "round " << round;
    EXPECT_EQ(edits, a.size() + b.size() - 2 * LongestCommon(a, b)) << "round " << round;
  }
}

TEST(LineDiff, BeyondTheBoundTheMiddleIsReplacedWhole) {
  const Lines a = {"head", "1", "2", "3", "tail"};
  const Lines b = {"head", "x", "2", "y", "tail"};
  EXPECT_EQ(Script(a, b), "=head -1 +x =2 -3 +y =tail");
  EXPECT_EQ(Script(a, b, 3), "=head -1 -2 -3 +x +2 +y =tail");
}

}  // namespace
}  // namespace kelpo
