// The start-up sequence of the real binary, run as a process without a terminal (so it
// stops at "error creating screen" once the configuration is done): messages, files
// written, exit status. Also the parser's handling of words and flags.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "cmd/root.h"
#include "platform/config/config_store.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using kelpo::testing::RunResult;
using kelpo::testing::Slurp;

// The kelpo binary without a terminal, only the given environment, a 20 s limit.
RunResult RunKelpo(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const fs::path& scratch) {
  return kelpo::testing::RunProcess(KELPO_BINARY, args, env, scratch);
}

// Each test gets a folder of its own, named after the process and the test, so parallel runs do
// not disturb each other. The members are public because the case table in
// FailuresEndStartUpWithStatusOne reaches them through a StartupTest reference, which protected
// access would not allow from a derived test class.
class StartupTest : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kelpo-startup-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process number may have left, since several
    // tests rely on nothing being there yet.
    fs::remove_all(root_);
    home_ = root_ / "home";
    scratch_ = root_ / "scratch";
    // Only .config is made, not the kelpo folder inside it, so a plain run counts as a first
    // start.
    fs::create_directories(home_ / ".config");
    fs::create_directories(scratch_);
    // A directory list of our own, so the machine's /etc/xdg entries come after it.
    env_ = {{"HOME", home_.string()},
            {"PATH", "/usr/bin:/bin"},
            {"TERM", "xterm"},
            {"XDG_CONFIG_DIRS", (root_ / "sysconf").string()}};
  }
  void TearDown() override { fs::remove_all(root_); }

  // The environment is read at the moment of the call, so a test changes env_ first and then runs.
  RunResult Run(const std::vector<std::string>& args = {}) {
    return RunKelpo(args, env_, scratch_);
  }
  std::string H() const { return home_.string(); }
  fs::path ConfigDir() const { return home_ / ".config/kelpo"; }

  // Both helpers expect status 1, so the status cannot tell the two outcomes apart; the text on
  // the error stream does. rfind with position 0 is a prefix test: the message has to come first,
  // with nothing printed before it.
  static void ExpectReachedTheScreen(const RunResult& r) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Error: error creating screen: ", 0), 0u) << r.err;
  }
  static void ExpectFailedBeforeTheScreen(const RunResult& r) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("error creating screen"), std::string::npos) << r.err;
  }

  fs::path root_, home_, scratch_;
  std::map<std::string, std::string> env_;
};

// The whole text of a configuration file written with default values. The comparison is byte for
// byte, so key order and spacing count as well.
std::string FirstStartFile(const std::string& dir) {
  return "config: " + dir + "\ndata: " + dir + "/data\ndebug: false\nvimmode: false\n";
}

TEST_F(StartupTest, FirstStartWritesTheConfigurationThenASecondStartIsSilent) {
  RunResult first = Run();
  const std::string dir = H() + "/.config/kelpo";
  EXPECT_EQ(first.out,
            "Config file not found.\n"
            "Creating Directory: " +
                dir +
                "\n"
                "Writing Config as: " +
                dir +
                "/kelpo.yaml\n"
                "Creating Data Directory: " +
                dir + "/data\n");
  ExpectReachedTheScreen(first);
  EXPECT_EQ(Slurp(ConfigDir() / "kelpo.yaml"), FirstStartFile(dir));
  EXPECT_TRUE(fs::is_directory(ConfigDir() / "data"));
  struct stat st {};
  ASSERT_EQ(stat((ConfigDir() / "kelpo.yaml").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat((ConfigDir() / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The unchanged time shows that the second start did not write the file at all; equal content
  // alone would also hold after a rewrite with the same bytes.
  const auto before = fs::last_write_time(ConfigDir() / "kelpo.yaml");
  RunResult second = Run();
  EXPECT_EQ(second.out, "");
  ExpectReachedTheScreen(second);
  EXPECT_EQ(fs::last_write_time(ConfigDir() / "kelpo.yaml"), before);
  EXPECT_EQ(Slurp(ConfigDir() / "kelpo.yaml"), FirstStartFile(dir));
}

TEST_F(StartupTest, EmptyXdgConfigHomeBehavesAsUnsetAndASetOneIsUsed) {
  env_["XDG_CONFIG_HOME"] = "";
  RunResult r = Run();
  EXPECT_NE(r.out.find("Writing Config as: " + H() + "/.config/kelpo/kelpo.yaml\n"),
            std::string::npos)
      << r.out;

  const fs::path xdg = root_ / "xdg";
  fs::create_directories(xdg);
  // The trailing slash is deliberate: the expected paths below contain a single slash before
  // kelpo. The first run has already left a file under ~/.config, yet this run reports none found,
  // so a set XDG_CONFIG_HOME replaces that folder and is not searched in addition to it.
  env_["XDG_CONFIG_HOME"] = xdg.string() + "/";
  RunResult other = Run();
  const std::string dir = xdg.string() + "/kelpo";
  EXPECT_EQ(other.out,
            "Config file not found.\n"
            "Creating Directory: " +
                dir +
                "\n"
                "Writing Config as: " +
                dir +
                "/kelpo.yaml\n"
                "Creating Data Directory: " +
                dir + "/data\n");
  EXPECT_EQ(Slurp(xdg / "kelpo/kelpo.yaml"), FirstStartFile(dir));
}

TEST_F(StartupTest, EnvironmentDataAtFirstStartIsWrittenAndCreated) {
  const std::string data = root_.string() + "/repos";
  env_["KELPO_DATA"] = data;
  // A value from the environment is a string, so it ends up in the file as "true" in quotes, while
  // the untouched debug default is written as a plain false.
  env_["KELPO_VIMMODE"] = "true";
  RunResult r = Run();
  EXPECT_NE(r.out.find("Creating Data Directory: " + data + "\n"), std::string::npos) << r.out;
  ExpectReachedTheScreen(r);
  EXPECT_TRUE(fs::is_directory(data));
  // The data folder from the environment takes the place of the default one, which must not be
  // made as well.
  EXPECT_FALSE(fs::exists(ConfigDir() / "data"));
  const std::string dir = H() + "/.config/kelpo";
  EXPECT_EQ(Slurp(ConfigDir() / "kelpo.yaml"),
            "config: " + dir + "\ndata: " + data + "\ndebug: false\nvimmode: \"true\"\n");
}

TEST_F(StartupTest, JsonFileIsFoundBeforeYamlAndNothingIsWritten) {
  fs::create_directories(ConfigDir());
  // The two files name different data folders, so the one reported in the output tells which file
  // was read.
  const std::string jsonData = root_.string() + "/json-data";
  const std::string json = "{\"data\": \"" + jsonData + "\", \"vimmode\": true}";
  std::ofstream(ConfigDir() / "kelpo.json") << json;
  std::ofstream(ConfigDir() / "kelpo.yaml") << "data: " << root_.string() << "/yaml-data\n";
  RunResult r = Run();
  EXPECT_EQ(r.out, "Creating Data Directory: " + jsonData + "\n");
  ExpectReachedTheScreen(r);
  EXPECT_EQ(Slurp(ConfigDir() / "kelpo.json"), json);
  // The YAML file lost to the JSON one and must have had no effect, not even its folder.
  EXPECT_FALSE(fs::exists(root_ / "yaml-data"));
}

TEST_F(StartupTest, FileInALaterSearchDirectoryIsReadAndNothingIsWritten) {
  fs::create_directories(root_ / "sysconf/kelpo");
  // Made beforehand so that start-up has no folder to create; this is why the expected output is
  // empty.
  fs::create_directories(root_ / "sys-data");
  std::ofstream(root_ / "sysconf/kelpo/kelpo.yaml")
      << "data: " << (root_ / "sys-data").string() << "\n";
  RunResult r = Run();
  EXPECT_EQ(r.out, "");
  ExpectReachedTheScreen(r);
  // Reading a file from a later directory must not create the user's own configuration folder.
  EXPECT_FALSE(fs::exists(ConfigDir()));
}

TEST_F(StartupTest, FoundButUnparsableFileIsKeptAndDefaultsApply) {
  fs::create_directories(ConfigDir());
  // The bracket opens a list that is never closed, so parsing fails although the file is found and
  // readable.
  const std::string broken = "data: [unclosed\n";
  std::ofstream(ConfigDir() / "kelpo.yaml") << broken;
  RunResult r = Run();
  std::istringstream lines(r.out);
  std::string l1, l2, l3, rest;
  std::getline(lines, l1);
  std::getline(lines, l2);
  std::getline(lines, l3);
  // Reading up to a NUL character takes everything that remains, newlines included, so a surplus
  // line of output fails the check on rest.
  std::getline(lines, rest, '\0');
  EXPECT_EQ(l1, "Config file found, but some other error occurred.");
  // The second line is the parser's own message. Only its presence is checked, so a change of its
  // wording does not break the test.
  EXPECT_FALSE(l2.empty());
  EXPECT_EQ(l3, "Creating Data Directory: " + H() + "/.config/kelpo/data");
  EXPECT_EQ(rest, "");
  ExpectReachedTheScreen(r);
  // A broken file must not be replaced with defaults, or the user would lose what they had
  // written.
  EXPECT_EQ(Slurp(ConfigDir() / "kelpo.yaml"), broken);
}

TEST_F(StartupTest, FirstStartInAnEmptyHomeCreatesTheMissingFolders) {
  // Removes the folder that SetUp made, so that both .config and the kelpo folder inside it are
  // missing.
  fs::remove_all(home_ / ".config");
  RunResult r = Run();
  const std::string dir = H() + "/.config/kelpo";
  EXPECT_EQ(r.out, "Config file not found.\nCreating Directory: " + dir +
                       "\nWriting Config as: " + dir + "/kelpo.yaml\nCreating Data Directory: " +
                       dir + "/data\n");
  ExpectReachedTheScreen(r);
  EXPECT_EQ(Slurp(ConfigDir() / "kelpo.yaml"), FirstStartFile(dir));
  struct stat st {};
  ASSERT_EQ(stat((home_ / ".config").c_str(), &st), 0);
  // The two created folders differ: the missing parent gets 0700, the kelpo folder itself 0755.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(ConfigDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(StartupTest, FailuresEndStartUpWithStatusOne) {
  // Both members are functions because the paths exist only once SetUp has run. The loop calls
  // prepare after resetting the home folder and wantOut after the run.
  struct Case {
    const char* name;
    std::function<void(StartupTest&)> prepare;
    std::function<std::string(StartupTest&)> wantOut;
  };
  const Case cases[] = {
      {"home is not a directory",
       [](StartupTest& t) {
         // With a file in place of the home folder, looking up anything below it fails with "Not a
         // directory" rather than "missing". Hence there is no "Creating Directory" line, and the
         // failure shows only when the file is opened.
         fs::remove_all(t.home_);
         std::ofstream(t.home_) << "a file";
       },
       [](StartupTest& t) {
         // A status failure other than "missing" counts as an existing folder.
         const std::string path = t.H() + "/.config/kelpo/kelpo.yaml";
         return "Config file not found.\nWriting Config as: " + path + "\nopen " + path +
                ": Not a directory\n";
       }},
      {"config file path is a directory",
       [](StartupTest& t) { fs::create_directories(t.ConfigDir() / "kelpo.yaml"); },
       [](StartupTest& t) {
         const std::string path = t.H() + "/.config/kelpo/kelpo.yaml";
         return "Config file not found.\nWriting Config as: " + path + "\nopen " + path +
                ": Is a directory\n";
       }},
      {"data directory parent missing",
       [](StartupTest& t) { t.env_["KELPO_DATA"] = t.root_.string() + "/nope/data"; },
       [](StartupTest& t) {
         // The configuration is written before the data folder is tried. Only the last folder of
         // the data path is made, so the missing parent "nope" makes mkdir fail.
         const std::string dir = t.H() + "/.config/kelpo";
         const std::string data = t.root_.string() + "/nope/data";
         return "Config file not found.\nCreating Directory: " + dir +
                "\nWriting Config as: " + dir + "/kelpo.yaml\nCreating Data Directory: " + data +
                "\nmkdir " + data + ": No such file or directory\n";
       }},
      {"no home directory", [](StartupTest& t) { t.env_.erase("HOME"); },
       [](StartupTest&) { return std::string("Can't retrieve default config\n"); }},
  };
  for (const auto& c : cases) {
    // Undoes what the previous case changed: one turns the home folder into a file, another sets
    // KELPO_DATA, another removes HOME. Without this reset a case would fail for the wrong reason.
    fs::remove_all(home_);
    fs::create_directories(home_ / ".config");
    env_.erase("KELPO_DATA");
    env_["HOME"] = home_.string();
    c.prepare(*this);
    RunResult r = Run();
    EXPECT_EQ(r.out, c.wantOut(*this)) << c.name;
    ExpectFailedBeforeTheScreen(r);
  }
  EXPECT_FALSE(fs::exists(root_ / "nope"));
}

TEST_F(StartupTest, ExplicitConfigFileThatFailsToLoadEndsStartUp) {
  const std::string toml = (root_ / "c.toml").string();
  std::ofstream(toml) << "data = \"/x\"\n";
  const std::string broken = (root_ / "c.yaml").string();
  std::ofstream(broken) << "a: [\n";
  struct Case {
    std::string path;
    // An empty text stands for a parser message, for which only the prefix is compared.
    std::string error;  // the store's text, or its start when empty
  };
  const Case cases[] = {
      {(root_ / "missing.yaml").string(),
       "open " + (root_ / "missing.yaml").string() + ": No such file or directory"},
      {toml, "Unsupported Config Type \"toml\""},
      {broken, ""},
  };
  for (const auto& c : cases) {
    // The three files fail in different ways (missing, unsupported type, bad YAML), yet the lines
    // around the error text are the same for each.
    RunResult r = Run({"--config", c.path});
    std::istringstream lines(r.out);
    std::string l1, l2, l3, l4, rest;
    std::getline(lines, l1);
    std::getline(lines, l2);
    std::getline(lines, l3);
    std::getline(lines, l4);
    std::getline(lines, rest, '\0');
    EXPECT_EQ(l1, "Config file found, but some other error occurred.") << c.path;
    if (!c.error.empty()) {
      EXPECT_EQ(l2, c.error);
    } else {
      EXPECT_EQ(l2.rfind("While parsing config: ", 0), 0u) << l2;
    }
    // The directory name printed here is empty. mkdir on an empty path fails with "No such file or
    // directory", and that ends start-up before the screen.
    EXPECT_EQ(l3, "Creating Directory: ");
    EXPECT_EQ(l4, "mkdir : No such file or directory");
    EXPECT_EQ(rest, "");
    ExpectFailedBeforeTheScreen(r);
  }
  // Neither named file may be rewritten after the failed load.
  EXPECT_EQ(Slurp(toml), "data = \"/x\"\n");
  EXPECT_EQ(Slurp(broken), "a: [\n");
  EXPECT_FALSE(fs::exists(ConfigDir()));
}

TEST_F(StartupTest, ExplicitConfigFileIsReadOnEitherSideOfUi) {
  const fs::path data = root_ / "cfg-data";
  const fs::path cfg = root_ / "my.yml";
  std::ofstream(cfg) << "data: " << data.string() << "\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--config", cfg.string()},
        std::vector<std::string>{"ui", "--config", cfg.string()},
        std::vector<std::string>{"--config", cfg.string(), "ui", "more", "words"}}) {
    // Removed before each run, because the "Creating Data Directory" line is printed only when the
    // folder is missing.
    fs::remove_all(data);
    RunResult r = Run(args);
    EXPECT_EQ(r.out, "Creating Data Directory: " + data.string() + "\n");
    ExpectReachedTheScreen(r);
    EXPECT_TRUE(fs::is_directory(data));
  }
  EXPECT_FALSE(fs::exists(ConfigDir()));
  EXPECT_EQ(Slurp(cfg), "data: " + data.string() + "\n");
}

// A named file without `data` used to make "/data" (the default joined to an empty
// configuration directory); the default is the user's own data directory whatever file is used.
TEST_F(StartupTest, ExplicitConfigFileWithoutDataUsesTheDefaultDataDirectory) {
  const fs::path cfg = root_ / "elsewhere.yaml";
  std::ofstream(cfg) << "vimMode: true\n";
  const std::string data = H() + "/.config/kelpo/data";
  // First without ~/.config/kelpo (it is made for the data directory), then with it.
  for (bool configDirExists : {false, true}) {
    // Checks the state that the loop counts on. In the first pass nothing exists; creating the
    // data folder then makes ~/.config/kelpo too, and since only the data folder is removed at the
    // end of a pass, the second starts with the parent in place.
    EXPECT_EQ(fs::exists(ConfigDir()), configDirExists);
    RunResult r = Run({"--config", cfg.string()});
    EXPECT_EQ(r.out, "Creating Data Directory: " + data + "\n");
    ExpectReachedTheScreen(r);
    EXPECT_TRUE(fs::is_directory(data));
    fs::remove_all(data);
  }
  EXPECT_EQ(Slurp(cfg), "vimMode: true\n");
  EXPECT_FALSE(fs::exists(ConfigDir() / "kelpo.yaml")) << "nothing written";
}

// A FIFO or a link to /dev/zero as the found configuration file is refused at once (it used
// to hang start-up, or to end in bad_alloc); start-up goes on with the defaults, writing nothing.
TEST_F(StartupTest, ConfigurationThatIsNoRegularFileIsReportedAndLeftAlone) {
  const fs::path file = ConfigDir() / "kelpo.yaml";
  const std::string data = H() + "/.config/kelpo/data";
  for (bool fifo : {true, false}) {
    fs::remove_all(ConfigDir());
    fs::create_directories(ConfigDir());
    if (fifo) {
      // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
      // here.
      ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    } else {
      // Reading this device never reaches an end of file.
      fs::create_symlink("/dev/zero", file);
    }
    const auto start = std::chrono::steady_clock::now();
    RunResult r = Run();
    // Half the 20 s limit of the run, so a start that hangs is caught here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(r.out, "Config file found, but some other error occurred.\nnot a regular file: " +
                         file.string() + "\nCreating Data Directory: " + data + "\n");
    ExpectReachedTheScreen(r);
    // symlink_status looks at the link itself. Following it would report the device behind it and
    // could not show that the link was kept.
    EXPECT_EQ(fs::symlink_status(file).type(),
              fifo ? fs::file_type::fifo : fs::file_type::symlink);
  }
}

TEST_F(StartupTest, ParserRejectsUnknownWordsAndFlagsBeforeAnyConfiguration) {
  // The cases are an unknown word, an unknown flag, --config without its value, and an unknown
  // flag after ui that carries a value and is followed by a word.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"foo"}, std::vector<std::string>{"--bogus"},
        std::vector<std::string>{"--config"}, std::vector<std::string>{"ui", "--bogus=1", "x"}}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_FALSE(r.err.empty());
    // No message about the configuration file means the arguments were refused before any search
    // for it.
    EXPECT_EQ(r.out.find("Config file"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(ConfigDir()));
}

TEST_F(StartupTest, UiIgnoresFurtherWordsAndHelpExitsZero) {
  RunResult ui = Run({"ui", "these", "are", "ignored"});
  // The first-start message shows that the extra words did not keep ui from running, unlike an
  // unknown word in first place.
  EXPECT_EQ(ui.out.rfind("Config file not found.\n", 0), 0u);
  ExpectReachedTheScreen(ui);

  RunResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Utility to edit and view PDS"), std::string::npos);
  EXPECT_NE(help.out.find("--config"), std::string::npos);
  EXPECT_NE(help.out.find("Run the kelpo UI"), std::string::npos);
}

// Calls setDefaults directly, without a process. The data default is the given directory plus
// "/data", so an empty directory gives "/data".
TEST(SetDefaultsTest, EmptyConfigurationDirectoryGivesSlashData) {
  ConfigStore store;
  cmd::setDefaults(store, "");
  EXPECT_EQ(store.GetString("data"), "/data");
  EXPECT_EQ(store.GetString("config"), "");
  EXPECT_FALSE(store.GetBool("debug"));
  EXPECT_FALSE(store.GetBool("vimMode"));
  // The keys are listed in lower case and in sorted order, while the lookup of "vimMode" above
  // uses mixed case.
  EXPECT_EQ(store.AllKeys(), (std::vector<std::string>{"config", "data", "debug", "vimmode"}));
}

}  // namespace
}  // namespace kelpo
