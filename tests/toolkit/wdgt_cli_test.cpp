// Command line pane: editing, history, completion, command dispatch, log wrapping and
// paging, and the drawn geometry on the simulation terminal.
#include "toolkit/wdgt_cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/text_helpers.h"
#include "toolkit/toolkit_test_support.h"

namespace kelpo::toolkit {
namespace {

// Both the panes and the expected cells use this style, so the dim and reversed looks checked
// below are derived from it instead of being spelled out.
const CellStyle kStyle = DefaultAppStyle();

KeyEvent CtrlU() { return BuildEK(KeyCtrlU); }

// Sends the text byte by byte through HandleKey and drops the results, so the pane must already be
// active and a refused character goes unnoticed here. The cast to unsigned char keeps a byte above
// 0x7F from turning into a huge rune where char is signed.
void Type(Cli& c, std::string_view text) {
  for (char ch : text) c.HandleKey(Rune(static_cast<unsigned char>(ch)));
}

// A new pane starts inactive and takes no keys, hence the activation. The size is set before
// anything is logged, because log lines are wrapped at the width in force when they arrive. Of the
// height h, h - 2 rows are log area, so the default 8 gives a page of 6 lines.
std::shared_ptr<Cli> ActiveCli(int64_t w = 40, int64_t h = 8) {
  auto c = NewCli("home.cli", kStyle);
  c->HandleResize(NewResizeEvent(w, h));
  c->SetActive(true);
  return c;
}

// Registers a command that records every call's words and answers `result`.
CliCommandPtr Recorder(Cli& c, const std::string& name,
                       std::vector<std::vector<std::string>>& calls, bool result = true) {
  // `calls` is captured by reference and must outlive every run of the command, while `result` is
  // copied. Callers declare the vector in the test body for that reason.
  auto cmd = NewCliCommand(name, [&calls, result](const std::vector<std::string>& words) {
    calls.push_back(words);
    return result;
  });
  c.AddCommand(cmd);
  return cmd;
}

// The history position starts at 0 here but becomes -1 after Enter. HistoryBeforeAnyCommand shows
// what that difference does to the first Down.
TEST(CliTest, NewPaneDefaults) {
  auto c = NewCli("home.cli", kStyle);
  EXPECT_EQ(c->Id(), "home.cli");
  EXPECT_TRUE(c->Visible());
  EXPECT_TRUE(c->Focusable());
  EXPECT_FALSE(c->Active());
  EXPECT_FALSE(c->IsMinimized());
  EXPECT_EQ(c->HistoryPosition(), 0);
  EXPECT_EQ(c->LogPosition(), 0);
  EXPECT_EQ(c->MinW(), 20);
  EXPECT_EQ(c->MinH(), 6);
  // The pane ignores this request and stays focusable.
  c->SetFocusable(false);
  EXPECT_TRUE(c->Focusable());
  // Inactive: nothing is taken, not even Esc or a character.
  EXPECT_FALSE(c->HandleKey(Rune('a')));
  EXPECT_FALSE(c->HandleKey(Code(KeyEsc)));
  EXPECT_EQ(c->Value(), "");
}

// Value, cursor and return value are checked separately because they don't go together: Backspace
// edits the line and still returns false, so a caller can't read false as "nothing changed".
TEST(CliTest, EditingKeys) {
  struct Case {
    const char* name;
    std::string start;  // typed first
    int lefts;          // then Left this many times
    KeyEvent key;
    std::string value;
    int64_t cursor;
    bool consumed;
  };
  // Each row starts with the cursor at the end of `start` and moves it `lefts` back. For "ctrl-u
  // in middle" that is 6 - 2 = 4, so the four characters before the cursor go, "ef" stays and the
  // cursor lands on 0. For "backspace in middle" the cursor is at 2, "b" goes and the cursor ends
  // at 1.
  const Case cases[] = {
      {"type at end", "ab", 0, Rune('c'), "abc", 3, true},
      {"type in middle", "ac", 1, Rune('b'), "abc", 2, true},
      {"type space", "a", 0, Rune(' '), "a ", 2, true},
      {"type with Alt", "a", 0, Rune('x', ModAlt), "ax", 2, true},
      {"type tilde", "", 0, Rune('~'), "~", 1, true},
      {"non-ASCII refused", "a", 0, Rune(U'\u00e9'), "a", 1, false},
      {"backspace at end", "abc", 0, Code(KeyBackspace), "ab", 2, false},
      {"backspace in middle", "abc", 1, Code(KeyBackspace), "ac", 1, false},
      {"backspace at start removes first", "abc", 3, Code(KeyBackspace), "bc", 0, false},
      {"backspace2 with Alt", "abc", 0, Code(KeyBackspace2, ModAlt), "ab", 2, false},
      {"backspace on empty line", "", 0, Code(KeyBackspace), "", 0, false},
      {"ctrl-u in middle", "abcdef", 2, CtrlU(), "ef", 0, true},
      {"ctrl-u at end", "abc", 0, CtrlU(), "", 0, true},
      {"left at start", "ab", 2, Code(KeyLeft), "ab", 0, false},
      {"left", "ab", 0, Code(KeyLeft), "ab", 1, true},
      {"right at end", "ab", 0, Code(KeyRight), "ab", 2, false},
      {"right", "ab", 1, Code(KeyRight), "ab", 2, true},
      {"delete", "ab", 1, Code(KeyDelete), "ab", 1, false},
      {"home", "ab", 0, Code(KeyHome), "ab", 2, false},
      {"end", "ab", 1, Code(KeyEnd), "ab", 1, false},
      {"shift-left is unbound", "ab", 0, Code(KeyLeft, ModShift), "ab", 2, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh pane for each row keeps text and cursor from leaking into the next one.
    auto c = ActiveCli();
    Type(*c, tc.start);
    for (int i = 0; i < tc.lefts; ++i) c->HandleKey(Code(KeyLeft));
    EXPECT_EQ(c->HandleKey(tc.key), tc.consumed);
    EXPECT_EQ(c->Value(), tc.value);
    EXPECT_EQ(c->Cursor(), tc.cursor);
  }
}

TEST(CliTest, EscDeactivatesWhateverItsModifiers) {
  for (int64_t mods : {ModNone, ModAlt, ModShift}) {
    auto c = ActiveCli();
    EXPECT_TRUE(c->HandleKey(Code(KeyEsc, mods)));
    EXPECT_FALSE(c->Active());
  }
}

// Being active is what decides whether keys are taken; visibility affects drawing, as
// InvisiblePaneDrawsNothing shows.
TEST(CliTest, InvisiblePaneStillTakesKeysWhenActive) {
  auto c = ActiveCli();
  c->SetVisible(false);
  EXPECT_TRUE(c->HandleKey(Rune('q')));
  EXPECT_EQ(c->Value(), "q");
}

TEST(CliTest, HistoryWalksFromOldestToNewest) {
  auto c = ActiveCli();
  std::vector<std::vector<std::string>> calls;
  // The names have to be registered first, since a line whose command is unknown is not added to
  // the history.
  for (const char* n : {"A", "B", "C"}) Recorder(*c, n, calls);
  for (const char* n : {"A", "B", "C"}) {
    Type(*c, n);
    c->HandleKey(Code(KeyEnter));
  }
  ASSERT_EQ(c->History(), (std::vector<std::string>{"A", "B", "C"}));
  // -1 means no entry is selected. Enter sets it, so the next Up begins at index 0, the oldest
  // entry.
  EXPECT_EQ(c->HistoryPosition(), -1);

  struct Step {
    int64_t key;
    bool consumed;
    std::string value;
  };
  // Up raises the index from -1 through 0, 1 and 2 and is refused at the newest entry, leaving the
  // line alone. Down lowers it again; stepping below 0 empties the line and is consumed once,
  // after which a further Down is refused. The last Up shows that the walk restarts at "A".
  const Step steps[] = {
      {KeyUp, true, "A"},  {KeyUp, true, "B"},   {KeyUp, true, "C"},
      {KeyUp, false, "C"}, {KeyDown, true, "B"}, {KeyDown, true, "A"},
      {KeyDown, true, ""}, {KeyDown, false, ""}, {KeyUp, true, "A"},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c->HandleKey(Code(steps[i].key)), steps[i].consumed);
    EXPECT_EQ(c->Value(), steps[i].value);
    EXPECT_EQ(c->Cursor(), static_cast<int64_t>(steps[i].value.size()));
  }
}

// With no history, Up is refused and the draft survives. Down goes from the initial position 0 to
// -1 and wipes the draft, while the second Down finds -1 and keeps the "x".
TEST(CliTest, HistoryBeforeAnyCommand) {
  auto c = ActiveCli();
  Type(*c, "draft");
  EXPECT_FALSE(c->HandleKey(Code(KeyUp)));  // empty history
  EXPECT_EQ(c->Value(), "draft");
  EXPECT_TRUE(c->HandleKey(Code(KeyDown)));  // position starts at 0: empties once
  EXPECT_EQ(c->Value(), "");
  EXPECT_EQ(c->HistoryPosition(), -1);
  Type(*c, "x");
  EXPECT_FALSE(c->HandleKey(Code(KeyDown)));
  EXPECT_EQ(c->Value(), "x");
}

TEST(CliTest, EnterSplitsAtSingleSpacesAndRunsTheCommand) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  // Each single space is a separator, so two spaces in a row yield an empty word between them and
  // a trailing space yields an empty last word. Actions must therefore expect empty arguments.
  const Case cases[] = {
      {"getpds alice.test", {"getpds", "alice.test"}},
      {"getpds  alice.test", {"getpds", "", "alice.test"}},
      {"getpds", {"getpds"}},
      {"getpds ", {"getpds", ""}},
      {"getpds a b", {"getpds", "a", "b"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    auto c = ActiveCli();
    std::vector<std::vector<std::string>> calls;
    // The marker differs from the expected empty string, so the later check can't pass merely
    // because the action didn't run.
    std::string seenValue = "unset";
    // Capturing `c` by reference lets the action look at the pane while it runs. A copy of the
    // shared pointer would make the pane own a command that owns the pane, and neither would be
    // freed.
    auto cmd = NewCliCommand("getpds", [&](const std::vector<std::string>& words) {
      calls.push_back(words);
      seenValue = c->Value();
      return true;
    });
    c->AddCommand(cmd);
    Type(*c, tc.line);
    EXPECT_TRUE(c->HandleKey(Code(KeyEnter)));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], tc.words);
    EXPECT_EQ(seenValue, "");  // the action sees an emptied line
    EXPECT_EQ(c->Value(), "");
    EXPECT_EQ(c->Cursor(), 0);
    EXPECT_EQ(c->History(), std::vector<std::string>{tc.line});
    EXPECT_TRUE(c->LogLines().empty());
  }
}

// False from Enter does not mean the line was rejected: in both cases the command was found and
// the full line went into the history. The false comes from the action's own result, or from there
// being no action to run.
TEST(CliTest, EnterReturnsTheCommandsResult) {
  auto c = ActiveCli();
  std::vector<std::vector<std::string>> calls;
  Recorder(*c, "no", calls, false);
  c->AddCommand(NewCliCommand("silent", nullptr));
  Type(*c, "no");
  EXPECT_FALSE(c->HandleKey(Code(KeyEnter)));
  Type(*c, "silent x");
  EXPECT_FALSE(c->HandleKey(Code(KeyEnter)));  // a command without an action
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(c->History(), (std::vector<std::string>{"no", "silent x"}));
}

TEST(CliTest, UnknownCommandIsLoggedAndNotRemembered) {
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"", ": command not found"},
      {"getPDS x", "getPDS x: command not found"},  // names are case-sensitive
      {" getpds", " getpds: command not found"},    // leading space: empty first word
      {"get", "get: command not found"},            // no prefix matching when running
      {"50%d %s", "50%d %s: command not found"},    // the line is never a format
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    auto c = ActiveCli(60);
    std::vector<std::vector<std::string>> calls;
    // "getpds" is registered so that the near misses below, in case, leading space and prefix,
    // have something they could wrongly match.
    Recorder(*c, "getpds", calls);
    Type(*c, tc.line);
    // An unknown command still consumes Enter, clears the line and resets the history position;
    // what it skips is the history entry.
    EXPECT_TRUE(c->HandleKey(Code(KeyEnter)));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(c->History().empty());
    EXPECT_EQ(c->RawLog(), std::vector<std::string>{tc.message});
    EXPECT_EQ(c->Value(), "");
    EXPECT_EQ(c->HistoryPosition(), -1);
  }
}

TEST(CliTest, CommandRegistry) {
  auto c = ActiveCli();
  int first = 0;
  int second = 0;
  // The comma expression counts the call and then yields true as the action's result.
  c->AddCommand(NewCliCommand("getpds", [&](const auto&) { return ++first, true; }));
  c->AddCommand(NewCliCommand("getpds", [&](const auto&) { return ++second, true; }));
  EXPECT_EQ(c->Commands().size(), 1u);
  EXPECT_TRUE(c->HasCommand("getpds"));
  EXPECT_FALSE(c->HasCommand("get"));
  EXPECT_FALSE(c->HasCommand("GETPDS"));
  ASSERT_NE(c->GetCommandFor("getpds"), nullptr);
  EXPECT_EQ(c->GetCommandFor("nope"), nullptr);
  Type(*c, "getpds");
  c->HandleKey(Code(KeyEnter));
  // The first registration of a name is kept and the second is dropped, so a command has to be
  // removed before its name can be given to another action.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  c->RemoveCommand("getpds");
  EXPECT_FALSE(c->HasCommand("getpds"));
}

TEST(CliTest, TabCompletesTheCommandName) {
  struct Case {
    std::string typed;
    bool consumed;
    std::string value;
  };
  const Case cases[] = {
      {"get", true, "getpds"},       {"g", true, "getpds"},  // the first registered match wins
      {"getpds", true, "getpds"},    {"gett", true, "gettime"},       {"", false, ""},
      {"getpds ", false, "getpds "}, {"getpds x", false, "getpds x"}, {"x", false, "x"},
      {"ge x", false, "ge x"},  // more than one part and no command: whole line is the prefix
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.typed);
    auto c = ActiveCli();
    std::vector<std::vector<std::string>> calls;
    // The order of registration matters: "g" and "get" fit both names and complete to "getpds"
    // because it was added first.
    Recorder(*c, "getpds", calls);
    Recorder(*c, "gettime", calls);
    Type(*c, tc.typed);
    // A name that is already complete still consumes Tab although the text stays the same. An
    // empty line matches nothing, unlike an empty second word after a command with sub-commands.
    EXPECT_EQ(c->HandleKey(Code(KeyTab)), tc.consumed);
    EXPECT_EQ(c->Value(), tc.value);
    EXPECT_EQ(c->Cursor(), static_cast<int64_t>(tc.value.size()));
    EXPECT_TRUE(calls.empty());
  }
}

TEST(CliTest, SubCommandsMatchTheSecondWord) {
  auto c = ActiveCli();
  std::vector<std::string> ran;
  // Each action records its own label, so `ran` tells which level of the tree was reached. "load"
  // returns false to show that a sub-command's result is what Enter returns.
  auto repo = NewCliCommand("repo", [&](const auto&) { return ran.push_back("repo"), true; });
  auto list = NewCliCommand("list", [&](const auto&) { return ran.push_back("list"), true; });
  auto load = NewCliCommand("load", [&](const auto&) { return ran.push_back("load"), false; });
  auto all = NewCliCommand("all", [&](const auto&) { return ran.push_back("list all"), true; });
  list->AddCommand(all);
  repo->AddCommand(list);
  repo->AddCommand(load);
  repo->AddCommand(NewCliCommand("list", nullptr));  // duplicate name ignored
  EXPECT_EQ(repo->subCommands.size(), 2u);
  c->AddCommand(repo);

  struct Completion {
    std::string typed;
    bool consumed;
    std::string value;
  };
  // The words before the last must name existing commands exactly, and only the last word is
  // completed, by prefix, among the sub-commands found there. "repo " has an empty last word,
  // which fits the first sub-command, "list"; "repo nope a" stops at "nope".
  const Completion completions[] = {
      {"repo l", true, "repo list"},
      {"repo lo", true, "repo load"},
      {"repo ", true, "repo list"},
      {"repo x", false, "repo x"},
      {"repo list a", true, "repo list all"},
      {"repo nope a", false, "repo nope a"},
      {"rep", true, "repo"},
  };
  for (const auto& tc : completions) {
    SCOPED_TRACE(tc.typed);
    // One pane serves all rows, so SetValue replaces what the previous row left, where typing
    // would append to it.
    c->SetValue(tc.typed);
    EXPECT_EQ(c->HandleKey(Code(KeyTab)), tc.consumed);
    EXPECT_EQ(c->Value(), tc.value);
  }

  struct Running {
    std::string line;
    std::string ran;
    bool result;
  };
  // The words are followed down the tree as far as they match and the deepest command found runs.
  // "repo list nope" stops at "list", and "repo load x" runs "load" with the rest as arguments.
  const Running runs[] = {
      {"repo", "repo", true},
      {"repo list", "list", true},
      {"repo load x", "load", false},
      {"repo lis", "repo", true},  // a partial name does not select a sub-command
      {"repo list all", "list all", true},
      {"repo list nope", "list", true},
  };
  for (const auto& tc : runs) {
    SCOPED_TRACE(tc.line);
    // Emptied for each row so that the comparison also proves that exactly one action ran.
    ran.clear();
    c->SetValue(tc.line);
    EXPECT_EQ(c->HandleKey(Code(KeyEnter)), tc.result);
    EXPECT_EQ(ran, std::vector<std::string>{tc.ran});
  }
}

TEST(CliTest, LogWrapsAtTheWidthAtLoggingTime) {
  auto c = ActiveCli(12, 8);  // wraps at 10
  // At 10 characters "aaa bbb" fits and adding " ccc" would make 11, so the line breaks there. The
  // wider pane afterwards leaves these two display lines as they are, and the same text logged
  // again stays whole. A newline splits the display lines but not the raw entry.
  c->Log("aaa bbb ccc ddd");
  c->HandleResize(NewResizeEvent(40, 8));
  c->Log("aaa bbb ccc ddd");
  c->Log("one\ntwo");
  EXPECT_EQ(c->RawLog(),
            (std::vector<std::string>{"aaa bbb ccc ddd", "aaa bbb ccc ddd", "one\ntwo"}));
  EXPECT_EQ(c->LogLines(),
            (std::vector<std::string>{"aaa bbb", "ccc ddd", "aaa bbb ccc ddd", "one", "two"}));
  c->Clear();
  EXPECT_TRUE(c->RawLog().empty());
  EXPECT_TRUE(c->LogLines().empty());
}

TEST(CliTest, LogFormatsSafely) {
  auto c = ActiveCli();
  c->Log("Retrieved: %s (%s)", "alice.test", std::string("did:plc:x"));
  c->Log("No id given.");
  // Log treats its first argument as a format even when nothing follows it, hence the MISSING
  // marker. Text that may contain '%' goes through LogText instead.
  c->Log("%s");
  c->Log("%d", "text");
  c->LogText("50% %s as is");
  c->Log("%s", Error("error loading repo from car: bad"));
  EXPECT_EQ(c->RawLog(),
            (std::vector<std::string>{"Retrieved: alice.test (did:plc:x)", "No id given.",
                                      "%!s(MISSING)", "%!d(string=text)", "50% %s as is",
                                      "error loading repo from car: bad"}));
}

// Numbering restarts at 0 on each call, so the newest line of a call is "line n-1".
void LogNumbered(Cli& c, int n) {
  for (int i = 0; i < n; ++i) c.Log("line %d", i);
}

TEST(CliTest, PagingThroughTheLog) {
  auto c = ActiveCli(80, 8);  // a page is 6 lines
  LogNumbered(*c, 3);
  // Three lines fit in the six-line area, so there is nothing to scroll to and neither key is
  // consumed.
  EXPECT_FALSE(c->HandleKey(Code(KeyPgUp)));
  EXPECT_FALSE(c->HandleKey(Code(KeyPgDn)));
  EXPECT_EQ(c->LogPosition(), 0);

  LogNumbered(*c, 37);  // 40 lines
  EXPECT_TRUE(c->HandleKey(Code(KeyPgUp)));
  // The position counts display lines back from the newest one, 0 being the newest at the bottom
  // of the area.
  EXPECT_EQ(c->LogPosition(), 6);
  c->Log("newest");  // scrolled back, the view keeps its distance from the newest line
  EXPECT_EQ(c->LogPosition(), 6);
  EXPECT_TRUE(c->HandleKey(Code(KeyPgDn)));
  EXPECT_EQ(c->LogPosition(), 0);
  EXPECT_FALSE(c->HandleKey(Code(KeyPgDn)));
}

TEST(CliTest, PagingReachesTheOldestLine) {
  // 13 lines in a 6-line log area: one page back shows lines 6..1, a second shows 0.
  SimulationTerminal t(30, 10);
  auto c = ActiveCli(30, 8);
  LogNumbered(*c, 13);
  EXPECT_TRUE(c->HandleKey(Code(KeyPgUp)));
  EXPECT_EQ(c->LogPosition(), 6);
  EXPECT_TRUE(c->HandleKey(Code(KeyPgUp)));
  EXPECT_EQ(c->LogPosition(), 12);
  c->Draw(t);
  EXPECT_EQ(t.RowText(6), "│" + PadR("line 0", 28) + "│");
  EXPECT_EQ(t.RowText(5), "│" + std::string(28, ' ') + "│");  // nothing above the oldest line
  EXPECT_FALSE(c->HandleKey(Code(KeyPgUp)));                  // the oldest line is in view
  EXPECT_EQ(c->LogPosition(), 12);
  EXPECT_TRUE(c->HandleKey(Code(KeyPgDn)));
  EXPECT_TRUE(c->HandleKey(Code(KeyPgDn)));
  EXPECT_EQ(c->LogPosition(), 0);
}

TEST(CliTest, PagingInAPaneWithoutALogArea) {
  // With h - 2 rows for the log, these heights leave 0 or fewer, so a page has no size and both
  // keys are refused however many lines there are.
  for (int64_t h : {0, 1, 2}) {
    SCOPED_TRACE(h);
    SimulationTerminal t(30, 10);
    auto c = ActiveCli(30, h);
    LogNumbered(*c, 20);
    EXPECT_FALSE(c->HandleKey(Code(KeyPgUp)));
    EXPECT_FALSE(c->HandleKey(Code(KeyPgDn)));
    EXPECT_EQ(c->LogPosition(), 0);
    // Nothing is checked about the picture; drawing at these heights just has to finish.
    c->Draw(t);
  }
}

TEST(CliTest, DrawsTheWorkedExample) {
  SimulationTerminal t(80, 30);
  auto c = ActiveCli(80, 8);
  // From y = 20 and height 8 follow the rows checked below: the frame at 20 and 28, the log at 21
  // to 26 and the prompt at 27. The bottom edge sits at y + h, so the pane covers one row more
  // than its height.
  c->SetPos({0, 20});
  c->Log("first");
  c->Log("second");
  c->Log("third");
  Type(*c, "getp");
  c->Draw(t);

  EXPECT_EQ(t.Cell(0, 20).ch, U'┌');
  EXPECT_EQ(t.Cell(79, 20).ch, U'┐');
  EXPECT_EQ(t.Cell(0, 28).ch, U'└');
  EXPECT_EQ(t.Cell(79, 28).ch, U'┘');
  EXPECT_EQ(t.Cell(0, 27).ch, U'│');
  EXPECT_EQ(t.Cell(79, 27).ch, U'│');
  EXPECT_EQ(t.Cell(40, 28).ch, U'─');
  const std::string blank(78, ' ');
  // Three lines in a six-row area are placed at the bottom, leaving the upper rows blank.
  for (int64_t row : {21, 22, 23}) EXPECT_EQ(t.RowText(row), "│" + blank + "│");
  EXPECT_EQ(t.RowText(24), "│" + PadR("first", 78) + "│");
  EXPECT_EQ(t.RowText(25), "│" + PadR("second", 78) + "│");
  EXPECT_EQ(t.RowText(26), "│" + PadR("third", 78) + "│");
  EXPECT_EQ(t.RowText(27), "│" + PadR("> getp", 78) + "│");
  EXPECT_EQ(t.RowText(29), std::string(80, ' '));
  // Column 0 is the frame, 1 and 2 hold "> ", and "getp" fills 3 to 6. The cursor stands after the
  // text at 3 + 4 = 7, as a reversed blank.
  for (int64_t col = 1; col <= 6; ++col) EXPECT_EQ(t.Cell(col, 27).style, kStyle) << col;
  EXPECT_EQ(t.Cell(7, 27).ch, U' ');
  EXPECT_EQ(t.Cell(7, 27).style, kStyle.Reverse(true));
  EXPECT_EQ(t.Cell(8, 27).style, kStyle);
  EXPECT_EQ(t.Cell(0, 20).style, kStyle);
  EXPECT_EQ(t.Cell(10, 24).style, kStyle);
}

TEST(CliTest, DrawsTitleCursorAndScrolledLog) {
  SimulationTerminal t(20, 8);
  auto c = ActiveCli(20, 6);
  c->SetTitle("Log");
  LogNumbered(*c, 10);
  c->HandleKey(Code(KeyPgUp));  // back 4 lines
  Type(*c, "abc");
  c->HandleKey(Code(KeyLeft));
  c->HandleKey(Code(KeyLeft));
  c->Draw(t);
  EXPECT_EQ(t.RowText(0), "┌Log───────────────┐");
  EXPECT_EQ(t.RowText(1), "│line 2            │");
  EXPECT_EQ(t.RowText(4), "│line 5            │");
  EXPECT_EQ(t.RowText(5), "│> abc             │");
  EXPECT_EQ(t.RowText(6), "└──────────────────┘");
  EXPECT_EQ(t.Cell(3, 5).style, kStyle);
  EXPECT_EQ(t.Cell(4, 5).ch, U'b');
  // Two Lefts move the cursor from 3 to 1, which is column 3 + 1 = 4, so the character under it is
  // drawn reversed.
  EXPECT_EQ(t.Cell(4, 5).style, kStyle.Reverse(true));
  EXPECT_EQ(t.Cell(5, 5).style, kStyle);
}

TEST(CliTest, InactivePaneIsDimWithoutACursor) {
  SimulationTerminal t(20, 8);
  auto c = ActiveCli(20, 6);
  // Typed before deactivating, because an inactive pane would refuse the keys. The cursor would be
  // at column 3 + 2 = 5, the cell checked below.
  Type(*c, "ab");
  c->SetActive(false);
  c->Draw(t);
  const CellStyle dim = kStyle.Dim(true);
  EXPECT_EQ(t.Cell(0, 0).style, dim);
  EXPECT_EQ(t.Cell(2, 5).style, dim);
  EXPECT_EQ(t.Cell(5, 5).ch, U' ');
  EXPECT_EQ(t.Cell(5, 5).style, dim);
  EXPECT_FALSE(t.Cell(5, 5).style.Has(AttrReverse));
}

TEST(CliTest, LongLinesAreCutButThePromptIsNot) {
  // The terminal is twice as wide as the pane so that text running past the frame shows up in the
  // row.
  SimulationTerminal t(20, 8);
  auto c = ActiveCli(10, 6);  // log lines hold 8 characters
  c->Log("abcdefghijkl");     // one word longer than the width stays one display line
  ASSERT_EQ(c->LogLines().size(), 1u);
  Type(*c, "0123456789");
  c->Draw(t);
  EXPECT_EQ(t.RowText(4), "│abcdefgh│          ");
  EXPECT_EQ(t.RowText(5), "│> 0123456789       ");  // runs over the right frame column
  // The ten digits take columns 3 to 12, so the cursor is drawn at 13, outside the pane, whose
  // right frame is column 9.
  EXPECT_EQ(t.Cell(13, 5).style, kStyle.Reverse(true));
}

TEST(CliTest, NarrowPaneShowsNoLogText) {
  SimulationTerminal t(10, 8);
  // Width 1 less two frame columns leaves no room for text. Row 4 is the lowest log row, where the
  // message would otherwise appear.
  auto c = ActiveCli(1, 6);
  c->Log("hello world");
  c->Draw(t);
  EXPECT_EQ(t.Cell(1, 4).ch, U' ');
  EXPECT_EQ(t.Cell(2, 4).ch, U' ');
}

TEST(CliTest, MinimizedPaneShowsFrameAndPromptOnly) {
  SimulationTerminal t(20, 10);
  auto c = NewCli("home.cli", kStyle);
  // The flag takes effect in HandleResize, which then sets the height to 3 and still follows the
  // offered width. Changing the flag back is likewise followed by a resize before the height is
  // read.
  c->SetMinimized(true);
  c->HandleResize(NewResizeEvent(20, 8));
  EXPECT_EQ(c->GetW(), 20);
  EXPECT_EQ(c->GetH(), 3);
  c->SetActive(true);
  // The one row between frame and prompt stays blank even though there is a line to show.
  c->Log("hidden");
  c->Draw(t);
  EXPECT_EQ(t.RowText(0), "┌──────────────────┐");
  EXPECT_EQ(t.RowText(1), "│                  │");
  EXPECT_EQ(t.RowText(2), "│>                 │");
  EXPECT_EQ(t.RowText(3), "└──────────────────┘");
  EXPECT_EQ(t.RowText(4), std::string(20, ' '));
  c->SetMinimized(false);
  c->HandleResize(NewResizeEvent(20, 8));
  EXPECT_EQ(c->GetH(), 8);
}

TEST(CliTest, InvisiblePaneDrawsNothing) {
  SimulationTerminal t(20, 8);
  auto c = ActiveCli(20, 6);
  c->Log("x");
  c->SetVisible(false);
  c->Draw(t);
  // Compared with an untouched terminal of the same size; this covers the characters, not the
  // styles.
  EXPECT_EQ(t.ScreenText(), SimulationTerminal(20, 8).ScreenText());
}

// Lines that arrive while the log shows its newest line keep it in view, drawn at the bottom
// of the log area: one at a time, a burst longer than the area, a message wrapped over
// several lines, and again once paging has come back to the newest.
TEST(CliTest, TheLogKeepsToItsNewestLineAsLinesArrive) {
  SimulationTerminal t(20, 8);
  auto c = ActiveCli(20, 6);  // four log rows, 1 to 4; the prompt on row 5
  // Clears before drawing so that an older picture can't satisfy a check. It leaves the new
  // picture on `t`, so the checks of other rows must come after a call to it.
  auto bottom = [&] {
    t.Clear();
    c->Draw(t);
    return t.RowText(4);
  };
  c->Log("first");
  EXPECT_EQ(bottom(), "│" + PadR("first", 18) + "│");
  LogNumbered(*c, 9);
  EXPECT_EQ(bottom(), "│" + PadR("line 8", 18) + "│");
  EXPECT_EQ(t.RowText(1), "│" + PadR("line 5", 18) + "│");
  // At 18 characters this breaks into "a message longer", "than the pane is" and "wide", filling
  // rows 2 to 4.
  c->Log("a message longer than the pane is wide");  // three display lines
  EXPECT_EQ(bottom(), "│" + PadR("wide", 18) + "│") << t.ScreenText();
  EXPECT_EQ(t.RowText(2), "│" + PadR("a message longer", 18) + "│") << t.ScreenText();
  EXPECT_EQ(c->LogPosition(), 0);
  // Paged back, the view keeps its distance from the newest line; paged forward again, it
  // follows the newest once more.
  ASSERT_TRUE(c->HandleKey(Code(KeyPgUp)));
  c->Log("while back");
  // The page back moved the position from 0 to 4, so the new line lies below the visible rows
  // until PgDn returns the position to 0.
  EXPECT_NE(bottom(), "│" + PadR("while back", 18) + "│");
  ASSERT_TRUE(c->HandleKey(Code(KeyPgDn)));
  EXPECT_EQ(bottom(), "│" + PadR("while back", 18) + "│");
  c->Log("after");
  EXPECT_EQ(bottom(), "│" + PadR("after", 18) + "│");
}

}  // namespace
}  // namespace kelpo::toolkit
