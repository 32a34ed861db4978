// A PLC directory and a PDS on 127.0.0.1 holding one account with blobs, for backups: the
// account's DID document and PLC log, its repository (a fixture CAR), com.atproto.sync.
// listBlobs in pages of a set size with a cursor, and getBlob, where a blob can be served
// with bytes that are not its own, be unknown to the server though listed, or stall halfway
// through its body until released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace kelpo::testing {

struct BackupAccount {
  std::string did;
  std::string carPath;
  std::string keyType = "Multikey";
  std::string publicKeyMultibase;
  std::string handle;       // claimed in alsoKnownAs
  std::string plcLogPath;   // served as /<did>/log/audit; empty: 404
  // The verification fixture of that name (tests/fixtures/trust/accounts.json).
  static BackupAccount FromTrustFixture(const std::string& name);
};

class FakeBackupPds {
 public:
  enum class Serve { Own, Tampered, NotFound, StallHalfway };

  // Every blob is added before the servers start (Start), so that their handlers only read.
  explicit FakeBackupPds(BackupAccount account, size_t pageSize = 2);
  ~FakeBackupPds();
  FakeBackupPds(const FakeBackupPds&) = delete;
  FakeBackupPds& operator=(const FakeBackupPds&) = delete;

  // Adds a listed blob with these bytes; returns its CID.
  std::string AddBlob(const std::string& bytes, Serve serve = Serve::Own);
  // Lists `text` as a CID on the first page too (for CIDs that are not CIDs).
  void ListAlso(const std::string& text) { extraListed_.push_back(text); }
  void Start();

  std::string PlcUrl() const;
  std::string PdsUrl() const;

  // The cursors listBlobs was asked with, in order ("" for a first page).
  std::vector<std::string> Cursors() const;
  int BlobRequests(const std::string& cid) const;
  // Waits until a stalled blob has sent its first half (true), or `seconds` passed.
  bool WaitUntilStalled(int seconds);
  // From now on the stalled blobs are served whole, and a stalled answer ends.
  void StopStalling();

 private:
  struct Blob {
    std::string bytes;
    Serve serve = Serve::Own;
  };
  BackupAccount account_;
  size_t pageSize_;
  std::map<std::string, Blob> blobs_;  // by CID, in CID order: the listing's order
  std::vector<std::string> extraListed_;
  std::unique_ptr<httplib::Server> plc_;
  std::unique_ptr<httplib::Server> pds_;
  std::thread plcThread_;
  std::thread pdsThread_;
  int plcPort_ = 0;
  int pdsPort_ = 0;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> cursors_;      // guarded by mu_
  std::map<std::string, int> requests_;   // guarded by mu_
  bool stalled_ = false;                  // guarded by mu_
  bool stopStalling_ = false;             // guarded by mu_
};

}  // namespace kelpo::testing
