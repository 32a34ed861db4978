// Escaping what JSON leaves raw but a terminal obeys. Outside strings JSON text is ASCII
// structure, so only string contents ever change; in UTF-8 a C1 control is 0xC2 followed by
// 0x80 to 0x9F, and 0xC2 never continues another character.
#include "core/json_controls.h"

namespace kelpo {

std::string TerminalSafeJson(std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    if (c == 0x7f) {
      out += "\\u007f";
    } else if (c == 0xc2 && i + 1 < json.size() &&
               static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(json[i + 1]) <= 0x9f) {
      const auto code = static_cast<unsigned char>(json[i + 1]);
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 15];
      ++i;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace kelpo
