// The pieces of a backup that take outside text: blob CIDs from a server or a record naming
// files, the manifest read back, the progress line.
#include "data/backup_manifest.h"

#include <gtest/gtest.h>

#include "data/backup_writer.h"

namespace kelpo {
namespace {

// An accepted CID becomes the file name unchanged. The refused ones include path steps, empty
// text, a good CID with something before or after it, and a cut one.
TEST(BlobFileName, OnlyACanonicalSha256CidNamesAFile) {
  const std::string good = "bafkreib2ocubrhnrovtqevsuhfgllmn53xqiuitxpmfnzyekwrg6qu34dm";
  auto name = BlobFileName(good);
  ASSERT_TRUE(name) << name.error().message;
  EXPECT_EQ(*name, good);
  for (const std::string& bad : {std::string("../../etc/passwd"), std::string(""), std::string("."),
                                std::string(".."), good + "/x", "x/" + good, good + "\n",
                                std::string("bafkrei"), std::string("Qm/../../x"),
                                // a CID of another hash function cannot be checked
                                std::string("bafkr4ihkr4ld3m4gqkjf4reryxsy2s5tkbxprqkow6fin2iiyvreuzzab4")}) {
    SCOPED_TRACE(bad);
    auto refused = BlobFileName(bad);
    ASSERT_FALSE(refused);
    // One refused text ends in a newline. The message must not carry it through, so that an error
    // stays on one line.
    EXPECT_EQ(refused.error().message.find('\n'), std::string::npos);
  }
}

// Compares the JSON before and after a round trip, so the check covers what Json() writes.
TEST(BackupManifest, ReadsBackWhatItWrites) {
  BackupManifest m;
  m.did = "did:plc:7o6cxsygjreks57g26gxu3cp";
  m.handle = "k256.kelpo.test";
  m.rev = "3lbc2xyz2222a";
  m.time = "2027-01-03T05:00:00Z";
  m.records = 4;
  // The second blob has an empty MIME type, which is left out of the JSON and not written as "".
  // The sizes add up to the 30 bytes of the summary.
  m.blobs = {{"bafkreia", 10, "image/png"}, {"bafkreib", 20, ""}};
  m.missing = {{"bafkreic", "not found"}};
  m.problems = {"PLC operation log: chain broken"};
  auto back = ParseBackupManifest(m.Json().dump(2));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->Json(), m.Json());
  EXPECT_FALSE(m.Json()["blobs"][1].contains("mimeType"));
  const auto summary = m.SummaryJson();
  EXPECT_EQ(summary["blobCount"], 2);
  EXPECT_EQ(summary["blobBytes"], 30);
  // This manifest has both a missing blob and a problem, and is reported as incomplete.
  EXPECT_EQ(summary["complete"], false);
  EXPECT_FALSE(summary.contains("blobs"));

  // In turn: no text, an array, another version, no DID, and JSON cut short.
  for (const char* bad : {"", "[]", R"({"version":2,"did":"x"})", R"({"version":1})", "{"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseBackupManifest(bad));
  }
}

// Fills one progress value step by step; fields still at their defaults add nothing to the line.
TEST(BackupProgress, TheLineSaysWhereTheBackupIs) {
  BackupProgress p;
  EXPECT_EQ(DescribeBackupProgress(p), "resolving");
  p.stage = BackupProgress::Stage::Repository;
  p.repository = "downloading 1.2 MB";
  EXPECT_EQ(DescribeBackupProgress(p), "repository: downloading 1.2 MB");
  p.stage = BackupProgress::Stage::Blobs;
  p.blobsDone = 3;
  p.blobsToFetch = 10;
  // Sizes are shown in decimal units: 1200000 bytes read as 1.2 MB.
  p.bytesDone = 1200000;
  EXPECT_EQ(DescribeBackupProgress(p), "blobs 3 of 10, 1.2 MB");
  p.bytesExpected = 4000000;
  p.bytesPerSecond = 300000;
  // Shown in whole seconds, so 9.4 becomes 9.
  p.secondsLeft = 9.4;
  EXPECT_EQ(DescribeBackupProgress(p), "blobs 3 of 10, 1.2 MB of 4.0 MB, 300.0 kB/s, 9 s left");
}

}  // namespace
}  // namespace kelpo
