// BlankWidget: an inert placeholder that draws nothing, takes no key, ignores moves
// and reports no size, only the size it asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/widget.h"

namespace kelpo::toolkit {

class BlankWidget : public Widget {
 public:
  BlankWidget() = default;
  explicit BlankWidget(std::string newId) : id(std::move(newId)), keyMap(BlankKeyMap()) {}

  bool Active() const override { return false; }
  void Draw(Terminal&) override {}
  bool Focusable() const override { return false; }
  int64_t GetH() const override { return 0; }
  KeyMap& GetKeyMap() override { return keyMap; }
  Coord GetPos() const override { return {x, y}; }
  int64_t GetW() const override { return 0; }
  int64_t GetX() const override { return x; }
  int64_t GetY() const override { return y; }
  bool HandleKey(const KeyEvent&) override { return false; }
  void HandleResize(const ResizeEvent&) override {}
  void HandleTime(const TickEvent&) override {}
  std::string Id() const override { return id; }
  // Stores the id and gives the widget an empty key map; it keeps no style.
  void Init(const std::string& newId, CellStyle) override {
    id = newId;
    keyMap = BlankKeyMap();
  }
  int64_t MinH() const override { return 0; }
  int64_t MinW() const override { return 0; }
  void SetActive(bool) override {}
  void SetFocusable(bool) override {}
  void SetH(int64_t) override {}
  void SetKeyMap(KeyMap m) override { keyMap = std::move(m); }
  void SetPos(Coord) override {}
  void SetSize(Coord) override {}
  void SetVisible(bool) override {}
  void SetW(int64_t) override {}
  void SetX(int64_t n) override { x = n; }
  void SetY(int64_t n) override { y = n; }
  bool Visible() const override { return true; }
  int64_t WantH() const override { return wantH; }
  int64_t WantW() const override { return wantW; }

  void SetWantW(int64_t n) { wantW = n; }
  void SetWantH(int64_t n) { wantH = n; }

 private:
  std::string id;
  int64_t x = 0;
  int64_t y = 0;
  KeyMap keyMap;
  int64_t wantH = 0;
  int64_t wantW = 0;
};

using BlankWidgetPtr = std::shared_ptr<BlankWidget>;

// A placeholder with the given id and an empty key map; runs no Init.
BlankWidgetPtr NewBlankWidget(const std::string& id);

}  // namespace kelpo::toolkit
