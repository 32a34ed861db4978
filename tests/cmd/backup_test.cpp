// `kelpo backup` and `kelpo backup --check` as processes against a local PLC directory and
// PDS holding one account with blobs: every listBlobs page followed, blobs checked against
// their CIDs (a tampered one refused and listed, a missing one listed), a second run that
// fetches only what is not there, a run killed in the middle of a blob and resumed, and the
// offline check finding a changed blob.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/child_process.h"
#include "support/fake_backup_pds.h"
#include "support/fake_network.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::BackupAccount;
using kelpo::testing::ChildProcess;
using kelpo::testing::FakeBackupPds;
using kelpo::testing::RunResult;
using kelpo::testing::Slurp;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Blob contents of distinct sizes.
std::string BlobBytes(int i) { return "blob " + std::to_string(i) + " " + std::string(1000 * (i + 1), 'a' + i); }

// Keeps the backup in root/backup, so a file that lands beside that folder can be told apart from
// one inside it. The tests change env between runs to decide which hosts the next process sees,
// and pass the same env to ChildProcess when they need to signal a run.
class BackupTest : public kelpo::testing::ProgramTest {
 protected:
  // Sends the PLC lookups and the handle resolution to the one fake. The tests call it after
  // pds.Start() and before the first run.
  void Use(FakeBackupPds& pds) {
    env["KELPO_PLC_HOST"] = pds.PlcUrl();
    env["KELPO_HANDLE_RESOLVER"] = pds.PdsUrl();
  }
  RunResult Run(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }
  // Reads the file anew on each call, so a test sees what the latest run wrote. nlohmann's parse
  // throws on text that is no JSON, which fails the test there and then.
  nlohmann::json Manifest() { return nlohmann::json::parse(Slurp(folder() / "backup.json")); }
  fs::path folder() const { return root / "backup"; }
};

TEST_F(BackupTest, FollowsEveryPageKeepsEveryFileAndFetchesOnlyWhatIsNewTheSecondTime) {
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  FakeBackupPds pds(account, 2);
  std::vector<std::string> cids;
  // cids keeps the order of adding, so cids[i] goes with BlobBytes(i) below. The listing has
  // another order, which is why a sorted copy is made for the cursors.
  for (int i = 0; i < 5; ++i) cids.push_back(pds.AddBlob(BlobBytes(i)));
  pds.Start();
  Use(pds);

  RunResult r = Run({"backup", "--json", account.did, folder().string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Five blobs in pages of two: three pages, each later one asked with the cursor given.
  const std::vector<std::string> cursors = pds.Cursors();
  // An assertion that stops the test, since the lines below index the three entries.
  ASSERT_EQ(cursors.size(), 3u);
  EXPECT_EQ(cursors[0], "");
  std::vector<std::string> sorted = cids;
  std::sort(sorted.begin(), sorted.end());
  // The cursor is the last CID of the page before. With pages of two, the first holds sorted[0]
  // and sorted[1], the second sorted[2] and sorted[3], and the third sorted[4] alone, so the
  // cursors are empty, sorted[1] and sorted[3].
  EXPECT_EQ(cursors[1], sorted[1]);
  EXPECT_EQ(cursors[2], sorted[3]);

  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Slurp(folder() / "blobs" / cids[i]), BlobBytes(i));
  }
  // The repository and the PLC log must be kept byte for byte as the PDS and the directory hold
  // them, while did.json is compared by its id alone.
  EXPECT_EQ(Slurp(folder() / "repo.car"), Slurp(account.carPath));
  EXPECT_EQ(Slurp(folder() / "plc_audit.json"), Slurp(account.plcLogPath));
  EXPECT_EQ(nlohmann::json::parse(Slurp(folder() / "did.json"))["id"], account.did);
  const nlohmann::json manifest = Manifest();
  EXPECT_EQ(manifest["did"], account.did);
  EXPECT_EQ(manifest["handle"], account.handle);
  EXPECT_EQ(manifest["records"], 4);
  EXPECT_FALSE(manifest["rev"].get<std::string>().empty());
  EXPECT_FALSE(manifest["time"].get<std::string>().empty());
  ASSERT_EQ(manifest["blobs"].size(), 5u);
  // The manifest lists the blobs in CID order, not in the order they were added to the fake.
  EXPECT_EQ(manifest["blobs"][0]["cid"], sorted[0]);
  EXPECT_TRUE(manifest["missing"].empty());
  const nlohmann::json summary = nlohmann::json::parse(r.out);
  EXPECT_EQ(summary["complete"], true);
  EXPECT_EQ(summary["blobCount"], 5);
  EXPECT_EQ(summary["did"], account.did);
  // The summary on stdout gives the number of blobs and leaves the list to backup.json.
  EXPECT_FALSE(summary.contains("blobs"));

  // The second run asks for no blob again, and the backup checks offline.
  RunResult again = Run({"backup", account.did, folder().string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "");  // not a terminal: nothing but errors
  // The fake counts over both runs, so 1 means the first run asked and the second did not.
  for (const std::string& cid : cids) EXPECT_EQ(pds.BlobRequests(cid), 1) << cid;

  // From here on a lookup at the PLC directory would fail, so the checks below pass only if they
  // work from the folder alone.
  env["KELPO_PLC_HOST"] = "http://127.0.0.1:1";  // offline
  RunResult check = Run({"backup", "--check", folder().string()});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_TRUE(Contains(check.out, "backup holds: ")) << check.out;
  EXPECT_TRUE(Contains(check.out, "signature valid")) << check.out;
  EXPECT_TRUE(Contains(check.out, "5 blobs checked")) << check.out;
  RunResult checkJson = Run({"backup", "--check", "--json", folder().string()});
  EXPECT_EQ(checkJson.status, 0);
  const nlohmann::json outcome = nlohmann::json::parse(checkJson.out);
  EXPECT_EQ(outcome["holds"], true);
  EXPECT_EQ(outcome["blobsChecked"], 5);
  EXPECT_EQ(outcome["records"], 4);
  EXPECT_TRUE(outcome["problems"].empty());
  // No temporary file is left beside the final ones.
  for (const auto& entry : fs::recursive_directory_iterator(folder())) {
    // The walk goes into blobs/ too, so the leftovers of a blob download would be found as well as
    // those of the files beside it. The lock file is the one dot file that stays after a finished
    // run.
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == ".kelpo-backup.lock" || name[0] != '.') << name;
  }
}

TEST_F(BackupTest, BlobsThatDoNotMatchOrAreNotFoundAreListedAndNeverSaved) {
  // The data-model account's records refer to two blobs: one the PDS has, one it has not.
  BackupAccount account;
  // This account is put together by hand and gets no handle and no PLC log path, since the test
  // looks at neither.
  account.did = kelpo::testing::FakeNetwork::kDataModel;
  account.carPath = kelpo::testing::FixtureTrustDir() + "/data-model-account.car";
  account.publicKeyMultibase = kelpo::testing::FakeAccount().publicKeyMultibase;
  FakeBackupPds pds(account, 10);
  // These bytes have the CID that a record of the account refers to, which is how the manifest
  // below comes to know the blob's type.
  const std::string referenced = pds.AddBlob(kelpo::testing::FakeNetwork::kGoodBlobBytes);
  const std::string tampered = pds.AddBlob("tampered blob", FakeBackupPds::Serve::Tampered);
  const std::string gone = pds.AddBlob("listed, then gone", FakeBackupPds::Serve::NotFound);
  // A listed string that is no CID but would work as a path. Joined to root/backup/blobs it leads
  // to root/escape, which is the path looked at below.
  pds.ListAlso("../../escape");
  pds.Start();
  Use(pds);

  RunResult r = Run({"backup", account.did, folder().string()});
  // Blobs that could not be kept make the run fail, yet the good one is saved and the manifest is
  // still written.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "blob " + tampered + " missing: blob " + tampered + " does not match its CID"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "blob " + gone + " missing: ")) << r.err;
  // The error name the PDS answered with is passed on in the reason, so the user can tell a blob
  // that is gone from one that does not match.
  EXPECT_TRUE(Contains(r.err, "BlobNotFound")) << r.err;
  EXPECT_TRUE(Contains(r.err, "the PDS listed an invalid blob CID ../../escape")) << r.err;
  EXPECT_FALSE(fs::exists(folder() / "blobs" / tampered));
  EXPECT_FALSE(fs::exists(folder() / "blobs" / gone));
  EXPECT_FALSE(fs::exists(root / "escape"));
  EXPECT_EQ(Slurp(folder() / "blobs" / referenced), kelpo::testing::FakeNetwork::kGoodBlobBytes);

  const nlohmann::json manifest = Manifest();
  ASSERT_EQ(manifest["blobs"].size(), 1u);
  EXPECT_EQ(manifest["blobs"][0]["cid"], referenced);
  EXPECT_EQ(manifest["blobs"][0]["mimeType"], "image/jpeg");  // as the record gives it
  EXPECT_EQ(manifest["blobs"][0]["size"], std::string(kelpo::testing::FakeNetwork::kGoodBlobBytes).size());
  std::set<std::string> missing;
  for (const auto& m : manifest["missing"]) missing.insert(m["cid"].get<std::string>());
  // Two entries and not three: the string that is no CID is not listed as a missing blob. The next
  // test finds such strings under "problems".
  EXPECT_EQ(missing.size(), 2u) << manifest.dump();
  EXPECT_TRUE(missing.contains(tampered));
  EXPECT_TRUE(missing.contains(gone));

  // The offline check names the blob a record refers to that is not there.
  fs::remove(folder() / "blobs" / referenced);
  RunResult check = Run({"backup", "--check", folder().string()});
  EXPECT_EQ(check.status, 1);
  // The CID is followed by the record that refers to the blob, in brackets, starting with its
  // collection. The record key after the slash is left out of the comparison.
  EXPECT_TRUE(Contains(check.out, "blob " + referenced + " (app.bsky.feed.post/")) << check.out;
  EXPECT_TRUE(Contains(check.out, "): missing\n")) << check.out;
}

TEST_F(BackupTest, TheCheckFailsForEveryBlobAndProblemTheBackupRecorded) {
  // Five CIDs listed: one good, one whose bytes do not match, one not found, two refused.
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  // Pages of ten hold all five entries, so this test does not depend on following cursors.
  FakeBackupPds pds(account, 10);
  const std::string good = pds.AddBlob(BlobBytes(1));
  const std::string tampered = pds.AddBlob("tampered blob", FakeBackupPds::Serve::Tampered);
  const std::string gone = pds.AddBlob("listed, then gone", FakeBackupPds::Serve::NotFound);
  pds.ListAlso("../../escape");
  pds.ListAlso("bafynotacid");
  pds.Start();
  Use(pds);
  RunResult r = Run({"backup", account.did, folder().string()});
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  // Two missing blobs and two problems add up to the four that the check has to count below. The
  // test stops here if the backup recorded anything else, as the rest would then say little.
  ASSERT_EQ(Manifest()["missing"].size(), 2u) << Manifest().dump();
  ASSERT_EQ(Manifest()["problems"].size(), 2u) << Manifest().dump();

  env["KELPO_PLC_HOST"] = "http://127.0.0.1:1";  // offline
  const std::vector<std::string> expected = {
      "blob " + tampered + ": the backup recorded it as missing: blob " + tampered + " does not match its CID",
      "blob " + gone + ": the backup recorded it as missing: ",
      "the backup recorded a problem: the PDS listed an invalid blob CID ../../escape",
      "the backup recorded a problem: the PDS listed an invalid blob CID bafynotacid",
  };
  RunResult check = Run({"backup", "--check", folder().string()});
  EXPECT_EQ(check.status, 1) << check.out;
  // Each expected text has to start a line: it either follows a line break or opens the output. A
  // match in the middle of another message would not count.
  for (const std::string& line : expected) EXPECT_TRUE(Contains(check.out, "\n" + line) ||
                                                       check.out.starts_with(line)) << line << "\n" << check.out;
  EXPECT_TRUE(Contains(check.out, "BlobNotFound")) << check.out;
  // The good blob's CID must not turn up at all, so the check names just what is wrong.
  EXPECT_FALSE(Contains(check.out, good)) << check.out;
  EXPECT_FALSE(Contains(check.out, "backup holds")) << check.out;
  EXPECT_TRUE(Contains(check.out, "backup does not hold: 4 problems\n")) << check.out;

  RunResult checkJson = Run({"backup", "--check", "--json", folder().string()});
  EXPECT_EQ(checkJson.status, 1);
  const nlohmann::json outcome = nlohmann::json::parse(checkJson.out);
  EXPECT_EQ(outcome["holds"], false);
  ASSERT_EQ(outcome["problems"].size(), expected.size()) << outcome.dump();
  for (const std::string& line : expected) {
    // The JSON problems carry the same texts as the lines above. They are compared by their start
    // because the reason for the blob not found goes on with words from the PDS's answer.
    EXPECT_TRUE(std::ranges::any_of(outcome["problems"], [&](const nlohmann::json& problem) {
      return problem.get<std::string>().starts_with(line);
    })) << line << "\n" << outcome.dump();
  }

  // Recorded as missing, the blob fails the check even once a file of its name is there.
  std::ofstream(folder() / "blobs" / tampered, std::ios::binary) << "tampered blob";
  // The manifest's entry decides here, not the presence of a file. A later backup that fetches the
  // blob is what clears the entry, as the test of the dropped connection shows.
  check = Run({"backup", "--check", folder().string()});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, "blob " + tampered + ": the backup recorded it as missing: ")) << check.out;
}

TEST_F(BackupTest, ABlobARecordRefersToThatTheBackupRecordedMissingSaysWhichRecordAndWhy) {
  BackupAccount account;
  account.did = kelpo::testing::FakeNetwork::kDataModel;
  account.carPath = kelpo::testing::FixtureTrustDir() + "/data-model-account.car";
  account.publicKeyMultibase = kelpo::testing::FakeAccount().publicKeyMultibase;
  FakeBackupPds pds(account, 10);
  const std::string referenced = pds.AddBlob(kelpo::testing::FakeNetwork::kGoodBlobBytes);
  pds.Start();
  Use(pds);
  // The exit status is left unchecked, as the test needs just the saved blob and a manifest to
  // edit. The assertion below makes sure that the blob is there.
  Run({"backup", account.did, folder().string()});
  ASSERT_TRUE(fs::exists(folder() / "blobs" / referenced));

  // The manifest as a run that could not fetch it would have written it.
  nlohmann::json manifest = Manifest();
  manifest["blobs"] = nlohmann::json::array();
  // The inner pairs become one object, so "missing" is an array with a single entry of a cid and a
  // reason.
  manifest["missing"] = nlohmann::json::array({{{"cid", referenced}, {"reason", "the PDS was away"}}});
  std::ofstream(folder() / "backup.json", std::ios::trunc) << manifest.dump();
  // The file has to go as well, so that the folder agrees with the edited manifest.
  fs::remove(folder() / "blobs" / referenced);
  RunResult check = Run({"backup", "--check", folder().string()});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, "blob " + referenced + " (app.bsky.feed.post/")) << check.out;
  EXPECT_TRUE(Contains(check.out, "): the backup recorded it as missing: the PDS was away\n")) << check.out;
  // Named once, not again as missing.
  EXPECT_EQ(check.out.find(referenced), check.out.rfind(referenced)) << check.out;
}

TEST_F(BackupTest, ARunThatFailsBeforeItKeepsAnythingLeavesNoFolderOrFileBehind) {
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  FakeBackupPds pds(account, 2);
  pds.Start();
  Use(pds);
  // These two folders exist before the runs, one empty and one with the user's files. A failed run
  // must take away only what it made itself, so both have to survive it.
  fs::create_directories(root / "empty");
  fs::create_directories(root / "users" / "blobs");
  std::ofstream(root / "users" / "notes.txt") << "the user's";
  // The cases cover a new folder, one whose parents are new too, a path with a slash at its end, a
  // well-formed DID that the directory does not know, and the two folders that were there already.
  const struct {
    std::string id;
    fs::path folder;
    std::string error;
  } cases[] = {
      {"did:plc:abc", root / "x", "not a valid did:plc identifier"},
      {"did:plc:abc", root / "new" / "deeper" / "x", "not a valid did:plc identifier"},
      {"did:plc:abc", root.string() + "/y/", "not a valid did:plc identifier"},
      {"did:plc:unknown2222222222222222", root / "x", "Error: "},
      {"did:plc:abc", root / "empty", "not a valid did:plc identifier"},
      {"did:plc:abc", root / "users", "not a valid did:plc identifier"},
  };
  for (const auto& c : cases) {
    RunResult r = Run({"backup", c.id, c.folder.string()});
    EXPECT_EQ(r.status, 1) << c.folder;
    EXPECT_TRUE(Contains(r.err, c.error)) << r.err;
  }
  EXPECT_FALSE(fs::exists(root / "x"));
  // Looks at the topmost folder of new/deeper/x, so parents made on the way must be gone as well.
  EXPECT_FALSE(fs::exists(root / "new"));
  EXPECT_FALSE(fs::exists(root / "y"));
  // The user's folders stay as they were.
  EXPECT_TRUE(fs::is_directory(root / "empty"));
  EXPECT_TRUE(fs::is_empty(root / "empty"));
  EXPECT_TRUE(fs::is_directory(root / "users" / "blobs"));
  EXPECT_EQ(Slurp(root / "users" / "notes.txt"), "the user's");
  // The lock file goes too when nothing was kept. Once a blob is saved it stays with the folder,
  // as the next test expects.
  EXPECT_FALSE(fs::exists(root / "users" / ".kelpo-backup.lock"));
  RunResult check = Run({"backup", "--check", (root / "x").string()});
  EXPECT_TRUE(Contains(check.err, "no such folder")) << check.err;
}

TEST_F(BackupTest, ARunStoppedAfterABlobKeepsTheFolder) {
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  FakeBackupPds pds(account, 2);
  const std::string saved = pds.AddBlob(BlobBytes(0));
  // The fake sends half of this blob and then holds the connection open, which keeps the run busy
  // until the signal comes.
  pds.AddBlob(std::string(100000, 'y'), FakeBackupPds::Serve::StallHalfway);
  pds.Start();
  Use(pds);
  ChildProcess child(KELPO_BINARY, {"backup", account.did, folder().string()}, env, root / "scratch");
  // Waits until the fake has stalled in the big blob, so the signal cannot come before the
  // download has begun. The limit of 30 seconds keeps a broken run from hanging the test.
  ASSERT_TRUE(pds.WaitUntilStalled(30));
  // Both are fetched at once: the small one is saved while the other stalls.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The file is written by another process, so the test can only poll for it. The deadline ends
  // the loop if the blob is never saved, and the assertion after it then reports that.
  while (!fs::exists(folder() / "blobs" / saved) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(folder() / "blobs" / saved));
  // Sent only now that one blob is in place: with nothing saved, the run would have no reason to
  // keep the folder.
  child.Signal(SIGINT);
  EXPECT_EQ(child.Wait().status, 1);
  EXPECT_EQ(Slurp(folder() / "blobs" / saved), BlobBytes(0));
  EXPECT_TRUE(fs::exists(folder() / ".kelpo-backup.lock"));
}

TEST_F(BackupTest, CheckFindsAChangedBlobAndAChangedRepository) {
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  FakeBackupPds pds(account, 2);
  const std::string first = pds.AddBlob(BlobBytes(1));
  const std::string second = pds.AddBlob(BlobBytes(2));
  pds.Start();
  Use(pds);
  ASSERT_EQ(Run({"backup", account.did, folder().string()}).status, 0);

  // One bit of one blob flipped.
  {
    // Opened for reading and writing so that the file is not emptied. Byte 10 of BlobBytes(1) lies
    // past the 7 characters of "blob 1 " and is a 'b', which becomes a 'c'. The size stays at 2007
    // bytes, so only hashing shows the change. The end of the block closes the file before the
    // check reads it.
    std::fstream blob(folder() / "blobs" / first, std::ios::in | std::ios::out | std::ios::binary);
    blob.seekg(10);
    char c = 0;
    blob.get(c);
    // Reading one character moved the position to 11, so it has to go back to 10 before the write.
    blob.seekp(10);
    blob.put(static_cast<char>(c ^ 1));
  }
  RunResult check = Run({"backup", "--check", folder().string()});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, "blobs/" + first + ": does not match its CID\n")) << check.out;
  EXPECT_FALSE(Contains(check.out, second)) << check.out;
  // One changed byte counts as one problem, so the same blob must not be reported a second time in
  // other words.
  EXPECT_TRUE(Contains(check.out, "backup does not hold: 1 problems")) << check.out;

  // A second backup replaces the changed blob, and the check holds again.
  ASSERT_EQ(Run({"backup", account.did, folder().string()}).status, 0);
  // The file was there under the right name, so the backup must have compared its content with the
  // CID and not just looked whether it exists.
  EXPECT_EQ(Slurp(folder() / "blobs" / first), BlobBytes(1));
  EXPECT_EQ(Run({"backup", "--check", folder().string()}).status, 0);

  // Another account's PLC log does not end in this DID.
  const std::string log = Slurp(folder() / "plc_audit.json");
  fs::copy_file(kelpo::testing::FixtureTrustDir() + "/plc-p256.json", folder() / "plc_audit.json",
                fs::copy_options::overwrite_existing);
  check = Run({"backup", "--check", folder().string()});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, "plc_audit.json: ")) << check.out;
  // Puts the right log back and checks that the folder holds again, so that the next failure can
  // come from the repository alone.
  std::ofstream(folder() / "plc_audit.json", std::ios::trunc) << log;
  ASSERT_EQ(Run({"backup", "--check", folder().string()}).status, 0);

  // A repository signed by another key than the saved document's fails the check.
  fs::copy_file(kelpo::testing::FixtureTrustDir() + "/tampered-other-key.car", folder() / "repo.car",
                fs::copy_options::overwrite_existing);
  check = Run({"backup", "--check", folder().string()});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, "repo.car")) << check.out;

  RunResult notBackup = Run({"backup", "--check", (root / "nothing").string()});
  EXPECT_EQ(notBackup.status, 1);
  EXPECT_TRUE(Contains(notBackup.err, (root / "nothing").string() + ": no such folder")) << notBackup.err;
}

TEST_F(BackupTest, CheckSaysWhenTheFolderIsNoBackup) {
  fs::create_directories(root / "empty");
  std::ofstream(root / "file") << "not a folder";
  const struct {
    fs::path folder;
    std::string error;
  } cases[] = {
      {root / "nothing", ": no such folder"},
      {root / "file" / "under", ": no such folder"},
      {root / "file", ": not a folder"},
      {root / "empty", ": no backup.json: "},
  };
  for (const auto& c : cases) {
    // Both forms of output are tried: with --json the error still goes to stderr and stdout stays
    // empty, so a script never has to parse half an answer.
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"backup", "--check"};
      if (json) args.push_back("--json");
      args.push_back(c.folder.string());
      RunResult r = Run(args);
      EXPECT_EQ(r.status, 1) << c.folder;
      EXPECT_TRUE(Contains(r.err, "Error: " + c.folder.string() + c.error)) << r.err;
      EXPECT_EQ(r.out, "") << r.out;
    }
  }
}

TEST_F(BackupTest, ARunKilledInTheMiddleOfABlobLeavesNoPartialFileAndTheNextOneCompletes) {
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  FakeBackupPds pds(account, 2);
  std::vector<std::string> cids;
  // The contents of these three are whole, so each is either saved before the run reaches the
  // stalling blob or not asked for at all in that run. Both ways the count over the two runs comes
  // to 1.
  for (int i = 0; i < 3; ++i) cids.push_back(pds.AddBlob(BlobBytes(i)));
  const std::string big = pds.AddBlob(std::string(200000, 'z'), FakeBackupPds::Serve::StallHalfway);
  pds.Start();
  Use(pds);
  env["KELPO_BACKUP_PARALLEL"] = "1";  // the blobs one after another, in CID order

  {
    ChildProcess child(KELPO_BINARY, {"backup", account.did, folder().string()}, env, root / "scratch");
    ASSERT_TRUE(pds.WaitUntilStalled(30));
    // SIGKILL cannot be caught, so the process gets no chance to tidy up. What the folder looks
    // like now depends only on the order in which the run writes its files.
    child.Signal(SIGKILL);
    // ChildProcess gives -1 for a process ended by a signal, as it has no exit status of its own.
    EXPECT_EQ(child.Wait().status, -1);
  }
  EXPECT_FALSE(fs::exists(folder() / "blobs" / big));
  // The manifest and the repository are not in place while blobs are still being fetched, so a
  // backup.json in the folder is not the mark of a run cut short.
  EXPECT_FALSE(fs::exists(folder() / "backup.json"));
  EXPECT_FALSE(fs::exists(folder() / "repo.car"));

  pds.StopStalling();
  RunResult r = Run({"backup", account.did, folder().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(folder() / "blobs" / big), std::string(200000, 'z'));
  // Once by the killed run, which got half of it, and once by this one, which starts it afresh.
  EXPECT_EQ(pds.BlobRequests(big), 2);
  // What the killed run had saved was not asked for again.
  for (const std::string& cid : cids) EXPECT_EQ(pds.BlobRequests(cid), 1) << cid;
  // The three small blobs and the big one.
  EXPECT_EQ(Manifest()["blobs"].size(), 4u);
  EXPECT_EQ(Run({"backup", "--check", folder().string()}).status, 0);
  // The killed run may have left a temporary file. The completed run has to have removed it, so
  // nothing but the lock file starts with a dot.
  for (const auto& entry : fs::recursive_directory_iterator(folder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == ".kelpo-backup.lock" || name[0] != '.') << name;
  }
}

TEST_F(BackupTest, AConnectionDroppedInTheMiddleOfABlobListsItAndTheNextRunFetchesIt) {
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  FakeBackupPds pds(account, 2);
  const std::string whole = pds.AddBlob(BlobBytes(3));
  const std::string cut = pds.AddBlob(std::string(100000, 'c'), FakeBackupPds::Serve::StallHalfway);
  pds.Start();
  Use(pds);
  ChildProcess child(KELPO_BINARY, {"backup", account.did, folder().string()}, env, root / "scratch");
  ASSERT_TRUE(pds.WaitUntilStalled(30));
  pds.StopStalling();  // the stalled answer ends short of its length; later ones are whole
  RunResult r = child.Wait();
  EXPECT_EQ(r.status, 1);
  // The run goes on after the failed download and gives the blob a line of its own with the
  // reason.
  EXPECT_TRUE(Contains(r.err, "Error: blob " + cut + " missing: error downloading blob " + cut)) << r.err;
  EXPECT_FALSE(fs::exists(folder() / "blobs" / cut));
  // Unlike a killed or interrupted run, this one reaches its end and writes a manifest with the
  // lost blob under "missing".
  ASSERT_TRUE(fs::exists(folder() / "backup.json"));
  ASSERT_EQ(Manifest()["missing"].size(), 1u);
  EXPECT_EQ(Manifest()["missing"][0]["cid"], cut);

  RunResult again = Run({"backup", account.did, folder().string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Slurp(folder() / "blobs" / cut), std::string(100000, 'c'));
  // Still 1 after two runs, so the second one asked only for what the first had failed to get.
  EXPECT_EQ(pds.BlobRequests(whole), 1);
  // The new manifest replaces the old one, and the entry for the blob is gone with it.
  EXPECT_TRUE(Manifest()["missing"].empty());
}

TEST_F(BackupTest, CtrlCStopsTheRunAndSaysHowToContinue) {
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  FakeBackupPds pds(account, 2);
  const std::string big = pds.AddBlob(std::string(100000, 'y'), FakeBackupPds::Serve::StallHalfway);
  pds.Start();
  Use(pds);
  ChildProcess child(KELPO_BINARY, {"backup", account.did, folder().string()}, env, root / "scratch");
  ASSERT_TRUE(pds.WaitUntilStalled(30));
  // The sole blob is half sent at this moment, so the interrupted run leaves neither the blob nor
  // a manifest.
  child.Signal(SIGINT);
  RunResult r = child.Wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "backup interrupted; the blobs saved so far are kept, run it again to continue"))
      << r.err;
  EXPECT_FALSE(fs::exists(folder() / "blobs" / big));
  EXPECT_FALSE(fs::exists(folder() / "backup.json"));
}

TEST_F(BackupTest, UsageErrorsSayWhatIsTaken) {
  // One case has an argument too few, one has an argument too many, and one has the right number
  // but a first argument that is no identifier.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"backup", "did:plc:7o6cxsygjreks57g26gxu3cp"}, "Error: backup takes a handle or DID and a folder"},
      {{"backup", "--check", "a", "b"}, "Error: backup --check takes one folder"},
      {{"backup", "not an identifier!", (root / "f").string()}, "Error: "},
  };
  for (const auto& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, c.error)) << r.err;
  }
  EXPECT_FALSE(fs::exists(root / "f"));  // nothing made for an identifier that is none
}

TEST_F(BackupTest, OnlyItsOwnLeftoversAreRemovedFromTheFolder) {
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  FakeBackupPds pds(account, 2);
  const std::string cid = pds.AddBlob(BlobBytes(1));
  pds.Start();
  Use(pds);
  fs::create_directories(folder() / "blobs");
  // A leftover is a dot, the name of a file the backup writes, two numbers and .tmp. The names of
  // the user's files each miss a part of that: another file's name, no numbers, a letter in place
  // of a number, or no dot and another ending.
  const std::vector<std::string> ours = {".repo.car.123.4.tmp", ".backup.json.9.0.tmp"};
  const std::vector<std::string> users = {".notes.tmp", ".repo.car.tmp", ".repo.car.1.x.tmp", "mine.part"};
  for (const auto& name : ours) std::ofstream(folder() / name) << "half";
  for (const auto& name : users) std::ofstream(folder() / name) << "the user's";
  // In blobs/ a leftover is a dot, a CID, a number and .part. The file named .other.77.part has
  // the same form but no CID, so it must stay.
  std::ofstream(folder() / "blobs" / ("." + cid + ".77.part")) << "half a blob";
  std::ofstream(folder() / "blobs" / ".other.77.part") << "the user's";
  ASSERT_EQ(Run({"backup", account.did, folder().string()}).status, 0);
  for (const auto& name : ours) EXPECT_FALSE(fs::exists(folder() / name)) << name;
  for (const auto& name : users) EXPECT_TRUE(fs::exists(folder() / name)) << name;
  EXPECT_FALSE(fs::exists(folder() / "blobs" / ("." + cid + ".77.part")));
  EXPECT_TRUE(fs::exists(folder() / "blobs" / ".other.77.part"));
  // A file that is no blob in blobs/ is reported by the check.
  RunResult check = Run({"backup", "--check", folder().string()});
  EXPECT_EQ(check.status, 0) << check.out;  // dot files are not blobs
  std::ofstream(folder() / "blobs" / "stray.jpg") << "x";
  check = Run({"backup", "--check", folder().string()});
  // Without the dot in front the name counts as a blob's, and one that is no CID makes the whole
  // check fail.
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Contains(check.out, "blobs/stray.jpg: not named by a blob CID")) << check.out;
}

TEST_F(BackupTest, AFolderOfAnotherAccountIsRefused) {
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  FakeBackupPds pds(account, 2);
  pds.Start();
  Use(pds);
  fs::create_directories(folder());
  // Version and DID are enough here, since the run has to stop at the DID that differs from the
  // one asked for.
  std::ofstream(folder() / "backup.json") << R"({"version":1,"did":"did:plc:someoneelse2222222222222"})";
  RunResult r = Run({"backup", account.did, folder().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "holds a backup of did:plc:someoneelse2222222222222")) << r.err;
}

}  // namespace
}  // namespace kelpo
