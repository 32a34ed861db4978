// The changes since the last look while following: the comparison with the earlier copy
// followed by the commits applied live, composed into one comparison per record.
#include <gtest/gtest.h>

#include "data/repo_changes.h"

namespace kelpo {
namespace {

using atproto::ChangeKind;
using atproto::Cid;
using atproto::RecordChange;

// Equal text gives an equal CID, so the tests can name a record version "a1" and recognise it
// again later.
Cid CidOf(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  return Cid::Sha256(0x71, bytes);
}

// The prefixes "c" and "d" make the two CIDs of one revision differ from each other.
atproto::RepoRevision Rev(const std::string& rev) {
  return {"did:plc:aaaaaaaaaaaaaaaaaaaaaaaa", rev, atproto::RevisionTime(rev), CidOf("c" + rev), CidOf("d" + rev)};
}

RecordChange Change(const std::string& path, std::optional<std::string> before, std::optional<std::string> after) {
  RecordChange c;
  c.path = path;
  if (before) c.oldCid = CidOf(*before);
  if (after) c.newCid = CidOf(*after);
  // No old version means created, no new version means deleted, and both mean updated. Giving
  // neither would count as created without any CID, so pass at least one.
  c.kind = !before ? ChangeKind::Created : !after ? ChangeKind::Deleted : ChangeKind::Updated;
  return c;
}

// A chain of commits, oldest first, on top of `start`.
ChangesSinceLastLook Follow(ChangesSinceLastLook start, const std::vector<std::vector<RecordChange>>& commits) {
  std::shared_ptr<const LiveCommitChanges> link;
  int n = 0;
  for (const auto& changes : commits) {
    auto next = std::make_shared<LiveCommitChanges>();
    next->previous = link;
    // The starting revision is handed on from link to link, so the newest link alone spans the
    // chain. After four commits it runs from 3lbc2aaaaaa2a to 3lbc2bbbbbb4a.
    next->before = link ? link->before : Rev("3lbc2aaaaaa2a");
    next->after = Rev("3lbc2bbbbbb" + std::to_string(++n) + "a");
    next->changes = changes;
    for (const auto& c : changes) {
      // A deletion has no new CID and adds no block. The single byte is only filler, since the
      // tests ask whether a block is there and do not decode it.
      if (c.newCid) next->recordBlocks[*c.newCid] = {0xa1};
    }
    link = next;
  }
  // Only the newest link is stored, and older ones are reached through `previous`. `start` is a
  // copy, so the caller's value keeps its own `live`.
  start.live = link;
  return start;
}

// Puts the changes into one string in their order, so comparing two descriptions checks order,
// kind, path and both CIDs. The tail from character 50 is enough to tell the CIDs apart, and a
// missing one shows as "-".
std::string Describe(const atproto::RepoDiff& diff) {
  std::string out;
  for (const auto& c : diff.changes) {
    out += std::string(atproto::ChangeKindName(c.kind)) + " " + c.path + " " +
           (c.oldCid ? c.oldCid->String().substr(50) : "-") + ">" + (c.newCid ? c.newCid->String().substr(50) : "-") + "; ";
  }
  return out;
}

TEST(LiveChangesTest, CommitsComposeWithTheComparisonRecordByRecord) {
  auto downloaded = std::make_shared<atproto::RepoDiff>();
  downloaded->before = Rev("3lbc2zzzzzz2a");
  downloaded->after = Rev("3lbc2aaaaaa2a");
  downloaded->changes = {Change("a/created", std::nullopt, "a1"), Change("b/updated", "b0", "b1"),
                         Change("c/deleted", "c0", std::nullopt), Change("d/updated", "d0", "d1")};
  ChangesSinceLastLook start{ChangesSinceLastLook::Outcome::Compared, downloaded, {}, nullptr};

  // Traced by record: "a" was created and then edited, so it is created with a2. "b" went from b0
  // to b1 and was deleted, so it is a deletion of b0. "c" came back with its old content, "d"
  // returned to d0, and "e" was created and deleted again, so these three vanish. "f" is known
  // only from the live commits and stays as it is.
  const auto followed = Follow(start, {
      {Change("a/created", "a1", "a2"), Change("b/updated", "b1", std::nullopt)},
      {Change("c/deleted", std::nullopt, "c0"), Change("d/updated", "d1", "d0")},
      {Change("e/new", std::nullopt, "e1"), Change("f/untouched", "f0", "f1")},
      {Change("e/new", "e1", std::nullopt)},
  });
  auto shown = ChangesToShow(followed);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->before.rev, "3lbc2zzzzzz2a") << "from the earlier copy's revision";
  EXPECT_EQ(shown->after.rev, "3lbc2bbbbbb4a") << "to the newest commit followed";
  std::vector<RecordChange> expected = {Change("a/created", std::nullopt, "a2"),
                                        Change("b/updated", "b0", std::nullopt),
                                        Change("f/untouched", "f0", "f1")};
  atproto::RepoDiff want;
  want.changes = expected;
  EXPECT_EQ(Describe(*shown), Describe(want));
  // The block of a2 comes from the first live commit, as the earlier comparison knows only a1.
  EXPECT_TRUE(shown->recordBlocks.contains(CidOf("a2")));
  // The comparison itself is left as it was.
  EXPECT_EQ(downloaded->changes.size(), 4u);
}

TEST(LiveChangesTest, WithoutAComparisonTheChangesRunFromTheRevisionTheFollowStartedFrom) {
  for (auto outcome : {ChangesSinceLastLook::Outcome::NoEarlierCopy, ChangesSinceLastLook::Outcome::NotCompared}) {
    ChangesSinceLastLook start{outcome, nullptr, "broken", nullptr};
    // With neither a comparison nor live commits there is nothing to show, which is a null pointer
    // and not an empty diff.
    EXPECT_EQ(ChangesToShow(start), nullptr);
    auto shown = ChangesToShow(Follow(start, {{Change("x/one", std::nullopt, "x1")}, {Change("y/two", "y0", "y1")}}));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->before.rev, "3lbc2aaaaaa2a");
    EXPECT_EQ(shown->after.rev, "3lbc2bbbbbb2a");
    ASSERT_EQ(shown->changes.size(), 2u);
    EXPECT_EQ(shown->changes[0].kind, ChangeKind::Created);
    EXPECT_EQ(shown->changes[1].kind, ChangeKind::Updated);
    // The composed result can take the place of a downloaded comparison: x/one counts as created
    // and y/two as updated.
    EXPECT_NE(SinceLine({ChangesSinceLastLook::Outcome::Compared, shown, {}, nullptr}, Clock::now())
                  .find(": 1 created, 1 updated, 0 deleted"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace kelpo
