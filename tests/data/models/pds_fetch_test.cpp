// Repository snapshots: unpacking the fixture repositories, and fetching them through a local
// PLC directory and PDS.
#include "data/models/pds_fetch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/thread_pool.h"
#include "platform/config/config_store.h"
#include "support/fake_network.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using testing::FakeNetwork;
using testing::FixtureRepoDir;

// ordered_json keeps the keys in the order the file has them, which ExpectMatches relies on when
// it compares dumped text and walk order; plain json would sort them. If the file can't be read,
// parse throws and the running test fails.
nlohmann::ordered_json ReadExpected(const std::string& name) {
  std::ifstream in(FixtureRepoDir() + "/" + name + ".expected.json");
  return nlohmann::ordered_json::parse(in);
}

// Checks a snapshot against a fixture's expected document, text for text.
void ExpectMatches(const Pds& pds, const nlohmann::ordered_json& expected) {
  EXPECT_EQ(pds.Did.String(), expected["did"].get<std::string>());
  // dump() without an indent writes compact JSON, so key order and spacing both have to agree with
  // the expected commit.
  EXPECT_EQ(pds.Commit, expected["commit"].dump());
  std::vector<std::string> nsids;
  for (const auto& c : expected["collections"]) {
    nsids.push_back(c["nsid"].get<std::string>());
    // The vectors are compared element by element, so the order of the record keys counts as well
    // as their presence.
    EXPECT_EQ(pds.GetRecordIdsFor(nsids.back()), c["rkeys"].get<std::vector<std::string>>())
        << nsids.back();
  }
  EXPECT_EQ(pds.NSIDStringList(), nsids);
  // Records are rendered on demand: one by one by path, and all of them in path order.
  ASSERT_EQ(pds.RecordCount(), expected["records"].size());
  for (const auto& [path, record] : expected["records"].items()) {
    auto json = pds.RecordJson(path);
    ASSERT_TRUE(json) << path << ": " << json.error().message;
    EXPECT_EQ(*json, record.dump()) << path;
    EXPECT_TRUE(pds.RecordCid(path)) << path;
  }
  std::vector<std::string> walked;
  // The callback returns a Result, so it can use EXPECT but not ASSERT, which needs a function
  // returning void.
  auto each = pds.ForEachRecordJson(
      [&](std::string_view path, const atproto::Cid&, std::string_view json) -> Result<void> {
        EXPECT_EQ(json, expected["records"][std::string(path)].dump()) << path;
        walked.emplace_back(path);
        return {};
      });
  ASSERT_TRUE(each) << each.error().message;
  // The expected document lists its records in path order, so comparing the two lists also catches
  // a walk that repeats, skips or reorders a record.
  std::vector<std::string> paths;
  for (const auto& [path, record] : expected["records"].items()) paths.push_back(path);
  EXPECT_EQ(walked, paths);
  // Neither the key lookups nor the record walk above may fill RecordIds; the keys come through
  // GetRecordIdsFor instead.
  EXPECT_TRUE(pds.RecordIds.empty());
}

// The parameter is a fixture's base name: "empty" stands for empty.car and empty.expected.json.
// Both TEST_P bodies run for each name in the list further down.
class FixtureUnpack : public ::testing::TestWithParam<std::string> {};

// The expected document decides which way the test goes: with an "error" key the load must be
// refused, otherwise the snapshot must match it.
TEST_P(FixtureUnpack, GivesWhatTheReferenceDecodes) {
  const std::string name = GetParam();
  auto expected = ReadExpected(name);
  PdsFetchResult got = LoadPdsFromCar(FixtureRepoDir() + "/" + name + ".car");
  if (expected.contains("error")) {
    ASSERT_FALSE(got.status) << name << " was accepted";
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with" and
    // the rest of the message is free to vary. The same idiom recurs in the tests below.
    EXPECT_EQ(got.status.error().message.rfind(expected["error"].get<std::string>(), 0), 0u)
        << got.status.error().message;
    return;
  }
  ASSERT_TRUE(got.status) << got.status.error().message;
  ExpectMatches(*got.pds, expected);
  // Nobody typed an identifier for a local file, so AtId must be the DID found in the repository.
  EXPECT_EQ(got.pds->AtId.String(), expected["did"].get<std::string>());
}

// Everything a snapshot shows, records included, as one text; or the error.
std::string SnapshotText(const PdsFetchResult& got, ThreadPool* pool) {
  // A refused load also becomes text, so the threaded test can compare failures in the same way as
  // snapshots.
  if (!got.status) return "error: " + got.status.error().message;
  const Pds& pds = *got.pds;
  std::string out = pds.Did.String() + "\n" + pds.Commit + "\n";
  for (const auto& nsid : pds.NSIDs) {
    out += nsid.String() + ":";
    for (const auto& rkey : pds.GetRecordIdsFor(nsid)) out += " " + rkey;
    out += "\n";
  }
  // Lines are appended to out without a lock, so even with a pool the walk has to call back one
  // record at a time, and in the same order, for the texts to be equal.
  auto each = pds.ForEachRecordJson(
      [&](std::string_view path, const atproto::Cid& cid, std::string_view json) -> Result<void> {
        out.append(path).append(" ").append(cid.String()).append(" ").append(json).append("\n");
        return {};
      },
      pool);
  // A walk that breaks off keeps the records already written and adds its error, so where it
  // stopped is compared too.
  if (!each) out += "walk error: " + each.error().message;
  return out;
}

// The load without a pool gives the reference text; each pooled load and walk must then reproduce
// it exactly, error messages included.
TEST_P(FixtureUnpack, ThreadedUnpackGivesWhatOneThreadGives) {
  const std::string path = FixtureRepoDir() + "/" + GetParam() + ".car";
  const std::string alone = SnapshotText(LoadPdsFromCar(path), nullptr);
  // A pool of one thread is still a pool, unlike the null one used for the reference.
  for (size_t threads : {size_t{1}, size_t{2}, size_t{8}}) {
    // Declared before the options and the result, so it is destroyed after both.
    ThreadPool pool(threads);
    UnpackOptions options;
    options.pool = &pool;
    size_t reported = 0;
    // Each report overwrites the last, so what remains is the final count, and that must be the
    // total number of records.
    options.progress = [&](size_t records) { reported = records; };
    PdsFetchResult got = LoadPdsFromCar(path, options);
    EXPECT_EQ(SnapshotText(got, &pool), alone) << threads << " threads";
    // A refused load has no snapshot to take a record count from.
    if (got.status) {
      EXPECT_EQ(reported, got.pds->RecordCount());
    }
  }
}

// A name added here needs both its .car and its .expected.json file, since the first test reads
// the two together.
INSTANTIATE_TEST_SUITE_P(Repos, FixtureUnpack,
                         ::testing::Values("empty", "two-collections", "unusual-rkeys",
                                           "data-model", "whole-float", "float", "bad-block-hash",
                                           "truncated", "deep-mst"),
                         [](const auto& info) {
                           std::string n = info.param;
                           // Test names may hold only letters, digits and underscores, so
                           // "two-collections" runs as "two_collections".
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// Calls unpack directly on a Pds with nothing but its path set, without going through
// LoadPdsFromCar.
TEST(Unpack, MissingFileIsAnOpenError) {
  Pds pds;
  pds.localPath = "/nonexistent/dir/x.car";
  auto r = pds.unpack();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("error opening local car: ", 0), 0u) << r.error().message;
}

// Paths that are no repository file: refused at once, without blocking and without reading
// (let alone allocating) what a huge file claims to hold.
TEST(Unpack, OddLocalFilesAreRefusedQuicklyAndCheaply) {
  // The process id keeps test programs running at the same time out of each other's directories.
  const fs::path dir = fs::temp_directory_path() / ("kelpo-odd-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string fifo = (dir / "fifo.car").string();
  // Opening a fifo for reading normally waits for a writer, and none ever comes here, so a loader
  // that simply opened the path would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 4 GiB of nothing, and 4 GiB behind a valid header and one real block.
  auto sparse = [&](const std::string& name, const std::string& head) {
    // The inner braces close the stream, so the head is on disk before the file is resized.
    const std::string path = (dir / name).string();
    { std::ofstream(path, std::ios::binary) << head; }
    // Growing a file this way fills the new part with zeros, and on file systems with sparse files
    // it takes up hardly any disk space.
    fs::resize_file(path, uint64_t{4} << 30);
    return path;
  };
  std::ifstream demo(FixtureRepoDir() + "/empty.car", std::ios::binary);
  // The bytes are kept because their count is needed as well: the zeros begin right after them, at
  // the offset the last case expects in its error.
  const std::string emptyRepo((std::istreambuf_iterator<char>(demo)), {});
  const std::string hole = sparse("hole.car", "");
  const std::string headed = sparse("headed.car", emptyRepo);
  // In hole.car the first length read is zero, so the header is empty. In headed.car the header
  // and block are read normally and the first zero after them is a section of length zero.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.string(), "error opening local car: not a regular file: " + dir.string()},
      {fifo, "error opening local car: not a regular file: " + fifo},
      {"/dev/zero", "error opening local car: not a regular file: /dev/zero"},
      {hole, "error loading repo from car: invalid CAR header: empty"},
      {headed, "error loading repo from car: invalid CAR: empty section at offset " +
                   std::to_string(emptyRepo.size())},
  };
  // ru_maxrss is a high-water mark that never falls, so the difference shows the growth during the
  // loads even if the memory has since been released.
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  for (const auto& c : cases) {
    PdsFetchResult got = LoadPdsFromCar(c.path);
    ASSERT_FALSE(got.status) << c.path;
    EXPECT_EQ(got.status.error().message, c.error);
  }
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  // Peak resident memory (kB) grew by far less than one of the 4 GiB files.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
  fs::remove_all(dir);
}

// Gives each test its own fake network, configuration and empty data directory, so request counts
// and directory listings start from nothing.
class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is added to the process id so that tests in one process don't share a
    // directory either.
    dir = fs::temp_directory_path() /
          ("kelpo-fetch-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // These two settings send downloads to the temporary directory and identity lookups to the
    // local PLC directory.
    config.Set("data", dir.string());
    config.Set("plc_host", net.PlcUrl());
  }
  void TearDown() override { fs::remove_all(dir); }

  // Built before SetUp runs, so its URL is already available there, and destroyed only after
  // TearDown.
  FakeNetwork net;
  ConfigStore config;
  fs::path dir;
};

TEST_F(Fetch, DownloadsIntoTheDataDirectoryAndUnpacks) {
  PdsFetchResult got = NewPdsFromDid(FakeNetwork::kTwoCollections, config);
  ASSERT_TRUE(got.status) << got.status.error().message;
  ASSERT_TRUE(got.pds);
  ExpectMatches(*got.pds, ReadExpected("two-collections"));
  EXPECT_EQ(got.pds->AtId.String(), FakeNetwork::kTwoCollections);
  const std::string file = (dir / (std::string(FakeNetwork::kTwoCollections) + ".car")).string();
  EXPECT_EQ(got.pds->localPath, file);
  EXPECT_EQ(fs::file_size(file), fs::file_size(FixtureRepoDir() + "/two-collections.car"));
  // One load must cost exactly one repository download.
  EXPECT_EQ(net.RepoRequests(FakeNetwork::kTwoCollections), 1);
  // Nothing but the repository file is left in the data directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Replaces the first download with five bytes of text, so the final size can only be right if the
// second fetch wrote the file again.
TEST_F(Fetch, SecondFetchOverwritesTheSameFile) {
  ASSERT_TRUE(NewPdsFromDid(FakeNetwork::kTwoCollections, config).status);
  const fs::path file = dir / (std::string(FakeNetwork::kTwoCollections) + ".car");
  { std::ofstream(file, std::ios::trunc) << "stale"; }
  PdsFetchResult again = NewPdsFromDid(FakeNetwork::kTwoCollections, config);
  ASSERT_TRUE(again.status) << again.status.error().message;
  EXPECT_EQ(fs::file_size(file), fs::file_size(FixtureRepoDir() + "/two-collections.car"));
  // The second request shows that a file already in the directory does not stand in for a
  // download.
  EXPECT_EQ(net.RepoRequests(FakeNetwork::kTwoCollections), 2);
}

TEST_F(Fetch, DataDirectoryWithTrailingSeparatorIsNotCleaned) {
  config.Set("data", dir.string() + "/");
  PdsFetchResult got = NewPdsFromDid(FakeNetwork::kTwoCollections, config);
  ASSERT_TRUE(got.status) << got.status.error().message;
  // The path is joined with a plain "/", so "/tmp/x/" gives "/tmp/x//" and then the file name. The
  // system reads the double slash as one, which is why the file is still found.
  EXPECT_EQ(got.pds->localPath,
            dir.string() + "//" + std::string(FakeNetwork::kTwoCollections) + ".car");
  EXPECT_TRUE(fs::exists(got.pds->localPath));
}

// One failing fetch: errorStart is only the beginning of the message, and the two flags say
// whether a file and a snapshot may remain afterwards.
struct FetchFailure {
  const char* name;
  std::string id;
  std::string errorStart;
  bool fileWritten;
  bool snapshotKept;
};

TEST_F(Fetch, FailuresReportTheirCause) {
  const FetchFailure cases[] = {
      {"empty identifier", "", "expected AT account identifier, got empty string", false, false},
      {"invalid handle", "not_a handle", "handle syntax didn't validate via regex: not_a handle",
       false, false},
      {"no PDS service", FakeNetwork::kNoPds, "no PDS endpoint for identity", false, false},
      {"refused repository", FakeNetwork::kRefused,
       std::string("XRPC ERROR 400: RepoNotFound: Could not find repo for DID: ") +
           FakeNetwork::kRefused,
       false, false},
      // Checked before it replaces anything: a bad download is not kept.
      {"corrupt repository", FakeNetwork::kCorrupt, "error loading repo from car: ", false, false},
  };
  for (const auto& c : cases) {
    // Puts the case's name into each failure message, as the checks below don't mention it.
    SCOPED_TRACE(c.name);
    PdsFetchResult got = NewPdsFromDid(c.id, config);
    ASSERT_FALSE(got.status);
    EXPECT_EQ(got.status.error().message.rfind(c.errorStart, 0), 0u) << got.status.error().message;
    // For the empty identifier this looks for a file named just ".car".
    EXPECT_EQ(fs::exists(dir / (c.id + ".car")), c.fileWritten);
    EXPECT_EQ(got.pds != nullptr, c.snapshotKept);
  }
}

TEST_F(Fetch, ABadDownloadLeavesTheEarlierCopyByteForByte) {
  // The file is named after the corrupt account but holds another account's bytes. That is enough
  // here, because the test only asks whether they change.
  const fs::path file = dir / (std::string(FakeNetwork::kCorrupt) + ".car");
  std::ifstream in(FixtureRepoDir() + "/two-collections.car", std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), {});
  { std::ofstream(file, std::ios::binary) << good; }
  PdsFetchResult got = NewPdsFromDid(FakeNetwork::kCorrupt, config);
  ASSERT_FALSE(got.status);
  // The message must name the block hash, which shows the download arrived and was refused by its
  // content, not by a network error.
  EXPECT_TRUE(got.status.error().message.starts_with("error loading repo from car: block hash"))
      << got.status.error().message;
  std::ifstream after(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), good);
  // The download itself is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Fetch, ProgressGoesThroughEveryStageAndCancellingStopsTheLoad) {
  auto settings = ReadFetchSettings(config);
  ASSERT_TRUE(settings) << settings.error().message;
  std::vector<LoadProgress::Stage> stages;
  uint64_t downloaded = 0;
  FetchOptions options;
  options.progress = [&](const LoadProgress& p) {
    // A stage may report many times, so only changes are recorded. Downloading, Downloading,
    // Verifying gives two entries, while going back to an earlier stage would add a third and fail
    // the comparison.
    if (stages.empty() || stages.back() != p.stage) stages.push_back(p.stage);
    // Overwritten by each report, leaving the byte count of the last one.
    if (p.stage == LoadProgress::Stage::Downloading) downloaded = p.bytes;
  };
  PdsFetchResult got = NewPdsFromDid(FakeNetwork::kTwoCollections, *settings, options);
  ASSERT_TRUE(got.status) << got.status.error().message;
  using Stage = LoadProgress::Stage;
  EXPECT_EQ(stages, (std::vector<Stage>{Stage::Resolving, Stage::Downloading, Stage::Verifying,
                                        Stage::Unpacking}));
  EXPECT_EQ(downloaded, fs::file_size(FixtureRepoDir() + "/two-collections.car"));

  // Cancelled once the download has begun: nothing is written.
  FetchOptions cancelling;
  // Set by the first Downloading report and read through the cancelled callback, so the load is
  // stopped partway and not before it starts.
  bool cancel = false;
  cancelling.cancelled = [&] { return cancel; };
  cancelling.progress = [&](const LoadProgress& p) {
    if (p.stage == Stage::Downloading) cancel = true;
  };
  // The first load left its file here; with it removed, an empty directory at the end proves that
  // the cancelled load wrote nothing, not even a partial file.
  fs::remove(dir / (std::string(FakeNetwork::kTwoCollections) + ".car"));
  PdsFetchResult stopped = NewPdsFromDid(FakeNetwork::kTwoCollections, *settings, cancelling);
  ASSERT_FALSE(stopped.status);
  // Only the ending is fixed, since the step that was interrupted may put its own text in front.
  EXPECT_TRUE(stopped.status.error().message.ends_with("cancelled"))
      << stopped.status.error().message;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
}

TEST(LoadProgressText, SaysWhatIsHappening) {
  using Stage = LoadProgress::Stage;
  // Sizes use steps of 1000 and one decimal: 312'500 bytes per second reads as 312.5 kB/s, and
  // 1'250'000 bytes as 1.2 MB.
  struct Case {
    LoadProgress progress;
    std::string text;
  } cases[] = {
      {{Stage::Resolving}, "resolving"},
      {{Stage::Downloading, 512}, "downloading 512 B"},
      {{Stage::Downloading, 1'250'000, 40'000'000, 312'500}, "downloading 1.2 MB of 40.0 MB, 312.5 kB/s"},
      {{Stage::Verifying}, "verifying"},
      {{Stage::Unpacking, 0, {}, 0, 1200}, "unpacking 1200 records"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeLoadProgress(c.progress), c.text);
  EXPECT_EQ(DescribeAge(std::chrono::seconds(1)), "1 second");
  // Ages are cut down to whole units of the largest one that fits: 3 min 59 s is still 3 minutes,
  // and 26 hours is 1 day.
  EXPECT_EQ(DescribeAge(std::chrono::minutes(3) + std::chrono::seconds(59)), "3 minutes");
  EXPECT_EQ(DescribeAge(std::chrono::hours(26)), "1 day");
}

TEST_F(Fetch, WhenTheNetworkFailsTheLastDownloadedCopyIsNamed) {
  const std::string did = FakeNetwork::kTwoCollections;
  ASSERT_TRUE(NewPdsFromDid(did, config).status);
  // The server answers this request with an error, so it must not be taken for being offline.
  PdsFetchResult refused = NewPdsFromDid(FakeNetwork::kRefused, config);
  ASSERT_FALSE(refused.status);
  EXPECT_FALSE(IsNetworkFailure(refused.status.error())) << "an answer is no network failure";

  // Nothing is expected to listen on this port, so the lookup fails to connect. The file from the
  // first fetch stays in the directory.
  config.Set("plc_host", "http://127.0.0.1:1");
  PdsFetchResult offline = NewPdsFromDid(did, config);
  ASSERT_FALSE(offline.status);
  EXPECT_TRUE(IsNetworkFailure(offline.status.error())) << offline.status.error().message;

  auto copy = FindDownloadedCopy(dir.string(), did);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->path, (dir / (did + ".car")).string());
  // The file was written moments ago; five minutes leaves ample room for a slow machine.
  EXPECT_LT(std::chrono::system_clock::now() - copy->modified, std::chrono::minutes(5));
  // A handle is found through the DIDs earlier fetches resolved it to.
  { std::ofstream(dir / "handles") << "alice.test " << did << "\n"; }
  // The handle is stored in lower case and asked for in mixed case, so the lookup must ignore
  // case.
  EXPECT_TRUE(FindDownloadedCopy(dir.string(), "Alice.Test"));
  // No copy is found for a handle missing from the list, a DID without a file, or text that is
  // neither.
  EXPECT_FALSE(FindDownloadedCopy(dir.string(), "bob.test"));
  EXPECT_FALSE(FindDownloadedCopy(dir.string(), FakeNetwork::kDataModel));
  EXPECT_FALSE(FindDownloadedCopy(dir.string(), "not an id"));
}

TEST_F(Fetch, UnreachableDirectoryIsAnError) {
  config.Set("plc_host", "http://127.0.0.1:1");
  PdsFetchResult got = NewPdsFromDid(FakeNetwork::kTwoCollections, config);
  ASSERT_FALSE(got.status);
  // The wording depends on how the connection failed, so the test only asks for some message.
  EXPECT_FALSE(got.status.error().message.empty());
  EXPECT_FALSE(got.pds);
}

}  // namespace
}  // namespace kelpo
