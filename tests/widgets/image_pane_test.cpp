// The image pane on the simulation terminal: the symbols form fills the picture's cells with
// its colours (or its shapes alone without colour), fitted with the aspect ratio kept; the
// pixel forms leave the cells blank and hand out one well-formed, bounded sequence per place.
#include "widgets/image_pane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "platform/terminal/graphics_output.h"
#include "platform/terminal/sim_terminal.h"
#include "widgets/image_render.h"

namespace kelpo {
namespace {

// Red, green / blue, white quadrants.
std::shared_ptr<const RgbaImage> Quadrants(int w, int h) {
  auto img = std::make_shared<RgbaImage>();
  img->width = w;
  img->height = h;
  img->pixels.resize(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &img->pixels[static_cast<size_t>((y * w + x) * 4)];
      const uint8_t c[4][4] = {{220, 30, 30, 255}, {30, 200, 40, 255}, {30, 60, 220, 255}, {240, 240, 240, 255}};
      std::memcpy(p, c[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)], 4);
    }
  }
  return img;
}

// The colour a symbol cell shows most: its background for a blank, else its foreground.
uint32_t Shown(const SimCell& c) {
  const Color col = c.ch == U' ' ? c.style.Bg() : c.style.Fg();
  return col.kind == Color::Kind::Rgb ? col.value : 0xFFFFFFFFu;
}
bool Near(uint32_t rgb, uint32_t want) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 40) return false;
  }
  return true;
}

TEST(ImagePane, FitKeepsTheAspectRatio) {
  const struct {
    int64_t w, h, cols, rows;
    int cellW, cellH;
    std::pair<int64_t, int64_t> want;
  } cases[] = {
      {100, 100, 40, 20, 1, 2, {40, 20}},   // square: twice as many columns as rows
      {200, 100, 40, 20, 1, 2, {40, 10}},   // wide: the width decides
      {100, 200, 40, 20, 1, 2, {20, 20}},   // tall: the height decides
      {1, 1, 40, 20, 1, 2, {40, 20}},       // small pictures are enlarged
      {10000, 1, 40, 20, 1, 2, {40, 1}},    // never less than a cell
      {100, 100, 40, 20, 10, 20, {40, 20}}, // pixel cells of the same shape
      {100, 100, 40, 20, 10, 10, {20, 20}}, // square cells
      {100, 100, 0, 20, 1, 2, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.cols) + "x" +
                 std::to_string(c.rows));
    EXPECT_EQ(FitPicture(c.w, c.h, c.cols, c.rows, c.cellW, c.cellH), c.want);
  }
}

TEST(ImagePane, SymbolsFillThePicturesCellsWithItsColours) {
  SimulationTerminal t(60, 24);
  auto pane = NewImagePane("image", CellStyle());
  pane->SetPos({0, 0});
  pane->SetSize({41, 23});  // the frame's columns 0 to 41, rows 0 to 23
  pane->SetPicture("blob x", {"MIME type image/png"}, Quadrants(64, 64), GraphicsForm::Symbols, true, {10, 20});
  pane->Draw(t);
  EXPECT_NE(t.RowText(0).find("blob x"), std::string::npos);
  EXPECT_NE(t.RowText(1).find("MIME type image/png"), std::string::npos);
  // 40 columns x 21 rows free below the header: a square picture takes 40 x 20 cells.
  const auto area = pane->PictureArea();
  EXPECT_EQ(area.cols, 40);
  EXPECT_EQ(area.rows, 20);
  EXPECT_EQ(area.x, 1);
  EXPECT_EQ(area.y, 2);
  int coloured = 0;
  for (int64_t y = area.y; y < area.y + area.rows; ++y) {
    for (int64_t x = area.x; x < area.x + area.cols; ++x) coloured += Shown(t.Cell(x, y)) != 0xFFFFFFFFu;
  }
  EXPECT_EQ(coloured, 40 * 20);
  // Each quadrant in its colour, well inside it.
  EXPECT_TRUE(Near(Shown(t.Cell(area.x + 10, area.y + 5)), 0xDC1E1E));
  EXPECT_TRUE(Near(Shown(t.Cell(area.x + 30, area.y + 5)), 0x1EC828));
  EXPECT_TRUE(Near(Shown(t.Cell(area.x + 10, area.y + 15)), 0x1E3CDC));
  EXPECT_TRUE(Near(Shown(t.Cell(area.x + 30, area.y + 15)), 0xF0F0F0));
  // Nothing is handed out for the terminal to draw.
  EXPECT_FALSE(pane->TakePendingPixels());
}

TEST(ImagePane, WithoutColourOnlyShapesAreDrawnInThePanesStyle) {
  SimulationTerminal t(40, 20);
  const CellStyle style = CellStyle().Foreground(Color::Palette(11));
  auto pane = NewImagePane("image", style);
  pane->SetPos({0, 0});
  pane->SetSize({40, 20});
  // Black and white halves: shapes alone tell them apart.
  auto img = std::make_shared<RgbaImage>();
  img->width = 32;
  img->height = 32;
  img->pixels.assign(32 * 32 * 4, 255);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 16; ++x) std::memset(&img->pixels[static_cast<size_t>((y * 32 + x) * 4)], 0, 3);
  }
  pane->SetPicture("blob x", {}, img, GraphicsForm::Symbols, false, {10, 20});
  pane->Draw(t);
  const auto area = pane->PictureArea();
  ASSERT_GT(area.cols, 0);
  std::set<char32_t> chars;
  for (int64_t y = area.y; y < area.y + area.rows; ++y) {
    for (int64_t x = area.x; x < area.x + area.cols; ++x) {
      EXPECT_EQ(t.Cell(x, y).style, style);
      chars.insert(t.Cell(x, y).ch);
    }
  }
  EXPECT_GE(chars.size(), 2u) << "a blank half and a filled half";
}

TEST(ImagePane, OffDrawsTheHeaderAndNoPicture) {
  SimulationTerminal t(40, 20);
  auto pane = NewImagePane("image", CellStyle());
  pane->SetPos({0, 0});
  pane->SetSize({40, 20});
  pane->SetPicture("blob x", {"graphics is off"}, Quadrants(8, 8), GraphicsForm::Off, true, {10, 20});
  pane->Draw(t);
  EXPECT_NE(t.RowText(1).find("graphics is off"), std::string::npos);
  for (int64_t y = 2; y < 19; ++y) EXPECT_EQ(t.RowText(y).find_first_not_of("│ "), std::string::npos) << t.RowText(y);
  EXPECT_FALSE(pane->TakePendingPixels());
}

// A kitty graphics sequence: APC commands "ESC _ G <keys> ; <base64> ESC \", all chunks but
// the last with m=1, each payload at most 4096 bytes.
void ExpectKittyWellFormed(const std::string& seq) {
  size_t at = 0;
  int chunks = 0;
  bool more = true;
  while (at < seq.size()) {
    ASSERT_EQ(seq.compare(at, 3, "\x1b_G"), 0) << "at " << at;
    const size_t end = seq.find("\x1b\\", at);
    ASSERT_NE(end, std::string::npos);
    const std::string command = seq.substr(at + 3, end - at - 3);
    const size_t semi = command.find(';');
    const std::string keys = command.substr(0, semi);
    const std::string payload = semi == std::string::npos ? "" : command.substr(semi + 1);
    EXPECT_LE(payload.size(), 4096u);
    EXPECT_EQ(payload.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    if (chunks == 0) {
      EXPECT_NE(keys.find("a=T"), std::string::npos) << keys;
    }
    more = keys.find("m=1") != std::string::npos;
    ++chunks;
    at = end + 2;
  }
  EXPECT_GT(chunks, 0);
  EXPECT_FALSE(more) << "the last chunk ends the picture";
}

// A sixel sequence: DCS "ESC P ... q", data characters and controls only, ST at the end, one
// band ("-" between bands) per six pixel rows.
void ExpectSixelWellFormed(const std::string& seq, int64_t pixelRows) {
  ASSERT_EQ(seq.compare(0, 2, "\x1bP"), 0);
  const size_t q = seq.find('q');
  ASSERT_NE(q, std::string::npos);
  EXPECT_EQ(seq.substr(2, q - 2).find_first_not_of("0123456789;"), std::string::npos);
  ASSERT_GE(seq.size(), q + 3);
  EXPECT_EQ(seq.substr(seq.size() - 2), "\x1b\\");
  const std::string body = seq.substr(q + 1, seq.size() - q - 3);
  for (char c : body) {
    const bool data = c >= '?' && c <= '~';
    const bool control = std::strchr("#!$-\";0123456789", c) != nullptr;
    ASSERT_TRUE(data || control) << "byte " << static_cast<int>(static_cast<unsigned char>(c));
  }
  const auto bands = std::count(body.begin(), body.end(), '-');
  EXPECT_GE(bands + 1, (pixelRows + 5) / 6 - 1);
  EXPECT_LE(bands + 1, (pixelRows + 5) / 6 + 1);
}

TEST(ImagePane, PixelFormsLeaveBlankCellsAndHandOutOneBoundedSequence) {
  for (GraphicsForm form : {GraphicsForm::Kitty, GraphicsForm::Sixel, GraphicsForm::Iterm}) {
    SCOPED_TRACE(std::string(GraphicsFormName(form)));
    SimulationTerminal t(60, 24);
    auto pane = NewImagePane("image", CellStyle());
    pane->SetPos({5, 1});
    pane->SetSize({42, 22});
    pane->SetPicture("blob x", {"MIME type image/png"}, Quadrants(300, 200), form, true, {8, 16});
    pane->Draw(t);
    const auto area = pane->PictureArea();
    ASSERT_GT(area.cols, 0);
    for (int64_t y = area.y; y < area.y + area.rows; ++y) {
      for (int64_t x = area.x; x < area.x + area.cols; ++x) ASSERT_EQ(t.Cell(x, y).ch, U' ');
    }
    auto pixels = pane->TakePendingPixels();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->area, area);
    EXPECT_EQ(area.x, 6);
    EXPECT_EQ(area.y, 3);
    // The picture's pixels: the cells it takes times a cell's size; the sequence no longer
    // than their RGBA bytes in base64 and some framing.
    const int64_t pw = area.cols * 8, ph = area.rows * 16;
    EXPECT_LE(pixels->sequence.size(), static_cast<size_t>(pw * ph * 4 * 4 / 3 + 65536));
    EXPECT_LE(pixels->sequence.size(), kMaxGraphicsBytes);
    if (form == GraphicsForm::Kitty) {
      ExpectKittyWellFormed(pixels->sequence);
    }
    if (form == GraphicsForm::Sixel) {
      ExpectSixelWellFormed(pixels->sequence, ph);
    }
    if (form == GraphicsForm::Iterm) {
      EXPECT_EQ(pixels->sequence.rfind("\x1b]1337;File=", 0), 0u);
      EXPECT_TRUE(pixels->sequence.ends_with("\a") || pixels->sequence.ends_with("\x1b\\"));
    }
    // Once per place: drawn again where it is, nothing new; moved, once more.
    pane->Draw(t);
    EXPECT_FALSE(pane->TakePendingPixels());
    pane->SetPos({0, 1});
    pane->Draw(t);
    auto moved = pane->TakePendingPixels();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->area.x, 1);
    EXPECT_EQ(moved->sequence, pixels->sequence);
  }
}

// A large pane: kitty's and iTerm2's pictures are sent at most 2 megapixels large (the
// terminal scales them to the cells), sixel's at the cells' size.
TEST(ImagePane, APixelPictureForALargePaneStaysBounded) {
  auto img = Quadrants(1500, 1000);
  for (GraphicsForm form : {GraphicsForm::Kitty, GraphicsForm::Iterm, GraphicsForm::Sixel}) {
    SCOPED_TRACE(std::string(GraphicsFormName(form)));
    auto seq = RenderPixels(*img, form, 380, 100, 10, 20);  // a 3800 x 2000 pixel screen
    ASSERT_TRUE(seq) << seq.error().message;
    EXPECT_LE(seq->size(), size_t{2'000'000} * 4 * 4 / 3 + 65536);
    if (form == GraphicsForm::Kitty) {
      const size_t s = seq->find("s="), v = seq->find("v=");
      ASSERT_NE(s, std::string::npos);
      const long pw = std::stol(seq->substr(s + 2)), ph = std::stol(seq->substr(v + 2));
      EXPECT_LE(pw * ph, 2'000'000);
      EXPECT_NE(seq->find("c=380"), std::string::npos) << "placed on every cell";
    }
  }
}

TEST(ImagePane, APlacedPictureSavesAndRestoresTheCursorAndIsBounded) {
  auto placed = PlacedPicture(4, 2, "PIC");
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, "\x1b" "7\x1b[3;5HPIC\x1b" "8");
  auto big = PlacedPicture(0, 0, std::string(kMaxGraphicsBytes + 1, 'x'));
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().message.find("picture too large to send"), std::string::npos);
  SimulationTerminal t(10, 5);
  ASSERT_TRUE(SendPicture(t, 1, 1, "P"));
  EXPECT_EQ(t.RawOutput(), "\x1b" "7\x1b[2;2HP\x1b" "8");
}

}  // namespace
}  // namespace kelpo
