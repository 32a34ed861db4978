// JsonContent: indented rendering, the failed-render path, sizes, and drawing that
// matches writing every line in full.
#include "widgets/json_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"

namespace kelpo {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using toolkit::Coord;

// Checks a widget that turns a JSON value into indented lines once, in SetValue, and then measures
// and draws those lines. ValueString, Contents, Line and the minimum sizes all reflect the last
// rendering that succeeded, while GetValue returns the last value given, even one that could not
// be rendered. Drawing starts at the widget's position and is bounded by the screen, not by the
// widget's size. The bold style differs from the plain dotted background, so the tests can tell
// drawn cells from untouched ones.
const CellStyle kStyle = DefaultAppStyle().Bold(true);

// Every cell holds '.', so untouched cells show in row texts.
void Dot(SimulationTerminal& t) {
  const auto [w, h] = t.Size();
  // Fill includes both corners, so the last column and row are w - 1 and h - 1.
  toolkit::Fill(0, 0, w - 1, h - 1, U'.', CellStyle(), t);
}

// Distinct texts of equal length, "3k1000" onwards, for n up to 9000. As a list element each takes
// 11 columns: two blanks, eight for the quoted text and a comma.
std::vector<std::string> Keys(int n) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) keys.push_back("3k" + std::to_string(1000 + i));
  return keys;
}

TEST(JsonContentTest, NewWidgetIsEmptyVisibleAndTakesNoKeysOrFocus) {
  auto c = NewJsonContent("home.json", kStyle);
  EXPECT_EQ(c->Id(), "home.json");
  EXPECT_TRUE(c->Visible());
  EXPECT_FALSE(c->Active());
  EXPECT_FALSE(c->Focusable());
  EXPECT_EQ(c->MinW(), 0);
  EXPECT_EQ(c->MinH(), 0);
  EXPECT_TRUE(c->GetKeyMap().Keys.empty());
  for (const KeyEvent& ev : {KeyEvent(KeyEnter, 0, ModNone), KeyEvent(KeyRune, U'j', ModNone),
                             KeyEvent(KeyTab, 0, ModNone)}) {
    EXPECT_FALSE(c->HandleKey(ev));
  }

  // Before any SetValue there are no lines at all, which differs from an absent value, shown as
  // "null".
  SimulationTerminal t(10, 4);
  Dot(t);
  c->Draw(t);
  for (int64_t y = 0; y < 4; ++y) EXPECT_EQ(t.RowText(y), "..........");
}

TEST(JsonContentTest, RendersWithTwoBlanksPerLevelAndNoFinalNewline) {
  struct Case {
    const char* name;
    json value;
    std::string text;
  };
  // Empty lists and objects stay on one line at any depth. The nested case gives "b" first but
  // expects "a" first, because nlohmann's json sorts object members by name.
  const Case cases[] = {
      {"two texts", json::array({"a", "b"}), "[\n  \"a\",\n  \"b\"\n]"},
      {"empty list", json::array(), "[]"},
      {"absent", json(nullptr), "null"},
      {"empty object", json::object(), "{}"},
      {"number", json(42), "42"},
      {"nested", json::parse(R"({"b":[1,{"c":[]}],"a":"x"})"),
       "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    {\n      \"c\": []\n    }\n  ]\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = NewJsonContent("j", kStyle);
    ASSERT_TRUE(w->SetValue(c.value).has_value());
    EXPECT_EQ(w->ValueString(), c.text);
  }
}

TEST(JsonContentTest, OrderedValuesKeepMemberOrder) {
  auto w = NewJsonContent("j", kStyle);
  ordered_json v = ordered_json::object();
  v["zeta"] = 1;
  v["alpha"] = ordered_json::array({true, nullptr});
  ASSERT_TRUE(w->SetValue(v).has_value());
  EXPECT_EQ(w->ValueString(), "{\n  \"zeta\": 1,\n  \"alpha\": [\n    true,\n    null\n  ]\n}");
  // The value keeps its own type; converting it to json would lose the member order.
  EXPECT_TRUE(std::holds_alternative<ordered_json>(w->GetValue()));
}

TEST(JsonContentTest, ListAndAbsentConveniencesRenderAsArrayAndNull) {
  auto w = NewJsonContent("j", kStyle);
  ASSERT_TRUE(w->SetValue(std::vector<std::string>{"a", "b"}).has_value());
  EXPECT_EQ(w->Contents(), (std::vector<std::string>{"[", "  \"a\",", "  \"b\"", "]"}));
  // The widest line is `  "a",`: two blanks, three for the quoted text and the comma.
  EXPECT_EQ(w->MinW(), 6);
  EXPECT_EQ(w->MinH(), 4);

  ASSERT_TRUE(w->SetValue(std::vector<std::string>{}).has_value());
  EXPECT_EQ(w->Contents(), std::vector<std::string>{"[]"});
  EXPECT_EQ(w->MinW(), 2);
  EXPECT_EQ(w->MinH(), 1);

  ASSERT_TRUE(w->SetValue(nullptr).has_value());
  EXPECT_EQ(w->Contents(), std::vector<std::string>{"null"});
  EXPECT_EQ(w->MinH(), 1);
}

TEST(JsonContentTest, MinWCountsBytesOfTheLongestLine) {
  auto w = NewJsonContent("j", kStyle);
  // "é" is two bytes: the line `  "éé"` has 2 + 1 + 4 + 1 bytes.
  ASSERT_TRUE(w->SetValue(json::array({"a", "\xC3\xA9\xC3\xA9"})).has_value());
  // Counting characters instead of bytes would give 6.
  EXPECT_EQ(w->MinW(), 8);
}

// The new text must be rendered completely before the old lines are replaced, so a failure leaves
// text, lines and sizes consistent with each other.
TEST(JsonContentTest, FailedRenderKeepsThePreviousRendering) {
  auto w = NewJsonContent("j", kStyle);
  ASSERT_TRUE(w->SetValue(json::array({"ok"})).has_value());
  const std::string before = w->ValueString();

  // 0xFF cannot occur in UTF-8, so the library refuses to write this text. The valid element
  // before it would expose a half-finished rendering.
  const json bad = json::array({"fine", std::string("\xFF\xFE")});
  auto r = w->SetValue(bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("error unmarshalling value: ")) << r.error().message;
  // The library's own reason has to follow the fixed prefix.
  EXPECT_GT(r.error().message.size(), std::string("error unmarshalling value: ").size());
  EXPECT_EQ(w->ValueString(), before);
  EXPECT_EQ(w->Contents(), (std::vector<std::string>{"[", "  \"ok\"", "]"}));
  EXPECT_EQ(w->MinH(), 3);
  // The value itself is stored even though it could not be shown.
  ASSERT_TRUE(std::holds_alternative<json>(w->GetValue()));
  EXPECT_EQ(std::get<json>(w->GetValue()), bad);

  SimulationTerminal t(8, 4);
  Dot(t);
  w->Draw(t);
  EXPECT_EQ(t.RowText(0), "[.......");
  EXPECT_EQ(t.RowText(1), "  \"ok\"..");
  EXPECT_EQ(t.RowText(2), "].......");
}

// 50 keys and two brackets make 52 lines, drawn on rows 1 to 52. Key k is on row k + 2, so 1019
// lands on row 21, the first row below the widget's height.
TEST(JsonContentTest, DrawsEveryLineFromTheCornerInStyleWithoutClipping) {
  auto w = NewJsonContent("j", kStyle);
  ASSERT_TRUE(w->SetValue(Keys(50)).has_value());
  w->HandleResize(NewResizeEvent(5, 20));
  w->SetPos({2, 1});
  EXPECT_EQ(w->GetW(), 5);
  EXPECT_EQ(w->GetH(), 20);

  // 13 columns are just enough for the offset of 2 and a full line of 11.
  SimulationTerminal t(13, 60);
  Dot(t);
  w->Draw(t);
  EXPECT_EQ(t.RowText(0), ".............");
  EXPECT_EQ(t.RowText(1), "..[..........");
  // Lines run on past the widget's width of 5.
  EXPECT_EQ(t.RowText(2), "..  \"3k1000\",");
  EXPECT_EQ(t.RowText(21), "..  \"3k1019\",");
  // 52 rows from the pane's top: the rest below its height of 20.
  EXPECT_EQ(t.RowText(51), "..  \"3k1049\".");
  EXPECT_EQ(t.RowText(52), "..]..........");
  EXPECT_EQ(t.RowText(53), ".............");
  EXPECT_EQ(t.Cell(2, 2).style, kStyle);
  // The comma, the last character of the line and well outside the widget's width.
  EXPECT_EQ(t.Cell(12, 2).style, kStyle);
  // Cells no line covers are left alone.
  EXPECT_EQ(t.Cell(12, 51).ch, U'.');
  EXPECT_EQ(t.Cell(12, 51).style, CellStyle());
}

// The value is rendered and ready; the visible flag alone keeps it off the screen.
TEST(JsonContentTest, HiddenDrawsNothing) {
  auto w = NewJsonContent("j", kStyle);
  ASSERT_TRUE(w->SetValue(Keys(3)).has_value());
  w->SetVisible(false);
  SimulationTerminal t(10, 6);
  Dot(t);
  w->Draw(t);
  for (int64_t y = 0; y < 6; ++y) EXPECT_EQ(t.RowText(y), "..........");
}

// Drawing only what lands on the screen must leave exactly the cells that writing
// every line in full would.
TEST(JsonContentTest, ScreenMatchesWritingEveryLineInFull) {
  ordered_json v = ordered_json::array();
  // With quotes, indent and comma this line has 45 characters, so at x = -40 its last five are
  // still on screen, while the shorter key lines are gone entirely.
  v.push_back(std::string(40, 'x'));
  // Starts with characters of two, four and three bytes, so cutting the line at a screen edge by
  // byte offset would split or shift them.
  v.push_back("\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC" + std::string(30, 'y'));
  for (const auto& k : Keys(30)) v.push_back(k);
  auto w = NewJsonContent("j", kStyle);
  ASSERT_TRUE(w->SetValue(v).has_value());

  // Covers text fully on screen, cut at the left, top, right and bottom, and wholly outside: x =
  // 12 and y = 10 are the first column and row off the 12 x 10 screen, and at y = -100 all 34
  // lines end above it.
  const Coord positions[] = {{0, 0},  {3, 2},  {-4, -6}, {-40, 1}, {11, 5},
                             {12, 0}, {30, 3}, {0, 9},   {2, 10},  {0, -100}};
  for (const Coord p : positions) {
    SCOPED_TRACE(testing::Message() << "at " << p.X << "," << p.Y);
    SimulationTerminal fast(12, 10);
    Dot(fast);
    SimulationTerminal full(12, 10);
    Dot(full);
    w->SetPos(p);
    w->Draw(fast);
    // The reference: every line is handed over whole, and whatever falls outside the screen is
    // dropped on the way to the terminal.
    for (int64_t i = 0; i < w->LineCount(); ++i) {
      toolkit::DrawText(p.X, p.Y + i, w->Line(i), kStyle, full);
    }
    for (int64_t y = 0; y < 10; ++y) {
      for (int64_t x = 0; x < 12; ++x) {
        // Compares whole cells, so a wrong style fails as well as a wrong character.
        ASSERT_EQ(fast.Cell(x, y), full.Cell(x, y)) << "cell " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace kelpo
