// What `kelpo verify` takes its target for, as a process: a path by the rule dump, lint and
// stats follow (it contains "/", ends in ".car" or names anything in the file system), with
// their errors for a missing path or one that is no regular file and never a handle lookup;
// an at:// URI of an account is that account.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/fake_dns_server.h"
#include "support/fake_network.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::FakeDnsServer;
using kelpo::testing::FakeNetwork;
using kelpo::testing::FixtureTrustDir;
using kelpo::testing::RunResult;

constexpr const char* kK256 = "did:key:zQ3shRfVAKDCtZPD1rFzrEqdQ8y1SBp8XQdohEpZEEFxashbe";

std::string DidOf(const std::string& name) {
  std::ifstream in(FixtureTrustDir() + "/accounts.json");
  for (const auto& a : nlohmann::json::parse(in)) {
    if (a["name"] == name) return a["did"];
  }
  return "";
}

class VerifyTargetTest : public kelpo::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    env["KELPO_PLC_HOST"] = net.PlcUrl();
    // Any handle lookup would ask these, and be seen.
    env["KELPO_DNS_SERVER"] = dns.Address();
    env["KELPO_HANDLE_RESOLVER"] = net.PdsUrl();
    env["KELPO_IDENTITY_TIMEOUT"] = "5";
  }

  RunResult Run(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }
  // Runs kelpo with `args` in the scratch folder, where relative paths are looked for.
  RunResult RunInScratch(const std::vector<std::string>& args) {
    std::vector<std::string> shell = {"-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"",
                                      KELPO_BINARY, (root / "scratch").string()};
    shell.insert(shell.end(), args.begin(), args.end());
    return kelpo::testing::RunProcess("/bin/sh", shell, env, root / "scratch");
  }

  FakeNetwork net;
  FakeDnsServer dns;
};

// Each target a path by the rule: verify says what dump says of it, with verify's failure
// status, and resolves nothing.
TEST_F(VerifyTargetTest, APathIsAFileWithTheFileErrorsOfDump) {
  const fs::path scratch = root / "scratch";
  fs::create_directories(scratch / "dir.car");
  fs::create_directories(scratch / "examples");
  ASSERT_EQ(::mkfifo((scratch / "pipe.car").c_str(), 0600), 0);
  const std::string absolute = (scratch / "examples").string();
  struct Case {
    std::vector<std::string> args;  // after "verify"
    std::string err;
  };
  const Case cases[] = {
      {{"h/nonexist.car"}, "Error: no such file: h/nonexist.car\n"},
      {{"nonexist.car"}, "Error: no such file: nonexist.car\n"},
      {{"h/nonexist"}, "Error: no such file: h/nonexist\n"},
      {{"./dir.car"}, "Error: not a regular file: ./dir.car\n"},
      {{"dir.car"}, "Error: not a regular file: dir.car\n"},
      {{"examples"}, "Error: not a regular file: examples\n"},
      {{absolute}, "Error: not a regular file: " + absolute + "\n"},
      {{"pipe.car"}, "Error: not a regular file: pipe.car\n"},
      // With a key, a path is still a file: it is said missing, not "no account".
      {{"--key", kK256, "nonexist.car"}, "Error: no such file: nonexist.car\n"},
      {{"--key", kK256, "./dir.car"}, "Error: not a regular file: ./dir.car\n"},
  };
  for (const auto& c : cases) {
    const std::string& path = c.args.back();
    SCOPED_TRACE(path);
    std::vector<std::string> args = {"verify"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunInScratch(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // (The first run also says it wrote the configuration.)
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    EXPECT_EQ(r.err.find("handle"), std::string::npos) << r.err;
    RunResult dump = RunInScratch({"dump", path});
    EXPECT_TRUE(dump.err.ends_with(c.err)) << "dump says otherwise: " << dump.err;
  }
  EXPECT_EQ(dns.Queries(), 0);
  EXPECT_EQ(net.TotalRequests(), 0);
}

// An at:// URI or a web address of an account is that account; one of a collection is refused, verify
// checking whole repositories only.
TEST_F(VerifyTargetTest, AnAtUriOfAnAccountIsThatAccount) {
  const std::string did = DidOf("k256-good");
  for (const std::string& address : {"at://" + did, "https://bsky.app/profile/" + did}) {
    SCOPED_TRACE(address);
    RunResult good = Run({"verify", address});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out.rfind("signature valid (secp256k1 key ", 0), 0u) << good.out;
  }

  const std::string collection = "at://" + did + "/com.example.thing";
  RunResult part = Run({"verify", collection});
  EXPECT_EQ(part.status, 1);
  EXPECT_EQ(part.out, "");
  EXPECT_EQ(part.err,
            "Error: verify checks a whole account: give its handle or DID, not " + collection + "\n");
}

}  // namespace
}  // namespace kelpo
