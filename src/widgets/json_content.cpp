// JsonContent: rendering a value to indented JSON, cutting it into lines once, and
// drawing only the lines and columns that land on the terminal.
#include "widgets/json_content.h"

#include <algorithm>
#include <exception>

#include "toolkit/helpers/text_helpers.h"

namespace kelpo {

std::shared_ptr<JsonContent> NewJsonContent(const std::string& id, CellStyle style) {
  auto c = std::make_shared<JsonContent>();
  c->Init(id, style);
  return c;
}

void JsonContent::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  visible = true;
  active = false;
  focusable = false;
  keyMap = toolkit::BlankKeyMap();
}

template <class J>
Result<void> JsonContent::Render(const J& v) {
  std::string text;
  try {
    text = v.dump(2);
  } catch (const std::exception& e) {
    return Fail(std::string("error unmarshalling value: ") + e.what());
  }

  std::vector<size_t> starts;
  starts.push_back(0);
  int64_t longest = 0;
  size_t from = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
    longest = std::max<int64_t>(longest, static_cast<int64_t>(nl - from));
    from = nl + 1;
    starts.push_back(from);
  }
  longest = std::max<int64_t>(longest, static_cast<int64_t>(text.size() - from));

  valueString_ = std::move(text);
  lineStarts_ = std::move(starts);
  longest_ = longest;
  return Ok();
}

Result<void> JsonContent::SetValue(nlohmann::json v) {
  value_ = std::move(v);
  return Render(std::get<nlohmann::json>(value_));
}

Result<void> JsonContent::SetValue(nlohmann::ordered_json v) {
  value_ = std::move(v);
  return Render(std::get<nlohmann::ordered_json>(value_));
}

Result<void> JsonContent::SetValue(std::nullptr_t) { return SetValue(nlohmann::json(nullptr)); }

Result<void> JsonContent::SetValue(const std::vector<std::string>& items) {
  return SetValue(nlohmann::json(items));
}

void JsonContent::ShowMessage(std::string text) {
  longest_ = static_cast<int64_t>(text.size());
  valueString_ = std::move(text);
  lineStarts_.assign(1, 0);
}

std::string_view JsonContent::Line(int64_t i) const {
  const auto k = static_cast<size_t>(i);
  const size_t begin = lineStarts_[k];
  const size_t end = k + 1 < lineStarts_.size() ? lineStarts_[k + 1] - 1 : valueString_.size();
  return std::string_view(valueString_).substr(begin, end - begin);
}

std::vector<std::string> JsonContent::Contents() const {
  std::vector<std::string> out;
  out.reserve(lineStarts_.size());
  for (int64_t i = 0; i < LineCount(); ++i) out.emplace_back(Line(i));
  return out;
}

void JsonContent::Draw(Terminal& t) {
  if (!visible) return;
  const auto [termW, termH] = t.Size();
  // Rows above or below the screen, and columns right of it, are dropped by the
  // terminal; skipping them here leaves the screen exactly as drawing them would.
  const int64_t firstRow = std::max<int64_t>(0, -y);
  const int64_t endRow = std::min<int64_t>(LineCount(), termH - y);
  const int64_t columns = termW - x;
  if (columns <= 0) return;
  for (int64_t i = firstRow; i < endRow; ++i) {
    std::string_view line = Line(i);
    // A character takes at most four bytes, so the first `columns` characters lie
    // within the first 4 * columns bytes.
    const auto room = static_cast<size_t>(columns) * 4;
    if (line.size() > room) line = line.substr(0, room);
    const std::u32string chars = toolkit::DecodeUtf8(line);
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(chars.size()), columns);
    for (int64_t j = std::max<int64_t>(0, -x); j < count; ++j) {
      t.SetContent(x + j, y + i, chars[static_cast<size_t>(j)], {}, style);
    }
  }
}

}  // namespace kelpo
