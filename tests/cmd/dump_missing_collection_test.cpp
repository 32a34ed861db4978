// `kelpo dump --collection` naming a collection the repository does not hold: the output is
// as before (exit 0), and standard error says which collection is missing, with the closest
// names the repository has.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/fake_network.h"
#include "support/program_test.h"

namespace kelpo {
namespace {

using kelpo::testing::FakeNetwork;
using kelpo::testing::FixtureRepoDir;
using kelpo::testing::RunResult;

class DumpMissingCollectionTest : public kelpo::testing::ProgramTest {};

TEST_F(DumpMissingCollectionTest, StandardErrorNamesTheMissingCollection) {
  const std::string did = FakeNetwork::kTwoCollections;
  const std::string car = FixtureRepoDir() + "/two-collections.car";
  const std::string missing = "Warning: the repository of " + did + " has no collection ";
  struct Case {
    std::vector<std::string> args;
    size_t records;  // lines with --jsonl
    std::string notes;  // the lines on standard error after start-up's
  };
  const Case cases[] = {
      {{"--collection", "com.example.none"}, 0, missing + "com.example.none\n"},
      {{"--collection", "app.bsky.feed.psot"}, 0,
       missing + "app.bsky.feed.psot\nDid you mean app.bsky.feed.post?\n"},
      {{"--collection", "app.bsky.feed.post", "--collection", "app.bsky.feed.like"}, 3,
       missing + "app.bsky.feed.like\n"},
      {{"--collection", "app.bsky.actor"}, 0, missing + "app.bsky.actor\n"},
      {{"--collection", "app.bsky.feed.post"}, 3, ""},
      {{}, 4, ""},
  };
  for (const bool jsonl : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + (jsonl ? " --jsonl" : ""));
      std::vector<std::string> args = {"dump"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (jsonl) args.push_back("--jsonl");
      args.push_back(car);
      RunResult r = RunProgram(KELPO_BINARY, args);
      EXPECT_EQ(r.status, 0) << r.err;
      const size_t at = r.err.find("Warning: ");
      EXPECT_EQ(at == std::string::npos ? "" : r.err.substr(at), c.notes);
      if (jsonl) {
        EXPECT_EQ(static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.records);
      } else {
        size_t records = 0;
        const auto doc = nlohmann::json::parse(r.out);
        for (const auto& collection : doc["collections"]) {
          records += collection["rkeys"].size();
        }
        EXPECT_EQ(records, c.records);
      }
    }
  }
}

// A collection named by an at:// URI is looked for as one named by --collection.
TEST_F(DumpMissingCollectionTest, AnAtUriOfAMissingCollectionIsNamedToo) {
  FakeNetwork net;
  env["KELPO_PLC_HOST"] = net.PlcUrl();
  const std::string did = FakeNetwork::kTwoCollections;
  RunResult r = RunProgram(KELPO_BINARY, {"dump", "--jsonl", "at://" + did + "/app.bsky.feed.pots"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Warning: the repository of " + did +
                       " has no collection app.bsky.feed.pots\nDid you mean app.bsky.feed.post?\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace kelpo
