// What a follow says of where it stands, for the screen: connecting, live once the stream is
// open, downloading during a fresh download, and waiting (with the moment of the next try,
// and whether that is a connection or a download) during each pause.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "atproto/temp_dir.h"
#include "data/live_follow.h"
#include "platform/config/config_store.h"
#include "support/fake_live_pds.h"

namespace kelpo {
namespace {

using namespace std::chrono_literals;
using testing::FakeLivePds;
using testing::LiveRepo;
using Phase = FollowState::Phase;

// Keeps the states said, each with the moment it was said.
class StateListener final : public FollowListener {
 public:
  struct Said {
    FollowState state;
    std::chrono::steady_clock::time_point at;
  };
  void Note(const std::string&) override {}
  void Snapshot(RepoSnapshot::Ptr, const std::string&) override {}
  void Commit(const FollowedCommit&) override {}
  void IdentityChanged(const atproto::IdentityEvent&, const atproto::Identity*) override {}
  void AccountChanged(const atproto::AccountEvent&) override {}
  void StateChanged(const FollowState& state) override {
    {
      std::lock_guard lock(mu_);
      said_.push_back({state, std::chrono::steady_clock::now()});
    }
    cv_.notify_all();
  }
  // Waits until `count` states were said with the last one in `phase`.
  bool WaitFor(size_t count, Phase phase) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s,
                        [&] { return said_.size() >= count && said_.back().state.phase == phase; });
  }
  std::vector<Said> Said_() {
    std::lock_guard lock(mu_);
    return said_;
  }
  std::string Phases() {
    std::string out;
    for (const Said& s : Said_()) {
      static constexpr const char* kNames[] = {"connecting", "live", "downloading", "waiting"};
      out += std::string(out.empty() ? "" : " ") + kNames[static_cast<int>(s.state.phase)];
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Said> said_;
};

struct Follow {
  Follow() {
    config.Set("data", dir.Path().string());
    config.Set("plc_host", pds.Url());
    (void)pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
  }
  ~Follow() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  void Start(std::shared_ptr<atproto::WebSocketConnector> connector, int failedDownloads = 0) {
    FollowOptions options;
    options.id = FakeLivePds::kDid;
    options.connector = std::move(connector);
    std::string plc = pds.Url();
    options.lookup = [plc](const atproto::AtIdentifier& id, const atproto::CancelFn& cancelled) {
      return atproto::DefaultDirectory(plc).LookupIdentifier(id, cancelled);
    };
    options.download =
        [this, failedDownloads](
            const std::string& did,
            const atproto::CancelFn& cancelled) mutable -> Result<RepoSnapshot::Ptr> {
      if (failedDownloads > 0) {
        --failedDownloads;
        return Fail("the server had a bad day");
      }
      return NewPdsFromDid(did, config, cancelled);
    };
    options.firstBackoff = 200ms;
    options.maxBackoff = 400ms;
    follow = std::make_unique<LiveFollow>(std::move(options), listener);
    thread = std::thread([this] { (void)follow->Run([this] { return stop.load(); }); });
  }

  testing_support::TempDir dir;
  ConfigStore config;
  FakeLivePds pds;
  StateListener listener;
  std::unique_ptr<LiveFollow> follow;
  std::thread thread;
  std::atomic<bool> stop{false};
};

TEST(LiveFollowState, DownloadingThenLiveAndAfterALostConnectionWaitingThenLiveAgain) {
  Follow f;
  f.Start(atproto::NewBeastWebSocketConnector());
  // No snapshot to start from: a download first, then the stream.
  ASSERT_TRUE(f.listener.WaitFor(4, Phase::Live)) << f.listener.Phases();
  EXPECT_EQ(f.listener.Phases(), "downloading connecting connecting live");
  ASSERT_TRUE(f.pds.WaitForConnections(1));
  f.pds.DropConnections();
  // A pause before connecting again, then the download that follows a lost connection.
  ASSERT_TRUE(f.listener.WaitFor(8, Phase::Live)) << f.listener.Phases();
  EXPECT_EQ(f.listener.Phases(),
            "downloading connecting connecting live waiting connecting downloading live");
  const auto said = f.listener.Said_();
  const auto& waiting = said[4];
  EXPECT_FALSE(waiting.state.retryIsDownload);
  // The next try at most one pause (200 ms) after it was said, and not before that moment.
  EXPECT_LE(waiting.state.retryAt - waiting.at, 200ms);
  EXPECT_GE(said[5].at, waiting.state.retryAt);  // connecting again only once it passed
}

TEST(LiveFollowState, AServerThatRefusesEveryConnectionKeepsTheFollowWaiting) {
  struct Refusing final : atproto::WebSocketConnector {
    Result<std::unique_ptr<atproto::WebSocketStream>> Connect(const std::string&,
                                                              const atproto::CancelFn&) override {
      return Fail("connection refused");
    }
  };
  Follow f;
  f.Start(std::make_shared<Refusing>());
  ASSERT_TRUE(f.listener.WaitFor(7, Phase::Waiting)) << f.listener.Phases();
  EXPECT_EQ(
      f.listener.Phases().rfind("downloading connecting connecting waiting connecting waiting", 0),
      0u)
      << f.listener.Phases();
  for (const auto& s : f.listener.Said_()) {
    EXPECT_FALSE(s.state.phase == Phase::Waiting && s.state.retryIsDownload);
  }
}

TEST(LiveFollowState, AFailedDownloadWaitsForTheNextDownload) {
  Follow f;
  f.Start(atproto::NewBeastWebSocketConnector(), 1);
  ASSERT_TRUE(f.listener.WaitFor(6, Phase::Live)) << f.listener.Phases();
  EXPECT_EQ(f.listener.Phases(), "downloading waiting downloading connecting connecting live");
  EXPECT_TRUE(f.listener.Said_()[1].state.retryIsDownload);
}

}  // namespace
}  // namespace kelpo
