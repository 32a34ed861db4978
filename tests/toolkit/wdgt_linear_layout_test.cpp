// LinearLayout: weighted shares and positions, alignment, the inset border, drawing
// through nested offsets, key routing, focus cycling across nesting, and child management.
#include "toolkit/wdgt_linear_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/borders.h"

namespace kelpo::toolkit {
namespace {

// Shared by the probes and layouts; the border test also expects the frame cells to carry exactly
// this style.
const CellStyle kStyle = DefaultAppStyle();

// A leaf that paints its mark at its top-left cell, with a settable minimum size,
// optionally a fixed size it keeps whatever it is offered, and counters of what it got.
class Probe : public WidgetBase {
 public:
  // Focusable is switched on here, so a test that wants a child skipped by Tab has to turn it off
  // with SetFocusable(false).
  Probe(std::string probeId, char32_t m) : mark(m) {
    Init(probeId, kStyle);
    focusable = true;
  }
  // Paints at the stored x and y without adding an offset. The mark therefore appears in the right
  // cell of a nested layout only if the layout has accounted for its own position by the time it
  // draws the child.
  void Draw(Terminal& t) override {
    if (visible) t.SetContent(x, y, mark, {}, style);
  }
  // Counts and records every offer, even for a fixed probe. Only the base call is skipped when
  // fixed, which keeps w and h as Fix left them while the layout still works with the share it
  // offered.
  void HandleResize(const ResizeEvent& ev) override {
    ++resizes;
    offered = {ev.width, ev.height};
    if (!fixed) WidgetBase::HandleResize(ev);
  }
  void HandleTime(const TickEvent&) override { ++ticks; }
  // The key is recorded before the base class decides whether it is consumed, so keys also shows
  // the ones the child saw and let pass.
  bool HandleKey(const KeyEvent& ev) override {
    keys.push_back(ev.Key());
    return WidgetBase::HandleKey(ev);
  }
  int64_t MinW() const override { return minW; }
  int64_t MinH() const override { return minH; }

  // Keeps the size (w, h) from now on.
  void Fix(int64_t fw, int64_t fh) {
    // The fields are written directly, so a layout that already holds the probe is not told. Call
    // this before adding the probe, or resize the layout afterwards.
    fixed = true;
    w = fw;
    h = fh;
  }

  char32_t mark;
  // Read through MinW and MinH whenever the layout sizes its children. Changing either field does
  // not trigger a new sizing by itself, which is why the tests set them before Add.
  int64_t minW = 0;
  int64_t minH = 0;
  bool fixed = false;
  int resizes = 0;
  int ticks = 0;
  // The last size passed to HandleResize. It differs from GetW and GetH once the probe is fixed.
  Coord offered;
  std::vector<int64_t> keys;
};

using ProbePtr = std::shared_ptr<Probe>;

ProbePtr NewProbe(const std::string& id, char32_t mark = U'#') {
  return std::make_shared<Probe>(id, mark);
}

KeyEvent Press(int64_t code) { return KeyEvent(code, 0, ModNone); }

// Gives the layout its size while it is still empty. Add and SetWeight then size and place the
// children at once, so most tests can check geometry without another resize.
LinearLayoutPtr Layout(LinearLayoutOrient o, int64_t w, int64_t h) {
  auto l = NewLinearLayout("l", kStyle);
  l->SetOrientation(o);
  l->HandleResize(NewResizeEvent(w, h));
  return l;
}

TEST(LinearLayoutTest, InitDefaults) {
  auto l = NewLinearLayout("home.layout", kStyle);
  EXPECT_EQ(l->Id(), "home.layout");
  EXPECT_TRUE(l->Visible());
  EXPECT_TRUE(l->Focusable());
  EXPECT_FALSE(l->Active());
  EXPECT_EQ(l->GetOrientation(), LinearLayoutVertical);
  EXPECT_EQ(l->WidgetCount(), 0);
  EXPECT_EQ(l->DefaultFlags(), 15);
  EXPECT_EQ(l->TotalWeight(), 0);
  EXPECT_FALSE(l->Stacked());
  EXPECT_FALSE(l->Bordered());
  EXPECT_FALSE(l->TabDisabled());
  EXPECT_EQ(l->GetPos(), (Coord{0, 0}));
  EXPECT_EQ(l->GetW(), 0);
  EXPECT_EQ(l->MinW(), 0);
  EXPECT_EQ(l->MinH(), 0);
  // The order matters here: Tab comes first and Backtab second, both without modifiers.
  const auto& keys = l->GetKeyMap().Keys;
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0]->EventKey().Key(), KeyTab);
  EXPECT_EQ(keys[0]->EventKey().Modifiers(), ModNone);
  EXPECT_EQ(keys[1]->EventKey().Key(), KeyBacktab);
  EXPECT_EQ(keys[1]->EventKey().Modifiers(), ModNone);
}

// Each child gets floor(length x weight / total weight) - 1 cells, raised to its minimum if that
// is larger. The next child starts one cell after the previous one ends, so the cell taken off
// each share becomes the gap.
TEST(LinearLayoutTest, WeightedSharesAndPositions) {
  struct Case {
    const char* name;
    LinearLayoutOrient orient;
    int64_t length;
    std::vector<int64_t> weights;
    std::vector<int64_t> minimums;
    std::vector<int64_t> sizes;
    std::vector<int64_t> positions;
  };
  // At 39 rows and 4:1 the shares are 31.2 and 7.8, cut to 31 and 7, less one gives 30 and 6; the
  // second child starts at 0 + 30 + 1 = 31. With zero length the result would be -1, so the
  // minimum or 0 takes over. In "minimum beyond share" the first child grows from 4 to 8 and
  // pushes the second to 9, which keeps its share of 4 although it then ends beyond 10.
  const Case cases[] = {
      {"39 rows at 4:1", LinearLayoutVertical, 39, {4, 1}, {0, 0}, {30, 6}, {0, 31}},
      {"120 columns at 1:1", LinearLayoutHorizontal, 120, {1, 1}, {0, 0}, {59, 59}, {0, 60}},
      // 90 x 0.7 is 62.99999999999999 in double precision.
      {"90 at 7:3", LinearLayoutHorizontal, 90, {7, 3}, {0, 0}, {61, 26}, {0, 62}},
      {"90 rows at 7:3", LinearLayoutVertical, 90, {7, 3}, {0, 0}, {61, 26}, {0, 62}},
      {"zero length", LinearLayoutVertical, 0, {1, 1}, {2, 3}, {2, 3}, {0, 3}},
      {"zero length no minimum", LinearLayoutHorizontal, 0, {1, 1}, {0, 0}, {0, 0}, {0, 1}},
      {"minimum beyond share", LinearLayoutVertical, 10, {1, 1}, {8, 0}, {8, 4}, {0, 9}},
      {"three thirds", LinearLayoutHorizontal, 20, {1, 1, 1}, {0, 0, 0}, {5, 5, 5}, {0, 6, 12}},
      {"single child", LinearLayoutVertical, 39, {4}, {0}, {38}, {0}},
  };
  for (const auto& c : cases) {
    const bool vertical = c.orient == LinearLayoutVertical;
    // 17 is the cross size. It differs from every main-axis size in the table, so mixing up the
    // two axes shows up as a failure.
    auto l = vertical ? Layout(c.orient, 17, c.length) : Layout(c.orient, c.length, 17);
    std::vector<ProbePtr> kids;
    for (size_t i = 0; i < c.weights.size(); ++i) {
      auto p = NewProbe("p" + std::to_string(i));
      (vertical ? p->minH : p->minW) = c.minimums[i];
      // The minimum has to be in place by now, because adding the child sizes it immediately.
      l->Add(p);
      // Changes the total weight and so reshares the length among the children added so far. The
      // checks wait until all children are in, since earlier sizes are only intermediate.
      l->SetWeight(p, c.weights[i]);
      kids.push_back(p);
    }
    for (size_t i = 0; i < kids.size(); ++i) {
      const auto& p = kids[i];
      EXPECT_EQ(vertical ? p->GetH() : p->GetW(), c.sizes[i]) << c.name << " child " << i;
      EXPECT_EQ(vertical ? p->GetY() : p->GetX(), c.positions[i]) << c.name << " child " << i;
      // The cross axis takes the layout's full size, so the child sits at 0 on it.
      EXPECT_EQ(vertical ? p->GetW() : p->GetH(), 17) << c.name << " child " << i;
      EXPECT_EQ(vertical ? p->GetX() : p->GetY(), 0) << c.name << " child " << i;
    }
  }
}

// The cut applies to a last child whose size was raised above its share and would then run past
// the end. It gets length minus its position, even though that is below its minimum.
TEST(LinearLayoutTest, TheLastChildRaisedToItsMinimumPastTheEndGetsWhatIsLeft) {
  struct Case {
    const char* name;
    LinearLayoutOrient orient;
    int64_t length;
    std::vector<int64_t> weights;
    std::vector<int64_t> minimums;
    std::vector<int64_t> sizes;
    std::vector<int64_t> positions;
  };
  // For 30 columns at 1:1 the second share is 14, raised to 20; starting at 15 it would end at 35,
  // so it gets 30 - 15 = 15. For 20 rows in three, the last starts at 12 and 9 rows would end at
  // 21, so it gets 8. At 29 rows the raised child ends at 23 + 6 = 29, exactly the end, and keeps
  // its 6.
  const Case cases[] = {
      // 23 x 0.8 = 18 -> 17 rows; 23 x 0.2 = 4 -> 3, raised to 6 at row 18 would end at 24.
      {"23 rows at 4:1", LinearLayoutVertical, 23, {4, 1}, {0, 6}, {17, 5}, {0, 18}},
      {"30 columns at 1:1", LinearLayoutHorizontal, 30, {1, 1}, {0, 20}, {14, 15}, {0, 15}},
      {"three, the last raised", LinearLayoutVertical, 20, {1, 1, 1}, {0, 0, 9}, {5, 5, 8}, {0, 6, 12}},
      // Where the minimum still ends at the layout's end, or the share was not raised, the
      // weighted arithmetic stands.
      {"raised, ending at the end", LinearLayoutVertical, 29, {4, 1}, {0, 6}, {22, 6}, {0, 23}},
      {"raised, room to spare", LinearLayoutVertical, 39, {4, 1}, {0, 6}, {30, 6}, {0, 31}},
  };
  for (const auto& c : cases) {
    const bool vertical = c.orient == LinearLayoutVertical;
    auto l = vertical ? Layout(c.orient, 17, c.length) : Layout(c.orient, c.length, 17);
    std::vector<ProbePtr> kids;
    for (size_t i = 0; i < c.weights.size(); ++i) {
      auto p = NewProbe("p" + std::to_string(i));
      (vertical ? p->minH : p->minW) = c.minimums[i];
      l->Add(p);
      l->SetWeight(p, c.weights[i]);
      kids.push_back(p);
    }
    for (size_t i = 0; i < kids.size(); ++i) {
      const auto& p = kids[i];
      EXPECT_EQ(vertical ? p->GetH() : p->GetW(), c.sizes[i]) << c.name << " child " << i;
      EXPECT_EQ(vertical ? p->GetY() : p->GetX(), c.positions[i]) << c.name << " child " << i;
      EXPECT_EQ(vertical ? p->GetW() : p->GetH(), 17) << c.name << " child " << i;
    }
    // A resize keeps to the same arithmetic.
    l->HandleResize(vertical ? NewResizeEvent(17, c.length) : NewResizeEvent(c.length, 17));
    EXPECT_EQ(vertical ? kids.back()->GetH() : kids.back()->GetW(), c.sizes.back()) << c.name;
  }
}

// The deleted child's weight leaves the total, so the remaining child's 4 of 4 covers all 39 rows,
// less one for the gap: 38. Without the recount it would stay at 4 of 5, which is 30.
TEST(LinearLayoutTest, RemovingAChildResharesTheRest) {
  auto l = Layout(LinearLayoutVertical, 10, 39);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  l->AddAll(a, b);
  l->SetWeight(a, 4);
  EXPECT_EQ(l->TotalWeight(), 5);
  l->Delete(b);
  EXPECT_EQ(l->TotalWeight(), 4);
  EXPECT_EQ(a->GetH(), 38);
  EXPECT_EQ(a->GetY(), 0);
}

TEST(LinearLayoutTest, ResizeSizesThenPlacesEveryChild) {
  auto l = Layout(LinearLayoutHorizontal, 0, 0);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  l->AddAll(a, b);
  // Adding children already resizes them, so the test compares against a count taken here instead
  // of expecting an absolute number.
  const int before = a->resizes;
  l->HandleResize(NewResizeEvent(40, 7));
  EXPECT_EQ(l->GetW(), 40);
  EXPECT_EQ(l->GetH(), 7);
  EXPECT_EQ(a->resizes, before + 1);
  // Half of 40 is 20, less one is 19 columns; the cross axis is offered in full. The second child
  // then starts at 19 + 1 = 20.
  EXPECT_EQ(a->offered, (Coord{19, 7}));
  EXPECT_EQ(b->GetPos(), (Coord{20, 0}));
}

// Visibility affects only which child the next position is chained from. All three weights stay in
// the total, so each share is 30 / 3 - 1 = 9 whether the child is visible or not.
TEST(LinearLayoutTest, InvisibleChildrenAreSkippedWhenChaining) {
  auto l = Layout(LinearLayoutVertical, 5, 30);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  auto c = NewProbe("c");
  b->SetVisible(false);
  l->AddAll(a, b, c);
  EXPECT_EQ(a->GetY(), 0);
  EXPECT_EQ(a->GetH(), 9);
  // b keeps its slot in the list and is still sized and placed ...
  EXPECT_EQ(b->GetH(), 9);
  EXPECT_EQ(b->GetY(), 10);
  // ... but c chains from a, the last visible child before it.
  EXPECT_EQ(c->GetY(), 10);

  // With every earlier child invisible, a later child starts at 1.
  a->SetVisible(false);
  l->HandleResize(NewResizeEvent(5, 30));
  EXPECT_EQ(b->GetY(), 1);
  EXPECT_EQ(c->GetY(), 1);
}

// A child smaller than its slot is shifted inside it. Centring halves both lengths separately with
// integer division: 19 / 2 - 5 / 2 = 9 - 2 = 7 along the main axis and 10 / 2 - 4 / 2 = 3 across.
// The far edge is slot minus child: 19 - 5 = 14 and 10 - 4 = 6.
TEST(LinearLayoutTest, MainAxisAlignmentOfASmallerChild) {
  struct Case {
    LinearLayoutOrient orient;
    // Stored flags replace the defaults entirely, even when they are 0. A horizontal child with
    // only AlignVCenter therefore sits at x 0, not at the 7 that the default 15 would give.
    int64_t ownFlags;  // -1: none stored
    int64_t defFlags;
    Coord pos;
  };
  // Slot 20 long (share 19) and 10 across; the child keeps 5 along and 4 across.
  const Case cases[] = {
      // Vertical: main axis by AlignV, the cross axis always centred.
      {LinearLayoutVertical, -1, 15, {3, 7}},
      {LinearLayoutVertical, AlignVBottom, 15, {3, 14}},
      {LinearLayoutVertical, AlignVTop, 15, {3, 0}},
      {LinearLayoutVertical, 0, 15, {3, 0}},
      {LinearLayoutVertical, AlignVCenter | AlignHLeft, 15, {3, 7}},
      {LinearLayoutVertical, -1, AlignVBottom, {3, 14}},
      // Horizontal: main axis by AlignH, cross axis by AlignV.
      {LinearLayoutHorizontal, -1, 15, {7, 3}},
      {LinearLayoutHorizontal, AlignHRight | AlignVBottom, 15, {14, 6}},
      {LinearLayoutHorizontal, AlignHLeft | AlignVTop, 15, {0, 0}},
      {LinearLayoutHorizontal, 0, 15, {0, 0}},
      {LinearLayoutHorizontal, AlignHCenter, 15, {7, 0}},
      {LinearLayoutHorizontal, AlignVCenter, 15, {0, 3}},
  };
  for (const auto& c : cases) {
    const bool vertical = c.orient == LinearLayoutVertical;
    auto l = vertical ? Layout(c.orient, 10, 20) : Layout(c.orient, 20, 10);
    l->SetDefaultFlags(c.defFlags);
    auto p = NewProbe("p");
    if (vertical) {
      p->Fix(4, 5);
    } else {
      p->Fix(5, 4);
    }
    l->Add(p);
    // Skipping the call for -1 keeps the child without an entry of its own, which is different
    // from storing 0 and lets the defaults apply.
    if (c.ownFlags >= 0) {
      l->AddFlag(p, c.ownFlags);
      // Resizes the layout to its current size, so that placement runs again with the flags just
      // stored.
      l->HandleResize(NewResizeEvent(l->GetW(), l->GetH()));
    }
    EXPECT_EQ(p->GetPos(), c.pos) << "orient " << c.orient << " flags " << c.ownFlags << " default "
                                  << c.defFlags;
  }
}

// The next child is chained from where the previous one really ended up, not from the start of its
// slot: 3 + 3 + 1 = 7. The shift thus moves the whole rest of the column, while the sizes stay as
// they were.
TEST(LinearLayoutTest, AlignmentShiftsCarryOverToLaterChildren) {
  auto l = Layout(LinearLayoutVertical, 10, 20);
  auto a = NewProbe("a");
  a->Fix(10, 3);
  auto b = NewProbe("b");
  l->AddAll(a, b);
  // a's share is 9: centred it moves down by 4 - 1 = 3 rows; b chains from there.
  EXPECT_EQ(a->GetY(), 3);
  EXPECT_EQ(b->GetY(), 7);
  EXPECT_EQ(b->GetH(), 9);
}

// Stacking ignores the weights and offers each child its minimum on both axes. The second child
// follows at 0 + 2 + 1 = 3, and across the 10 columns the two sit at 5 - 2 = 3 and 5 - 3 = 2.
TEST(LinearLayoutTest, StackedChildrenTakeTheirMinimum) {
  auto v = Layout(LinearLayoutVertical, 10, 30);
  v->SetStacked(true);
  auto a = NewProbe("a");
  a->minW = 4;
  a->minH = 2;
  auto b = NewProbe("b");
  b->minW = 6;
  b->minH = 3;
  v->AddAll(a, b);
  EXPECT_EQ(a->offered, (Coord{4, 2}));
  EXPECT_EQ(b->offered, (Coord{6, 3}));
  EXPECT_EQ(a->GetPos(), (Coord{3, 0}));  // narrower: centred across
  EXPECT_EQ(b->GetPos(), (Coord{2, 3}));

  // A child smaller than its minimum is placed at the top in a stacked vertical layout
  // (flags 5), but centred along the row of a stacked horizontal one (the defaults).
  auto small = NewProbe("s");
  small->minW = 3;
  small->minH = 3;
  small->Fix(1, 1);
  auto sv = Layout(LinearLayoutVertical, 1, 10);
  sv->SetStacked(true);
  sv->Add(small);
  EXPECT_EQ(small->GetY(), 0);
  // The same probe now goes into a second layout, which overwrites its position, so its y had to
  // be checked before this point. Its slot is 3 columns wide, and centring gives 3 / 2 - 1 / 2 =
  // 1.
  auto sh = Layout(LinearLayoutHorizontal, 10, 1);
  sh->SetStacked(true);
  sh->Add(small);
  EXPECT_EQ(sh->WidgetCount(), 1);
  EXPECT_EQ(small->GetX(), 1);
}

// The border does not reduce the shares: 8 / 2 - 1 = 3 rows each, as without it. It moves the
// children in by one cell and adds one more cell between them, so the second starts at 1 + 3 + 1 +
// 1 = 6.
TEST(LinearLayoutTest, InsetBorderShiftsChildrenAndFramesOneCellBeyond) {
  SimulationTerminal term(14, 12);
  auto l = Layout(LinearLayoutVertical, 10, 8);
  l->SetBordered(true);
  l->SetPos({1, 1});
  auto a = NewProbe("a", U'A');
  auto b = NewProbe("b", U'B');
  l->AddAll(a, b);
  EXPECT_EQ(a->GetPos(), (Coord{1, 1}));
  EXPECT_EQ(a->GetH(), 3);
  // Two empty rows (4 and 5) between the children instead of one.
  EXPECT_EQ(b->GetPos(), (Coord{1, 6}));
  l->Draw(term);
  // The frame starts at the layout's own position and spans width + 1 by height + 1 cells, so a 10
  // by 8 layout at (1, 1) reaches column 11 and row 9.
  EXPECT_EQ(term.RowText(1), " ╭─────────╮  ");
  for (int64_t row = 2; row <= 8; ++row) {
    EXPECT_EQ(term.Cell(1, row).ch, U'│') << row;
    EXPECT_EQ(term.Cell(11, row).ch, U'│') << row;
  }
  EXPECT_EQ(term.RowText(9), " ╰─────────╯  ");
  // Layout position plus child position: 1 + 1 = 2 on both axes for the first child, and 1 + 6 = 7
  // as the row of the second.
  EXPECT_EQ(term.Cell(2, 2).ch, U'A');
  EXPECT_EQ(term.Cell(2, 7).ch, U'B');
  EXPECT_EQ(term.Cell(1, 1).style, kStyle);
}

TEST(LinearLayoutTest, DrawsChildrenThroughNestedOffsets) {
  SimulationTerminal term(40, 30);
  auto outer = Layout(LinearLayoutVertical, 20, 10);
  outer->SetPos({10, 10});
  auto top = NewProbe("top", U'T');
  // Filled while it has no size of its own; it gets its real width of 20 only when the outer
  // layout takes it in and resizes it, and passes that on to its children.
  auto inner = NewLinearLayout("inner", kStyle);
  inner->SetOrientation(LinearLayoutHorizontal);
  auto left = NewProbe("left", U'L');
  auto right = NewProbe("right", U'R');
  inner->AddAll(left, right);
  outer->AddAll(top, inner);
  EXPECT_EQ(inner->GetPos(), (Coord{0, 5}));
  EXPECT_EQ(right->GetPos(), (Coord{10, 0}));
  outer->Draw(term);
  EXPECT_EQ(term.Cell(10, 10).ch, U'T');
  EXPECT_EQ(term.Cell(10, 15).ch, U'L');
  // The offsets of all levels add up: x is 10 + 0 + 10 = 20 and y is 10 + 5 + 0 = 15.
  EXPECT_EQ(term.Cell(20, 15).ch, U'R');
  // Drawing leaves every stored position as it was.
  EXPECT_EQ(inner->GetPos(), (Coord{0, 5}));
  EXPECT_EQ(right->GetPos(), (Coord{10, 0}));
  EXPECT_EQ(outer->GetPos(), (Coord{10, 10}));
}

TEST(LinearLayoutTest, InvisibleLayoutDrawsNothingAndClearDrawsOnlyTheBorder) {
  SimulationTerminal term(8, 6);
  auto l = Layout(LinearLayoutVertical, 5, 4);
  l->SetBordered(true);
  auto a = NewProbe("a", U'A');
  l->Add(a);
  l->SetVisible(false);
  l->Draw(term);
  // A fresh terminal of the same size supplies the expected blank screen, so this also shows that
  // not even the border was drawn.
  EXPECT_EQ(term.ScreenText(), SimulationTerminal(8, 6).ScreenText());

  l->SetVisible(true);
  // Clear removes the children but keeps size and border. The child's mark would otherwise show at
  // (1, 1), inside the frame checked below.
  l->Clear();
  l->Draw(term);
  EXPECT_EQ(term.RowText(0), "╭────╮  ");
  EXPECT_EQ(term.RowText(1), "│    │  ");
  EXPECT_EQ(term.RowText(4), "╰────╯  ");
}

TEST(LinearLayoutTest, KeysGoToTheActiveChildOnlyWhileTheLayoutIsActive) {
  auto l = Layout(LinearLayoutVertical, 10, 10);
  auto a = NewProbe("a");
  int enters = 0;
  // The handler returns true to consume Enter. Other keys find no handler and come back
  // unconsumed.
  a->SetKeyMap(NewKeyMap({NewKey(BuildEK(KeyEnter), [&](const KeyEvent&) {
    ++enters;
    return true;
  })}));
  auto b = NewProbe("b");
  l->AddAll(a, b);
  a->SetActive(true);

  // The child is active, but its layout is not, so the key stops before the child even records it.
  EXPECT_FALSE(l->HandleKey(Press(KeyEnter)));
  EXPECT_TRUE(a->keys.empty());

  l->SetActive(true);
  EXPECT_TRUE(l->HandleKey(Press(KeyEnter)));
  EXPECT_EQ(enters, 1);
  // Not consumed by the child and not Tab or Backtab: back to the caller.
  EXPECT_FALSE(l->HandleKey(Press(KeyUp)));
  EXPECT_TRUE(b->keys.empty());

  // Disabling Tab turns off more than cycling: the layout reports even Enter as unconsumed and the
  // child's handler does not run, while the active child keeps its state.
  l->SetTabDisabled(true);
  EXPECT_FALSE(l->HandleKey(Press(KeyEnter)));
  EXPECT_FALSE(l->HandleKey(Press(KeyTab)));
  EXPECT_EQ(enters, 1);
  EXPECT_TRUE(a->Active());
}

// The active child sees the key first, and the layout cycles only if the child returns false. A
// child can therefore use Tab for itself.
TEST(LinearLayoutTest, AChildConsumingTabKeepsTheFocus) {
  auto l = Layout(LinearLayoutVertical, 10, 10);
  auto a = NewProbe("a");
  a->SetKeyMap(NewKeyMap({NewKey(BuildEK(KeyTab), [](const KeyEvent&) { return true; })}));
  auto b = NewProbe("b");
  l->AddAll(a, b);
  // Activating the layout also activates its first child, as none is active yet, so the child is
  // ready to receive Tab.
  l->SetActive(true);
  EXPECT_TRUE(l->HandleKey(Press(KeyTab)));
  EXPECT_TRUE(a->Active());
  EXPECT_FALSE(b->Active());
}

// Cycling does not wrap around in a single step. Moving past either end deactivates the last
// active child and returns false, so that an enclosing layout can move on. The next Tab then
// enters at the first focusable child, and Backtab at the last.
TEST(LinearLayoutTest, TabAndBacktabCycleOverFocusableChildren) {
  auto l = Layout(LinearLayoutHorizontal, 30, 3);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  auto c = NewProbe("c");
  b->SetFocusable(false);
  l->AddAll(a, b, c);
  l->SetActive(true);
  ASSERT_TRUE(a->Active());

  struct Step {
    int64_t key;
    bool consumed;
    bool a, b, c;
  };
  // The middle child is not focusable, so Tab goes from a straight to c. The next Tab finds nobody
  // after c: it is not consumed and no child stays active. The Backtab steps mirror this from the
  // other end.
  const Step steps[] = {
      {KeyTab, true, false, false, true},     {KeyTab, false, false, false, false},
      {KeyTab, true, true, false, false},     {KeyBacktab, false, false, false, false},
      {KeyBacktab, true, false, false, true}, {KeyBacktab, true, true, false, false},
  };
  int n = 0;
  for (const auto& s : steps) {
    EXPECT_EQ(l->HandleKey(Press(s.key)), s.consumed) << "step " << n;
    EXPECT_EQ(a->Active(), s.a) << "step " << n;
    EXPECT_EQ(b->Active(), s.b) << "step " << n;
    EXPECT_EQ(c->Active(), s.c) << "step " << n;
    ++n;
  }
}

TEST(LinearLayoutTest, TabWithoutFocusableChildren) {
  auto empty = Layout(LinearLayoutVertical, 5, 5);
  empty->SetActive(true);
  EXPECT_FALSE(empty->HandleKey(Press(KeyTab)));
  EXPECT_FALSE(empty->HandleKey(Press(KeyBacktab)));

  auto l = Layout(LinearLayoutVertical, 5, 5);
  auto a = NewProbe("a");
  a->SetFocusable(false);
  l->Add(a);
  l->SetActive(true);
  // Activating the layout has activated this child although it is not focusable, so it is switched
  // off to begin without any active child.
  a->SetActive(false);
  EXPECT_FALSE(l->HandleKey(Press(KeyTab)));
  EXPECT_FALSE(l->HandleKey(Press(KeyBacktab)));
  EXPECT_FALSE(a->Active());
}

// The walk deactivates what it passes: the first active child, then b, which cannot take the
// focus, until it reaches a focusable one. Children beyond that point are left untouched, so more
// than one can remain active.
TEST(LinearLayoutTest, ActivateNextWithSeveralActiveChildren) {
  auto l = Layout(LinearLayoutVertical, 5, 30);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  auto c = NewProbe("c");
  auto d = NewProbe("d");
  b->SetFocusable(false);
  l->AddAll(a, b, c, d);
  a->SetActive(true);
  b->SetActive(true);
  c->SetActive(true);
  d->SetActive(true);
  EXPECT_TRUE(l->ActivateNext());
  EXPECT_FALSE(a->Active());
  EXPECT_FALSE(b->Active());
  EXPECT_TRUE(c->Active());  // met after the first active one: activated, walk ends
  EXPECT_TRUE(d->Active());  // not reached
  // Walks from the end: d is now the first active child it meets and is switched off, and c before
  // it takes the focus.
  EXPECT_TRUE(l->ActivatePrev());
  EXPECT_FALSE(d->Active());
  EXPECT_TRUE(c->Active());
}

TEST(LinearLayoutTest, FocusCyclingComposesAcrossNesting) {
  auto outer = Layout(LinearLayoutHorizontal, 40, 10);
  auto inner = NewLinearLayout("inner", kStyle);
  auto l1 = NewProbe("l1");
  auto l2 = NewProbe("l2");
  inner->AddAll(l1, l2);
  auto j = NewProbe("j");
  outer->AddAll(inner, j);
  outer->SetActive(true);
  inner->SetActive(true);
  // Activating the layouts has already put the focus on the first inner child. Moving it to the
  // last one by hand makes the very next Tab leave the inner layout.
  l1->SetActive(false);
  l2->SetActive(true);

  // The inner layout runs out of children and lets the key go back up.
  EXPECT_TRUE(outer->HandleKey(Press(KeyTab)));
  EXPECT_FALSE(l2->Active());
  EXPECT_FALSE(inner->Active());
  EXPECT_TRUE(j->Active());
  EXPECT_EQ(l2->keys, std::vector<int64_t>{KeyTab});

  // From the last child the outer layout gives the focus away too.
  EXPECT_FALSE(outer->HandleKey(Press(KeyTab)));
  EXPECT_FALSE(j->Active());

  // Starting again: the inner layout receives the focus and passes it to its first child.
  EXPECT_TRUE(outer->HandleKey(Press(KeyTab)));
  EXPECT_TRUE(inner->Active());
  EXPECT_TRUE(l1->Active());
  EXPECT_FALSE(l2->Active());

  // Inside the inner layout Tab moves along without reaching the outer one.
  EXPECT_TRUE(outer->HandleKey(Press(KeyTab)));
  EXPECT_TRUE(l2->Active());
  EXPECT_TRUE(inner->Active());
  EXPECT_FALSE(j->Active());

  // Backtab from j goes back into the inner layout at its active-or-first child.
  EXPECT_TRUE(outer->HandleKey(Press(KeyTab)));
  EXPECT_TRUE(j->Active());
  // Backtab does not enter at the last inner child. l2 was deactivated when the focus left, so no
  // inner child is active and activating the layout picks the first.
  EXPECT_TRUE(outer->HandleKey(Press(KeyBacktab)));
  EXPECT_TRUE(inner->Active());
  EXPECT_TRUE(l1->Active());
}

TEST(LinearLayoutTest, SetActiveFindsTheActiveOrFirstChild) {
  auto l = Layout(LinearLayoutVertical, 5, 20);
  auto a = NewProbe("a");
  a->SetFocusable(false);
  auto b = NewProbe("b");
  l->AddAll(a, b);
  l->SetActive(true);
  EXPECT_TRUE(a->Active());  // the first child, focusable or not

  a->SetActive(false);
  b->SetActive(true);
  l->SetActive(false);
  EXPECT_FALSE(l->Active());
  EXPECT_TRUE(b->Active());  // deactivating leaves the children alone
  l->SetActive(true);
  EXPECT_TRUE(b->Active());
  EXPECT_FALSE(a->Active());

  auto empty = Layout(LinearLayoutVertical, 5, 5);
  empty->SetActive(true);
  EXPECT_TRUE(empty->Active());
}

TEST(LinearLayoutTest, AddingAnExistingChildMovesItWithWeightAndExplicitFlagsZero) {
  auto l = Layout(LinearLayoutVertical, 10, 40);
  auto a = NewProbe("a");
  // Smaller than its share, so that the alignment in force can be read from its position.
  a->Fix(4, 3);
  auto b = NewProbe("b");
  l->AddAll(a, b);
  l->SetWeight(a, 4);
  // Centred while it follows the default flags 15.
  EXPECT_EQ(a->GetPos(), (Coord{3, 14}));

  // Adding a child again does not duplicate it: it moves to the end with its weight of 4. The
  // flags do not stay on the defaults, since an explicit 0 is now stored for it. The other child
  // takes 40 / 5 - 1 = 7 rows, so this one starts at 8.
  l->Add(a);
  EXPECT_EQ(l->WidgetCount(), 2);
  EXPECT_EQ(l->IndexOf(b), 0);
  EXPECT_EQ(l->IndexOf(a), 1);
  EXPECT_EQ(l->GetWeight(a), 4);
  EXPECT_EQ(l->TotalWeight(), 5);
  EXPECT_EQ(b->GetH(), 7);
  // Flags 0: the near edge along the column (the cross axis is centred regardless).
  EXPECT_EQ(a->GetPos(), (Coord{3, 8}));
}

// TotalWeight is a stored sum which Clear leaves alone, so it can disagree with the now empty
// list. Adding a child counts it anew from the children present: 1, which gives 20 - 1 = 19 rows.
TEST(LinearLayoutTest, ClearKeepsTotalWeightUntilTheNextAdd) {
  auto l = Layout(LinearLayoutVertical, 10, 20);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  l->AddAll(a, b);
  l->SetWeight(a, 3);
  ASSERT_EQ(l->TotalWeight(), 4);
  l->Clear();
  EXPECT_EQ(l->WidgetCount(), 0);
  EXPECT_EQ(l->TotalWeight(), 4);
  EXPECT_EQ(l->GetWeight(a), 0);
  EXPECT_FALSE(l->Contains(a));
  l->Add(b);
  EXPECT_EQ(l->TotalWeight(), 1);
  EXPECT_EQ(l->GetWeight(b), 1);
  EXPECT_EQ(b->GetH(), 19);
}

TEST(LinearLayoutTest, ChildBookkeeping) {
  auto l = Layout(LinearLayoutVertical, 10, 20);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  auto stranger = NewProbe("x");
  l->AddAll(a, b);
  EXPECT_EQ(l->IndexOf(a), 0);
  EXPECT_EQ(l->IndexOf(b), 1);
  EXPECT_EQ(l->IndexOf(stranger), -1);
  EXPECT_EQ(l->IndexOf(nullptr), -1);
  EXPECT_TRUE(l->Contains(b));
  EXPECT_FALSE(l->Contains(stranger));
  // Weight 0 is the answer for a widget that is not a child; a real child with a stored weight of
  // 0 reports 1, as shown further down.
  EXPECT_EQ(l->GetWeight(stranger), 0);

  // Operations naming a non-child, or an index past the end, change nothing.
  l->Delete(stranger);
  l->SetWeight(stranger, 9);
  // With two children, 2 is the first index past the end.
  l->DeleteIndex(2);
  l->DeleteIndex(5);
  l->DeleteIndex(-1);
  l->Add(nullptr);
  EXPECT_EQ(l->WidgetCount(), 2);
  EXPECT_EQ(l->TotalWeight(), 2);

  // A weight of 0 is sized as 1 but adds nothing to the total.
  l->SetWeight(b, 0);
  EXPECT_EQ(l->GetWeight(b), 1);
  EXPECT_EQ(l->TotalWeight(), 1);

  l->DeleteIndex(0);
  EXPECT_EQ(l->WidgetCount(), 1);
  EXPECT_EQ(l->IndexOf(b), 0);
  EXPECT_EQ(l->GetWeight(a), 0);
  // The remaining child's weight was set to 0, so the total is 0 although GetWeight still reports
  // 1 for it.
  EXPECT_EQ(l->TotalWeight(), 0);
}

// A total of zero or less leaves no share to work out, so every child falls back to its minimum.
// Negative weights are stored and summed as given: 0 + -1 = -1.
TEST(LinearLayoutTest, WeightsAddingUpToNothingGiveMinimumSizes) {
  auto l = Layout(LinearLayoutVertical, 10, 20);
  auto a = NewProbe("a");
  a->minH = 2;
  l->Add(a);
  l->SetWeight(a, 0);
  EXPECT_EQ(l->TotalWeight(), 0);
  EXPECT_EQ(a->GetH(), 2);
  auto b = NewProbe("b");
  l->Add(b);
  l->SetWeight(b, -1);
  EXPECT_EQ(l->TotalWeight(), -1);
  EXPECT_EQ(a->GetH(), 2);
  EXPECT_EQ(b->GetH(), 0);
}

// Ticks, for one, are passed on to every child, so a layout holding itself would recurse without
// end.
TEST(LinearLayoutTest, AddingTheLayoutToItselfIsRefused) {
  auto l = Layout(LinearLayoutVertical, 10, 20);
  l->Add(l);
  l->Insert(l, 0);
  EXPECT_EQ(l->WidgetCount(), 0);
}

TEST(LinearLayoutTest, TicksReachEveryChild) {
  auto l = Layout(LinearLayoutVertical, 10, 20);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  // Hidden on purpose: unlike drawing, time is passed on regardless of visibility.
  b->SetVisible(false);
  l->AddAll(a, b);
  l->HandleTime(NewTickEvent());
  EXPECT_EQ(a->ticks, 1);
  EXPECT_EQ(b->ticks, 1);
}

// Minimums add up along the main axis and the largest counts across it: vertically max(4, 6) = 6
// by 2 + 1 = 3, horizontally 4 + 6 = 10 by 2. The hidden child counts too, while gaps and border
// add nothing.
TEST(LinearLayoutTest, MinimumAndWantedSizesFollowTheOrientation) {
  auto l = NewLinearLayout("l", kStyle);
  auto a = NewProbe("a");
  a->minW = 4;
  a->minH = 2;
  auto b = NewProbe("b");
  b->minW = 6;
  b->minH = 1;
  b->SetVisible(false);
  l->AddAll(a, b);
  EXPECT_EQ(l->MinW(), 6);
  EXPECT_EQ(l->MinH(), 3);
  l->SetOrientation(LinearLayoutHorizontal);
  EXPECT_EQ(l->MinW(), 10);
  EXPECT_EQ(l->MinH(), 2);
  l->SetBordered(true);
  EXPECT_EQ(l->MinW(), 10);

  l->HandleResize(NewResizeEvent(30, 10));
  // WantW sums the widths the children currently have, here 14 + 14 = 28, and so leaves out the
  // gaps that make up the 30 columns.
  EXPECT_EQ(l->WantW(), a->GetW() + b->GetW());
  EXPECT_EQ(l->WantH(), 10);
}

TEST(LinearLayoutTest, AnUnknownOrientationNeitherSizesNorPlaces) {
  auto l = NewLinearLayout("l", kStyle);
  // A value that is neither vertical nor horizontal. The layout still takes its own size, but its
  // children get no resize, keep their positions and count nothing towards the minimums.
  l->SetOrientation(static_cast<LinearLayoutOrient>(2));
  auto a = NewProbe("a");
  a->minW = 3;
  a->minH = 3;
  a->SetPos({5, 5});
  l->Add(a);
  l->HandleResize(NewResizeEvent(20, 20));
  EXPECT_EQ(a->resizes, 0);
  EXPECT_EQ(a->GetPos(), (Coord{5, 5}));
  EXPECT_EQ(l->MinW(), 0);
  EXPECT_EQ(l->MinH(), 0);
  EXPECT_EQ(l->GetW(), 20);
}

// An index outside the list is clamped to its nearest end: 99 moves the child last and -3 moves it
// first. Unlike Add, Insert keeps the flags of a child it moves.
TEST(LinearLayoutTest, InsertPlacesOrMovesAChildKeepingItsWeightAndFlags) {
  auto l = Layout(LinearLayoutHorizontal, 30, 5);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  auto c = NewProbe("c");
  l->AddAll(a, b);
  l->Insert(c, 0);
  EXPECT_EQ(l->IndexOf(c), 0);
  EXPECT_EQ(l->GetWeight(c), 1);
  EXPECT_EQ(c->GetX(), 0);
  EXPECT_EQ(a->GetX(), 10);

  l->SetWeight(a, 2);
  l->AddFlag(a, AlignHRight);
  l->Insert(a, 99);
  EXPECT_EQ(l->IndexOf(a), 2);
  EXPECT_EQ(l->GetWeight(a), 2);
  EXPECT_EQ(l->TotalWeight(), 4);
  l->Insert(a, -3);
  EXPECT_EQ(l->IndexOf(a), 0);
  EXPECT_EQ(l->WidgetCount(), 3);
  // Its own flags came along: fixed smaller than its share, it sits at the right end.
  a->Fix(4, 5);
  l->HandleResize(NewResizeEvent(30, 5));
  // The share is 30 x 2/4 - 1 = 14 columns, and the right edge puts a 4 wide child at 14 - 4 = 10.
  EXPECT_EQ(a->GetX(), 10);
}

TEST(LinearLayoutTest, ReplaceTakesOverSlotWeightAndFlags) {
  auto l = Layout(LinearLayoutVertical, 10, 30);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  auto c = NewProbe("c");
  l->AddAll(a, b, c);
  l->SetWeight(b, 3);
  auto n = NewProbe("n");
  EXPECT_TRUE(l->Replace(b, n));
  EXPECT_EQ(l->IndexOf(n), 1);
  EXPECT_FALSE(l->Contains(b));
  EXPECT_EQ(l->GetWeight(n), 3);
  EXPECT_EQ(l->TotalWeight(), 5);
  // The new child inherits weight 3 of 5, so it gets 30 x 3/5 - 1 = 17 rows.
  EXPECT_EQ(n->GetH(), 17);

  // Replacing with an existing child moves it into the slot.
  EXPECT_TRUE(l->Replace(a, c));
  EXPECT_EQ(l->WidgetCount(), 2);
  EXPECT_EQ(l->IndexOf(c), 0);
  EXPECT_EQ(l->IndexOf(n), 1);
  EXPECT_EQ(l->TotalWeight(), 4);

  // Fails because b was replaced above and is no longer a child. Replacing a child with itself, in
  // contrast, succeeds and changes nothing.
  EXPECT_FALSE(l->Replace(b, a));
  EXPECT_FALSE(l->Replace(c, nullptr));
  EXPECT_TRUE(l->Replace(c, c));
  EXPECT_EQ(l->WidgetCount(), 2);
}

TEST(LinearLayoutTest, FindAndActivateChildren) {
  auto outer = Layout(LinearLayoutHorizontal, 30, 5);
  auto inner = NewLinearLayout("inner", kStyle);
  auto deep = NewProbe("deep");
  inner->Add(deep);
  auto a = NewProbe("a");
  auto b = NewProbe("b");
  outer->AddAll(a, inner, b);
  EXPECT_EQ(outer->FindById("b"), b);
  EXPECT_EQ(outer->FindById("inner"), inner);
  // The search by id goes down into nested layouts, whereas ActivateWidget accepts direct children
  // only.
  EXPECT_EQ(outer->FindById("deep"), deep);
  EXPECT_EQ(outer->FindById("none"), nullptr);

  EXPECT_EQ(outer->GetActiveWidget(), nullptr);
  EXPECT_EQ(outer->GetActiveWidgetIdx(), -1);
  a->SetActive(true);
  EXPECT_TRUE(outer->ActivateWidget(b));
  EXPECT_FALSE(a->Active());
  EXPECT_TRUE(b->Active());
  EXPECT_EQ(outer->GetActiveWidget(), b);
  EXPECT_EQ(outer->GetActiveWidgetIdx(), 2);
  // The refusal comes before anything is changed, so the child that was active stays so.
  EXPECT_FALSE(outer->ActivateWidget(deep));
  EXPECT_TRUE(b->Active());
}

TEST(LinearLayoutTest, FlagsOfAChildCanBeAddedAndRemoved) {
  auto l = Layout(LinearLayoutHorizontal, 20, 10);
  auto p = NewProbe("p");
  p->Fix(5, 4);
  l->Add(p);
  EXPECT_EQ(p->GetPos(), (Coord{7, 3}));
  // The first own flag ends the use of the defaults; later ones are combined with it. Removing the
  // bottom flag then leaves the right edge in force, and y returns to 0, not to the centred 3.
  l->AddFlag(p, AlignHRight);
  l->AddFlag(p, AlignVBottom);
  l->HandleResize(NewResizeEvent(20, 10));
  EXPECT_EQ(p->GetPos(), (Coord{14, 6}));
  l->RemoveFlag(p, AlignVBottom);
  l->HandleResize(NewResizeEvent(20, 10));
  EXPECT_EQ(p->GetPos(), (Coord{14, 0}));
}

TEST(LinearLayoutTest, LogReachesTheLogger) {
  auto l = NewLinearLayout("l", kStyle);
  // Without a logger the message is dropped, not kept: only "hello" arrives once one is set.
  l->Log("nobody listens");
  std::vector<std::string> lines;
  l->SetLogger([&](const std::string& s) { lines.push_back(s); });
  l->Log("hello");
  EXPECT_EQ(lines, std::vector<std::string>{"hello"});
}

}  // namespace
}  // namespace kelpo::toolkit
