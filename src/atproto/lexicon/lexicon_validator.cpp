// Record validation against lexicon types.
#include "atproto/lexicon/lexicon_validator.h"

#include <algorithm>

#include "atproto/encoding/cid.h"
#include "atproto/identity/syntax.h"
#include "atproto/lexicon/grapheme_count.h"
#include "atproto/lexicon/lexicon_formats.h"

namespace kelpo::atproto {

namespace {

// The phrases carry their own article because callers put them straight after "got": "expected a
// string, got an integer". A link whose CID is bad still reads as "a link" here, since only the
// kind is looked at.
const char* KindName(const LexValue& v) {
  switch (v.kind) {
    case LexValue::Kind::Null: return "null";
    case LexValue::Kind::Boolean: return "a boolean";
    case LexValue::Kind::Integer: return "an integer";
    case LexValue::Kind::Float: return "a fraction";
    case LexValue::Kind::String: return "a string";
    case LexValue::Kind::Bytes: return "bytes";
    case LexValue::Kind::Link: return "a link";
    case LexValue::Kind::Array: return "an array";
    case LexValue::Kind::Object: return "an object";
  }
  return "a value";
}

// `s` in quotes for a rule's text: control characters as '?', cut after about 200 bytes at
// a character's start (the text is valid UTF-8: records are checked before).
std::string Quoted(std::string_view s) {
  constexpr size_t kMax = 200;
  size_t cut = s.size();
  if (cut > kMax) {
    // s[cut] is the first byte left out, so stepping back while it is a continuation byte ends the
    // kept part on a whole character. With a three-byte character at bytes 199 to 201, s[200] is a
    // continuation byte, cut drops to 199 and the character is left out whole.
    cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string out = "\"";
  for (char c : s.substr(0, cut)) {
    // The comparison needs the unsigned value: where char is signed, the bytes of a non-ASCII
    // character are negative, would count as below 0x20 and would each become '?'.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      out += '?';
    } else {
      out += c;
    }
  }
  if (cut < s.size()) out += "...";
  return out + "\"";
}

// WithThousands is overloaded for signed and unsigned numbers. Fixing the parameter type here lets
// a caller pass a size or another integer type without leaving the choice of overload open.
std::string Count(uint64_t n) { return WithThousands(n); }
std::string Number(int64_t n) { return WithThousands(n); }

// Keys made of these ASCII characters are written after a dot, the rest in brackets. '$' is among
// them so that "$type" gives ".$type", while "my-key" gives ["my-key"] and an empty key [""].
bool PlainKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '_' || c == '$')) {
      return false;
    }
  }
  return true;
}

// Appends in place and never shortens: the caller notes the length before the call and cuts the
// path back to it afterwards.
void AppendKey(std::string& path, std::string_view key) {
  if (PlainKey(key)) {
    path += '.';
    path += key;
  } else {
    path += '[';
    path += Quoted(key);
    path += ']';
  }
}

// A $type text as a full reference: "a.b.c" and "a.b.c#main" are the same.
std::string NormalType(std::string_view type) {
  // The empty document name means there is no document for a bare "#x" to belong to. Text that
  // cannot be split comes back as an empty string, so the union lookup treats it like any type
  // that is not listed.
  auto split = SplitLexRef(type, "");
  if (!split) return std::string();
  return split->first + "#" + split->second;
}

// Walks the value and its type side by side. OneOf resolves references and hands over to Validate,
// which picks the check for the kind; Object and Array call OneOf again for each part. One path
// string is shared by the whole walk, so each method must return with it as it was on entry.
// Problems are gathered, not thrown, so one bad part does not stop its siblings from being
// checked.
class Checker {
 public:
  std::vector<LexProblem> problems;

  void Problem(const std::string& path, std::string rule) {
    // The path is copied here, which is why the walk can go on changing its own string without
    // altering problems already noted.
    problems.push_back(LexProblem{path, std::move(rule)});
  }

  // A value in the place of a property, array element or union member: references followed.
  void OneOf(const LexType& def, const LexValue& value, std::string& path) {
    const LexType* concrete = &def;
    // Holds the references and unions passed through for this one value. It starts afresh in each
    // call, so a type that contains itself through a property is no cycle: there the value gets
    // deeper with every step.
    const LexType* seen[kMaxLexRefHops];
    for (size_t hops = 0; concrete->kind == LexKind::Ref || concrete->kind == LexKind::Union;
         ++hops) {
      // Must stay ahead of the write to seen[hops]: at 32 hops the array is full, and one more
      // entry would land past its end.
      if (hops == kMaxLexRefHops) {
        Problem(path, "references nested deeper than " + std::to_string(kMaxLexRefHops));
        return;
      }
      // Meeting the same type again without having moved to another value means the chain would
      // never reach a concrete type. A ref x pointing to a ref y that points back to x is caught
      // on the third pass.
      for (size_t k = 0; k < hops; ++k) {
        if (seen[k] == concrete) {
          Problem(path, "cyclic reference " + concrete->ref);
          return;
        }
      }
      seen[hops] = concrete;
      if (concrete->kind == LexKind::Ref) {
        // A null target covers a reference that was never linked as well as one that was not
        // found. Only the first of the catalog's reasons is shown.
        if (!concrete->target) {
          Problem(path, "no lexicon definition " + concrete->ref +
                            (concrete->unresolved.empty() ? "" : " (" + concrete->unresolved[0] + ")"));
          return;
        }
        concrete = concrete->target;
        continue;
      }
      // A union: an object naming its member by $type.
      const LexValue* type = value.kind == LexValue::Kind::Object ? value.Member("$type") : nullptr;
      // Values that are not objects and objects lacking a text $type end in the same problem, for
      // open unions too: without a $type there is nothing to choose a member by.
      if (!type || type->kind != LexValue::Kind::String) {
        Problem(path, "expected an object with a $type, got " + std::string(KindName(value)));
        return;
      }
      const std::string wanted = NormalType(type->text);
      // The size of the list stands for "not found", as no index can reach it. The comparison
      // works because both sides are full names: "a.b.c" in the record becomes "a.b.c#main" before
      // it is looked up.
      size_t found = concrete->refs.size();
      for (size_t i = 0; i < concrete->refs.size(); ++i) {
        if (concrete->refs[i] == wanted) found = i;
      }
      if (found == concrete->refs.size()) {
        if (concrete->closed) {
          std::string list;
          for (const auto& r : concrete->refs) {
            if (!list.empty()) list += ", ";
            // Drops the five characters of "#main", so the list shows "a.b.c" for "a.b.c#main" but
            // keeps "a.b.c#x" whole.
            list += r.ends_with("#main") ? r.substr(0, r.size() - 5) : r;
          }
          Problem(path, "$type " + Quoted(type->text) + " is not one of " + list);
        }
        return;  // an open union takes any other type unchecked
      }
      // targets runs parallel to refs only once the document is linked, so linking has to come
      // before validation; otherwise this index has no entry behind it.
      if (!concrete->targets[found]) {
        Problem(path, "no lexicon definition " + concrete->refs[found]);
        return;
      }
      // The member may itself be a reference or a union, so the loop goes round again with the
      // same value, and a nested union is matched against the same $type.
      concrete = concrete->targets[found];
    }
    Validate(*concrete, value, path);
  }

  // Expects a type with its references already followed, which is why Ref and Union have no case
  // of their own and would fall to the default.
  void Validate(const LexType& def, const LexValue& value, std::string& path) {
    switch (def.kind) {
      case LexKind::Object: return Object(def, value, path);
      case LexKind::Array: return Array(def, value, path);
      case LexKind::Blob: return Blob(def, value, path);
      case LexKind::Boolean: return Boolean(def, value, path);
      case LexKind::Integer: return Integer(def, value, path);
      case LexKind::String: return String(def, value, path);
      case LexKind::Bytes: return Bytes(def, value, path);
      case LexKind::CidLink:
        if (value.kind != LexValue::Kind::Link || !value.linkValid) {
          Problem(path, "expected a CID link, got " + std::string(KindName(value)));
        }
        return;
      // Objects, arrays, bytes and links pass, and nothing inside them is looked at. Only null and
      // the plain scalars are refused.
      case LexKind::Unknown:
        if (value.kind == LexValue::Kind::Null || value.kind == LexValue::Kind::Boolean ||
            value.kind == LexValue::Kind::Integer || value.kind == LexValue::Kind::Float ||
            value.kind == LexValue::Kind::String) {
          Problem(path, "expected an object, got " + std::string(KindName(value)));
        }
        return;
      default:
        Problem(path, "a " + def.typeName + " definition cannot hold a value");
        return;
    }
  }

  void Object(const LexType& def, const LexValue& value, std::string& path) {
    if (value.kind != LexValue::Kind::Object) {
      Problem(path, "expected an object, got " + std::string(KindName(value)));
      return;
    }
    // Every property is appended to the path and cut off again at this length, so siblings start
    // from the same parent path.
    const size_t base = path.size();
    for (const auto& p : def.properties) {
      const LexValue* v = value.Member(p.name);
      // A null for a property that is not nullable goes on to OneOf and is reported there by its
      // type, as in "expected a string, got null". Members that the definition does not list are
      // not visited at all, so they raise no problem.
      if (v && v->kind == LexValue::Kind::Null && p.nullable) continue;
      AppendKey(path, p.name);
      if (!v) {
        // A missing property counts as a problem only if it is required and its type has no
        // default.
        if (p.required && !p.type->hasDefault) Problem(path, "required, missing");
      } else {
        OneOf(*p.type, *v, path);
      }
      path.resize(base);
    }
  }

  void Array(const LexType& def, const LexValue& value, std::string& path) {
    if (value.kind != LexValue::Kind::Array) {
      Problem(path, "expected an array, got " + std::string(KindName(value)));
      return;
    }
    const uint64_t n = value.items.size();
    // A wrong element count ends the check of this array, so its elements are not walked and add
    // no problems of their own.
    if (def.maxLength && n > *def.maxLength) {
      Problem(path, Count(n) + " elements, at most " + Count(*def.maxLength));
      return;
    }
    if (def.minLength && n < *def.minLength) {
      Problem(path, Count(n) + " elements, at least " + Count(*def.minLength));
      return;
    }
    const size_t base = path.size();
    for (size_t i = 0; i < value.items.size(); ++i) {
      path += '[';
      path += std::to_string(i);
      path += ']';
      // def.items must be set, as it is dereferenced without a test. Each element goes through
      // OneOf, so arrays of references and unions need no special handling.
      OneOf(*def.items, value.items[i], path);
      path.resize(base);
    }
  }

  void Boolean(const LexType& def, const LexValue& value, std::string& path) {
    if (value.kind != LexValue::Kind::Boolean) {
      Problem(path, "expected a boolean, got " + std::string(KindName(value)));
    } else if (def.booleanConst && value.boolean != *def.booleanConst) {
      Problem(path, std::string("must be ") + (*def.booleanConst ? "true" : "false"));
    }
  }

  void Integer(const LexType& def, const LexValue& value, std::string& path) {
    if (value.kind != LexValue::Kind::Integer) {
      Problem(path, "expected an integer, got " + std::string(KindName(value)));
      return;
    }
    const int64_t n = value.integer;
    // The rules form one chain, so a number yields at most one problem, the first it breaks:
    // constant, list, maximum, then minimum.
    if (def.integerConst && n != *def.integerConst) {
      Problem(path, Number(n) + ", must be " + Number(*def.integerConst));
    } else if (def.integerEnum &&
               std::find(def.integerEnum->begin(), def.integerEnum->end(), n) ==
                   def.integerEnum->end()) {
      std::string list;
      for (int64_t e : *def.integerEnum) list += (list.empty() ? "" : ", ") + Number(e);
      Problem(path, Number(n) + " is not one of " + list);
    } else if (def.maximum && n > *def.maximum) {
      Problem(path, Number(n) + ", at most " + Number(*def.maximum));
    } else if (def.minimum && n < *def.minimum) {
      Problem(path, Number(n) + ", at least " + Number(*def.minimum));
    }
  }

  void String(const LexType& def, const LexValue& value, std::string& path) {
    if (value.kind != LexValue::Kind::String) {
      Problem(path, "expected a string, got " + std::string(KindName(value)));
      return;
    }
    const std::string_view s = value.text;
    // Rules run in a fixed order and each failure returns: constant, list, byte lengths,
    // graphemes, format. A string that breaks several is reported for the first alone.
    if (def.stringConst && s != *def.stringConst) {
      Problem(path, Quoted(s) + ", must be " + Quoted(*def.stringConst));
      return;
    }
    if (def.stringEnum &&
        std::find(def.stringEnum->begin(), def.stringEnum->end(), s) == def.stringEnum->end()) {
      std::string list;
      for (const auto& e : *def.stringEnum) list += (list.empty() ? "" : ", ") + Quoted(e);
      Problem(path, Quoted(s) + " is not one of " + list);
      return;
    }
    const uint64_t bytes = s.size();
    if (def.maxLength && bytes > *def.maxLength) {
      Problem(path, Count(bytes) + " bytes, at most " + Count(*def.maxLength));
      return;
    }
    if (def.minLength && bytes < *def.minLength) {
      Problem(path, Count(bytes) + " bytes, at least " + Count(*def.minLength));
      return;
    }
    if (def.maxGraphemes || def.minGraphemes) {
      // Graphemes are never more than code points, nor code points than bytes: count the
      // clusters only when the cheap bounds leave the answer open.
      const uint64_t points = bytes <= def.maxGraphemes.value_or(0) ? bytes : CountCodePoints(s);
      // With a maximum of 300, a text of 250 bytes takes its byte count as points without being
      // scanned, and one of 1,000 bytes but 280 code points also stays under it. Only above 300
      // code points can the maximum be broken, so only then are clusters needed for it.
      const bool needMax = def.maxGraphemes && points > *def.maxGraphemes;
      const bool needMin = def.minGraphemes && bytes >= *def.minGraphemes;
      // Too few code points settles the minimum at once, since clusters cannot outnumber them.
      // Enough code points does not: with a minimum of 2, an "e" followed by a combining accent
      // has two code points but one cluster, so the count below is still needed.
      if (def.minGraphemes && points < *def.minGraphemes) {
        Problem(path, Count(points) + " graphemes, at least " + Count(*def.minGraphemes));
        return;
      }
      if (needMax || needMin) {
        const uint64_t n = CountGraphemes(s);
        if (def.maxGraphemes && n > *def.maxGraphemes) {
          Problem(path, Count(n) + " graphemes, at most " + Count(*def.maxGraphemes));
          return;
        }
        if (def.minGraphemes && n < *def.minGraphemes) {
          Problem(path, Count(n) + " graphemes, at least " + Count(*def.minGraphemes));
          return;
        }
      }
    }
    if (!MatchesLexFormat(def.format, s)) {
      Problem(path, Quoted(s) + " is not a valid " + def.formatName);
    }
  }

  void Bytes(const LexType& def, const LexValue& value, std::string& path) {
    if (value.kind != LexValue::Kind::Bytes) {
      Problem(path, "expected bytes, got " + std::string(KindName(value)));
    } else if (def.maxLength && value.bytes > *def.maxLength) {
      Problem(path, Count(value.bytes) + " bytes, at most " + Count(*def.maxLength));
    } else if (def.minLength && value.bytes < *def.minLength) {
      Problem(path, Count(value.bytes) + " bytes, at least " + Count(*def.minLength));
    }
  }

  void Blob(const LexType& def, const LexValue& value, std::string& path) {
    const LexValue* mime = nullptr;
    const LexValue* size = nullptr;
    bool blob = false;
    if (value.kind == LexValue::Kind::Object) {
      const LexValue* type = value.Member("$type");
      const LexValue* ref = value.Member("ref");
      mime = value.Member("mimeType");
      size = value.Member("size");
      // Four members with all four names found leaves no room for an extra key, so the shape is
      // exact. The size may be a fraction here; only a whole one is compared with the maximum
      // further down.
      if (value.members.size() == 4 && type && type->kind == LexValue::Kind::String &&
          type->text == "blob" && ref && ref->kind == LexValue::Kind::Link && ref->linkValid &&
          mime && mime->kind == LexValue::Kind::String && size &&
          (size->kind == LexValue::Kind::Integer || size->kind == LexValue::Kind::Float)) {
        blob = true;
      } else if (const LexValue* cid = value.Member("cid");
                 value.members.size() == 2 && cid && cid->kind == LexValue::Kind::String &&
                 cid->text.size() <= 128 && Cid::Parse(cid->text) && mime &&
                 mime->kind == LexValue::Kind::String) {
        blob = true;  // the legacy form: {cid, mimeType}, of no known size
        size = nullptr;
      }
    }
    if (!blob) {
      Problem(path, "expected a blob, got " + std::string(KindName(value)));
      return;
    }
    // mime can be dereferenced because both accepted shapes require it to be a string; the return
    // above covers every other case.
    if (!LexAcceptsMime(def.accept, mime->text)) {
      std::string list;
      for (const auto& a : def.accept) list += (list.empty() ? "" : ", ") + a;
      Problem(path, "MIME type " + Quoted(mime->text) + " not accepted (" + list + ")");
      return;
    }
    // The sign is tested before the cast, as a negative size would turn into a huge unsigned
    // number. What is compared is the size the record states; the blob's own bytes play no part.
    if (def.maxSize && size && size->kind == LexValue::Kind::Integer && size->integer >= 0 &&
        uint64_t(size->integer) > *def.maxSize) {
      Problem(path, Count(uint64_t(size->integer)) + " bytes, at most " + Count(*def.maxSize));
    }
  }
};

// A key type that is not named here, "any" among them, falls through to the general record key
// syntax.
bool KeyMatches(std::string_view key, std::string_view rkey) {
  if (key == "tid") return ParseTID(rkey).has_value();
  if (key == "nsid") return ParseNSID(rkey).has_value();
  // "literal:" is eight characters long, so "literal:self" accepts the key "self" and nothing
  // else.
  if (key.starts_with("literal:")) return rkey == key.substr(8);
  return ParseRecordKey(rkey).has_value();
}

}  // namespace

std::string LexProblem::Text() const { return (path.empty() ? "." : path) + ": " + rule; }

bool LexAcceptsMime(const std::vector<std::string>& accept, std::string_view mimeType) {
  if (accept.empty()) return true;
  for (const auto& pattern : accept) {
    if (pattern == "*/*" || pattern == mimeType) return true;
    if (pattern.ends_with("/*") &&
        mimeType.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1))) {
      return true;
    }
  }
  return false;
}

std::vector<LexProblem> ValidateLexRecord(const LexType& record, std::string_view nsid,
                                          const LexValue& value, std::string_view rkey) {
  Checker checker;
  std::string path;
  // Without an object there are no members to look up, so this is the one problem that ends the
  // check early. Those below add up.
  if (value.kind != LexValue::Kind::Object) {
    // An array is an object without a $type to the reference.
    checker.Problem(value.kind == LexValue::Kind::Array ? ".$type" : "",
                    "expected an object with a $type, got " + std::string(KindName(value)));
    return checker.problems;
  }
  const LexValue* type = value.Member("$type");
  // The $type must be the NSID itself, or the NSID after "lex:". Unlike in a union, the text is
  // not normalised, so "a.b.c#main" is refused for the record "a.b.c". A wrong $type does not stop
  // the key and the body from being checked.
  if (!type || type->kind != LexValue::Kind::String) {
    checker.Problem(".$type", type ? "expected a string, got " + std::string(KindName(*type))
                                   : std::string("required, missing"));
  } else if (type->text != nsid && !(type->text.starts_with("lex:") && type->text.substr(4) == nsid)) {
    checker.Problem(".$type", Quoted(type->text) + ", must be " + Quoted(nsid));
  }
  if (!rkey.empty() && !KeyMatches(record.key, rkey)) {
    checker.Problem("", "record key " + Quoted(rkey) + " is not " +
                            (record.key.starts_with("literal:")
                                 ? Quoted(record.key.substr(8))
                                 : "a valid " + (record.key == "any" ? std::string("record key")
                                                                      : record.key)));
  }
  // The body is checked as an object directly, starting from an empty path, so its properties come
  // out as ".text" and the like. Its problems follow those of the $type and the key.
  if (record.record) checker.Object(*record.record, value, path);
  return checker.problems;
}

}  // namespace kelpo::atproto
