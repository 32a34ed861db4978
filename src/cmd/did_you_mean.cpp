// Suggestions for mistyped sub-commands and options, from what the command line registers.
#include "cmd/did_you_mean.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "core/edit_distance.h"

namespace kelpo::cmd {

namespace {

// The sub-command the parser went deepest into (the root itself when none was named).
const CLI::App* DeepestParsed(const CLI::App& root) {
  const CLI::App* app = &root;
  for (;;) {
    const std::vector<CLI::App*> parsed = app->get_subcommands();
    if (parsed.empty()) return app;
    app = parsed.back();
  }
}

// Every spelling of the options `app` and its parents take ("--records", "-h").
std::vector<std::string> OptionNames(const CLI::App* app) {
  std::vector<std::string> names;
  for (; app != nullptr; app = app->get_parent()) {
    for (const CLI::Option* option : app->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
      for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
  }
  return names;
}

std::string WithoutDashes(std::string_view name) {
  return std::string(name.substr(std::min(name.find_first_not_of('-'), name.size())));
}

// "Did you mean a?", "Did you mean a or b?", "Did you mean a, b or c?".
std::string MeantLine(const std::vector<std::string>& closest) {
  std::string line = "Did you mean ";
  for (size_t i = 0; i < closest.size(); ++i) {
    if (i > 0) line += i + 1 == closest.size() ? " or " : ", ";
    line += closest[i];
  }
  return line + "?";
}

}  // namespace

std::string DidYouMeanLine(std::string_view word, const std::vector<std::string>& candidates) {
  const std::vector<std::string> closest = ClosestWords(word, candidates);
  return closest.empty() ? "" : MeantLine(closest);
}

std::vector<std::string> SubcommandNames(const CLI::App& root) {
  std::vector<std::string> names;
  for (const CLI::App* sub : root.get_subcommands([](const CLI::App*) { return true; })) {
    if (!sub->get_name().empty()) names.push_back(sub->get_name());
  }
  return names;
}

std::string SuggestionAfterParse(const CLI::App& root) {
  const CLI::App* app = DeepestParsed(root);
  for (const std::string& word : root.remaining(true)) {
    if (word.starts_with("-")) {
      // Compared without their dashes: "-x" is no slip of "--x" and "-h" none of "--hx".
      const std::string name = word.substr(0, word.find('='));
      const std::vector<std::string> names = OptionNames(app);
      std::vector<std::string> bare;
      for (const std::string& option : names) bare.push_back(WithoutDashes(option));
      const std::vector<std::string> closest = ClosestWords(WithoutDashes(name), bare);
      std::vector<std::string> spelled;
      for (const std::string& match : closest) {
        spelled.push_back(names[std::find(bare.begin(), bare.end(), match) - bare.begin()]);
      }
      if (!spelled.empty()) return MeantLine(spelled);
    } else if (app == &root) {
      if (auto line = DidYouMeanLine(word, SubcommandNames(root)); !line.empty()) return line;
    }
  }
  return "";
}

std::string FailureMessageWithSuggestion(const CLI::App& root, const CLI::App* app,
                                         const CLI::Error& error) {
  std::string message = CLI::FailureMessage::simple(app, error);
  const std::string suggestion = SuggestionAfterParse(root);
  if (suggestion.empty()) return message;
  const size_t end = message.find('\n');
  const size_t at = end == std::string::npos ? message.size() : end + 1;
  if (end == std::string::npos) message += '\n';
  message.insert(at, suggestion + "\n");
  return message;
}

}  // namespace kelpo::cmd
