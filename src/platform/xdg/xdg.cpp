// XDG configuration directories.
#include "platform/xdg/xdg.h"

#include <cstdlib>

namespace kelpo {

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string Join(std::string_view dir, std::string_view app) {
  // An empty dir, as from an empty XDG_CONFIG_DIRS entry, yields a relative path; adding the slash
  // would make it absolute.
  if (dir.empty()) return CleanPath(app);
  std::string joined(dir);
  joined += '/';
  joined += app;
  return CleanPath(joined);
}

}  // namespace

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // A relative path keeps the ".." elements it cannot resolve, while a rooted one drops them
      // at the root: "a/../../b" becomes "../b" and "/../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  // Only a relative path can end up empty, as "a/.." does; a rooted one still has its slash.
  if (!rooted && parts.empty()) return ".";
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out;
}

Result<std::vector<std::string>> UserConfigDirs(std::string_view app) {
  std::vector<std::string> dirs;
  std::string home = EnvOrEmpty("XDG_CONFIG_HOME");
  if (home.empty()) {
    std::string userHome = EnvOrEmpty("HOME");
    // HOME is read only on this branch, so a set XDG_CONFIG_HOME works without it.
    if (userHome.empty()) return Fail("$HOME is not defined");
    home = userHome + "/.config";
  }
  dirs.push_back(Join(home, app));

  std::string list = EnvOrEmpty("XDG_CONFIG_DIRS");
  // The loop runs once even for an empty string, so without this test an unset list would add an
  // entry. Empty elements do count: "/a::/b" gives three entries.
  if (!list.empty()) {
    size_t i = 0;
    while (i <= list.size()) {
      size_t j = list.find(':', i);
      if (j == std::string::npos) j = list.size();
      dirs.push_back(Join(std::string_view(list).substr(i, j - i), app));
      i = j + 1;
    }
  }
  dirs.push_back(Join("/etc/xdg", app));
  dirs.push_back(Join("/etc", app));
  return dirs;
}

}  // namespace kelpo
