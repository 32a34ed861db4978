// Reading lexicon documents into types.
#include "atproto/lexicon/lexicon_schema.h"

#include <nlohmann/json.hpp>

#include "atproto/encoding/json_text.h"
#include "atproto/identity/syntax.h"

namespace kelpo::atproto {

namespace {

using Json = nlohmann::ordered_json;

// Turns the JSON text of a lexicon document into a tree of LexType nodes, or into an error that
// names the place at fault. ParseLexiconDocument checks size, nesting and the top-level members,
// then calls Reader::Type on each definition; Type reads the members that belong to the kind and
// calls itself for nested types. References are expanded to the full "nsid#name" form but not
// looked up, so the targets of a union start out null. The document owns its nodes, and the
// pointers given out by Find and References point into it.
struct Reader {
  std::string where;  // the place read, for errors

  std::unexpected<Error> Bad(const std::string& place, const std::string& what) const {
    return Fail(place + ": " + what);
  }

  // An absent member gives an empty optional, and only a present one of the wrong kind is an
  // error. Integer and Text follow the same pattern, so an explicit null is refused, not read as
  // absent.
  Result<std::optional<uint64_t>> Count(const Json& j, const char* member,
                                        const std::string& place) const {
    auto it = j.find(member);
    if (it == j.end()) return std::optional<uint64_t>();
    // The parser stores non-negative integers as unsigned and negative ones as signed, so -1 is
    // caught by the sign test, while 3.0 is a float and already fails the first test.
    if (!it->is_number_integer() || (it->is_number_integer() && !it->is_number_unsigned() &&
                                     it->get<int64_t>() < 0)) {
      return Bad(place, std::string(member) + " must be a non-negative integer");
    }
    return std::optional<uint64_t>(it->get<uint64_t>());
  }

  Result<std::optional<int64_t>> Integer(const Json& j, const char* member,
                                         const std::string& place) const {
    auto it = j.find(member);
    if (it == j.end()) return std::optional<int64_t>();
    // Integers above INT64_MAX are stored as unsigned and would not fit the signed result, so
    // 9223372036854775807 is the largest taken.
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX))) {
      return Bad(place, std::string(member) + " must be an integer");
    }
    return std::optional<int64_t>(it->get<int64_t>());
  }

  Result<std::optional<std::string>> Text(const Json& j, const char* member,
                                          const std::string& place) const {
    auto it = j.find(member);
    if (it == j.end()) return std::optional<std::string>();
    if (!it->is_string()) return Bad(place, std::string(member) + " must be a string");
    return std::optional<std::string>(it->get<std::string>());
  }

  // A missing member and [] give the same empty list, so a caller to whom the difference matters,
  // as for enum and refs, asks for the member first.
  Result<std::vector<std::string>> Texts(const Json& j, const char* member,
                                         const std::string& place) const {
    std::vector<std::string> out;
    auto it = j.find(member);
    if (it == j.end()) return out;
    if (!it->is_array()) return Bad(place, std::string(member) + " must be an array of strings");
    for (const auto& e : *it) {
      if (!e.is_string()) return Bad(place, std::string(member) + " must be an array of strings");
      out.push_back(e.get<std::string>());
    }
    return out;
  }

  // In the document "app.bsky.feed.post", "#replyRef" becomes "app.bsky.feed.post#replyRef", and
  // "com.atproto.repo.strongRef" becomes "com.atproto.repo.strongRef#main".
  Result<std::string> Reference(const std::string& text, const std::string& doc,
                                const std::string& place) const {
    auto split = SplitLexRef(text, doc);
    if (!split) return Bad(place, split.error().message);
    return split->first + "#" + split->second;
  }

  Result<std::unique_ptr<LexType>> Type(const Json& j, const std::string& doc,
                                        const std::string& place) const;
};

LexFormat FormatOf(std::string_view name) {
  static constexpr std::pair<std::string_view, LexFormat> kFormats[] = {
      {"at-identifier", LexFormat::AtIdentifier}, {"at-uri", LexFormat::AtUri},
      {"cid", LexFormat::Cid},                    {"datetime", LexFormat::Datetime},
      {"did", LexFormat::Did},                    {"handle", LexFormat::Handle},
      {"nsid", LexFormat::Nsid},                  {"tid", LexFormat::Tid},
      {"record-key", LexFormat::RecordKey},       {"uri", LexFormat::Uri},
      {"language", LexFormat::Language},
  };
  for (const auto& [n, f] : kFormats) {
    if (n == name) return f;
  }
  // An unknown format is no error: it becomes Other, for which MatchesLexFormat accepts any text,
  // while formatName keeps the name as written.
  return LexFormat::Other;
}

LexKind KindOf(std::string_view name) {
  static constexpr std::pair<std::string_view, LexKind> kKinds[] = {
      {"boolean", LexKind::Boolean}, {"integer", LexKind::Integer}, {"string", LexKind::String},
      {"bytes", LexKind::Bytes},     {"cid-link", LexKind::CidLink}, {"blob", LexKind::Blob},
      {"array", LexKind::Array},     {"object", LexKind::Object},   {"ref", LexKind::Ref},
      {"union", LexKind::Union},     {"unknown", LexKind::Unknown}, {"token", LexKind::Token},
      {"record", LexKind::Record},
  };
  for (const auto& [n, k] : kKinds) {
    if (n == name) return k;
  }
  // Kinds without an entry, such as "query", still load, with their name in typeName and no
  // members of their own read.
  return LexKind::Other;
}

// The place grows with the descent, as in "defs.main.record.properties.text", so an error names
// the exact node. On success the pointer is never null, which the record case relies on when it
// looks at the kind; on failure the half-built node is freed with its unique_ptr.
Result<std::unique_ptr<LexType>> Reader::Type(const Json& j, const std::string& doc,
                                              const std::string& place) const {
  if (!j.is_object()) return Bad(place, "a type must be an object");
  auto typeName = Text(j, "type", place);
  if (!typeName) return std::unexpected(typeName.error());
  if (!*typeName) return Bad(place, "type missing");
  auto t = std::make_unique<LexType>();
  t->typeName = **typeName;
  t->kind = KindOf(t->typeName);
  if (auto d = Text(j, "description", place); !d) {
    return std::unexpected(d.error());
  } else if (*d) {
    t->description = **d;
  }
// Returns from Type itself on an error, which a helper function could not do. The do/while makes
// each use behave as one statement, and call is expanded once, so it runs once.
#define KELPO_READ(target, call)                        \
  do {                                                  \
    auto got = call;                                    \
    if (!got) return std::unexpected(got.error());      \
    target = std::move(*got);                           \
  } while (0)

  switch (t->kind) {
    case LexKind::String: {
      KELPO_READ(t->minLength, Count(j, "minLength", place));
      KELPO_READ(t->maxLength, Count(j, "maxLength", place));
      KELPO_READ(t->minGraphemes, Count(j, "minGraphemes", place));
      KELPO_READ(t->maxGraphemes, Count(j, "maxGraphemes", place));
      std::optional<std::string> format;
      KELPO_READ(format, Text(j, "format", place));
      if (format) {
        t->formatName = *format;
        t->format = FormatOf(*format);
      }
      if (j.contains("enum")) {
        std::vector<std::string> values;
        KELPO_READ(values, Texts(j, "enum", place));
        t->stringEnum = std::move(values);
      }
      KELPO_READ(t->stringConst, Text(j, "const", place));
      KELPO_READ(t->knownValues, Texts(j, "knownValues", place));
      // Only the presence of a default of the right type is recorded; the value is not kept, and
      // one of another type is passed over without an error.
      t->hasDefault = j.contains("default") && j["default"].is_string();
      break;
    }
    case LexKind::Integer: {
      KELPO_READ(t->minimum, Integer(j, "minimum", place));
      KELPO_READ(t->maximum, Integer(j, "maximum", place));
      KELPO_READ(t->integerConst, Integer(j, "const", place));
      if (auto it = j.find("enum"); it != j.end()) {
        if (!it->is_array()) return Bad(place, "enum must be an array of integers");
        std::vector<int64_t> values;
        for (const auto& e : *it) {
          if (!e.is_number_integer()) return Bad(place, "enum must be an array of integers");
          values.push_back(e.get<int64_t>());
        }
        t->integerEnum = std::move(values);
      }
      t->hasDefault = j.contains("default") && j["default"].is_number();
      break;
    }
    case LexKind::Boolean: {
      if (auto it = j.find("const"); it != j.end()) {
        if (!it->is_boolean()) return Bad(place, "const must be a boolean");
        t->booleanConst = it->get<bool>();
      }
      t->hasDefault = j.contains("default") && j["default"].is_boolean();
      break;
    }
    case LexKind::Bytes:
      KELPO_READ(t->minLength, Count(j, "minLength", place));
      KELPO_READ(t->maxLength, Count(j, "maxLength", place));
      break;
    case LexKind::Blob:
      KELPO_READ(t->accept, Texts(j, "accept", place));
      KELPO_READ(t->maxSize, Count(j, "maxSize", place));
      break;
    case LexKind::Array: {
      KELPO_READ(t->minLength, Count(j, "minLength", place));
      KELPO_READ(t->maxLength, Count(j, "maxLength", place));
      auto it = j.find("items");
      if (it == j.end()) return Bad(place, "items missing");
      KELPO_READ(t->items, Type(*it, doc, place + ".items"));
      break;
    }
    case LexKind::Object: {
      std::vector<std::string> required, nullable;
      KELPO_READ(required, Texts(j, "required", place));
      KELPO_READ(nullable, Texts(j, "nullable", place));
      if (auto it = j.find("properties"); it != j.end()) {
        if (!it->is_object()) return Bad(place, "properties must be an object");
        for (const auto& [name, member] : it->items()) {
          LexProperty p;
          p.name = name;
          KELPO_READ(p.type, Type(member, doc, place + ".properties." + name));
          p.required = std::find(required.begin(), required.end(), name) != required.end();
          p.nullable = std::find(nullable.begin(), nullable.end(), name) != nullable.end();
          t->properties.push_back(std::move(p));
        }
      }
      // With required ["text", "createdAt"] and only "text" among the properties, "createdAt" is
      // reported. The nullable list is not checked this way: a name there without a property has
      // no effect.
      for (const auto& name : required) {
        bool found = false;
        for (const auto& p : t->properties) found = found || p.name == name;
        if (!found) return Bad(place, "required property \"" + name + "\" not defined");
      }
      break;
    }
    case LexKind::Ref: {
      std::optional<std::string> ref;
      KELPO_READ(ref, Text(j, "ref", place));
      if (!ref) return Bad(place, "ref missing");
      KELPO_READ(t->ref, Reference(*ref, doc, place));
      break;
    }
    case LexKind::Union: {
      // Absence has to be caught here, before Texts hides it; an empty array passes and makes a
      // union without references.
      if (!j.contains("refs")) return Bad(place, "refs missing");
      std::vector<std::string> refs;
      KELPO_READ(refs, Texts(j, "refs", place));
      for (const auto& r : refs) {
        std::string full;
        KELPO_READ(full, Reference(r, doc, place));
        t->refs.push_back(std::move(full));
      }
      // One null slot for each reference, so that targets[k] belongs to refs[k].
      t->targets.assign(t->refs.size(), nullptr);
      if (auto it = j.find("closed"); it != j.end()) {
        if (!it->is_boolean()) return Bad(place, "closed must be a boolean");
        t->closed = it->get<bool>();
      }
      break;
    }
    case LexKind::Record: {
      std::optional<std::string> key;
      KELPO_READ(key, Text(j, "key", place));
      t->key = key.value_or("any");
      auto it = j.find("record");
      if (it == j.end()) return Bad(place, "record missing");
      KELPO_READ(t->record, Type(*it, doc, place + ".record"));
      if (t->record->kind != LexKind::Object) return Bad(place + ".record", "must be an object");
      break;
    }
    default:
      break;
  }
#undef KELPO_READ
  return t;
}

// Lists a node before those below it. A Ref or Union is recorded but its target is not followed,
// so definitions that refer to each other cause no endless recursion.
void Collect(LexType* t, std::vector<LexType*>& out) {
  if (!t) return;
  if (t->kind == LexKind::Ref || t->kind == LexKind::Union) out.push_back(t);
  Collect(t->items.get(), out);
  Collect(t->record.get(), out);
  for (auto& p : t->properties) Collect(p.type.get(), out);
}

}  // namespace

const LexType* LexiconDocument::Find(std::string_view name) const {
  for (const auto& d : defs) {
    if (d.name == name) return d.type.get();
  }
  return nullptr;
}

// The pointers are not owned by the caller and stay valid only while the document keeps these
// nodes.
std::vector<LexType*> LexiconDocument::References() {
  std::vector<LexType*> out;
  for (auto& d : defs) Collect(d.type.get(), out);
  return out;
}

Result<std::pair<std::string, std::string>> SplitLexRef(std::string_view text,
                                                        std::string_view doc) {
  std::string_view text0 = text;
  if (text.starts_with("lex:")) text.remove_prefix(4);
  const size_t hash = text.find('#');
  // Without a '#', hash is npos and substr takes the whole text. "lex:app.bsky.feed.post" gives
  // that NSID and "main", while "#main" has no NSID of its own and takes the one in doc.
  std::string nsid(text.substr(0, hash));
  std::string name = hash == std::string_view::npos ? "main" : std::string(text.substr(hash + 1));
  if (nsid.empty()) nsid = std::string(doc);
  // A name left empty by a trailing '#' is refused, and so is a second '#', as in "#a#b", where
  // the name would be "a#b".
  if (name.empty() || name.find('#') != std::string::npos || !ParseNSID(nsid)) {
    return Fail("invalid reference " + std::string(text0));
  }
  return std::make_pair(std::move(nsid), std::move(name));
}

Result<std::unique_ptr<LexiconDocument>> ParseLexiconDocument(std::string_view text) {
  if (text.size() > kMaxLexiconBytes) {
    return Fail("document of " + WithThousands(uint64_t(text.size())) + " bytes, at most " +
                WithThousands(uint64_t(kMaxLexiconBytes)));
  }
  // Depth is measured on the raw text, before anything is built. The limit also bounds the stack,
  // as Type and Collect recurse once for each nested type.
  if (JsonNestsDeeperThan(text, kMaxLexiconNesting)) {
    return Fail("nested deeper than " + std::to_string(kMaxLexiconNesting) + " levels");
  }
  // With exceptions turned off, bad JSON comes back as a discarded value, which must be tested for
  // before any other use.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return Fail("not valid JSON");
  if (!j.is_object()) return Fail("a lexicon document must be an object");
  Reader reader;
  auto doc = std::make_unique<LexiconDocument>();
  // The order of the tests matters: get<int64_t> on a string would throw, so the kind is settled
  // first. The id check below works the same way.
  if (auto lex = j.find("lexicon"); lex == j.end() || !lex->is_number_integer() ||
                                    lex->get<int64_t>() != 1) {
    return Fail("lexicon: must be 1");
  }
  auto id = j.find("id");
  if (id == j.end() || !id->is_string() || !ParseNSID(id->get<std::string>())) {
    return Fail("id: must be an NSID");
  }
  doc->id = id->get<std::string>();
  // A revision or description of the wrong type is skipped at this level, whereas Type refuses a
  // description that is no string.
  if (auto r = j.find("revision"); r != j.end() && r->is_number_integer()) {
    doc->revision = r->get<int64_t>();
  }
  if (auto d = j.find("description"); d != j.end() && d->is_string()) {
    doc->description = d->get<std::string>();
  }
  auto defs = j.find("defs");
  if (defs == j.end() || !defs->is_object()) return Fail("defs: must be an object");
  for (const auto& [name, def] : defs->items()) {
    auto type = reader.Type(def, doc->id, "defs." + name);
    if (!type) return std::unexpected(type.error());
    if (name != "main" && (*type)->kind == LexKind::Record) {
      return Fail("defs." + name + ": a record must be the main definition");
    }
    doc->defs.push_back(LexDef{name, std::move(*type)});
  }
  return doc;
}

std::string WithThousands(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the number of digits left is a multiple of three: in "1234567" that is
    // before indexes 1 and 4, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string WithThousands(int64_t n) {
  // The negation is done in unsigned arithmetic because -INT64_MIN does not fit in int64_t; this
  // way it yields 9223372036854775808.
  if (n < 0) return "-" + WithThousands(uint64_t(0) - uint64_t(n));
  return WithThousands(uint64_t(n));
}

}  // namespace kelpo::atproto
