// Event-stream frames and the checks of a followed account's commits: good commits of
// every kind pass, and a forged signature, a broken chain, a gap, tampered operations
// and missing blocks are each caught with their reason.
#include "atproto/repo/commit_verifier.h"

#include <gtest/gtest.h>

#include "atproto/repo/repo_event.h"
#include "support/live_repo.h"

namespace kelpo::atproto {
namespace {

using kelpo::testing::LiveRepo;
using kelpo::testing::FollowKey;
using kelpo::testing::ForgerKey;
namespace live = kelpo::testing;
using Bytes = std::vector<uint8_t>;
constexpr const char* kDid = "did:plc:kelpolive222222222222222";

// Sends an event through its encoded frame and back, so the commit checks below work on what the
// decoder yields and not on the struct the helper built. std::get throws if the frame decodes to
// another kind of event.
CommitEvent RoundTrip(const CommitEvent& ev) {
  auto decoded = DecodeRepoEventFrame(live::CommitFrame(ev));
  EXPECT_TRUE(decoded) << decoded.error().message;
  return std::get<CommitEvent>(*decoded);
}

TEST(RepoEventFrame, EveryKindDecodes) {
  LiveRepo repo(kDid);
  CommitEvent ev = repo.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("hi")}});
  ev.seq = 41;
  CommitEvent back = RoundTrip(ev);
  EXPECT_EQ(back.seq, 41);
  EXPECT_EQ(back.repo, kDid);
  EXPECT_EQ(back.commit, ev.commit);
  EXPECT_EQ(back.rev, ev.rev);
  EXPECT_EQ(back.since, ev.since);
  EXPECT_EQ(back.blocks, ev.blocks);
  EXPECT_EQ(back.prevData, ev.prevData);
  ASSERT_EQ(back.ops.size(), 1u);
  EXPECT_EQ(back.ops[0].path, "app.bsky.feed.post/3aaaaaaaaaaa2");
  EXPECT_EQ(back.ops[0].action, RepoOpAction::Create);
  EXPECT_EQ(back.ops[0].cid, ev.ops[0].cid);

  auto sync = DecodeRepoEventFrame(live::SyncFrame(42, kDid, ev.rev)).value();
  EXPECT_EQ(std::get<SyncEvent>(sync).did, kDid);
  EXPECT_EQ(EventSeq(sync), 42);
  auto identity = DecodeRepoEventFrame(live::IdentityFrame(43, kDid, "new.example.com")).value();
  EXPECT_EQ(std::get<IdentityEvent>(identity).handle, "new.example.com");
  auto account = DecodeRepoEventFrame(live::AccountFrame(44, kDid, false, "takendown")).value();
  EXPECT_FALSE(std::get<AccountEvent>(account).active);
  EXPECT_EQ(std::get<AccountEvent>(account).status, "takendown");
  auto info = DecodeRepoEventFrame(live::InfoFrame("OutdatedCursor")).value();
  EXPECT_EQ(std::get<InfoEvent>(info).name, "OutdatedCursor");
  // An info frame has no place in the sequence, so there is no number to report, in contrast to
  // the sync frame above.
  EXPECT_EQ(EventSeq(info), std::nullopt);
  auto error = DecodeRepoEventFrame(live::ErrorFrameBytes("FutureCursor")).value();
  EXPECT_EQ(std::get<ErrorFrame>(error).error, "FutureCursor");
  // A type the decoder does not know is no error: its name is kept and its seq is still read, so a
  // reader can move its position past it.
  auto other = DecodeRepoEventFrame(live::Frame({{"op", 1}, {"t", "#labels"}}, {{"seq", 9}, {"x", 1}})).value();
  EXPECT_EQ(std::get<UnknownEvent>(other).type, "#labels");
  EXPECT_EQ(EventSeq(other), 9);
}

TEST(RepoEventFrame, MalformedFramesAreRefused) {
  using live::Frame;
  using nlohmann::json;
  using namespace atproto::testing;  // NOLINT: the builder helpers
  Bytes good = live::IdentityFrame(1, kDid, "a.example.com");
  Bytes trailing = good;
  trailing.push_back(0);
  // Drops the last three bytes, which cuts into the second of the frame's two CBOR objects; the
  // header stays whole.
  Bytes truncated(good.begin(), good.end() - 3);
  // Canonical DAG-CBOR sorts shorter keys first, so "t" belongs before "op". This header has them
  // the other way round, while its payload is in order.
  Bytes unordered = Cat({Map({{"op", Int(1)}, {"t", Text("#identity")}}, true),
                         Map({{"seq", Int(1)}, {"did", Text(kDid)}})});
  // 0xfb opens a 64-bit float and the eight zero bytes make it 0.0. The value would be a whole
  // number, so it is the type that has to be refused.
  Bytes floatSeq = Cat({Map({{"op", Int(1)}, {"t", Text("#identity")}}), Map({{"seq", {0xfb, 0, 0, 0, 0, 0, 0, 0, 0}}, {"did", Text(kDid)}})});
  struct Case {
    const char* name;
    Bytes frame;
    const char* message;
  } cases[] = {
      {"trailing bytes", trailing, "trailing bytes"},
      {"truncated", truncated, "event frame"},
      {"keys out of order", unordered, "canonical order"},
      {"missing did", Frame({{"op", 1}, {"t", "#identity"}}, {{"seq", 1}}), "missing member \"did\""},
      {"seq of the wrong type", Frame({{"op", 1}, {"t", "#account"}}, {{"seq", "1"}, {"did", kDid}, {"active", true}}), "seq"},
      {"a float", floatSeq, "seq"},
      {"negative seq", Frame({{"op", 1}, {"t", "#identity"}}, {{"seq", -5}, {"did", kDid}}), "negative"},
      {"unknown op", Frame({{"op", 2}, {"t", "#identity"}}, {{"seq", 1}}), "unknown op 2"},
      {"no type", Frame({{"op", 1}}, {{"seq", 1}}), "without a type"},
      {"bad action", Frame({{"op", 1}, {"t", "#commit"}},
                           {{"seq", 1}, {"repo", kDid}, {"commit", {{"$link", EmptyMstRoot().String()}}},
                            {"rev", "3aaaaaaaaaaa2"}, {"blocks", json::binary({})},
                            {"ops", {{{"action", "move"}, {"path", "a/b"}, {"cid", nullptr}}}}}),
       "unknown operation \"move\""},
      {"create without cid", Frame({{"op", 1}, {"t", "#commit"}},
                                   {{"seq", 1}, {"repo", kDid}, {"commit", {{"$link", EmptyMstRoot().String()}}},
                                    {"rev", "3aaaaaaaaaaa2"}, {"blocks", json::binary({})},
                                    {"ops", {{{"action", "create"}, {"path", "a/b"}, {"cid", nullptr}}}}}),
       "without a CID"},
      {"oversized", Bytes(kMaxEventFrameBytes + 1, 0xa0), "larger than the limit"},
  };
  for (const auto& c : cases) {
    auto r = DecodeRepoEventFrame(c.frame);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << c.name << ": " << r.error().message;
    // Searching backwards from position 0 can match only at the start, so this demands the prefix
    // and not just its presence somewhere in the text.
    EXPECT_EQ(r.error().message.rfind("event frame: ", 0), 0u) << r.error().message;
  }
}

// Plays the part of a client that downloaded a repository and then follows its commits. held is
// the revision the next event must continue from; carBytes and tree together supply the MST blocks
// behind it. Both are taken when it is constructed, so commits made in the repository after that
// reach it only through Check.
struct Follower {
  LiveRepo& repo;
  HeldRevision held;
  // Gains the new nodes of commits verified with the tree; the blocks of the first download stay
  // in carBytes. Nodes that a later commit replaces are not removed.
  std::unordered_map<Cid, Bytes> tree;  // every block the follower holds

  // The follower starts from the whole repository as a download gives it.
  explicit Follower(LiveRepo& r)
      : repo(r), held{r.Did(), r.Rev(), r.Data()}, carBytes(r.Car()) {}
  Bytes carBytes;

  // Checks `ev`; with the held tree, a verified commit becomes the revision held.
  CommitCheck Check(CommitEvent ev, bool withTree = true) {
    auto base = CarIndex::Build(carBytes).value();
    MstBlockLookup lookup;
    // Without the tree the lookup stays empty, and the check has to manage with the blocks inside
    // the event.
    if (withTree) {
      lookup = [this, base](const Cid& cid) -> std::optional<std::span<const uint8_t>> {
        // The returned span points into the map's own bytes. That holds because tree is changed
        // only after CheckCommitEvent has returned.
        if (auto it = tree.find(cid); it != tree.end()) return std::span<const uint8_t>(it->second);
        return base.Find(cid);
      };
    }
    auto check = CheckCommitEvent(std::move(ev), held, FollowKey().Public(), lookup);
    // Only a verified check with the tree moves the follower on. A check without it leaves held as
    // it was, so the same event can be checked a second time and does not come out as stale.
    if (check.outcome == CommitCheckOutcome::Verified && withTree) {
      // Revision and tree root must advance together: the next event is compared with both, its
      // since with the rev and its prevData with the root.
      held.rev = check.commit->commit.rev;
      held.data = check.commit->commit.data;
      // Later commits may build on these nodes, and the first download does not contain them.
      // Leaving them out would break lookups for the following steps.
      for (const auto& [cid, bytes] : check.commit->newNodes) tree[cid] = bytes;
    }
    return check;
  }
};

TEST(CommitVerifier, GoodCommitsOfEveryKindAreVerifiedInChain) {
  LiveRepo repo(kDid);
  (void)repo.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("one")},
                     {"app.bsky.feed.like/3aaaaaaaaaaa3", LiveRepo::Post("two")}});
  Follower f(repo);
  // Each step is one commit, and nullopt as the value deletes the record. In order they create,
  // update, delete, mix the three in one commit, and change nothing.
  std::vector<std::vector<LiveRepo::Change>> steps = {
      {{"app.bsky.feed.post/3aaaaaaaaaaa4", LiveRepo::Post("created")}},
      {{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("updated")}},
      {{"app.bsky.feed.like/3aaaaaaaaaaa3", std::nullopt}},
      {{"app.bsky.graph.follow/3aaaaaaaaaab2", LiveRepo::Post("a")},
       {"app.bsky.feed.post/3aaaaaaaaaaa4", std::nullopt},
       {"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("again")}},
      {},  // an empty commit: only the revision moves
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    // The commit is made inside the loop, just before its check, so the repository is never more
    // than one revision ahead of the follower.
    CommitEvent ev = RoundTrip(repo.Commit(steps[i]));
    // The inverse proof alone, with only the event's blocks, suffices.
    auto proofOnly = f.Check(ev, false);
    ASSERT_EQ(proofOnly.outcome, CommitCheckOutcome::Verified) << "step " << i << ": " << proofOnly.reason;
    auto check = f.Check(ev);
    ASSERT_EQ(check.outcome, CommitCheckOutcome::Verified) << "step " << i << ": " << check.reason;
    // The repository has already applied the step, so its current root is the one the verified
    // commit must name.
    EXPECT_EQ(check.commit->commit.data, repo.Data());
    // The count includes the last step, where a commit with no operations must verify and report
    // 0.
    EXPECT_EQ(check.commit->ops.size(), steps[i].size());
    // The same event again, after a reconnection, is stale.
    EXPECT_EQ(f.Check(ev).outcome, CommitCheckOutcome::Stale);
  }
}

TEST(CommitVerifier, EachFaultIsCaughtWithItsReason) {
  LiveRepo repo(kDid);
  (void)repo.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("one")}});
  struct Case {
    const char* name;
    // Makes a commit on the repository it is given and then spoils the event. The follower was set
    // up before the call, so without the spoiling it would be the next in its chain.
    std::function<CommitEvent(LiveRepo&)> make;
    CommitCheckOutcome outcome;
    const char* reason;
  } cases[] = {
      {"forged signature",
       [](LiveRepo& r) { return r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("x")}}, ForgerKey()); },
       CommitCheckOutcome::Refused, "commit signature"},
      {"broken chain: since",
       [](LiveRepo& r) {
         auto ev = r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("x")}});
         // The reason quotes the since given by the event, so the false value planted here has to
         // turn up in the message.
         ev.since = "3aaaaaaaaaaa2";
         return ev;
       },
       CommitCheckOutcome::Gap, "it follows rev 3aaaaaaaaaaa2"},
      {"broken chain: prevData",
       [](LiveRepo& r) {
         auto ev = r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("x")}});
         // since is left correct, so only the tree comparison can notice. The follower's tree
         // holds a post, so its root cannot be that of an empty tree.
         ev.prevData = EmptyMstRoot();
         return ev;
       },
       CommitCheckOutcome::Gap, "previous tree"},
      {"gap: a missed commit",
       [](LiveRepo& r) {
         (void)r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("missed")}});
         // The event itself is sound. It follows the commit dropped just above, whose revision the
         // follower does not have, so it is a gap and not a refusal.
         return r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa6", LiveRepo::Post("x")}});
       },
       CommitCheckOutcome::Gap, "it follows rev"},
      {"too big",
       [](LiveRepo& r) {
         auto ev = r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("x")}});
         // An event flagged this way comes without blocks. The flag must lead to Gap before the
         // empty blocks are read as an archive, which would otherwise end in Refused.
         ev.tooBig = true;
         ev.blocks.clear();
         return ev;
       },
       CommitCheckOutcome::Gap, "too big"},
      {"operations that are not the commit's",
       [](LiveRepo& r) {
         auto ev = r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("x")}});
         // The signed commit and its blocks are genuine, so the signature passes. Undoing an
         // operation on a path the new tree does not hold cannot lead back to the previous root.
         ev.ops[0].path = "app.bsky.feed.post/3aaaaaaaaaaa7";
         return ev;
       },
       CommitCheckOutcome::Refused, "proof"},
      {"an operation left out",
       [](LiveRepo& r) {
         auto ev = r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("x")},
                             {"app.bsky.feed.post/3aaaaaaaaaaa6", LiveRepo::Post("y")}});
         // The new tree still contains the second post. Undoing only the first operation leaves
         // that post in place, so the result differs from the previous root.
         ev.ops.pop_back();
         return ev;
       },
       CommitCheckOutcome::Refused, "proof"},
      {"commit CID not the blocks' root",
       [](LiveRepo& r) {
         auto ev = r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("x")}});
         // The archive still has the true commit as its root, so the event now names a commit
         // other than the one its blocks start from.
         ev.commit = EmptyMstRoot();
         return ev;
       },
       CommitCheckOutcome::Refused, "do not start from commit"},
      {"rev not the commit's",
       [](LiveRepo& r) {
         auto ev = r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("x")}});
         // Only the event's copy of the revision changes; the signed commit inside the blocks
         // keeps its own, and the two must agree.
         ev.rev = "3zzzzzzzzzzz2";
         return ev;
       },
       CommitCheckOutcome::Refused, "is not the event's"},
      {"garbage blocks",
       [](LiveRepo& r) {
         auto ev = r.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("x")}});
         // Half of the archive ends the reading before the commit can be checked, and the archive
         // error is passed on behind the "blocks: " prefix.
         ev.blocks.resize(ev.blocks.size() / 2);
         return ev;
       },
       CommitCheckOutcome::Refused, "blocks: "},
  };
  for (const auto& c : cases) {
    // Each row works on its own copy, since make adds commits. The order matters too: the follower
    // must take its snapshot before make runs, or it would already hold the commit under test.
    LiveRepo copy = repo;
    Follower f(copy);
    auto check = f.Check(RoundTrip(c.make(copy)));
    EXPECT_EQ(check.outcome, c.outcome) << c.name << ": " << check.reason;
    EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.name << ": " << check.reason;
    // Neither a gap nor a refusal may hand out a commit, so a caller cannot apply one by
    // overlooking the outcome.
    EXPECT_FALSE(check.commit) << c.name;
  }
}

TEST(CommitVerifier, ProofBlocksMissingAndNoTreeHeldIsRefused) {
  LiveRepo repo(kDid);
  // Builds forty posts so that the tree has more than a trivial shape. The two letters come from i
  // % 26 and i / 26, which keeps the keys distinct: 0 gives "aa", 25 gives "za", 26 gives "ab".
  for (int i = 0; i < 40; ++i) {
    (void)repo.Commit({{"app.bsky.feed.post/3aaaaaaaaa" + std::string(1, static_cast<char>('a' + i % 26)) +
                            std::string(1, static_cast<char>('a' + i / 26)) + "2",
                        LiveRepo::Post("p")}});
  }
  Follower f(repo);
  // The first pass of the loop, i = 0, wrote this same key, so this commit is an update and not a
  // create. That is why its operation has a previous CID, which the second half of the test
  // removes.
  CommitEvent ev = repo.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("new")}});
  // Keep only the commit and the record: the new nodes are gone.
  auto index = CarIndex::Build(ev.blocks).value();
  // The block bytes are copied out of the index here, before ev.blocks, from which the index was
  // built, is replaced below.
  std::vector<atproto::testing::Block> kept{{ev.commit, Bytes(index.Find(ev.commit)->begin(), index.Find(ev.commit)->end())}};
  kept.push_back({*ev.ops[0].cid, Bytes(index.Find(*ev.ops[0].cid)->begin(), index.Find(*ev.ops[0].cid)->end())});
  // The rebuilt archive is valid and still starts from the commit, so reading it and checking the
  // signature succeed and the failure comes from the absent tree nodes.
  ev.blocks = atproto::testing::Car(ev.commit, kept);
  auto check = f.Check(ev, false);
  EXPECT_EQ(check.outcome, CommitCheckOutcome::Refused);
  EXPECT_NE(check.reason.find("missing MST block"), std::string::npos) << check.reason;
  // Without prev on its operations and without the tree held, nothing proves it.
  Follower g(repo);
  // The new follower took its snapshot after the previous commit, so this one continues its chain
  // and cannot be turned away as a gap.
  ev = repo.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("newer")}});
  // An update can be undone only by putting the old record's CID back. With prev gone the inverse
  // proof is impossible, and no held tree is there to compare with instead.
  ev.ops[0].prev.reset();
  check = g.Check(ev, false);
  EXPECT_EQ(check.outcome, CommitCheckOutcome::Refused);
  EXPECT_NE(check.reason.find("no proof"), std::string::npos) << check.reason;
}

}  // namespace
}  // namespace kelpo::atproto
