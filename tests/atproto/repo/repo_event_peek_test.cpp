// Peeking at event frames: the header, `seq` and the account are read from frames of every
// kind, nothing after them (a commit broken past its account still tells whose it is), and
// a frame malformed in what is read is refused.
#include <gtest/gtest.h>

#include "atproto/repo/repo_event.h"
#include "support/live_repo.h"

namespace kelpo::atproto {
namespace {

namespace live = kelpo::testing;
using Bytes = std::vector<uint8_t>;
constexpr const char* kDid = "did:plc:kelpolive222222222222222";
constexpr const char* kOther = "did:plc:kelpoother22222222222222";

TEST(RepoEventPeek, TheAccountAndSeqOfEveryKind) {
  live::LiveRepo repo(kOther);
  auto commit = repo.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa2", live::LiveRepo::Post("x")}});
  commit.seq = 7;
  // Cut short after its account: the members past it are never read.
  Bytes cut = live::Frame({{"op", 1}, {"t", "#commit"}},
                          {{"seq", 8}, {"repo", kOther}, {"blocks", nlohmann::json::binary(Bytes(40, 1))}});
  cut.resize(cut.size() - 20);
  ASSERT_FALSE(DecodeRepoEventFrame(cut));
  struct Case {
    const char* name;
    Bytes frame;
    std::string type;
    std::optional<int64_t> seq;
    std::optional<std::string> account;
  } cases[] = {
      {"commit", live::CommitFrame(commit), "#commit", 7, kOther},
      {"commit cut short after its account", cut, "#commit", 8, kOther},
      {"sync", live::SyncFrame(9, kDid, "3aaaaaaaaaaa2"), "#sync", 9, kDid},
      {"identity", live::IdentityFrame(10, kOther, "other.example.com"), "#identity", 10, kOther},
      {"account", live::AccountFrame(11, kDid, false, "deactivated"), "#account", 11, kDid},
      {"info", live::InfoFrame("OutdatedCursor"), "#info", std::nullopt, std::nullopt},
      {"error frame", live::ErrorFrameBytes("FutureCursor"), "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto head = PeekRepoEventFrame(c.frame);
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->type, c.type);
    EXPECT_EQ(head->seq, c.seq);
    EXPECT_EQ(head->account, c.account);
  }
}

TEST(RepoEventPeek, WhatIsReadMustBeWellFormed) {
  Bytes cutInAccount = live::Frame({{"op", 1}, {"t", "#commit"}}, {{"seq", 1}, {"repo", kDid}});
  cutInAccount.resize(cutInAccount.size() - 5);
  struct Case {
    const char* name;
    Bytes frame;
  } cases[] = {
      {"not CBOR", Bytes{0xff, 0x00}},
      {"header without op", live::Frame({{"t", "#commit"}}, {{"seq", 1}, {"repo", kDid}})},
      {"account not a text", live::Frame({{"op", 1}, {"t", "#commit"}}, {{"seq", 1}, {"repo", 5}})},
      {"negative seq", live::Frame({{"op", 1}, {"t", "#identity"}}, {{"did", kDid}, {"seq", -1}})},
      {"cut inside the account", cutInAccount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(PeekRepoEventFrame(c.frame));
    EXPECT_FALSE(DecodeRepoEventFrame(c.frame));
  }
}

}  // namespace
}  // namespace kelpo::atproto
