// The account that publishes lexicons, on 127.0.0.1: one HTTP server that is both its DID
// directory (plc_host: /<did> gives its document, naming this server as its PDS and the
// follow key as its signing key) and its PDS (com.atproto.sync.getRecord answers the CARs set
// per NSID). Tests set tampered answers and count requests.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelpo::testing_support {
class LocalServer;
}

namespace kelpo::testing {

class FakeLexiconPds {
 public:
  FakeLexiconPds();
  ~FakeLexiconPds();
  FakeLexiconPds(const FakeLexiconPds&) = delete;
  FakeLexiconPds& operator=(const FakeLexiconPds&) = delete;

  // Base URL: the DID directory and the PDS.
  std::string Url() const;
  // The answer to getRecord for the schema record of `nsid` (RecordNotFound when none).
  void SetRecordCar(const std::string& nsid, std::vector<uint8_t> car);
  // false: the DID document names no PDS.
  void SetHasPds(bool has) { hasPds_ = has; }
  // true: getRecord answers nothing until the server stops (or 20 s pass).
  void SetStalls(bool stalls) { stalls_ = stalls; }
  int RecordRequests() const { return recordRequests_.load(); }
  int DidRequests() const { return didRequests_.load(); }
  // The handle the DID document claims (at first lexicons.kelpo.example, a reserved name).
  void SetHandle(std::string handle);

 private:
  std::unique_ptr<testing_support::LocalServer> server_;
  std::atomic<bool> hasPds_{true};
  std::atomic<bool> stalls_{false};
  std::atomic<int> recordRequests_{0};
  std::atomic<int> didRequests_{0};
  mutable std::mutex mu_;
  std::map<std::string, std::vector<uint8_t>> cars_;  // guarded by mu_
  std::string handle_ = "lexicons.kelpo.example";       // guarded by mu_
};

}  // namespace kelpo::testing
