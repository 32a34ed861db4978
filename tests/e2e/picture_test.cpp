// Pictures in tmux: `v` on the profile's avatar row shows the saved avatar (a checked-in PNG)
// in the symbols form, in coloured cells where the picture is, and a key goes back to the
// record; with NO_COLOR the shapes alone; a pixel form leaves the screen as drawn; a blob
// whose bytes are no picture shows the decoder's message and draws nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "atproto/encoding/cid.h"
#include "e2e/kelpo_program.h"
#include "support/fake_network.h"
#include "support/live_repo.h"

namespace kelpo::e2e {
namespace {

using testing::FakeNetwork;

#define REQUIRE_TMUX()                                                   \
  do {                                                                   \
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed"; \
  } while (0)

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Cells of rows [top, bottom) and columns [left, right) drawn in a colour of their own: a
// background, or a foreground other than the program's yellow on a character.
struct Coloured {
  int cells = 0;
  std::set<int> colours;
};
Coloured ColouredCells(const Screen& s, int top, int bottom, int left, int right) {
  Coloured out;
  for (int y = top; y < bottom && y < static_cast<int>(s.size()); ++y) {
    const auto& row = s[static_cast<size_t>(y)];
    for (int x = left; x < right && x < static_cast<int>(row.size()); ++x) {
      const StyledCell& c = row[static_cast<size_t>(x)];
      const bool bg = c.bg != -1;
      const bool fg = c.fg != -1 && c.fg != 11 && c.ch != U' ';
      if (!bg && !fg) continue;
      ++out.cells;
      if (bg) out.colours.insert(c.bg);
      if (fg) out.colours.insert(c.fg);
    }
  }
  return out;
}

// The rows and columns of the frame whose title starts with `title` (its top edge's row).
struct Box {
  int top = -1, bottom = -1, left = -1, right = -1;
};
Box FrameTitled(const Screen& s, const std::string& title) {
  Box b;
  for (int y = 0; y < static_cast<int>(s.size()) && b.top < 0; ++y) {
    const std::string text = RowText(s, y);
    const size_t at = text.find(title);
    if (at == std::string::npos) continue;
    b.top = y;
    // Back from the title to the frame's corner, in cells.
    const auto& row = s[static_cast<size_t>(y)];
    for (int x = 0; x < static_cast<int>(row.size()); ++x) {
      if (row[static_cast<size_t>(x)].ch == U'┌') b.left = x;
      if (row[static_cast<size_t>(x)].ch == U'┐' && b.left >= 0 && CellText(s, y, b.left, x).find(title) != std::string::npos) {
        b.right = x;
        break;
      }
    }
  }
  if (b.left < 0 || b.right < 0) return {};
  for (int y = b.top + 1; y < static_cast<int>(s.size()); ++y) {
    const auto& row = s[static_cast<size_t>(y)];
    if (static_cast<size_t>(b.left) < row.size() && row[static_cast<size_t>(b.left)].ch == U'└') {
      b.bottom = y;
      break;
    }
  }
  return b;
}

bool Contains(const Screen& s, const std::string& text) {
  for (int y = 0; y < static_cast<int>(s.size()); ++y) {
    if (RowText(s, y).find(text) != std::string::npos) return true;
  }
  return false;
}

// A repository file whose profile's avatar is the checked-in PNG, its saved copy in place (so
// nothing is downloaded), opened in the program, the record pane's cursor on the avatar's row
// ("{", "$type", "avatar").
struct AvatarOnScreen {
  TempHome files;
  std::string png, cid;
  const std::string did = "did:plc:kelpopictures222222222";
  std::unique_ptr<KelpoProgram> program;

  // Empty when all went well, else what failed.
  std::string Start(ProgramOptions opts) {
    png = ReadBytes(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/images/avatar.png");
    if (png.empty()) return "no fixture";
    cid = atproto::Cid::Sha256(atproto::kCodecRaw, std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()))
              .String();
    testing::LiveRepo repo(did);
    (void)repo.Commit({{"app.bsky.actor.profile/self",
                        testing::json{{"$type", "app.bsky.actor.profile"},
                                      {"avatar", {{"$type", "blob"},
                                                  {"ref", {{"$link", cid}}},
                                                  {"mimeType", "image/png"},
                                                  {"size", png.size()}}},
                                      {"displayName", "Pictures"}}}});
    {
      const auto bytes = repo.Car();
      std::ofstream(files.Path() + "/pic.car", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    opts.network = false;
    opts.workdir = files.Path();
    auto p = KelpoProgram::Start(opts);
    if (!p) return p.error().message;
    program = std::move(*p);
    KelpoProgram& k = *program;
    const std::filesystem::path saved = std::filesystem::path(k.DataDir()) / "blobs" / did / cid;
    std::filesystem::create_directories(saved.parent_path());
    std::ofstream(saved, std::ios::binary) << png;
    if (!k.FocusCli() || !k.RunLine("opencar pic.car") || !k.WaitForTitle("pic.car (" + did + ")") ||
        !k.Session().SendKeys({"Right"}) ||
        !k.WaitForScreen([](const Screen& s) { return Contains(s, "\"avatar\": {"); }) ||
        !k.Session().SendKeys({"Enter", "Down", "Down"})) {
      return "could not open the avatar's record\n" + k.Dump();
    }
    return "";
  }
};

TEST(PicturesInTmux, TheAvatarShowsInSymbolsAndAKeyGoesBack) {
  REQUIRE_TMUX();
  AvatarOnScreen f;
  ProgramOptions opts;
  opts.width = 120;
  opts.height = 40;
  ASSERT_EQ(f.Start(opts), "");
  KelpoProgram& k = *f.program;
  const std::string cid = f.cid;
  // graphics is auto: inside tmux, symbols.
  ASSERT_TRUE(k.Session().SendKeys({"v"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    const Box b = FrameTitled(s, "blob " + cid);
    return b.bottom > 0 && ColouredCells(s, b.top + 1, b.bottom, b.left + 1, b.right).cells >= 40;
  })) << k.Dump();
  const Screen shown = k.Cells();
  const Box b = FrameTitled(shown, "blob " + cid);
  const Coloured c = ColouredCells(shown, b.top + 1, b.bottom, b.left + 1, b.right);
  EXPECT_GE(c.colours.size(), 3u) << "the picture's four colours, near enough";
  EXPECT_TRUE(Contains(shown, "MIME type image/png")) << k.Dump();
  // Nothing coloured left of the picture's pane on its rows (the key list's edge below them
  // carries the collection's lexicon note in its own colour).
  EXPECT_EQ(ColouredCells(shown, b.top + 1, b.bottom, 0, b.left).cells, 0) << k.Dump();

  // Any key goes back to the record, its cursor where it was.
  ASSERT_TRUE(k.Session().SendKeys({"x"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return FrameTitled(s, "blob " + cid).top < 0 && Contains(s, ".avatar");
  })) << k.Dump();
  EXPECT_TRUE(Contains(k.Cells(), "\"avatar\": {")) << k.Dump();
}

// With NO_COLOR, whatever the setting: symbols without colour, the shapes alone.
TEST(PicturesInTmux, WithNoColorThePictureIsShapesInTheDefaultColours) {
  REQUIRE_TMUX();
  AvatarOnScreen f;
  ProgramOptions opts;
  opts.width = 120;
  opts.height = 40;
  opts.env = {{"NO_COLOR", "1"}, {"KELPO_GRAPHICS", "kitty"}};
  ASSERT_EQ(f.Start(opts), "");
  KelpoProgram& k = *f.program;
  ASSERT_TRUE(k.Session().SendKeys({"v"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) { return Contains(s, "MIME type image/png · PNG"); })) << k.Dump();
  const Screen shown = k.Cells();
  const Box b = FrameTitled(shown, "blob " + f.cid);
  ASSERT_GT(b.bottom, 0) << k.Dump();
  int shapes = 0;
  for (int y = b.top + 3; y < b.bottom; ++y) {
    const auto& row = shown[static_cast<size_t>(y)];
    for (int x = b.left + 1; x < b.right && x < static_cast<int>(row.size()); ++x) {
      const StyledCell& cell = row[static_cast<size_t>(x)];
      EXPECT_EQ(cell.bg, -1);
      EXPECT_TRUE(cell.fg == -1 || cell.fg == 11) << "no colour but the program's own";
      shapes += cell.ch != U' ';
    }
  }
  EXPECT_GT(shapes, 20) << k.Dump();
}

// kitty's form through the real terminal: tmux passes no pictures on, so what is checked is
// that the sequence, written between frames with the cursor saved and restored, leaves the
// screen as drawn: the frame whole, no stray text, and the record back after a key.
TEST(PicturesInTmux, APixelFormLeavesTheScreenAsDrawn) {
  REQUIRE_TMUX();
  AvatarOnScreen f;
  ProgramOptions opts;
  opts.env = {{"KELPO_GRAPHICS", "kitty"}};
  ASSERT_EQ(f.Start(opts), "");
  KelpoProgram& k = *f.program;
  const std::string cid = f.cid;
  ASSERT_TRUE(k.Session().SendKeys({"v"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) { return Contains(s, "MIME type image/png · PNG · saved copy"); }))
      << k.Dump();
  const Screen shown = k.Cells();
  // The title is cut at the frame's width.
  const Box b = FrameTitled(shown, "blob " + cid.substr(0, 30));
  ASSERT_GT(b.bottom, 0) << k.Dump();
  for (int y = b.top + 3; y < b.bottom; ++y) {
    EXPECT_EQ(CellText(shown, y, b.left + 1, b.right).find_first_not_of(' '), std::string::npos) << k.Dump();
    EXPECT_EQ(shown[static_cast<size_t>(y)][static_cast<size_t>(b.right)].ch, U'│') << k.Dump();
  }
  EXPECT_FALSE(Contains(shown, "Ga=")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"BSpace"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return !Contains(s, "blob " + cid.substr(0, 30)) && Contains(s, ".avatar");
  })) << k.Dump();
  EXPECT_FALSE(Contains(k.Cells(), "Ga=")) << k.Dump();
}

TEST(PicturesInTmux, ABlobThatIsNoPictureShowsTheMessageAndDrawsNothing) {
  REQUIRE_TMUX();
  ProgramOptions opts;
  opts.width = 140;
  opts.height = 40;
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli());
  const std::string did = FakeNetwork::kDataModel;
  ASSERT_TRUE(k.RunLine("getpds " + did));
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("blobs"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return ListingTitle(s) == "blobs (1)"; })) << k.Dump();
  // The blob's bytes (downloaded, they match the CID) are no JPEG, whatever its MIME type says.
  ASSERT_TRUE(k.Session().SendKeys({"v"}));
  const std::string good = FakeNetwork::GoodBlobCid();
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    const Box b = FrameTitled(s, "blob " + good);
    if (b.bottom < 0) return false;
    for (int y = b.top + 1; y < b.bottom; ++y) {
      if (RowText(s, y).find("not a picture kelpo can show") != std::string::npos) return true;
    }
    return false;
  })) << k.Dump();
  const Screen s = k.Cells();
  const Box b = FrameTitled(s, "blob " + good);
  EXPECT_EQ(ColouredCells(s, b.top + 1, b.bottom, b.left + 1, b.right).cells, 0) << k.Dump();
  EXPECT_EQ(k.Network()->BlobRequests(), 1);
  ASSERT_TRUE(k.Session().SendKeys({"BSpace"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& sc) { return FrameTitled(sc, "blob " + good).top < 0 && ListingTitle(sc) == "blobs (1)"; }))
      << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e
