// The pieces of resolving a published lexicon: the authority's DNS name, the DID its TXT
// record gives, and the checks a getRecord answer must pass before its document is believed.
#include "atproto/lexicon/lexicon_resolution.h"

#include <gtest/gtest.h>

#include "atproto/lexicon/lexicon_schema.h"
#include "support/schema_records.h"

namespace kelpo::atproto {
namespace {

using kelpo::testing::SchemaRecordCar;
using kelpo::testing::SchemaTamper;

// Follows an NSID through the steps of finding its schema: the DNS name to ask, the DID chosen
// from the TXT values found there, and the check of a CAR against that DID, a public key and the
// NSID. The first two steps run from tables of inputs. The last works on CARs built in memory by
// SchemaRecordCar, either whole or with one SchemaTamper applied. Many cases compare error text,
// so rewording a message in the resolver means changing the tables here too.
TEST(LexiconAuthorityName, IsTheAuthorityReversedUnderLexicon) {
  const struct {
    std::string nsid;
    std::string name;
  } cases[] = {
      {"app.bsky.feed.post", "_lexicon.feed.bsky.app"},
      {"com.example.thing", "_lexicon.example.com"},
      {"COM.Example.fooBar", "_lexicon.example.com"},  // the authority in lower case
      {"io.github.some-one.app.record", "_lexicon.app.some-one.github.io"},
  };
  for (const auto& c : cases) {
    auto name = LexiconAuthorityName(c.nsid);
    ASSERT_TRUE(name) << c.nsid;
    EXPECT_EQ(*name, c.name);
  }
  for (const std::string& bad : std::vector<std::string>{"", "thing", "com..x", "com.example.thing/../x"}) {
    auto name = LexiconAuthorityName(bad);
    ASSERT_FALSE(name) << bad;
    EXPECT_EQ(name.error().message, "not a valid NSID: " + bad);
  }
}

// Three outcomes are kept apart: a DID, success with no DID when no value starts with a lower-case
// "did=", and an error when such a value is malformed or two of them disagree. Unrelated TXT
// values are skipped, so the SPF entry does not hide the DID after it.
TEST(LexiconAuthorityDid, ReadsTheDidValueAndRefusesGarbage) {
  const struct {
    std::vector<std::string> values;
    std::optional<std::string> did;  // empty with an error: the error
    std::string error;
  } cases[] = {
      {{"did=did:plc:abc"}, "did:plc:abc", ""},
      {{"v=spf1 -all", "did=did:web:lex.example.com"}, "did:web:lex.example.com", ""},
      {{"did=did:plc:abc", "did=did:plc:abc"}, "did:plc:abc", ""},  // repeated, not different
      {{}, std::nullopt, ""},
      {{"something else", "DID=did:plc:abc"}, std::nullopt, ""},
      {{"did=not a did"}, std::nullopt, "did=not a did: not a valid DID"},
      {{"did="}, std::nullopt, "did=: not a valid DID"},
      {{"did=" + std::string(5000, 'x')}, std::nullopt, "did=" + std::string(76, 'x') + "...: not a valid DID"},
      {{"did=did:plc:abc", "did=did:plc:xyz"}, std::nullopt, "several DIDs: did:plc:abc, did:plc:xyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.empty() ? "(none)" : c.values.front());
    auto did = LexiconAuthorityDid(c.values);
    // A non-empty error text marks a row that must fail. The 5004-character value is quoted in its
    // message only up to 80 characters, "did=" and 76 x, followed by "...".
    if (!c.error.empty()) {
      ASSERT_FALSE(did);
      EXPECT_EQ(did.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(did) << did.error().message;
    // Result around optional: the outer check above rules out an error, this one tells "no DID"
    // from a DID. It must be fatal, since the comparison below dereferences the inner optional.
    ASSERT_EQ(did->has_value(), c.did.has_value());
    if (c.did) {
      EXPECT_EQ((*did)->String(), *c.did);
    }
  }
}

TEST(VerifySchemaRecord, AcceptsTheSignedRecordAndReadsItsDocument) {
  const std::string nsid = "com.example.thing";
  const auto car = SchemaRecordCar(nsid);
  const DID did = ParseDID(kelpo::testing::kLexiconAuthorityDid).value();
  auto record = VerifySchemaRecord(car, did, kelpo::testing::FollowKey().Public(), nsid);
  ASSERT_TRUE(record) << record.error().message;
  auto doc = ParseLexiconDocument(record->text);
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ((*doc)->id, nsid);
  ASSERT_NE((*doc)->Find("main"), nullptr);
  // The expected CID is computed apart from the CAR, by encoding the same document as DAG-CBOR and
  // hashing it with SHA-256, so the CID returned has to match the record's own content.
  EXPECT_EQ(record->cid.String(),
            Cid::Sha256(kCodecDagCbor,
                        EncodeRecordJson(kelpo::testing::SchemaDocument(nsid)).value())
                .String());
  EXPECT_FALSE(record->rev.empty());
}

// Each row asks for the same NSID, DID and key, so the tamper alone accounts for the refusal, and
// the text shows which check caught it: the signature, the path through the tree, the record
// block, the id inside the document, the account in the commit, or the CAR format.
TEST(VerifySchemaRecord, RefusesEveryTamperedAnswer) {
  const std::string nsid = "com.example.thing";
  const DID did = ParseDID(kelpo::testing::kLexiconAuthorityDid).value();
  const struct {
    SchemaTamper tamper;
    std::string error;  // the start of the error
  } cases[] = {
      {SchemaTamper::ForgedSignature, "commit signature: signature does not match"},
      {SchemaTamper::MissingNode, "the proof does not reach the record: missing MST block"},
      {SchemaTamper::OtherRecord, "the record block is missing"},
      {SchemaTamper::WrongId, "the record's id is com.example.elsewhere"},
      {SchemaTamper::OtherAccount, "the commit names did:plc:kelpootherauthority22222"},
      {SchemaTamper::NotACar, "not a CAR: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto record = VerifySchemaRecord(SchemaRecordCar(nsid, c.tamper), did,
                                     kelpo::testing::FollowKey().Public(), nsid);
    ASSERT_FALSE(record);
    // Compared by prefix because some messages go on with details, as after "not a CAR: ". The
    // whole message is printed on a mismatch.
    EXPECT_EQ(record.error().message.substr(0, c.error.size()), c.error) << record.error().message;
  }
  // The true answer asked for another NSID: that record is not in the tree.
  auto other = VerifySchemaRecord(SchemaRecordCar(nsid), did, kelpo::testing::FollowKey().Public(),
                                  "com.example.absent");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message,
            "the repository has no record com.atproto.lexicon.schema/com.example.absent");
  // A key that is not the account's.
  auto forged = VerifySchemaRecord(SchemaRecordCar(nsid), did, kelpo::testing::ForgerKey().Public(), nsid);
  // The CAR is untampered and differs from the accepted one only in the key it is checked with.
  // Only the refusal is required here, not its wording.
  EXPECT_FALSE(forged);
}

}  // namespace
}  // namespace kelpo::atproto
