// SimpleListWithHelp: a SimpleList filling the box with a strip of help lines along its
// bottom edge, shown only while the list is active. Nearly everything is passed on to
// the inner list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/wdgt_simple_list.h"
#include "toolkit/wdgt_text.h"
#include "toolkit/widget.h"

namespace kelpo {

class SimpleListWithHelp : public toolkit::WidgetBase {
 public:
  // Sets id, style and visible; makes the list "<id>.list" and the help strip "<id>.help".
  void Init(const std::string& newId, CellStyle newStyle) override;
  // Draws the list, then the help strip, offset by the composite's position.
  void Draw(Terminal& t) override;
  bool HandleKey(const KeyEvent& ev) override { return list->HandleKey(ev); }
  // Stores the size and splits it: the help strip gets its lines' height at the bottom
  // (one column in) while the list is active, the list the rest.
  void HandleResize(const ResizeEvent& ev) override;
  bool Active() const override { return list->Active(); }
  // Sets the list's activity and shows the help strip exactly while it is active; the
  // split itself changes at the next resize.
  void SetActive(bool a) override;
  bool Focusable() const override { return list->Focusable(); }
  void SetFocusable(bool b) override { list->SetFocusable(b); }
  toolkit::KeyMap& GetKeyMap() override { return list->GetKeyMap(); }
  void SetKeyMap(toolkit::KeyMap m) override { list->SetKeyMap(std::move(m)); }
  int64_t MinW() const override;
  int64_t MinH() const override { return 4 + help->MinH(); }

  void SetBorder(const toolkit::BorderRunes& runes) { list->SetBorder(runes); }
  void ClearBorder() { list->ClearBorder(); }
  void SetTitle(std::string text) { list->SetTitle(std::move(text)); }
  // Replaces the items; the cursor stays where it is.
  void SetList(std::vector<std::string> items) { list->SetList(std::move(items)); }
  void SetOnChange(toolkit::ListCallback cb) { list->SetOnChange(std::move(cb)); }
  void SetOnSelect(toolkit::ListCallback cb) { list->SetOnSelect(std::move(cb)); }
  void SetVimMode(bool on) { list->SetVimMode(on); }
  void SetCursorWrap(bool on) { list->SetCursorWrap(on); }
  // Empties the list's items and item styles.
  void Clear() { list->Clear(); }
  void Add(std::string item) { list->Add(std::move(item)); }
  void Remove(const std::string& item) { list->Remove(item); }
  const std::vector<std::string>& GetAllItems() const { return list->GetAllItems(); }
  std::string GetSelectedItem() const { return list->GetSelectedItem(); }
  int64_t SelectedIndex() const { return list->SelectedIndex(); }
  void SetSelectedIndex(int64_t index) { list->SetSelectedIndex(index); }
  bool MoveUp() { return list->MoveUp(); }
  bool MoveDown() { return list->MoveDown(); }
  template <class... Args>
  void Log(std::string_view format, const Args&... args) {
    list->Log(format, args...);
  }

  // The help text, lines separated by line feeds; a new text is laid out at the next resize.
  void SetHelp(const std::string& text) { help->SetText(text); }
  const std::string& GetHelp() const { return help->GetText(); }

  toolkit::SimpleList& List() { return *list; }
  toolkit::Text& HelpStrip() { return *help; }

 private:
  std::shared_ptr<toolkit::SimpleList> list;
  toolkit::TextPtr help;
};

std::shared_ptr<SimpleListWithHelp> NewSimpleListWithHelp(const std::string& id, CellStyle style);

}  // namespace kelpo
