// Key parsing and signature verification: the public interop vectors (signatures with
// low-S, high-S and DER forms; did:key values derived from known private keys), the
// legacy DID-document key forms, and commit signatures.
#include "atproto/identity/crypto.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "atproto/encoding/base_encoding.h"
#include "atproto/cbor_builder.h"
#include "atproto/test_signer.h"

namespace kelpo::atproto {
namespace {

using testing::Bytes;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A decoding failure is recorded here without ending the test, and the empty bytes returned let
// the caller carry on. The report then names the bad fixture text itself, apart from any signature
// mismatch that follows from it.
Bytes FromBase64(const std::string& text) {
  auto decoded = Base64Decode(text);
  EXPECT_TRUE(decoded) << text;
  return decoded ? ToBytes(*decoded) : Bytes{};
}

// Reads two digits at a time, so "9085" gives 0x90 then 0x85. A single digit left at the end is
// dropped by the i + 1 bound, and std::stoi throws when a pair does not start with a hex digit.
Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Gives a JSON null when the file can not be opened, so callers have to assert on is_null() before
// they index the result. A file that opens but is not JSON makes parse throw instead.
nlohmann::json ReadInterop(const std::string& name) {
  std::ifstream in(testing::InteropDir() / "crypto" / name);
  if (!in) return nullptr;
  return nlohmann::json::parse(in);
}

TEST(Crypto, InteropSignatureFixtures) {
  auto fixtures = ReadInterop("signature-fixtures.json");
  ASSERT_FALSE(fixtures.is_null())
      << testing::InteropMissing(testing::InteropDir() / "crypto" / "signature-fixtures.json");
  // Pinning the count keeps the loop below from passing on an emptied or shortened fixture list.
  ASSERT_EQ(fixtures.size(), 6u);
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f["comment"].get<std::string>());
    auto key = ParseDidKey(f["publicKeyDid"].get<std::string>());
    ASSERT_TRUE(key) << key.error().message;
    // Every algorithm name other than ES256 is taken to mean secp256k1 here.
    EXPECT_EQ(key->GetCurve(), f["algorithm"] == "ES256" ? Curve::P256 : Curve::Secp256k1);
    EXPECT_EQ(key->DidKey(), f["publicKeyDid"].get<std::string>());
    // The fixture's multibase value is the bare compressed point, read as the
    // legacy form whose curve its suite names.
    auto legacy = ParseLegacyKey(f["didDocSuite"].get<std::string>(),
                                 f["publicKeyMultibase"].get<std::string>());
    ASSERT_TRUE(legacy) << legacy.error().message;
    EXPECT_EQ(*legacy, *key);

    auto verified = VerifySignature(*key, FromBase64(f["messageBase64"]),
                                    FromBase64(f["signatureBase64"]));
    // Checked in both directions: a fixture marked valid has to verify, and one marked invalid has
    // to be refused.
    EXPECT_EQ(verified.has_value(), f["validSignature"].get<bool>())
        << (verified ? "" : verified.error().message);
    auto tags = f["tags"].get<std::vector<std::string>>();
    // The tags say why a fixture is invalid, so they are read only after a refusal. The empty
    // check has to come before tags[0].
    if (!verified && !tags.empty()) {
      if (tags[0] == "high-s") {
        EXPECT_NE(verified.error().message.find("high-S"), std::string::npos);
      }
      // DER wraps r and s in its own structure instead of giving them as two plain 32-byte halves,
      // so such a signature is expected to be refused for its length.
      if (tags[0] == "der-encoded") {
        EXPECT_NE(verified.error().message.find("64 bytes"), std::string::npos);
      }
    }
  }
}

TEST(Crypto, InteropDidKeysMatchTheirPrivateKeys) {
  struct File {
    const char* name;
    Curve curve;
  };
  for (File file : {File{"w3c_didkey_K256.json", Curve::Secp256k1},
                    File{"w3c_didkey_P256.json", Curve::P256}}) {
    auto fixtures = ReadInterop(file.name);
    ASSERT_FALSE(fixtures.is_null())
        << testing::InteropMissing(testing::InteropDir() / "crypto" / file.name);
    ASSERT_FALSE(fixtures.empty());
    for (const auto& f : fixtures) {
      const std::string didKey = f["publicDidKey"];
      SCOPED_TRACE(didKey);
      // An entry carries its private key as hex or as base58, and the field that is present picks
      // the decoder.
      Bytes priv = f.contains("privateKeyBytesHex")
                       ? FromHex(f["privateKeyBytesHex"].get<std::string>())
                       : ToBytes(*Base58BtcDecode(f["privateKeyBytesBase58"].get<std::string>()));
      testing::TestSigner signer(file.curve, priv);

      auto key = ParseDidKey(didKey);
      ASSERT_TRUE(key) << key.error().message;
      EXPECT_EQ(key->GetCurve(), file.curve);
      // The signer derives its point from the private key alone, so equality here ties the parsed
      // did:key to that private key and not just to its own text.
      EXPECT_EQ(Bytes(key->Compressed().begin(), key->Compressed().end()), signer.CompressedPoint());
      EXPECT_EQ(key->DidKey(), didKey);

      // The legacy uncompressed form of the same key reads as the same key.
      auto legacy = ParseVerificationMethodKey(
          file.curve == Curve::P256 ? kLegacyP256Type : kLegacyK256Type,
          "z" + Base58BtcEncode(signer.Uncompressed()));
      ASSERT_TRUE(legacy) << legacy.error().message;
      EXPECT_EQ(*legacy, *key);

      Bytes message = ToBytes("kelpo commit " + didKey);
      EXPECT_TRUE(VerifySignature(*key, message, signer.Sign(message)));
      Bytes other = message;
      // One flipped bit leaves key and signature well formed, so the refusal must come from the
      // comparison with the message.
      other.back() ^= 1;
      auto wrong = VerifySignature(*key, other, signer.Sign(message));
      ASSERT_FALSE(wrong);
      EXPECT_NE(wrong.error().message.find("does not match"), std::string::npos);
      // For an ECDSA signature (r, s) the pair (r, n - s) satisfies the same equation, n being the
      // group order. This signature therefore belongs to the right key and message, and only the
      // low-S rule refuses it.
      auto high = VerifySignature(*key, message, signer.Sign(message, /*highS=*/true));
      ASSERT_FALSE(high);
      EXPECT_NE(high.error().message.find("high-S"), std::string::npos);
    }
  }
}

TEST(Crypto, MalformedKeysAreRefusedWithAReason) {
  const Bytes k256Priv = FromHex("9085d2bef69286a6cbb51623c8fa258629945cd55ca705cc4e66700396894e0c");
  testing::TestSigner signer(Curve::Secp256k1, k256Priv);
  Bytes offCurve = signer.Uncompressed();
  offCurve.back() ^= 1;  // y no longer matches x
  // A bare point without a codec prefix. Both cases that use it fail earlier, one on the multibase
  // letter and one on the method type, so its content is not what the errors are about.
  Bytes noCodec = signer.CompressedPoint();
  Bytes unknownCodec = {0xed, 0x01};  // ed25519-pub
  unknownCodec.insert(unknownCodec.end(), 32, 0x11);
  // Five bytes in all: a two-byte codec prefix and three bytes of key, which is where "got 3
  // bytes" comes from.
  Bytes shortKey = {0xe7, 0x01, 0x02, 0x01, 0x02};

  struct Case {
    std::string type;
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"did", "did:web:example.com", "not a did:key"},
      {"did", "did:key:", "does not start with 'z'"},
      {"did", "did:key:zQ3sh0OIl", "base58"},
      {"Multikey", "m" + Base64Encode(noCodec, false), "does not start with 'z'"},
      {"Multikey", "z" + Base58BtcEncode(unknownCodec), "unsupported key type (multicodec 0xed)"},
      {"Multikey", "z" + Base58BtcEncode(shortKey), "got 3 bytes"},
      {std::string(kLegacyK256Type), "z" + Base58BtcEncode(offCurve), "not a point on secp256k1"},
      {std::string(kLegacyP256Type), "z" + Base58BtcEncode(signer.Uncompressed()),
       "not a point on P-256"},
      {"JsonWebKey2020", "z" + Base58BtcEncode(noCodec), "unsupported verification method type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.value);
    // "did" is a marker of this table that selects ParseDidKey. The other type strings are passed
    // on as the verification method's type.
    auto key = c.type == "did" ? ParseDidKey(c.value) : ParseVerificationMethodKey(c.type, c.value);
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().message.find(c.error), std::string::npos) << key.error().message;
  }
}

TEST(Crypto, SignatureValuesOutOfRangeAreRefused) {
  // The three literals join into one string of 1 + 16 + 15 = 32 bytes, the length of a P-256
  // private key.
  testing::TestSigner signer(Curve::P256, FromHex("11"
                                                  "22334455667788990011223344556677"
                                                  "889900112233445566778899001122"));
  Bytes message = ToBytes("m");
  Bytes zeroR = signer.Sign(message);
  // The signature is r in bytes 0 to 31 and s in bytes 32 to 63. ECDSA needs r to be at least 1,
  // so zero is out of range.
  std::fill(zeroR.begin(), zeroR.begin() + 32, 0);
  Bytes maxS = signer.Sign(message);
  // 32 bytes of 0xff is a number above the order of the P-256 group, so this s is out of range
  // whatever the message.
  std::fill(maxS.begin() + 32, maxS.end(), 0xff);
  // The last two entries miss the 64-byte length by one on either side.
  for (const Bytes& sig : {zeroR, maxS, Bytes(63, 1), Bytes(65, 1)}) {
    EXPECT_FALSE(VerifySignature(signer.Public(), message, sig));
  }
}

TEST(Crypto, CommitSignatureCoversTheCommitWithoutSig) {
  using namespace testing;
  testing::TestSigner signer(Curve::Secp256k1,
                             FromHex("c0a6a7c560d37d7ba81ecee9543721ff48fea3e0fb827d42c1868226540fac15"));
  const Cid data = CidOf(MstNode(std::nullopt, {}));
  Members unsignedMembers = {{"did", Text("did:plc:kelpofixture22222222222a")},
                             {"version", Int(3)},
                             {"data", Link(data)},
                             {"prev", Null()},
                             {"rev", Text("3lbc2xyz2222a")}};
  // The signature is made over the encoding without sig, and the block is then built from the same
  // members plus sig. Signing the finished block would make the signature cover itself.
  const Bytes unsignedBytes = Map(unsignedMembers);
  Members signedMembers = unsignedMembers;
  signedMembers.push_back({"sig", Blob(signer.Sign(unsignedBytes))});
  const Bytes block = Map(signedMembers);

  auto split = SplitSignedCommit(block);
  ASSERT_TRUE(split) << split.error().message;
  // The bytes must be identical and not merely decode to the same members, because the signature
  // covers this exact encoding.
  EXPECT_EQ(split->unsignedBytes, unsignedBytes);
  EXPECT_TRUE(VerifyCommitSignature(block, signer.Public()));

  // Another key, and a commit without sig, fail and say why.
  testing::TestSigner other(Curve::Secp256k1,
                            FromHex("175a232d440be1e0788f25488a73d9416c04b6f924bea6354bf05dd2f1a75133"));
  auto wrong = VerifyCommitSignature(block, other.Public());
  ASSERT_FALSE(wrong);
  // rfind with position 0 can only match at the start, so this is a prefix check that leaves room
  // for detail after it.
  EXPECT_EQ(wrong.error().message.rfind("commit signature: signature does not match", 0), 0u)
      << wrong.error().message;
  // These bytes are the same commit lacking only its sig, so the missing signature is the one
  // thing left to refuse.
  auto unsignedCommit = VerifyCommitSignature(unsignedBytes, signer.Public());
  ASSERT_FALSE(unsignedCommit);
  EXPECT_EQ(unsignedCommit.error().message, "commit signature: commit is not signed (no sig)");
}

}  // namespace
}  // namespace kelpo::atproto
