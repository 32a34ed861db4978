// JSON from outside with a bound on its nesting: the count itself, and every reader of
// answers (DID documents, PLC operation logs, XRPC error answers) refusing a deep answer
// with a clear error instead of exhausting the stack.
#include "atproto/encoding/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "atproto/net/http.h"
#include "atproto/identity/identity.h"
#include "atproto/identity/plc_audit.h"
#include "atproto/net/xrpc.h"

namespace kelpo::atproto {
namespace {

std::string Arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, NestingIsCountedOutsideStrings) {
  const struct {
    std::string text;
    size_t limit;
    bool deeper;
  } cases[] = {
      {"[]", 0, true},
      {"[]", 1, false},
      {Arrays(3), 2, true},
      {Arrays(3), 3, false},
      {R"({"a":{"b":[1,{"c":[]}]}})", 5, false},
      {R"({"a":{"b":[1,{"c":[]}]}})", 4, true},
      {R"(["[[[[", "{{{{"])", 1, false},
      {R"(["a \"[[[[ \\", [[]]])", 3, false},  // an escaped quote, then an escaped backslash
      {R"(["a \"[[[[ \\", [[]]])", 2, true},
      {"[[[[\"", 3, true},                    // not JSON: counted as far as it goes
      {"]]]][[", 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonNestsDeeperThan(c.text, c.limit), c.deeper) << c.text << " / " << c.limit;
  }
}

TEST(JsonText, ParseRefusesDeepTextAndKeepsSyntaxErrorsForTheReader) {
  auto deep = ParseJson(Arrays(kMaxJsonNesting + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "JSON nesting too deep (more than 256 levels)");
  EXPECT_TRUE(deep.error().Is(ErrorKind::InvalidInput));
  auto deepest = ParseJson(Arrays(kMaxJsonNesting));
  ASSERT_TRUE(deepest) << deepest.error().message;
  EXPECT_TRUE(deepest->is_array());
  auto broken = ParseJson("{\"a\": ");
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->is_discarded());
}

// 200,000 levels inside one member: far under every size cap, far over any stack.
TEST(JsonText, EveryReaderRefusesADeepAnswer) {
  const std::string deep = Arrays(200000);
  const DID did = *ParseDID("did:plc:kelpofixture22222222222a");
  const std::string tooDeep = "JSON nesting too deep (more than 256 levels)";

  auto document = ParseDIDDocument(did, R"({"id":")" + did.String() + R"(","alsoKnownAs":)" + deep + "}");
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message, "DID document: " + tooDeep);

  const std::string log = R"([{"did":")" + did.String() +
                          R"(","cid":"x","createdAt":"2024-01-01T00:00:00Z","operation":{"type":"plc_operation","services":)" +
                          deep + "}}]";
  auto audit = CheckPlcAuditLog(did, log);
  ASSERT_FALSE(audit);
  EXPECT_EQ(audit.error().message, "the PLC audit log: " + tooDeep);

  HttpResponse answer;
  answer.status = 400;
  answer.body = R"({"error":"InvalidRequest","message":"bad","detail":)" + deep + "}";
  EXPECT_EQ(XrpcErrorFromResponse(answer).message, "XRPC ERROR 400");
}

// A shallow document still reads; a deep one at the limit is not refused for its depth.
TEST(JsonText, ReadersAcceptNestingUpToTheLimit) {
  const DID did = *ParseDID("did:plc:kelpofixture22222222222a");
  auto document = ParseDIDDocument(
      did, R"({"id":")" + did.String() + R"(","extra":)" + Arrays(kMaxJsonNesting - 1) + "}");
  EXPECT_TRUE(document) << document.error().message;
  HttpResponse answer;
  answer.status = 400;
  answer.body = R"({"error":"InvalidRequest","detail":)" + Arrays(kMaxJsonNesting - 1) + "}";
  EXPECT_EQ(XrpcErrorFromResponse(answer).message, "XRPC ERROR 400: InvalidRequest");
}

}  // namespace
}  // namespace kelpo::atproto
