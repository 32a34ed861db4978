// Which blobs count as saved: those in the data directory's saveblob copies and those in the
// account's last backup folder, remembered per account.
#include "data/saved_blobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "atproto/temp_dir.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDid = "did:plc:7o6cxsygjreks57g26gxu3cp";
constexpr const char* kOther = "did:plc:lggcuxplm5hkrfllzll5n67g";
constexpr const char* kInData = "bafkreib2ocubrhnrovtqevsuhfgllmn53xqiuitxpmfnzyekwrg6qu34dm";
constexpr const char* kInBackup = "bafkreiacoczk7k2o7wkddmbpvvdipw2rreqjrn4qwepglrlnuhiduqzwne";
constexpr const char* kNowhere = "bafkreih4m3ezfevnunalvpn5cycwybel3hojhcb5hxzjbalkpce33lfim4";

TEST(SavedBlobs, CountsTheDataDirectoryAndTheLastBackupFolder) {
  testing_support::TempDir root;
  const fs::path data = root.Path() / "data";
  fs::create_directories(data / "blobs" / kDid);
  std::ofstream(data / "blobs" / kDid / kInData) << "x";
  for (const char* name : {"first backup", "second backup"}) {
    fs::create_directories(root.Path() / name / "blobs");
  }
  std::ofstream(root.Path() / "second backup" / "blobs" / kInBackup) << "x";

  ASSERT_TRUE(RememberBackupFolder(data.string(), kDid, (root.Path() / "first backup").string()));
  ASSERT_TRUE(RememberBackupFolder(data.string(), kOther, (root.Path() / "other").string()));
  // The last one counts.
  ASSERT_TRUE(RememberBackupFolder(data.string(), kDid, (root.Path() / "second backup").string()));
  EXPECT_EQ(LastBackupFolder(data.string(), kDid), (root.Path() / "second backup").string());
  EXPECT_EQ(LastBackupFolder(data.string(), kOther), (root.Path() / "other").string());
  EXPECT_EQ(LastBackupFolder(data.string(), "did:plc:none"), "");

  const SavedBlobs saved(data.string(), kDid);
  EXPECT_TRUE(saved.Saved(kInData));
  EXPECT_TRUE(saved.Saved(kInBackup));
  EXPECT_FALSE(saved.Saved(kNowhere));
  // Texts that are no CID never reach the file system.
  EXPECT_FALSE(saved.Saved("../../data/blobs"));
  EXPECT_FALSE(saved.Saved(""));
  // Another account's copies are not this one's.
  EXPECT_FALSE(SavedBlobs(data.string(), kOther).Saved(kInData));
  EXPECT_FALSE(SavedBlobs().Saved(kInData));
}

}  // namespace
}  // namespace kelpo
