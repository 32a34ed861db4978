// SimpleList: a scrollable list of text items with a highlighted cursor item, an
// optional (titled) border, page and vim-mode keys, and change/select callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/helpers/borders.h"
#include "toolkit/printf_format.h"
#include "toolkit/widget.h"

namespace kelpo::toolkit {

// Called with an item's index and text; the result tells whether the key is consumed.
using ListCallback = std::function<bool(int64_t, const std::string&)>;
using ListLogger = std::function<void(const std::string&)>;

class SimpleList : public WidgetBase {
 public:
  SimpleList() = default;
  // The key bindings capture the list itself, so it is neither copied nor moved.
  SimpleList(const SimpleList&) = delete;
  SimpleList& operator=(const SimpleList&) = delete;

  // Sets id, style and focusable, builds the key map and empties the item styles.
  // Leaves `visible` as it was (false for a new list).
  void Init(const std::string& newId, CellStyle newStyle) override;
  void Draw(Terminal& t) override;
  // Dispatches through the key map only while active and focusable.
  bool HandleKey(const KeyEvent& ev) override;
  int64_t MinW() const override;
  int64_t MinH() const override { return 4; }

  // An empty set removes the border; any other is padded to 15 runes.
  void SetBorder(const BorderRunes& runes);
  void ClearBorder() { border.clear(); }
  const BorderRunes& GetBorder() const { return border; }
  void SetTitle(std::string text) { title = std::move(text); }
  const std::string& Title() const { return title; }
  // Replaces the items; the cursor is left where it is, even past the end.
  void SetList(std::vector<std::string> items) { list = std::move(items); }
  void SetOnChange(ListCallback cb) { onChange = std::move(cb); }
  void SetOnSelect(ListCallback cb) { onSelect = std::move(cb); }
  void SetVimMode(bool on) { vimMode = on; }
  bool VimMode() const { return vimMode; }
  void SetCursorWrap(bool on) { cursorWrap = on; }
  bool CursorWrap() const { return cursorWrap; }
  // Empties the items and their styles; the cursor keeps its value.
  void Clear();

  void Add(std::string item) { list.push_back(std::move(item)); }
  // Removes the first item equal to `item`; styles of later items move up with them.
  // The cursor is not moved.
  void Remove(const std::string& item);
  // Replaces the text of an existing item; an index outside the items is ignored.
  void SetItem(int64_t index, std::string item);
  // A style used instead of the list's own for one item (active or not).
  void SetItemStyle(int64_t index, CellStyle s) { itemsStyle[index] = s; }
  const std::map<int64_t, CellStyle>& GetAllItemStyles() const { return itemsStyle; }
  const std::vector<std::string>& GetAllItems() const { return list; }
  // The cursor item, or the empty text when the cursor lies outside the items.
  std::string GetSelectedItem() const;
  int64_t SelectedIndex() const { return cursor; }
  // Moves the cursor, limited to the items (0 for an empty list); no callback is called.
  void SetSelectedIndex(int64_t index);

  // Cursor moves; each returns whether the key that asked for it is consumed.
  bool MoveUp();
  bool MoveDown();
  bool PageUp();
  bool PageDn();

  void SetLogger(ListLogger l) { logger = std::move(l); }
  // Passes a printf-style formatted message to the logger, if one is set.
  template <class... Args>
  void Log(std::string_view format, const Args&... args) {
    if (logger) logger(FormatPrintf(format, args...));
  }

 private:
  bool Select();
  void NotifyChange();
  int64_t LastIndex() const;
  bool ValidIndex(int64_t i) const { return i >= 0 && i < static_cast<int64_t>(list.size()); }

  std::string title;
  BorderRunes border;
  int64_t cursor = 0;
  bool cursorWrap = false;
  std::vector<std::string> list;
  std::map<int64_t, CellStyle> itemsStyle;
  ListCallback onChange;
  ListCallback onSelect;
  bool vimMode = false;
  ListLogger logger;
};

std::shared_ptr<SimpleList> NewSimpleList(const std::string& id, CellStyle style);

}  // namespace kelpo::toolkit
