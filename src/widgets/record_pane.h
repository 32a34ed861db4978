// RecordPane: a framed, scrollable view of one JSON document (a record, the commit, a blob's
// details) under a few header lines, with syntax colours and a search typed after "/". The
// document is laid out once when it is set; drawing visits only the rows and columns on
// screen, so a 1 MB record draws as fast as a small one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/widget.h"
#include "widgets/json_document.h"
#include "widgets/prompt_line.h"

namespace kelpo {

// The styles of the token kinds; the rest of the text uses the pane's own style.
struct JsonPalette {
  CellStyle key, string, number, literal, link, blob, header;
};

// Colours that work with eight colours: keys cyan, strings green, numbers magenta,
// literals red, links blue and underlined, blob members bold white, headers bold.
JsonPalette ColourPalette(CellStyle base);
// Every kind in `base`: for NO_COLOR.
JsonPalette PlainPalette(CellStyle base);

class RecordPane : public toolkit::WidgetBase {
 public:
  void Init(const std::string& newId, CellStyle newStyle) override;
  void Draw(Terminal& t) override;
  // Only while active. With the search prompt open, every key goes to the prompt.
  bool HandleKey(const KeyEvent& ev) override;
  int64_t MinW() const override { return 12; }
  int64_t MinH() const override { return 4; }

  void SetPalette(const JsonPalette& palette) { palette_ = palette; }
  void SetVimMode(bool on) { vimMode_ = on; }
  // q, and Left (h in vim mode) at the left edge.
  void SetOnBack(std::function<void()> cb) { onBack_ = std::move(cb); }
  // Shows `doc` under `header`, titled `title`, scrolled to the top. The search query stays
  // and its matches are looked for in the new text.
  void SetDocument(std::string title, std::vector<std::string> header,
                   std::shared_ptr<const JsonDocument> doc);
  // Shows a message instead of a document (an error, an empty collection).
  void SetMessage(std::string title, std::vector<std::string> header, std::string message);
  void Clear();

  const std::shared_ptr<const JsonDocument>& Document() const { return doc_; }
  const std::vector<std::string>& Header() const { return header_; }
  const std::string& Title() const { return title_; }
  // The first document line and the first column shown.
  int64_t Top() const { return top_; }
  int64_t Left() const { return left_; }
  // Rows and columns the document gets on screen.
  int64_t DocumentRows() const;
  int64_t DocumentColumns() const { return w - 1; }

  bool ScrollBy(int64_t lines);
  bool ScrollSideways(int64_t columns);
  bool ScrollTo(int64_t line);

  // Searching: the query, its matches (byte offsets into the document's text, in order) and
  // the one last moved to.
  bool Typing() const { return prompt_.IsOpen(); }
  const std::string& Query() const { return query_; }
  const std::vector<size_t>& Matches() const { return matches_; }
  int64_t CurrentMatch() const { return current_; }
  // Moves to the next (or previous) match, wrapping around; false when there is none.
  bool NextMatch(bool forward);
  // Runs a search for `query` from the top line on, as Enter in the prompt does.
  void Search(std::string query);

  static constexpr size_t kMaxMatches = 100000;

 private:
  void FindMatches();
  void ShowMatch();
  void ClampScroll();
  void DrawLine(Terminal& t, int64_t line, int64_t row, int64_t width) const;

  std::string title_;
  std::vector<std::string> header_;
  std::shared_ptr<const JsonDocument> doc_;
  std::string message_;
  JsonPalette palette_{};
  bool vimMode_ = false;
  int64_t top_ = 0;
  int64_t left_ = 0;
  PromptLine prompt_;
  std::string query_;
  std::vector<size_t> matches_;
  int64_t current_ = -1;
  std::function<void()> onBack_;
};

std::shared_ptr<RecordPane> NewRecordPane(const std::string& id, CellStyle style);

}  // namespace kelpo
