#include "toolkit/keymap.h"

#include <algorithm>

namespace kelpo::toolkit {

namespace {

bool PatternMatches(const KeyEvent& p, const KeyEvent& e) {
  if (p.Key() == KeyRune) {
    return e.Key() == KeyRune && e.Rune() == p.Rune() && e.Modifiers() == p.Modifiers();
  }
  return e.Key() == p.Key() && e.Modifiers() == p.Modifiers();
}

}  // namespace

bool Key::Matches(const KeyEvent& ev) const { return PatternMatches(ev_, ev); }

bool Key::Handle(const KeyEvent& ev) const {
  if (!Matches(ev)) return false;
  // Each action is copied before it runs, so an action that changes this binding's
  // list cannot pull the running one from under itself.
  for (size_t i = 0; i < do_.size(); ++i) {
    const KeyAction action = do_[i];
    if (action && action(ev)) return true;
  }
  return false;
}

KeyEvent BuildEK(int64_t code) {
  int64_t mods = ModNone;
  if (code >= 0 && code <= 31 && code != KeyBackspace && code != KeyTab && code != KeyEnter &&
      code != KeyEsc) {
    mods = ModCtrl;
  }
  return KeyEvent(code, 0, mods);
}

KeyEvent BuildEKr(char32_t r) { return KeyEvent(KeyRune, r, ModNone); }

KeyPtr NewKey(KeyEvent pattern, std::vector<KeyAction> actions) {
  return std::make_shared<Key>(pattern, std::move(actions));
}

void KeyMap::Add(const KeyPtr& k) {
  if (!k) return;
  if (KeyPtr stored = Get(*k)) {
    // A copy: k may be the stored binding itself.
    const std::vector<KeyAction> actions = k->Actions();
    for (const auto& action : actions) stored->AddBinding(action);
    if (!k->Description().empty()) stored->SetDescription(k->Description());
    return;
  }
  Keys.push_back(k);
}

void KeyMap::Add(std::initializer_list<KeyPtr> keys) {
  for (const auto& k : keys) Add(k);
}

KeyPtr KeyMap::Get(const KeyEvent& pattern) const {
  for (const auto& stored : Keys) {
    if (PatternMatches(pattern, stored->EventKey())) return stored;
  }
  return nullptr;
}

KeyPtr KeyMap::Get(const Key& k) const { return Get(k.EventKey()); }

bool KeyMap::Handle(const KeyEvent& ev) const {
  // A snapshot of the bindings: an action may replace or destroy this map (its widget
  // swapping key maps, or a dialog removing itself) while the walk is under way.
  const std::vector<KeyPtr> keys = Keys;
  for (const auto& k : keys) {
    if (k && k->Handle(ev)) return true;
  }
  return false;
}

void KeyMap::Merge(const KeyMap& other) {
  for (const auto& k : other.Keys) Add(k);
}

void KeyMap::Remove(const KeyEvent& pattern) {
  std::erase_if(Keys, [&](const KeyPtr& k) { return PatternMatches(pattern, k->EventKey()); });
}

KeyMap NewKeyMap(std::initializer_list<KeyPtr> keys) {
  KeyMap m;
  m.Add(keys);
  return m;
}

KeyMap BlankKeyMap() { return KeyMap{}; }

}  // namespace kelpo::toolkit
