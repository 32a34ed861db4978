// JsonContent: a read-only pane that shows a value rendered as indented JSON, one
// line per row from its top-left corner, with no scrolling and no keys of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "toolkit/widget.h"

namespace kelpo {

class JsonContent : public toolkit::WidgetBase {
 public:
  // The last value given to SetValue; monostate before the first call.
  using Value = std::variant<std::monostate, nlohmann::json, nlohmann::ordered_json>;

  // Sets id and style, visible, not focusable, an empty key map and no contents.
  void Init(const std::string& newId, CellStyle newStyle) override;
  // Writes every line from (x, y) downwards, unclipped by the widget's size; only the
  // part that falls on the terminal is visited.
  void Draw(Terminal& t) override;
  // The longest line in bytes (0 when empty).
  int64_t MinW() const override { return longest_; }
  int64_t MinH() const override { return static_cast<int64_t>(lineStarts_.size()); }

  // Renders the value with two blanks of indent per level. On failure the error reads
  // "error unmarshalling value: <cause>" and the previous rendering stays on show.
  Result<void> SetValue(nlohmann::json value);
  Result<void> SetValue(nlohmann::ordered_json value);
  // An absent value: renders as null.
  Result<void> SetValue(std::nullptr_t);
  // A list of texts: renders as a JSON array of strings.
  Result<void> SetValue(const std::vector<std::string>& items);

  // Shows a plain line of text instead of a rendering (a note such as "no records"); the
  // value is left as it was.
  void ShowMessage(std::string text);

  const Value& GetValue() const { return value_; }
  // The last successful rendering, whole.
  const std::string& ValueString() const { return valueString_; }
  int64_t LineCount() const { return static_cast<int64_t>(lineStarts_.size()); }
  // Line i of the rendering (without its newline); i must be below LineCount().
  std::string_view Line(int64_t i) const;
  // The rendering cut into lines (a copy).
  std::vector<std::string> Contents() const;

 private:
  template <class J>
  Result<void> Render(const J& v);

  std::string valueString_;
  // Byte offset at which each line of valueString_ starts.
  std::vector<size_t> lineStarts_;
  int64_t longest_ = 0;
  Value value_;
};

std::shared_ptr<JsonContent> NewJsonContent(const std::string& id, CellStyle style);

}  // namespace kelpo
