// The key event constructor and its control-character rule.
#include "platform/terminal/events.h"

namespace kelpo {

KeyEvent::KeyEvent(int64_t key, char32_t rune, int64_t mods, TimePoint when)
    : key_(key), rune_(rune), mods_(mods), when_(when) {
  // KeyRune with 0x03 and no modifiers becomes key 3 (KeyCtrlC) with ModCtrl; 0x7F becomes
  // KeyBackspace2 and gains no modifier. rune_ keeps the character in both cases.
  if (key_ == KeyRune && (rune_ < U' ' || rune_ == 0x7F)) {
    key_ = static_cast<int64_t>(rune_);
    if (mods_ == ModNone && rune_ < U' ') {
      switch (key_) {
        case KeyBackspace:
        case KeyTab:
        case KeyEsc:
        case KeyEnter:
          break;
        default:
          mods_ = ModCtrl;
      }
    }
  }
}

}  // namespace kelpo
