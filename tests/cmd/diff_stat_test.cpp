// `kelpo diff --stat` and `--pretty`: the summary for people (its lines, its bars scaled for a
// large change, its total) and the indented document, which holds what the compact one holds.
#include "cmd/diff_stat.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/program_test.h"

namespace kelpo {
namespace {

using kelpo::testing::RunResult;

// `side` is "old" or "new", the two halves of a fixture pair. The path starts from a macro set at
// build time, so the test finds its files whatever folder it is run from.
std::string Pair(const std::string& name, const char* side) {
  return std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs/" + name + "." + side + ".car";
}

class DiffStatTest : public kelpo::testing::ProgramTest {
 protected:
  // The options go between the sub-command and the two files, and the old file comes before the
  // new one: swapped, every created record would count as deleted. `args` is taken by value, so
  // the insertions change only this call's copy.
  RunResult Diff(std::vector<std::string> args, const std::string& name) {
    args.insert(args.begin(), "diff");
    args.push_back(Pair(name, "old"));
    args.push_back(Pair(name, "new"));
    return RunProgram(KELPO_BINARY, args);
  }
};

TEST_F(DiffStatTest, StatSummarisesEachCollectionAndTheTotal) {
  struct Case {
    const char* name;
    std::string out;
  };
  // Marks stand in the order created, updated, deleted, one for each change while a bar fits:
  // scattered has 15 + 11 + 11 = 37. Names are padded to the longest one, a single collection gets
  // the singular word, and two equal repositories give one line without a total.
  const Case cases[] = {
      {"mixed",
       " app.bsky.actor.profile | 1 ~\n"
       " app.bsky.feed.like     | 1 -\n"
       " app.bsky.feed.post     | 3 +~-\n"
       " app.bsky.graph.block   | 1 +\n"
       " app.bsky.graph.follow  | 1 -\n"
       " 5 collections changed, 2 created (+), 2 updated (~), 3 deleted (-)\n"},
      {"from-empty",
       " app.bsky.actor.profile | 1 +\n"
       " app.bsky.feed.like     | 2 ++\n"
       " 2 collections changed, 3 created (+), 0 updated (~), 0 deleted (-)\n"},
      {"scattered",
       " com.example.deep | 37 +++++++++++++++~~~~~~~~~~~-----------\n"
       " 1 collection changed, 15 created (+), 11 updated (~), 11 deleted (-)\n"},
      {"identical", "no changes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Diff({"--stat"}, c.name);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// Bars of more than 40 marks are scaled down to 40 for the largest collection; a kind of
// change that is there keeps at least one mark.
TEST(DiffStat, LargeChangesAreScaledToTheBarsWidth) {
  atproto::RepoDiff diff;
  // The keys count up from 100000, so they all have six digits and sort as text in the order they
  // are added. The summary needs only kind and path, hence the empty last two members.
  auto add = [&](atproto::ChangeKind kind, const std::string& collection, int n) {
    for (int i = 0; i < n; ++i) {
      diff.changes.push_back({kind, collection + "/" + std::to_string(100000 + i), {}, {}});
    }
  };
  add(atproto::ChangeKind::Created, "a.b.big", 150);
  add(atproto::ChangeKind::Updated, "a.b.big", 2);
  add(atproto::ChangeKind::Deleted, "a.b.big", 48);
  add(atproto::ChangeKind::Deleted, "a.b.small", 20);
  std::ostringstream out;
  cmd::WriteDiffStat(diff, out);
  // 200 changes in 40 marks is one mark for five changes: 150 gives 30, and 48 gives 9.6, shown as
  // 9. The 2 updates come to 0.4 and are raised to 1, which still adds up to 40. The smaller
  // collection uses the same scale, so its 20 become 4. Counts are aligned to the right, and the
  // total's 68 deletions are 48 + 20.
  EXPECT_EQ(out.str(),
            " a.b.big   | 200 " + std::string(30, '+') + "~" + std::string(9, '-') + "\n" +
                " a.b.small |  20 " + std::string(4, '-') + "\n" +
                " 2 collections changed, 150 created (+), 2 updated (~), 68 deleted (-)\n");
}

TEST_F(DiffStatTest, PrettyIndentsTheSameDocument) {
  for (const char* name : {"mixed", "identical", "from-empty"}) {
    SCOPED_TRACE(name);
    RunResult compact = Diff({}, name);
    RunResult pretty = Diff({"--pretty"}, name);
    ASSERT_EQ(pretty.status, 0) << pretty.err;
    const auto doc = nlohmann::ordered_json::parse(pretty.out);
    EXPECT_EQ(doc, nlohmann::ordered_json::parse(compact.out));
    // The parsed comparison above proves equal content; this one fixes the bytes, two spaces a
    // level and one newline at the end.
    EXPECT_EQ(pretty.out, doc.dump(2) + "\n");
  }
}

// Both files are valid, so the clash of options is the one reason to fail, and nothing may have
// been printed by then.
TEST_F(DiffStatTest, StatPrettyAndJsonLinesExcludeEachOther) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--stat", "--jsonl"}, {"--pretty", "--jsonl"}, {"--stat", "--pretty"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = Diff(args, "mixed");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(" excludes "), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kelpo
