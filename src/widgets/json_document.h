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
  // Lines of plain text, one per line (a line feed inside a line reads as a blank), no token
  // marked: for panes that show text that is not JSON with the same scrolling and search.
  static JsonDocument PlainText(std::span<const std::string> lines);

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
