// KeyList: a framed list over items it does not copy (a collection's record keys, the
// repository's blobs), with a short detail at each row's right end, a cursor that pages like
// the collection listing, and a filter typed after "/". Drawing and moving look only at the
// rows on screen, so a list of 100,000 items costs what a list of ten does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/widget.h"
#include "widgets/prompt_line.h"

namespace kelpo {

// The items a KeyList shows; read on the loop's thread while the list is drawn.
class KeyListModel {
 public:
  virtual ~KeyListModel() = default;
  virtual int64_t Size() const = 0;
  // The item's text: what the row starts with and what the filter matches.
  virtual std::string_view Item(int64_t i) const = 0;
  // A short text drawn dim at the row's right end when there is room; may be empty.
  virtual std::string Detail(int64_t i) const = 0;
  // A short text drawn dim beside the item, two blanks after it, before the detail; may be
  // empty. It goes before the detail when both do not fit, and the item may be cut (to at
  // least kMinShownItem characters and "…") to make room for it, unless a filter is on.
  virtual std::string Note(int64_t) const { return {}; }
};

class KeyList : public toolkit::WidgetBase {
 public:
  // Called with the model index of the item under the cursor.
  using Callback = std::function<void(int64_t)>;

  void Init(const std::string& newId, CellStyle newStyle) override;
  // Frame from (x, y) to (x + w, y + h) titled with the title and the item count (the title
  // cut at its start when both do not fit); rows inside it; the filter on the bottom edge.
  void Draw(Terminal& t) override;
  // Only while active. With the filter prompt open, every key goes to the prompt.
  bool HandleKey(const KeyEvent& ev) override;
  int64_t MinW() const override { return 12; }
  int64_t MinH() const override { return 4; }

  // New items; the filter is cleared and the cursor goes to `cursor` (a model index).
  void SetModel(std::shared_ptr<const KeyListModel> model, int64_t cursor = 0);
  const std::shared_ptr<const KeyListModel>& Model() const { return model_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  // A short text at the bottom edge's right end (a count the owner keeps of the items), drawn
  // while no filter is on the edge; SetModel drops it.
  void SetEdgeNote(std::string text, CellStyle noteStyle) {
    edgeNote_ = std::move(text);
    edgeNoteStyle_ = noteStyle;
  }
  const std::string& EdgeNote() const { return edgeNote_; }
  const std::string& Title() const { return title_; }
  void SetVimMode(bool on) { vimMode_ = on; }
  // Called with the model index under a moved cursor, or -1 when a filter leaves no key.
  void SetOnChange(Callback cb) { onChange_ = std::move(cb); }
  // Enter, Right (and l in vim mode).
  void SetOnSelect(Callback cb) { onSelect_ = std::move(cb); }
  // Left, q (and h in vim mode).
  void SetOnBack(std::function<void()> cb) { onBack_ = std::move(cb); }

  // The model index under the cursor, -1 when no item is shown.
  int64_t Current() const;
  // Rows shown (the filtered items), and the cursor among them.
  int64_t RowCount() const;
  int64_t Cursor() const { return cursor_; }
  int64_t Top() const { return top_; }
  // Moves the cursor to the row showing model index `index` (when shown); no callback.
  void MoveTo(int64_t index);
  // Scrolls so that row `top` comes first, as far as the cursor stays in view; no callback.
  void SetTop(int64_t top);
  const std::string& Filter() const { return prompt_.Text(); }
  // Typing a filter.
  bool Typing() const { return prompt_.IsOpen(); }
  // Drops the filter, keeping the cursor on the item it was on; false when there was none.
  bool ClearFilter();

  // The fewest characters of an item shown when it is cut to make room for its note.
  static constexpr int64_t kMinShownItem = 5;

  bool MoveBy(int64_t rows);
  bool PageDown();
  bool PageUp();

 private:
  int64_t ModelIndex(int64_t row) const;
  void ApplyFilter();
  void Changed();
  void KeepCursorInView();
  int64_t InnerRows() const { return h - 1; }
  std::string FramedTitle() const;
  void DrawRow(Terminal& t, int64_t index, int64_t row, CellStyle rowStyle) const;

  std::shared_ptr<const KeyListModel> model_;
  std::vector<int64_t> shown_;  // model indexes that pass the filter; unused without a filter
  bool filtered_ = false;
  int64_t cursor_ = 0;
  int64_t top_ = 0;
  std::string title_;
  bool vimMode_ = false;
  PromptLine prompt_;
  Callback onChange_;
  Callback onSelect_;
  std::function<void()> onBack_;
  std::string edgeNote_;
  CellStyle edgeNoteStyle_;
};

std::shared_ptr<KeyList> NewKeyList(const std::string& id, CellStyle style);

}  // namespace kelpo
