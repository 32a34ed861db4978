// Hand-written matchers for the AT Protocol identifier grammars. Each check
// walks the text once; none backtracks.
#include "atproto/identity/syntax.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kelpo::atproto {
namespace {

// Parses AT Protocol identifiers and the addresses built from them, and takes parsed ones apart.
// The parser of a single identifier tests the text with a Matches function and then stores it
// unchanged in its type. Accessors such as DID::Method and TID::Integer cut or decode that text
// without testing it again, so they rely on the parser having run. ParseAddress chooses by scheme
// between ParseAtUri and ParseWebAddress, which use the same smaller parsers and both give an
// AtUri. Failures come back as Result errors.
constexpr std::string_view kTidAlphabet = "234567abcdefghijklmnopqrstuvwxyz";

// Compares plain ASCII ranges, so the locale has no say and bytes above 0x7F are simply not
// letters. std::isalpha would need a cast for negative char values.
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }

// Changes A to Z only; other bytes stay as they are.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits on '.', keeping empty parts so that "a..b" and "a." are seen.
std::vector<std::string_view> SplitDots(std::string_view text) {
  // The parts are views into `text` and must not outlive it. There is at least one part, even for
  // empty text, so callers may use front() and back() on the list.
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    // After a trailing dot this equals text.size(); find then gives npos and substr an empty last
    // part, without throwing.
    start = dot + 1;
  }
}

// A DNS-style label: 1..63 of [A-Za-z0-9-], no hyphen at either end.
bool IsDomainLabel(std::string_view label) {
  // The empty test has to precede front() and back() on the next line.
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return IsAlnum(c) || c == '-'; });
}

bool MatchesHandle(std::string_view text) {
  auto labels = SplitDots(text);
  if (labels.size() < 2) return false;
  for (auto label : labels) {
    if (!IsDomainLabel(label)) return false;
  }
  return IsAlpha(labels.back().front());
}

bool MatchesDID(std::string_view text) {
  if (!text.starts_with("did:")) return false;
  std::string_view rest = text.substr(4);
  size_t colon = rest.find(':');
  // colon == 0 is an empty method, as in "did::abc".
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : rest.substr(0, colon)) {
    if (c < 'a' || c > 'z') return false;
  }
  std::string_view ident = rest.substr(colon + 1);
  if (ident.empty()) return false;
  for (char c : ident) {
    if (!(IsAlnum(c) || c == '.' || c == '_' || c == ':' || c == '%' || c == '-')) return false;
  }
  // A percent sign or colon may stand inside but not at the end. The two characters after a "%"
  // are not checked here: "did:web:localhost%3A80" passes, and so would other allowed characters
  // there.
  char last = ident.back();
  return last != ':' && last != '%';
}

bool MatchesNSID(std::string_view text) {
  auto segments = SplitDots(text);
  if (segments.size() < 3) return false;
  // Stops before the last segment, which is the name and has stricter rules: letters and digits
  // without hyphens, starting with a letter. In "app.bsky.feed.post" the loop covers "app", "bsky"
  // and "feed".
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    if (!IsDomainLabel(segments[i])) return false;
  }
  if (!IsAlpha(segments.front().front())) return false;
  std::string_view name = segments.back();
  if (name.empty() || name.size() > 63 || !IsAlpha(name.front())) return false;
  return std::all_of(name.begin(), name.end(), IsAlnum);
}

bool MatchesRecordKey(std::string_view text) {
  // True for empty text as well; ParseRecordKey refuses that, and "." and "..", separately.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return IsAlnum(c) || c == '.' || c == '_' || c == ':' || c == '~' || c == '-';
  });
}

int TidValue(char c) {
  // The position is the character's 5-bit value: '2' is 0, '7' is 5, 'a' is 6 and 'z' is 31. The
  // alphabet is in ASCII order, so TIDs sort as text in the order of their numbers.
  size_t pos = kTidAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// The shapes of web address understood, for the error of an address of another shape.
constexpr std::string_view kWebForms =
    "understood: https://bsky.app/profile/<handle or DID>, alone or followed by /post/<rkey>, "
    "/lists/<rkey>, /feed/<rkey> or /starter-pack/<rkey>, and "
    "https://bsky.app/starter-pack/<handle or DID>/<rkey>";

// The collection a web app's page of one record shows, by the path word naming the page.
std::optional<std::string_view> WebPageCollection(std::string_view word) {
  // ParseWebAddress also uses this to decide whether a path word names a page at all, so a new
  // entry here widens the addresses it accepts. Each value must pass ParseNSID.
  if (word == "post") return "app.bsky.feed.post";
  if (word == "lists") return "app.bsky.graph.list";
  if (word == "feed") return "app.bsky.feed.generator";
  if (word == "starter-pack") return "app.bsky.graph.starterpack";
  return std::nullopt;
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One path segment with its percent-escapes decoded once. An escape must be "%" and two hex
// digits and stand for a visible ASCII character other than "/", "?" and "#" (which would
// change the address's shape).
Result<std::string> DecodeSegment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out.push_back(segment[i]);
      continue;
    }
    // Both digits must lie inside the segment. For "a%4", i is 1 and 3 < 3 fails, so the escape is
    // malformed instead of read past the end.
    const int high = i + 2 < segment.size() ? HexValue(segment[i + 1]) : -1;
    const int low = i + 2 < segment.size() ? HexValue(segment[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return Fail(ErrorKind::InvalidInput, "malformed percent-escape in " + std::string(segment));
    }
    const char c = static_cast<char>(high * 16 + low);
    // Escapes from %80 up are refused whether char is signed or not: they come out negative and
    // below ' ', or else above '~'.
    if (c <= ' ' || c > '~' || c == '/' || c == '?' || c == '#') {
      return Fail(ErrorKind::InvalidInput, "percent-escape " + std::string(segment.substr(i, 3)) +
                                               " in " + std::string(segment) +
                                               " is not understood");
    }
    out.push_back(c);
    // Together with the loop's own step this passes all three characters, so decoded text is not
    // decoded again: "%253A" becomes "%3A", not ":".
    i += 2;
  }
  return out;
}

Result<AtIdentifier> WebAccount(std::string_view segment) {
  // "did:web:localhost%3A80" could mean the DID as written or its decoded form. A fully escaped
  // "did%3Aplc%3Aabc" has no bare colon, so it is decoded to "did:plc:abc".
  if (segment.find('%') != std::string_view::npos && segment.find(':') != std::string_view::npos) {
    return Fail(ErrorKind::InvalidInput,
                "the account " + std::string(segment) +
                    " holds both \":\" and a percent-escape, so it could name two DIDs; give "
                    "the DID as it is, or as an at:// URI");
  }
  auto decoded = DecodeSegment(segment);
  if (!decoded) return std::unexpected(decoded.error());
  return ParseAtIdentifier(*decoded);
}

Result<RecordKey> WebRecordKey(std::string_view segment) {
  // Decoding comes before the record key rules, so "%2E%2E" is refused as "..".
  auto decoded = DecodeSegment(segment);
  if (!decoded) return std::unexpected(decoded.error());
  return ParseRecordKey(*decoded);
}

bool MatchesTID(std::string_view text) {
  if (text.size() != 13) return false;
  int first = TidValue(text.front());
  // Thirteen characters of 5 bits make 65 bits. A first value of at most 15, the letter 'j', needs
  // just 4, so the total of 4 + 60 fits the 64 bits of TID::Integer.
  if (first < 0 || first > 15) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return TidValue(c) >= 0; });
}

}  // namespace

std::string Handle::Normalized() const { return Lower(text_); }

std::string Handle::TLD() const {
  size_t dot = text_.rfind('.');
  return Lower(dot == std::string::npos ? text_ : std::string_view(text_).substr(dot + 1));
}

std::string_view DID::Method() const {
  // Skips "did:", whose presence MatchesDID has checked. The returned view points into this DID's
  // text and lives no longer than it.
  std::string_view rest = std::string_view(text_).substr(4);
  return rest.substr(0, rest.find(':'));
}

std::string_view DID::Identifier() const {
  std::string_view rest = std::string_view(text_).substr(4);
  // Splits at the first colon after the method, so later ones stay: "did:web:example.com:user"
  // gives "example.com:user".
  return rest.substr(rest.find(':') + 1);
}

const std::string& AtIdentifier::String() const {
  // The explicit return type matters: without it the lambda would return a copy, and this function
  // a reference to a destroyed temporary.
  return std::visit([](const auto& v) -> const std::string& { return v.String(); }, value_);
}

std::string NSID::Authority() const {
  // Lower-cases the part before the last dot; Name returns the last segment with its case kept.
  return Lower(std::string_view(text_).substr(0, text_.rfind('.')));
}

std::string_view NSID::Name() const { return std::string_view(text_).substr(text_.rfind('.') + 1); }

uint64_t TID::Integer() const {
  uint64_t n = 0;
  // The first character ends up most significant. TidValue cannot give -1 here, as ParseTID and
  // FromParts let in only characters of the alphabet.
  for (char c : text_) n = (n << 5) | static_cast<uint64_t>(TidValue(c));
  return n;
}

std::chrono::system_clock::time_point TID::Time() const {
  // 53 bits of microseconds fit the clock's 64-bit count of nanoseconds.
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(microseconds(static_cast<int64_t>(Micros()))));
}

TID TID::FromParts(uint64_t micros, uint32_t clockId) {
  // The low 53 bits of the time sit above the low 10 of the clock id, and higher bits of either
  // are dropped. Bit 63 stays 0, so the first character passes MatchesTID. With micros 1 and
  // clockId 5, n is 1 * 1024 + 5 = 1029.
  uint64_t n = ((micros & ((uint64_t{1} << 53) - 1)) << 10) | (clockId & 0x3FF);
  std::string text(13, '2');
  // Writes the lowest 5 bits first, from the right. For 1029 the last three values are 1, 0 and 5,
  // giving "2222222222327". The index is signed so that the loop can end below zero.
  for (int i = 12; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kTidAlphabet[n & 0x1F];
    n >>= 5;
  }
  return TID(std::move(text));
}

Result<AtIdentifier> ParseAtIdentifier(std::string_view text) {
  if (text.empty()) return Fail("expected AT account identifier, got empty string");
  // The prefix decides which parser runs and whose error is returned. It cannot hide a handle,
  // since a handle has no colon.
  if (text.starts_with("did:")) {
    auto did = ParseDID(text);
    if (!did) return std::unexpected(did.error());
    return AtIdentifier(std::move(*did));
  }
  auto handle = ParseHandle(text);
  if (!handle) return std::unexpected(handle.error());
  return AtIdentifier(std::move(*handle));
}

Result<Handle> ParseHandle(std::string_view text) {
  if (text.empty()) return Fail("expected handle, got empty string");
  // Tested before the grammar, and the message gives the length instead of repeating the long
  // text.
  if (text.size() > kMaxHandleLength) {
    return Fail("handle is too long (" + std::to_string(text.size()) + " chars, max " +
                std::to_string(kMaxHandleLength) + ")");
  }
  if (!MatchesHandle(text)) {
    return Fail("handle syntax didn't validate via regex: " + std::string(text));
  }
  return Handle(std::string(text));
}

Result<DID> ParseDID(std::string_view text) {
  if (text.empty()) return Fail("expected DID, got empty string");
  if (text.size() > kMaxDIDLength) {
    return Fail("DID is too long (" + std::to_string(text.size()) + " chars, max " +
                std::to_string(kMaxDIDLength) + ")");
  }
  if (!MatchesDID(text)) return Fail("DID syntax didn't validate via regex: " + std::string(text));
  return DID(std::string(text));
}

Result<NSID> ParseNSID(std::string_view text) {
  if (text.empty()) return Fail("expected NSID, got empty string");
  if (text.size() > kMaxNSIDLength) {
    return Fail("NSID is too long (" + std::to_string(text.size()) + " chars, max " +
                std::to_string(kMaxNSIDLength) + ")");
  }
  if (!MatchesNSID(text))
    return Fail("NSID syntax didn't validate via regex: " + std::string(text));
  return NSID(std::string(text));
}

Result<RecordKey> ParseRecordKey(std::string_view text) {
  if (text.empty()) return Fail("expected record key, got empty string");
  if (text.size() > kMaxRecordKeyLength) {
    return Fail("record key is too long (" + std::to_string(text.size()) + " chars, max " +
                std::to_string(kMaxRecordKeyLength) + ")");
  }
  // Both would pass MatchesRecordKey, which allows dots, so they are refused by name.
  if (text == "." || text == "..") {
    return Fail("record key can not be \".\" or \"..\": " + std::string(text));
  }
  if (!MatchesRecordKey(text)) {
    return Fail("record key syntax didn't validate via regex: " + std::string(text));
  }
  return RecordKey(std::string(text));
}

Result<RepoPath> ParseRepoPath(std::string_view text) {
  size_t slash = text.find('/');
  // Exactly one slash is allowed. An empty half, as in "app.bsky.feed.post/", is left to the two
  // parsers, which refuse empty text.
  if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) {
    return Fail("expected repository path of two segments (collection/rkey): " + std::string(text));
  }
  auto collection = ParseNSID(text.substr(0, slash));
  if (!collection) return std::unexpected(collection.error());
  auto rkey = ParseRecordKey(text.substr(slash + 1));
  if (!rkey) return std::unexpected(rkey.error());
  return RepoPath{std::move(*collection), std::move(*rkey)};
}

Result<AtUri> ParseAtUri(std::string_view text) {
  constexpr std::string_view kScheme = "at://";
  auto invalid = [&](const Error& cause) {
    return Wrap("invalid AT URI " + std::string(text), cause);
  };
  if (!text.starts_with(kScheme)) return invalid(Error{"expected the scheme at://"});
  std::string_view rest = text.substr(kScheme.size());
  const size_t slash = rest.find('/');
  // Without a slash the count is npos, so substr takes the whole rest as the authority.
  auto authority = ParseAtIdentifier(rest.substr(0, slash));
  if (!authority) return invalid(authority.error());
  AtUri uri{std::move(*authority), std::nullopt, std::nullopt};
  if (slash == std::string_view::npos) return uri;

  rest.remove_prefix(slash + 1);
  const size_t second = rest.find('/');
  auto nsid = ParseNSID(rest.substr(0, second));
  if (!nsid) return invalid(nsid.error());
  uri.collection = std::move(*nsid);
  if (second == std::string_view::npos) return uri;

  // Takes all that is left, further slashes included; a record key may not hold "/", so a fourth
  // segment or a trailing slash fails here.
  auto rkey = ParseRecordKey(rest.substr(second + 1));
  if (!rkey) return invalid(rkey.error());
  uri.rkey = std::move(*rkey);
  return uri;
}

std::string AtUri::String() const {
  std::string out = "at://" + authority.String();
  if (collection) out += "/" + collection->String();
  // A key without a collection is left out, since in the text it would stand in the collection's
  // place.
  if (collection && rkey) out += "/" + rkey->String();
  return out;
}

Result<AtUri> ParseWebAddress(std::string_view text) {
  auto invalid = [&](const Error& cause) {
    return Wrap("invalid web address " + std::string(text), cause);
  };
  auto misshapen = [&](const std::string& what) {
    return invalid(Error(ErrorKind::InvalidInput, what + "; " + std::string(kWebForms)));
  };
  std::string_view rest = text;
  // Lower-cased on a copy for the scheme test alone; the account and record key keep their case in
  // `rest`.
  const std::string head = Lower(text.substr(0, 8));
  if (head.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (head.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return misshapen("expected the scheme https://");
  }
  // What follows the path never names another record: the web app reads a query and a
  // fragment as the page's state.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  const std::string host = Lower(rest.substr(0, slash));
  // The whole host has to match, so a port, user information or a further suffix such as
  // "bsky.app.example" is refused.
  if (host != "bsky.app" && host != "www.bsky.app") {
    return misshapen("not an address of bsky.app: " + std::string(rest.substr(0, slash)));
  }
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  // Drops a single trailing slash. A second one leaves an empty segment, which is refused below.
  if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string_view> segments;
  if (!path.empty() && path != "/") {
    path.remove_prefix(1);
    size_t start = 0;
    while (true) {
      const size_t next = path.find('/', start);
      segments.push_back(path.substr(start, next == std::string_view::npos ? next : next - start));
      if (next == std::string_view::npos) break;
      start = next + 1;
    }
  }
  const bool profile =
      !segments.empty() && segments[0] == "profile" &&
      (segments.size() == 2 || (segments.size() == 4 && WebPageCollection(segments[2])));
  const bool starterPack = segments.size() == 3 && segments[0] == "starter-pack";
  const bool empty =
      std::any_of(segments.begin(), segments.end(), [](std::string_view s) { return s.empty(); });
  // Past this test there are at least two segments, none of them empty, and the account is
  // segments[1] in both forms.
  if ((!profile && !starterPack) || empty) {
    return misshapen(segments.empty() ? std::string("no account in it")
                                      : "not the address of an account or a record");
  }
  auto account = WebAccount(segments[1]);
  if (!account) return invalid(account.error());
  AtUri uri{std::move(*account), std::nullopt, std::nullopt};
  if (segments.size() == 2) return uri;
  const std::string_view page = profile ? segments[2] : segments[0];
  auto rkey = WebRecordKey(segments.back());
  if (!rkey) return invalid(rkey.error());
  auto collection = ParseNSID(*WebPageCollection(page));
  if (!collection) return invalid(collection.error());
  uri.collection = std::move(*collection);
  uri.rkey = std::move(*rkey);
  return uri;
}

bool IsAddress(std::string_view text) {
  const size_t colon = text.find("://");
  // Finding "://" shows the text is not empty, so front() is defined. A bare DID such as
  // "did:plc:abc" has no "://" and is not an address.
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text.front())) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return IsAlnum(c) || c == '+' || c == '-' || c == '.'; });
}

Result<AtUri> ParseAddress(std::string_view text) {
  // Text without "://" is taken whole as the scheme, so it normally ends in the error at the
  // bottom.
  const std::string scheme = Lower(text.substr(0, text.find("://")));
  if (scheme == "http" || scheme == "https") return ParseWebAddress(text);
  if (scheme == "at") return ParseAtUri(text);  // "AT://" gets the at:// reader's error
  return Fail(ErrorKind::InvalidInput,
              "not an address kelpo reads: " + std::string(text) +
                  "; understood: at://<handle or DID>[/<collection>[/<rkey>]], and "
                  "https://bsky.app addresses of an account, a post, a list, a feed or a "
                  "starter pack");
}

Result<TID> ParseTID(std::string_view text) {
  // Empty text needs no test of its own, as MatchesTID requires 13 characters.
  if (!MatchesTID(text)) return Fail("TID syntax didn't validate via regex: " + std::string(text));
  return TID(std::string(text));
}

}  // namespace kelpo::atproto
