// Following an account against a local PDS that streams real WebSocket events: good
// commits are reported in order, and a forged signature, a broken chain, a gap, a
// #sync, an outdated cursor, a too-big commit and a dropped connection each lead to one
// fresh download after which following goes on; other accounts' events are ignored.
#include "data/live_follow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "atproto/temp_dir.h"
#include "platform/config/config_store.h"
#include "support/fake_live_pds.h"

namespace kelpo {
namespace {

using testing::FakeLivePds;
using testing::LiveRepo;
using namespace std::chrono_literals;

class RecordingListener final : public FollowListener {
 public:
  void Note(const std::string& text) override { Add("note " + text); }
  void Snapshot(RepoSnapshot::Ptr pds, const std::string& reason) override {
    Add("snapshot " + pds->AccountDid().String() + " (" + reason + ")");
  }
  void Commit(const FollowedCommit& c) override {
    std::string line = "commit " + c.verified.commit.rev;
    for (size_t i = 0; i < c.verified.ops.size(); ++i) {
      line += " " + std::string(atproto::RepoOpActionName(c.verified.ops[i].action)) + " " +
              c.verified.ops[i].path + " " + c.recordJson[i];
    }
    Add(line);
  }
  void IdentityChanged(const atproto::IdentityEvent& ev, const atproto::Identity* identity) override {
    Add("identity " + ev.handle.value_or("-") + (identity ? " resolved" : ""));
  }
  void AccountChanged(const atproto::AccountEvent& ev) override {
    Add(std::string("account ") + (ev.active ? "active" : "inactive") + " " + ev.status.value_or("-"));
  }

  // Waits for a line starting with `prefix` after the first `from` lines; its index or -1.
  int WaitFor(const std::string& prefix, size_t from = 0, std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mu_);
    int found = -1;
    cv_.wait_for(lock, limit, [&] {
      for (size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].rfind(prefix, 0) == 0) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  size_t Size() {
    std::lock_guard lock(mu_);
    return lines_.size();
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

std::string Dump(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

class LiveFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.Set("data", dir_.Path().string());
    config_.Set("plc_host", pds_.Url());
    (void)pds_.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
  }
  void TearDown() override { Stop(); }

  void Start() {
    FollowOptions options;
    options.id = FakeLivePds::kDid;
    options.connector = atproto::NewBeastWebSocketConnector();
    std::string plc = pds_.Url();
    options.lookup = [plc](const atproto::AtIdentifier& id, const atproto::CancelFn& cancelled) {
      return atproto::DefaultDirectory(plc).LookupIdentifier(id, cancelled);
    };
    options.download = [this](const std::string& did, const atproto::CancelFn& cancelled) {
      return NewPdsFromDid(did, config_, cancelled);
    };
    options.firstBackoff = 50ms;
    options.maxBackoff = 200ms;
    follow_ = std::make_unique<LiveFollow>(std::move(options), listener_);
    thread_ = std::thread([this] { result_ = follow_->Run([this] { return stop_.load(); }); });
    ASSERT_TRUE(pds_.WaitForConnections(1)) << Dump(listener_.Lines());
    ASSERT_GE(listener_.WaitFor("note follow: connected"), 0) << Dump(listener_.Lines());
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  testing_support::TempDir dir_;
  ConfigStore config_;
  FakeLivePds pds_;
  RecordingListener listener_;
  std::unique_ptr<LiveFollow> follow_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  Result<void> result_;
};

TEST_F(LiveFollowTest, GoodCommitsAreReportedInOrderWithTheirRecords) {
  Start();
  EXPECT_EQ(pds_.RepoRequests(), 1);
  EXPECT_GE(listener_.WaitFor("snapshot " + std::string(FakeLivePds::kDid) + " (starting)"), 0);
  pds_.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("second")}});
  pds_.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first, edited")}});
  pds_.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", std::nullopt},
                   {"app.bsky.graph.follow/3aaaaaaaaaaa4", LiveRepo::Post("f")}});
  std::string rev = pds_.Rev();
  int last = listener_.WaitFor("commit " + rev);
  ASSERT_GE(last, 0) << Dump(listener_.Lines());
  std::vector<std::string> commits;
  for (const auto& l : listener_.Lines())
    if (l.rfind("commit ", 0) == 0) commits.push_back(l.substr(l.find(' ', 7) + 1));
  ASSERT_EQ(commits.size(), 3u) << Dump(listener_.Lines());
  EXPECT_EQ(commits[0], R"(create app.bsky.feed.post/3aaaaaaaaaaa3 {"$type":"app.bsky.feed.post","createdAt":"2024-01-01T00:00:00.000Z","text":"second"})");
  EXPECT_EQ(commits[1].substr(0, 39), "update app.bsky.feed.post/3aaaaaaaaaaa2");
  EXPECT_EQ(commits[2].substr(0, 41), "delete app.bsky.feed.post/3aaaaaaaaaaa3  ");
  EXPECT_EQ(pds_.RepoRequests(), 1) << "no download beyond the first";
  Stop();
  EXPECT_TRUE(result_);
}

TEST_F(LiveFollowTest, EachBreakInTheChainLeadsToOneDownloadAndFollowingGoesOn) {
  struct Case {
    const char* name;
    std::function<void(FakeLivePds&)> fault;
    const char* note;  // what the log says
  } cases[] = {
      {"forged signature",
       [](FakeLivePds& p) {
         p.PushCommitEvent(p.OffRecordCommit({{"app.bsky.feed.post/3aaaaaaaaab22", LiveRepo::Post("x")}},
                                             testing::ForgerKey()));
       },
       "refused: commit signature"},
      {"broken chain",
       [](FakeLivePds& p) {
         auto ev = p.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaab23", LiveRepo::Post("x")}});
         ev.prevData = atproto::EmptyMstRoot();
         p.PushCommitEvent(ev);
       },
       "gap before rev"},
      {"gap",
       [](FakeLivePds& p) {
         (void)p.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaab24", LiveRepo::Post("never sent")}});
         p.PushCommit({{"app.bsky.feed.post/3aaaaaaaaab25", LiveRepo::Post("x")}});
       },
       "gap before rev"},
      {"#sync",
       [](FakeLivePds& p) { p.PushFrame(testing::SyncFrame(p.NextSeq(), FakeLivePds::kDid, p.Rev())); },
       "repository was reset"},
      {"outdated cursor", [](FakeLivePds& p) { p.PushFrame(testing::InfoFrame("OutdatedCursor")); }, "OutdatedCursor"},
      {"too big",
       [](FakeLivePds& p) {
         auto ev = p.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaab26", LiveRepo::Post("x")}});
         ev.tooBig = true;
         ev.blocks.clear();
         ev.ops.clear();
         p.PushCommitEvent(ev);
       },
       "too big"},
      {"dropped connection", [](FakeLivePds& p) { p.DropConnections(); }, "connection was lost"},
  };
  Start();
  int downloads = pds_.RepoRequests();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t from = listener_.Size();
    c.fault(pds_);
    int note = listener_.WaitFor("note follow: ", from);
    int resync = listener_.WaitFor("snapshot ", from);
    ASSERT_GE(resync, 0) << Dump(listener_.Lines());
    auto lines = listener_.Lines();
    bool said = false;
    for (size_t i = from; i < lines.size(); ++i) said |= lines[i].find(c.note) != std::string::npos;
    EXPECT_TRUE(said) << Dump(lines);
    EXPECT_GE(note, 0);
    EXPECT_EQ(pds_.RepoRequests(), ++downloads);
    // Nothing of the faulty event was reported as a commit.
    for (size_t i = from; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("commit ", 0), 0u) << lines[i];
    // The next good commit follows the fresh download.
    pds_.PushCommit({{"app.bsky.feed.like/3aaaaaaaaaa" + std::to_string(from % 10) + "2", LiveRepo::Post("next")}});
    ASSERT_GE(listener_.WaitFor("commit " + pds_.Rev(), from), 0) << Dump(listener_.Lines());
  }
  // The dropped connection came back from the last event seen.
  EXPECT_GE(pds_.Connections(), 2);
  EXPECT_GE(pds_.LastCursor(), 1);
}

TEST_F(LiveFollowTest, OtherAccountsAreIgnoredAndIdentityAndAccountEventsReported) {
  Start();
  LiveRepo other(FakeLivePds::kOtherDid);
  auto ev = other.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa9", LiveRepo::Post("not ours")}});
  ev.seq = pds_.NextSeq();
  pds_.PushFrame(testing::CommitFrame(ev), ev.seq);
  pds_.PushFrame(testing::IdentityFrame(pds_.NextSeq(), FakeLivePds::kOtherDid, "other.example.com"));
  pds_.PushFrame(testing::IdentityFrame(pds_.NextSeq(), FakeLivePds::kDid, "new.kelpo.example"));
  pds_.PushFrame(testing::AccountFrame(pds_.NextSeq(), FakeLivePds::kDid, false, "deactivated"));
  pds_.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("ours")}});
  ASSERT_GE(listener_.WaitFor("commit " + pds_.Rev()), 0) << Dump(listener_.Lines());
  auto lines = listener_.Lines();
  std::vector<std::string> events;
  for (const auto& l : lines)
    if (l.rfind("note", 0) != 0 && l.rfind("snapshot", 0) != 0) events.push_back(l.substr(0, l.find(" {")));
  ASSERT_EQ(events.size(), 3u) << Dump(lines);
  EXPECT_EQ(events[0], "identity new.kelpo.example resolved");
  EXPECT_EQ(events[1], "account inactive deactivated");
  EXPECT_EQ(events[2], "commit " + pds_.Rev() + " create app.bsky.feed.post/3aaaaaaaaaaa5");
  EXPECT_EQ(pds_.RepoRequests(), 1);
}

TEST_F(LiveFollowTest, StopsPromptlyWhileWaitingAndCannotStartWithoutAnAccount) {
  Start();
  auto t0 = std::chrono::steady_clock::now();
  Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_TRUE(result_);

  RecordingListener listener;
  FollowOptions options;
  options.id = "did:plc:kelpounknown2222222222222";
  options.connector = atproto::NewBeastWebSocketConnector();
  std::string plc = pds_.Url();
  options.lookup = [plc](const atproto::AtIdentifier& id, const atproto::CancelFn& cancelled) {
    return atproto::DefaultDirectory(plc).LookupIdentifier(id, cancelled);
  };
  LiveFollow follow(std::move(options), listener);
  EXPECT_FALSE(follow.Run([] { return false; }));
  EXPECT_FALSE(EventStreamUrl("ftp://x", std::nullopt));
  EXPECT_EQ(EventStreamUrl("https://pds.example.com/", 7).value(),
            "wss://pds.example.com/xrpc/com.atproto.sync.subscribeRepos?cursor=7");
  EXPECT_EQ(EventStreamUrl("http://127.0.0.1:99", std::nullopt).value(),
            "ws://127.0.0.1:99/xrpc/com.atproto.sync.subscribeRepos");
}

// An #identity event after which the account's document names another PDS: the follow
// moves there (a fresh stream without the old server's cursor, a fresh download from the new
// server) and goes on with the new server's commits. A lookup that fails is said and changes
// nothing.
TEST(LiveFollowMoveTest, AnIdentityEventNamingAnotherPdsMovesTheFollowThere) {
  testing_support::TempDir dir;
  FakeLivePds before, after;
  (void)before.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
  (void)after.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("moved")}});
  ConfigStore beforeConfig, afterConfig;
  for (auto* c : {&beforeConfig, &afterConfig}) c->Set("data", dir.Path().string());
  beforeConfig.Set("plc_host", before.Url());
  afterConfig.Set("plc_host", after.Url());
  std::atomic<int> lookups{0};
  std::atomic<bool> failNext{false};

  RecordingListener listener;
  FollowOptions options;
  options.id = FakeLivePds::kDid;
  options.connector = atproto::NewBeastWebSocketConnector();
  // The first lookup finds the old server; the others the new one, unless told to fail.
  options.lookup = [&](const atproto::AtIdentifier& id, const atproto::CancelFn& cancelled)
      -> Result<atproto::Identity> {
    if (failNext.exchange(false)) return Fail("directory unreachable");
    const std::string plc = lookups++ == 0 ? before.Url() : after.Url();
    return atproto::DefaultDirectory(plc).LookupIdentifier(id, cancelled);
  };
  options.download = [&](const std::string& did, const atproto::CancelFn& cancelled) {
    return NewPdsFromDid(did, lookups.load() <= 1 ? beforeConfig : afterConfig, cancelled);
  };
  options.firstBackoff = 50ms;
  options.maxBackoff = 200ms;
  std::atomic<bool> stop{false};
  LiveFollow follow(std::move(options), listener);
  Result<void> result;
  std::thread thread([&] { result = follow.Run([&] { return stop.load(); }); });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } join{stop, thread};
  ASSERT_GE(listener.WaitFor("note follow: connected"), 0) << Dump(listener.Lines());

  failNext = true;
  before.PushFrame(testing::IdentityFrame(before.NextSeq(), FakeLivePds::kDid, "same.kelpo.example"));
  ASSERT_GE(listener.WaitFor("identity same.kelpo.example"), 0) << Dump(listener.Lines());
  EXPECT_GE(listener.WaitFor("note follow: looking up " + std::string(FakeLivePds::kDid) +
                             " again failed: directory unreachable"),
            0)
      << Dump(listener.Lines());

  before.PushFrame(testing::IdentityFrame(before.NextSeq(), FakeLivePds::kDid, "moved.kelpo.example"));
  const int moved = listener.WaitFor("note follow: the account moved to " + after.Url().substr(7));
  ASSERT_GE(moved, 0) << Dump(listener.Lines());
  ASSERT_TRUE(after.WaitForConnections(1)) << Dump(listener.Lines());
  ASSERT_GE(listener.WaitFor("snapshot ", static_cast<size_t>(moved)), 0) << Dump(listener.Lines());
  EXPECT_EQ(after.LastCursor(), -1) << "the old server's cursor means nothing to the new one";
  EXPECT_EQ(after.RepoRequests(), 1);
  after.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("on the new server")}});
  ASSERT_GE(listener.WaitFor("commit " + after.Rev()), 0) << Dump(listener.Lines());
}

}  // namespace
}  // namespace kelpo
