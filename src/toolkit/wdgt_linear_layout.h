// LinearLayout: the general container. Arranges its children in one column or one row,
// shares its length among them by weight, aligns each inside its share, draws them
// relative to its own position and cycles the focus among them with Tab and Backtab.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/layout_flags.h"
#include "toolkit/widget.h"

namespace kelpo::toolkit {

class LinearLayout;
using LinearLayoutPtr = std::shared_ptr<LinearLayout>;

class LinearLayout : public WidgetBase {
 public:
  LinearLayout() = default;
  // The key map's actions refer to this object, so a layout is never copied.
  LinearLayout(const LinearLayout&) = delete;
  LinearLayout& operator=(const LinearLayout&) = delete;

  // Resets every field to its zero value, then: visible, focusable, default flags 15,
  // and a key map binding Tab and Backtab to the focus actions.
  void Init(const std::string& id, CellStyle style) override;

  // Appends c, or moves it to the end keeping its weight (and flags, made explicit).
  void Add(const WidgetPtr& c);
  template <class... More>
  requires(std::convertible_to<More, WidgetPtr>&&...) void AddAll(const WidgetPtr& c,
                                                                  const More&... more) {
    Add(c);
    (Add(WidgetPtr(more)), ...);
  }
  void Delete(const WidgetPtr& c);
  // Removes the child at index i; an index outside the list changes nothing.
  void DeleteIndex(int64_t i);
  // Removes all children without laying out; totalWeight keeps its value until the next Add.
  void Clear();
  void SetWeight(const WidgetPtr& c, int64_t n);
  // 0 for a non-child; a stored weight of 0 reads as 1.
  int64_t GetWeight(const WidgetPtr& c) const;
  int64_t IndexOf(const WidgetPtr& c) const;
  bool Contains(const WidgetPtr& c) const { return IndexOf(c) >= 0; }
  // Sets the bits of f in c's own flags, starting from 0 when c has none yet.
  void AddFlag(const WidgetPtr& c, LayoutFlag f);
  // Clears the bits of f in c's own flags; a child without flags of its own is unchanged.
  void RemoveFlag(const WidgetPtr& c, LayoutFlag f);

  // Inserts c before index i (clamped to the list), or moves it there if it is a child,
  // keeping its weight and flags.
  void Insert(const WidgetPtr& c, int64_t i);
  // Puts replacement in old's place with old's weight and flags; false when old is not a
  // child or replacement is empty. A replacement that is already a child is moved.
  bool Replace(const WidgetPtr& old, const WidgetPtr& replacement);
  // The first child with this id, searching nested linear layouts depth first; null if none.
  WidgetPtr FindById(const std::string& childId) const;
  // The first active child, or null.
  WidgetPtr GetActiveWidget() const;
  // The index of the first active child, or -1.
  int64_t GetActiveWidgetIdx() const;
  // Gives c the focus among the children (every other child is deactivated);
  // false when c is not a child.
  bool ActivateWidget(const WidgetPtr& c);
  int64_t WidgetCount() const { return static_cast<int64_t>(widgets.size()); }
  const std::vector<WidgetPtr>& Widgets() const { return widgets; }

  // Settings take effect at the next resize or change of children.
  void SetOrientation(LinearLayoutOrient o) { orientation = o; }
  LinearLayoutOrient GetOrientation() const { return orientation; }
  void SetStacked(bool b) { stacked = b; }
  bool Stacked() const { return stacked; }
  void SetBordered(bool b) { insetBorder = b; }
  bool Bordered() const { return insetBorder; }
  void SetTabDisabled(bool b) { disableTab = b; }
  bool TabDisabled() const { return disableTab; }
  void SetDefaultFlags(LayoutFlag f) { defFlags = f; }
  LayoutFlag DefaultFlags() const { return defFlags; }
  int64_t TotalWeight() const { return totalWeight; }

  void SetLogger(std::function<void(const std::string&)> fn) { logger = std::move(fn); }
  // Passes the message to the logger, if one is set.
  void Log(const std::string& message) const;

  // Move the focus to the next (previous) focusable child after (before) the active one;
  // false when the walk runs past the last (first) child.
  bool ActivateNext();
  bool ActivatePrev();

  void HandleResize(const ResizeEvent& ev) override;
  void Draw(Terminal& t) override;
  bool HandleKey(const KeyEvent& ev) override;
  void HandleTime(const TickEvent& ev) override;
  void SetActive(bool b) override;
  int64_t MinW() const override;
  int64_t MinH() const override;
  // Like MinW and MinH, from the children's wanted sizes.
  int64_t WantW() const override;
  int64_t WantH() const override;

 private:
  bool TabAction();
  bool BacktabAction();
  void RecomputeTotal();
  void Relayout();
  int64_t Share(const Widget& c) const;
  // The weighted part of c before its minimum is applied (the minimum when stacked).
  int64_t WeightedShare(const Widget& c) const;
  // The last child, raised to its minimum past the layout's end, gets what is left instead.
  void FitLastChild(Widget& c);
  void SizeChild(Widget& c);
  void PlaceChild(const std::vector<WidgetPtr>& list, size_t index);
  LayoutFlag FlagsOf(const Widget& c) const;
  int64_t Find(const Widget* c) const;

  LinearLayoutOrient orientation = LinearLayoutVertical;
  std::vector<WidgetPtr> widgets;
  std::unordered_map<const Widget*, LayoutFlag> layoutFlags;
  std::unordered_map<const Widget*, int64_t> layoutWeights;
  int64_t totalWeight = 0;
  LayoutFlag defFlags = 0;
  bool stacked = false;
  bool disableTab = false;
  bool insetBorder = false;
  std::function<void(const std::string&)> logger;
};

LinearLayoutPtr NewLinearLayout(const std::string& id, CellStyle style);

}  // namespace kelpo::toolkit
