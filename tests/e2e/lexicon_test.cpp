// End-to-end, at 80x24 in tmux: a repository with an invalid post opened from a file. The
// collection view counts the invalid record, the record pane gives its verdict on the top
// edge and marks its problem rows, `!` lists the problems, and `lexicon <nsid>` shows the
// schema, Backspace coming back to the record.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/kelpo_program.h"
#include "support/live_repo.h"

namespace kelpo::e2e {
namespace {

int RowWith(const Screen& s, std::string_view text) {
  for (int y = 0; y < static_cast<int>(s.size()); ++y) {
    if (RowText(s, y).find(text) != std::string::npos) return y;
  }
  return -1;
}

// The column where `text` (ASCII) starts on row y, -1 when it is not there.
int ColumnOf(const Screen& s, int y, std::string_view text) {
  const auto& row = s[static_cast<size_t>(y)];
  for (size_t x = 0; x + text.size() <= row.size(); ++x) {
    bool all = true;
    for (size_t i = 0; i < text.size() && all; ++i) all = row[x + i].ch == static_cast<char32_t>(text[i]);
    if (all) return static_cast<int>(x);
  }
  return -1;
}

TEST(LexiconE2E, At80By24TheInvalidRecordIsCountedMarkedListedAndItsSchemaShown) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed";
  TempHome files;
  testing::LiveRepo repo("did:plc:kelpolexicons2222222222222");
  (void)repo.Commit({{"app.bsky.feed.post/3lbc2aaaaaa2a", testing::LiveRepo::Post("fine")},
                     {"app.bsky.feed.post/3lbc2bbbbbb2a",
                      testing::json{{"$type", "app.bsky.feed.post"}, {"text", std::string(301, 'x')}}}});
  {
    const auto bytes = repo.Car();
    std::ofstream(files.Path() + "/lex.car", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ProgramOptions opts = Offline();
  opts.width = 80;
  opts.height = 24;
  opts.workdir = files.Path();
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("opencar lex.car"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) { return ListingTitle(c).starts_with("lex.car (did:plc:"); }))
      << k.Dump();

  // The collection: its key list's bottom edge counts the invalid record, in red.
  ASSERT_TRUE(k.Session().SendKeys({"Right"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return RowWith(s, " 1 invalid ┘") >= 0; })) << k.Dump();
  // The second record: the verdict on the record pane's top edge.
  ASSERT_TRUE(k.Session().SendKeys({"Down", "Enter"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return RowText(s, 1).ends_with(" invalid: 2 problems ┐"); }))
      << k.Dump();
  Screen s = k.Cells();
  const int verdictAt = ColumnOf(s, 1, "invalid: 2 problems");
  ASSERT_GE(verdictAt, 0) << k.Dump();
  EXPECT_EQ(s[1][static_cast<size_t>(verdictAt)].fg, 1) << k.Dump();
  EXPECT_TRUE(s[1][static_cast<size_t>(verdictAt)].bold);
  // The header is the record's: its URI and CID rows, as before.
  const int uriRow = RowWith(s, "│at://did:plc:kelpolexicons2222222222222/app.bsky.fe");
  ASSERT_EQ(uriRow, 2) << k.Dump();
  EXPECT_NE(RowText(s, 3).find("│CID bafyrei"), std::string::npos) << k.Dump();
  // The text's row carries the mark in the pane's left border.
  const int textRow = RowWith(s, "\"text\": \"xxx");
  ASSERT_GT(textRow, 3) << k.Dump();
  const int left = ColumnOf(s, textRow, "\"text\"") - 3;
  ASSERT_GT(left, 0) << k.Dump();
  EXPECT_EQ(s[static_cast<size_t>(textRow)][static_cast<size_t>(left)].ch, U'!') << k.Dump();
  EXPECT_EQ(s[static_cast<size_t>(textRow)][static_cast<size_t>(left)].fg, 1) << k.Dump();

  // ! lists the problems in the log and moves the cursor to the text: its rule on the edge.
  ASSERT_TRUE(k.Session().SendText("!"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) {
    return RowWith(c, ".text: 301 graphemes, at most 300") >= 0 &&
           RowWith(c, ".createdAt: required, missing") >= 0;
  })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) { return RowWith(c, "└ 301 graphemes, at most 300 ─") >= 0; }))
      << k.Dump();

  // The schema, from the command line, and Backspace back to the record.
  ASSERT_TRUE(k.Session().SendText(":"));
  ASSERT_TRUE(k.RunLine("lexicon app.bsky.feed.post"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) {
    return RowText(c, 1).starts_with("┌lexicon") && RowWith(c, "│lexicon app.bsky.feed.post") == 2 &&
           RowWith(c, "\"id\": \"app.bsky.feed.post\"") >= 0;
  })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"BSpace"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) { return RowText(c, 1).ends_with(" invalid: 2 problems ┐"); }))
      << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e
