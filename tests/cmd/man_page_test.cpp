// The manual page keeps in step with the README: every key, in-program command, sub-command,
// option, configuration key and environment variable that the README's tables and command
// lists name is in man/kelpo.1 too.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace kelpo {
namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(KELPO_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trim(std::string s) {
  const auto first = s.find_first_not_of(" `");
  const auto last = s.find_last_not_of(" `");
  return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::stringstream in(row.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Trim(cell));
  return cells;
}

// The names the README lists.
std::set<std::string> ReadmeNames(const std::string& readme) {
  std::set<std::string> names;
  std::stringstream in(readme);
  std::vector<std::string> header;
  bool commandBlock = false;
  bool inBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("|")) {
      const auto cells = Cells(line);
      if (header.empty()) {
        header = cells;
        continue;
      }
      if (line.starts_with("| ---") || cells.empty()) continue;
      for (size_t i = 0; i < cells.size() && i < header.size(); ++i) {
        // "Key", "Key in the changes view", "Option", "Environment", ...
        if (!header[i].starts_with("Key") && !header[i].starts_with("Option") &&
            header[i] != "Environment") {
          continue;
        }
        std::stringstream items(cells[i]);
        for (std::string item; std::getline(items, item, ',');) {
          item = Trim(item);
          item = item.substr(0, item.find(' '));  // "--collection NSID" -> "--collection"
          if (!item.empty()) names.insert(item);
        }
      }
      continue;
    }
    header.clear();
    // The indented lines after "Commands in the command line pane": one command each.
    if (line.find("Commands in the command line pane") != std::string::npos) {
      commandBlock = true;
    } else if (commandBlock && line.starts_with("    ")) {
      const std::string command = Trim(line);
      names.insert(command.substr(0, command.find(' ')));
      inBlock = true;
    } else if (inBlock && !line.empty()) {
      commandBlock = inBlock = false;
    }
  }
  // Sub-commands and their options as the README writes them: `kelpo word [--option] ...`.
  const std::regex usage("`kelpo ([a-z]+)([^`]*)`");
  for (std::sregex_iterator it(readme.begin(), readme.end(), usage), end; it != end; ++it) {
    names.insert((*it)[1]);
    const std::string rest = (*it)[2];
    const std::regex option("--[a-z][a-z-]*");
    for (std::sregex_iterator o(rest.begin(), rest.end(), option); o != end; ++o) {
      names.insert(o->str());
    }
  }
  return names;
}

TEST(ManPage, NamesEverythingTheReadmeLists) {
  const std::set<std::string> names = ReadmeNames(ReadSource("README.md"));
  // Sanity: the reader found each kind of entry.
  for (const char* known : {"F12", "Ctrl-C", "getpds", "opencar", "dump", "ui", "--jsonl",
                            "vimmode", "KELPO_DATA"}) {
    EXPECT_TRUE(names.contains(known)) << known;
  }
  // Roff source with its dash and font escapes undone.
  std::string man = ReadSource("man/kelpo.1");
  man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
  man = std::regex_replace(man, std::regex(R"(\\f[BIRP])"), "");
  // A name counts where it stands as a word of its own.
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  auto mentions = [&](const std::string& name) {
    for (size_t at = man.find(name); at != std::string::npos; at = man.find(name, at + 1)) {
      const bool before = at > 0 && (word(man[at - 1]) || man[at - 1] == '-');
      const size_t end = at + name.size();
      const bool after = end < man.size() && word(man[end]);
      if (!before && !after) return true;
    }
    return false;
  };
  for (const auto& name : names) {
    EXPECT_TRUE(mentions(name))
        << "`" << name << "` is in README.md but not in man/kelpo.1: add it there, to "
        << "COMMANDS, OPTIONS, KEYS, IN-PROGRAM COMMANDS, CONFIGURATION or ENVIRONMENT";
  }
}

}  // namespace
}  // namespace kelpo
