// Strict decoding of event-stream frames.
#include "atproto/repo_event.h"

#include <functional>
#include <set>
#include <string_view>

#include "atproto/cbor.h"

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
    auto key = r.ReadText();
    if (!key) return std::unexpected(key.error());
    // The comparison is strict, so a repeated key fails as well as a misplaced one. The first key
    // has nothing before it and is exempt.
    if (i > 0 && !CanonicalKeyLess(previous, *key)) {
      return Fail("map keys out of canonical order at \"" + std::string(*key) + "\"");
    }
    previous.assign(*key);
    auto known = fn(*key, r);
    // By now previous holds the current key, so an error from the callback or from Skip is wrapped
    // with the name of the member it arose in.
    if (!known) return Wrap(previous, known.error());
    if (!*known) {
      // The reader has to move past an unknown value, or the next ReadText would meet that value
      // where a key belongs. The limit bounds how deeply such a value may nest.
      if (auto ok = r.Skip(kMaxCborNesting); !ok) return Wrap(previous, ok.error());
    }
  }
  return Ok();
}

// On success out holds its own copy of the text; on failure it keeps its old value.
Result<void> ReadString(CborReader& r, std::string& out) {
  auto text = r.ReadText();
  if (!text) return std::unexpected(text.error());
  out.assign(*text);
  return Ok();
}

// A CBOR null clears out and counts as success. Other values must be text, read into a local first
// so that a failed read leaves out as it was.
Result<void> ReadOptionalString(CborReader& r, std::optional<std::string>& out) {
  if (r.ReadNullIf()) {
    out.reset();
    return Ok();
  }
  std::string s;
  if (auto ok = ReadString(r, s); !ok) return ok;
  out = std::move(s);
  return Ok();
}

// Zero is accepted and a negative number is an error, so a stored sequence number is at least 0.
Result<void> ReadSeq(CborReader& r, int64_t& out) {
  auto v = r.ReadInt();
  if (!v) return std::unexpected(v.error());
  if (*v < 0) return Fail("negative sequence number");
  out = *v;
  return Ok();
}

Result<void> ReadBool(CborReader& r, bool& out) {
  auto head = r.ReadHead();
  if (!head) return std::unexpected(head.error());
  // Both tests are needed, because the same info bits also occur under other major types, where
  // they mean something else. Null is refused here, unlike in the optional readers.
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
  out.assign(bytes->begin(), bytes->end());
  return Ok();
}

// Reads one entry of a commit's ops. The action text is kept aside and turned into the enum only
// after the whole map is read, because members arrive in key order and the checks below span
// several of them.
Result<RepoOp> ReadOp(CborReader& r) {
  RepoOp op;
  std::string action;
  bool hasPath = false, hasAction = false;
  auto ok = ReadMembers(r, [&](std::string_view key, CborReader& in) -> Result<bool> {
    if (key == "action") {
      hasAction = true;
      if (auto s = ReadString(in, action); !s) return std::unexpected(s.error());
      return true;
    }
    if (key == "path") {
      hasPath = true;
      if (auto s = ReadString(in, op.path); !s) return std::unexpected(s.error());
      return true;
    }
    if (key == "cid") {
      if (auto s = ReadOptionalLink(in, op.cid); !s) return std::unexpected(s.error());
      return true;
    }
    if (key == "prev") {
      if (auto s = ReadOptionalLink(in, op.prev); !s) return std::unexpected(s.error());
      return true;
    }
    return false;
  });
  if (!ok) return std::unexpected(ok.error());
  if (!hasAction || !hasPath) return Fail("operation without action or path");
  if (action == "create") {
    op.action = RepoOpAction::Create;
  } else if (action == "update") {
    op.action = RepoOpAction::Update;
  } else if (action == "delete") {
    op.action = RepoOpAction::Delete;
  } else {
    return Fail("unknown operation \"" + action + "\"");
  }
  // A create or update whose cid is absent or null fails here. A delete needs none, and one that
  // was sent is dropped on the next line, so a decoded Delete has an empty cid.
  if (op.action != RepoOpAction::Delete && !op.cid) return Fail(action + " " + op.path + " without a CID");
  if (op.action == RepoOpAction::Delete) op.cid.reset();
  return op;
}

// Which required members were met.
struct Seen {
  // The transparent std::less<> lets contains() look up a string_view without building a string
  // first.
  std::set<std::string, std::less<>> names;
  void Add(std::string_view key) { names.emplace(key); }
  // Stops at the first absent key in the order given, so the error names one member even when
  // several are missing.
  Result<void> Require(std::initializer_list<std::string_view> keys) const {
    for (auto k : keys) {
      if (!names.contains(k)) return Fail("missing member \"" + std::string(k) + "\"");
    }
    return Ok();
  }
};

// Presence is tracked in Seen, apart from the values, since a seq of 0 could not be told from one
// that was never sent. Members outside the Require list may be absent and then keep the defaults
// of CommitEvent.
Result<RepoEvent> ReadCommit(CborReader& r) {
  CommitEvent ev;
  Seen seen;
  auto ok = ReadMembers(r, [&](std::string_view key, CborReader& in) -> Result<bool> {
    seen.Add(key);
    // A default-constructed result is a success. The commit and ops branches rely on this: they
    // return their own errors directly and leave done untouched for the check at the end.
    Result<void> done;
    if (key == "seq") {
      done = ReadSeq(in, ev.seq);
    } else if (key == "repo") {
      done = ReadString(in, ev.repo);
    } else if (key == "commit") {
      auto cid = in.ReadLink();
      if (!cid) return std::unexpected(cid.error());
      ev.commit = *cid;
    } else if (key == "rev") {
      done = ReadString(in, ev.rev);
    } else if (key == "since") {
      done = ReadOptionalString(in, ev.since);
    } else if (key == "blocks") {
      done = ReadBlocks(in, ev.blocks);
    } else if (key == "ops") {
      auto n = in.ReadArrayHeader();
      if (!n) return std::unexpected(n.error());
      // An operation takes at least one byte, so a count above the bytes left cannot be met. A
      // header announcing 1000 operations with 200 bytes remaining fails here, before the loop
      // starts.
      if (*n > in.Remaining()) return Fail("operation count beyond the frame");
      for (uint64_t i = 0; i < *n; ++i) {
        auto op = ReadOp(in);
        if (!op) return std::unexpected(op.error());
        ev.ops.push_back(std::move(*op));
      }
    } else if (key == "prevData") {
      done = ReadOptionalLink(in, ev.prevData);
    } else if (key == "tooBig") {
      done = ReadBool(in, ev.tooBig);
    } else if (key == "time") {
      done = ReadString(in, ev.time);
    } else {
      return false;
    }
    if (!done) return std::unexpected(done.error());
    return true;
  });
  if (!ok) return std::unexpected(ok.error());
  if (auto req = seen.Require({"seq", "repo", "commit", "rev", "blocks", "ops"}); !req) {
    return std::unexpected(req.error());
  }
  return ev;
}

// Works like ReadCommit, but only seq and did are required. A body without blocks, rev or time
// still decodes, so users of the event must not assume those were sent.
Result<RepoEvent> ReadSync(CborReader& r) {
  SyncEvent ev;
  Seen seen;
  auto ok = ReadMembers(r, [&](std::string_view key, CborReader& in) -> Result<bool> {
    seen.Add(key);
    Result<void> done;
    if (key == "seq") done = ReadSeq(in, ev.seq);
    else if (key == "did") done = ReadString(in, ev.did);
    else if (key == "blocks") done = ReadBlocks(in, ev.blocks);
    else if (key == "rev") done = ReadString(in, ev.rev);
    else if (key == "time") done = ReadString(in, ev.time);
    else return false;
    if (!done) return std::unexpected(done.error());
    return true;
  });
  if (!ok) return std::unexpected(ok.error());
  if (auto req = seen.Require({"seq", "did"}); !req) return std::unexpected(req.error());
  return ev;
}

// The handle may be left out or sent as null, and both decode successfully; only seq and did must
// be present.
Result<RepoEvent> ReadIdentity(CborReader& r) {
  IdentityEvent ev;
  Seen seen;
  auto ok = ReadMembers(r, [&](std::string_view key, CborReader& in) -> Result<bool> {
    seen.Add(key);
    Result<void> done;
    if (key == "seq") done = ReadSeq(in, ev.seq);
    else if (key == "did") done = ReadString(in, ev.did);
    else if (key == "handle") done = ReadOptionalString(in, ev.handle);
    else if (key == "time") done = ReadString(in, ev.time);
    else return false;
    if (!done) return std::unexpected(done.error());
    return true;
  });
  if (!ok) return std::unexpected(ok.error());
  if (auto req = seen.Require({"seq", "did"}); !req) return std::unexpected(req.error());
  return ev;
}

Result<RepoEvent> ReadAccount(CborReader& r) {
  AccountEvent ev;
  Seen seen;
  auto ok = ReadMembers(r, [&](std::string_view key, CborReader& in) -> Result<bool> {
    seen.Add(key);
    Result<void> done;
    if (key == "seq") done = ReadSeq(in, ev.seq);
    else if (key == "did") done = ReadString(in, ev.did);
    else if (key == "active") done = ReadBool(in, ev.active);
    else if (key == "status") done = ReadOptionalString(in, ev.status);
    else if (key == "time") done = ReadString(in, ev.time);
    else return false;
    if (!done) return std::unexpected(done.error());
    return true;
  });
  if (!ok) return std::unexpected(ok.error());
  // Requiring active means its value comes from the frame and is never just the default of
  // AccountEvent. The status stays optional.
  if (auto req = seen.Require({"seq", "did", "active"}); !req) return std::unexpected(req.error());
  return ev;
}

// Serves the two bodies that carry a name and an optional message but no sequence number. The
// caller passes the key that holds the name, which must match the field chosen for T below.
template <class T>
Result<RepoEvent> ReadNamed(CborReader& r, const char* nameKey) {
  T ev;
  bool hasName = false;
  auto ok = ReadMembers(r, [&](std::string_view key, CborReader& in) -> Result<bool> {
    Result<void> done;
    if (key == nameKey) {
      hasName = true;
      std::string* field;
      // The branch is picked at compile time, so T needs only the one of the two fields that is
      // used for it.
      if constexpr (std::is_same_v<T, InfoEvent>) field = &ev.name; else field = &ev.error;
      done = ReadString(in, *field);
    } else if (key == "message") {
      done = ReadOptionalString(in, ev.message);
    } else {
      return false;
    }
    if (!done) return std::unexpected(done.error());
    return true;
  });
  if (!ok) return std::unexpected(ok.error());
  if (!hasName) return Fail(std::string("missing member \"") + nameKey + "\"");
  return ev;
}

// Keeps a message of an unrecognized type as its type name and, if sent, its seq. The body is
// still walked member by member, so its key order is checked and the reader ends up behind it.
Result<RepoEvent> ReadUnknown(CborReader& r, std::string type) {
  UnknownEvent ev{std::move(type), std::nullopt};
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

// A frame is two CBOR maps back to back, and one reader runs through both: the header gives op and
// type, which select the reader for the body. The size limit is tested before any decoding.
Result<RepoEvent> DecodeFrame(std::span<const uint8_t> frame) {
  if (frame.size() > kMaxEventFrameBytes) return Fail("larger than the limit of " + std::to_string(kMaxEventFrameBytes) + " bytes");
  CborReader r(frame);
  int64_t op = 0;
  bool hasOp = false;
  std::string type;
  auto header = ReadMembers(r, [&](std::string_view key, CborReader& in) -> Result<bool> {
    if (key == "op") {
      auto v = in.ReadInt();
      if (!v) return std::unexpected(v.error());
      op = *v;
      hasOp = true;
      return true;
    }
    if (key == "t") {
      if (auto s = ReadString(in, type); !s) return std::unexpected(s.error());
      return true;
    }
    return false;
  });
  if (!header) return Wrap("header", header.error());
  if (!hasOp) return Fail("header without op");
  Result<RepoEvent> event;
  // An op of -1 marks an error frame, whose type text plays no part in the choice of reader. Types
  // matter only for op 1, and other values are refused.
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
    // Reached both when the header has no t and when its t is an empty text.
    return Fail("message without a type");
  } else {
    event = ReadUnknown(r, type);
  }
  // An error frame normally has no type, so its body needs a fixed name in the message.
  if (!event) return Wrap(type.empty() ? "error body" : type, event.error());
  // The body must use up the frame exactly; extra bytes make the whole frame fail even though the
  // event itself was decoded.
  if (!r.AtEnd()) return Fail("trailing bytes after the body");
  return event;
}

}  // namespace

// Info and error frames have no sequence number and give nullopt. For an unknown event seq is
// itself optional and passes through, so it may be empty too.
std::optional<int64_t> EventSeq(const RepoEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<int64_t> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, InfoEvent> || std::is_same_v<T, ErrorFrame>) {
          return std::nullopt;
        } else {
          return e.seq;
        }
      },
      event);
}

// Adds the outermost context to an error. A negative seq in a commit is wrapped under "seq", then
// "#commit", then "event frame".
Result<RepoEvent> DecodeRepoEventFrame(std::span<const uint8_t> frame) {
  auto event = DecodeFrame(frame);
  if (!event) return Wrap("event frame", event.error());
  return event;
}

}  // namespace kelpo::atproto
