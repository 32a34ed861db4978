// The changes view's rows from a comparison of a fixture pair.
#include "app/changes_rows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace kelpo {
namespace {

// Runs DiffCars on a pair of CAR fixtures, passes the result to ChangeRowsOf and checks each row
// by its position against the JSON list of changes kept beside the pair. A second test builds a
// diff by hand that names a CID but carries no block for it. Read does not report a file it cannot
// open; it returns an empty vector.
std::vector<uint8_t> Read(const std::string& name) {
  std::ifstream in(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs/" + name,
                   std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ChangeRows, EachChangeWithItsCidsAndBothVersionsIndented) {
  auto diff = atproto::DiffCars(Read("mixed.old.car"), Read("mixed.new.car"));
  ASSERT_TRUE(diff) << diff.error().message;
  std::ifstream in(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs/mixed.expected.json");
  const auto expected = nlohmann::json::parse(in)["changes"];

  const std::vector<ChangeRow> rows = ChangeRowsOf(*diff);
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& want = expected[i];
    SCOPED_TRACE(want["path"].get<std::string>());
    EXPECT_EQ(rows[i].path, want["path"]);
    const std::string kind = want["change"];
    EXPECT_EQ(rows[i].mark, kind == "created"   ? ChangeMark::Created
                            : kind == "deleted" ? ChangeMark::Deleted
                                                : ChangeMark::Updated);
    // The whole vector is compared, so order counts: the change line, the old CID, the new CID,
    // then an empty line. An update has four lines; a creation or deletion has three.
    std::vector<std::string> header = {kind + " " + want["path"].get<std::string>()};
    if (!want["oldCid"].is_null()) header.push_back("old " + want["oldCid"].get<std::string>());
    if (!want["newCid"].is_null()) header.push_back("new " + want["newCid"].get<std::string>());
    header.emplace_back();
    EXPECT_EQ(rows[i].header, header);
    // The data model's members come sorted, as nlohmann::json keeps them.
    EXPECT_EQ(rows[i].before, want["old"].is_null() ? "" : want["old"].dump(2));
    EXPECT_EQ(rows[i].after, want["new"].is_null() ? "" : want["new"].dump(2));
  }
}

TEST(ChangeRows, AVersionNotKeptIsNamedInTheHeader) {
  atproto::RepoDiff diff;
  // 0xa0 is the CBOR encoding of an empty map, so the CID is well formed although the diff holds
  // no such block. The notice at index 2 follows the change line and the new CID's line.
  const auto cid = atproto::Cid::Sha256(atproto::kCodecDagCbor, std::vector<uint8_t>{0xa0});
  diff.changes.push_back({atproto::ChangeKind::Created, "a.b.c/1", std::nullopt, cid});
  const auto rows = ChangeRowsOf(diff);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].after, "");
  ASSERT_EQ(rows[0].header.size(), 4u);
  EXPECT_EQ(rows[0].header[2], "new version not shown: record block not kept: " + cid.String());
}

}  // namespace
}  // namespace kelpo
