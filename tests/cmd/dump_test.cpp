// `kelpo dump` as a process: standard output holds only the repository's JSON, start-up
// messages and errors go to standard error, and the exit status tells success from failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/fake_network.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::FakeNetwork;
using kelpo::testing::FixtureRepoDir;
using kelpo::testing::RunProcess;
using kelpo::testing::RunResult;

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("kelpo-dump-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "home/.config");
    fs::create_directories(root / "scratch");
    env = {{"HOME", (root / "home").string()}, {"PATH", "/usr/bin:/bin"}};
  }
  void TearDown() override { fs::remove_all(root); }

  RunResult Dump(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"dump"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess(KELPO_BINARY, all, env, root / "scratch");
  }

  fs::path root;
  std::map<std::string, std::string> env;
};

nlohmann::ordered_json Expected(const std::string& name) {
  std::ifstream in(FixtureRepoDir() + "/" + name + ".expected.json");
  return nlohmann::ordered_json::parse(in);
}

TEST_F(DumpTest, PrintsEveryFixtureAsTheReferenceDecodesIt) {
  for (const char* name : {"empty", "two-collections", "unusual-rkeys", "data-model", "deep-mst"}) {
    SCOPED_TRACE(name);
    RunResult r = Dump({"--records", FixtureRepoDir() + "/" + name + ".car"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole of standard output is one JSON document, member order included.
    EXPECT_EQ(nlohmann::ordered_json::parse(r.out), Expected(name));
    EXPECT_EQ(r.out.back(), '\n');
  }
}

TEST_F(DumpTest, WithoutRecordsPrintsTheCollectionsOnly) {
  RunResult r = Dump({FixtureRepoDir() + "/two-collections.car"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto got = nlohmann::ordered_json::parse(r.out);
  auto want = Expected("two-collections");
  want.erase("records");
  EXPECT_EQ(got, want);
}

TEST_F(DumpTest, StartUpMessagesGoToStandardError) {
  RunResult r = Dump({FixtureRepoDir() + "/empty.car"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Config file not found."), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Config file"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
}

TEST_F(DumpTest, FetchesAnAccountThroughTheDirectory) {
  FakeNetwork net;
  env["KELPO_PLC_HOST"] = net.PlcUrl();
  RunResult r = Dump({"--records", FakeNetwork::kTwoCollections});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::ordered_json::parse(r.out), Expected("two-collections"));
  EXPECT_EQ(net.RepoRequests(FakeNetwork::kTwoCollections), 1);
  EXPECT_TRUE(fs::exists(root / "home/.config/kelpo/data" /
                         (std::string(FakeNetwork::kTwoCollections) + ".car")));
}

TEST_F(DumpTest, FailuresExitOneWithTheErrorOnStandardError) {
  FakeNetwork net;
  env["KELPO_PLC_HOST"] = net.PlcUrl();
  struct Case {
    std::string target;
    std::string error;
  };
  const Case cases[] = {
      {"bad handle!", "Error: handle syntax didn't validate via regex: bad handle!"},
      {FakeNetwork::kNoPds, "Error: no PDS endpoint for identity"},
      {FakeNetwork::kRefused, "Error: XRPC ERROR 400: RepoNotFound: "},
      {FixtureRepoDir() + "/truncated.car", "Error: error loading repo from car: "},
      {FixtureRepoDir() + "/float.car", "Error: error unmarshalling cbor (com.example.float/b): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RunResult r = Dump({c.target});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST_F(DumpTest, MissingTargetIsAParserError) {
  RunResult r = Dump({});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("target"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kelpo
