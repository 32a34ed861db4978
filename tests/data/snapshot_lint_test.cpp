// A snapshot's records against their lexicons: one record from its block or, when a live
// commit brought it, from its JSON; every record counted by collection on a pool; a check
// that is cancelled answers nothing.
#include "data/snapshot_lint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "atproto/encoding/cbor_writer.h"
#include "core/thread_pool.h"
#include "support/live_repo.h"

namespace kelpo {
namespace {

using nlohmann::json;
using testing::LiveRepo;

constexpr const char* kDid = "did:plc:snapshotlint2222222222a";
const std::string kShipped = std::string(KELPO_SOURCE_DIR) + "/share/lexicons";

// The i-th of a run of TIDs.
std::string Tid(int i) {
  // Digits are in ascending ASCII order, so keys sort as their numbers do. Nine fixed characters
  // and four digits make 13: Tid(7) ends in "222b", Tid(299) in "22df". Numbers from 2^20 up would
  // repeat keys.
  constexpr const char* kBase32 = "234567abcdefghijklmnopqrstuvwxyz";
  std::string out = "3lbc2aaaa";
  for (int shift = 15; shift >= 0; shift -= 5) out += kBase32[(i >> shift) & 31];
  return out;
}

// A number where the text belongs is the one thing wrong here, so the checks below can expect
// exactly one problem.
json BadPost() { return {{"$type", "app.bsky.feed.post"}, {"text", 5}, {"createdAt", "2024-01-01T00:00:00.000Z"}}; }

// The repository goes through a CAR file and back, so the snapshot starts with its records in
// blocks. Later commits to repo do not reach it by themselves.
struct Fixture {
  Fixture() {
    std::vector<LiveRepo::Change> changes;
    for (int i = 0; i < 300; ++i) {
      // Posts 7, 107 and 207 are bad, which gives the 3 invalid of 300 expected below.
      changes.push_back({"app.bsky.feed.post/" + Tid(i), i % 100 == 7 ? BadPost() : LiveRepo::Post("p")});
    }
    changes.push_back({"com.example.thing/one", json{{"$type", "com.example.thing"}}});
    repo.Commit(changes);
    // The process id keeps test processes running side by side off each other's file.
    file = std::filesystem::temp_directory_path() / ("kelpo-snapshot-lint-" + std::to_string(::getpid()) + ".car");
    const auto car = repo.Car();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // FromFile reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(car.data()),
                                                static_cast<std::streamsize>(car.size()));
    auto got = RepoSnapshot::FromFile(file.string());
    // ASSERT_TRUE cannot be used in a constructor. After a failure snapshot stays null, so each
    // test asserts it first.
    EXPECT_TRUE(got) << got.error().message;
    if (got) snapshot = *got;
  }
  ~Fixture() { std::filesystem::remove(file); }

  LiveRepo repo{kDid};
  std::filesystem::path file;
  RepoSnapshot::Ptr snapshot;
  atproto::LexiconCatalog catalog = atproto::FolderCatalog({kShipped});
  // Members are initialised in declaration order, so catalog has to stay above linter.
  RecordLinter linter{catalog};
};

TEST(SnapshotLint, EveryRecordIsCountedByCollectionTheSameOnAnyNumberOfThreads) {
  for (size_t threads : {size_t(1), size_t(4)}) {
    SCOPED_TRACE(threads);
    // A new linter for each pool size, so the second run gains nothing from the first.
    Fixture f;
    ASSERT_TRUE(f.snapshot);
    ThreadPool pool(threads);
    auto counts = LintSnapshot(*f.snapshot, f.linter, pool);
    ASSERT_TRUE(counts);
    ASSERT_EQ(counts->size(), 2u);
    EXPECT_EQ(counts->at("app.bsky.feed.post").records, 300u);
    EXPECT_EQ(counts->at("app.bsky.feed.post").invalid, 3u);
    EXPECT_TRUE(counts->at("app.bsky.feed.post").lexicon);
    EXPECT_EQ(counts->at("com.example.thing").records, 1u);
    EXPECT_FALSE(counts->at("com.example.thing").lexicon);
    // A record without a lexicon is counted but is not called invalid.
    EXPECT_EQ(counts->at("com.example.thing").invalid, 0u);
  }
}

TEST(SnapshotLint, ACancelledCheckAnswersNothing) {
  Fixture f;
  ASSERT_TRUE(f.snapshot);
  ThreadPool pool(2);
  std::atomic<int> asked{0};
  // The first question gets false and later ones true, so this passes only if the check asks again
  // after it has begun.
  EXPECT_FALSE(LintSnapshot(*f.snapshot, f.linter, pool, [&] { return ++asked > 1; }));
  EXPECT_FALSE(LintSnapshot(*f.snapshot, f.linter, pool, [] { return true; }));
}

TEST(SnapshotLint, ARecordALiveCommitBroughtIsCheckedFromItsJson) {
  Fixture f;
  ASSERT_TRUE(f.snapshot);
  f.linter.Prepare({"app.bsky.feed.post", "com.example.thing"});
  const std::string path = "app.bsky.feed.post/3live2222222a";
  const json record = BadPost();
  (void)f.repo.Commit({{path, record}});
  atproto::VerifiedCommit v;
  v.commit.did = kDid;
  v.commit.version = 3;
  // Read after the commit above, so these values describe the repository with the new record in
  // it.
  v.commit.rev = f.repo.Rev();
  v.commit.data = f.repo.Data();
  v.commitCid = f.repo.CommitCid();
  atproto::RepoOp op;
  op.path = path;
  op.action = atproto::RepoOpAction::Create;
  // The CID is taken over the encoded record, not over the JSON text passed to WithLiveCommit.
  op.cid = atproto::Cid::Sha256(0x71, atproto::EncodeRecordJson(record).value());
  v.ops.push_back(op);
  auto live = f.snapshot->WithLiveCommit(v, {record.dump()});
  ASSERT_TRUE(live) << live.error().message;
  // Without this the test could pass by reading a block and never reach the JSON path.
  ASSERT_FALSE((*live)->StoredRecordBytes(path)) << "held as JSON";
  const RecordLint lint = LintSnapshotRecord(**live, f.linter, "app.bsky.feed.post", "3live2222222a");
  EXPECT_EQ(lint.verdict, RecordLint::Verdict::Invalid);
  ASSERT_EQ(lint.problems.size(), 1u);
  EXPECT_EQ(lint.problems[0].path, ".text");
  // The same record from its block says the same.
  const RecordLint stored = LintSnapshotRecord(*f.snapshot, f.linter, "app.bsky.feed.post", Tid(7));
  EXPECT_EQ(stored.problems, lint.problems);
  // Without a lexicon, and a record that is not there.
  EXPECT_EQ(LintSnapshotRecord(**live, f.linter, "com.example.thing", "one").verdict, RecordLint::Verdict::NoLexicon);
  const RecordLint missing = LintSnapshotRecord(**live, f.linter, "app.bsky.feed.post", "3nothere2222a");
  EXPECT_EQ(missing.verdict, RecordLint::Verdict::Invalid);
  ASSERT_EQ(missing.problems.size(), 1u);
  // The empty path means the problem lies with the record as a whole, not with a member such as
  // ".text".
  EXPECT_EQ(missing.problems[0].path, "");
}

}  // namespace
}  // namespace kelpo
