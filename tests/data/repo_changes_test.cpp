// The comparison with the earlier copy of an account's file, and the line that reports it.
#include "data/repo_changes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "atproto/temp_dir.h"
#include "support/fake_network.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Builds the path of one side of a fixture pair: "mixed" and "old" give mixed.old.car. The root
// comes from the build, so the working directory doesn't matter.
std::string Pair(const std::string& name, const char* side) {
  return std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs/" + name + "." + side + ".car";
}

// Two days and an hour after the old fixtures' revision.
const TimePoint kNow = sys_days(year{2024} / 11 / 21) + 10h;

// Each pair is compared twice, once from two paths and once with the download already in memory,
// and both ways must give the same line. The last case compares a file with itself, which must
// count as no change.
TEST(RepoChanges, ComparesTheEarlierCopyWithTheDownload) {
  const struct {
    std::string earlier, downloaded, line;
  } cases[] = {
      {Pair("mixed", "old"), Pair("mixed", "new"),
       "since rev 3lbc2xyz2222a (2 days ago): 2 created, 2 updated, 3 deleted"},
      {Pair("identical", "old"), Pair("identical", "new"), "since rev 3lbc2xyz2222a (2 days ago): no change"},
      {Pair("mixed", "new"), Pair("mixed", "new"), "since rev 3lbh3yvxl2222 (1 hour ago): no change"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ChangesSinceLastLook got = CompareWithEarlierCopy(c.earlier, c.downloaded);
    ASSERT_EQ(got.outcome, ChangesSinceLastLook::Outcome::Compared) << got.reason;
    ASSERT_TRUE(got.diff);
    // The current time is passed in, so the age in the line is the same whenever the test runs.
    EXPECT_EQ(SinceLine(got, kNow), c.line);

    // Against the download once loaded, as a fetch has it.
    std::ifstream in(c.downloaded, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    // The bytes are moved into the loader and must not be used afterwards.
    auto loaded = atproto::LoadRepositoryFromCar(std::move(bytes));
    ASSERT_TRUE(loaded) << loaded.error().message;
    ChangesSinceLastLook again = CompareWithEarlierCopy(c.earlier, *loaded);
    ASSERT_EQ(again.outcome, ChangesSinceLastLook::Outcome::Compared) << again.reason;
    EXPECT_EQ(SinceLine(again, kNow), c.line);
    // The line shows only totals, so the number of changes is compared as well.
    EXPECT_EQ(again.diff->changes.size(), got.diff->changes.size());
  }
}

TEST(RepoChanges, AnEarlierCopyThatCannotBeComparedSaysWhy) {
  testing_support::TempDir dir;
  // This file is never created, so it stands for an account fetched for the first time.
  const std::string missing = (dir.Path() / "did:plc:nobody.car").string();
  const std::string folder = dir.Path().string();
  const std::string fixtures = testing::FixtureRepoDir();
  const std::string good = Pair("mixed", "new");

  ChangesSinceLastLook first = CompareWithEarlierCopy(missing, good);
  // A missing file has an outcome of its own, apart from NotCompared, which is for a file that
  // exists but can't be used.
  EXPECT_EQ(first.outcome, ChangesSinceLastLook::Outcome::NoEarlierCopy);
  EXPECT_EQ(SinceLine(first, kNow), "no earlier copy to compare with");

  const struct {
    std::string earlier, line;
  } cases[] = {
      {folder, "not compared with the earlier copy: not a regular file: " + folder},
      {fixtures + "/truncated.car",
       "not compared with the earlier copy: old repository: truncated CAR"},
      {fixtures + "/two-collections.car",
       "not compared with the earlier copy: the earlier file holds another account, "
       "did:plc:kelpofixture22222222222a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.earlier);
    ChangesSinceLastLook got = CompareWithEarlierCopy(c.earlier, good);
    EXPECT_EQ(got.outcome, ChangesSinceLastLook::Outcome::NotCompared);
    EXPECT_FALSE(got.diff);
    // Cuts the line to the expected length before comparing, so a message may go on with further
    // detail.
    EXPECT_EQ(SinceLine(got, kNow).substr(0, c.line.size()), c.line);
  }
}

TEST(RepoChanges, ARevisionWithoutADateOrWithoutARev) {
  auto diff = std::make_shared<atproto::RepoDiff>();
  // This text can't be read as a timestamp, so the line keeps the rev but leaves out the "(2 days
  // ago)" part.
  diff->before.rev = "not-a-tid";
  diff->changes.push_back({atproto::ChangeKind::Deleted, "a.b.c/1", std::nullopt, std::nullopt});
  // Holds the same diff object as the variable above, so the edits made below show up in the
  // second line.
  ChangesSinceLastLook changes{ChangesSinceLastLook::Outcome::Compared, diff, {}};
  EXPECT_EQ(SinceLine(changes, kNow), "since rev not-a-tid: 0 created, 0 updated, 1 deleted");

  // With no rev at all, the line falls back to naming the earlier commit by its CID.
  diff->before.rev.clear();
  diff->before.commit = atproto::Cid::Sha256(atproto::kCodecDagCbor, std::vector<uint8_t>{1});
  EXPECT_EQ(SinceLine(changes, kNow),
            "since commit " + diff->before.commit.String() + ": 0 created, 0 updated, 1 deleted");
}

}  // namespace
}  // namespace kelpo
