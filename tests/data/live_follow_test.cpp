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
#include "atproto/repo/mst_node.h"
#include "data/live_snapshot.h"
#include "data/repository_block.h"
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
    {
      std::lock_guard lock(mu_);
      snapshot_ = pds;
      followed_.clear();
    }
    Add("snapshot " + pds->AccountDid().String() + " (" + reason + ")");
  }
  void Commit(const FollowedCommit& c) override {
    {
      std::lock_guard lock(mu_);
      followed_.push_back(c);
    }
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
  // The last snapshot reported and the commits reported since.
  RepoSnapshot::Ptr LastSnapshot() {
    std::lock_guard lock(mu_);
    return snapshot_;
  }
  std::vector<FollowedCommit> CommitsSinceSnapshot() {
    std::lock_guard lock(mu_);
    return followed_;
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
  RepoSnapshot::Ptr snapshot_;
  std::vector<FollowedCommit> followed_;
};

std::string Dump(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

// Runs the follow on a second thread against the fake server. A test calls Start(), pushes events
// through pds_ and waits for lines in listener_.
class LiveFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.Set("data", dir_.Path().string());
    // The fake server answers directory lookups as well as repository downloads, so its one URL
    // serves for both.
    config_.Set("plc_host", pds_.Url());
    (void)pds_.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
  }
  // Runs after a failed assertion too. The thread uses the members below, and destroying a
  // std::thread that is still joinable ends the program.
  void TearDown() override { Stop(); }

  // Returns once the stream is connected, so events pushed afterwards have someone to receive
  // them. An ASSERT in here leaves only this function, and the test body would still go on.
  void Start() {
    FollowOptions options;
    options.id = FakeLivePds::kDid;
    options.connector = atproto::NewBeastWebSocketConnector();
    // The lookup function outlives this call, so it captures its own copy of the URL.
    std::string plc = pds_.Url();
    options.lookup = [plc](const atproto::AtIdentifier& id, const atproto::CancelFn& cancelled) {
      return atproto::DefaultDirectory(plc).LookupIdentifier(id, cancelled);
    };
    options.download = [this](const std::string& did, const atproto::CancelFn& cancelled) {
      return NewPdsFromDid(did, config_, cancelled);
    };
    // Short pauses let a dropped connection come back well within the 10 seconds WaitFor allows.
    options.firstBackoff = 50ms;
    options.maxBackoff = 200ms;
    follow_ = std::make_unique<LiveFollow>(std::move(options), listener_);
    // The thread writes result_ without a lock, so read it only after Stop() has joined the
    // thread.
    thread_ = std::thread([this] { result_ = follow_->Run([this] { return stop_.load(); }); });
    ASSERT_TRUE(pds_.WaitForConnections(1)) << Dump(listener_.Lines());
    ASSERT_GE(listener_.WaitFor("note follow: connected"), 0) << Dump(listener_.Lines());
  }
  void Stop() {
    // The flag must be set before the join, since Run learns of the stop only by asking for it. A
    // second call, as TearDown makes after a test has stopped by itself, finds nothing left to
    // join.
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
  // This is the revision of the third commit. Commits are reported in order, so once it has
  // arrived the other two are in the log as well.
  std::string rev = pds_.Rev();
  int last = listener_.WaitFor("commit " + rev);
  ASSERT_GE(last, 0) << Dump(listener_.Lines());
  // "commit " is 7 characters long, so the search from 7 finds the space after the revision, and
  // what is kept starts at the first operation.
  std::vector<std::string> commits;
  for (const auto& l : listener_.Lines())
    if (l.rfind("commit ", 0) == 0) commits.push_back(l.substr(l.find(' ', 7) + 1));
  ASSERT_EQ(commits.size(), 3u) << Dump(listener_.Lines());
  EXPECT_EQ(commits[0], R"(create app.bsky.feed.post/3aaaaaaaaaaa3 {"$type":"app.bsky.feed.post","createdAt":"2024-01-01T00:00:00.000Z","text":"second"})");
  // 39 characters are the action, a space and the path: 6 + 1 + 32.
  EXPECT_EQ(commits[1].substr(0, 39), "update app.bsky.feed.post/3aaaaaaaaaaa2");
  // The two further characters are the spaces around the empty record of the deletion. The
  // follow's creation comes after them in the same line.
  EXPECT_EQ(commits[2].substr(0, 41), "delete app.bsky.feed.post/3aaaaaaaaaaa3  ");
  EXPECT_EQ(pds_.RepoRequests(), 1) << "no download beyond the first";
  // Joins the thread, which makes result_ readable. Being stopped on request counts as success.
  Stop();
  EXPECT_TRUE(result_);
}

// The tree nodes the commits wrote, which the file does not hold, come with each commit: the
// snapshot the commits lead to opens every node of the newest tree, whichever commit wrote it.
TEST_F(LiveFollowTest, TheNodesOfEachFollowedTreeCanBeOpenedFromTheSnapshot) {
  Start();
  ASSERT_GE(listener_.WaitFor("snapshot "), 0) << Dump(listener_.Lines());
  // Enough keys that the tree has more than one node, then commits that change one side.
  std::vector<LiveRepo::Change> many;
  for (int i = 0; i < 40; ++i) {
    many.push_back({"app.bsky.feed.like/3aaaaaaaab" + std::string(1, static_cast<char>('a' + i % 26)) +
                        std::string(1, static_cast<char>('a' + i / 26)),
                    LiveRepo::Post("like " + std::to_string(i))});
  }
  pds_.PushCommit(many);
  pds_.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("second")}});
  ASSERT_GE(listener_.WaitFor("commit " + pds_.Rev()), 0) << Dump(listener_.Lines());
  Stop();

  RepoSnapshot::Ptr shown = listener_.LastSnapshot();
  const std::vector<FollowedCommit> followed = listener_.CommitsSinceSnapshot();
  ASSERT_EQ(followed.size(), 2u);
  for (const FollowedCommit& commit : followed) {
    ASSERT_TRUE(commit.treeNodes);
    auto next = ApplyFollowedCommit(*shown, commit, nullptr);
    ASSERT_TRUE(next) << next.error().message;
    shown = *next;
  }
  EXPECT_FALSE(shown->Repository().GetBlock(followed[1].verified.commit.data)) << "not in the file";
  // Every node under the newest root opens, whichever commit wrote it.
  std::vector<atproto::Cid> pending{followed[1].verified.commit.data};
  size_t notInFile = 0;
  while (!pending.empty()) {
    const atproto::Cid cid = pending.back();
    pending.pop_back();
    auto block = RepositoryBlockWithCid(*shown, cid);
    ASSERT_TRUE(block) << block.error().message;
    ASSERT_TRUE(*block) << cid.String();
    EXPECT_EQ((*block)->kind, RepositoryBlock::Kind::MstNode);
    auto bytes = shown->Repository().GetBlock(cid);
    if (!bytes) ++notInFile;
    if (!bytes) bytes = shown->LiveTreeNode(cid);
    atproto::MstNodeView node;
    ASSERT_TRUE(bytes && atproto::DecodeMstNode(*bytes, node));
    if (!node.left.empty()) pending.push_back(atproto::Cid::FromBytes(node.left).value());
    for (const auto& entry : node.entries) {
      if (!entry.tree.empty()) pending.push_back(atproto::Cid::FromBytes(entry.tree).value());
    }
  }
  EXPECT_GT(notInFile, 1u) << "nodes of both commits, not only the newest root";
}

TEST_F(LiveFollowTest, EachBreakInTheChainLeadsToOneDownloadAndFollowingGoesOn) {
  struct Case {
    const char* name;
    std::function<void(FakeLivePds&)> fault;
    const char* note;  // what the log says
  } cases[] = {
      {"forged signature",
       [](FakeLivePds& p) {
         // Signed with another key than the account's, so the commit has to be refused before any
         // of it is reported.
         p.PushCommitEvent(p.OffRecordCommit({{"app.bsky.feed.post/3aaaaaaaaab22", LiveRepo::Post("x")}},
                                             testing::ForgerKey()));
       },
       "refused: commit signature"},
      {"broken chain",
       [](FakeLivePds& p) {
         // MakeCommit changes the server's repository and returns the event without sending it, so
         // the event can be altered first.
         auto ev = p.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaab23", LiveRepo::Post("x")}});
         // The event now claims to build on an empty tree. That does not match the state the
         // follow holds, so it is handled like a missed commit.
         ev.prevData = atproto::EmptyMstRoot();
         p.PushCommitEvent(ev);
       },
       "gap before rev"},
      {"gap",
       [](FakeLivePds& p) {
         (void)p.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaab24", LiveRepo::Post("never sent")}});
         // This commit builds on the one above, which the follow never received.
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
         // Without blocks and operations the event does not say what changed, so only a download
         // can bring the follow up to date.
         ev.blocks.clear();
         ev.ops.clear();
         p.PushCommitEvent(ev);
       },
       "too big"},
      {"dropped connection", [](FakeLivePds& p) { p.DropConnections(); }, "connection was lost"},
  };
  Start();
  // The base for counting. Each of the seven faults must add exactly one download, so one at the
  // start becomes eight at the end.
  int downloads = pds_.RepoRequests();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Marks the end of the log before the fault, so lines from earlier cases cannot satisfy the
    // waits and checks below.
    size_t from = listener_.Size();
    c.fault(pds_);
    int note = listener_.WaitFor("note follow: ", from);
    // The log is copied only after the new snapshot has arrived, so what was said on the way to it
    // is included.
    int resync = listener_.WaitFor("snapshot ", from);
    ASSERT_GE(resync, 0) << Dump(listener_.Lines());
    auto lines = listener_.Lines();
    bool said = false;
    // The expected words may stand in a note or in the reason given with the snapshot, so each
    // line since the fault is searched.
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
  // A cursor of at least 1 shows that the reconnection named an event to continue from, and did
  // not simply join the stream at its end.
  EXPECT_GE(pds_.LastCursor(), 1);
}

TEST_F(LiveFollowTest, OtherAccountsAreIgnoredAndIdentityAndAccountEventsReported) {
  Start();
  LiveRepo other(FakeLivePds::kOtherDid);
  auto ev = other.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa9", LiveRepo::Post("not ours")}});
  // The other account's event takes its number from this server, so it fits into the same stream
  // as the events around it.
  ev.seq = pds_.NextSeq();
  pds_.PushFrame(testing::CommitFrame(ev), ev.seq);
  pds_.PushFrame(testing::IdentityFrame(pds_.NextSeq(), FakeLivePds::kOtherDid, "other.example.com"));
  pds_.PushFrame(testing::IdentityFrame(pds_.NextSeq(), FakeLivePds::kDid, "new.kelpo.example"));
  pds_.PushFrame(testing::AccountFrame(pds_.NextSeq(), FakeLivePds::kDid, false, "deactivated"));
  // This commit is pushed last and serves as a marker: when it is reported, the events before it
  // have been dealt with, and a missing line means the event was ignored.
  pds_.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa5", LiveRepo::Post("ours")}});
  ASSERT_GE(listener_.WaitFor("commit " + pds_.Rev()), 0) << Dump(listener_.Lines());
  auto lines = listener_.Lines();
  // Cutting at " {" drops the record JSON from the commit line. Lines without it stay whole.
  std::vector<std::string> events;
  for (const auto& l : lines)
    if (l.rfind("note", 0) != 0 && l.rfind("snapshot", 0) != 0) events.push_back(l.substr(0, l.find(" {")));
  ASSERT_EQ(events.size(), 3u) << Dump(lines);
  EXPECT_EQ(events[0], "identity new.kelpo.example resolved");
  EXPECT_EQ(events[1], "account inactive deactivated");
  EXPECT_EQ(events[2], "commit " + pds_.Rev() + " create app.bsky.feed.post/3aaaaaaaaaaa5");
  // The identity event led to a lookup that still named the same server, so neither it nor the
  // account event caused a download.
  EXPECT_EQ(pds_.RepoRequests(), 1);
}

TEST_F(LiveFollowTest, StopsPromptlyWhileWaitingAndCannotStartWithoutAnAccount) {
  Start();
  auto t0 = std::chrono::steady_clock::now();
  Stop();
  // The stream is silent here, so this checks that a follow waiting for events still notices the
  // stop request.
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
  // Runs on the test's own thread with a stop function that never says yes. It returns only
  // because an account that cannot be looked up ends the follow instead of being retried. No
  // download function is needed, since it does not get that far.
  EXPECT_FALSE(follow.Run([] { return false; }));
  EXPECT_FALSE(EventStreamUrl("ftp://x", std::nullopt));
  // https becomes wss and http becomes ws, the slash at the end is not doubled, and the cursor is
  // added only when there is one. Another scheme, such as ftp above, is an error.
  EXPECT_EQ(EventStreamUrl("https://pds.example.com/", 7).value(),
            "wss://pds.example.com/xrpc/com.atproto.sync.subscribeRepos?cursor=7");
  EXPECT_EQ(EventStreamUrl("http://127.0.0.1:99", std::nullopt).value(),
            "ws://127.0.0.1:99/xrpc/com.atproto.sync.subscribeRepos");
}

// Reading runs at the speed of the stream: small frames of other accounts do not hold up
// the account's commit behind them, and a burst of the account's commits is applied whole.
TEST_F(LiveFollowTest, FramesAreReadAsFastAsTheyCome) {
  Start();
  ASSERT_GE(listener_.WaitFor("snapshot "), 0) << Dump(listener_.Lines());
  for (int i = 0; i < 100; ++i) {
    pds_.PushFrame(testing::IdentityFrame(pds_.NextSeq(), FakeLivePds::kOtherDid, "other.example.com"));
  }
  auto t0 = std::chrono::steady_clock::now();
  pds_.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("after the small ones")}});
  ASSERT_GE(listener_.WaitFor("commit " + pds_.Rev()), 0) << Dump(listener_.Lines());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);

  constexpr int kBurst = 500;
  std::vector<testing::CommitEvent> burst;
  for (int i = 0; i < kBurst; ++i) {
    burst.push_back(pds_.MakeCommit({{"app.bsky.feed.like/3aaaaaa" + std::to_string(100000 + i), LiveRepo::Post("b")}}));
  }
  t0 = std::chrono::steady_clock::now();
  for (auto& ev : burst) pds_.PushCommitEvent(std::move(ev));
  ASSERT_GE(listener_.WaitFor("commit " + pds_.Rev(), 0, 60s), 0) << "the burst was not applied whole";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  int commits = 0;
  for (const auto& l : listener_.Lines()) commits += l.rfind("commit ", 0) == 0;
  EXPECT_EQ(commits, kBurst + 1);
  EXPECT_EQ(pds_.RepoRequests(), 1);
}

// The pauses ("next try in <s> s") the follow said it would wait, from line `from` on.
std::vector<double> NotedPauses(const std::vector<std::string>& lines, size_t from = 0) {
  std::vector<double> out;
  const std::string prefix = "note follow: next try in ";
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) out.push_back(std::stod(lines[i].substr(prefix.size())));
  }
  return out;
}

// A server that fails every connection at once (closing it, or sending one broken frame):
// the follow tries again after pauses that grow, downloads at most once per pause, and says
// when it tries next; once a connection brings a valid event, the pauses start again short.
TEST(LiveFollowBackoffTest, PausesGrowWhileConnectionsFailAndStartAgainAfterAValidEvent) {
  for (auto turn : {FakeLivePds::StreamTurn::CloseAtOnce, FakeLivePds::StreamTurn::OneBadFrame}) {
    SCOPED_TRACE(turn == FakeLivePds::StreamTurn::CloseAtOnce ? "closes at once" : "one bad frame");
    testing_support::TempDir dir;
    FakeLivePds pds;
    (void)pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
    pds.SetStreamTurn(turn);
    ConfigStore config;
    config.Set("data", dir.Path().string());
    config.Set("plc_host", pds.Url());
    RecordingListener listener;
    FollowOptions options;
    options.id = FakeLivePds::kDid;
    options.connector = atproto::NewBeastWebSocketConnector();
    std::string plc = pds.Url();
    options.lookup = [plc](const atproto::AtIdentifier& id, const atproto::CancelFn& cancelled) {
      return atproto::DefaultDirectory(plc).LookupIdentifier(id, cancelled);
    };
    options.download = [&config](const std::string& did, const atproto::CancelFn& cancelled) {
      return NewPdsFromDid(did, config, cancelled);
    };
    constexpr auto kFirst = 40ms;
    options.firstBackoff = kFirst;
    options.maxBackoff = 60s;
    std::atomic<bool> stop{false};
    LiveFollow follow(std::move(options), listener);
    std::thread thread([&] { (void)follow.Run([&] { return stop.load(); }); });
    struct Join {
      std::atomic<bool>& stop;
      std::thread& thread;
      ~Join() {
        stop = true;
        if (thread.joinable()) thread.join();
      }
    } join{stop, thread};

    ASSERT_TRUE(pds.WaitForConnections(1)) << Dump(listener.Lines());
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(pds.WaitForConnections(6, 60)) << Dump(listener.Lines());
    // Five pauses of about 40, 80, 160, 320 and 640 ms, each at least four fifths of that
    // (992 ms), less the few milliseconds the wait for the first connection may have lost.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 950ms) << Dump(listener.Lines());
    auto pauses = NotedPauses(listener.Lines());
    ASSERT_GE(pauses.size(), 5u) << Dump(listener.Lines());
    for (size_t i = 1; i < pauses.size(); ++i) EXPECT_GT(pauses[i], pauses[i - 1]) << Dump(listener.Lines());
    EXPECT_LE(pds.RepoRequests(), pds.Connections() + 1) << "one download per connection at most";

    // The server behaves again: a valid event of the account starts the pauses from the
    // first again. (Sent until one comes through: it reaches only the connection open then.)
    pds.SetStreamTurn(FakeLivePds::StreamTurn::Events);
    bool reported = false;
    for (auto until = std::chrono::steady_clock::now() + 60s; !reported && std::chrono::steady_clock::now() < until;) {
      pds.PushFrame(testing::AccountFrame(pds.NextSeq(), FakeLivePds::kDid, true, ""));
      reported = listener.WaitFor("account active", 0, 1s) >= 0;
    }
    ASSERT_TRUE(reported) << Dump(listener.Lines());
    size_t from = listener.Size();
    pds.DropConnections();
    ASSERT_GE(listener.WaitFor("note follow: next try in", from), 0) << Dump(listener.Lines());
    auto after = NotedPauses(listener.Lines(), from);
    ASSERT_FALSE(after.empty());
    EXPECT_LE(after[0], std::chrono::duration<double>(kFirst).count()) << Dump(listener.Lines());
  }
}

// Commits refused one after the other on one connection lead to downloads with growing
// pauses between them, not to a download per commit at once.
TEST_F(LiveFollowTest, RefusedCommitsInARowDownloadOncePerPause) {
  Start();
  ASSERT_GE(listener_.WaitFor("snapshot "), 0) << Dump(listener_.Lines());
  size_t from = listener_.Size();
  for (int i = 0; i < 4; ++i) {
    pds_.PushCommitEvent(pds_.OffRecordCommit({{"app.bsky.feed.post/3aaaaaaaaab3" + std::to_string(i),
                                                LiveRepo::Post("forged")}},
                                              testing::ForgerKey()));
  }
  // Four refusals, four downloads, a pause before each (the starting download was the one
  // of the first step: no valid event came since).
  for (int n = 0; n < 4; ++n) {
    int at = listener_.WaitFor("snapshot ", from);
    ASSERT_GE(at, 0) << Dump(listener_.Lines());
    from = static_cast<size_t>(at) + 1;
  }
  EXPECT_EQ(pds_.RepoRequests(), 5);
  auto pauses = NotedPauses(listener_.Lines());
  ASSERT_EQ(pauses.size(), 4u) << Dump(listener_.Lines());
  // About 50 and 100 ms, then the longest (200 ms here), less up to a fifth each.
  EXPECT_GT(pauses[1], pauses[0]) << Dump(listener_.Lines());
  for (double pause : pauses) EXPECT_LE(pause, 0.2);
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
  // Both configurations keep their downloads in the same directory and differ only in the
  // directory host.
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
    // The exchange uses the flag up, so one lookup fails. It returns before the counter moves, so
    // the next successful lookup is still the second and finds the new server.
    if (failNext.exchange(false)) return Fail("directory unreachable");
    const std::string plc = lookups++ == 0 ? before.Url() : after.Url();
    return atproto::DefaultDirectory(plc).LookupIdentifier(id, cancelled);
  };
  options.download = [&](const std::string& did, const atproto::CancelFn& cancelled) {
    // Follows the lookups: while only the starting one has succeeded the download comes from the
    // old server, afterwards from the new one.
    return NewPdsFromDid(did, lookups.load() <= 1 ? beforeConfig : afterConfig, cancelled);
  };
  options.firstBackoff = 50ms;
  options.maxBackoff = 200ms;
  std::atomic<bool> stop{false};
  LiveFollow follow(std::move(options), listener);
  Result<void> result;
  std::thread thread([&] { result = follow.Run([&] { return stop.load(); }); });
  // A failed ASSERT returns from the test early, so stopping and joining are left to a destructor.
  // It is declared after everything the thread uses and is therefore destroyed first, while all of
  // that still exists.
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } join{stop, thread};
  ASSERT_GE(listener.WaitFor("note follow: connected"), 0) << Dump(listener.Lines());

  // Must be set before the event is pushed, or the lookup it causes could run first and succeed.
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
  // Searching from the note about the move skips the snapshot the follow started with.
  ASSERT_GE(listener.WaitFor("snapshot ", static_cast<size_t>(moved)), 0) << Dump(listener.Lines());
  EXPECT_EQ(after.LastCursor(), -1) << "the old server's cursor means nothing to the new one";
  EXPECT_EQ(after.RepoRequests(), 1);
  after.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("on the new server")}});
  ASSERT_GE(listener.WaitFor("commit " + after.Rev()), 0) << Dump(listener.Lines());
}

}  // namespace
}  // namespace kelpo
