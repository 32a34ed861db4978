// Repo: the snapshot cache keyed by the text as typed, with its 15-minute freshness.
#include "data/repo.h"

#include <gtest/gtest.h>

#include <deque>

namespace kelpo {
namespace {

using namespace std::chrono_literals;

// A fetcher answering from a script of results and counting its calls.
struct FakeFetch {
  // The identifiers asked for, in order. A request answered from the cache leaves no entry.
  std::vector<std::string> calls;
  // Used up from the front; once it is empty, each call gets a new snapshot dated now.
  std::deque<PdsFetchResult> answers;

  Repo::Fetcher Bind() {
    // Captures this, so the FakeFetch must outlive the Repo using it; the tests declare it first.
    return [this](std::string_view id, const FetchOptions&) {
      calls.emplace_back(id);
      if (answers.empty()) return Snapshot(Clock::now());
      PdsFetchResult r = answers.front();
      answers.pop_front();
      return r;
    };
  }
  // Only the refresh time is set, as that is what decides freshness.
  static PdsFetchResult Snapshot(TimePoint when) {
    auto p = std::make_shared<Pds>();
    p->RefreshTime = when;
    return {p, Ok()};
  }
};

TEST(RepoTest, NewRepoIsEmptyWithFifteenMinutes) {
  Repo r = NewRepo();
  EXPECT_TRUE(r.LoadedPDSs.empty());
  EXPECT_EQ(r.BestBy, std::chrono::nanoseconds(15min));
  // A new Repo already has a fetcher; the tests below replace it to stay off the network.
  EXPECT_TRUE(static_cast<bool>(r.fetch));
}

TEST(RepoTest, FreshEntryIsReturnedWithoutFetching) {
  FakeFetch f;
  Repo r = NewRepo();
  r.fetch = f.Bind();
  auto first = r.GetPDS("alice.test");
  ASSERT_TRUE(first);
  auto second = r.GetPDS("alice.test");
  ASSERT_TRUE(second);
  // Both calls must give the very same object, not an equal copy.
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(f.calls, std::vector<std::string>{"alice.test"});
}

TEST(RepoTest, KeysAreTheExactText) {
  FakeFetch f;
  Repo r = NewRepo();
  r.fetch = f.Bind();
  // The fourth identifier repeats the first, so four requests make three fetches.
  for (const char* id : {"alice.test", "Alice.Test", "did:plc:abc", "alice.test"}) {
    ASSERT_TRUE(r.GetPDS(id));
  }
  EXPECT_EQ(f.calls, (std::vector<std::string>{"alice.test", "Alice.Test", "did:plc:abc"}));
  EXPECT_EQ(r.LoadedPDSs.size(), 3u);
}

TEST(RepoTest, FreshnessIsStrict) {
  FakeFetch f;
  Repo r = NewRepo();
  r.fetch = f.Bind();
  auto young = std::make_shared<Pds>();
  // Five seconds short of the limit, which leaves time for the test to reach GetPDS.
  young->RefreshTime = Clock::now() - 15min + 5s;
  auto old = std::make_shared<Pds>();
  // At least 15 minutes old by the time it is looked up. Exactly 15 minutes already counts as
  // stale.
  old->RefreshTime = Clock::now() - 15min;
  r.LoadedPDSs["young"] = young;
  r.LoadedPDSs["old"] = old;

  auto y = r.GetPDS("young");
  ASSERT_TRUE(y);
  EXPECT_EQ(y->get(), young.get());
  auto o = r.GetPDS("old");
  ASSERT_TRUE(o);
  EXPECT_NE(o->get(), old.get());
  EXPECT_EQ(r.LoadedPDSs["old"].get(), o->get());
  EXPECT_EQ(f.calls, std::vector<std::string>{"old"});
}

TEST(RepoTest, FailedRefetchKeepsTheStaleEntryAndReturnsTheErrorUnchanged) {
  FakeFetch f;
  Repo r = NewRepo();
  r.fetch = f.Bind();
  auto stale = std::make_shared<Pds>();
  stale->RefreshTime = Clock::now() - 1h;
  r.LoadedPDSs["bob.test"] = stale;

  // The only scripted answer, so the second request below gets a fresh snapshot.
  f.answers.push_back({nullptr, Fail("no PDS endpoint for identity")});
  auto got = r.GetPDS("bob.test");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "no PDS endpoint for identity");
  // The caller gets the error and not the old snapshot, yet the entry itself stays in the cache.
  EXPECT_EQ(r.LoadedPDSs["bob.test"].get(), stale.get());

  // The next request tries again and replaces the entry on success.
  auto again = r.GetPDS("bob.test");
  ASSERT_TRUE(again);
  EXPECT_NE(again->get(), stale.get());
  EXPECT_EQ(r.LoadedPDSs["bob.test"].get(), again->get());
  EXPECT_EQ(f.calls.size(), 2u);
}

TEST(RepoTest, PartialSnapshotWithErrorIsDiscarded) {
  FakeFetch f;
  Repo r = NewRepo();
  r.fetch = f.Bind();
  auto partial = std::make_shared<Pds>();
  // Dated now, so if it were stored the next request would return it as a fresh entry.
  partial->RefreshTime = Clock::now();
  f.answers.push_back({partial, Fail("error loading repo from car: truncated")});
  auto got = r.GetPDS("carol.test");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "error loading repo from car: truncated");
  EXPECT_TRUE(r.LoadedPDSs.empty());
}

TEST(RepoTest, CancelCallbackReachesTheFetcher) {
  Repo r = NewRepo();
  bool asked = false;
  r.fetch = [&](std::string_view, const FetchOptions& options) {
    // Stays false if the callback was not passed on, or if it was passed but does not return true.
    asked = options.cancelled && options.cancelled();
    return PdsFetchResult{nullptr, Fail("cancelled")};
  };
  EXPECT_FALSE(r.GetPDS("x.test", [] { return true; }));
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace kelpo
