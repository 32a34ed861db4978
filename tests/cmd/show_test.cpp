// `kelpo show <address>` as a process against the local PLC directory and PDS: one record's
// value on one line, indented on a terminal, and clear errors for addresses that name no
// record or a record that is not there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fake_network.h"
#include "support/program_test.h"

namespace kelpo {
namespace {

using kelpo::testing::FakeNetwork;
using kelpo::testing::RunResult;

class ShowTest : public kelpo::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    env["KELPO_PLC_HOST"] = net.PlcUrl();
    env["KELPO_HANDLE_RESOLVER"] = net.PdsUrl();
  }
  RunResult Run(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }

  // The record's value as `dump --jsonl` prints it.
  nlohmann::ordered_json DumpedValue(const std::string& uri) {
    RunResult r = Run({"dump", "--jsonl", uri});
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::ordered_json::parse(r.out)["value"];
  }

  FakeNetwork net;
  const std::string did = FakeNetwork::kTwoCollections;
};

TEST_F(ShowTest, PrintsJustTheRecordsValueOnOneLine) {
  const std::string post = "at://" + did + "/app.bsky.feed.post/3lbc2bbbbbb2a";
  const std::string profile = "at://" + did + "/app.bsky.actor.profile/self";
  struct Case {
    std::string address;
    std::string uri;  // of the record it names
  };
  const Case cases[] = {
      {post, post},
      {profile, profile},
      {"https://bsky.app/profile/" + did + "/post/3lbc2bbbbbb2a", post},
      {"HTTP://WWW.BSKY.APP/profile/" + did + "/post/3lbc2bbbbbb2a/?ref=share", post},
      {"https://bsky.app/profile/k256.kelpo.test/post/3lbc2baaaaa2a",
       "at://did:plc:7o6cxsygjreks57g26gxu3cp/app.bsky.feed.post/3lbc2baaaaa2a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    RunResult r = Run({"show", c.address});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(nlohmann::ordered_json::parse(r.out), DumpedValue(c.uri));
    EXPECT_EQ(r.out, DumpedValue(c.uri).dump() + "\n");
  }
}

TEST_F(ShowTest, AddressesOfNoRecordAndMissingRecordsAreErrors) {
  struct Case {
    std::string address;
    std::string error;  // the whole of standard error's last line
  };
  const std::string forms =
      " (give at://<handle or DID>/<collection>/<rkey> or "
      "https://bsky.app/profile/<handle or DID>/post/<rkey>)";
  const Case cases[] = {
      {"at://" + did, "Error: at://" + did + " names an account, not one record" + forms},
      {"at://" + did + "/app.bsky.feed.post",
       "Error: at://" + did + "/app.bsky.feed.post names a collection, not one record" + forms},
      {"https://bsky.app/profile/" + did,
       "Error: https://bsky.app/profile/" + did + " names an account, not one record" + forms},
      {did, "Error: not the address of a record: " + did + forms},
      {"repo.car", "Error: not the address of a record: repo.car" + forms},
      {"at://" + did + "/app.bsky.feed.post/3lbc2zzzzzz2a",
       "Error: record not found: at://" + did + "/app.bsky.feed.post/3lbc2zzzzzz2a"},
      {"at://" + did + "/com.example.none/self",
       "Error: record not found: at://" + did + "/com.example.none/self"},
      {"at://" + std::string(FakeNetwork::kNoPds) + "/app.bsky.feed.post/3lbc2bbbbbb2a", ""},
      {"ftp://example.com/x", ""},
      {"at://" + did + "/not an nsid/self", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    RunResult r = Run({"show", c.address});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string last = r.err.substr(0, r.err.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    if (c.error.empty()) {
      EXPECT_TRUE(last.starts_with("Error: ")) << r.err;
    } else {
      EXPECT_EQ(last, c.error) << r.err;
    }
  }
  RunResult none = Run({"show"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.rfind("address is required\n", 0), 0u) << none.err;
}

// On a terminal the value is indented, two blanks a level, as `dump --pretty` indents.
TEST_F(ShowTest, IndentsOnATerminal) {
  const std::string uri = "at://" + did + "/app.bsky.feed.post/3lbc2bbbbbb2a";
  // Everything the child needs is made before the fork: the test's servers run threads.
  std::vector<std::string> vars;
  for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(null, STDERR_FILENO);
    ::execle(KELPO_BINARY, KELPO_BINARY, "show", uri.c_str(), nullptr, envp.data());
    _exit(127);
  }
  ::close(null);
  std::string out;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) {  // EIO once the child has ended
      ended = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  ASSERT_TRUE(ended) << "no end of output in 20 s: " << out;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  // The terminal turns each line feed into a carriage return and a line feed.
  std::string text;
  for (char ch : out) {
    if (ch != '\r') text += ch;
  }
  EXPECT_EQ(text, DumpedValue(uri).dump(2) + "\n");
  EXPECT_NE(text.find("\n  \""), std::string::npos) << text;
}

}  // namespace
}  // namespace kelpo
