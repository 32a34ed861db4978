// ConfigStore: precedence, booleans, key case, search order, explicit files, write-back.
#include "platform/config/config_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "core/utf8.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;

// Sets or unsets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  // Puts each variable back as saved: a stored text is set again, while an empty optional means
  // the variable was absent, so it is removed rather than left as an empty text. Being a member of
  // the fixture, the guard also runs when an ASSERT ends a test early.
  ~EnvGuard() {
    for (auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::string& value) {
    // Saving comes first, or the value recorded would be the one the test is about to set.
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
  }

 private:
  // Only the first call for a name records anything. SetUp unsets KELPO_DATA and a test may then
  // set it several times; the value kept is still the one from before SetUp.
  void Save(const std::string& name) {
    if (saved_.contains(name)) return;
    const char* v = getenv(name.c_str());
    // The text is copied because a later setenv or unsetenv may invalidate the pointer getenv
    // returned.
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Gives each test an empty directory of its own and an environment without the KELPO_ variables
// listed in SetUp. Tests usually write a file, take a store from SearchingStore, add defaults and
// then call ReadInConfig. A test that uses a further KELPO_ variable should have it added to that
// list.
class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side out of each
    // other's files. The remove_all that follows clears what an earlier run with the same id may
    // have left.
    dir_ = fs::temp_directory_path() /
           ("kelpo-config-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // These stores look into the environment, which outranks the file and the defaults, so a
    // KELPO_DATA from the developer's shell would change the results.
    for (const char* v : {"KELPO_DATA", "KELPO_DEBUG", "KELPO_VIMMODE", "KELPO_CONFIG",
                          "KELPO_EXTRA", "KELPO_PLC_HOST"}) {
      env_.Unset(v);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates parent directories too, so names like "a/kelpo.yml" work, and replaces a file that
  // exists. The temporary stream is closed at the end of its statement, so the text is in the file
  // before the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p.string();
  }
  // A file that cannot be opened reads as an empty text, not as a failure.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A store set up the way start-up does, searching dir_.
  ConfigStore SearchingStore() {
    // Nothing is read yet: the caller writes its files first and then calls ReadInConfig itself.
    ConfigStore s;
    s.SetEnvPrefix("KELPO");
    s.AddConfigPath(dir_.string());
    s.SetConfigName("kelpo");
    s.SetConfigType("yaml");
    s.AutomaticEnv();
    return s;
  }

  fs::path dir_;
  EnvGuard env_;
};

// "data" is given at all four levels, one outranking the next, while "config" has only a default
// and must survive a file that lacks it. The variable is set after ReadInConfig, so the
// environment has to be consulted at each lookup and not copied when the file is read.
TEST_F(ConfigStoreTest, PrecedenceRunTimeOverEnvOverFileOverDefault) {
  Write("kelpo.yaml", "data: /from/file\ndebug: false\n");
  ConfigStore s = SearchingStore();
  s.SetDefault("data", "/from/default");
  s.SetDefault("config", "/cfg");
  ASSERT_TRUE(s.ReadInConfig());

  EXPECT_EQ(s.GetString("config"), "/cfg");
  EXPECT_EQ(s.GetString("data"), "/from/file");
  env_.Set("KELPO_DATA", "/from/env");
  EXPECT_EQ(s.GetString("data"), "/from/env");
  s.Set("data", "/from/set");
  EXPECT_EQ(s.GetString("data"), "/from/set");
}

TEST_F(ConfigStoreTest, EmptyEnvironmentVariableCountsAsUnset) {
  ConfigStore s = SearchingStore();
  s.SetDefault("data", "/d");
  env_.Set("KELPO_DATA", "");
  EXPECT_EQ(s.GetString("data"), "/d");
}

TEST_F(ConfigStoreTest, EnvironmentIgnoredWithoutAutomaticLookup) {
  ConfigStore s;
  s.SetEnvPrefix("KELPO");
  s.SetDefault("data", "/d");
  env_.Set("KELPO_DATA", "/env");
  EXPECT_EQ(s.GetString("data"), "/d");
}

// The variable's name is the prefix, an underscore and the key in upper case: plc_host is looked
// up as KELPO_PLC_HOST. No registration of the key is needed for that.
TEST_F(ConfigStoreTest, KeyWithoutDefaultReadsFromEnvironmentOnly) {
  ConfigStore s = SearchingStore();
  EXPECT_FALSE(s.IsSet("plc_host"));
  EXPECT_EQ(s.GetString("plc_host"), "");
  env_.Set("KELPO_PLC_HOST", "http://127.0.0.1:1234");
  EXPECT_EQ(s.GetString("plc_host"), "http://127.0.0.1:1234");
  // Not a setting of its own: never written.
  EXPECT_EQ(s.AllKeys(), std::vector<std::string>{});
}

// The default, the file and the lookups spell the key differently on purpose. Were the spellings
// kept apart, the default false under "vimMode" would hide the file's true under "VimMode".
TEST_F(ConfigStoreTest, KeysIgnoreCase) {
  Write("kelpo.yaml", "VimMode: true\nDATA: /x\n");
  ConfigStore s = SearchingStore();
  s.SetDefault("vimMode", false);
  ASSERT_TRUE(s.ReadInConfig());
  EXPECT_TRUE(s.GetBool("vimmode"));
  EXPECT_TRUE(s.GetBool("VIMMODE"));
  EXPECT_EQ(s.GetString("Data"), "/x");
  env_.Set("KELPO_VIMMODE", "false");
  EXPECT_FALSE(s.GetBool("vimMode"));
}

// Only the six spellings listed as true count; any other text here is false and no error. "tRuE"
// and " true" show that case is not folded and blanks are not trimmed. Each text takes three
// routes: the environment, Set with a std::string and Set with a C string.
TEST_F(ConfigStoreTest, BooleanTextRules) {
  struct Case {
    const char* text;
    bool want;
  };
  const Case cases[] = {{"1", true},      {"t", true},      {"T", true},      {"TRUE", true},
                        {"true", true},   {"True", true},   {"0", false},     {"f", false},
                        {"F", false},     {"FALSE", false}, {"false", false}, {"False", false},
                        {"yes", false},   {"on", false},    {"tRuE", false},  {"2", false},
                        {" true", false}, {"junk", false}};
  for (const auto& c : cases) {
    ConfigStore s = SearchingStore();
    env_.Set("KELPO_DEBUG", c.text);
    EXPECT_EQ(s.GetBool("debug"), c.want) << "env text " << c.text;
    s.Set("debug", std::string(c.text));
    EXPECT_EQ(s.GetBool("debug"), c.want) << "run-time text " << c.text;
    ConfigStore fresh = SearchingStore();
    // In C++ a pointer converts to bool in preference to std::string, so without care in Set the
    // text "0" would be stored as true.
    fresh.Set("debug", c.text);  // a C string is a text, never a bool
    EXPECT_EQ(fresh.GetBool("debug"), c.want) << "C string " << c.text;
  }
}

// A value's YAML type matters here: plain numbers are true unless zero (7, -3, 2.5, 0x10), but a
// quoted "2" is a text and falls under the text rules, which make it false. An empty value and a
// list are false, and so is a plain yes.
TEST_F(ConfigStoreTest, BooleansFromTheFile) {
  struct Case {
    const char* yaml;
    bool want;
  };
  const Case cases[] = {
      {"debug: true", true},   {"debug: True", true},     {"debug: false", false},
      {"debug: 1", true},      {"debug: 7", true},        {"debug: -3", true},
      {"debug: 0", false},     {"debug: 0.0", false},     {"debug: 2.5", true},
      {"debug: \"2\"", false}, {"debug: \"true\"", true}, {"debug: t", true},
      {"debug: yes", false},   {"debug:", false},         {"debug: [1]", false},
      {"debug: 0x10", true},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file and reads it with a new store, so no value carries over
    // from the case before.
    Write("kelpo.yaml", std::string(c.yaml) + "\n");
    ConfigStore s = SearchingStore();
    ASSERT_TRUE(s.ReadInConfig()) << c.yaml;
    EXPECT_EQ(s.GetBool("debug"), c.want) << c.yaml;
  }
}

TEST_F(ConfigStoreTest, DefaultsAndRunTimeBooleans) {
  ConfigStore s = SearchingStore();
  s.SetDefault("vimMode", false);
  EXPECT_FALSE(s.GetBool("vimMode"));
  s.Set("vimMode", true);
  EXPECT_TRUE(s.GetBool("vimMode"));
  EXPECT_EQ(s.GetString("vimMode"), "true");
}

// Both files lie in one directory, so the order of extensions alone decides. The type stays "yaml"
// for the .json file, which works because this JSON text is valid YAML as well.
TEST_F(ConfigStoreTest, SearchFindsJsonBeforeYamlAndParsesItAsYaml) {
  Write("kelpo.yaml", "data: /yaml\n");
  Write("kelpo.json", "{\"data\": \"/json\", \"debug\": true}");
  ConfigStore s = SearchingStore();
  ASSERT_TRUE(s.ReadInConfig());
  EXPECT_EQ(s.ConfigFileUsed(), (dir_ / "kelpo.json").string());
  EXPECT_EQ(s.GetString("data"), "/json");
  EXPECT_TRUE(s.GetBool("debug"));
}

// Removes the winning file step by step: yml, then ini, then the bare name, and only then the
// second directory. Since a/kelpo beats b/kelpo.json, the order of directories outranks that of
// extensions.
TEST_F(ConfigStoreTest, SearchOrderOfExtensionsAndDirectories) {
  // Within one directory the extension order decides; "kelpo" without one comes last.
  Write("a/kelpo", "data: /bare\n");
  Write("a/kelpo.ini", "data: /ini\n");
  Write("a/kelpo.yml", "data: /yml\n");
  Write("b/kelpo.json", "data: /b-json\n");
  ConfigStore s;
  s.AddConfigPath((dir_ / "a").string());
  s.AddConfigPath((dir_ / "b").string());
  s.SetConfigName("kelpo");
  s.SetConfigType("yaml");
  ASSERT_TRUE(s.ReadInConfig());
  EXPECT_EQ(s.GetString("data"), "/yml");

  fs::remove(dir_ / "a/kelpo.yml");
  // The copy takes over the search settings of a store that has already read kelpo.yml. Reading
  // again must search anew, as that file is gone by now.
  ConfigStore t = s;
  ASSERT_TRUE(t.ReadInConfig());
  EXPECT_EQ(t.GetString("data"), "/ini");

  fs::remove(dir_ / "a/kelpo.ini");
  ConfigStore u = s;
  ASSERT_TRUE(u.ReadInConfig());
  EXPECT_EQ(u.GetString("data"), "/bare");

  fs::remove(dir_ / "a/kelpo");
  ConfigStore v = s;
  ASSERT_TRUE(v.ReadInConfig());
  EXPECT_EQ(v.GetString("data"), "/b-json");
}

// kelpo.json comes first in the search order, so a check for mere existence would pick the
// directory and fail instead of going on to kelpo.yaml.
TEST_F(ConfigStoreTest, DirectoryNamedLikeTheFileIsSkipped) {
  fs::create_directories(dir_ / "kelpo.json");
  Write("kelpo.yaml", "data: /yaml\n");
  ConfigStore s = SearchingStore();
  ASSERT_TRUE(s.ReadInConfig());
  EXPECT_EQ(s.GetString("data"), "/yaml");
}

// A search without a result has a kind of its own, so a caller can tell an absent configuration
// from one that is present but unusable.
TEST_F(ConfigStoreTest, NothingFoundIsReportedApart) {
  ConfigStore s = SearchingStore();
  auto r = s.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ConfigReadError::Kind::NotFound);
  EXPECT_EQ(s.ConfigFileUsed(), "");
}

TEST_F(ConfigStoreTest, UnparsableFileIsAnotherFailureAndNotInUse) {
  const std::string path = Write("kelpo.yaml", "data: [unclosed\n");
  ConfigStore s = SearchingStore();
  s.SetDefault("data", "/d");
  auto r = s.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ConfigReadError::Kind::Other);
  EXPECT_NE(r.error().error.message, "");
  // The failed read leaves nothing behind, so the default still shows through.
  EXPECT_EQ(s.GetString("data"), "/d");
  // Writing back must not replace the file that failed to load.
  EXPECT_FALSE(s.WriteConfig());
  EXPECT_EQ(Read(path), "data: [unclosed\n");
}

// The text is valid YAML, but a sequence has no keys under which settings could be found.
TEST_F(ConfigStoreTest, TopLevelThatIsNoMappingIsRefused) {
  Write("kelpo.yaml", "- a\n- b\n");
  ConfigStore s = SearchingStore();
  auto r = s.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ConfigReadError::Kind::Other);
}

// An empty document has no mapping either, yet it succeeds, unlike the sequence above.
TEST_F(ConfigStoreTest, EmptyFileReadsAsNoSettings) {
  Write("kelpo.yaml", "");
  ConfigStore s = SearchingStore();
  s.SetDefault("data", "/d");
  ASSERT_TRUE(s.ReadInConfig());
  EXPECT_EQ(s.GetString("data"), "/d");
}

// No SetConfigType here: the type is taken from the extension, ignoring case, and never from the
// content. c.txt holds the same YAML as c.yml and is still refused.
TEST_F(ConfigStoreTest, ExplicitFileTypeComesFromItsExtension) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"c.yaml", "data: /y\n", true},         {"c.yml", "data: /y\n", true},
      {"c.json", "{\"data\": \"/y\"}", true}, {"c.YAML", "data: /y\n", true},
      {"c.toml", "data = \"/y\"\n", false},   {"c.txt", "data: /y\n", false},
      {"noext", "data: /y\n", false},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.text);
    ConfigStore s;
    s.SetConfigFile(path);
    auto r = s.ReadInConfig();
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(s.GetString("data"), "/y") << c.name;
    } else {
      EXPECT_EQ(r.error().kind, ConfigReadError::Kind::Other);
      std::string ext = fs::path(c.name).extension().string();
      // Drops the dot, so "c.toml" is reported as type "toml" and "noext" as an empty type between
      // the quotes.
      std::string type = ext.empty() ? "" : ext.substr(1);
      EXPECT_EQ(r.error().error.message, "Unsupported Config Type \"" + type + "\"") << c.name;
    }
  }
}

// NotFound belongs to the search; a file named outright that is missing counts as Other, and the
// message carries its path.
TEST_F(ConfigStoreTest, MissingExplicitFileIsAnotherFailure) {
  ConfigStore s;
  const std::string path = (dir_ / "missing.yaml").string();
  s.SetConfigFile(path);
  auto r = s.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ConfigReadError::Kind::Other);
  EXPECT_NE(r.error().error.message.find(path), std::string::npos);
}

// What is written is the value in effect, not the default: "data" comes from the environment. The
// defaults are set in another order than the expected output, which shows the sorting.
TEST_F(ConfigStoreTest, WritesKeysLowerCaseSortedWithCurrentValues) {
  ConfigStore s = SearchingStore();
  s.SetDefault("config", "/home/u/.config/kelpo");
  s.SetDefault("debug", false);
  s.SetDefault("data", "/home/u/.config/kelpo/data");
  s.SetDefault("vimMode", false);
  env_.Set("KELPO_DATA", "/elsewhere");
  EXPECT_EQ(s.Serialize(),
            "config: /home/u/.config/kelpo\n"
            "data: /elsewhere\n"
            "debug: false\n"
            "vimmode: false\n");
}

// Written plain, these texts would come back as a boolean, a number and a null.
TEST_F(ConfigStoreTest, TextsThatLookLikeOtherTypesAreQuotedAndReadBack) {
  ConfigStore s = SearchingStore();
  s.SetDefault("config", "true");
  s.SetDefault("data", "123");
  s.SetDefault("debug", false);
  s.SetDefault("other", "");
  const std::string path = (dir_ / "kelpo.yaml").string();
  ASSERT_TRUE(s.WriteConfigAs(path));
  // This store gets no defaults, so the values it returns can only come from the written file.
  ConfigStore back = SearchingStore();
  ASSERT_TRUE(back.ReadInConfig());
  EXPECT_EQ(back.GetString("config"), "true");
  EXPECT_EQ(back.GetString("data"), "123");
  EXPECT_EQ(back.GetString("other"), "");
  EXPECT_FALSE(back.GetBool("debug"));
  // A quoted "123" is a text, so as a boolean it follows the text rules.
  EXPECT_FALSE(back.GetBool("data"));
}

// MyKey and Nested were never registered with SetDefault and must survive the rewrite. Keys become
// lower case at every level, so Nested/Inner turns into nested/inner, while the values stay as
// they were.
TEST_F(ConfigStoreTest, WriteBackKeepsUserKeysAndGoesToTheFileInUse) {
  const std::string path = Write("kelpo.yaml",
                                 "data: /d\n"
                                 "MyKey: hello\n"
                                 "Nested:\n"
                                 "  Inner: 1\n"
                                 "vimmode: false\n");
  ConfigStore s = SearchingStore();
  s.SetDefault("vimMode", false);
  ASSERT_TRUE(s.ReadInConfig());
  s.Set("vimMode", true);
  ASSERT_TRUE(s.WriteConfig());
  EXPECT_EQ(Read(path),
            "data: /d\n"
            "mykey: hello\n"
            "nested:\n"
            "  inner: 1\n"
            "vimmode: true\n");
  ConfigStore back = SearchingStore();
  ASSERT_TRUE(back.ReadInConfig());
  EXPECT_TRUE(back.GetBool("vimmode"));
  EXPECT_EQ(back.GetString("mykey"), "hello");
}

TEST_F(ConfigStoreTest, AfterWriteConfigAsTheWrittenFileIsInUse) {
  ConfigStore s = SearchingStore();
  s.SetDefault("vimMode", false);
  // No file has been read or written yet, so there is nowhere to write to.
  EXPECT_FALSE(s.WriteConfig());
  const std::string path = (dir_ / "new.yaml").string();
  ASSERT_TRUE(s.WriteConfigAs(path));
  EXPECT_EQ(s.ConfigFileUsed(), path);
  s.Set("vimMode", true);
  ASSERT_TRUE(s.WriteConfig());
  EXPECT_EQ(Read(path), "vimmode: true\n");
}

TEST_F(ConfigStoreTest, WrittenFileHonoursTheCreationMask) {
  ConfigStore s;
  s.SetDefault("debug", false);
  // A new file asked for with 0666 under mask 027 ends up as 0640: the group loses write, others
  // lose everything.
  const mode_t old = umask(027);
  const std::string path = (dir_ / "masked.yaml").string();
  auto r = s.WriteConfigAs(path);
  // The mask belongs to the whole process, so it is put back before an ASSERT can leave the test.
  umask(old);
  ASSERT_TRUE(r);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ConfigStoreTest, WriteToMissingDirectoryFailsWithThePath) {
  ConfigStore s;
  s.SetDefault("debug", false);
  const std::string path = (dir_ / "no/such/dir/kelpo.yaml").string();
  auto r = s.WriteConfigAs(path);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find(path), std::string::npos);
  // A failed write must not make its target the file in use, or a later WriteConfig would aim at
  // it.
  EXPECT_EQ(s.ConfigFileUsed(), "");
}

// Odd files where the configuration should be: a FIFO (used to hang start-up), a link to
// an endless device (used to end in bad_alloc), a file beyond the limit. Each is refused at
// once with a clear error, found by searching or named, and nothing is taken from it.
TEST_F(ConfigStoreTest, OnlyRegularFilesWithinTheLimitAreRead) {
  using namespace std::chrono_literals;
  // The name is one the search finds, so the same odd file serves both rounds, found and named.
  const std::string path = (dir_ / "kelpo.yaml").string();
  // `make` puts the odd file in place and runs anew for each round; `error` is the whole message
  // expected. The large file has 13 bytes before its filling of kMaxConfigFileBytes, so it is 13
  // bytes over the limit.
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       "not a regular file: " + path},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); },
       "not a regular file: " + path},
      {"a file over 1 MiB",
       [&] { Write("kelpo.yaml", "data: /big\n# " + std::string(ConfigStore::kMaxConfigFileBytes, 'x')); },
       path + ": larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    for (bool named : {false, true}) {
      // Removes the link itself, not the device it points to, and does nothing when the path does
      // not exist yet.
      fs::remove(path);
      c.make();
      ConfigStore s = named ? ConfigStore() : SearchingStore();
      if (named) s.SetConfigFile(path);
      s.SetDefault("data", "/d");
      // Opening a FIFO for reading blocks until a writer appears, so the read runs on a thread of
      // its own where the wait can be bounded.
      auto read = std::async(std::launch::async, [&s] { return s.ReadInConfig(); });
      if (read.wait_for(5s) != std::future_status::ready) {
        // Free the reader before failing, or the test would hang with it.
        int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        // The open above releases a reader stuck in its own open, and closing gives it end of
        // file. With O_NONBLOCK the open fails at once if nobody is reading.
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << c.what << ": reading did not return within 5 s";
        // The thread uses s by reference and must be done before s is destroyed.
        read.wait();
        continue;
      }
      auto r = read.get();
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().kind, ConfigReadError::Kind::Other) << c.what;
      EXPECT_EQ(r.error().error.message, c.error) << c.what;
      EXPECT_EQ(s.GetString("data"), "/d") << c.what;
      EXPECT_EQ(s.ConfigFileUsed(), "") << c.what;
    }
  }
  // The peak covers the whole process, including tests that ran before this one. The bound is 200
  // MiB, which reading an endless device into memory would soon pass.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "peak memory in KiB";
}

TEST_F(ConfigStoreTest, FileAtTheLimitIsRead) {
  std::string text = "data: /at/limit\n# ";
  // The text so far has 18 bytes and the newline adds one, so the filling is the limit less 19 and
  // the total is exactly the limit.
  text += std::string(ConfigStore::kMaxConfigFileBytes - text.size() - 1, 'x') + "\n";
  ASSERT_EQ(text.size(), ConfigStore::kMaxConfigFileBytes);
  Write("kelpo.yaml", text);
  ConfigStore s = SearchingStore();
  ASSERT_TRUE(s.ReadInConfig());
  EXPECT_EQ(s.GetString("data"), "/at/limit");
}

// Write-back (the vim mode toggle rewrites the file) keeps every text as it was read, also
// one with whitespace at its ends or control characters, which a plain scalar cannot carry.
// Found by the configuration fuzzer.
TEST_F(ConfigStoreTest, WriteBackKeepsTextsThatNeedQuoting) {
  // `yaml` is the scalar as it stands in the file and `text` what it must read as. The raw strings
  // leave escapes such as \N (U+0085) and \_ (U+00A0) for the YAML parser to decode.
  const struct {
    const char* yaml;
    std::string text;
  } cases[] = {
      {R"("  padded  ")", "  padded  "},
      {R"("tab at the end\t")", "tab at the end\t"},
      {R"("two\nlines")", "two\nlines"},
      {R"("carriage return\r")", "carriage return\r"},
      {R"("bell\a")", "bell\a"},
      {R"("next line \N ")", "next line \u0085 "},
      {R"("no-break\_\t")", "no-break\u00a0\t"},
      // Noncharacters, which the emitter would write inside quotes as U+FFFD.
      {"\"/home/\xf2\xbf\xbf\xbf\x1du/\tx\"", "/home/\U000BFFFF\x1du/\tx"},
      {R"(" \uFDD0 \uFDEF ")", " \uFDD0 \uFDEF "},
      {R"("\uFFFE\uFFFF\U0010FFFF\t")", "\uFFFE\uFFFF\U0010FFFF\t"},
      {"plain \xef\xb7\x90 ending", "plain \uFDD0 ending"},
      {"\"\xee\x80\x80 private use beside \xef\xbf\xbe \"", "\uE000 private use beside \uFFFE "},
  };
  for (const auto& c : cases) {
    const std::string path = Write("kelpo.yaml", std::string("data: ") + c.yaml + "\n");
    ConfigStore s = SearchingStore();
    ASSERT_TRUE(s.ReadInConfig()) << c.yaml;
    // Checked before writing, so that a wrong reading is not mistaken for a wrong write-back.
    ASSERT_EQ(s.GetString("data"), c.text) << c.yaml;
    ASSERT_TRUE(s.WriteConfig());
    ConfigStore back = SearchingStore();
    ASSERT_TRUE(back.ReadInConfig()) << Read(path);
    EXPECT_EQ(back.GetString("data"), c.text) << Read(path);
  }
}

TEST_F(ConfigStoreTest, EscapedTextsInsideListsAndMapsAreWrittenBackAsRead) {
  const std::string path = Write("kelpo.yaml", R"(data: ["in \N a list ", {"key \_": " map \N"}])" "\n");
  ConfigStore s = SearchingStore();
  ASSERT_TRUE(s.ReadInConfig());
  ASSERT_TRUE(s.WriteConfig());
  const std::string written = Read(path);
  EXPECT_EQ(EncodeUtf8(DecodeUtf8(written)), written) << "valid UTF-8: " << written;
  ConfigStore back = SearchingStore();
  ASSERT_TRUE(back.ReadInConfig()) << written;
  // GetString yields an empty text for a list, so the serialized settings are compared as a whole.
  EXPECT_EQ(back.Serialize(), s.Serialize());
}

TEST_F(ConfigStoreTest, NoncharactersInKeysAndListsAreWrittenBackAsRead) {
  const std::string path =
      Write("kelpo.yaml", "data: [\"\\x01\\uFDD0\", plain\\uFFFF]\n\"k\\uFDD0\\x01\": \" v\\uFFFE\"\n");
  ConfigStore s = SearchingStore();
  ASSERT_TRUE(s.ReadInConfig());
  ASSERT_TRUE(s.WriteConfig());
  ConfigStore back = SearchingStore();
  ASSERT_TRUE(back.ReadInConfig()) << Read(path);
  EXPECT_EQ(back.Serialize(), s.Serialize());
  EXPECT_EQ(back.GetString("k\uFDD0\x01"), " v\uFFFE") << Read(path);
  // If both stores replaced the same characters when serializing, their outputs would still agree,
  // so the file's own bytes are searched as well.
  EXPECT_EQ(Read(path).find("\xef\xbf\xbd"), std::string::npos) << "no U+FFFD: " << Read(path);
}

TEST_F(ConfigStoreTest, EndlessOrExplodingAliasesAndVeryLongKeys) {
  // Builds a small file with a huge expansion: a0 holds ten items and each later list names the
  // one before ten times, so a11 would expand to 10^12 items.
  std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 12; ++i) {
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) laughs += (j ? ", *a" : "*a") + std::to_string(i - 1);
    laughs += "]\n";
  }
  // `loads` tells whether the file is accepted. Nesting 30 deep passes and 70 is refused. The key
  // of 600 control characters takes 2400 characters once each is escaped as \x01, beyond the 1024
  // YAML allows a key written without "?".
  const struct {
    std::string yaml;
    bool loads;
  } cases[] = {
      {"data: /d\nloop: &a {inner: *a}\n", false},
      {"data: /d\nloop: &a [*a]\n", false},
      {laughs, false},
      {"data: " + std::string(70, '[') + std::string(70, ']') + "\n", false},
      {"data: " + std::string(30, '[') + std::string(30, ']') + "\n", true},
      {"? \"" + std::string(600, '\x01') + "\"\n: long key\ndata: /d\n", true},
      // A key given twice, or twice but for case, whose first value is named by an alias in
      // its second: taking the second must not turn the first into it. Found by the fuzzer.
      {"data: &a /d\ndata: {inner: *a}\n", true},
      {"data: {K: &b v, k: {z: *b}}\n", true},
      // Keys and texts that, written plain at the start of a line, would end the document.
      {"\"... ad2\": ~\n\"---\": x\n\"--- y\": \"...\"\ndata: /d\n", true},
  };
  for (const auto& c : cases) {
    const std::string path = Write("kelpo.yaml", c.yaml);
    ConfigStore s = SearchingStore();
    auto read = s.ReadInConfig();
    ASSERT_EQ(read.has_value(), c.loads) << c.yaml.substr(0, 80);
    if (!c.loads) {
      // Loops, exploding aliases and plain deep nesting are all refused with the same wording.
      EXPECT_NE(read.error().error.message.find("levels deep"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(s.WriteConfig());
    ConfigStore back = SearchingStore();
    ASSERT_TRUE(back.ReadInConfig()) << Read(path).substr(0, 200);
    EXPECT_EQ(back.Serialize(), s.Serialize());
  }
}

TEST_F(ConfigStoreTest, NulByteIsRefusedWithItsPlace) {
  // The length is given because a string built from the literal alone would end at the NUL. The
  // first line takes 9 bytes and 19 characters precede the NUL on the second, the tab counting as
  // one, hence column 20.
  Write("kelpo.yaml", std::string("data: /d\nconfig: onnl\tdebug:\0Nf\n", 32));
  ConfigStore s = SearchingStore();
  auto read = s.ReadInConfig();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().error.message,
            "While parsing config: a NUL byte at line 2, column 20 (YAML does not allow it)");
}

// The file lies in dir_, which is not searched here, so the read fails and its message lists the
// directories: the repeated one must appear once.
TEST_F(ConfigStoreTest, AddConfigPathIgnoresRepeats) {
  Write("kelpo.yaml", "data: /x\n");
  ConfigStore s;
  s.AddConfigPath("/nonexistent-kelpo-dir");
  s.AddConfigPath("/nonexistent-kelpo-dir");
  s.SetConfigName("kelpo");
  s.SetConfigType("yaml");
  auto r = s.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.message,
            "Config File \"kelpo\" Not Found in \"[/nonexistent-kelpo-dir]\"");
}

}  // namespace
}  // namespace kelpo
