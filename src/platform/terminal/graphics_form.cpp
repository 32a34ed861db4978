// GraphicsForm: the setting's words and the detection from the environment.
#include "platform/terminal/graphics_form.h"

#include <array>
#include <string>
#include <utility>

#include "core/ascii_case.h"

namespace kelpo {
namespace {

// Turns the graphics setting into a form, or works one out from environment variables. Parsing
// yields nullopt for auto; ChooseGraphicsForm then runs the detection, may replace a Symbols
// result with the probed form, and applies the no-colour rule last. This table serves both
// directions, form to name and text to form.
constexpr std::array<std::pair<std::string_view, GraphicsForm>, 5> kNames{{
    {"off", GraphicsForm::Off},
    {"symbols", GraphicsForm::Symbols},
    {"kitty", GraphicsForm::Kitty},
    {"iterm", GraphicsForm::Iterm},
    {"sixel", GraphicsForm::Sixel},
}};

// An unset variable and an empty `env` function both read as empty text, so callers test only for
// emptiness. Calling an empty std::function would throw.
std::string_view Get(const EnvLookup& env, const char* name) {
  const char* value = env ? env(name) : nullptr;
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::string_view GraphicsFormName(GraphicsForm form) {
  for (const auto& [name, f] : kNames) {
    if (f == form) return name;
  }
  return "off";
}

Result<std::optional<GraphicsForm>> ParseGraphicsSetting(std::string_view text) {
  // An empty optional is a success meaning auto; bad text is the error below.
  if (text.empty() || EqualsIgnoringAsciiCase(text, "auto")) return std::optional<GraphicsForm>();
  for (const auto& [name, form] : kNames) {
    if (EqualsIgnoringAsciiCase(text, name)) return std::optional<GraphicsForm>(form);
  }
  return Fail(ErrorKind::InvalidInput, "invalid graphics setting \"" + std::string(text) +
                                           "\": expected auto, kitty, iterm, sixel, symbols or off");
}

// The first match wins. The multiplexer test must stay first, because a shell inside tmux can
// inherit variables such as KITTY_WINDOW_ID from the outer terminal.
GraphicsForm DetectGraphicsForm(const EnvLookup& env) {
  const std::string_view term = Get(env, "TERM");
  const std::string_view program = Get(env, "TERM_PROGRAM");
  // A multiplexer draws its own screen from the cells: a picture sent through it is lost.
  if (!Get(env, "TMUX").empty() || term.starts_with("tmux") || term.starts_with("screen") ||
      program == "tmux") {
    return GraphicsForm::Symbols;
  }
  if (!Get(env, "KITTY_WINDOW_ID").empty() || term == "xterm-kitty" || term == "xterm-ghostty" ||
      program == "ghostty") {
    return GraphicsForm::Kitty;
  }
  if (program == "iTerm.app" || program == "WezTerm" || !Get(env, "WEZTERM_EXECUTABLE").empty()) {
    return GraphicsForm::Iterm;
  }
  // Prefix tests also accept variants: "foot-extra" counts as foot.
  if (term.starts_with("foot") || term.starts_with("mlterm") || term.starts_with("contour") ||
      program == "contour" || !Get(env, "XTERM_SIXEL").empty()) {
    return GraphicsForm::Sixel;
  }
  return GraphicsForm::Symbols;
}

GraphicsForm ChooseGraphicsForm(std::optional<GraphicsForm> setting, bool noColor, const EnvLookup& env,
                                std::optional<GraphicsForm> probed) {
  GraphicsForm form = setting ? *setting : DetectGraphicsForm(env);
  // Only where the environment found nothing but a plain terminal, not inside a multiplexer.
  if (!setting && form == GraphicsForm::Symbols && probed && Get(env, "TMUX").empty() &&
      !Get(env, "TERM").starts_with("tmux") && !Get(env, "TERM").starts_with("screen")) {
    form = *probed;
  }
  // Coming last, this also overrides an explicit setting: kitty with noColor gives Symbols, while
  // Off stays Off.
  if (noColor && form != GraphicsForm::Off) return GraphicsForm::Symbols;
  return form;
}

}  // namespace kelpo
