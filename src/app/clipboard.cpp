// The OSC 52 sequence.
#include "app/clipboard.h"

#include <cstdint>
#include <span>

#include "atproto/encoding/base_encoding.h"

namespace kelpo {

// Encodes the text as Base64, so control bytes in it, even a BEL, cannot end the sequence early.
std::string Osc52Sequence(std::string_view text) {
  std::string out = "\x1b]52;c;";
  atproto::AppendBase64(out, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, true);
  out += '\a';
  return out;
}

}  // namespace kelpo
