// Downloads through the local PLC directory and PDS keep what changed since the account's
// earlier file; an earlier file that cannot be compared never stands in the download's way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "data/models/pds_fetch.h"
#include "data/repo_changes.h"
#include "platform/config/config_store.h"
#include "support/fake_network.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using testing::FakeNetwork;
using Outcome = ChangesSinceLastLook::Outcome;

class FetchChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir = fs::temp_directory_path() /
          ("kelpo-fetch-changes-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A file left by an earlier run would count as an earlier copy, and the first download would
    // no longer report NoEarlierCopy.
    fs::remove_all(dir);
    fs::create_directories(dir);
    config.Set("data", dir.string());
    config.Set("plc_host", net.PlcUrl());
  }
  void TearDown() override { fs::remove_all(dir); }
  // Where the download keeps the account's file, so a test can put one there beforehand.
  std::string Local() const { return (dir / (std::string(FakeNetwork::kChanging) + ".car")).string(); }

  FakeNetwork net;
  ConfigStore config;
  fs::path dir;
};

TEST_F(FetchChanges, TheSecondDownloadIsComparedWithTheFirst) {
  // The fake network has to serve revision 3lbc2xyz2222a first and 3lbh3yvxl2222 from then on, as
  // the checks below expect.
  PdsFetchResult first = NewPdsFromDid(FakeNetwork::kChanging, config);
  ASSERT_TRUE(first.status) << first.status.error().message;
  ASSERT_TRUE(first.pds->sinceLastLook);
  EXPECT_EQ(first.pds->sinceLastLook->outcome, Outcome::NoEarlierCopy);

  PdsFetchResult second = NewPdsFromDid(FakeNetwork::kChanging, config);
  ASSERT_TRUE(second.status) << second.status.error().message;
  ASSERT_TRUE(second.pds->sinceLastLook);
  const ChangesSinceLastLook& changes = *second.pds->sinceLastLook;
  // The diff is dereferenced from here on, so any other outcome must end the test.
  ASSERT_EQ(changes.outcome, Outcome::Compared) << changes.reason;
  EXPECT_EQ(changes.diff->before.rev, "3lbc2xyz2222a");
  EXPECT_EQ(changes.diff->after.rev, "3lbh3yvxl2222");
  EXPECT_EQ(changes.diff->Count(atproto::ChangeKind::Created), 2u);
  EXPECT_EQ(changes.diff->Count(atproto::ChangeKind::Updated), 2u);
  EXPECT_EQ(changes.diff->Count(atproto::ChangeKind::Deleted), 3u);
  // The old versions stay readable now that the old file is gone.
  const atproto::RecordChange& deleted = changes.diff->changes[1];
  // Position 1 depends on the order of the changes in this fixture. Checking the kind first makes
  // sure there is an old CID to read.
  ASSERT_EQ(deleted.kind, atproto::ChangeKind::Deleted);
  EXPECT_TRUE(changes.diff->RecordJson(*deleted.oldCid));

  // A third download: the same repository again.
  PdsFetchResult third = NewPdsFromDid(FakeNetwork::kChanging, config);
  ASSERT_TRUE(third.status) << third.status.error().message;
  EXPECT_EQ(third.pds->sinceLastLook->outcome, Outcome::Compared);
  // An unchanged repository is still compared, and the result is an empty list of changes.
  EXPECT_TRUE(third.pds->sinceLastLook->diff->changes.empty());
}

TEST_F(FetchChanges, AnEarlierFileThatCannotBeComparedIsReplacedAllTheSame) {
  { std::ofstream(Local()) << "not a repository"; }
  // The stream above is closed at the end of its block, so the text is on disk before the download
  // looks for an earlier file.
  PdsFetchResult got = NewPdsFromDid(FakeNetwork::kChanging, config);
  ASSERT_TRUE(got.status) << got.status.error().message;
  ASSERT_TRUE(got.pds->sinceLastLook);
  EXPECT_EQ(got.pds->sinceLastLook->outcome, Outcome::NotCompared);
  EXPECT_EQ(got.pds->sinceLastLook->reason.rfind("old repository: ", 0), 0u)
      << got.pds->sinceLastLook->reason;
  // The text planted above is only 16 bytes long, so a size over 1000 shows that the download has
  // replaced it.
  EXPECT_GT(fs::file_size(Local()), 1000u);
}

}  // namespace
}  // namespace kelpo
