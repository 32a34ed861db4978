// Fuzzes the key decoder with terminal input: each byte is a character as curses hands it
// over, except that 0xF8..0xFE followed by a byte stand for a curses key code and 0xFF for
// the end of a read (a flush). Every Ctrl-C (0x03) must come out as exactly one key with
// code 3, whatever surrounds it, and no input gives more than two events.
#include <curses.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelpo::KeyDecoderConfig config;
  config.extendedKeys[0x230] = kelpo::KeyMapping{kelpo::KeyUp, kelpo::ModCtrl};
  kelpo::KeyDecoder decoder(config);
  size_t ctrlCIn = 0;
  size_t ctrlCOut = 0;
  auto count = [&](const kelpo::KeyEvent& ev) {
    if (ev.Key() == kelpo::KeyCtrlC) ++ctrlCOut;
  };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 0xFF) {
      if (auto ev = decoder.Flush()) count(*ev);
      continue;
    }
    kelpo::RawInput in = kelpo::RawInput::Char(b);
    if (b >= 0xF8 && i + 1 < size) {
      in = kelpo::RawInput::Code(KEY_MIN + ((b - 0xF8) << 8) + data[++i]);
    } else if (b == 0x03) {
      ++ctrlCIn;
    }
    auto events = decoder.Feed(in);
    if (events.size() > 2) std::abort();
    for (const auto& ev : events) count(ev);
  }
  if (auto ev = decoder.Flush()) count(*ev);
  if (ctrlCIn != ctrlCOut) std::abort();
  return 0;
}
