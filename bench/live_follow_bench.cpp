// The live follow against a local stream server (the tests' live PDS, in this process), the
// whole process held to one processor: how many frames of other accounts' commits it skips
// a second, how many verified commits of the followed account it applies a second (each
// turned into the next snapshot, as the screen does), and how soon a commit is applied after
// its frame was sent when nothing else is queued.
//   KELPO_BENCH_FRAMES   other accounts' frames in the skip run (default 50,000)
//   KELPO_BENCH_COMMITS  the followed account's commits in the apply run (default 2,000)
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "atproto/temp_dir.h"
#include "data/live_follow.h"
#include "data/live_snapshot.h"
#include "platform/config/config_store.h"
#include "support/fake_live_pds.h"

namespace {

using namespace std::chrono_literals;
using kelpo::testing::FakeLivePds;
using kelpo::testing::LiveRepo;
using Clock = std::chrono::steady_clock;

int64_t EnvCount(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoll(text) : fallback;
}

// Counts what the follow reports and applies each commit to the snapshot as the screen does.
class CountingListener final : public kelpo::FollowListener {
 public:
  void Note(const std::string&) override {}
  void Snapshot(kelpo::RepoSnapshot::Ptr snapshot, const std::string&) override {
    std::lock_guard lock(mu_);
    shown_ = std::move(snapshot);
    ++snapshots_;
    cv_.notify_all();
  }
  void Commit(const kelpo::FollowedCommit& commit) override {
    kelpo::RepoSnapshot::Ptr next;
    {
      std::lock_guard lock(mu_);
      if (shown_) {
        auto applied = kelpo::ApplyFollowedCommit(*shown_, commit);
        if (applied) next = std::move(*applied);
      }
    }
    std::lock_guard lock(mu_);
    if (next) shown_ = std::move(next);
    ++commits_;
    lastCommit_ = Clock::now();
    cv_.notify_all();
  }
  void IdentityChanged(const kelpo::atproto::IdentityEvent&, const kelpo::atproto::Identity*) override {}
  void AccountChanged(const kelpo::atproto::AccountEvent&) override {
    std::lock_guard lock(mu_);
    ++accountEvents_;
    cv_.notify_all();
  }

  // Waits until `done` holds (under the lock); false after `limit`.
  template <class Done>
  bool WaitUntil(Done done, std::chrono::seconds limit = 600s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return done(*this); });
  }

  int64_t snapshots_ = 0;
  int64_t commits_ = 0;
  int64_t accountEvents_ = 0;
  Clock::time_point lastCommit_;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  kelpo::RepoSnapshot::Ptr shown_;
};

// A follow of the live PDS's account, running on its own thread until destroyed.
class Following {
 public:
  Following() {
    config_.Set("data", dir_.Path().string());
    config_.Set("plc_host", pds_.Url());
    (void)pds_.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
    kelpo::FollowOptions options;
    options.id = FakeLivePds::kDid;
    options.connector = kelpo::atproto::NewBeastWebSocketConnector();
    std::string plc = pds_.Url();
    options.lookup = [plc](const kelpo::atproto::AtIdentifier& id, const kelpo::atproto::CancelFn& cancelled) {
      return kelpo::atproto::DefaultDirectory(plc).LookupIdentifier(id, cancelled);
    };
    options.download = [this](const std::string& did, const kelpo::atproto::CancelFn& cancelled) {
      return kelpo::NewPdsFromDid(did, config_, cancelled);
    };
    follow_ = std::make_unique<kelpo::LiveFollow>(std::move(options), listener_);
    thread_ = std::thread([this] { (void)follow_->Run([this] { return stop_.load(); }); });
    (void)pds_.WaitForConnections(1, 60);
    listener_.WaitUntil([](CountingListener& l) { return l.snapshots_ >= 1; });
  }
  ~Following() {
    stop_ = true;
    thread_.join();
  }

  kelpo::testing_support::TempDir dir_;
  kelpo::ConfigStore config_;
  FakeLivePds pds_;
  CountingListener listener_;
  std::unique_ptr<kelpo::LiveFollow> follow_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

void SkipOtherAccounts(benchmark::State& state) {
  const int64_t frames = EnvCount("KELPO_BENCH_FRAMES", 50000);
  Following f;
  // Real commit frames of another account (a few hundred bytes to a few kilobytes each).
  LiveRepo other(FakeLivePds::kOtherDid);
  std::vector<kelpo::testing::CommitEvent> commits;
  for (int i = 0; i < 64; ++i) {
    commits.push_back(other.Commit(
        {{"app.bsky.feed.like/3aaaaaaa" + std::to_string(100000 + i), LiveRepo::Post("like " + std::to_string(i))}}));
  }
  std::vector<kelpo::testing::Bytes> encoded;
  size_t bytes = 0;
  for (int64_t i = 0; i < frames; ++i) {
    auto ev = commits[static_cast<size_t>(i) % commits.size()];
    ev.seq = f.pds_.NextSeq();
    encoded.push_back(kelpo::testing::CommitFrame(ev));
    bytes += encoded.back().size();
  }
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (auto& frame : encoded) f.pds_.PushFrame(std::move(frame));
    // The followed account's event after them says they have all been read.
    f.pds_.PushFrame(kelpo::testing::AccountFrame(f.pds_.NextSeq(), FakeLivePds::kDid, true, ""));
    f.listener_.WaitUntil([](CountingListener& l) { return l.accountEvents_ >= 1; });
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
    state.counters["MB_per_s"] = static_cast<double>(bytes) / seconds / 1e6;
  }
  state.SetLabel(std::to_string(frames) + " frames of " + std::to_string(bytes / static_cast<size_t>(frames)) +
                 " bytes");
}
BENCHMARK(SkipOtherAccounts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void ApplyOwnCommits(benchmark::State& state) {
  const int64_t count = EnvCount("KELPO_BENCH_COMMITS", 2000);
  Following f;
  std::vector<kelpo::testing::CommitEvent> events;
  for (int64_t i = 0; i < count; ++i) {
    events.push_back(f.pds_.MakeCommit(
        {{"app.bsky.feed.post/3aaaa" + std::to_string(1000000 + i), LiveRepo::Post("post " + std::to_string(i))}}));
  }
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (auto& ev : events) f.pds_.PushCommitEvent(std::move(ev));
    f.listener_.WaitUntil([count](CountingListener& l) { return l.commits_ >= count; });
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    state.counters["commits_per_s"] = static_cast<double>(count) / seconds;
  }
  state.SetLabel(std::to_string(count) + " commits");
}
BENCHMARK(ApplyOwnCommits)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One commit at a time, each sent when the one before has been applied.
void CommitLatency(benchmark::State& state) {
  Following f;
  std::vector<double> ms;
  for (auto _ : state) {
    auto ev = f.pds_.MakeCommit({{"app.bsky.feed.post/3bbbb" + std::to_string(1000000 + ms.size()),
                                  LiveRepo::Post("one")}});
    const int64_t before = f.listener_.commits_;
    auto t0 = Clock::now();
    f.pds_.PushCommitEvent(std::move(ev));
    f.listener_.WaitUntil([before](CountingListener& l) { return l.commits_ > before; });
    double seconds = std::chrono::duration<double>(f.listener_.lastCommit_ - t0).count();
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1000);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(CommitLatency)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // One processor for everything: the follow, its I/O and the server.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      (void)sched_setaffinity(0, sizeof one, &one);
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
