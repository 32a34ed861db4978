// JsonDocument: one pass over the JSON text that writes the indented lines and marks the
// tokens; the search helpers over the laid-out text.
#include "widgets/json_document.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace kelpo {

namespace {

// Deepest nesting laid out; data-model records stop far earlier.
constexpr int kMaxDepth = 512;

// How the members of a container are coloured.
enum class Context : uint8_t { Plain, Link, Blob };

// Folds ASCII letters only. The bytes of longer UTF-8 characters pass unchanged, so folding never
// shifts a byte offset.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// A recursive descent over in_: pos_ moves forward through the input while text, tokens and line
// records are appended to doc_. lineStarts_, firstToken_ and shapes_ gain one entry each when a
// line begins, and lineChars_ gains its entry when the line is finished, so all four have the same
// length once Run succeeds. After an error the half-written doc_ is not handed out.
class JsonLayoutWriter {
 public:
  explicit JsonLayoutWriter(std::string_view in) : in_(in) {
    doc_.text_.reserve(in.size() + in.size() / 2);
    doc_.lineStarts_.push_back(0);
    doc_.firstToken_.push_back(0);
    doc_.shapes_.push_back(JsonDocument::LineShape{});
  }

  Result<JsonDocument> Run() {
    SkipBlanks();
    if (auto r = Value(0, Context::Plain); !r) return std::unexpected(r.error());
    SkipBlanks();
    if (pos_ != in_.size()) return Bad("text after the value");
    // NewLine finishes the line before it, so the last line has to be measured here, before doc_
    // is moved out.
    FinishLine();
    return std::move(doc_);
  }

 private:
  // The position is where pos_ stands. For a fault inside a string that is the opening quote,
  // because StringLength scans with an index of its own.
  Error BadError(std::string_view what) const {
    return Error{"invalid JSON at byte " + std::to_string(pos_) + ": " + std::string(what)};
  }
  std::unexpected<Error> Bad(std::string_view what) const { return std::unexpected(BadError(what)); }

  bool AtEnd() const { return pos_ >= in_.size(); }
  char Peek() const { return in_[pos_]; }
  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\n' || Peek() == '\r' || Peek() == '\t')) ++pos_;
  }

  // Measures the line being written, indentation included, in characters and in terminal columns.
  // The two differ where CellWidth is not 1, and DecodeUtf8At moves i past the whole character. It
  // must run before the newline is appended, or the newline would be counted too.
  void FinishLine() {
    const size_t start = doc_.lineStarts_.back();
    int64_t chars = 0;
    int64_t columns = 0;
    const std::string_view text = doc_.text_;
    for (size_t i = start; i < text.size();) {
      ++chars;
      if (static_cast<unsigned char>(text[i]) < 0x80) {
        ++columns;
        ++i;
      } else {
        columns += CellWidth(DecodeUtf8At(text, i));
      }
    }
    doc_.widest_ = std::max(doc_.widest_, chars);
    doc_.widestColumns_ = std::max(doc_.widestColumns_, columns);
    doc_.lineChars_.push_back(chars);
  }

  void NewLine(int depth) {
    FinishLine();
    doc_.text_ += '\n';
    doc_.lineStarts_.push_back(doc_.text_.size());
    // Taken before the line has any token, so it is the index of the line's first token, or of a
    // later line's when this one has none.
    doc_.firstToken_.push_back(static_cast<uint32_t>(doc_.tokens_.size()));
    const auto line = static_cast<uint32_t>(doc_.shapes_.size());
    // A line ends at itself until Close finds that it opened a container.
    doc_.shapes_.push_back(JsonDocument::LineShape{.end = line});
    doc_.text_.append(static_cast<size_t>(depth) * 2, ' ');
  }

  uint32_t CurrentLine() const { return static_cast<uint32_t>(doc_.shapes_.size() - 1); }
  // Line `line` stands in the container opened on `opener`, as item `index` (or a member).
  void Place(uint32_t opener, uint32_t index) {
    auto& shape = doc_.shapes_.back();
    shape.parent = opener;
    shape.index = index;
  }
  void Close(uint32_t opener, uint32_t count) {
    Place(opener, JsonDocument::kCloser);
    doc_.shapes_[opener].end = CurrentLine();
    doc_.shapes_[opener].count = count;
  }

  void Emit(std::string_view s) { doc_.text_ += s; }

  void EmitToken(size_t from, size_t length, JsonTokenKind kind) {
    const size_t lineStart = doc_.lineStarts_.back();
    // The start is a byte offset within the line and must be taken before the token's text is
    // appended.
    doc_.tokens_.push_back(JsonToken{static_cast<uint32_t>(doc_.text_.size() - lineStart),
                                     static_cast<uint32_t>(length), kind});
    doc_.text_.append(in_.substr(from, length));
  }

  // The length of the string token at pos_ (quotes included).
  Result<size_t> StringLength() const {
    size_t i = pos_ + 1;
    while (i < in_.size()) {
      const auto c = static_cast<unsigned char>(in_[i]);
      if (c == '"') return i + 1 - pos_;
      if (c == '\\') {
        // Steps over the escaped byte as well, so \" does not end the string. A backslash as the
        // last byte carries i past the end, which leaves the loop as an unterminated string.
        i += 2;
      } else if (c < 0x20) {
        return std::unexpected(BadError("control character in a string"));
      } else {
        ++i;
      }
    }
    return std::unexpected(BadError("unterminated string"));
  }

  Result<void> String(JsonTokenKind kind) {
    auto length = StringLength();
    if (!length) return std::unexpected(length.error());
    EmitToken(pos_, *length, kind);
    pos_ += *length;
    return {};
  }

  // Picks the form by the first byte, so callers skip blanks first. Object and Array call back
  // with depth + 1, and the limit keeps deeply nested input from exhausting the call stack: depth
  // 512 is still laid out, 513 is refused.
  Result<void> Value(int depth, Context ctx) {
    if (depth > kMaxDepth) return Bad("nested too deeply");
    if (AtEnd()) return Bad("a value is missing");
    const char c = Peek();
    if (c == '{') return Object(depth, ctx);
    if (c == '[') return Array(depth);
    if (c == '"') {
      return String(ctx == Context::Link   ? JsonTokenKind::Link
                    : ctx == Context::Blob ? JsonTokenKind::Blob
                                           : JsonTokenKind::String);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = pos_ + 1;
      while (end < in_.size()) {
        const char d = in_[end];
        if ((d >= '0' && d <= '9') || d == '.' || d == 'e' || d == 'E' || d == '+' || d == '-') {
          ++end;
        } else {
          break;
        }
      }
      // The digits are copied as written and never pass through a number type, so 1.50 or a
      // 20-digit integer appears exactly as in the input.
      EmitToken(pos_, end - pos_, ctx == Context::Blob ? JsonTokenKind::Blob : JsonTokenKind::Number);
      pos_ = end;
      return {};
    }
    for (std::string_view literal : {"true", "false", "null"}) {
      // Only the prefix is compared. For nullx the literal is taken and the caller then refuses
      // the x.
      if (in_.substr(pos_, literal.size()) == literal) {
        EmitToken(pos_, literal.size(),
                  ctx == Context::Blob ? JsonTokenKind::Blob : JsonTokenKind::Literal);
        pos_ += literal.size();
        return {};
      }
    }
    return Bad("unexpected character");
  }

  Result<void> Object(int depth, Context outer) {
    // A link or a blob announces itself with its first member: "$link" is the only member
    // of a link, and "$type" sorts before every other member name of a blob.
    const std::string_view rest = in_.substr(pos_);
    // The test reads the raw bytes from the brace on, so a blank after it, as in { "$link":, gives
    // a plain object. Each object decides for itself: a link nested in a blob is marked as a link,
    // whatever the outer context.
    Context ctx = Context::Plain;
    if (rest.starts_with("{\"$link\":")) {
      ctx = Context::Link;
    } else if (rest.starts_with("{\"$type\":\"blob\"")) {
      ctx = Context::Blob;
    }
    (void)outer;
    ++pos_;
    Emit("{");
    SkipBlanks();
    // An empty object stays on its line as {} and is not recorded as an opener.
    if (!AtEnd() && Peek() == '}') {
      ++pos_;
      Emit("}");
      return {};
    }
    // Must be read before the first NewLine, after which CurrentLine is the member's line.
    const uint32_t opener = CurrentLine();
    uint32_t count = 0;
    for (;;) {
      NewLine(depth + 1);
      Place(opener, JsonDocument::kMember);
      ++count;
      SkipBlanks();
      // This also refuses a trailing comma: after {"a":1, the next round meets } where a name must
      // start.
      if (AtEnd() || Peek() != '"') return Bad("a member name is missing");
      const JsonTokenKind keyKind = ctx == Context::Link   ? JsonTokenKind::Link
                                    : ctx == Context::Blob ? JsonTokenKind::Blob
                                                           : JsonTokenKind::Key;
      if (auto r = String(keyKind); !r) return r;
      SkipBlanks();
      if (AtEnd() || Peek() != ':') return Bad("':' is missing");
      ++pos_;
      Emit(": ");
      SkipBlanks();
      if (auto r = Value(depth + 1, ctx); !r) return r;
      SkipBlanks();
      if (AtEnd()) return Bad("unterminated object");
      if (Peek() == ',') {
        ++pos_;
        Emit(",");
        continue;
      }
      if (Peek() == '}') {
        ++pos_;
        // The closing bracket gets a line of its own, indented like the line that opened the
        // container; Close relies on that line being current.
        NewLine(depth);
        Close(opener, count);
        Emit("}");
        return {};
      }
      return Bad("',' or '}' expected");
    }
  }

  Result<void> Array(int depth) {
    ++pos_;
    Emit("[");
    SkipBlanks();
    if (!AtEnd() && Peek() == ']') {
      ++pos_;
      Emit("]");
      return {};
    }
    const uint32_t opener = CurrentLine();
    uint32_t count = 0;
    for (;;) {
      NewLine(depth + 1);
      // Placed before count goes up, so items are numbered from 0. Object places its members with
      // kMember instead.
      Place(opener, count);
      ++count;
      SkipBlanks();
      if (auto r = Value(depth + 1, Context::Plain); !r) return r;
      SkipBlanks();
      if (AtEnd()) return Bad("unterminated array");
      if (Peek() == ',') {
        ++pos_;
        Emit(",");
        continue;
      }
      if (Peek() == ']') {
        ++pos_;
        NewLine(depth);
        Close(opener, count);
        Emit("]");
        return {};
      }
      return Bad("',' or ']' expected");
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  JsonDocument doc_;
};

// The tokens' text is copied into the document, so the input has to live only as long as this
// call.
Result<JsonDocument> JsonDocument::Layout(std::string_view json) {
  return JsonLayoutWriter(json).Run();
}

std::string_view JsonDocument::Line(int64_t i) const {
  const auto k = static_cast<size_t>(i);
  const size_t begin = lineStarts_[k];
  const size_t end = k + 1 < lineStarts_.size() ? lineStarts_[k + 1] - 1 : text_.size();
  return std::string_view(text_).substr(begin, end - begin);
}

// The next line's first token ends the span. A line holding just a bracket has the same index as
// the line after it, or the token count if it is last, and gives an empty span.
std::span<const JsonToken> JsonDocument::Tokens(int64_t i) const {
  const auto k = static_cast<size_t>(i);
  const size_t begin = firstToken_[k];
  const size_t end = k + 1 < firstToken_.size() ? firstToken_[k + 1] : tokens_.size();
  return std::span<const JsonToken>(tokens_).subspan(begin, end - begin);
}

int64_t JsonDocument::LineOf(size_t offset) const {
  auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return static_cast<int64_t>(it - lineStarts_.begin()) - 1;
}

// For a closing line this is the line that opened the same container, not the container around it,
// because Close places it so.
int64_t JsonDocument::Parent(int64_t i) const {
  const uint32_t p = shapes_[static_cast<size_t>(i)].parent;
  return p == kRoot ? kNone : static_cast<int64_t>(p);
}

// Nothing is written after an opening bracket on its line, so the last byte tells an array from an
// object.
bool JsonDocument::OpensArray(int64_t i) const {
  const std::string_view line = Line(i);
  return Opens(i) && !line.empty() && line.back() == '[';
}

// Read back from the indentation, two blanks a level, so a closing line has the depth of its
// opener.
int64_t JsonDocument::Depth(int64_t i) const {
  const std::string_view line = Line(i);
  const size_t blanks = line.find_first_not_of(' ');
  return static_cast<int64_t>((blanks == std::string_view::npos ? line.size() : blanks) / 2);
}

// The name is the first token of a member's line, returned without quotes but with its escapes as
// written. Items, closing lines and the root give an empty view, and so does a member whose name
// is "".
std::string_view JsonDocument::MemberName(int64_t i) const {
  const LineShape& shape = shapes_[static_cast<size_t>(i)];
  if (shape.parent == kRoot || shape.index != kMember) return {};
  const auto tokens = Tokens(i);
  if (tokens.empty() || tokens[0].length < 2) return {};
  return Line(i).substr(tokens[0].start + 1, tokens[0].length - 2);
}

namespace {

bool PlainName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$';
  });
}

}  // namespace

// Climbs from the line to the root, then writes the steps in reverse. In {"a":[{"b-c":1}]} the
// innermost member gives .a[0]["b-c"]. A closing line has the path of the container it closes, and
// the root is a single dot.
std::string JsonDocument::Path(int64_t i) const {
  if (Closes(i)) i = Parent(i);
  std::vector<int64_t> chain;
  for (int64_t at = i; at != kNone && Parent(at) != kNone; at = Parent(at)) chain.push_back(at);
  if (chain.empty()) return ".";
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const LineShape& shape = shapes_[static_cast<size_t>(*it)];
    if (shape.index != kMember) {
      out += "[" + std::to_string(shape.index) + "]";
      continue;
    }
    const std::string_view name = MemberName(*it);
    if (PlainName(name)) {
      out += ".";
      out += name;
    } else {
      out += "[\"";
      // The escapes are still in the name, so a quote inside it cannot end the bracketed string
      // early.
      out += name;
      out += "\"]";
    }
  }
  return out;
}

namespace {

// The value token of a line: the last token, after the member name when there is one.
const JsonToken* ValueToken(std::span<const JsonToken> tokens, bool member) {
  if (tokens.size() < (member ? 2u : 1u)) return nullptr;
  return &tokens.back();
}

// A JSON string token's text, quotes removed and escapes decoded; empty when it does not
// decode.
std::string Unquote(std::string_view token) {
  auto value = nlohmann::json::parse(token, nullptr, false);
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

std::string JsonDocument::StringValue(int64_t i) const {
  const LineShape& shape = shapes_[static_cast<size_t>(i)];
  if (Opens(i) || shape.index == kCloser) return {};
  // The root line never goes through Place, so its index alone cannot say whether it has a name;
  // hence the test of the parent.
  const JsonToken* value = ValueToken(Tokens(i), shape.parent != kRoot && shape.index == kMember);
  // A member such as "a": {} has only its name as a token, which must not be taken for the value.
  if (!value) return {};
  const std::string_view text = Line(i).substr(value->start, value->length);
  if (text.size() < 2 || text.front() != '"') return {};
  return Unquote(text);
}

bool JsonDocument::ValueIsLink(int64_t i) const {
  const auto tokens = Tokens(i);
  // Inside a link object the name has the Link kind too, so two tokens are required and the last
  // one is tested. A number as the value keeps the Number kind and gives false.
  return MemberName(i) == "$link" && tokens.size() >= 2 && tokens.back().kind == JsonTokenKind::Link;
}

// A query without ASCII capitals matches either case: abc finds ABC, while Abc finds only itself.
bool IgnoresCase(std::string_view query) {
  return std::none_of(query.begin(), query.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::vector<size_t> FindAll(std::string_view text, std::string_view query, size_t limit) {
  std::vector<size_t> out;
  if (query.empty()) return out;
  const bool fold = IgnoresCase(query);
  // Only the text's side is folded: fold is set just when the query has no capitals, and
  // std::search passes the text's character first.
  auto same = [fold](char a, char b) { return fold ? FoldCase(a) == b : a == b; };
  auto it = text.begin();
  while (out.size() < limit) {
    it = std::search(it, text.end(), query.begin(), query.end(), same);
    if (it == text.end()) break;
    out.push_back(static_cast<size_t>(it - text.begin()));
    // Moves on by one byte, not by the query's length, so overlapping matches count: aa in aaa is
    // found at 0 and 1.
    ++it;
  }
  return out;
}

// An empty query matches every text here, although FindAll returns no positions for it. The limit
// of 1 stops the search at the first match.
bool ContainsQuery(std::string_view text, std::string_view query) {
  return query.empty() || !FindAll(text, query, 1).empty();
}

}  // namespace kelpo
