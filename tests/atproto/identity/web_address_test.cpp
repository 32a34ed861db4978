// The web app's addresses read as at:// URIs: which shapes are understood, what each names,
// and the exact refusal of everything else.
#include <gtest/gtest.h>

#include <string>

#include "atproto/identity/syntax.h"

namespace kelpo::atproto {
namespace {

// Runs tables of literal addresses through ParseWebAddress and ParseAddress and compares the
// outcome with expected text. A row that must be read is checked three ways: its URI as text, its
// parts against what ParseAtUri makes of that URI, and the result of ParseAddress. A row that must
// be refused is compared with the whole error message, put together from a fixed prefix, the
// address as typed and the row's cause. The last test settles which reader a scheme leads to,
// using IsAddress and ParseAddress alone.
constexpr const char* kDid = "did:plc:z72i7hdynmk6r22z27h6tvur";
// Ends the message of each refusal that concerns scheme, host or shape, and must match the
// parser's text character for character, so a new page kind means a change here too. It is a
// std::string so that a literal can be joined to it with +.
const std::string kForms =
    "understood: https://bsky.app/profile/<handle or DID>, alone or followed by /post/<rkey>, "
    "/lists/<rkey>, /feed/<rkey> or /starter-pack/<rkey>, and "
    "https://bsky.app/starter-pack/<handle or DID>/<rkey>";

TEST(WebAddress, ReadsEachPageAsTheUriOfWhatItShows) {
  // The rows join literals with the DID, and + does not work between two char pointers, hence the
  // string copy.
  const std::string did = kDid;
  struct Case {
    std::string address;
    std::string uri;
  };
  // Each path word picks a collection: post gives app.bsky.feed.post, lists gives
  // app.bsky.graph.list, feed gives app.bsky.feed.generator. Both starter-pack shapes end in the
  // same URI. Decoding exactly once matters for the did:web row: "%253A" becomes "%3A", which
  // belongs to the DID, while a second pass would turn it into ":" and name another DID.
  const Case cases[] = {
      {"https://bsky.app/profile/alice.test", "at://alice.test"},
      {"https://bsky.app/profile/" + did, "at://" + did},
      {"https://bsky.app/profile/alice.test/post/3kaab2cdefg2a",
       "at://alice.test/app.bsky.feed.post/3kaab2cdefg2a"},
      {"https://bsky.app/profile/" + did + "/lists/3kabc2lists22",
       "at://" + did + "/app.bsky.graph.list/3kabc2lists22"},
      {"https://bsky.app/profile/alice.test/feed/whats-hot",
       "at://alice.test/app.bsky.feed.generator/whats-hot"},
      {"https://bsky.app/profile/alice.test/starter-pack/3kstarter2222",
       "at://alice.test/app.bsky.graph.starterpack/3kstarter2222"},
      {"https://bsky.app/starter-pack/alice.test/3kstarter2222",
       "at://alice.test/app.bsky.graph.starterpack/3kstarter2222"},
      // Scheme and host ignore case, http:// and www. name the same pages; the handle is kept
      // as typed (handles ignore case), the path words do not.
      {"HTTPS://BSKY.APP/profile/Alice.Test", "at://Alice.Test"},
      {"http://bsky.app/profile/alice.test/post/3kaab2cdefg2a",
       "at://alice.test/app.bsky.feed.post/3kaab2cdefg2a"},
      {"https://www.bsky.app/profile/alice.test", "at://alice.test"},
      // One trailing slash, a query and a fragment change nothing.
      {"https://bsky.app/profile/alice.test/", "at://alice.test"},
      {"https://bsky.app/profile/alice.test/post/3kaab2cdefg2a/",
       "at://alice.test/app.bsky.feed.post/3kaab2cdefg2a"},
      {"https://bsky.app/profile/alice.test/post/3kaab2cdefg2a?ref=share#top",
       "at://alice.test/app.bsky.feed.post/3kaab2cdefg2a"},
      {"https://bsky.app/profile/alice.test/?tab=likes", "at://alice.test"},
      // A wholly encoded DID is decoded once; a did:web's own "%3A" survives as "%3A".
      {"https://bsky.app/profile/did%3Aplc%3Az72i7hdynmk6r22z27h6tvur", "at://" + did},
      {"https://bsky.app/profile/did%3Aweb%3Aexample.com%253A8080",
       "at://did:web:example.com%3A8080"},
      {"https://bsky.app/profile/alice.test/post/3kaab2cdefg2%61",
       "at://alice.test/app.bsky.feed.post/3kaab2cdefg2a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto uri = ParseWebAddress(c.address);
    // The assertion comes before any use of the value, since a refused address holds none. It
    // leaves the whole test, so rows after the first one refused are not tried.
    ASSERT_TRUE(uri.has_value()) << uri.error().message;
    EXPECT_EQ(uri->String(), c.uri);
    // The same parsed form the at:// reader gives for that URI.
    auto at = ParseAtUri(c.uri);
    ASSERT_TRUE(at.has_value()) << at.error().message;
    EXPECT_EQ(uri->authority.String(), at->authority.String());
    EXPECT_EQ(uri->authority.IsDID(), at->authority.IsDID());
    EXPECT_EQ(uri->collection, at->collection);
    EXPECT_EQ(uri->rkey, at->rkey);
    // Through the one reader of addresses too.
    auto either = ParseAddress(c.address);
    ASSERT_TRUE(either.has_value()) << either.error().message;
    // An address that ParseWebAddress understands must come out the same when the caller does not
    // know its kind beforehand.
    EXPECT_EQ(either->String(), c.uri);
  }
}

TEST(WebAddress, RefusesEverythingElseSayingWhatIsUnderstood) {
  struct Case {
    std::string address;
    std::string cause;  // after "invalid web address <address>: "
  };
  // The host is compared whole: a port, a name before "@", a final dot or a subdomain such as "m."
  // is enough for a refusal, and the message quotes it uncut. With two trailing slashes an empty
  // segment remains, so the shape no longer fits. Escape errors quote the segment as typed, while
  // syntax errors quote it decoded: "%61%25" decodes without complaint to "a%" and is then refused
  // as a record key.
  const Case cases[] = {
      // Other schemes, hosts and shapes: the forms understood are named.
      {"ftp://bsky.app/profile/alice.test", "expected the scheme https://; " + kForms},
      {"https://example.com/profile/alice.test",
       "not an address of bsky.app: example.com; " + kForms},
      {"https://m.bsky.app/profile/alice.test",
       "not an address of bsky.app: m.bsky.app; " + kForms},
      {"https://bsky.app.evil.test/profile/alice.test",
       "not an address of bsky.app: bsky.app.evil.test; " + kForms},
      {"https://bsky.app@evil.test/profile/alice.test",
       "not an address of bsky.app: bsky.app@evil.test; " + kForms},
      {"https://bsky.app:443/profile/alice.test",
       "not an address of bsky.app: bsky.app:443; " + kForms},
      {"https://bsky.app./profile/alice.test", "not an address of bsky.app: bsky.app.; " + kForms},
      {"https:///profile/alice.test", "not an address of bsky.app: ; " + kForms},
      {"https://bsky.app", "no account in it; " + kForms},
      {"https://bsky.app/", "no account in it; " + kForms},
      {"https://bsky.app/?q=alice", "no account in it; " + kForms},
      {"https://bsky.app/search?q=alice", "not the address of an account or a record; " + kForms},
      {"https://bsky.app/profile", "not the address of an account or a record; " + kForms},
      {"https://bsky.app/Profile/alice.test",
       "not the address of an account or a record; " + kForms},
      {"https://bsky.app/profile/alice.test/follows",
       "not the address of an account or a record; " + kForms},
      {"https://bsky.app/profile/alice.test/post",
       "not the address of an account or a record; " + kForms},
      {"https://bsky.app/profile/alice.test/post/3kaab2cdefg2a/liked-by",
       "not the address of an account or a record; " + kForms},
      {"https://bsky.app/profile/alice.test/posts/3kaab2cdefg2a",
       "not the address of an account or a record; " + kForms},
      {"https://bsky.app/profile//post/3kaab2cdefg2a",
       "not the address of an account or a record; " + kForms},
      {"https://bsky.app/profile/alice.test//",
       "not the address of an account or a record; " + kForms},
      {"https://bsky.app/starter-pack/alice.test",
       "not the address of an account or a record; " + kForms},
      // A malformed account or record key: the reader's own error.
      {"https://bsky.app/profile/alice", "handle syntax didn't validate via regex: alice"},
      {"https://bsky.app/profile/did:plc:", "DID syntax didn't validate via regex: did:plc:"},
      {"https://bsky.app/profile/alice.test/post/..", "record key can not be \".\" or \"..\": .."},
      {"https://bsky.app/profile/alice.test/post/a+b",
       "record key syntax didn't validate via regex: a+b"},
      // Percent-escapes: malformed, or standing for what would change the address's shape, or
      // ambiguous beside a raw ":".
      {"https://bsky.app/profile/alice%2test", "malformed percent-escape in alice%2test"},
      {"https://bsky.app/profile/alice.test%", "malformed percent-escape in alice.test%"},
      {"https://bsky.app/profile/alice.test%2Fpost",
       "percent-escape %2F in alice.test%2Fpost is not understood"},
      {"https://bsky.app/profile/alice.test/post/a%20b",
       "percent-escape %20 in a%20b is not understood"},
      {"https://bsky.app/profile/alice.test/post/a%00b",
       "percent-escape %00 in a%00b is not understood"},
      {"https://bsky.app/profile/did:web:example.com%3A8080",
       "the account did:web:example.com%3A8080 holds both \":\" and a percent-escape, so it could "
       "name two DIDs; give the DID as it is, or as an at:// URI"},
      {"https://bsky.app/profile/alice.test/post/%61%25",
       "record key syntax didn't validate via regex: a%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto uri = ParseWebAddress(c.address);
    // The streamed text is evaluated just when the assertion fails, which is when there is a URI
    // to print.
    ASSERT_FALSE(uri.has_value()) << uri->String();
    // Comparing the full message pins the prefix, the address as typed and the cause together, so
    // any rewording in the parser shows up here.
    EXPECT_EQ(uri.error().message, "invalid web address " + c.address + ": " + c.cause);
  }
}

// Which words are addresses, and the reader of either kind: an at:// URI goes to the at://
// reader unchanged, any other scheme is refused by name.
TEST(Address, TheSchemeDecidesTheReader) {
  for (const char* text :
       {"at://alice.test", "https://bsky.app/x", "HTTP://x", "AT://x", "ftp://x", "git+ssh://x"}) {
    EXPECT_TRUE(IsAddress(text)) << text;
  }
  for (const char* text : {"alice.test", "did:plc:z72i7hdynmk6r22z27h6tvur", "did:web:x.test",
                           "./at://x", "dir/x.car", "://x", "1x://y", "x y://z", ""}) {
    EXPECT_FALSE(IsAddress(text)) << text;
  }

  auto at = ParseAddress("at://alice.test/app.bsky.feed.post/3kaab2cdefg2a");
  ASSERT_TRUE(at.has_value()) << at.error().message;
  EXPECT_EQ(at->String(), "at://alice.test/app.bsky.feed.post/3kaab2cdefg2a");
  auto badAt = ParseAddress("at://alice.test/app.bsky.feed.post/..");
  ASSERT_FALSE(badAt.has_value());
  EXPECT_EQ(badAt.error().message,
            ParseAtUri("at://alice.test/app.bsky.feed.post/..").error().message);
  auto upper = ParseAddress("AT://alice.test");
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(upper.error().message, "invalid AT URI AT://alice.test: expected the scheme at://");
  auto other = ParseAddress("ftp://bsky.app/profile/alice.test");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().message,
            "not an address kelpo reads: ftp://bsky.app/profile/alice.test; understood: "
            "at://<handle or DID>[/<collection>[/<rkey>]], and https://bsky.app addresses of an "
            "account, a post, a list, a feed or a starter pack");
  // The kind is checked beside the text because code can branch on it without reading the message.
  EXPECT_TRUE(other.error().Is(ErrorKind::InvalidInput));
}

}  // namespace
}  // namespace kelpo::atproto
