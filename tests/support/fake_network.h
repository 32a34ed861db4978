// A PLC directory and a PDS on 127.0.0.1 for end-to-end tests: DID documents for a fixed set of
// accounts and their repositories served from the fixture CAR files, with request counting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace kelpo::testing {

// The accounts the fake network knows.
struct FakeAccount {
  std::string did;
  std::string carFile;   // served by getRepo; empty for an account whose repository is refused
  bool hasPds = true;    // false: the DID document has no "atproto_pds" service
  bool stalls = false;   // true: getRepo answers nothing for a long time
  std::string carDir;    // where carFile is; empty: the repository fixtures
  std::string handle;    // claimed in alsoKnownAs; empty: a reserved name never resolved
  // The #atproto verification method; by default the key the repository fixtures are
  // signed with.
  std::string keyType = "Multikey";
  std::string publicKeyMultibase = "zQ3sharxPuUjHRdu7bD1JWFtK4bZbFrgJaXGMcWPeG52f7Njt";
  std::string plcLog;    // the file /log/audit serves; empty: none
  // Served (from carDir) by the second getRepo and every later one; empty: carFile again.
  std::string laterCarFile;
};

class FakeNetwork {
 public:
  FakeNetwork();
  ~FakeNetwork();
  FakeNetwork(const FakeNetwork&) = delete;
  FakeNetwork& operator=(const FakeNetwork&) = delete;

  // Base URL of the PLC directory, for KELPO_PLC_HOST.
  std::string PlcUrl() const;
  // Base URL of the PDS, which also answers com.atproto.identity.resolveHandle for the
  // handles of the verification fixtures (for KELPO_HANDLE_RESOLVER).
  std::string PdsUrl() const;
  // How many getRepo requests asked for this DID.
  int RepoRequests(const std::string& did) const;
  int TotalRequests() const { return totalRequests_.load(); }
  // How many getBlob requests were answered.
  int BlobRequests() const { return blobRequests_.load(); }

  // getBlob (for any known account) serves these two: the bytes of the first match its CID
  // (the image the data-model fixture's post refers to); the second is served with bytes
  // that do not.
  static std::string GoodBlobCid();
  static std::string CorruptBlobCid();
  static constexpr const char* kGoodBlobBytes = "blob-img";

  // Fixture accounts.
  static constexpr const char* kTwoCollections = "did:plc:kelpofixture22222222222a";
  static constexpr const char* kDataModel = "did:plc:kelpodatamodel2222222222";
  static constexpr const char* kNoPds = "did:plc:kelponopds22222222222222";
  static constexpr const char* kRefused = "did:plc:kelporefused222222222222";
  static constexpr const char* kCorrupt = "did:plc:kelpocorrupt222222222222";
  // getRepo for this account answers nothing for 30 s (cut short when the network ends).
  static constexpr const char* kStalled = "did:plc:kelpostalled222222222222";
  // The account of the comparison fixtures: the first getRepo serves its earlier revision,
  // later ones the changed repository (tests/fixtures/diffs/mixed.*).
  static constexpr const char* kChanging = "did:plc:kelpochanges22222222222a";
  // getRepo for this account sends the deep-mst fixture (450 kB) slowly: 8 kB every 50 ms.
  static constexpr const char* kSlow = "did:plc:kelposlow22222222222222a";

 private:
  std::unique_ptr<httplib::Server> plc_;
  std::unique_ptr<httplib::Server> pds_;
  std::thread plcThread_;
  std::thread pdsThread_;
  int plcPort_ = 0;
  int pdsPort_ = 0;
  std::map<std::string, FakeAccount> accounts_;
  std::map<std::string, std::string> handles_;  // handle -> DID
  mutable std::mutex mu_;
  std::map<std::string, int> repoRequests_;
  std::atomic<int> totalRequests_{0};
  std::atomic<int> blobRequests_{0};
  std::condition_variable stopping_;
  bool stopped_ = false;  // guarded by mu_
};

// The folder of the committed fixture repositories.
std::string FixtureRepoDir();
// The folder of the verification fixtures (accounts.json lists them).
std::string FixtureTrustDir();

}  // namespace kelpo::testing
