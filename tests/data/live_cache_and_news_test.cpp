// What a live follow leaves behind outside the screen: the snapshot cache updated with the
// snapshot reached (every entry of the account, each keeping its identifier; handles
// forgotten after an identity change), and the news of the account that whois shows.
#include <gtest/gtest.h>

#include "data/account_news.h"
#include "data/repo.h"

namespace kelpo {
namespace {

using namespace std::chrono_literals;

// Exercises the snapshot cache of Repo and the AccountNewsBook with made-up snapshots and events,
// so no network is needed. The cache tests store snapshots under handles and DIDs, apply an update
// or an identity change, then ask Fresh which entries remain. The helper here builds those
// snapshots: the identifier and DID must parse, since the results are dereferenced unchecked, and
// the time passed in sets the age that Fresh judges. The news test feeds one book a run of events
// and compares both the returned sentence and the stored lines.
std::shared_ptr<Pds> Snapshot(const std::string& atId, const std::string& did, TimePoint when) {
  auto p = std::make_shared<Pds>();
  p->AtId = *atproto::ParseAtIdentifier(atId);
  p->Did = *atproto::ParseDID(did);
  p->RefreshTime = when;
  return p;
}

TEST(LiveCacheTest, ANewerSnapshotReplacesEveryEntryOfTheAccountAndOnlyThose) {
  Repo r = NewRepo();
  // Fails the test if the cache turns to the network instead of answering from what was stored.
  r.fetch = [](std::string_view, const FetchOptions&) -> PdsFetchResult {
    ADD_FAILURE() << "no fetch expected";
    return {nullptr, Fail("no fetch")};
  };
  const std::string did = "did:plc:aaaaaaaaaaaaaaaaaaaaaaaa";
  const auto old = Clock::now() - 14min;
  r.Store("alice.test", Snapshot("alice.test", did, old));
  r.Store(did, Snapshot(did, did, old));
  auto other = Snapshot("bob.test", "did:plc:bbbbbbbbbbbbbbbbbbbbbbbb", old);
  r.Store("bob.test", other);

  // This snapshot was loaded by DID, so the entry under alice.test can only be matched through the
  // DID they share.
  auto live = Snapshot(did, did, Clock::now());
  live->NSIDs = {*atproto::ParseNSID("app.bsky.feed.post")};
  r.Update(live);
  EXPECT_EQ(r.Fresh(did), live);
  auto byHandle = r.Fresh("alice.test");
  ASSERT_TRUE(byHandle);
  EXPECT_EQ(byHandle->NSIDStringList(), live->NSIDStringList());
  EXPECT_EQ(byHandle->LoadedBy().String(), "alice.test") << "the entry keeps the identifier it was loaded by";
  EXPECT_EQ(r.Fresh("bob.test"), other);
  // Its age counts from the newer snapshot: still fresh after the older one would be stale.
  r.BestBy = 10min;
  // With a 10 minute limit, bob's snapshot of 14 minutes ago is stale, while alice's entry now
  // carries the time of the update.
  EXPECT_TRUE(r.Fresh("alice.test"));
  EXPECT_FALSE(r.Fresh("bob.test"));
}

TEST(LiveCacheTest, AnIdentityChangeForgetsTheAccountsOtherHandles) {
  Repo r = NewRepo();
  const std::string did = "did:plc:aaaaaaaaaaaaaaaaaaaaaaaa";
  r.Store("old.alice.test", Snapshot("old.alice.test", did, Clock::now()));
  r.Store("New.Alice.test", Snapshot("New.Alice.test", did, Clock::now()));
  r.Store(did, Snapshot(did, did, Clock::now()));
  r.Store("bob.test", Snapshot("bob.test", "did:plc:bbbbbbbbbbbbbbbbbbbbbbbb", Clock::now()));
  // The second argument is the handle to keep, given in lower case although it was stored as
  // New.Alice.test. The DID entry stays too, because a DID outlives a change of handle.
  r.ForgetHandlesOf(*atproto::ParseDID(did), "new.alice.test");
  EXPECT_FALSE(r.Fresh("old.alice.test"));
  EXPECT_TRUE(r.Fresh("New.Alice.test")) << "handles ignore case";
  EXPECT_TRUE(r.Fresh(did));
  EXPECT_TRUE(r.Fresh("bob.test"));
}

TEST(AccountNewsTest, KeepsTheLatestOfEachKindPerAccountAndWordsThem) {
  AccountNewsBook book;
  const std::string did = "did:plc:aaaaaaaaaaaaaaaaaaaaaaaa";
  EXPECT_EQ(book.Find(did), nullptr);

  struct Case {
    bool active;
    std::optional<std::string> status;
    const char* shown;
  };
  for (const Case& c : {Case{false, "deactivated", "deactivated"}, Case{false, "takendown", "takendown"},
                        Case{false, std::nullopt, "inactive"}, Case{true, std::nullopt, "active"},
                        Case{false, "bad\x1b[2Jstatus", "bad?[2Jstatus"}}) {
    // All the cases use the same DID, so each event must replace the one before and Lines() stays
    // at one line. Without a status the active flag picks the word, and the escape byte in the
    // last case becomes a question mark.
    atproto::AccountEvent ev{7, did, c.active, c.status, "2024-05-01T10:00:00Z"};
    EXPECT_EQ(book.Account(ev), "account " + did + " is " + c.shown);
    ASSERT_NE(book.Find(did), nullptr);
    EXPECT_EQ(book.Find(did)->Lines(),
              std::vector<std::string>{std::string("Account status (event stream, 2024-05-01T10:00:00Z): ") + c.shown});
  }

  atproto::IdentityEvent moved{8, did, "alice.new.test", "2024-05-02T10:00:00Z"};
  atproto::Identity looked;
  looked.did = *atproto::ParseDID(did);
  looked.handle = *atproto::ParseHandle("alice.new.test");
  looked.services.push_back({"#atproto_pds", "AtprotoPersonalDataServer", "https://pds.new.test"});
  EXPECT_EQ(book.Identity(moved, &looked),
            "identity of " + did +
                " changed: handle alice.new.test; looked up again: handle alice.new.test, PDS https://pds.new.test");
  // No handle, no time and a null identity: the wording has to cope with each of them, and the
  // empty time drops out of the line.
  atproto::IdentityEvent again{9, did, std::nullopt, ""};
  EXPECT_EQ(book.Identity(again, nullptr),
            "identity of " + did + " changed: no handle given; looking it up again failed");
  // The second identity event has pushed out the first, so alice.new.test is gone, while the last
  // account status is kept beside it.
  EXPECT_EQ(book.Find(did)->Lines(),
            (std::vector<std::string>{"Account status (event stream, 2024-05-01T10:00:00Z): bad?[2Jstatus",
                                      "Identity changed (event stream): no handle given",
                                      "  looking it up again failed"}));
  EXPECT_EQ(book.Find("did:plc:bbbbbbbbbbbbbbbbbbbbbbbb"), nullptr);
}

}  // namespace
}  // namespace kelpo
