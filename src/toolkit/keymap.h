// Key bindings (Key) and ordered key maps (KeyMap) with their matching and dispatch rules.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/terminal/events.h"

namespace kelpo::toolkit {

// An action receives the event being handled and returns true when it consumed it.
using KeyAction = std::function<bool(const KeyEvent&)>;

class Key {
 public:
  Key(KeyEvent pattern, std::vector<KeyAction> actions)
      : ev_(pattern), do_(std::move(actions)) {}

  // Rune key patterns compare key, rune and modifiers; others key and modifiers only.
  bool Matches(const KeyEvent& ev) const;
  // Runs the actions in order until one consumes the event; false when the pattern
  // does not match or no action consumed it.
  bool Handle(const KeyEvent& ev) const;
  void AddBinding(KeyAction action) { do_.push_back(std::move(action)); }
  void SetDescription(std::string d) { desc_ = std::move(d); }
  const std::string& Description() const { return desc_; }
  const KeyEvent& EventKey() const { return ev_; }
  const std::vector<KeyAction>& Actions() const { return do_; }

 private:
  KeyEvent ev_;
  std::vector<KeyAction> do_;
  std::string desc_;
};

using KeyPtr = std::shared_ptr<Key>;

// A pattern for the plain press of a key code (Ctrl for control codes other than 8, 9, 13, 27).
KeyEvent BuildEK(int64_t code);
// A pattern for the rune key carrying r, no modifiers.
KeyEvent BuildEKr(char32_t r);

KeyPtr NewKey(KeyEvent pattern, std::vector<KeyAction> actions = {});
inline KeyPtr NewKey(KeyEvent pattern, KeyAction action) {
  return NewKey(pattern, std::vector<KeyAction>{std::move(action)});
}

class KeyMap {
 public:
  std::vector<KeyPtr> Keys;
  std::function<void(const std::string&)> logger;

  // Adds bindings in order; a binding for an already bound pattern merges into it.
  void Add(const KeyPtr& k);
  void Add(std::initializer_list<KeyPtr> keys);
  // The stored binding whose pattern k's pattern matches; nullptr when none.
  KeyPtr Get(const Key& k) const;
  KeyPtr Get(const KeyEvent& pattern) const;
  // Offers the event to each binding in order; true at the first that consumes it.
  bool Handle(const KeyEvent& ev) const;
  // Adds every binding of `other` (merging as Add does).
  void Merge(const KeyMap& other);
  // Removes the binding for a pattern, if any.
  void Remove(const KeyEvent& pattern);
};

KeyMap NewKeyMap(std::initializer_list<KeyPtr> keys);
KeyMap BlankKeyMap();

}  // namespace kelpo::toolkit
