// Blob download against the local PDS: a good blob lands under blobs/<did>/<cid>; a blob
// whose bytes do not match, a missing blob and an unknown account leave nothing behind;
// typed CIDs are checked before they reach a path or a URL.
#include "data/blob_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "atproto/local_server.h"
#include "atproto/temp_dir.h"
#include "data/network_clients.h"
#include "support/fake_network.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using testing::FakeNetwork;

// The parse result is dereferenced unchecked, so pass only well-formed DIDs.
atproto::DID Did(const char* text) { return *atproto::ParseDID(text); }

// Every regular file under `dir`, relative to it.
std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> out;
  // Iterating over a missing directory would throw; here it counts as having no files.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Directories are skipped, so a test that expects no files still passes when an empty
    // directory is left behind.
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  }
  return out;
}

TEST(BlobDownloadTest, AGoodBlobIsSavedUnderItsDidAndCid) {
  FakeNetwork net;
  testing_support::TempDir data;
  auto cid = ParseBlobCid(FakeNetwork::GoodBlobCid());
  ASSERT_TRUE(cid) << cid.error().message;
  auto got = DownloadBlob(data.Path().string(), net.PlcUrl(), Did(FakeNetwork::kDataModel), *cid,
                          [] { return false; });
  ASSERT_TRUE(got) << got.error().message;
  // The same relative path is used twice: joined to the data directory it must equal the returned
  // path, and alone it must be the whole file listing.
  const std::string rel = std::string("blobs/") + FakeNetwork::kDataModel + "/" + cid->String();
  EXPECT_EQ(got->path, (data.Path() / rel).string());
  EXPECT_EQ(got->size, std::string(FakeNetwork::kGoodBlobBytes).size());
  // Comparing the full list, and not just looking for the blob, also catches a temporary or
  // partial file left beside it.
  EXPECT_EQ(Files(data.Path()), (std::vector<std::string>{rel}));
  std::ifstream in(got->path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, FakeNetwork::kGoodBlobBytes);
}

TEST(BlobDownloadTest, FailuresLeaveNothingOnDisk) {
  FakeNetwork net;
  testing_support::TempDir data;
  // Each case fails at a different step: checking the bytes, fetching the blob, finding the
  // account's PDS and resolving the DID. The CIDs themselves all parse, so the failure comes from
  // DownloadBlob.
  const struct {
    const char* name;
    std::string cid;
    const char* did;
    std::string error;  // the start of the message
  } cases[] = {
      {"bytes that do not match", FakeNetwork::CorruptBlobCid(), FakeNetwork::kDataModel,
       "blob " + FakeNetwork::CorruptBlobCid() + " does not match its CID ("},
      {"a blob the server does not have", "bafkreihdwdcefgh4dqkjv67uzcmw7ojee6xedzdetojuzjevtenxquvyku",
       FakeNetwork::kDataModel, "error downloading blob bafkrei"},
      {"an account without a PDS", FakeNetwork::GoodBlobCid(), FakeNetwork::kNoPds,
       std::string("no PDS endpoint for ") + FakeNetwork::kNoPds},
      {"an account the directory does not know", FakeNetwork::GoodBlobCid(),
       "did:plc:kelpounknown22222222222", "error resolving did:plc:kelpounknown22222222222: "},
  };
  // The cases share one data directory, so a file left by one case would also fail the empty check
  // of those after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cid = ParseBlobCid(c.cid);
    ASSERT_TRUE(cid) << cid.error().message;
    auto got = DownloadBlob(data.Path().string(), net.PlcUrl(), Did(c.did), *cid,
                            [] { return false; });
    ASSERT_FALSE(got);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The rest
    // of the message is left open.
    EXPECT_EQ(got.error().message.rfind(c.error, 0), 0u) << got.error().message;
    EXPECT_TRUE(Files(data.Path()).empty());
  }
  EXPECT_EQ(net.BlobRequests(), 1);  // only the corrupt one was served
}

TEST(BlobDownloadTest, TypedCidsAreCheckedBeforeUse) {
  const struct {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {FakeNetwork::GoodBlobCid(), ""},
      {"../../etc/passwd", "invalid CID ../../etc/passwd: "},
      {"bafkrei/../x", "invalid CID bafkrei/../x: "},
      {"", "invalid CID : "},
      // An identity hash names no bytes to check.
      {"bafkqaaa", "unsupported CID bafkqaaa: only SHA-256 CIDs can be checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // DownloadBlob is given the parsed CID and not the typed text, so text with path parts such as
    // "../" has to be refused here, before a file name is made from it.
    auto cid = ParseBlobCid(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(cid) << cid.error().message;
      // The text must come back unchanged, since the download test expects the saved file to be
      // named by String().
      EXPECT_EQ(cid->String(), c.text);
    } else {
      ASSERT_FALSE(cid);
      EXPECT_EQ(cid.error().message.rfind(c.error, 0), 0u) << cid.error().message;
    }
  }
  auto good = ParseBlobCid(FakeNetwork::GoodBlobCid());
  ASSERT_TRUE(good);
  // The same CID is tried with its own bytes and then with others, so a check that accepted
  // everything, or nothing, would fail one of the two.
  EXPECT_TRUE(BlobMatchesCid(FakeNetwork::kGoodBlobBytes, *good));
  EXPECT_FALSE(BlobMatchesCid("blob-imh", *good));
}

// The account's DID document (naming `server` as its PDS) and its getBlob, each answered as
// the test sets: at once, never (the handler stalls until the server stops), or 2 bytes a
// second for ever.
class HostileBlobServer {
 public:
  enum class Answer { Now, Never, Trickle };
  static constexpr const char* kDid = "did:plc:kelpoblobhostile22222222";

  HostileBlobServer(Answer document, Answer blob) : document_(document), blob_(blob) {}

  std::string Url() const { return server_.Url(); }

 private:
  void Routes(httplib::Server& http) {
    http.Get(std::string("/") + kDid, [this](const httplib::Request&, httplib::Response& res) {
      if (document_ == Answer::Never) return server_.Stall();
      res.set_content(R"({"id":")" + std::string(kDid) +
                          R"(","alsoKnownAs":[],"service":[{"id":"#atproto_pds",)"
                          R"("type":"AtprotoPersonalDataServer","serviceEndpoint":")" +
                          server_.Url() + R"("}]})",
                      "application/json");
    });
    http.Get("/xrpc/com.atproto.sync.getBlob", [this](const httplib::Request&, httplib::Response& res) {
      if (blob_ == Answer::Never) return server_.Stall();
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                         return sink.write("ab", 2);
                                       });
    });
  }

  const Answer document_;
  const Answer blob_;
  // Last, so that it stops (and its handlers end) before the state they read goes.
  testing_support::LocalServer server_{[this](httplib::Server& http) { Routes(http); }};
};

// Each hostile answer ends the download within its setting's bound, with the error naming
// the setting, and leaves no file.
TEST(BlobDownloadTest, HostileAnswersEndWithinTheSettingsBounds) {
  using Answer = HostileBlobServer::Answer;
  const struct {
    const char* name;
    Answer document;
    Answer blob;
    std::string error;
  } cases[] = {
      {"a DID lookup that never answers", Answer::Never, Answer::Now,
       std::string("error resolving ") + HostileBlobServer::kDid + ": resolving DID " +
           HostileBlobServer::kDid + ": no complete answer within 1 s"},
      {"a blob trickled at 2 bytes a second", Answer::Now, Answer::Trickle,
       "error downloading blob " + FakeNetwork::GoodBlobCid() +
           ": blob download stopped: less than 100 bytes/s on average over 1 s "
           "(download_min_rate, download_rate_window)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileBlobServer server(c.document, c.blob);
    testing_support::TempDir data;
    Settings settings;
    settings.dataDir = data.Path().string();
    settings.plcHost = server.Url();
    settings.identityTimeout = std::chrono::seconds(1);
    settings.downloadMinRate = 100;
    settings.downloadRateWindow = std::chrono::seconds(1);
    auto cid = ParseBlobCid(FakeNetwork::GoodBlobCid());
    ASSERT_TRUE(cid);
    const auto started = std::chrono::steady_clock::now();
    auto got = DownloadBlob(NetworkClients(settings), Did(HostileBlobServer::kDid), *cid,
                            [] { return false; });
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.error);
    EXPECT_TRUE(Files(data.Path()).empty());
  }
}

}  // namespace
}  // namespace kelpo
