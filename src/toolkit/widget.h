// Widget: the interface of 29 operations every pane implements, and WidgetBase,
// which carries the common fields and the plain default accessors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/terminal/cell_style.h"
#include "platform/terminal/events.h"
#include "platform/terminal/terminal.h"
#include "toolkit/coord.h"
#include "toolkit/keymap.h"

namespace kelpo::toolkit {

using kelpo::CellStyle;
using kelpo::KeyEvent;
using kelpo::ResizeEvent;
using kelpo::Terminal;
using kelpo::TickEvent;

// Lets a container size, place, draw and feed keys to a pane without knowing its class. WidgetBase
// keeps the state behind these calls in protected fields, so a subclass overrides only what
// differs and may use the fields directly. Setters store values as given, with no range checks and
// no redraw. A widget is normally initialised, then sized and placed by its owner, then drawn.
class Widget {
 public:
  // Virtual so that deleting a pane through a Widget pointer also runs the destructor of its own
  // class.
  virtual ~Widget() = default;

  virtual bool Active() const = 0;
  virtual void Draw(Terminal& t) = 0;
  virtual bool Focusable() const = 0;
  virtual int64_t GetH() const = 0;
  virtual KeyMap& GetKeyMap() = 0;
  virtual Coord GetPos() const = 0;
  virtual int64_t GetW() const = 0;
  virtual int64_t GetX() const = 0;
  virtual int64_t GetY() const = 0;
  // Offers a key press; true when consumed.
  virtual bool HandleKey(const KeyEvent& ev) = 0;
  virtual void HandleResize(const ResizeEvent& ev) = 0;
  virtual void HandleTime(const TickEvent& ev) = 0;
  virtual std::string Id() const = 0;
  virtual void Init(const std::string& id, CellStyle style) = 0;
  virtual int64_t MinH() const = 0;
  virtual int64_t MinW() const = 0;
  virtual void SetActive(bool b) = 0;
  virtual void SetFocusable(bool b) = 0;
  virtual void SetH(int64_t h) = 0;
  virtual void SetKeyMap(KeyMap m) = 0;
  virtual void SetPos(Coord c) = 0;
  virtual void SetSize(Coord c) = 0;
  virtual void SetVisible(bool b) = 0;
  virtual void SetW(int64_t w) = 0;
  virtual void SetX(int64_t x) = 0;
  virtual void SetY(int64_t y) = 0;
  virtual bool Visible() const = 0;
  virtual int64_t WantH() const = 0;
  virtual int64_t WantW() const = 0;
};

using WidgetPtr = std::shared_ptr<Widget>;

// The plain defaults: accessors read and write the fields; HandleKey dispatches
// through the key map; HandleResize stores the size; Draw and HandleTime do nothing.
class WidgetBase : public Widget {
 public:
  bool Active() const override { return active; }
  void Draw(Terminal&) override {}
  bool Focusable() const override { return focusable; }
  int64_t GetH() const override { return h; }
  // Hands out the member itself, so bindings can be changed in place; the reference lasts only as
  // long as the widget.
  KeyMap& GetKeyMap() override { return keyMap; }
  Coord GetPos() const override { return {x, y}; }
  int64_t GetW() const override { return w; }
  int64_t GetX() const override { return x; }
  int64_t GetY() const override { return y; }
  // Looks at neither `active` nor `focusable`; a subclass that must ignore keys while inactive
  // checks that itself, as TopMenuLayout does.
  bool HandleKey(const KeyEvent& ev) override { return keyMap.Handle(ev); }
  // Only the size changes here; the owner sets the position separately.
  void HandleResize(const ResizeEvent& ev) override {
    w = ev.width;
    h = ev.height;
  }
  void HandleTime(const TickEvent&) override {}
  std::string Id() const override { return id; }
  // Replaces the key map, so bindings set earlier are lost. Active, focusable, position and size
  // keep their values.
  void Init(const std::string& newId, CellStyle newStyle) override {
    id = newId;
    style = newStyle;
    visible = true;
    keyMap = BlankKeyMap();
  }
  int64_t MinH() const override { return 0; }
  int64_t MinW() const override { return 0; }
  void SetActive(bool b) override { active = b; }
  void SetFocusable(bool b) override { focusable = b; }
  void SetH(int64_t n) override { h = n; }
  void SetKeyMap(KeyMap m) override { keyMap = std::move(m); }
  void SetPos(Coord c) override {
    x = c.X;
    y = c.Y;
  }
  // Here X is the width and Y the height. HandleResize is not called, so a subclass that lays out
  // children there does not learn of the new size.
  void SetSize(Coord c) override {
    w = c.X;
    h = c.Y;
  }
  void SetVisible(bool b) override { visible = b; }
  void SetW(int64_t n) override { w = n; }
  void SetX(int64_t n) override { x = n; }
  void SetY(int64_t n) override { y = n; }
  bool Visible() const override { return visible; }
  // By default a widget wants the size it already has, so the answer follows each resize; Text
  // overrides this with the size of its content.
  int64_t WantH() const override { return h; }
  int64_t WantW() const override { return w; }

 protected:
  std::string id;
  CellStyle style;
  int64_t x = 0;
  int64_t y = 0;
  int64_t w = 0;
  int64_t h = 0;
  bool active = false;
  // False until Init or SetVisible, so a widget that checks it draws nothing before then.
  bool visible = false;
  bool focusable = false;
  KeyMap keyMap;
};

}  // namespace kelpo::toolkit
