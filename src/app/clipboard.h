// The terminal clipboard: the OSC 52 sequence that asks a terminal (or tmux with
// set-clipboard on) to put a text on the system clipboard.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpo {

// Longer texts are not sent: terminals drop or truncate sequences far shorter than this.
inline constexpr size_t kMaxClipboardBytes = 1u << 20;

// ESC ] 52 ; c ; <base64 of text> BEL
std::string Osc52Sequence(std::string_view text);

}  // namespace kelpo
