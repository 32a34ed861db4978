// Hand-written matchers for the AT Protocol identifier grammars. Each check
// walks the text once; none backtracks.
#include "atproto/identity/syntax.h"

#include <algorithm>
#include <vector>

namespace kelpo::atproto {
namespace {

constexpr std::string_view kTidAlphabet = "234567abcdefghijklmnopqrstuvwxyz";

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits on '.', keeping empty parts so that "a..b" and "a." are seen.
std::vector<std::string_view> SplitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// A DNS-style label: 1..63 of [A-Za-z0-9-], no hyphen at either end.
bool IsDomainLabel(std::string_view label) {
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
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : rest.substr(0, colon)) {
    if (c < 'a' || c > 'z') return false;
  }
  std::string_view ident = rest.substr(colon + 1);
  if (ident.empty()) return false;
  for (char c : ident) {
    if (!(IsAlnum(c) || c == '.' || c == '_' || c == ':' || c == '%' || c == '-')) return false;
  }
  char last = ident.back();
  return last != ':' && last != '%';
}

bool MatchesNSID(std::string_view text) {
  auto segments = SplitDots(text);
  if (segments.size() < 3) return false;
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    if (!IsDomainLabel(segments[i])) return false;
  }
  if (!IsAlpha(segments.front().front())) return false;
  std::string_view name = segments.back();
  if (name.empty() || name.size() > 63 || !IsAlpha(name.front())) return false;
  return std::all_of(name.begin(), name.end(), IsAlnum);
}

bool MatchesRecordKey(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return IsAlnum(c) || c == '.' || c == '_' || c == ':' || c == '~' || c == '-';
  });
}

int TidValue(char c) {
  size_t pos = kTidAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

bool MatchesTID(std::string_view text) {
  if (text.size() != 13) return false;
  int first = TidValue(text.front());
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
  std::string_view rest = std::string_view(text_).substr(4);
  return rest.substr(0, rest.find(':'));
}

std::string_view DID::Identifier() const {
  std::string_view rest = std::string_view(text_).substr(4);
  return rest.substr(rest.find(':') + 1);
}

const std::string& AtIdentifier::String() const {
  return std::visit([](const auto& v) -> const std::string& { return v.String(); }, value_);
}

std::string NSID::Authority() const {
  return Lower(std::string_view(text_).substr(0, text_.rfind('.')));
}

std::string_view NSID::Name() const { return std::string_view(text_).substr(text_.rfind('.') + 1); }

uint64_t TID::Integer() const {
  uint64_t n = 0;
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
  uint64_t n = ((micros & ((uint64_t{1} << 53) - 1)) << 10) | (clockId & 0x3FF);
  std::string text(13, '2');
  for (int i = 12; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kTidAlphabet[n & 0x1F];
    n >>= 5;
  }
  return TID(std::move(text));
}

Result<AtIdentifier> ParseAtIdentifier(std::string_view text) {
  if (text.empty()) return Fail("expected AT account identifier, got empty string");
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

  auto rkey = ParseRecordKey(rest.substr(second + 1));
  if (!rkey) return invalid(rkey.error());
  uri.rkey = std::move(*rkey);
  return uri;
}

Result<TID> ParseTID(std::string_view text) {
  if (!MatchesTID(text)) return Fail("TID syntax didn't validate via regex: " + std::string(text));
  return TID(std::string(text));
}

}  // namespace kelpo::atproto
