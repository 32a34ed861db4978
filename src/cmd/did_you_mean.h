// "Did you mean …?": the registered sub-command or option closest to a word the command line
// did not know, for the line under the parser's error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Error;
}

namespace kelpo::cmd {

// "Did you mean dump?" (or "… diff or dump?") for the closest of `candidates` to `word`;
// empty when none is close.
std::string DidYouMeanLine(std::string_view word, const std::vector<std::string>& candidates);

// The names of `root`'s sub-commands, as registered.
std::vector<std::string> SubcommandNames(const CLI::App& root);

// After a failed parse of `root`: the suggestion for the first word no command took (a
// sub-command's name where a sub-command was expected, an option's name, "--name" or "-n",
// of the command it was given to, its parents' included). Empty when there is none.
std::string SuggestionAfterParse(const CLI::App& root);

// The parser's message for `error` with the suggestion, when there is one, on the line after
// its first: installed with `root.failure_message` before `root.exit` prints the error.
std::string FailureMessageWithSuggestion(const CLI::App& root, const CLI::App* app,
                                         const CLI::Error& error);

}  // namespace kelpo::cmd
