// runUI: the action of the root command and of `ui`: run the full-screen application.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "core/error.h"

namespace kelpo {
class ConfigStore;
}

namespace kelpo::cmd {

// The App options the program runs with: the ncurses terminal and the home screen.
App::Options ProgramAppOptions();

// Creates the App, runs its loop and restores the terminal on every way out (an exception
// from the loop passes on after the restore). When the loop ended on a termination signal,
// the process then ends by that signal. The first of `args`, when there is one, is a handle,
// DID or repository file that the home screen opens once the loop runs (ScreenHome::Open);
// further words are ignored.
Result<void> runUI(ConfigStore& config, const std::vector<std::string>& args,
                   App::Options options = ProgramAppOptions());

}  // namespace kelpo::cmd
