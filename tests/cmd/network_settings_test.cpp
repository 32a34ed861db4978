// `kelpo dump` of an account against hostile servers, with the network limits set through
// the environment or the configuration file: each stops with a clear error in bounded time
// and the account's earlier download stays as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "atproto/local_server.h"
#include "support/fake_network.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelpo::testing::FixtureRepoDir;
using kelpo::testing::RunProcess;
using kelpo::testing::RunResult;
using kelpo::testing::Slurp;
using kelpo::testing_support::LocalServer;
using ::testing::HasSubstr;

// This one string is the request path on the server, the last argument of the dump command and the
// stem of the CAR file's name in the data folder. The three uses have to agree for the routes and
// the kept-file check to work.
constexpr const char* kDid = "did:plc:kelpohostile222222222222";

// Serves `head` and then two bytes every 100 ms for ever, or `filler` as fast as it can.
void Endless(httplib::Response& res, std::string head, std::string filler, bool slow) {
  // The provider is called again and again with the number of bytes sent so far. It never calls
  // sink.done(), so the body has no end, and only a failed write, such as after the client hangs
  // up, stops it.
  res.set_chunked_content_provider(
      "application/octet-stream",
      [head = std::move(head), filler = std::move(filler), slow](size_t offset,
                                                                  httplib::DataSink& sink) {
        // An empty head has to be skipped: writing nothing would leave the offset at 0, and this
        // branch would be taken for ever.
        if (offset == 0 && !head.empty()) return sink.write(head.data(), head.size());
        // Two bytes per 100 ms is about 20 bytes/s. Data keeps arriving, so a limit on silence
        // alone would not end the transfer.
        if (slow) std::this_thread::sleep_for(100ms);
        return slow ? sink.write("  ", 2) : sink.write(filler.data(), filler.size());
      });
}

class NetworkSettingsTest : public kelpo::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fs::create_directories(root / "data");
    // This real CAR stands in the data folder as the account's earlier download. It must not be
    // empty, or the later comparison would prove little.
    oldCar = Slurp(FixtureRepoDir() + "/two-collections.car");
    ASSERT_FALSE(oldCar.empty());
    std::ofstream(root / "data" / (std::string(kDid) + ".car"), std::ios::binary) << oldCar;
    env["KELPO_PLC_HOST"] = server.Url();
    env["KELPO_DATA"] = (root / "data").string();
  }

  // The PLC directory's document of the account and the PDS's getRepo. The requests come from
  // the program, another process: the routes are registered before the server starts.
  void Routes(httplib::Server& http) {
    http.Get(std::string("/") + kDid, [this](const httplib::Request&, httplib::Response& res) {
      // With an empty head the document is nothing but spaces, so no JSON ever starts.
      if (trickleDocument) return Endless(res, "", "", true);
      // The endpoint points back to this same server, so the getRepo request that follows arrives
      // at the route below.
      res.set_content(R"({"id":")" + std::string(kDid) +
                          R"(","alsoKnownAs":[],"service":[{"id":"#atproto_pds",)"
                          R"("type":"AtprotoPersonalDataServer","serviceEndpoint":")" +
                          server.Url() + R"("}]})",
                      "application/json");
    });
    http.Get("/xrpc/com.atproto.sync.getRepo", [this](const httplib::Request&,
                                                      httplib::Response& res) {
      std::function<void(httplib::Response&)> answer;
      {
        // The function is copied under the lock and called after it is released, so a running
        // answer never blocks AnswerRepo.
        std::lock_guard lock(mu);
        answer = repo;
      }
      // Calling an empty std::function would throw, so a test that sets no answer leaves the
      // response untouched.
      if (answer) answer(res);
    });
  }

  // Extra arguments land between the command and the DID: {"--config", f} becomes dump --config f
  // DID.
  RunResult Dump(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "dump");
    args.push_back(kDid);
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(KELPO_BINARY, args);
    elapsed = std::chrono::steady_clock::now() - start;
    return r;
  }

  void ExpectOldCarKept() {
    EXPECT_EQ(Slurp(root / "data" / (std::string(kDid) + ".car")), oldCar);
    size_t files = 0;
    // One entry in total, together with the unchanged bytes above, means the failed download left
    // nothing beside the old CAR.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "data")) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file left";
  }

  // How the repository is answered; set by a test while the server runs.
  void AnswerRepo(std::function<void(httplib::Response&)> answer) {
    std::lock_guard lock(mu);
    repo = std::move(answer);
  }

  std::string oldCar;
  // Atomic because the test sets it while a server thread may read it.
  std::atomic<bool> trickleDocument{false};
  std::mutex mu;
  std::function<void(httplib::Response&)> repo;  // guarded by mu
  // Wall time of the latest Dump, process start included. Tests read it only after calling Dump.
  std::chrono::steady_clock::duration elapsed{};
  // Last, so that it stops (and its handlers end) before the state they read goes.
  LocalServer server{[this](httplib::Server& http) { Routes(http); }};
};

TEST_F(NetworkSettingsTest, TricklingDidDocumentEndsAtTheIdentityTimeout) {
  trickleDocument = true;
  env["KELPO_IDENTITY_TIMEOUT"] = "1";
  RunResult r = Dump();
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(std::string("Error: resolving DID ") + kDid +
                               ": no complete answer within 1 s"));
  // The limit is 1 s. The wider bound leaves room for process start on a slow machine yet still
  // catches a run that waits on the endless body.
  EXPECT_LT(elapsed, 8s);
  ExpectOldCarKept();
}

TEST_F(NetworkSettingsTest, TricklingRepositoryEndsBelowTheAverageRate) {
  const std::string head = oldCar.substr(0, 64);
  // The body begins with 64 bytes of a real CAR and then slows to about 20 bytes/s, far under the
  // 1000 bytes/s demanded over the 1 s window.
  AnswerRepo([head](httplib::Response& res) { Endless(res, head, "", true); });
  env["KELPO_DOWNLOAD_MIN_RATE"] = "1000";
  env["KELPO_DOWNLOAD_RATE_WINDOW"] = "1";
  RunResult r = Dump();
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: repository download stopped: less than 1000 bytes/s on "
                               "average over 1 s (download_min_rate, download_rate_window)"));
  EXPECT_LT(elapsed, 8s);
  ExpectOldCarKept();
}

TEST_F(NetworkSettingsTest, EndlessRepositoryStopsAtMaxRepoSizeFromTheConfigFile) {
  const std::string head = oldCar.substr(0, 64);
  AnswerRepo([head](httplib::Response& res) {
    // The head and one filler make 64 + 65536 = 65600 bytes, still under the limit of 100000. The
    // second filler brings 131136 and crosses it.
    Endless(res, head, std::string(64 << 10, 'z'), false);
  });
  const fs::path cfg = root / "kelpo.yaml";
  std::ofstream(cfg) << "data: " << (root / "data").string() << "\nmax_repo_size: 100000\n";
  // The data folder now comes from the configuration file too. It names the same folder, so
  // ExpectOldCarKept still looks in the right place.
  env.erase("KELPO_DATA");
  RunResult r = Dump({"--config", cfg.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: repository download stopped: larger than max_repo_size "
                               "(100000 bytes)"));
  EXPECT_LT(elapsed, 8s);
  ExpectOldCarKept();
}

TEST_F(NetworkSettingsTest, HtmlAnswerIsNoRepositoryAndKeepsTheGoodCopy) {
  AnswerRepo([](httplib::Response& res) {
    res.set_content("<!DOCTYPE html><html><head><title>Down for maintenance</title></head>"
                    "<body><h1>We'll be back soon</h1></body></html>",
                    "text/html");
  });
  // No limit is set here: the body is short and complete, and it is refused for its content.
  RunResult r = Dump();
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: not a repository: invalid CAR header"));
  ExpectOldCarKept();
}

TEST_F(NetworkSettingsTest, InvalidSettingIsNamedAndNothingIsFetched) {
  env["KELPO_MAX_REPO_SIZE"] = "lots";
  RunResult r = Dump();
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: invalid max_repo_size setting \"lots\": expected a whole "
                               "number of bytes"));
  ExpectOldCarKept();
}

}  // namespace
}  // namespace kelpo
