// Key bindings and key maps: pattern builders, matching, running actions in order,
// dispatch until consumed, merging on Add, lookup, Merge and Remove.
#include "toolkit/keymap.h"
#include "toolkit/toolkit_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelpo::toolkit {
namespace {


// An action that records its name and answers `consume`.
KeyAction Record(std::vector<std::string>& log, std::string name, bool consume) {
  // The log is captured by reference, so it has to outlive the keys that hold the action; the name
  // is moved in and belongs to the action.
  return [&log, name = std::move(name), consume](const KeyEvent&) {
    log.push_back(name);
    return consume;
  };
}

// Matching compares modifiers exactly, so BuildEK has to give a pattern the same modifiers that
// the terminal's event will have. Ctrl-U and its like need ModCtrl, while Tab, Enter, Esc and the
// backspaces, though control characters too, need ModNone.
TEST(BuildEKTest, ModifiersAsTheTerminalReportsThem) {
  struct Case {
    int64_t code;
    int64_t mods;
  };
  const Case cases[] = {
      {KeyCtrlU, ModCtrl}, {KeyCtrlSpace, ModCtrl},
      {KeyCtrlA, ModCtrl}, {KeyCtrlUnderscore, ModCtrl},
      {KeyCtrlJ, ModCtrl}, {KeyBackspace, ModNone},
      {KeyTab, ModNone},   {KeyEnter, ModNone},
      {KeyEsc, ModNone},   {KeyBackspace2, ModNone},
      {KeyUp, ModNone},    {KeyBacktab, ModNone},
      {KeyF12, ModNone},
  };
  for (const auto& c : cases) {
    const KeyEvent p = BuildEK(c.code);
    EXPECT_EQ(p.Key(), c.code);
    EXPECT_EQ(p.Rune(), 0u) << c.code;
    EXPECT_EQ(p.Modifiers(), c.mods) << c.code;
  }
  const KeyEvent j = BuildEKr(U'j');
  EXPECT_EQ(j.Key(), KeyRune);
  EXPECT_EQ(j.Rune(), U'j');
  EXPECT_EQ(j.Modifiers(), ModNone);
}

// A match needs equal key codes and equal modifiers; the rune is compared only when the code is
// KeyRune. That is why Tab matches whatever rune comes with it, while the pattern for j refuses J.
TEST(KeyTest, Matching) {
  struct Case {
    const char* name;
    KeyEvent pattern;
    KeyEvent ev;
    bool match;
  };
  // Rune turns a control character into its control key, so Rune(0x15) meets the Ctrl-U pattern,
  // whereas the same code without ModCtrl does not. An added modifier also breaks a match: Ctrl
  // with Alt is not Ctrl.
  const Case cases[] = {
      {"tab whatever the rune", BuildEK(KeyTab), KeyEvent(KeyTab, U'x', ModNone), true},
      {"j", BuildEKr(U'j'), Rune(U'j'), true},
      {"not J", BuildEKr(U'j'), Rune(U'J'), false},
      {"not Alt+j", BuildEKr(U'j'), Rune(U'j', ModAlt), false},
      {"rune pattern, special key with the same rune", BuildEKr(U'a'),
       KeyEvent(KeyUp, U'a', ModNone), false},
      {"Ctrl-U as the terminal reports it", BuildEK(KeyCtrlU), Rune(0x15), true},
      {"Ctrl-U without Ctrl", BuildEK(KeyCtrlU), KeyEvent(KeyCtrlU, 0, ModNone), false},
      {"Enter alone", BuildEK(KeyEnter), KeyEvent(KeyEnter, 0, ModNone), true},
      {"Enter from Ctrl-J translation", BuildEK(KeyEnter), NewEventKey(KeyEnter, 0, ModNone), true},
      {"Ctrl-J is not Enter", BuildEK(KeyEnter), Rune(U'\n'), false},
      {"Enter with Alt", BuildEK(KeyEnter), KeyEvent(KeyEnter, 0, ModAlt), false},
      {"Esc alone", BuildEK(KeyEsc), Rune(0x1B), true},
      {"Backspace alone", BuildEK(KeyBackspace), Rune(0x08), true},
      {"Backspace is not Backspace2", BuildEK(KeyBackspace), KeyEvent(KeyBackspace2, 0, 0), false},
      {"Up", BuildEK(KeyUp), KeyEvent(KeyUp, 0, ModNone), true},
      {"not Shift+Up", BuildEK(KeyUp), KeyEvent(KeyUp, 0, ModShift), false},
      {"Alt+space pattern", KeyEvent(KeyRune, U' ', ModAlt), Rune(U' ', ModAlt), true},
      {"Alt+space pattern, plain space", KeyEvent(KeyRune, U' ', ModAlt), Rune(U' '), false},
      {"Alt+Ctrl is not Ctrl", BuildEK(KeyCtrlU), KeyEvent(KeyCtrlU, 0, ModCtrl | ModAlt), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Key(c.pattern, {}).Matches(c.ev), c.match) << c.name;
  }
}

TEST(KeyTest, HandleRunsActionsInOrderUntilOneConsumes) {
  std::vector<std::string> log;
  // The first action declines and the second consumes, so the third must not run.
  Key k(BuildEK(KeyEnter),
        {Record(log, "a", false), Record(log, "b", true), Record(log, "c", true)});
  EXPECT_TRUE(k.Handle(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));

  log.clear();
  EXPECT_FALSE(k.Handle(KeyEvent(KeyTab, 0, ModNone)));
  EXPECT_TRUE(log.empty());

  // The second entry is a KeyAction with nothing in it; Handle has to get past it and still report
  // that nothing consumed the event.
  Key none(BuildEK(KeyEnter), {Record(log, "x", false), KeyAction()});
  EXPECT_FALSE(none.Handle(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_EQ(log, std::vector<std::string>{"x"});
  EXPECT_FALSE(Key(BuildEK(KeyEnter), {}).Handle(KeyEvent(KeyEnter, 0, ModNone)));
}

TEST(KeyTest, ActionsReceiveTheEventBeingHandled) {
  char32_t seen = 0;
  // The pattern's rune is 0 and the event's is q, so seeing q proves that the action is given the
  // event and not the pattern.
  Key k(BuildEK(KeyTab), {[&](const KeyEvent& ev) {
          seen = ev.Rune();
          return true;
        }});
  EXPECT_TRUE(k.Handle(KeyEvent(KeyTab, U'q', ModNone)));
  EXPECT_EQ(seen, U'q');
}

TEST(KeyTest, BindingAndDescription) {
  // Without an action NewKey makes a binding that matches but runs nothing; AddBinding then
  // appends, so actions run in the order they were added.
  auto k = NewKey(BuildEKr(U'j'));
  EXPECT_TRUE(k->Actions().empty());
  EXPECT_EQ(k->Description(), "");
  EXPECT_EQ(k->EventKey().Rune(), U'j');
  std::vector<std::string> log;
  k->AddBinding(Record(log, "first", false));
  k->AddBinding(Record(log, "second", true));
  k->SetDescription("down");
  EXPECT_EQ(k->Description(), "down");
  EXPECT_TRUE(k->Handle(Rune(U'j')));
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST(KeyMapTest, EmptyMapsConsumeNothing) {
  EXPECT_FALSE(BlankKeyMap().Handle(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_TRUE(BlankKeyMap().Keys.empty());
  EXPECT_FALSE(NewKeyMap({}).Handle(Rune(U'a')));
}

TEST(KeyMapTest, DispatchesInOrderUntilConsumed) {
  std::vector<std::string> log;
  // The Enter action runs but declines, so "enter" is logged although Handle returns false. The y
  // matches no binding and logs nothing.
  KeyMap m = NewKeyMap({NewKey(BuildEK(KeyTab), Record(log, "tab", true)),
                        NewKey(BuildEK(KeyEnter), Record(log, "enter", false)),
                        NewKey(BuildEKr(U'x'), Record(log, "x", true))});
  EXPECT_EQ(m.Keys.size(), 3u);
  EXPECT_TRUE(m.Handle(KeyEvent(KeyTab, 0, ModNone)));
  EXPECT_FALSE(m.Handle(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_TRUE(m.Handle(Rune(U'x')));
  EXPECT_FALSE(m.Handle(Rune(U'y')));
  EXPECT_EQ(log, (std::vector<std::string>{"tab", "enter", "x"}));

  // A matching binding whose actions all decline does not stop the search.
  log.clear();
  // Pushing onto Keys directly bypasses Add, which would merge the two Enter bindings into one.
  // Only so does this test the step from one binding to the next, not the one between actions of a
  // single binding.
  KeyMap raw;
  raw.Keys.push_back(NewKey(BuildEK(KeyEnter), Record(log, "first", false)));
  raw.Keys.push_back(NewKey(BuildEK(KeyEnter), Record(log, "second", true)));
  EXPECT_TRUE(raw.Handle(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

// Add looks for a stored binding with the same pattern and appends the new one's actions to it.
// Both actions are there in either case; if the first consumes, the second just never gets its
// turn.
TEST(KeyMapTest, AddingABoundPatternMergesItsActions) {
  struct Case {
    bool firstConsumes;
    std::vector<std::string> ran;
  };
  const Case cases[] = {{true, {"first"}}, {false, {"first", "second"}}};
  for (const auto& c : cases) {
    std::vector<std::string> log;
    auto first = NewKey(BuildEK(KeyEnter), Record(log, "first", c.firstConsumes));
    auto second = NewKey(BuildEK(KeyEnter), Record(log, "second", true));
    KeyMap m = NewKeyMap({first, second});
    ASSERT_EQ(m.Keys.size(), 1u);
    EXPECT_EQ(m.Keys[0], first);  // stored by reference, changed in place
    EXPECT_EQ(first->Actions().size(), 2u);
    EXPECT_TRUE(m.Handle(KeyEvent(KeyEnter, 0, ModNone)));
    EXPECT_EQ(log, c.ran);
  }
}

// An added binding without a description leaves the stored "run" alone, while one that has a
// description replaces it.
TEST(KeyMapTest, MergingKeepsOrReplacesTheDescription) {
  KeyMap m;
  auto k = NewKey(BuildEK(KeyEnter));
  k->SetDescription("run");
  m.Add(k);
  m.Add(NewKey(BuildEK(KeyEnter)));
  EXPECT_EQ(m.Get(BuildEK(KeyEnter))->Description(), "run");
  auto renamed = NewKey(BuildEK(KeyEnter));
  renamed->SetDescription("execute");
  m.Add({renamed});
  EXPECT_EQ(m.Get(BuildEK(KeyEnter))->Description(), "execute");
  EXPECT_EQ(m.Keys.size(), 1u);
  // Patterns that differ only in modifiers are separate bindings.
  m.Add(NewKey(KeyEvent(KeyEnter, 0, ModAlt)));
  EXPECT_EQ(m.Keys.size(), 2u);
}

// Get compares the whole pattern, modifiers included, and returns null when no binding has it.
TEST(KeyMapTest, GetFindsTheStoredBinding) {
  auto tab = NewKey(BuildEK(KeyTab));
  auto j = NewKey(BuildEKr(U'j'));
  KeyMap m = NewKeyMap({tab, j});
  EXPECT_EQ(m.Get(BuildEK(KeyTab)), tab);
  // This is a different Key object with the same pattern, so finding j shows that lookup goes by
  // pattern, not by identity.
  EXPECT_EQ(m.Get(*NewKey(BuildEKr(U'j'))), j);
  EXPECT_EQ(m.Get(BuildEKr(U'J')), nullptr);
  EXPECT_EQ(m.Get(KeyEvent(KeyTab, 0, ModShift)), nullptr);
  // A stored binding is shared: changing it through the map's reference is seen by its owner.
  m.Get(BuildEK(KeyTab))->SetDescription("next");
  EXPECT_EQ(tab->Description(), "next");
}

TEST(KeyMapTest, MergeAndRemove) {
  std::vector<std::string> log;
  KeyMap a = NewKeyMap({NewKey(BuildEK(KeyEnter), Record(log, "a-enter", false))});
  KeyMap b = NewKeyMap({NewKey(BuildEK(KeyEnter), Record(log, "b-enter", true)),
                        NewKey(BuildEK(KeyEsc), Record(log, "b-esc", true))});
  // Enter is bound in both maps, so b's action goes behind a's in one binding; Esc is new and
  // becomes the second. Since a-enter declines, one Enter event then runs both actions.
  a.Merge(b);
  ASSERT_EQ(a.Keys.size(), 2u);
  EXPECT_TRUE(a.Handle(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_TRUE(a.Handle(KeyEvent(KeyEsc, 0, ModNone)));
  EXPECT_EQ(log, (std::vector<std::string>{"a-enter", "b-enter", "b-esc"}));

  a.Remove(BuildEK(KeyEnter));
  EXPECT_EQ(a.Keys.size(), 1u);
  EXPECT_EQ(a.Get(BuildEK(KeyEnter)), nullptr);
  EXPECT_FALSE(a.Handle(KeyEvent(KeyEnter, 0, ModNone)));
  // Removing a pattern that isn't bound changes nothing.
  a.Remove(BuildEK(KeyUp));
  EXPECT_EQ(a.Keys.size(), 1u);
}

TEST(KeyMapTest, AddingTheStoredBindingAgainAppendsItsActionsOnce) {
  std::vector<std::string> log;
  auto k = NewKey(BuildEK(KeyEnter), Record(log, "a", false));
  k->AddBinding(Record(log, "b", false));
  KeyMap m;
  m.Add(k);
  // Merges k with itself: the list being read is also the one being appended to. The append must
  // therefore work from a copy or a count fixed beforehand, or it could keep finding its own
  // additions. Two actions become 2 + 2 = 4.
  m.Add(k);
  ASSERT_EQ(m.Keys.size(), 1u);
  EXPECT_EQ(k->Actions().size(), 4u);
  // All four actions decline, so each one runs and the event stays unconsumed.
  EXPECT_FALSE(m.Handle(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a", "b"}));
}

// The actions run while the map's own Handle is still on the stack. Handle must keep the running
// binding alive by itself, since the map may drop its reference at any moment.
TEST(KeyMapTest, AnActionMayReplaceTheMapThatRunsIt) {
  // A pointer lets the later action destroy the map during the call; the actions capture the
  // pointer variable by reference.
  auto m = std::make_unique<KeyMap>();
  int later = 0;
  m->Add(NewKey(BuildEK(KeyEnter), [&](const KeyEvent&) {
    *m = BlankKeyMap();
    // Declining sends Handle on with its search after Keys has been emptied, so it can't rely on
    // the old size or position.
    return false;
  }));
  m->Add(NewKey(BuildEK(KeyTab), [&](const KeyEvent&) {
    ++later;
    return true;
  }));
  EXPECT_FALSE(m->Handle(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_TRUE(m->Keys.empty());

  // An action that destroys the map (its owner going away) ends the walk cleanly.
  m->Add(NewKey(BuildEK(KeyEnter), [&](const KeyEvent&) {
    // Frees the map in the middle of its Handle; from here to the return no member of it may be
    // touched.
    m.reset();
    return true;
  }));
  EXPECT_TRUE(m->Handle(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_EQ(m, nullptr);
  // The Tab action was in the map that got replaced and must not have run.
  EXPECT_EQ(later, 0);
}

}  // namespace
}  // namespace kelpo::toolkit
