// RecordPane: a framed, scrollable view of one JSON document (a record, the commit, a blob's
// details) under a few header lines, with syntax colours and a search typed after "/". The
// document is laid out once when it is set; drawing visits only the rows and columns on
// screen, so a 1 MB record draws as fast as a small one. With the cursor enabled, a focused
// pane highlights a cursor row that the moving keys move (the view follows it), shows the
// row's JSON path on its bottom edge, folds containers (Space, z) and hands Enter on a row
// to its owner (links).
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

  // The cursor: off, the moving keys scroll the view. On, they move the cursor row, which is
  // drawn (reversed, across the pane) and has its path on the bottom edge while the pane is
  // active; Space folds or unfolds the container on the cursor row, z every container at its
  // depth, and Enter calls the open callback with the cursor's line.
  void SetCursorEnabled(bool on) { cursorEnabled_ = on; }
  bool CursorShown() const { return cursorEnabled_ && active && doc_ != nullptr; }
  // The cursor's document line (0 without a document).
  int64_t Cursor() const { return cursor_; }
  // Puts the cursor on `line` (opening the folds around it) and brings it into view.
  void SetCursor(int64_t line);
  // The JSON path of the cursor row; empty without a document.
  std::string CursorPath() const;
  void SetOnOpen(std::function<void(int64_t line)> cb) { onOpen_ = std::move(cb); }

  // Folding: the container opened (or closed) on `line` folds to one row, or unfolds.
  // False when the line holds no non-empty container.
  bool ToggleFold(int64_t line);
  // Folds every container at the depth of `line`'s, or unfolds them all when all are folded.
  bool ToggleFoldsAtDepth(int64_t line);
  bool Folded(int64_t line) const;
  // The lines of the folded containers, in order; and folding exactly those again (lines
  // that open no container are passed over), for a view that comes back.
  std::vector<int64_t> FoldedLines() const;
  void SetFolds(const std::vector<int64_t>& lines);
  // Shows `doc` under `header`, titled `title`, scrolled to the top. The search query stays
  // and its matches are looked for in the new text.
  void SetDocument(std::string title, std::vector<std::string> header,
                   std::shared_ptr<const JsonDocument> doc);
  // Shows a message instead of a document (an error, an empty collection).
  void SetMessage(std::string title, std::vector<std::string> header, std::string message);
  void Clear();

  // What the owner knows of the document on show, drawn over it (SetDocument and SetMessage
  // drop it): a verdict at the top edge's right end, marked lines (a mark in the left border
  // on their rows, and on the row of a fold that hides one), and a note on the cursor row
  // drawn on the bottom edge between the search status and the path.
  struct RowNote {
    std::string text;
    CellStyle style;
  };
  struct Marks {
    std::string verdict;
    CellStyle verdictStyle;
    std::vector<int64_t> lines;  // ascending
    char32_t mark = U'!';
    CellStyle markStyle;
    std::function<RowNote(int64_t line)> note;
  };
  void SetMarks(Marks marks);
  const Marks& GetMarks() const { return marks_; }
  // The first marked line after `line`, wrapping round; -1 when none is.
  int64_t NextMarkedLine(int64_t line) const;

  const std::shared_ptr<const JsonDocument>& Document() const { return doc_; }
  const std::vector<std::string>& Header() const { return header_; }
  const std::string& Title() const { return title_; }
  // The first document line and the first column shown.
  int64_t Top() const { return top_; }
  int64_t Left() const { return left_; }
  // Rows and columns the document gets on screen.
  int64_t DocumentRows() const;
  int64_t DocumentColumns() const { return w - 1; }

  // Lines on the rows: Up and Down step over a folded container. Without folds, ScrollBy(n)
  // moves the view n lines.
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
  // The rows of the view: the line that stands for `line` on screen (the outermost folded
  // container holding it, or itself); `n` rows after (before, n < 0) shown line `line`,
  // stopping at the ends.
  int64_t ShownLine(int64_t line) const;
  int64_t StepRows(int64_t line, int64_t n) const;
  int64_t MaxTop() const;
  bool MoveCursor(int64_t rows);
  bool MoveCursorTo(int64_t line);
  void KeepCursorInView();
  void OpenFoldsAround(int64_t line);
  // Draws line `line` on document row `row`; answers the column (within the window) where
  // its text ends, or -1 when it runs past the window's right edge.
  int64_t DrawLine(Terminal& t, int64_t line, int64_t row, int64_t width, bool cursorRow) const;
  void DrawFoldTail(Terminal& t, int64_t line, int64_t row, int64_t col, int64_t width, bool cursorRow) const;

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
  bool cursorEnabled_ = false;
  int64_t cursor_ = 0;
  std::vector<bool> folded_;  // per line: the container it opens is folded
  int64_t folds_ = 0;         // how many are
  std::function<void(int64_t)> onOpen_;
  Marks marks_;
};

// The link a row of `doc` holds, for opening: its string value (an at:// URI, a DID, a CID
// ...), or, on a row that opens or closes an object, the object's {"$link"} CID, its blob's
// ref CID, or its "uri" member (a strong reference). Empty when the row holds none;
// `isCid` when the text is a {"$link"} CID.
struct RowLink {
  std::string text;
  bool isCid = false;
  std::string member;  // the member name the text came from
};
RowLink RowLinkOf(const JsonDocument& doc, int64_t line);

std::shared_ptr<RecordPane> NewRecordPane(const std::string& id, CellStyle style);

}  // namespace kelpo
