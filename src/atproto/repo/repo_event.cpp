// Strict decoding of event-stream frames.
#include "atproto/repo/repo_event.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include "atproto/encoding/cbor.h"

namespace kelpo::atproto {
namespace {

using MemberFn = std::function<Result<bool>(std::string_view key, CborReader& r)>;

// Walks a map's members; `fn` reads a member it knows and answers true, or answers
// false to have it skipped. Keys must come in canonical order without repeats.
Result<void> ReadMembers(CborReader& r, const MemberFn& fn) {
  auto count = r.ReadMapHeader();
  if (!count) return std::unexpected(count.error());
  std::string previous;
  for (uint64_t i = 0; i < *count; ++i) {
    // The key is read before its value, and whatever handles the key must consume exactly that one
    // value. Otherwise the next pass would take leftover bytes for a key.
    auto key = r.ReadText();
    if (!key) return std::unexpected(key.error());
    // The comparison is strict, so a repeated key fails the same test as a misplaced one. Shorter
    // keys sort first: "t" followed by "op" passes, while "op" followed by "t" is refused. The
    // first key has no predecessor, hence the test on i.
    if (i > 0 && !CanonicalKeyLess(previous, *key)) {
      return Fail("map keys out of canonical order at \"" + std::string(*key) + "\"");
    }
    previous.assign(*key);
    auto known = fn(*key, r);
    // Each level puts its own key in front of the cause. A sequence number of -5 in an identity
    // message ends up as "event frame: #identity: seq: negative sequence number".
    if (!known) return Wrap(previous, known.error());
    if (!*known) {
      // An unknown value still has to be stepped over in full, nested content included, so that
      // the reader stands on the next key. The nesting limit bounds how deep that goes.
      if (auto ok = r.Skip(kMaxCborNesting); !ok) return Wrap(previous, ok.error());
    }
  }
  return Ok();
}

Result<void> ReadString(CborReader& r, std::string& out) {
  auto text = r.ReadText();
  if (!text) return std::unexpected(text.error());
  out.assign(*text);
  return Ok();
}

Result<void> ReadOptionalString(CborReader& r, std::optional<std::string>& out) {
  // An explicit null gives the same empty optional as a member that is absent, so callers cannot
  // tell the two apart.
  if (r.ReadNullIf()) {
    out.reset();
    return Ok();
  }
  std::string s;
  if (auto ok = ReadString(r, s); !ok) return ok;
  out = std::move(s);
  return Ok();
}

Result<void> ReadSeq(CborReader& r, int64_t& out) {
  auto v = r.ReadInt();
  if (!v) return std::unexpected(v.error());
  // Zero is accepted. The check comes before the assignment, so a refused number leaves the
  // caller's value as it was.
  if (*v < 0) return Fail("negative sequence number");
  out = *v;
  return Ok();
}

Result<void> ReadBool(CborReader& r, bool& out) {
  auto head = r.ReadHead();
  if (!head) return std::unexpected(head.error());
  // The info value alone would not do: under another major type the same low bits stand for
  // something else, such as a small integer. Both parts of the head must match.
  if (head->major != CborMajor::Simple || (head->info != kCborTrue && head->info != kCborFalse)) {
    return Fail("expected a boolean");
  }
  out = head->info == kCborTrue;
  return Ok();
}

Result<void> ReadOptionalLink(CborReader& r, std::optional<Cid>& out) {
  if (r.ReadNullIf()) {
    out.reset();
    return Ok();
  }
  auto cid = r.ReadLink();
  if (!cid) return std::unexpected(cid.error());
  out = *cid;
  return Ok();
}

Result<void> ReadBlocks(CborReader& r, std::vector<uint8_t>& out) {
  auto bytes = r.ReadBytes();
  if (!bytes) return std::unexpected(bytes.error());
  // The bytes are copied into the event, so it owns its blocks and does not depend on the frame's
  // buffer.
  out.assign(bytes->begin(), bytes->end());
  return Ok();
}

// One member a body knows: its name and how its value is read.
struct Field {
  // Only a view is kept, so the text behind a name must outlive the table and the set of seen
  // names built from it. String literals do.
  std::string_view name;
  std::function<Result<void>(CborReader&)> read;
};

// A body's members read by a table: known ones with their reader, others skipped. Fails
// with `missing`, or "missing member \"<name>\"", when one of `required` is absent.
Result<void> ReadFields(CborReader& r, std::initializer_list<Field> fields,
                        std::initializer_list<std::string_view> required,
                        const char* missing = nullptr) {
  // Holds the table's own names rather than the keys handed in by the reader, so its views stay
  // good for the whole call.
  std::set<std::string_view> seen;
  auto ok = ReadMembers(r, [&](std::string_view key, CborReader& in) -> Result<bool> {
    for (const Field& field : fields) {
      if (field.name != key) continue;
      // A member counts as present once its key is met, even when its value is null. Requiring a
      // member therefore does not by itself rule out null; its reader decides that.
      seen.insert(field.name);
      if (auto done = field.read(in); !done) return std::unexpected(done.error());
      return true;
    }
    return false;
  });
  if (!ok) return ok;
  // The names are tried in the order listed, so the first absent one is reported: a commit lacking
  // both "rev" and "ops" fails with "rev".
  for (auto name : required) {
    if (seen.contains(name)) continue;
    return Fail(missing ? std::string(missing) : "missing member \"" + std::string(name) + "\"");
  }
  return Ok();
}

// Like the helpers below, this captures the destination by reference. The field must be used up
// while the event it fills is alive, which holds for tables built inside one ReadFields call.
Field StringField(std::string_view name, std::string& out) {
  return {name, [&out](CborReader& in) { return ReadString(in, out); }};
}
Field OptionalStringField(std::string_view name, std::optional<std::string>& out) {
  return {name, [&out](CborReader& in) { return ReadOptionalString(in, out); }};
}
Field SeqField(int64_t& out) {
  return {"seq", [&out](CborReader& in) { return ReadSeq(in, out); }};
}
Field BoolField(std::string_view name, bool& out) {
  return {name, [&out](CborReader& in) { return ReadBool(in, out); }};
}
Field OptionalLinkField(std::string_view name, std::optional<Cid>& out) {
  return {name, [&out](CborReader& in) { return ReadOptionalLink(in, out); }};
}
Field BlocksField(std::vector<uint8_t>& out) {
  return {"blocks", [&out](CborReader& in) { return ReadBlocks(in, out); }};
}

// Reads one element of a commit's "ops" array. The action is first taken as text and turned into
// the enum only after the whole map is read, because the CID rule below depends on action and cid
// together.
Result<RepoOp> ReadOp(CborReader& r) {
  RepoOp op;
  std::string action;
  auto ok = ReadFields(r,
                       {StringField("action", action), StringField("path", op.path),
                        OptionalLinkField("cid", op.cid), OptionalLinkField("prev", op.prev)},
                       {"action", "path"}, "operation without action or path");
  if (!ok) return std::unexpected(ok.error());
  if (action == "create") {
    op.action = RepoOpAction::Create;
  } else if (action == "update") {
    op.action = RepoOpAction::Update;
  } else if (action == "delete") {
    op.action = RepoOpAction::Delete;
  } else {
    return Fail("unknown operation \"" + action + "\"");
  }
  // A create or update has to say which record block it points to; a null cid counts as none here.
  if (op.action != RepoOpAction::Delete && !op.cid) return Fail(action + " " + op.path + " without a CID");
  // A delete may arrive with a cid, which is dropped rather than refused. After this step an
  // operation has a cid exactly when it is not a delete.
  if (op.action == RepoOpAction::Delete) op.cid.reset();
  return op;
}

Result<RepoEvent> ReadCommit(CborReader& r) {
  CommitEvent ev;
  // The commit link gets a reader of its own because it goes into a plain Cid: unlike "prevData",
  // it has no branch that accepts null.
  Field commit{"commit", [&ev](CborReader& in) -> Result<void> {
                 auto cid = in.ReadLink();
                 if (!cid) return std::unexpected(cid.error());
                 ev.commit = *cid;
                 return Ok();
               }};
  Field ops{"ops", [&ev](CborReader& in) -> Result<void> {
              auto n = in.ReadArrayHeader();
              if (!n) return std::unexpected(n.error());
              // Every array element takes at least one byte, so a count above the bytes left
              // cannot be true. A header claiming 1000000 operations with 200 bytes remaining
              // fails here, before any element is read.
              if (*n > in.Remaining()) return Fail("operation count beyond the frame");
              for (uint64_t i = 0; i < *n; ++i) {
                auto op = ReadOp(in);
                if (!op) return std::unexpected(op.error());
                ev.ops.push_back(std::move(*op));
              }
              return Ok();
            }};
  // "since", "prevData", "tooBig" and "time" are not required. When absent they keep the defaults
  // of CommitEvent, so an absent "tooBig" reads as false and an absent "time" as an empty string.
  auto ok = ReadFields(r,
                       {SeqField(ev.seq), StringField("repo", ev.repo), commit,
                        StringField("rev", ev.rev), OptionalStringField("since", ev.since),
                        BlocksField(ev.blocks), ops, OptionalLinkField("prevData", ev.prevData),
                        BoolField("tooBig", ev.tooBig), StringField("time", ev.time)},
                       {"seq", "repo", "commit", "rev", "blocks", "ops"});
  if (!ok) return std::unexpected(ok.error());
  return ev;
}

Result<RepoEvent> ReadSync(CborReader& r) {
  SyncEvent ev;
  // "blocks" and "rev" may be missing without an error, so a consumer has to be ready for both to
  // be empty.
  auto ok = ReadFields(r,
                       {SeqField(ev.seq), StringField("did", ev.did), BlocksField(ev.blocks),
                        StringField("rev", ev.rev), StringField("time", ev.time)},
                       {"seq", "did"});
  if (!ok) return std::unexpected(ok.error());
  return ev;
}

Result<RepoEvent> ReadIdentity(CborReader& r) {
  IdentityEvent ev;
  auto ok = ReadFields(r,
                       {SeqField(ev.seq), StringField("did", ev.did),
                        OptionalStringField("handle", ev.handle), StringField("time", ev.time)},
                       {"seq", "did"});
  if (!ok) return std::unexpected(ok.error());
  return ev;
}

Result<RepoEvent> ReadAccount(CborReader& r) {
  AccountEvent ev;
  // "active" is required because the struct starts with true: without this rule a body lacking the
  // member would pass for an active account.
  auto ok = ReadFields(r,
                       {SeqField(ev.seq), StringField("did", ev.did), BoolField("active", ev.active),
                        OptionalStringField("status", ev.status), StringField("time", ev.time)},
                       {"seq", "did", "active"});
  if (!ok) return std::unexpected(ok.error());
  return ev;
}

// An #info body ({name, message}) or an error frame ({error, message}).
template <class T>
Result<RepoEvent> ReadNamed(CborReader& r, const char* nameKey) {
  T ev;
  std::string name;
  auto ok = ReadFields(r, {StringField(nameKey, name), OptionalStringField("message", ev.message)},
                       {nameKey});
  if (!ok) return std::unexpected(ok.error());
  // The two event types name their text member differently, so the choice is made at compile time;
  // the branch not taken would not compile for the other type.
  if constexpr (std::is_same_v<T, InfoEvent>) ev.name = std::move(name); else ev.error = std::move(name);
  return ev;
}

Result<RepoEvent> ReadUnknown(CborReader& r, std::string type) {
  UnknownEvent ev{std::move(type), std::nullopt};
  // The table reader is not used because nothing is required here: a body without "seq" is
  // accepted and leaves the optional empty. Key order is still enforced, and a "seq" that is
  // present must be a non-negative integer.
  auto ok = ReadMembers(r, [&](std::string_view key, CborReader& in) -> Result<bool> {
    if (key != "seq") return false;
    int64_t seq = 0;
    if (auto s = ReadSeq(in, seq); !s) return std::unexpected(s.error());
    ev.seq = seq;
    return true;
  });
  if (!ok) return std::unexpected(ok.error());
  return ev;
}

// The header {op, t}: `hasOp` tells whether op was there.
Result<void> ReadHeader(CborReader& r, int64_t& op, bool& hasOp, std::string& type) {
  return ReadMembers(r, [&](std::string_view key, CborReader& in) -> Result<bool> {
    if (key == "op") {
      auto v = in.ReadInt();
      if (!v) return std::unexpected(v.error());
      op = *v;
      // The flag is needed because op starts at 0, and a header that really says 0 must be told
      // apart from one without op. The first fails later as an unknown op, the second as a missing
      // one.
      hasOp = true;
      return true;
    }
    if (key == "t") {
      if (auto s = ReadString(in, type); !s) return std::unexpected(s.error());
      return true;
    }
    return false;
  });
}

Result<RepoEvent> DecodeFrame(std::span<const uint8_t> frame) {
  if (frame.size() > kMaxEventFrameBytes) return Fail("larger than the limit of " + std::to_string(kMaxEventFrameBytes) + " bytes");
  CborReader r(frame);
  int64_t op = 0;
  bool hasOp = false;
  std::string type;
  auto header = ReadHeader(r, op, hasOp, type);
  if (!header) return Wrap("header", header.error());
  if (!hasOp) return Fail("header without op");
  Result<RepoEvent> event;
  // The op is judged before the type, so an error frame is decoded as one whatever its "t" says.
  if (op == -1) {
    event = ReadNamed<ErrorFrame>(r, "error");
  } else if (op != 1) {
    return Fail("unknown op " + std::to_string(op));
  } else if (type == "#commit") {
    event = ReadCommit(r);
  } else if (type == "#sync") {
    event = ReadSync(r);
  } else if (type == "#identity") {
    event = ReadIdentity(r);
  } else if (type == "#account") {
    event = ReadAccount(r);
  } else if (type == "#info") {
    event = ReadNamed<InfoEvent>(r, "name");
  } else if (type.empty()) {
    // Covers both a header without "t" and one whose "t" is an empty string.
    return Fail("message without a type");
  } else {
    // The type is passed by copy, since it is used again below to label an error from the body.
    event = ReadUnknown(r, type);
  }
  if (!event) return Wrap(type.empty() ? "error body" : type, event.error());
  // A frame is one header and one body. Bytes left after a well-formed body make the whole frame
  // fail, and the event already decoded is discarded.
  if (!r.AtEnd()) return Fail("trailing bytes after the body");
  return event;
}

}  // namespace

std::optional<int64_t> EventSeq(const RepoEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<int64_t> {
        using T = std::decay_t<decltype(e)>;
        // Info and error messages have no sequence number at all. An unknown message already
        // stores an optional, so the other branch may still return an empty one.
        if constexpr (std::is_same_v<T, InfoEvent> || std::is_same_v<T, ErrorFrame>) {
          return std::nullopt;
        } else {
          return e.seq;
        }
      },
      event);
}

Result<RepoEventHead> PeekRepoEventFrame(std::span<const uint8_t> frame) {
  if (frame.size() > kMaxEventFrameBytes) return Fail("larger than the limit");
  CborReader r(frame);
  RepoEventHead head;
  bool hasOp = false;
  if (auto ok = ReadHeader(r, head.op, hasOp, head.type); !ok) return std::unexpected(ok.error());
  if (!hasOp) return Fail("header without op");
  std::string_view accountKey;
  if (head.op == 1 && head.type == "#commit") {
    accountKey = "repo";
  } else if (head.op == 1 && (head.type == "#sync" || head.type == "#identity" || head.type == "#account")) {
    accountKey = "did";
  } else {
    // Error frames, unknown types and even unknown op values end here successfully, with the body
    // unread. Full decoding is what refuses a bad op or an empty type.
    return head;
  }
  // Members come in canonical order (shorter keys first), so `seq` and the account come
  // early: a commit's operations are passed over, its blocks never reached.
  auto count = r.ReadMapHeader();
  if (!count) return std::unexpected(count.error());
  std::string previous;
  // Stops as soon as both are known. A commit's keys run "ops", "rev", "seq", "repo", so reading
  // ends after "repo"; a sync body runs "did", "rev", "seq" and ends after "seq".
  for (uint64_t i = 0; i < *count && !(head.account && head.seq); ++i) {
    auto key = r.ReadText();
    if (!key) return std::unexpected(key.error());
    if (i > 0 && !CanonicalKeyLess(previous, *key)) return Fail("map keys out of canonical order");
    previous.assign(*key);
    if (previous == accountKey) {
      std::string account;
      if (auto ok = ReadString(r, account); !ok) return std::unexpected(ok.error());
      head.account = std::move(account);
    } else if (previous == "seq") {
      int64_t seq = 0;
      if (auto ok = ReadSeq(r, seq); !ok) return std::unexpected(ok.error());
      head.seq = seq;
    } else if (auto ok = r.Skip(kMaxCborNesting); !ok) {
      return std::unexpected(ok.error());
    }
    // Past where the account and `seq` would be (a missing account: the full decoding says so).
    if (previous.size() > std::max(accountKey.size(), std::string_view("seq").size())) break;
  }
  // Either optional may still be empty, which is not an error here, and bytes past the stopping
  // point were not examined. Success therefore does not mean that the full decoding will succeed.
  return head;
}

Result<RepoEvent> DecodeRepoEventFrame(std::span<const uint8_t> frame) {
  auto event = DecodeFrame(frame);
  if (!event) return Wrap("event frame", event.error());
  return event;
}

}  // namespace kelpo::atproto
