// Downloads of what changed since the earlier copy, against the local live PDS: the answer
// merged with the copy when the PDS honours `since`, used as it is when it ignores it, and a
// whole download instead when it answers with an error or the merged repository fails a
// check; the good copy is never replaced by a bad one.
#include "data/models/repo_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "atproto/cbor_builder.h"
#include "atproto/repo/car.h"
#include "atproto/temp_dir.h"
#include "data/live_follow.h"
#include "data/network_clients.h"
#include "data/repo_changes.h"
#include "platform/config/config_store.h"
#include "support/fake_live_pds.h"

namespace kelpo {
namespace {

using testing::Bytes;
using testing::FakeLivePds;
using testing::LiveRepo;
using RepoAnswer = FakeLivePds::RepoAnswer;

constexpr const char* kFirst = "app.bsky.feed.post/3aaaaaaaaaaa2";
constexpr const char* kSecond = "app.bsky.feed.post/3aaaaaaaaab22";
constexpr const char* kThird = "app.bsky.feed.post/3aaaaaaaaac22";
constexpr const char* kNew = "app.bsky.feed.post/3aaaaaaaaad22";

// The blocks of a CAR but the one with `cid`, rooted as before.
Bytes WithoutBlock(const Bytes& car, const atproto::Cid& cid) {
  auto index = atproto::CarIndex::Build(car).value();
  std::vector<atproto::testing::Block> blocks;
  for (size_t slot = 0; slot < index.SlotCount(); ++slot) {
    std::span<const uint8_t> data = index.SlotData(slot);
    atproto::Cid blockCid = atproto::Cid::Sha256(atproto::kCodecDagCbor, data);  // all DAG-CBOR here
    if (!(blockCid == cid)) blocks.push_back({blockCid, Bytes(data.begin(), data.end())});
  }
  return atproto::testing::Car(index.Roots().front(), blocks);
}

class IncrementalDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)pds.MakeCommit({{kFirst, LiveRepo::Post("first")},
                          {kSecond, LiveRepo::Post("second")},
                          {kThird, LiveRepo::Post("third")}});
    config.Set("data", dir.Path().string());
    config.Set("plc_host", pds.Url());
    settings = ReadSettings(config).value();
  }

  Result<RepoSnapshot::Ptr> Fetch() {
    FetchOptions options;
    options.notice = [this](const std::string& text) { notices.push_back(text); };
    return FetchRepoSnapshot(FakeLivePds::kDid, settings, options);
  }
  std::string Local() const { return (dir.Path() / (std::string(FakeLivePds::kDid) + ".car")).string(); }
  Bytes LocalBytes() const {
    std::ifstream in(Local(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The changes after the first download: one record created, one updated, one deleted.
  static std::vector<LiveRepo::Change> Changes() {
    return {{kNew, LiveRepo::Post("new")}, {kFirst, LiveRepo::Post("first, edited")}, {kSecond, std::nullopt}};
  }

  testing_support::TempDir dir;
  FakeLivePds pds;
  ConfigStore config;
  Settings settings;
  std::vector<std::string> notices;
};

TEST_F(IncrementalDownload, AnAnswerSinceTheEarlierRevisionIsMergedWithTheCopy) {
  ASSERT_TRUE(Fetch());
  const std::string before = pds.Rev();
  const atproto::CommitEvent commit = pds.MakeCommit(Changes());
  pds.SetRepoAnswer([&](const std::string& since) -> std::optional<RepoAnswer> {
    if (since != before) return std::nullopt;
    return RepoAnswer{200, commit.blocks};
  });
  ASSERT_LT(commit.blocks.size(), pds.RepoCar().size());  // the answer alone is no repository

  auto got = Fetch();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(pds.RepoSinces(), (std::vector<std::string>{"", before}));
  EXPECT_TRUE(notices.empty()) << notices.front();
  const RepoSnapshot& snapshot = **got;
  ASSERT_TRUE(snapshot.Verification());
  EXPECT_TRUE(snapshot.Verification()->Verified()) << snapshot.Verification()->Line();
  EXPECT_EQ(snapshot.SignedCommit()->rev, pds.Rev());
  EXPECT_EQ(snapshot.RecordCount(), 3u);
  EXPECT_NE(snapshot.Repository().GetRecordJson(kNew).value().find("\"new\""), std::string::npos);
  EXPECT_NE(snapshot.Repository().GetRecordJson(kFirst).value().find("edited"), std::string::npos);
  EXPECT_TRUE(snapshot.Repository().GetRecordJson(kThird));
  EXPECT_FALSE(snapshot.Repository().GetRecordJson(kSecond));
  // The changes since the last look, as after a whole download.
  ASSERT_TRUE(snapshot.SinceLastLook());
  const ChangesSinceLastLook& changes = *snapshot.SinceLastLook();
  ASSERT_EQ(changes.outcome, ChangesSinceLastLook::Outcome::Compared) << changes.reason;
  EXPECT_EQ(changes.diff->before.rev, before);
  EXPECT_EQ(changes.diff->Count(atproto::ChangeKind::Created), 1u);
  EXPECT_EQ(changes.diff->Count(atproto::ChangeKind::Updated), 1u);
  EXPECT_EQ(changes.diff->Count(atproto::ChangeKind::Deleted), 1u);
  // The file in place is the whole new repository, and nothing else is left in the folder.
  auto onDisk = RepoSnapshot::FromFile(Local());
  ASSERT_TRUE(onDisk) << onDisk.error().message;
  EXPECT_EQ((*onDisk)->SignedCommit()->rev, pds.Rev());
  EXPECT_EQ((*onDisk)->RecordCount(), 3u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{std::string(FakeLivePds::kDid) + ".car"}));

  // Nothing changed since: a PDS that answers with the whole repository at the same commit
  // gives the same repository, no change.
  pds.SetRepoAnswer({});
  auto again = Fetch();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(notices.empty()) << notices.front();
  EXPECT_TRUE((*again)->SinceLastLook()->diff->changes.empty());
}

// Each answer to the request since the earlier revision that cannot be used: the whole
// repository is downloaded instead, the user is told why, and the result is the account's
// repository as it is now.
TEST_F(IncrementalDownload, AnAnswerThatCannotBeUsedIsFollowedByAWholeDownload) {
  ASSERT_TRUE(Fetch());

  using AnswerFn = std::function<RepoAnswer(FakeLivePds& pds, const std::vector<LiveRepo::Change>& changes)>;
  struct Case {
    const char* name;
    AnswerFn answer;     // made before the account's commit; null: the whole repository
    const char* reason;  // a part of what the user is told; null: no whole download
  };
  const std::vector<Case> cases = {
      {"since ignored", nullptr, nullptr},
      {"an error", [](FakeLivePds&, const auto&) {
         return RepoAnswer{500, Bytes{'{', '}'}, "application/json"};
       }, "XRPC ERROR 500"},
      {"a record block left out", [](FakeLivePds& pds, const auto& changes) {
         auto commit = pds.OffRecordCommit(changes, testing::FollowKey());
         return RepoAnswer{200, WithoutBlock(commit.blocks, commit.ops.front().cid.value())};
       }, "record block not found"},
      {"a commit signed with another key", [](FakeLivePds& pds, const auto& changes) {
         return RepoAnswer{200, pds.OffRecordCommit(changes, testing::ForgerKey()).blocks};
       }, "repository verification failed"},
      {"another account's commit", [](FakeLivePds&, const auto& changes) {
         LiveRepo other(FakeLivePds::kOtherDid, 1800000000000000ull);
         return RepoAnswer{200, other.Commit(changes).blocks};
       }, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    notices.clear();
    const std::string earlierRev = pds.Rev();  // the copy's: the last fetch got the account as it was
    const std::vector<LiveRepo::Change> changes = {
        {"app.bsky.feed.post/3bbbbbbbbbb" + std::to_string(i) + "2", LiveRepo::Post(c.name)}};
    std::optional<RepoAnswer> answer;
    if (c.answer) answer = c.answer(pds, changes);
    (void)pds.MakeCommit(changes);
    pds.SetRepoAnswer([earlierRev, answer](const std::string& since) -> std::optional<RepoAnswer> {
      if (since != earlierRev) return std::nullopt;
      return answer;
    });
    const size_t asked = pds.RepoSinces().size();

    auto got = Fetch();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ((*got)->SignedCommit()->rev, pds.Rev());
    std::vector<std::string> sinces = pds.RepoSinces();
    sinces.erase(sinces.begin(), sinces.begin() + static_cast<ptrdiff_t>(asked));
    if (c.reason) {
      EXPECT_EQ(sinces, (std::vector<std::string>{earlierRev, ""}));
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].find(c.reason), std::string::npos) << notices[0];
      EXPECT_NE(notices[0].find("downloading the whole repository"), std::string::npos) << notices[0];
      EXPECT_EQ(LocalBytes(), pds.RepoCar());  // the whole download, as it came
    } else {
      EXPECT_EQ(sinces, (std::vector<std::string>{earlierRev}));
      EXPECT_TRUE(notices.empty()) << notices.front();
    }
    auto onDisk = RepoSnapshot::FromFile(Local());
    ASSERT_TRUE(onDisk) << onDisk.error().message;
    EXPECT_EQ((*onDisk)->SignedCommit()->rev, pds.Rev());
    EXPECT_EQ((*onDisk)->RecordCount(), 4 + i);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{std::string(FakeLivePds::kDid) + ".car"}));
  }
}

// An answer whose commit is signed by the account and leads to a whole tree with the copy's
// blocks, but is older than the copy: not a later state of it.
TEST_F(IncrementalDownload, AnAnswerOlderThanTheCopyIsFollowedByAWholeDownload) {
  ASSERT_TRUE(Fetch());
  const std::string earlierRev = pds.Rev();
  // The same records, committed earlier in two steps: the same tree, an older revision, and
  // an answer that holds only the second step's blocks.
  LiveRepo twin(FakeLivePds::kDid, 1600000000000000ull);
  (void)twin.Commit({{kFirst, LiveRepo::Post("first")}, {kSecond, LiveRepo::Post("second")}});
  const atproto::CommitEvent older = twin.Commit({{kThird, LiveRepo::Post("third")}});
  ASSERT_LT(older.rev, earlierRev);
  (void)pds.MakeCommit({{kNew, LiveRepo::Post("new")}});
  pds.SetRepoAnswer([&](const std::string& since) -> std::optional<RepoAnswer> {
    if (since != earlierRev) return std::nullopt;
    return RepoAnswer{200, older.blocks};
  });
  auto got = Fetch();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)->SignedCommit()->rev, pds.Rev());
  EXPECT_EQ(pds.RepoSinces(), (std::vector<std::string>{"", earlierRev, ""}));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("(rev " + older.rev + ") is not newer"), std::string::npos) << notices[0];
}

// When the whole download that follows fails too, the earlier copy stays byte for byte.
TEST_F(IncrementalDownload, TheGoodCopyIsNeverReplacedByABadOne) {
  ASSERT_TRUE(Fetch());
  const Bytes good = LocalBytes();
  const auto changes = Changes();
  struct Case {
    const char* name;
    RepoAnswer answer;  // to every request, with `since` and without
  };
  const std::vector<Case> cases = {
      {"badly signed", {200, pds.OffRecordCommit(changes, testing::ForgerKey()).blocks}},
      {"an error", {502, Bytes{'{', '}'}, "application/json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    pds.SetRepoAnswer([&c](const std::string&) { return std::optional<RepoAnswer>(c.answer); });
    auto got = Fetch();
    EXPECT_FALSE(got);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(LocalBytes(), good);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{std::string(FakeLivePds::kDid) + ".car"}));
  }
}

// The size limit holds for the repository made from the answer and the copy as for a whole
// download: a small answer does not let a larger repository in.
TEST_F(IncrementalDownload, TheMergedRepositoryIsHeldToTheSizeLimit) {
  std::vector<LiveRepo::Change> many;
  for (int i = 0; i < 50; ++i) {
    many.push_back({"app.bsky.feed.post/3ccccccccc" + std::to_string(100 + i),
                    LiveRepo::Post(std::to_string(i) + std::string(200, 'x'))});
  }
  (void)pds.MakeCommit(many);
  ASSERT_TRUE(Fetch());
  const Bytes good = LocalBytes();
  const std::string earlierRev = pds.Rev();
  const atproto::CommitEvent commit = pds.MakeCommit({{kNew, LiveRepo::Post(std::string(2000, 'y'))}});
  pds.SetRepoAnswer([&](const std::string& since) -> std::optional<RepoAnswer> {
    if (since != earlierRev) return std::nullopt;
    return RepoAnswer{200, commit.blocks};
  });
  const uint64_t limit = good.size() + 1000;
  config.Set("max_repo_size", std::to_string(limit));
  settings = ReadSettings(config).value();
  ASSERT_LT(commit.blocks.size(), limit);      // the answer fits
  ASSERT_GT(pds.RepoCar().size(), limit);      // the repository does not
  auto got = Fetch();
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message.find("max_repo_size"), std::string::npos) << got.error().message;
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("larger than max_repo_size"), std::string::npos) << notices[0];
  EXPECT_EQ(LocalBytes(), good);
}

// A load cancelled while it asks for what changed ends there: no whole download follows, and
// the copy stays as it was.
TEST_F(IncrementalDownload, ACancelledLoadIsNotFollowedByAWholeDownload) {
  ASSERT_TRUE(Fetch());
  const Bytes good = LocalBytes();
  const std::string earlierRev = pds.Rev();
  const atproto::CommitEvent commit = pds.MakeCommit(Changes());
  pds.SetRepoAnswer([&](const std::string& since) -> std::optional<RepoAnswer> {
    if (since != earlierRev) return std::nullopt;
    return RepoAnswer{200, commit.blocks};
  });
  std::atomic<bool> cancel{false};
  FetchOptions options;
  options.cancelled = [&] { return cancel.load(); };
  // Cancelled once the answer has arrived, while it is checked.
  options.progress = [&](const LoadProgress& p) {
    if (p.stage == LoadProgress::Stage::Verifying) cancel = true;
  };
  options.notice = [this](const std::string& text) { notices.push_back(text); };
  auto got = FetchRepoSnapshot(FakeLivePds::kDid, settings, options);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrorKind::Cancelled)) << got.error().message;
  EXPECT_EQ(pds.RepoSinces(), (std::vector<std::string>{"", earlierRev}));
  EXPECT_TRUE(notices.empty()) << notices.front();
  EXPECT_EQ(LocalBytes(), good);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{std::string(FakeLivePds::kDid) + ".car"}));
}

// The follow's first download goes the same way, and its notes say what the download told.
class NoteListener final : public FollowListener {
 public:
  void Note(const std::string& text) override { Add(text); }
  void Snapshot(RepoSnapshot::Ptr pds, const std::string&) override {
    Add("snapshot at rev " + pds->SignedCommit()->rev);
  }
  void Commit(const FollowedCommit&) override {}
  void IdentityChanged(const atproto::IdentityEvent&, const atproto::Identity*) override {}
  void AccountChanged(const atproto::AccountEvent&) override {}

  // Waits for a line that starts with `prefix`; false after a generous deadline.
  bool WaitFor(const std::string& prefix) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::any_of(lines_.begin(), lines_.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    });
  }
  std::string Lines() {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += "  " + l + "\n";
    return out;
  }

 private:
  void Add(std::string line) {
    {
      std::lock_guard lock(mu_);
      lines_.push_back(std::move(line));
    }
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

TEST_F(IncrementalDownload, TheFollowsFirstDownloadNotesAWholeDownloadInstead) {
  ASSERT_TRUE(Fetch());
  const std::string earlierRev = pds.Rev();
  (void)pds.MakeCommit(Changes());
  pds.SetRepoAnswer([&](const std::string& since) -> std::optional<RepoAnswer> {
    if (since != earlierRev) return std::nullopt;
    return RepoAnswer{503, Bytes{'{', '}'}, "application/json"};
  });
  NoteListener listener;
  LiveFollow follow(NetworkClients(settings).Follow(FakeLivePds::kDid), listener);
  std::atomic<bool> stop{false};
  std::thread thread([&] { (void)follow.Run([&] { return stop.load(); }); });
  const bool noted = listener.WaitFor("follow: The download of what changed since rev " + earlierRev +
                                      " did not work (XRPC ERROR 503); downloading the whole repository.");
  const bool downloaded = listener.WaitFor("snapshot at rev " + pds.Rev());
  stop = true;
  thread.join();
  EXPECT_TRUE(noted) << listener.Lines();
  EXPECT_TRUE(downloaded) << listener.Lines();
}

}  // namespace
}  // namespace kelpo
