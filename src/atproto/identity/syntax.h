// AT Protocol identifier syntax: handles, DIDs, AT identifiers, NSIDs, record
// keys, repository paths and TIDs. Each type holds a text that passed its
// parser; the matchers are hand-written and run in linear time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"

namespace kelpo::atproto {

inline constexpr size_t kMaxHandleLength = 253;
inline constexpr size_t kMaxDIDLength = 2048;
inline constexpr size_t kMaxNSIDLength = 317;
inline constexpr size_t kMaxRecordKeyLength = 512;

// A handle, kept as typed. Handles ignore case: compare with Normalized() or ==.
class Handle {
 public:
  Handle() = default;
  const std::string& String() const { return text_; }
  // The handle in lower case, as it is sent to servers and compared.
  std::string Normalized() const;
  bool IsInvalidMarker() const { return Normalized() == "handle.invalid"; }
  // The last label, lower case.
  std::string TLD() const;
  bool operator==(const Handle& other) const { return Normalized() == other.Normalized(); }

 private:
  friend Result<Handle> ParseHandle(std::string_view text);
  explicit Handle(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A DID ("did:<method>:<identifier>"), case-sensitive.
class DID {
 public:
  DID() = default;
  const std::string& String() const { return text_; }
  std::string_view Method() const;
  // Everything after "did:<method>:".
  std::string_view Identifier() const;
  bool operator==(const DID& other) const = default;

 private:
  friend Result<DID> ParseDID(std::string_view text);
  explicit DID(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A handle or a DID.
class AtIdentifier {
 public:
  AtIdentifier() = default;
  explicit AtIdentifier(Handle h) : value_(std::move(h)) {}
  explicit AtIdentifier(DID d) : value_(std::move(d)) {}
  bool IsDID() const { return std::holds_alternative<DID>(value_); }
  bool IsHandle() const { return std::holds_alternative<Handle>(value_); }
  // Only valid when IsDID() / IsHandle(); throws std::bad_variant_access otherwise.
  const DID& AsDID() const { return std::get<DID>(value_); }
  const Handle& AsHandle() const { return std::get<Handle>(value_); }
  // The identifier as typed.
  const std::string& String() const;

 private:
  std::variant<Handle, DID> value_;
};

// A namespaced identifier such as "app.bsky.feed.post".
class NSID {
 public:
  NSID() = default;
  const std::string& String() const { return text_; }
  // The reversed domain part ("app.bsky.feed"), lower case.
  std::string Authority() const;
  // The last segment ("post"), case kept.
  std::string_view Name() const;
  bool operator==(const NSID& other) const = default;

 private:
  friend Result<NSID> ParseNSID(std::string_view text);
  explicit NSID(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class RecordKey {
 public:
  RecordKey() = default;
  const std::string& String() const { return text_; }
  bool operator==(const RecordKey& other) const = default;

 private:
  friend Result<RecordKey> ParseRecordKey(std::string_view text);
  explicit RecordKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// "<collection>/<record key>".
struct RepoPath {
  NSID collection;
  RecordKey rkey;
  std::string String() const { return collection.String() + "/" + rkey.String(); }
};

// A timestamp identifier: 13 base32-sortable characters encoding a 64-bit number
// of microseconds since the Unix epoch (upper 53 bits below bit 63) and a clock id.
class TID {
 public:
  TID() = default;
  const std::string& String() const { return text_; }
  uint64_t Integer() const;
  uint64_t Micros() const { return (Integer() >> 10) & ((uint64_t{1} << 53) - 1); }
  uint32_t ClockId() const { return static_cast<uint32_t>(Integer() & 0x3FF); }
  // The moment it encodes.
  std::chrono::system_clock::time_point Time() const;
  // The TID for a time in microseconds and a clock id (0..1023).
  static TID FromParts(uint64_t micros, uint32_t clockId);

 private:
  friend Result<TID> ParseTID(std::string_view text);
  explicit TID(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// "at://<handle or DID>[/<collection>[/<rkey>]]", naming an account, one of its collections
// or one record.
struct AtUri {
  AtIdentifier authority;
  std::optional<NSID> collection;
  std::optional<RecordKey> rkey;  // only with a collection
  // "at://<authority>[/<collection>[/<rkey>]]", the authority as typed.
  std::string String() const;
};

// A text starting "did:" is parsed as a DID, anything else as a handle.
Result<AtIdentifier> ParseAtIdentifier(std::string_view text);
Result<Handle> ParseHandle(std::string_view text);
Result<DID> ParseDID(std::string_view text);
Result<NSID> ParseNSID(std::string_view text);
Result<RecordKey> ParseRecordKey(std::string_view text);
Result<RepoPath> ParseRepoPath(std::string_view text);
Result<TID> ParseTID(std::string_view text);
// Error: "invalid AT URI <text>: <cause>".
Result<AtUri> ParseAtUri(std::string_view text);

// The web app's addresses, read as the at:// URI of what they show:
//   https://bsky.app/profile/<handle or DID>                 the account
//   https://bsky.app/profile/<handle or DID>/post/<rkey>     app.bsky.feed.post
//   https://bsky.app/profile/<handle or DID>/lists/<rkey>    app.bsky.graph.list
//   https://bsky.app/profile/<handle or DID>/feed/<rkey>     app.bsky.feed.generator
//   https://bsky.app/profile/<handle or DID>/starter-pack/<rkey>, and the form the web app
//   shares, https://bsky.app/starter-pack/<handle or DID>/<rkey>: app.bsky.graph.starterpack
// The scheme may be http:// too, the host www.bsky.app, both in any case; one trailing "/"
// is dropped, and so are a query ("?...") and a fragment ("#..."), which never name another
// record. A percent-escape in the account or the record key is decoded once; an account that
// holds both a ":" and an escape is refused, since a did:web keeps its own "%3A" escapes and
// the address could mean either DID. The address itself is only read, never fetched.
// Error: "invalid web address <text>: <cause>", naming the forms understood where the
// address has another shape.
Result<AtUri> ParseWebAddress(std::string_view text);

// Whether `text` is written as an address ("<scheme>://..."), rather than as a handle, a DID
// or a file's path.
bool IsAddress(std::string_view text);
// An at:// URI (ParseAtUri) or a web address (ParseWebAddress), as its scheme says; any other
// scheme is refused, naming the two understood.
Result<AtUri> ParseAddress(std::string_view text);

}  // namespace kelpo::atproto
