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

class Terminal;

// Sends `text` (`what` names it for the log) to the terminal's clipboard, when it is neither
// empty nor too long, and answers the line to log: "Copied <what> to the clipboard" (with the
// byte count when `withSize`), "Nothing to copy." or "Not copied: ...". `t` may be null.
std::string CopyToClipboard(Terminal* t, std::string_view text, std::string_view what,
                            bool withSize);

}  // namespace kelpo
