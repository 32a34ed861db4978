// End-to-end: the F1 box over the collection view, in the real binary in tmux at 160x48 and
// 80x24. Every cell outside the box is as it was before F1 (nothing behind it blanked), and
// any key gives back the screen as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

std::u32string Chars(const Screen& s, int y) {
  std::u32string out;
  for (const StyledCell& cell : s[static_cast<size_t>(y)]) out += cell.ch;
  return out;
}

struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
};

// The help box's corners on screen.
Box HelpBox(const Screen& s) {
  Box box;
  for (int y = 0; y < static_cast<int>(s.size()); ++y) {
    const std::u32string row = Chars(s, y);
    const size_t title = row.find(U"┌Help (any key closes)");
    if (title != std::u32string::npos && box.top < 0) {
      box.top = y;
      box.left = static_cast<int>(title);
      box.right = static_cast<int>(row.find(U'┐', title));
    } else if (box.top >= 0 && box.bottom < 0 && static_cast<int>(row.size()) > box.left &&
               row[static_cast<size_t>(box.left)] == U'└') {
      box.bottom = y;
    }
  }
  return box;
}

TEST(HelpOverlayE2E, TheBoxCoversOnlyItselfAt160x48And80x24) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed";
  for (auto [width, height] : {std::pair<int, int>{160, 48}, {80, 24}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ProgramOptions o = InExamples();
    o.width = width;
    o.height = height;
    auto p = KelpoProgram::Start(o);
    ASSERT_TRUE(p) << p.error().message;
    KelpoProgram& k = **p;
    ASSERT_TRUE(k.FocusCli()) << k.Dump();
    ASSERT_TRUE(k.RunLine("opencar demo.car"));
    // (The title is cut at 80 columns.)
    ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return ListingTitle(s).starts_with("demo.car ("); }))
        << k.Dump();
    // The posts' keys beside the record pane, and the log below them.
    ASSERT_TRUE(k.Session().SendText(":"));
    ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return CliTakesKeys(s); })) << k.Dump();
    ASSERT_TRUE(k.RunLine("show app.bsky.feed.post/3lbdb2222222a"));
    ASSERT_TRUE(k.Session().SendKeys({"F12"}));
    ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
      return ListingTitle(s) == "app.bsky.feed.post (5)" && CliTopRow(s) > 0;
    })) << k.Dump();
    const Screen before = k.Cells();

    ASSERT_TRUE(k.Session().SendKeys({"F1"}));
    ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
      const Box b = HelpBox(s);
      return b.top >= 0 && b.bottom > b.top && b.right > b.left;
    })) << k.Dump();
    const Screen shown = k.Cells();
    const Box box = HelpBox(shown);
    for (int y = 0; y < height; ++y) {
      const std::u32string was = Chars(before, y);
      const std::u32string now = Chars(shown, y);
      for (int x = 0; x < width; ++x) {
        const bool inside = y >= box.top && y <= box.bottom && x >= box.left && x <= box.right;
        if (inside) continue;
        ASSERT_EQ(now[static_cast<size_t>(x)], was[static_cast<size_t>(x)])
            << "cell " << x << "," << y << " changed outside the box\n" << k.Dump();
      }
    }

    ASSERT_TRUE(k.Session().SendText("x"));
    ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
      for (int y = 0; y < height; ++y) {
        if (Chars(s, y) != Chars(before, y)) return false;
      }
      return true;
    })) << k.Dump();
  }
}

}  // namespace
}  // namespace kelpo::e2e
