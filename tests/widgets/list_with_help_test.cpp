// SimpleListWithHelp: the box split between list and help strip, the strip following
// the list's activity, sizes, keys passed on, and drawing relative to the composite.
#include "widgets/list_with_help.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"

namespace kelpo {
namespace {

using toolkit::Coord;

// Tests a composite widget that divides one box between a list and a help strip beneath it. Keys
// and list settings given to the composite reach the list, and both children keep positions
// relative to the composite, which are shifted only for drawing. The strip takes rows from the
// list only when HandleResize runs on an active widget with help text, so the order of SetHelp,
// SetActive and HandleResize decides the sizes seen. The drawing tests first cover a simulated
// terminal with dots, which show up wherever the widget paints nothing.
const CellStyle kStyle = DefaultAppStyle().Bold(true);

void Dot(SimulationTerminal& t) {
  // Fill includes its last column and row, hence the minus one on both.
  const auto [w, h] = t.Size();
  toolkit::Fill(0, 0, w - 1, h - 1, U'.', CellStyle(), t);
}

void ExpectPlaced(toolkit::Widget& w, Coord pos, Coord size) {
  EXPECT_EQ(w.GetPos(), pos) << w.Id();
  EXPECT_EQ(Coord(w.GetW(), w.GetH()), size) << w.Id();
}

TEST(SimpleListWithHelpTest, InitBuildsBothChildren) {
  auto w = NewSimpleListWithHelp("home.list", kStyle);
  EXPECT_EQ(w->Id(), "home.list");
  EXPECT_TRUE(w->Visible());
  EXPECT_FALSE(w->Active());
  EXPECT_TRUE(w->Focusable());
  EXPECT_EQ(w->List().Id(), "home.list.list");
  EXPECT_EQ(w->HelpStrip().Id(), "home.list.help");
  // A new widget is inactive, yet its strip starts out visible; it is hidden once SetActive(false)
  // has been called and a resize has run.
  EXPECT_TRUE(w->HelpStrip().Visible());
  EXPECT_FALSE(w->HelpStrip().Focusable());
  EXPECT_TRUE(w->HelpStrip().GetKeyMap().Keys.empty());
  EXPECT_EQ(w->GetHelp(), "");
  // The list is made by its own constructor, key map included.
  EXPECT_EQ(w->GetKeyMap().Keys.size(), w->List().GetKeyMap().Keys.size());
  // Equal sizes would also hold for two empty key maps, so this rules that out.
  EXPECT_FALSE(w->GetKeyMap().Keys.empty());
  EXPECT_EQ(w->MinH(), 4);
  EXPECT_EQ(w->MinW(), 2);
}

TEST(SimpleListWithHelpTest, ResizeSplitsTheBox) {
  struct Case {
    const char* name;
    std::string help;
    bool active;
    Coord listSize;
    Coord helpPos;
    Coord helpSize;
  };
  // With two help lines and an active widget the list gets 10 - 2 = 8 rows and the strip starts at
  // row 8. In the other cases the strip has no rows and sits just past the list, at row 10. It
  // starts at column 1 but keeps the full width of 40.
  const Case cases[] = {
      {"no help, inactive", "", false, {40, 10}, {1, 10}, {40, 0}},
      {"no help, active", "", true, {40, 10}, {1, 10}, {40, 0}},
      {"two lines, active", "Up/Down: move\nEnter: select", true, {40, 8}, {1, 8}, {40, 2}},
      {"two lines, inactive", "Up/Down: move\nEnter: select", false, {40, 10}, {1, 10}, {40, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = NewSimpleListWithHelp("l", kStyle);
    // Help and activity are set before the resize because the split is worked out there.
    w->SetHelp(c.help);
    w->SetActive(c.active);
    w->SetPos({5, 3});
    w->HandleResize(NewResizeEvent(40, 10));
    EXPECT_EQ(w->GetW(), 40);
    EXPECT_EQ(w->GetH(), 10);
    EXPECT_EQ(w->GetPos(), Coord(5, 3));
    ExpectPlaced(w->List(), {0, 0}, c.listSize);
    ExpectPlaced(w->HelpStrip(), c.helpPos, c.helpSize);
    // Visibility follows activity alone: with no help text an active strip is visible but zero
    // rows high.
    EXPECT_EQ(w->HelpStrip().Visible(), c.active);
  }
}

TEST(SimpleListWithHelpTest, ActivityAndHelpChangesWaitForTheNextResize) {
  auto w = NewSimpleListWithHelp("l", kStyle);
  w->SetHelp("one\ntwo");
  w->SetActive(false);
  w->HandleResize(NewResizeEvent(40, 10));
  EXPECT_FALSE(w->HelpStrip().Visible());

  w->SetActive(true);
  EXPECT_TRUE(w->Active());
  EXPECT_TRUE(w->List().Active());
  EXPECT_TRUE(w->HelpStrip().Visible());
  // The strip is already visible, but the list still holds all 10 rows, since SetActive does not
  // divide the box again.
  ExpectPlaced(w->List(), {0, 0}, {40, 10});

  w->HandleResize(NewResizeEvent(40, 10));
  ExpectPlaced(w->List(), {0, 0}, {40, 8});
  ExpectPlaced(w->HelpStrip(), {1, 8}, {40, 2});

  w->SetHelp("one");
  // The shorter help has not given its row back yet; the next resize does, with 6 - 1 = 5 rows for
  // the list.
  ExpectPlaced(w->List(), {0, 0}, {40, 8});
  w->HandleResize(NewResizeEvent(30, 6));
  ExpectPlaced(w->List(), {0, 0}, {30, 5});
  ExpectPlaced(w->HelpStrip(), {1, 5}, {30, 1});

  w->SetActive(false);
  EXPECT_FALSE(w->HelpStrip().Visible());
  EXPECT_FALSE(w->List().Active());
}

TEST(SimpleListWithHelpTest, MinimumSizes) {
  auto w = NewSimpleListWithHelp("l", kStyle);
  w->SetList({std::string(100, 'x'), "y"});
  // The 100-character item does not count in full towards the minimum width.
  EXPECT_EQ(w->MinW(), 82);
  w->SetHelp(std::string(90, 'h') + "\nshort");
  // The wider child decides: 90 columns of help against 82 for the list.
  EXPECT_EQ(w->MinW(), 90);
  // The two help lines add to the 4 rows asked for without help.
  EXPECT_EQ(w->MinH(), 6);
}

TEST(SimpleListWithHelpTest, KeysAndSettersReachTheList) {
  auto w = NewSimpleListWithHelp("l", kStyle);
  std::vector<std::pair<int64_t, std::string>> changes;
  std::vector<int64_t> selects;
  w->SetList({"app.bsky.feed.post", "app.bsky.feed.like", "app.bsky.graph.follow"});
  w->SetOnChange([&](int64_t i, const std::string& s) {
    changes.emplace_back(i, s);
    return true;
  });
  w->SetOnSelect([&](int64_t i, const std::string&) {
    selects.push_back(i);
    return true;
  });
  w->HandleResize(NewResizeEvent(30, 10));

  const KeyEvent down(KeyDown, 0, ModNone);
  const KeyEvent j(KeyRune, U'j', ModNone);
  // An inactive widget leaves the key unhandled, and the cursor stays on item 0.
  EXPECT_FALSE(w->HandleKey(down));
  w->SetActive(true);
  EXPECT_TRUE(w->HandleKey(down));
  EXPECT_FALSE(w->HandleKey(j));
  w->SetVimMode(true);
  EXPECT_TRUE(w->HandleKey(j));
  // The cursor is on the last item, so the key is not consumed and no change is reported.
  EXPECT_FALSE(w->HandleKey(j));
  EXPECT_TRUE(w->HandleKey(KeyEvent(KeyEnter, 0, ModNone)));
  // Only the two moves that succeeded appear here; the refused keys left no entry.
  EXPECT_EQ(changes, (std::vector<std::pair<int64_t, std::string>>{{1, "app.bsky.feed.like"},
                                                                   {2, "app.bsky.graph.follow"}}));
  EXPECT_EQ(selects, std::vector<int64_t>{2});
  EXPECT_EQ(w->SelectedIndex(), 2);
  EXPECT_EQ(w->GetSelectedItem(), "app.bsky.graph.follow");

  // Replacing the items keeps the cursor; Clear empties them.
  w->SetList({"a"});
  // The index stays at 2 with a single item left, so it can lie beyond the end of the list.
  EXPECT_EQ(w->SelectedIndex(), 2);
  w->Clear();
  EXPECT_TRUE(w->GetAllItems().empty());

  w->SetFocusable(false);
  EXPECT_FALSE(w->Focusable());
  EXPECT_FALSE(w->List().Focusable());
}

TEST(SimpleListWithHelpTest, DrawsTheListThenTheHelpStripRelativeToItself) {
  auto w = NewSimpleListWithHelp("l", kStyle);
  w->SetBorder(toolkit::BRD_SIMPLE);
  w->SetTitle("alice (did:plc:x)");
  w->SetList({"one", "two"});
  w->SetHelp("Enter: go");
  w->SetActive(true);
  w->SetPos({2, 1});
  // The one help line leaves the list 5 of the 6 rows. A frame reaches one column and one row past
  // the list's size, so from (2, 1) it covers columns 2 to 22 and rows 1 to 6.
  w->HandleResize(NewResizeEvent(20, 6));

  SimulationTerminal t(26, 9);
  Dot(t);
  w->Draw(t);
  EXPECT_EQ(t.RowText(0), "..........................");
  EXPECT_EQ(t.RowText(1), "..┌alice (did:plc:x)──┐...");
  EXPECT_EQ(t.RowText(2), "..│one                │...");
  EXPECT_EQ(t.RowText(3), "..│two                │...");
  EXPECT_EQ(t.RowText(5), "..│                   │...");
  // The list is 5 rows high, so its frame's bottom row is the help strip's row; the
  // strip, drawn second, starts one column in.
  EXPECT_EQ(t.RowText(6), "..└Enter: go──────────┘...");
  EXPECT_EQ(t.RowText(7), "..........................");
  // The first cell of the cursor row is reversed, while the strip's first cell below has the plain
  // base style.
  EXPECT_EQ(t.Cell(3, 2).style, kStyle.Reverse(true));
  EXPECT_EQ(t.Cell(3, 6).style, kStyle);
  // Drawing leaves the children where they were.
  ExpectPlaced(w->List(), {0, 0}, {20, 5});
  ExpectPlaced(w->HelpStrip(), {1, 5}, {20, 1});

  // Inactive: the list is dim and the strip is gone; the list keeps its 5 rows until
  // the next resize.
  w->SetActive(false);
  // The dots wipe out the first drawing, so no help text can be left over from it.
  Dot(t);
  w->Draw(t);
  EXPECT_EQ(t.RowText(6), "..└───────────────────┘...");
  // Dimming is added to the cursor row's reverse and does not replace it.
  EXPECT_EQ(t.Cell(3, 2).style, kStyle.Dim(true).Reverse(true));
  EXPECT_EQ(t.Cell(2, 1).style, kStyle.Dim(true));
}

TEST(SimpleListWithHelpTest, HiddenDrawsNothing) {
  auto w = NewSimpleListWithHelp("l", kStyle);
  w->SetBorder(toolkit::BRD_SIMPLE);
  w->SetList({"one"});
  w->SetHelp("help");
  w->SetActive(true);
  w->HandleResize(NewResizeEvent(10, 5));
  // Hiding comes last, after the widget is active and sized, so visibility alone accounts for the
  // untouched dots.
  w->SetVisible(false);
  SimulationTerminal t(12, 7);
  Dot(t);
  w->Draw(t);
  for (int64_t y = 0; y < 7; ++y) EXPECT_EQ(t.RowText(y), "............");
}

}  // namespace
}  // namespace kelpo
