// Lexicon documents: the schema language of AT Protocol records, read from their JSON text
// into an immutable tree of types. Reading is bounded: a document is at most
// kMaxLexiconBytes long and kMaxLexiconNesting levels deep, so a hostile one ends in an error
// before it costs much. References ("ref" and "union") are kept as full names
// ("<nsid>#<def>") and linked to their targets by the catalog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace kelpo::atproto {

inline constexpr size_t kMaxLexiconBytes = 1048576;
inline constexpr size_t kMaxLexiconNesting = 64;

enum class LexKind : uint8_t {
  Boolean,
  Integer,
  String,
  Bytes,
  CidLink,
  Blob,
  Array,
  Object,
  Ref,
  Union,
  Unknown,
  Token,
  Record,
  Other,  // query, procedure, subscription, permission-set...: never a record's part
};

// The known string formats; Other for a format this reader does not know (not checked).
enum class LexFormat : uint8_t {
  None,
  AtIdentifier,
  AtUri,
  Cid,
  Datetime,
  Did,
  Handle,
  Nsid,
  Tid,
  RecordKey,
  Uri,
  Language,
  Other,
};

struct LexType;

struct LexProperty {
  std::string name;
  std::unique_ptr<LexType> type;
  bool required = false;
  bool nullable = false;
};

// One type of a lexicon; only the members of its kind are set.
struct LexType {
  LexKind kind = LexKind::Other;
  std::string typeName;  // as written ("string", "query", ...)
  std::string description;

  // string, bytes (lengths in UTF-8 bytes or bytes), array (elements)
  std::optional<uint64_t> minLength, maxLength;
  // string
  std::optional<uint64_t> minGraphemes, maxGraphemes;
  LexFormat format = LexFormat::None;
  std::string formatName;
  std::optional<std::vector<std::string>> stringEnum;
  std::optional<std::string> stringConst;
  bool hasDefault = false;  // string, integer, boolean
  std::vector<std::string> knownValues;  // noted, not enforced
  // integer
  std::optional<int64_t> minimum, maximum, integerConst;
  std::optional<std::vector<int64_t>> integerEnum;
  // boolean
  std::optional<bool> booleanConst;
  // blob
  std::vector<std::string> accept;
  std::optional<uint64_t> maxSize;
  // array
  std::unique_ptr<LexType> items;
  // object (and a record's body)
  std::vector<LexProperty> properties;
  // ref: the full name and its target once linked (null: not found, see `unresolved`)
  std::string ref;
  const LexType* target = nullptr;
  // union
  std::vector<std::string> refs;
  std::vector<const LexType*> targets;  // one per ref once linked; null where not found
  bool closed = false;
  // ref and union: why a reference has no target (the catalog's words)
  std::vector<std::string> unresolved;
  // record
  std::string key;  // "tid", "nsid", "any", "literal:<value>"
  std::unique_ptr<LexType> record;
};

struct LexDef {
  std::string name;  // "main", ...
  std::unique_ptr<LexType> type;
};

struct LexiconDocument {
  std::string id;  // the NSID
  std::optional<int64_t> revision;
  std::string description;
  std::vector<LexDef> defs;

  const LexType* Find(std::string_view name) const;
  // Every "ref"/"union" type of the document, for linking.
  std::vector<LexType*> References();
};

// Splits a reference as written in `doc` into the document's NSID and the definition's
// name: "#x" -> (doc, x), "a.b.c" -> (a.b.c, main), "a.b.c#x" -> (a.b.c, x).
// Error: "invalid reference <text>".
Result<std::pair<std::string, std::string>> SplitLexRef(std::string_view text,
                                                        std::string_view doc);

// Reads one document. Errors name the place: "defs.main.record.properties.text: maxLength
// must be a non-negative integer", "document of 2,000,000 bytes, at most 1,048,576",
// "nested deeper than 64 levels".
Result<std::unique_ptr<LexiconDocument>> ParseLexiconDocument(std::string_view text);

// 3214 -> "3,214".
std::string WithThousands(int64_t n);
std::string WithThousands(uint64_t n);

}  // namespace kelpo::atproto
