// The OSC 52 sequence.
#include "app/clipboard.h"

#include <cstdint>
#include <span>

#include "atproto/encoding/base_encoding.h"
#include "platform/terminal/terminal.h"

namespace kelpo {

std::string Osc52Sequence(std::string_view text) {
  std::string out = "\x1b]52;c;";
  atproto::AppendBase64(out, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, true);
  out += '\a';
  return out;
}

std::string CopyToClipboard(Terminal* t, std::string_view text, std::string_view what,
                            bool withSize) {
  if (text.empty()) return "Nothing to copy.";
  if (text.size() > kMaxClipboardBytes) {
    return "Not copied: " + std::string(what) + " is " + std::to_string(text.size()) +
           " bytes, more than the " + std::to_string(kMaxClipboardBytes) +
           " bytes a terminal clipboard takes";
  }
  if (t) t->WriteRaw(Osc52Sequence(text));
  if (withSize) {
    return "Copied " + std::string(what) + " (" + std::to_string(text.size()) +
           " bytes) to the clipboard";
  }
  return "Copied " + std::string(what) + " to the clipboard";
}

}  // namespace kelpo
