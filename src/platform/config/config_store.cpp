// ConfigStore over yaml-cpp.
#include "platform/config/config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/file.h"
#include "core/utf8.h"

namespace kelpo {

namespace {

Error SysError(std::string_view op, const std::string& path, int err) {
  return Error(ErrorKindOfErrno(err), std::string(op) + " " + path + ": " + std::strerror(err));
}

// Follows symbolic links and refuses only directories, so a FIFO or a device still counts as found
// here; ReadRegularFile is what turns those away later. A stat that fails for whatever reason
// reads as "not there".
bool IsRegularOrOther(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The text rules for booleans.
bool ParseBoolText(std::string_view s) {
  static const std::set<std::string_view> truthy = {"1", "t", "T", "TRUE", "true", "True"};
  return truthy.contains(s);
}

// The return value says whether the text is a boolean at all, and `*value` is written only then,
// so GetBool can go on to try a number. Words such as "yes" and "on" are not booleans here.
bool IsYamlBool(std::string_view s, bool* value) {
  static const std::set<std::string_view> yes = {"true", "True", "TRUE"};
  static const std::set<std::string_view> no = {"false", "False", "FALSE"};
  if (yes.contains(s)) {
    *value = true;
    return true;
  }
  if (no.contains(s)) {
    *value = false;
    return true;
  }
  return false;
}

// A plain scalar that YAML reads as a number; its value in `*value`.
bool IsYamlNumber(const std::string& s, double* value) {
  if (s.empty()) return false;
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  // Hexadecimal and octal take this path because strtod knows no "0o": "0x1F" gives 31 and "0o17"
  // gives 15. The digits start after the prefix, so `end == begin + 2` means that none were read.
  if (s.size() > 2 && (s.starts_with("0x") || s.starts_with("0o"))) {
    int base = s[1] == 'x' ? 16 : 8;
    unsigned long long v = std::strtoull(begin + 2, &end, base);
    if (*end != '\0' || end == begin + 2) return false;
    *value = static_cast<double>(v);
    return true;
  }
  // strtod alone would also take "inf", "nan" and leading blanks; the check on the first character
  // keeps such plain words as text.
  if (!(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s[0] == '+' ||
        s[0] == '.')) {
    return false;
  }
  double v = std::strtod(begin, &end);
  // The whole text has to be consumed: "1.2.3" stops at the second dot and so stays text.
  if (*end != '\0' || end == begin) return false;
  *value = v;
  return true;
}

// A text that a YAML reader would not take back as the same text when written plain.
bool NeedsQuotes(const std::string& s) {
  static const std::set<std::string_view> special = {
      "",      "~",    "null", "Null",  "NULL",  "true",  "True",  "TRUE",  "false", "False",
      "FALSE", "yes",  "Yes",  "YES",   "no",    "No",    "NO",    "on",    "On",    "ON",
      "off",   "Off",  "OFF",  "y",     "Y",     "n",     "N",     ".nan",  ".NaN",  ".NAN",
      ".inf",  ".Inf", ".INF", "-.inf", "-.Inf", "-.INF", "+.inf", "+.Inf", "+.INF"};
  // Without quotes, a text value "true" or "12" would be read back as a boolean or a number, and
  // GetBool would then judge it by other rules. The list also holds words that only some YAML
  // readers take as booleans.
  if (special.contains(s)) return true;
  double d;
  return IsYamlNumber(s, &d);
}

// A text that would not come back the same written plain: whitespace at either end
// (trimmed by a reader), a control character, or a start that at the beginning of a line
// marks the start or end of a document ("--- " and "... ", which the emitter writes plain).
bool PlainCannotCarry(const std::string& s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (!s.empty() && (space(s.front()) || space(s.back()))) return true;
  if ((s.starts_with("---") || s.starts_with("...")) && (s.size() == 3 || space(s[3]))) return true;
  return std::any_of(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
  });
}

// The emitter writes a noncharacter (U+FDD0 to U+FDEF, and the last two code points of each
// plane) inside quotes as U+FFFD, yet YAML may carry them. A text holding one is written
// double-quoted with each noncharacter as a stand-in token (a private-use character absent
// from the whole text, eight hex digits, the same character), and in the finished text each
// token is replaced by the escape "\U" and its digits, which a reader takes back as the same
// code point.
class NoncharacterEscapes {
 public:
  static bool IsNoncharacter(char32_t c) {
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
  }
  static bool Holds(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      if (IsNoncharacter(DecodeUtf8At(s, i))) return true;
    }
    return false;
  }

  // With no marker, texts pass unchanged and only whether any needs escapes is noted.
  NoncharacterEscapes() = default;
  explicit NoncharacterEscapes(std::string marker) : marker_(std::move(marker)) {}

  // A private-use character that `text` does not contain.
  static std::string MarkerAbsentFrom(std::string_view text) {
    for (char32_t c = 0xE000; c <= 0xF8FF; ++c) {
      std::string marker = EncodeUtf8(c);
      if (text.find(marker) == std::string_view::npos) return marker;
    }
    return {};  // not reached: a configuration is far smaller than the private-use area
  }

  bool needed() const { return needed_; }

  // Writes `s`: double-quoted with stand-in tokens when it holds a noncharacter.
  void Write(YAML::Emitter& out, const std::string& s, bool doubleQuoted) {
    if (!Holds(s)) {
      if (doubleQuoted) out << YAML::DoubleQuoted;
      out << s;
      return;
    }
    needed_ = true;
    if (marker_.empty()) {
      out << YAML::DoubleQuoted << s;
      return;
    }
    std::string tokens;
    for (size_t i = 0; i < s.size();) {
      const size_t start = i;
      const char32_t c = DecodeUtf8At(s, i);
      if (!IsNoncharacter(c)) {
        tokens.append(s, start, i - start);
        continue;
      }
      char digits[9];
      std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(c));
      tokens += marker_;
      tokens += digits;
      tokens += marker_;
    }
    out << YAML::DoubleQuoted << tokens;
  }

  // `text` with every token replaced by its escape.
  std::string Finish(std::string text) const {
    if (marker_.empty()) return text;
    std::string out;
    size_t at = 0;
    const size_t tokenSize = marker_.size() * 2 + 8;
    for (size_t found; (found = text.find(marker_, at)) != std::string::npos;) {
      out.append(text, at, found - at);
      if (found + tokenSize > text.size()) break;
      out += "\\U";
      out.append(text, found + marker_.size(), 8);
      at = found + tokenSize;
    }
    out.append(text, at);
    return out;
  }

 private:
  std::string marker_;
  bool needed_ = false;
};

void EmitNode(YAML::Emitter& out, NoncharacterEscapes& escapes, const YAML::Node& node,
              bool isText);

// A key the reader could not take back as an implicit key (those end within 1024
// characters, and escapes can make a text four times as long) is written as an explicit one.
void EmitKey(YAML::Emitter& out, NoncharacterEscapes& escapes, const std::string& key) {
  out << YAML::Key;
  if (key.size() > 200) out << YAML::LongKey;
  escapes.Write(out, key, PlainCannotCarry(key));
}

// Deeper or bigger than this (an alias inside the node it names is endless; aliases of
// aliases grow without end as they are written out) the file is refused rather than walked.
constexpr int kMaxNesting = 64;
constexpr size_t kMaxNodes = 1'000'000;

// Counts a node again each time an alias leads to it, so the total is the size of the written-out
// tree, not of the file. A map of three scalar pairs counts 7: itself, three keys and three
// values. The root may have 64 levels below it; a node one level deeper arrives with `levels` at
// -1 and ends the walk. RepairTexts and EmitNode recurse with no limit of their own, so this check
// has to run before them.
bool WithinLimits(const YAML::Node& node, int levels, size_t& nodes) {
  if (levels < 0 || ++nodes > kMaxNodes) return false;
  if (node.IsMap()) {
    for (const auto& kv : node) {
      if (!WithinLimits(kv.first, levels - 1, nodes) || !WithinLimits(kv.second, levels - 1, nodes)) {
        return false;
      }
    }
  } else if (node.IsSequence()) {
    for (const auto& item : node) {
      if (!WithinLimits(item, levels - 1, nodes)) return false;
    }
  }
  return true;
}

// Assigning to a yaml-cpp node that holds something does not rebind it: the node it held
// becomes the new one, and so does every alias of it in the document (a mapping can come to
// hold itself). Map entries are therefore replaced, never assigned.
template <typename Map, typename Entry>
void Replace(Map& map, std::string key, Entry entry) {
  map.erase(key);
  map.emplace(std::move(key), std::move(entry));
}

void EmitMap(YAML::Emitter& out, NoncharacterEscapes& escapes, const YAML::Node& node) {
  std::map<std::string, YAML::Node> sorted;
  for (const auto& kv : node) {
    std::string key = kv.first.IsScalar() ? Latin1Repaired(kv.first.Scalar()) : std::string();
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    Replace(sorted, std::move(key), kv.second);
  }
  out << YAML::BeginMap;
  for (const auto& [key, value] : sorted) {
    EmitKey(out, escapes, key);
    out << YAML::Value;
    EmitNode(out, escapes, value, value.IsScalar() && value.Tag() == "!");
  }
  out << YAML::EndMap;
}

void EmitNode(YAML::Emitter& out, NoncharacterEscapes& escapes, const YAML::Node& node,
              bool isText) {
  switch (node.Type()) {
    case YAML::NodeType::Map:
      EmitMap(out, escapes, node);
      break;
    case YAML::NodeType::Sequence:
      out << YAML::BeginSeq;
      for (const auto& item : node) {
        EmitNode(out, escapes, item, item.IsScalar() && item.Tag() == "!");
      }
      out << YAML::EndSeq;
      break;
    case YAML::NodeType::Scalar:
      escapes.Write(out, node.Scalar(),
                    (isText && NeedsQuotes(node.Scalar())) || PlainCannotCarry(node.Scalar()));
      break;
    default:
      out << YAML::Null;
      break;
  }
}

// The reader writes the escapes "\N" and "\_" as single Latin-1 bytes; every text kept is
// made valid UTF-8 again, so that it is written back and read again as the same text.
void RepairTexts(YAML::Node node) {
  // A YAML::Node is a handle to shared data, so assigning a scalar to this by-value parameter
  // changes the caller's tree as well. Keys of nested maps are left alone here; EmitMap repairs
  // them when it writes.
  switch (node.Type()) {
    case YAML::NodeType::Scalar:
      if (std::string repaired = Latin1Repaired(node.Scalar()); repaired != node.Scalar()) {
        const std::string tag = node.Tag();
        node = repaired;
        // The tag is put back after the assignment because "!" is what marks a quoted scalar as
        // text for LoadYaml and EmitMap.
        node.SetTag(tag);
      }
      break;
    case YAML::NodeType::Map:
      for (auto kv : node) RepairTexts(kv.second);
      break;
    case YAML::NodeType::Sequence:
      for (auto item : node) RepairTexts(item);
      break;
    default:
      break;
  }
}

std::string ExtensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot that belongs to a directory does not count: "/etc/app.d/config" has no extension, while
  // "/home/.env" has "env".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

}  // namespace

std::string ConfigStore::Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The order decides which file wins inside one directory. The list is wider than what ReadInConfig
// parses: a found "config.toml" is refused there unless a configuration type of yaml, yml or json
// was set.
const std::vector<std::string>& ConfigStore::SupportedExtensions() {
  static const std::vector<std::string> exts = {"json",       "toml",   "yaml", "yml",
                                                "properties", "props",  "prop", "hcl",
                                                "tfvars",     "dotenv", "env",  "ini"};
  return exts;
}

// Directories are searched in the order they were added. They are compared as plain text, so
// "/etc" and "/etc/" are two entries.
void ConfigStore::AddConfigPath(std::string_view dir) {
  std::string d(dir);
  if (std::find(configPaths_.begin(), configPaths_.end(), d) == configPaths_.end()) {
    configPaths_.push_back(std::move(d));
  }
}

void ConfigStore::SetDefault(std::string_view key, std::string value) {
  Replace(defaults_, Lower(key), Value{YAML::Node(value), true});
}

void ConfigStore::SetDefault(std::string_view key, bool value) {
  Replace(defaults_, Lower(key), Value{YAML::Node(value), false});
}

void ConfigStore::Set(std::string_view key, std::string value) {
  Replace(overrides_, Lower(key), Value{YAML::Node(value), true});
}

void ConfigStore::Set(std::string_view key, bool value) {
  Replace(overrides_, Lower(key), Value{YAML::Node(value), false});
}

std::optional<std::string> ConfigStore::EnvValue(const std::string& key) const {
  if (!automaticEnv_) return std::nullopt;
  // The parts are joined with "_" and upper-cased, with nothing else replaced: prefix "app" and
  // key "log.level" look up "APP_LOG.LEVEL".
  std::string name = envPrefix_.empty() ? key : envPrefix_ + "_" + key;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const char* v = std::getenv(name.c_str());
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// `key` has to be in lower case already, since all three maps are keyed that way. An environment
// value is wrapped as text, so a variable set to 2 makes GetBool false, while a plain 2 in the
// file makes it true.
std::optional<ConfigStore::Value> ConfigStore::Lookup(const std::string& key) const {
  if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
  if (auto env = EnvValue(key)) return Value{YAML::Node(*env), true};
  if (auto it = file_.find(key); it != file_.end()) return it->second;
  if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
  return std::nullopt;
}

std::string ConfigStore::GetString(std::string_view key) const {
  auto v = Lookup(Lower(key));
  if (!v || !v->node.IsScalar()) return "";
  return v->node.Scalar();
}

std::vector<std::string> ConfigStore::GetStringList(std::string_view key) const {
  std::vector<std::string> out;
  auto v = Lookup(Lower(key));
  if (!v) return out;
  if (v->node.IsSequence()) {
    for (const auto& item : v->node) {
      if (item.IsScalar() && !item.Scalar().empty()) out.push_back(item.Scalar());
    }
    return out;
  }
  if (!v->node.IsScalar()) return out;
  const std::string& text = v->node.Scalar();
  size_t start = 0;
  while (start <= text.size()) {
    size_t colon = text.find(':', start);
    if (colon == std::string::npos) colon = text.size();
    if (colon > start) out.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  return out;
}

// The source of the value picks the rules. Text goes straight to ParseBoolText; a plain value is
// tried as a boolean, then as a number, and last by the text rules, so a plain `t` in the file is
// true.
bool ConfigStore::GetBool(std::string_view key) const {
  auto v = Lookup(Lower(key));
  if (!v || !v->node.IsScalar()) return false;
  const std::string& s = v->node.Scalar();
  if (v->isText) return ParseBoolText(s);
  bool b;
  if (IsYamlBool(s, &b)) return b;
  double d;
  if (IsYamlNumber(s, &d)) return d != 0;
  return ParseBoolText(s);
}

// The environment is not listed: a variable can change the value of a known key but does not add a
// key of its own.
std::vector<std::string> ConfigStore::AllKeys() const {
  std::set<std::string> keys;
  for (const auto& m : {&defaults_, &file_, &overrides_}) {
    for (const auto& [k, _] : *m) keys.insert(k);
  }
  return {keys.begin(), keys.end()};
}

std::string ConfigStore::Serialize() const {
  auto emit = [this](NoncharacterEscapes& escapes) {
    YAML::Emitter out;
    out << YAML::BeginMap;
    for (const auto& key : AllKeys()) {
      auto v = Lookup(key);
      EmitKey(out, escapes, key);
      out << YAML::Value;
      EmitNode(out, escapes, v->node, v->isText);
    }
    out << YAML::EndMap;
    return std::string(out.c_str());
  };
  NoncharacterEscapes plain;
  std::string text = emit(plain);
  if (plain.needed()) {
    // The first text holds every key and text as given apart from the noncharacters, so a
    // marker absent from it is absent from all of them.
    NoncharacterEscapes escapes(NoncharacterEscapes::MarkerAbsentFrom(text));
    text = escapes.Finish(emit(escapes));
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

Result<std::string> ConfigStore::FindConfigFile() const {
  // Directories form the outer loop, so an earlier directory wins whatever the extension: with A
  // before B, A/config.ini is chosen over B/config.json.
  for (const auto& dir : configPaths_) {
    for (const auto& ext : SupportedExtensions()) {
      std::string candidate = dir + "/" + configName_ + "." + ext;
      if (IsRegularOrOther(candidate)) return candidate;
    }
    // A bare name has no extension to tell its format, so it is tried only when a type was set.
    if (!configType_.empty()) {
      std::string candidate = dir + "/" + configName_;
      if (IsRegularOrOther(candidate)) return candidate;
    }
  }
  std::string dirs;
  for (const auto& dir : configPaths_) {
    if (!dirs.empty()) dirs += ' ';
    dirs += dir;
  }
  return Fail("Config File \"" + configName_ + "\" Not Found in \"[" + dirs + "]\"");
}

std::expected<void, ConfigReadError> ConfigStore::ReadInConfig() {
  using Kind = ConfigReadError::Kind;
  std::string path = configFile_;
  if (path.empty()) {
    auto found = FindConfigFile();
    if (!found) return std::unexpected(ConfigReadError{Kind::NotFound, found.error()});
    path = *found;
  }
  std::string type = configType_.empty() ? ExtensionOf(path) : configType_;
  std::string lowerType = Lower(type);
  if (lowerType != "yaml" && lowerType != "yml" && lowerType != "json") {
    return std::unexpected(
        ConfigReadError{Kind::Other, Error("Unsupported Config Type \"" + type + "\"")});
  }
  // Only a regular file, opened without blocking (a FIFO never stalls start-up) and read
  // within a limit (a link to an endless device is refused, not read).
  auto text = ReadRegularFile(path, kMaxConfigFileBytes);
  if (!text) {
    // A missing file keeps the system's wording, as every other open failure has it.
    if (text.error().Is(ErrorKind::NotFound)) {
      return std::unexpected(ConfigReadError{Kind::Other, SysError("open", path, ENOENT)});
    }
    return std::unexpected(ConfigReadError{Kind::Other, text.error()});
  }
  if (auto loaded = LoadYaml(*text); !loaded) {
    return std::unexpected(ConfigReadError{Kind::Other, loaded.error()});
  }
  fileInUse_ = path;
  return {};
}

Result<void> ConfigStore::LoadYaml(std::string_view text) {
  // YAML allows no NUL byte, and the reader takes one for the start of an escape.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    const size_t lineStart = text.rfind('\n', nul);
    const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + nul, '\n'));
    const size_t column = lineStart == std::string_view::npos ? nul + 1 : nul - lineStart;
    return Fail("While parsing config: a NUL byte at line " + std::to_string(line) + ", column " +
                std::to_string(column) + " (YAML does not allow it)");
  }
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return Fail(std::string("While parsing config: ") + e.what());
  }
  if (!root.IsNull() && !root.IsMap()) {
    return Fail("While parsing config: the top level is not a mapping");
  }
  if (size_t nodes = 0; !WithinLimits(root, kMaxNesting, nodes)) {
    return Fail("While parsing config: more than " + std::to_string(kMaxNesting) +
                " levels deep or " + std::to_string(kMaxNodes) +
                " values once its aliases are followed");
  }
  std::map<std::string, Value> values;
  if (root.IsMap()) {
    for (const auto& kv : root) {
      if (!kv.first.IsScalar()) continue;
      const YAML::Node& node = kv.second;
      RepairTexts(node);
      // A key given twice keeps its last value.
      Replace(values, Lower(Latin1Repaired(kv.first.Scalar())),
              Value{node, node.IsScalar() && node.Tag() == "!"});
    }
  }
  file_ = std::move(values);
  return Ok();
}

Result<void> ConfigStore::WriteConfigAs(const std::string& path) {
  // The text is complete before the open below truncates the file, which may be the very one the
  // settings came from.
  std::string text = Serialize();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(SysError("open", path, errno));
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the data, so the loop goes on from `done`; a call interrupted by
    // a signal is simply repeated.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(SysError("write", path, err));
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the file becomes the one in use only
  // once close has succeeded.
  if (::close(fd) != 0) return std::unexpected(SysError("close", path, errno));
  fileInUse_ = path;
  return Ok();
}

Result<void> ConfigStore::WriteConfig() {
  if (fileInUse_.empty()) return Fail("no configuration file in use");
  return WriteConfigAs(fileInUse_);
}

}  // namespace kelpo
