// RecordPane: header and JSON rows, colours by token kind and none under the plain palette,
// scrolling by line, page, ends and sideways, and the search with n and N.
#include "widgets/record_pane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../toolkit/toolkit_test_support.h"
#include "core/utf8.h"

namespace kelpo {
namespace {

using toolkit::Code;
using toolkit::Dotted;
using toolkit::Rune;

const CellStyle kStyle = DefaultAppStyle();

std::shared_ptr<const JsonDocument> Doc(const std::string& json) {
  auto d = JsonDocument::Layout(json);
  EXPECT_TRUE(d) << (d ? "" : d.error().message);
  return std::make_shared<JsonDocument>(std::move(*d));
}

struct Fixture {
  explicit Fixture(const std::string& json, int64_t width = 30, int64_t height = 8)
      : t(width + 2, height + 2) {
    pane = NewRecordPane("record", kStyle);
    pane->HandleResize(NewResizeEvent(width, height));
    pane->SetActive(true);
    pane->SetDocument("record", {"at://did:plc:x/c/k", "CID bafy"}, Doc(json));
  }
  void Draw() {
    t.Clear();
    pane->Draw(t);
  }
  std::string Row(int64_t y) {
    Draw();
    return t.RowText(y);
  }
  bool Press(const KeyEvent& ev) { return pane->HandleKey(ev); }

  Dotted t;
  std::shared_ptr<RecordPane> pane;
};

const std::string kRecord =
    R"({"blob":{"$type":"blob","mimeType":"image/png","ref":{"$link":"bafkreiblob"},"size":77},)"
    R"("flag":true,"link":{"$link":"bafyreilink"},"n":-42,"text":"hello"})";

// Rows of 30 text lines: [ "l00", ..., "l29" ].
std::string Lines(int n) {
  std::string json = "[";
  for (int i = 0; i < n; ++i) {
    json += (i ? ",\"l" : "\"l") + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\"";
  }
  return json + "]";
}

TEST(RecordPaneTest, HeaderThenTheIndentedJsonInAFrame) {
  Fixture f(kRecord, 40, 12);
  f.Draw();
  EXPECT_EQ(f.t.RowText(0), "┌record 1-9/16──────────────────────────┐ ");
  EXPECT_EQ(f.t.RowText(1), "│at://did:plc:x/c/k                     │ ");
  EXPECT_EQ(f.t.RowText(2), "│CID bafy                               │ ");
  EXPECT_EQ(f.t.RowText(3), "│{                                      │ ");
  EXPECT_EQ(f.t.RowText(4), "│  \"blob\": {                            │ ");
  EXPECT_EQ(f.t.RowText(5), "│    \"$type\": \"blob\",                   │ ");
  EXPECT_TRUE(f.t.Cell(1, 1).style.Has(AttrBold));
}

TEST(RecordPaneTest, EachKindHasItsColourAndThePlainPaletteHasNone) {
  Fixture f(kRecord, 60, 24);
  f.Draw();
  // The cell that starts `needle` on screen.
  auto cellOf = [&](std::string_view needle) -> CellStyle {
    for (int64_t y = 0; y < 26; ++y) {
      const std::string row = f.t.RowText(y);
      const size_t at = row.find(needle);
      if (at == std::string::npos) continue;
      // Columns count characters; the frame's runes are three bytes each.
      const int64_t x = static_cast<int64_t>(at) - 2;
      return f.t.Cell(x, y).style;
    }
    ADD_FAILURE() << needle;
    return {};
  };
  const JsonPalette colours = ColourPalette(kStyle);
  EXPECT_EQ(cellOf("\"flag\""), colours.key);
  EXPECT_EQ(cellOf("\"hello\""), colours.string);
  EXPECT_EQ(cellOf("-42"), colours.number);
  EXPECT_EQ(cellOf("true"), colours.literal);
  EXPECT_EQ(cellOf("bafyreilink"), colours.link);
  EXPECT_EQ(cellOf("\"image/png\""), colours.blob);
  EXPECT_EQ(cellOf("{"), kStyle);
  // Eight colours are enough, and the kinds differ from one another.
  const std::vector<CellStyle> kinds = {colours.key,     colours.string, colours.number,
                                        colours.literal, colours.link,   colours.blob};
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(kinds[i].Fg().kind, Color::Kind::Palette);
    EXPECT_LT(kinds[i].Fg().value, 8u);
    for (size_t j = i + 1; j < kinds.size(); ++j) EXPECT_NE(kinds[i], kinds[j]);
  }

  f.pane->SetPalette(PlainPalette(kStyle));
  f.Draw();
  for (int64_t y = 1; y < 24; ++y) {
    for (int64_t x = 1; x < 60; ++x) EXPECT_EQ(f.t.Cell(x, y).style, kStyle) << x << "," << y;
  }
}

TEST(RecordPaneTest, ScrollsByLinePageEndsAndSideways) {
  Fixture f(Lines(30));  // 32 lines, 5 document rows (8 - 1 - 2 header rows)
  ASSERT_EQ(f.pane->DocumentRows(), 5);
  EXPECT_TRUE(f.Press(Code(KeyDown)));
  EXPECT_EQ(f.pane->Top(), 1);
  EXPECT_EQ(f.Row(3), "│  \"l00\",                     │ ");
  f.Press(Code(KeyPgDn));
  EXPECT_EQ(f.pane->Top(), 5);
  f.Press(Code(KeyPgUp));
  EXPECT_EQ(f.pane->Top(), 1);
  f.Press(Code(KeyEnd));
  EXPECT_EQ(f.pane->Top(), 27);
  EXPECT_EQ(f.Row(7), "│]                            │ ");
  EXPECT_TRUE(f.Press(Code(KeyDown)));  // consumed, nothing moves
  EXPECT_EQ(f.pane->Top(), 27);
  f.Press(Code(KeyHome));
  EXPECT_EQ(f.pane->Top(), 0);
  // Vim keys only in vim mode.
  EXPECT_FALSE(f.Press(Rune(U'j')));
  f.pane->SetVimMode(true);
  EXPECT_TRUE(f.Press(Rune(U'G')));
  EXPECT_EQ(f.pane->Top(), 27);
  EXPECT_TRUE(f.Press(Rune(U'k')));
  EXPECT_EQ(f.pane->Top(), 26);

  Fixture wide("[\"" + std::string(100, 'a') + "b\"]");
  int backs = 0;
  wide.pane->SetOnBack([&] { ++backs; });
  EXPECT_TRUE(wide.Press(Code(KeyRight)));  // half of 29 columns
  EXPECT_EQ(wide.pane->Left(), 14);
  wide.Press(Code(KeyEnd));
  for (int i = 0; i < 10; ++i) wide.Press(Code(KeyRight));
  EXPECT_EQ(wide.pane->Left(), 105 - 29);  // the widest line ends at the right edge
  EXPECT_EQ(wide.Row(4), "│aaaaaaaaaaaaaaaaaaaaaaaaaaab\"│ ");
  while (wide.pane->Left() > 0) wide.Press(Code(KeyLeft));
  EXPECT_EQ(backs, 0);
  wide.Press(Code(KeyLeft));  // at the left edge: back
  EXPECT_EQ(backs, 1);
  // Inactive: no keys.
  wide.pane->SetActive(false);
  EXPECT_FALSE(wide.Press(Code(KeyDown)));
}

// A row of the pane as the tests see it: the frame, the text padded to the 29 columns inside.
std::string FramedRow(const std::string& inside) {
  std::string out = "│" + inside;
  for (size_t cols = DecodeUtf8(inside).size(); cols < 29; ++cols) out += ' ';
  return out + "│ ";
}

TEST(RecordPaneTest, WideCharactersTakeTwoColumnsAndMarksCombine) {
  // A wide character covers the cell after its own, which stays as the frame's fill left it.
  Fixture wide(R"(["日本x"])");
  EXPECT_EQ(wide.Row(4), FramedRow("  \"日 本 x\""));
  // A mark goes with the character before it and takes no column of its own.
  Fixture marks("[\"e\u0301a\"]");
  marks.Draw();
  EXPECT_EQ(marks.t.Cell(4, 4).ch, U'e');
  EXPECT_EQ(marks.t.Cell(4, 4).combining, U"\u0301");
  EXPECT_EQ(marks.t.Cell(5, 4).ch, U'a');
  // A wide character that does not fit in the last column is left out; the frame stays.
  Fixture edge("[\"" + std::string(25, 'a') + "日\"]");
  edge.Draw();
  EXPECT_EQ(edge.t.Cell(29, 4).ch, U' ');
  EXPECT_EQ(edge.t.Cell(30, 4).ch, U'│');
}

TEST(RecordPaneTest, SidewaysScrollCountsColumns) {
  // 2 blanks, 2 quotes and 20 wide characters: 44 columns, 29 of them on show.
  std::string text;
  for (int i = 0; i < 20; ++i) text += "語";
  Fixture f("[\"" + text + "\"]");
  // Half the pane: column 14 is the second half of the sixth character, a blank; the
  // seventh follows.
  f.Press(Code(KeyRight));
  ASSERT_EQ(f.pane->Left(), 14);
  f.Draw();
  EXPECT_EQ(f.t.Cell(1, 4).ch, U' ');
  EXPECT_EQ(f.t.Cell(2, 4).ch, U'語');
  // The widest line ends at the right edge.
  for (int i = 0; i < 10; ++i) f.Press(Code(KeyRight));
  EXPECT_EQ(f.pane->Left(), 44 - 29);
  f.Draw();
  EXPECT_EQ(f.t.Cell(1, 4).ch, U'語');
  EXPECT_EQ(f.t.Cell(29, 4).ch, U'"');
}

TEST(RecordPaneTest, SearchFindsHighlightsAndWrapsWithNAndCapitalN) {
  Fixture f(Lines(30));
  EXPECT_TRUE(f.Press(Rune(U'/')));
  EXPECT_TRUE(f.pane->Typing());
  for (char c : std::string("l2")) f.Press(Rune(static_cast<char32_t>(c)));
  // While typing the prompt takes every key.
  EXPECT_TRUE(f.Press(Code(KeyDown)));
  EXPECT_EQ(f.pane->Top(), 0);
  EXPECT_EQ(f.Row(8).rfind("└/l2 ─", 0), 0u) << f.t.RowText(8);
  f.Press(Code(KeyEnter));
  EXPECT_FALSE(f.pane->Typing());
  ASSERT_EQ(f.pane->Matches().size(), 10u);  // l20 ... l29
  EXPECT_EQ(f.pane->CurrentMatch(), 0);
  // l20 is on line 21: brought into view, its cells reversed and bold.
  f.Draw();
  const int64_t row = 1 + 2 + (21 - f.pane->Top());
  EXPECT_EQ(f.t.RowText(row), "│  \"l20\",                     │ ");
  EXPECT_TRUE(f.t.Cell(4, row).style.Has(AttrReverse));
  EXPECT_TRUE(f.t.Cell(4, row).style.Has(AttrBold));
  EXPECT_TRUE(f.t.Cell(5, row).style.Has(AttrReverse));
  EXPECT_FALSE(f.t.Cell(6, row).style.Has(AttrReverse));
  EXPECT_FALSE(f.t.Cell(4, row + 1).style.Has(AttrBold));  // another match: not bold
  EXPECT_TRUE(f.t.Cell(4, row + 1).style.Has(AttrReverse));
  EXPECT_NE(f.t.RowText(8).find("/l2 (1/10)"), std::string::npos) << f.t.RowText(8);

  EXPECT_TRUE(f.Press(Rune(U'N')));  // wraps to the last
  EXPECT_EQ(f.pane->CurrentMatch(), 9);
  EXPECT_TRUE(f.Press(Rune(U'n')));
  EXPECT_EQ(f.pane->CurrentMatch(), 0);

  // No match: said on the bottom edge; n does nothing.
  f.Press(Rune(U'/'));
  f.Press(Rune(U'x'));
  f.Press(Code(KeyEnter));
  EXPECT_TRUE(f.pane->Matches().empty());
  EXPECT_NE(f.Row(8).find("/x (no match)"), std::string::npos);
  // Esc while typing leaves the last search alone.
  f.Press(Rune(U'/'));
  f.Press(Rune(U'q'));
  f.Press(Code(KeyEsc));
  EXPECT_EQ(f.pane->Query(), "x");
}

TEST(RecordPaneTest, AMessageInsteadOfADocument) {
  Fixture f("{}");
  f.pane->SetMessage("record", {"at://x"}, "record not found: a/b");
  EXPECT_EQ(f.pane->Document(), nullptr);
  EXPECT_EQ(f.Row(2), "│record not found: a/b        │ ");
  EXPECT_TRUE(f.Press(Code(KeyDown)));
}

}  // namespace
}  // namespace kelpo
