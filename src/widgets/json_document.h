// JsonDocument: a JSON text laid out once into lines indented by two blanks per level, with
// the syntax kind of every token, so that a pane can draw any window of it without looking
// at the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace kelpo {

// What a run of characters is, for colouring. Brackets, colons, commas and indentation are
// not marked.
enum class JsonTokenKind : uint8_t {
  Key,      // an object member's name, quotes included
  String,   // a string value
  Number,
  Literal,  // true, false, null
  Link,     // a {"$link": ...} object's name and CID
  Blob,     // the members of a {"$type": "blob", ...} object
};

struct JsonToken {
  uint32_t start = 0;   // byte offset into the line
  uint32_t length = 0;  // bytes
  JsonTokenKind kind = JsonTokenKind::String;
};

class JsonDocument {
 public:
  JsonDocument() = default;

  // Lays out one JSON value. The text comes out as a JSON encoder indenting by two blanks
  // writes it: "{" or "[" ending a line, each member or element on its own line one level
  // deeper, "," at the end of all but the last, the closing bracket on a line of its own at
  // the parent's level, names followed by ": ", empty containers as {} and []. Tokens are
  // copied as they are. Errors: "invalid JSON at byte <n>: <what>".
  static Result<JsonDocument> Layout(std::string_view json);

  int64_t LineCount() const { return static_cast<int64_t>(lineStarts_.size()); }
  // Line i without its line feed; i in [0, LineCount()).
  std::string_view Line(int64_t i) const;
  // The tokens of line i, in order.
  std::span<const JsonToken> Tokens(int64_t i) const;
  // The whole text, lines joined with line feeds (no line feed after the last).
  const std::string& Text() const { return text_; }
  // Byte offset of line i's first character in Text().
  size_t LineStart(int64_t i) const { return lineStarts_[static_cast<size_t>(i)]; }
  // The line that holds byte `offset` of Text().
  int64_t LineOf(size_t offset) const;
  // The widest line, in characters.
  int64_t Widest() const { return widest_; }

  // The tree of lines: each line but the first stands in a container, opened on an earlier
  // line (its parent) and closed on a later one. A line that opens a non-empty container
  // ends with "{" or "["; its closing line is End(i) (End(i) == i for every other line).
  static constexpr int64_t kNone = -1;
  // The line that opens the container line i stands in; kNone for line 0.
  int64_t Parent(int64_t i) const;
  // Whether line i opens a non-empty container.
  bool Opens(int64_t i) const { return End(i) > i; }
  int64_t End(int64_t i) const { return shapes_[static_cast<size_t>(i)].end; }
  // The members or items of the container line i opens.
  int64_t Count(int64_t i) const { return shapes_[static_cast<size_t>(i)].count; }
  // Whether the container line i opens is an array (else an object).
  bool OpensArray(int64_t i) const;
  // Whether line i closes a container (its opener is Parent(i)).
  bool Closes(int64_t i) const { return shapes_[static_cast<size_t>(i)].index == kCloser; }
  // How deep line i stands: 0 for the outermost value and its closing bracket.
  int64_t Depth(int64_t i) const;
  // The path of the value on line i: "." for the outermost value, then ".name" for a member
  // (["name"] when the name is not a plain identifier) and "[n]" for an item, e.g.
  // ".embed.images[0].image". A closing line has the path of the container it closes.
  std::string Path(int64_t i) const;
  // The name of the member on line i, without quotes; empty for an item or a closing line.
  std::string_view MemberName(int64_t i) const;
  // The string on line i when the line's value is a string (quotes removed, escapes
  // decoded); empty otherwise.
  std::string StringValue(int64_t i) const;
  // Whether the value on line i is a {"$link": ...} object's CID.
  bool ValueIsLink(int64_t i) const;
  // The widest line, in terminal columns (CellWidth).
  int64_t WidestColumns() const { return widestColumns_; }
  // Line i's length in characters.
  int64_t LineChars(int64_t i) const { return lineChars_[static_cast<size_t>(i)]; }

 private:
  friend class JsonLayoutWriter;

  std::string text_;
  std::vector<size_t> lineStarts_;
  std::vector<JsonToken> tokens_;
  std::vector<uint32_t> firstToken_;  // per line: index of its first token in tokens_
  std::vector<int64_t> lineChars_;    // per line: its length in characters
  // Per line: where it stands in the tree, 16 bytes a line.
  static constexpr uint32_t kMember = UINT32_MAX;      // index of an object's member
  static constexpr uint32_t kCloser = UINT32_MAX - 1;  // index of a closing line
  static constexpr uint32_t kRoot = UINT32_MAX;        // parent of line 0
  struct LineShape {
    uint32_t parent = kRoot;
    uint32_t index = kMember;  // an item's place in its array, or kMember, or kCloser
    uint32_t end = 0;          // the closing line of the container the line opens
    uint32_t count = 0;        // the members or items of that container
  };
  std::vector<LineShape> shapes_;
  int64_t widest_ = 0;
  int64_t widestColumns_ = 0;
};

// Every place where `query` occurs in `text`, as byte offsets, at most `limit` of them.
// Letters are compared without regard to case unless the query holds an upper-case letter.
std::vector<size_t> FindAll(std::string_view text, std::string_view query, size_t limit);
// Whether the query is compared without regard to case (it holds no upper-case letter).
bool IgnoresCase(std::string_view query);
// Whether `text` contains `query`, compared as FindAll does.
bool ContainsQuery(std::string_view text, std::string_view query);

}  // namespace kelpo
