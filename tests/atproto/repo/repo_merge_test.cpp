// The merge of an answer of what changed with the blocks of an earlier copy: the CAR written
// loads as the whole repository at the new commit, each block once; a block that neither side holds, an
// answer without its commit and a sink that fails end the merge with their error.
#include "atproto/repo/repo_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atproto/repo/car.h"
#include "atproto/repo/repo.h"
#include "support/live_repo.h"

namespace kelpo::atproto {
namespace {

using kelpo::testing::Bytes;
using kelpo::testing::LiveRepo;

std::string Path(int i) {
  std::string key = std::to_string(1000 + i);
  return "app.bsky.feed.post/3aaaaaaa" + key + "a";
}

// An account of 40 posts, its repository kept, then a commit that creates, updates and
// deletes some.
struct TwoRevisions {
  TwoRevisions() : repo("did:plc:kelpomerge2222222222222") {
    std::vector<LiveRepo::Change> first;
    // Eight texts: each record block is linked from five keys.
    for (int i = 0; i < 40; ++i) first.push_back({Path(i), LiveRepo::Post("post " + std::to_string(i % 8))});
    (void)repo.Commit(first);
    earlier = repo.Car();
    change = repo.Commit({{Path(40), LiveRepo::Post("new")},
                          {Path(3), LiveRepo::Post("edited")},
                          {Path(17), std::nullopt}});
    whole = repo.Car();
  }
  LiveRepo repo;
  Bytes earlier, whole;
  CommitEvent change;
};

Result<Bytes> Merge(const Bytes& answer, const BlockSource& earlier, MergedBlocks* counts = nullptr) {
  auto index = CarIndex::Build(answer);
  if (!index) return std::unexpected(index.error());
  Bytes out;
  auto merged = MergeRepository(index->Roots().front(), *index, earlier,
                                [&](std::span<const uint8_t> bytes) -> Result<void> {
                                  out.insert(out.end(), bytes.begin(), bytes.end());
                                  return {};
                                });
  if (!merged) return std::unexpected(merged.error());
  if (counts) *counts = *merged;
  EXPECT_EQ(merged->bytes, out.size());
  return out;
}

TEST(RepoMerge, TheAnswerOverTheEarlierCopyIsTheWholeNewRepository) {
  TwoRevisions t;
  auto earlier = CarIndex::Build(t.earlier).value();
  MergedBlocks counts;
  auto merged = Merge(t.change.blocks, earlier, &counts);
  ASSERT_TRUE(merged) << merged.error().message;
  EXPECT_GT(counts.fromAnswer, 1u);
  EXPECT_GT(counts.fromEarlier, 5u);  // unchanged nodes and records

  auto got = LoadRepositoryFromCar(*merged);
  ASSERT_TRUE(got) << got.error().message;
  auto want = LoadRepositoryFromCar(t.whole).value();
  EXPECT_EQ(got->CommitCid(), want.CommitCid());
  ASSERT_EQ(got->RecordCount(), want.RecordCount());
  for (size_t i = 0; i < want.RecordCount(); ++i) {
    ASSERT_EQ(got->KeyAt(i), want.KeyAt(i));
    EXPECT_EQ(got->GetRecordJson(want.KeyAt(i)).value(), want.GetRecordJson(want.KeyAt(i)).value());
  }
  EXPECT_EQ(got->BlockCount(), want.BlockCount());  // nothing but the new repository's blocks
  // Each block written once, however many keys link it.
  auto sections = CarIndex::Build(*merged).value();
  EXPECT_EQ(sections.SectionCount(), sections.BlockCount());
  EXPECT_EQ(counts.fromAnswer + counts.fromEarlier, sections.BlockCount());

  // An answer that holds everything needs nothing of the earlier copy.
  auto alone = Merge(t.whole, BlockMapView(BlockMapView::Map{}), &counts);
  ASSERT_TRUE(alone) << alone.error().message;
  EXPECT_EQ(counts.fromEarlier, 0u);
}

TEST(RepoMerge, WhatCannotBeMergedSaysWhy) {
  TwoRevisions t;
  const BlockMapView::Map none;
  const BlockMapView nothing(none);
  // Without the earlier copy's blocks the answer's tree is not whole.
  auto partial = Merge(t.change.blocks, nothing);
  ASSERT_FALSE(partial);
  EXPECT_TRUE(partial.error().message.starts_with("MST node block not found: ") ||
              partial.error().message.starts_with("record block not found: "))
      << partial.error().message;

  auto earlier = CarIndex::Build(t.earlier).value();
  auto answer = CarIndex::Build(t.change.blocks).value();
  auto noCommit = MergeRepository(earlier.Roots().front(), answer, earlier, [](auto) -> Result<void> { return {}; });
  ASSERT_FALSE(noCommit);
  EXPECT_EQ(noCommit.error().message, "commit block not found: " + earlier.Roots().front().String());

  auto sinkFails = MergeRepository(answer.Roots().front(), answer, earlier,
                                   [](auto) -> Result<void> { return Fail(ErrorKind::Io, "disk full"); });
  ASSERT_FALSE(sinkFails);
  EXPECT_EQ(sinkFails.error().message, "disk full");
}

}  // namespace
}  // namespace kelpo::atproto
