// LinearLayout: weighted shares, placement by alignment flags, drawing relative to the
// layout, key routing to the active child and focus cycling.
#include "toolkit/wdgt_linear_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "toolkit/helpers/borders.h"

namespace kelpo::toolkit {

namespace {

// Keeps an ordered list of children plus two maps, keyed by child pointer, that hold their weights
// and own flags. Add, Insert, Replace, DeleteIndex and SetWeight finish in Relayout, which sums
// the weights and replays HandleResize with the stored size. That pass sizes and places the
// children in list order, each position building on the ones before it, then trims the last child.
// Positions are relative to the layout, and Draw supplies the origin. Keys reach the active child
// first and the layout's own Tab and Backtab bindings second.
constexpr LayoutFlag kDefaultFlags = AlignHCenter | AlignVCenter;
constexpr LayoutFlag kStackedVerticalFlags = AlignHLeft | AlignVTop;

// Truncates toward zero; values beyond the integer range saturate and NaN gives 0.
int64_t TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  // Slightly below 2^63, because converting a double outside the int64_t range is undefined
  // behaviour; anything from here up saturates instead.
  constexpr double kLimit = 9.2e18;
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  if (v <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(v));
}

}  // namespace

void LinearLayout::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  orientation = LinearLayoutVertical;
  x = y = w = h = 0;
  widgets.clear();
  layoutFlags.clear();
  layoutWeights.clear();
  totalWeight = 0;
  defFlags = kDefaultFlags;
  stacked = false;
  active = false;
  visible = true;
  focusable = true;
  disableTab = false;
  insetBorder = false;
  // The actions capture this, so they are valid only for this object at this address.
  keyMap = NewKeyMap({
      NewKey(BuildEK(KeyTab), [this](const KeyEvent&) { return TabAction(); }),
      NewKey(BuildEK(KeyBacktab), [this](const KeyEvent&) { return BacktabAction(); }),
  });
  // Init also drops the logger, the children and the settings, so set all of these after it, not
  // before.
  logger = nullptr;
}

// Matches by pointer identity, not by id, so two children sharing an id stay distinct.
int64_t LinearLayout::Find(const Widget* c) const {
  if (c == nullptr) return -1;
  for (size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i].get() == c) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t LinearLayout::IndexOf(const WidgetPtr& c) const { return Find(c.get()); }

void LinearLayout::RecomputeTotal() {
  totalWeight = 0;
  for (const auto& [child, weight] : layoutWeights) totalWeight += weight;
}

// The total must be fresh before the resize, since WeightedShare divides by it. A layout not yet
// given a size runs the same pass with length 0, where each child falls back to its minimum.
void LinearLayout::Relayout() {
  RecomputeTotal();
  HandleResize(Coord{w, h}.ResizeEvent());
}

void LinearLayout::Add(const WidgetPtr& c) {
  // A layout holding itself would recurse without end when resized, drawn or measured.
  if (!c || c.get() == this) return;
  const Widget* key = c.get();
  if (Contains(c)) {
    // Flags and weight are copied out first because Delete erases both entries. A child that had
    // no flags comes back with an explicit 0, so FlagsOf no longer gives it the defaults.
    const auto flag = layoutFlags.find(key);
    const LayoutFlag keptFlags = flag == layoutFlags.end() ? LayoutFlag(0) : flag->second;
    const int64_t keptWeight = layoutWeights[key];
    Delete(c);
    layoutFlags[key] = keptFlags;
    layoutWeights[key] = keptWeight;
  }
  widgets.push_back(c);
  // Adds weight 1 for a new child only; a weight just restored for a moved child stays.
  layoutWeights.try_emplace(key, 1);
  Relayout();
}

void LinearLayout::Delete(const WidgetPtr& c) {
  const int64_t i = IndexOf(c);
  if (i < 0) return;
  DeleteIndex(i);
  layoutFlags.erase(c.get());
  layoutWeights.erase(c.get());
}

void LinearLayout::DeleteIndex(int64_t i) {
  if (i < 0 || i >= WidgetCount()) return;
  // Holds the child beyond the erase, so its pointer can still serve as the key for both maps.
  const WidgetPtr removed = widgets[static_cast<size_t>(i)];
  widgets.erase(widgets.begin() + i);
  layoutFlags.erase(removed.get());
  layoutWeights.erase(removed.get());
  Relayout();
}

// The stored width and height stay, so the next Add lays out into the same area.
void LinearLayout::Clear() {
  widgets.clear();
  layoutFlags = {};
  layoutWeights = {};
}

void LinearLayout::SetWeight(const WidgetPtr& c, int64_t n) {
  // Without this check operator[] would create an entry for a stranger, and RecomputeTotal would
  // count its weight.
  if (!Contains(c)) return;
  layoutWeights[c.get()] = n;
  Relayout();
}

int64_t LinearLayout::GetWeight(const WidgetPtr& c) const {
  if (!Contains(c)) return 0;
  const auto it = layoutWeights.find(c.get());
  const int64_t n = it == layoutWeights.end() ? 0 : it->second;
  return n == 0 ? 1 : n;
}

void LinearLayout::AddFlag(const WidgetPtr& c, LayoutFlag f) {
  if (!Contains(c)) return;
  // The first flag added ends the child's use of the default flags altogether: it starts from 0,
  // not from defFlags. No layout runs here, so the change shows at the next pass.
  auto [it, inserted] = layoutFlags.try_emplace(c.get(), 0);
  it->second = it->second.Add(f);
}

void LinearLayout::RemoveFlag(const WidgetPtr& c, LayoutFlag f) {
  if (!Contains(c)) return;
  const auto it = layoutFlags.find(c.get());
  // Removing the last bit leaves an entry of 0, which still overrides the defaults.
  if (it != layoutFlags.end()) it->second = it->second.Remove(f);
}

void LinearLayout::Insert(const WidgetPtr& c, int64_t i) {
  if (!c || c.get() == this) return;
  const Widget* key = c.get();
  int64_t weight = 1;
  // Stays empty for a child without flags of its own, so that the move keeps it on the defaults
  // rather than on an explicit 0.
  std::optional<LayoutFlag> flags;
  const int64_t current = IndexOf(c);
  if (current >= 0) {
    weight = layoutWeights[key];
    if (const auto it = layoutFlags.find(key); it != layoutFlags.end()) flags = it->second;
    widgets.erase(widgets.begin() + current);
  }
  // The index counts in the list after c has been taken out: with A, B, C, inserting A at 2 gives
  // B, C, A. A negative index means the front, one too large the end.
  const int64_t at = std::clamp<int64_t>(i, 0, WidgetCount());
  widgets.insert(widgets.begin() + at, c);
  layoutWeights[key] = weight;
  if (flags) {
    layoutFlags[key] = *flags;
  } else {
    layoutFlags.erase(key);
  }
  Relayout();
}

bool LinearLayout::Replace(const WidgetPtr& old, const WidgetPtr& replacement) {
  if (!replacement || replacement.get() == this || !Contains(old)) return false;
  if (old.get() == replacement.get()) return true;
  // A replacement that is already a child gives up its old place, weight and flags before it takes
  // over those of old.
  if (const int64_t j = IndexOf(replacement); j >= 0) {
    widgets.erase(widgets.begin() + j);
    layoutFlags.erase(replacement.get());
    layoutWeights.erase(replacement.get());
  }
  // Looked up only now, as the erase above may have shifted old: replacing C by A in A, B, C first
  // leaves B, C, so the index is 1 and the result B, A.
  const auto i = static_cast<size_t>(IndexOf(old));
  widgets[i] = replacement;
  layoutWeights[replacement.get()] = layoutWeights[old.get()];
  layoutWeights.erase(old.get());
  if (const auto it = layoutFlags.find(old.get()); it != layoutFlags.end()) {
    layoutFlags[replacement.get()] = it->second;
    layoutFlags.erase(old.get());
  }
  Relayout();
  return true;
}

WidgetPtr LinearLayout::FindById(const std::string& childId) const {
  for (const auto& c : widgets) {
    if (c->Id() == childId) return c;
    // Descends before trying the next sibling, so a match nested in an earlier child wins over a
    // later direct child. Containers of other types are not searched.
    if (const auto* nested = dynamic_cast<const LinearLayout*>(c.get())) {
      if (WidgetPtr found = nested->FindById(childId)) return found;
    }
  }
  return nullptr;
}

WidgetPtr LinearLayout::GetActiveWidget() const {
  const int64_t i = GetActiveWidgetIdx();
  return i < 0 ? nullptr : widgets[static_cast<size_t>(i)];
}

int64_t LinearLayout::GetActiveWidgetIdx() const {
  for (size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i]->Active()) return static_cast<int64_t>(i);
  }
  return -1;
}

bool LinearLayout::ActivateWidget(const WidgetPtr& c) {
  if (!Contains(c)) return false;
  // SetActive is virtual and may change this layout's children, so the walk uses a copy. The
  // layout's own active flag is not touched, and HandleKey still refuses keys while that is false.
  const std::vector<WidgetPtr> list = widgets;
  for (const auto& other : list) {
    if (other.get() != c.get() && other->Active()) other->SetActive(false);
  }
  c->SetActive(true);
  return true;
}

void LinearLayout::Log(const std::string& message) const {
  if (logger) logger(message);
}

// Layout pass.

int64_t LinearLayout::WeightedShare(const Widget& c) const {
  const bool vertical = orientation == LinearLayoutVertical;
  const int64_t minimum = vertical ? c.MinH() : c.MinW();
  if (stacked) return minimum;
  const auto it = layoutWeights.find(&c);
  int64_t n = it == layoutWeights.end() ? 0 : it->second;
  if (n == 0) n = 1;
  // Weights adding up to nothing leave no length to share out.
  if (totalWeight <= 0) return minimum;
  const int64_t length = vertical ? h : w;
  const double part = static_cast<double>(n) / static_cast<double>(totalWeight);
  // With length 40 and weights 1 and 3 the parts are 10 and 30, returned as 9 and 29. The cell
  // taken off each is the gap PlaceChild leaves: the children start at 0 and 10, and the second
  // ends at 39.
  const int64_t result = TruncToInt(static_cast<double>(length) * part);
  // The lowest value is returned as it is, because subtracting 1 from it would overflow.
  return result == std::numeric_limits<int64_t>::min() ? result : result - 1;
}

int64_t LinearLayout::Share(const Widget& c) const {
  if (Find(&c) < 0) return 0;
  const bool vertical = orientation == LinearLayoutVertical;
  const int64_t minimum = vertical ? c.MinH() : c.MinW();
  const int64_t share = WeightedShare(c);
  // Raising to the minimum can make the shares add up to more than the length; FitLastChild
  // corrects this for the last child only.
  return share < minimum ? minimum : share;
}

void LinearLayout::FitLastChild(Widget& c) {
  // Only a minimum larger than the child's own weighted part moves it past the end here;
  // a child pushed there by an earlier child's minimum, or starting past the end, keeps its
  // share as the weighted arithmetic gives it.
  if (stacked) return;
  const bool vertical = orientation == LinearLayoutVertical;
  const int64_t length = vertical ? h : w;
  const int64_t start = vertical ? c.GetY() : c.GetX();
  const int64_t size = vertical ? c.GetH() : c.GetW();
  const int64_t minimum = vertical ? c.MinH() : c.MinW();
  // With height 10, equal weights, no border and minimums 1 and 8, both weighted parts are 4. The
  // second child starts at 5, is raised to 8 and would end at 13, so it is offered the remaining
  // 5.
  if (WeightedShare(c) >= minimum || start >= length || start + size <= length) return;
  const int64_t left = length - start;
  if (vertical) {
    c.HandleResize(Coord{c.GetW(), left}.ResizeEvent());
  } else {
    c.HandleResize(Coord{left, c.GetH()}.ResizeEvent());
  }
  // Sized anew, the child is placed again where it stood, across the layout as before.
  c.SetPos(vertical ? Coord{c.GetX(), start} : Coord{start, c.GetY()});
}

LayoutFlag LinearLayout::FlagsOf(const Widget& c) const {
  // Own flags replace the defaults as a whole; the two are never merged.
  if (const auto it = layoutFlags.find(&c); it != layoutFlags.end()) return it->second;
  if (orientation == LinearLayoutVertical && stacked) return kStackedVerticalFlags;
  return defFlags;
}

void LinearLayout::SizeChild(Widget& c) {
  const int64_t share = Share(c);
  if (orientation == LinearLayoutVertical) {
    // Across the layout a child is offered the full extent, or just its minimum when stacked.
    c.HandleResize(Coord{stacked ? c.MinW() : w, share}.ResizeEvent());
  } else {
    c.HandleResize(Coord{share, stacked ? c.MinH() : h}.ResizeEvent());
  }
}

void LinearLayout::PlaceChild(const std::vector<WidgetPtr>& list, size_t index) {
  Widget& c = *list[index];
  const bool vertical = orientation == LinearLayoutVertical;
  int64_t p = 0;
  // The last visible predecessor decides the start, by where it really ended and not by its share.
  // A child that stays smaller than its share and sits at the near edge therefore draws its
  // followers closer.
  for (size_t j = 0; j < index; ++j) {
    const Widget& before = *list[j];
    if (before.Visible()) {
      p = vertical ? before.GetY() + before.GetH() : before.GetX() + before.GetW();
    }
  }
  if (index > 0) p += 1;

  const LayoutFlag flags = FlagsOf(c);
  const int64_t share = Share(c);
  const int64_t size = vertical ? c.GetH() : c.GetW();
  // There is room to align only if the child took less than it was offered. With share 9 and size
  // 4, the far edge moves it by 5 and the middle by 2.
  if (share > size) {
    const int64_t align = vertical ? int64_t{flags.AlignV()} : int64_t{flags.AlignH()};
    const int64_t far = vertical ? AlignVBottom : AlignHRight;
    const int64_t middle = vertical ? AlignVCenter : AlignHCenter;
    if (align == far) {
      p += share - size;
    } else if (align == middle) {
      // Each half truncates by itself: share 8 and size 3 give 4 - 1 = 3.
      p += share / 2 - size / 2;
    }
  }

  int64_t q = 0;
  if (vertical) {
    if (w > c.GetW()) {
      // Halving in double truncates once, at the end: width 8 and child 3 give 4 - 1.5 = 2.5,
      // hence 2. A child as wide as the layout or wider stays at 0.
      q = TruncToInt(static_cast<double>(w) * 0.5 - static_cast<double>(c.GetW()) * 0.5);
    }
  } else if (h > c.GetH()) {
    const int64_t align = flags.AlignV();
    if (align == AlignVBottom) {
      q = h - c.GetH();
    } else if (align == AlignVCenter) {
      q = TruncToInt(static_cast<double>(h) * 0.5 - static_cast<double>(c.GetH()) * 0.5);
    }
  }

  if (insetBorder) {
    p += 1;
    q += 1;
  }
  c.SetPos(vertical ? Coord{q, p} : Coord{p, q});
}

void LinearLayout::HandleResize(const ResizeEvent& ev) {
  w = ev.width;
  h = ev.height;
  // The new size is stored even for an unknown orientation, but the children are then left alone.
  if (orientation != LinearLayoutVertical && orientation != LinearLayoutHorizontal) return;
  // A snapshot, so that a child changing this layout while it is resized cannot
  // invalidate the walk.
  const std::vector<WidgetPtr> list = widgets;
  for (size_t i = 0; i < list.size(); ++i) {
    // Sizing comes first because PlaceChild compares the size the child took with its share, and
    // reads the final positions of the children before it.
    SizeChild(*list[i]);
    PlaceChild(list, i);
  }
  if (!list.empty()) FitLastChild(*list.back());
}

// Drawing, keys and ticks.

void LinearLayout::Draw(Terminal& t) {
  if (!visible) return;
  // Drawn before the children, so they paint over it wherever they overlap.
  if (insetBorder) Border(x, y, x + w, y + h, BRD_CSIMPLE, style, t);
  const Coord origin{x, y};
  const std::vector<WidgetPtr> list = widgets;
  for (const auto& c : list) origin.DrawOffset(*c, t);
}

bool LinearLayout::HandleKey(const KeyEvent& ev) {
  // Despite its name, disableTab stops every key here, including those meant for the active child.
  if (!active || disableTab) return false;
  // Asking the child first lets a nested layout cycle its own children. When its walk runs off the
  // end it returns false, and the same Tab then moves the focus on in this layout.
  if (const WidgetPtr child = GetActiveWidget()) {
    if (child->HandleKey(ev)) return true;
  }
  return keyMap.Handle(ev);
}

void LinearLayout::HandleTime(const TickEvent& ev) {
  const std::vector<WidgetPtr> list = widgets;
  for (const auto& c : list) c->HandleTime(ev);
}

void LinearLayout::SetActive(bool b) {
  active = b;
  // Deactivating leaves the child's own active flag set, so a later activation returns to the same
  // child.
  if (!b || widgets.empty()) return;
  WidgetPtr target = GetActiveWidget();
  if (!target) target = widgets.front();
  // Repeated even for a child already active, so that a nested layout passes the activation on to
  // a child of its own.
  target->SetActive(true);
}

namespace {

// The size of the children together along one axis: summed along the layout's orientation,
// the largest across it. `along` tells whether `size` measures the orientation's axis.
int64_t Combined(const std::vector<WidgetPtr>& widgets, LinearLayoutOrient orientation,
                 LinearLayoutOrient along, int64_t (Widget::*size)() const) {
  int64_t out = 0;
  for (const auto& c : widgets) {
    if (orientation == along) {
      // The member pointer still dispatches virtually, so a nested layout answers with the
      // combined size of its own children.
      out += ((*c).*size)();
    } else if (orientation == LinearLayoutVertical || orientation == LinearLayoutHorizontal) {
      // An unknown orientation leaves the result 0, in line with HandleResize, which then arranges
      // nothing.
      out = std::max(out, ((*c).*size)());
    }
  }
  return out;
}

}  // namespace

int64_t LinearLayout::MinW() const {
  return Combined(widgets, orientation, LinearLayoutHorizontal, &Widget::MinW);
}

int64_t LinearLayout::MinH() const {
  return Combined(widgets, orientation, LinearLayoutVertical, &Widget::MinH);
}

int64_t LinearLayout::WantW() const {
  return Combined(widgets, orientation, LinearLayoutHorizontal, &Widget::WantW);
}

int64_t LinearLayout::WantH() const {
  return Combined(widgets, orientation, LinearLayoutVertical, &Widget::WantH);
}

// Focus.

bool LinearLayout::TabAction() {
  // With no active child ActivateNext would find no starting point, so the loop below begins at
  // the first focusable child instead.
  if (widgets.empty() || GetActiveWidget()) return ActivateNext();
  const std::vector<WidgetPtr> list = widgets;
  for (const auto& c : list) {
    if (c->Focusable()) {
      c->SetActive(true);
      return true;
    }
  }
  return false;
}

bool LinearLayout::BacktabAction() {
  if (widgets.empty() || GetActiveWidget()) return ActivatePrev();
  const std::vector<WidgetPtr> list = widgets;
  // Starts from the end, so Backtab without an active child enters at the last focusable one.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if ((*it)->Focusable()) {
      (*it)->SetActive(true);
      return true;
    }
  }
  return false;
}

bool LinearLayout::ActivateNext() {
  const std::vector<WidgetPtr> list = widgets;
  bool marker = false;
  for (const auto& c : list) {
    // Tested before the active check, so the child losing the focus is not picked again. With A
    // active, B not focusable and C focusable, A is switched off, B passed over and C switched on.
    if (marker && c->Focusable()) {
      c->SetActive(true);
      return true;
    }
    if (c->Active()) {
      c->SetActive(false);
      marker = true;
    }
  }
  // No wrap here: past the last child, the old one is already inactive and none is active. The
  // next Tab to reach TabAction starts again at the first focusable child.
  return false;
}

bool LinearLayout::ActivatePrev() {
  const std::vector<WidgetPtr> list = widgets;
  bool marker = false;
  // The same walk as ActivateNext, run from the back.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const WidgetPtr& c = *it;
    if (marker && c->Focusable()) {
      c->SetActive(true);
      return true;
    }
    if (c->Active()) {
      c->SetActive(false);
      marker = true;
    }
  }
  return false;
}

LinearLayoutPtr NewLinearLayout(const std::string& id, CellStyle style) {
  auto l = std::make_shared<LinearLayout>();
  // Needed before use: a layout that is only constructed has default flags 0 instead of the
  // centring ones, and its focus actions are not yet bound to keys.
  l->Init(id, style);
  return l;
}

}  // namespace kelpo::toolkit
