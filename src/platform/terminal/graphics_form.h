// GraphicsForm: how pictures reach the terminal. The pixel forms (kitty's graphics protocol,
// iTerm2's inline images, sixel) send the picture itself; symbols draws it with Unicode block
// and shape characters in coloured cells, which every terminal shows, tmux included.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace kelpo {

enum class GraphicsForm { Off, Symbols, Kitty, Iterm, Sixel };

std::string_view GraphicsFormName(GraphicsForm form);

// The `graphics` setting: "auto" (or empty) is nullopt, else one of the forms' names (case
// ignored). Error: "invalid graphics setting \"<text>\": expected auto, kitty, iterm, sixel,
// symbols or off".
Result<std::optional<GraphicsForm>> ParseGraphicsSetting(std::string_view text);

// The form `auto` stands for, from the environment `env` gives (TMUX, TERM, TERM_PROGRAM,
// KITTY_WINDOW_ID, ...): symbols inside tmux or screen (neither passes pictures on), kitty
// in kitty and Ghostty, iTerm2's form in iTerm2 and WezTerm, sixel in terminals known for it
// (foot, mlterm, contour, XTerm's sixel build), symbols elsewhere.
using EnvLookup = std::function<const char*(const char*)>;
GraphicsForm DetectGraphicsForm(const EnvLookup& env);

// The form to use: `setting` (nullopt: detected from `env`, where a terminal the environment
// does not name is taken at its answers, `probed`), and with NO_COLOR only symbols (drawn
// without colour) or off.
GraphicsForm ChooseGraphicsForm(std::optional<GraphicsForm> setting, bool noColor, const EnvLookup& env,
                                std::optional<GraphicsForm> probed = std::nullopt);

}  // namespace kelpo
