// RecordPane with the cursor: the highlighted row and the view following it, the path on the
// bottom edge, folding with Space and z (and search opening folds), and the link a row
// holds. JsonDocument: the path, parent and end of every line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../toolkit/toolkit_test_support.h"
#include "widgets/json_document.h"
#include "widgets/record_pane.h"

namespace kelpo {
namespace {

using toolkit::Code;
using toolkit::Dotted;
using toolkit::Rune;

const CellStyle kStyle = DefaultAppStyle();

std::shared_ptr<const JsonDocument> Doc(const std::string& json) {
  auto d = JsonDocument::Layout(json);
  EXPECT_TRUE(d) << (d ? "" : d.error().message);
  return std::make_shared<JsonDocument>(d ? std::move(*d) : JsonDocument());
}

// A pane of 30 columns and 8 rows inside the frame: two header rows, five document rows.
struct Fixture {
  explicit Fixture(const std::string& json, int64_t width = 30, int64_t height = 8)
      : t(width + 2, height + 2) {
    pane = NewRecordPane("record", kStyle);
    pane->HandleResize(NewResizeEvent(width, height));
    pane->SetCursorEnabled(true);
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
  // Whether every cell inside the frame on row y is reversed.
  bool Highlighted(int64_t y) {
    for (int64_t x = 1; x < pane->GetW(); ++x) {
      if (!t.Cell(x, y).style.Has(AttrReverse)) return false;
    }
    return true;
  }

  Dotted t;
  std::shared_ptr<RecordPane> pane;
};

const std::string kPost =
    R"({"$type":"app.bsky.feed.post","embed":{"images":[{"alt":"","image":{"$type":"blob",)"
    R"("mimeType":"image/png","ref":{"$link":"bafkreiblob"},"size":77}}]},)"
    R"("reply":{"parent":{"cid":"bafyreiparent","uri":"at://did:plc:x/app.bsky.feed.post/p"},)"
    R"("root":{"cid":"bafyreiroot","uri":"at://did:plc:x/app.bsky.feed.post/r"}},"text":"hi"})";

// A row of a pane `width` columns wide: the frame, the text padded to the columns inside.
std::string Framed(const std::string& inside, size_t width) {
  std::string out = "│" + inside;
  size_t cols = 0;
  for (unsigned char c : inside) cols += (c & 0xC0) != 0x80;
  for (; cols < width - 1; ++cols) out += ' ';
  return out + "│ ";
}

std::string Lines(int n) {
  std::string json = "[";
  for (int i = 0; i < n; ++i) {
    json += (i ? ",\"l" : "\"l") + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\"";
  }
  return json + "]";
}

TEST(JsonDocumentTreeTest, EveryLineKnowsItsPathParentAndEnd) {
  auto doc = Doc(kPost);
  std::vector<std::string> paths;
  for (int64_t i = 0; i < doc->LineCount(); ++i) paths.push_back(doc->Path(i));
  const std::vector<std::string> want = {
      ".",  // {
      ".$type",
      ".embed",
      ".embed.images",
      ".embed.images[0]",
      ".embed.images[0].alt",
      ".embed.images[0].image",
      ".embed.images[0].image.$type",
      ".embed.images[0].image.mimeType",
      ".embed.images[0].image.ref",
      ".embed.images[0].image.ref.$link",
      ".embed.images[0].image.ref",  // }
      ".embed.images[0].image.size",
      ".embed.images[0].image",  // }
      ".embed.images[0]",        // }
      ".embed.images",           // ]
      ".embed",                  // },
      ".reply",
      ".reply.parent",
      ".reply.parent.cid",
      ".reply.parent.uri",
      ".reply.parent",
      ".reply.root",
      ".reply.root.cid",
      ".reply.root.uri",
      ".reply.root",
      ".reply",
      ".text",
      ".",
  };
  EXPECT_EQ(paths, want);
  EXPECT_EQ(doc->Parent(0), JsonDocument::kNone);
  EXPECT_EQ(doc->End(0), doc->LineCount() - 1);
  EXPECT_EQ(doc->Count(0), 4);
  EXPECT_TRUE(doc->OpensArray(3));
  EXPECT_EQ(doc->Count(3), 1);
  EXPECT_EQ(doc->End(3), 15);
  EXPECT_TRUE(doc->Closes(15));
  EXPECT_EQ(doc->Parent(15), 3);
  EXPECT_EQ(doc->Depth(20), 3);
  EXPECT_EQ(doc->StringValue(20), "at://did:plc:x/app.bsky.feed.post/p");
  EXPECT_EQ(doc->StringValue(12), "");  // a number
  EXPECT_TRUE(doc->ValueIsLink(10));

  // Names that are not plain identifiers, escapes, and empty containers (one line each).
  auto odd = Doc(R"({"a-b":{"":[[],{}]},"s":"x\"\u00e9"})");
  EXPECT_EQ(odd->Path(1), R"(["a-b"])");
  EXPECT_EQ(odd->Path(2), R"(["a-b"][""])");
  EXPECT_EQ(odd->Path(3), R"(["a-b"][""][0])");
  EXPECT_FALSE(odd->Opens(3));
  EXPECT_EQ(odd->Path(4), R"(["a-b"][""][1])");
  EXPECT_EQ(odd->StringValue(7), "x\"\u00e9");
  EXPECT_EQ(Doc("7")->Path(0), ".");
}

TEST(RecordPaneCursorTest, TheCursorRowIsHighlightedAndTheViewFollowsIt) {
  Fixture f(Lines(30));  // 32 lines, 5 document rows
  f.Draw();
  EXPECT_TRUE(f.Highlighted(3));  // line 0, the first document row
  EXPECT_FALSE(f.Highlighted(4));
  EXPECT_EQ(f.t.RowText(3), "│[                            │ ");
  // Down moves the cursor, the view stays until the cursor would leave it.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(f.Press(Code(KeyDown)));
  EXPECT_EQ(f.pane->Cursor(), 4);
  EXPECT_EQ(f.pane->Top(), 0);
  f.Draw();
  EXPECT_TRUE(f.Highlighted(7));
  EXPECT_FALSE(f.Highlighted(3));
  f.Press(Code(KeyDown));
  EXPECT_EQ(f.pane->Cursor(), 5);
  EXPECT_EQ(f.pane->Top(), 1);
  EXPECT_TRUE(f.Highlighted(7));
  // Up at the top row scrolls back.
  for (int i = 0; i < 5; ++i) f.Press(Code(KeyUp));
  EXPECT_EQ(f.pane->Cursor(), 0);
  EXPECT_EQ(f.pane->Top(), 0);
  // Pages move the cursor and the view together; the ends take both.
  f.Press(Code(KeyPgDn));
  EXPECT_EQ(f.pane->Cursor(), 4);
  EXPECT_EQ(f.pane->Top(), 4);
  f.Press(Code(KeyEnd));
  EXPECT_EQ(f.pane->Cursor(), 31);
  EXPECT_EQ(f.pane->Top(), 27);
  EXPECT_EQ(f.Row(7), "│]                            │ ");
  EXPECT_TRUE(f.Highlighted(7));
  f.Press(Code(KeyPgUp));
  EXPECT_EQ(f.pane->Cursor(), 27);
  EXPECT_EQ(f.pane->Top(), 23);
  f.Press(Code(KeyHome));
  EXPECT_EQ(f.pane->Cursor(), 0);
  EXPECT_EQ(f.pane->Top(), 0);
  f.pane->SetVimMode(true);
  f.Press(Rune(U'G'));
  EXPECT_EQ(f.pane->Cursor(), 31);
  f.Press(Rune(U'k'));
  EXPECT_EQ(f.pane->Cursor(), 30);
  f.Press(Rune(U'g'));
  EXPECT_EQ(f.pane->Cursor(), 0);

  // Not focused: no highlight and no path, the cells as without a cursor.
  f.Press(Code(KeyDown));
  f.pane->SetActive(false);
  f.Draw();
  for (int64_t y = 3; y < 8; ++y) EXPECT_FALSE(f.t.Cell(1, y).style.Has(AttrReverse)) << y;
  EXPECT_EQ(f.t.RowText(8).rfind("└─────", 0), 0u) << f.t.RowText(8);
  EXPECT_EQ(f.t.RowText(8).find("[0]"), std::string::npos);
}

TEST(RecordPaneCursorTest, ThePathBarShowsTheCursorRowsPath) {
  Fixture f(kPost, 40, 30);
  f.Draw();
  const std::string bottom = f.t.RowText(30);
  EXPECT_NE(bottom.find("─ . ┘"), std::string::npos) << bottom;
  f.pane->SetCursor(20);
  EXPECT_NE(f.Row(30).find(" .reply.parent.uri ┘"), std::string::npos) << f.t.RowText(30);
  EXPECT_EQ(f.pane->CursorPath(), ".reply.parent.uri");
  f.pane->SetCursor(6);
  EXPECT_NE(f.Row(30).find(" .embed.images[0].image ┘"), std::string::npos) << f.t.RowText(30);
  // With a search status on the left, a long path gives way: its start is cut off.
  Fixture narrow(kPost, 30, 30);
  narrow.pane->Search("blob");
  narrow.pane->SetCursor(10);
  const std::string edge = narrow.Row(30);
  EXPECT_EQ(edge.rfind("└/blob (1/2)─", 0), 0u) << edge;
  EXPECT_NE(edge.find("── …age.ref.$link ┘"), std::string::npos) << edge;
}

TEST(RecordPaneCursorTest, SpaceFoldsAContainerToOneRowAndZFoldsADepth) {
  Fixture f(kPost, 40, 30);
  f.pane->SetCursor(17);  // "reply": {
  ASSERT_TRUE(f.Press(Rune(U' ')));
  EXPECT_TRUE(f.pane->Folded(17));
  f.Draw();
  // Header rows 1-2, line 0 on row 3: line 17 on row 20, then "text" after it.
  EXPECT_EQ(f.t.RowText(20), Framed(R"(  "reply": {…} 2 members)", 40));
  EXPECT_EQ(f.t.RowText(21), Framed(R"(  "text": "hi")", 40));
  EXPECT_TRUE(f.Highlighted(20));
  // Down steps over the fold.
  f.Press(Code(KeyDown));
  EXPECT_EQ(f.pane->Cursor(), 27);
  f.Press(Code(KeyUp));
  EXPECT_EQ(f.pane->Cursor(), 17);
  // Space on its row unfolds it; on its closing line too.
  f.Press(Rune(U' '));
  EXPECT_FALSE(f.pane->Folded(17));
  EXPECT_EQ(f.Row(21), Framed(R"(    "parent": {)", 40));
  f.pane->SetCursor(26);
  f.Press(Rune(U' '));
  EXPECT_TRUE(f.pane->Folded(17));
  EXPECT_EQ(f.pane->Cursor(), 17);
  f.Press(Rune(U' '));
  // On a row without a container it does nothing.
  f.pane->SetCursor(1);
  EXPECT_TRUE(f.Press(Rune(U' ')));
  EXPECT_FALSE(f.pane->Folded(1));

  // z at depth 1: every container there folds (embed, reply); again: all unfold.
  ASSERT_TRUE(f.Press(Rune(U'z')));
  EXPECT_TRUE(f.pane->Folded(2));
  EXPECT_TRUE(f.pane->Folded(17));
  f.Draw();
  EXPECT_EQ(f.t.RowText(5), Framed(R"(  "embed": {…} 1 member)", 40));
  EXPECT_EQ(f.t.RowText(6), Framed(R"(  "reply": {…} 2 members)", 40));
  EXPECT_EQ(f.t.RowText(8), Framed("}", 40));
  f.Press(Rune(U'z'));
  EXPECT_FALSE(f.pane->Folded(2));
  EXPECT_FALSE(f.pane->Folded(17));
  // An array folds to its items.
  f.pane->SetCursor(3);
  f.Press(Rune(U' '));
  EXPECT_EQ(f.Row(6), Framed(R"(    "images": […] 1 item)", 40));
}

TEST(RecordPaneCursorTest, FoldsKeepTheTitleAndScrollingTrueAndSearchOpensThem) {
  Fixture f(kPost);  // 29 lines, 5 document rows
  f.pane->SetCursor(2);
  f.Press(Rune(U' '));   // embed: lines 2-16 on one row
  f.pane->SetCursor(17);
  f.Press(Rune(U' '));   // reply: lines 17-26
  f.Press(Code(KeyHome));
  // Every row shown: 0, 1, 2 (embed), 17 (reply), 27 ... the last row is line 28.
  f.Draw();
  EXPECT_EQ(f.t.RowText(0).rfind("┌record 1-28/29", 0), 0u) << f.t.RowText(0);
  f.Press(Code(KeyEnd));
  EXPECT_EQ(f.pane->Cursor(), 28);
  EXPECT_EQ(f.pane->Top(), 1);  // 1, 2, 17, 27, 28
  EXPECT_EQ(f.Row(0).rfind("┌record 2-29/29", 0), 0u) << f.t.RowText(0);
  EXPECT_EQ(f.t.RowText(7), "│}                            │ ");
  // A search for text inside a fold opens it and puts the cursor on the match.
  f.pane->Search("parent");
  EXPECT_FALSE(f.pane->Folded(17));
  EXPECT_TRUE(f.pane->Folded(2));
  EXPECT_EQ(f.pane->Cursor(), 18);
  f.Draw();
  bool shown = false;
  for (int64_t y = 3; y < 8; ++y) shown = shown || f.t.RowText(y).find("\"parent\"") != std::string::npos;
  EXPECT_TRUE(shown);
  // A new document drops the folds.
  f.pane->SetDocument("record", {}, Doc(kPost));
  EXPECT_FALSE(f.pane->Folded(2));
  EXPECT_EQ(f.pane->Cursor(), 0);
}

TEST(RecordPaneCursorTest, EnterHandsTheCursorLineToTheOwnerAndRowsKnowTheirLink) {
  Fixture f(kPost, 40, 30);
  std::vector<int64_t> opened;
  f.pane->SetOnOpen([&](int64_t line) { opened.push_back(line); });
  f.pane->SetCursor(20);
  EXPECT_TRUE(f.Press(Code(KeyEnter)));
  EXPECT_EQ(opened, (std::vector<int64_t>{20}));
  // Without the cursor Enter is not the pane's.
  f.pane->SetCursorEnabled(false);
  EXPECT_FALSE(f.Press(Code(KeyEnter)));
  EXPECT_FALSE(f.Press(Rune(U' ')));

  const JsonDocument& doc = *f.pane->Document();
  const struct {
    int64_t line;
    std::string text;
    bool isCid;
  } cases[] = {
      {20, "at://did:plc:x/app.bsky.feed.post/p", false},  // a uri member
      {18, "at://did:plc:x/app.bsky.feed.post/p", false},  // a strong reference's row
      {21, "at://did:plc:x/app.bsky.feed.post/p", false},  // ... and its closing line
      {10, "bafkreiblob", true},                           // a $link
      {9, "bafkreiblob", true},                            // the link object
      {6, "bafkreiblob", true},                            // a blob: its ref
      {19, "bafyreiparent", false},                        // a string CID
      {12, "", false},                                     // a number
      {3, "", false},                                      // an array
      {0, "", false},                                      // an object without a link
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RowLink link = RowLinkOf(doc, c.line);
    EXPECT_EQ(link.text, c.text);
    EXPECT_EQ(link.isCid, c.isCid);
  }
}

}  // namespace
}  // namespace kelpo
