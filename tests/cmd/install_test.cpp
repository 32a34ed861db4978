// Installing kelpo like any program: `cmake --install` into a temporary prefix puts the
// binary, the man page and the shell completions in their places, the installed binary
// runs, the man page renders without warnings; cpack makes a .deb with the same files that
// names its runtime libraries as dependencies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::RunProcess;
using kelpo::testing::RunResult;

// Run exists for its time limit: installing and packaging start whole tools, so the default is 120
// seconds and a caller can pass a longer one. The env and root of ProgramTest apply as usual.
class InstallTest : public kelpo::testing::ProgramTest {
 protected:
  RunResult Run(const std::string& program, const std::vector<std::string>& args,
                std::chrono::seconds limit = std::chrono::seconds(120)) {
    return RunProgram(program, args, limit);
  }
};

// Installs from the existing build tree into the temporary root, then uses the installed copies,
// not those of the build, for the version, a dump and the manual page.
TEST_F(InstallTest, InstallsIntoAPrefixAndTheInstalledProgramRuns) {
  const fs::path prefix = root / "prefix";
  RunResult installed =
      Run(KELPO_CMAKE_COMMAND, {"--install", KELPO_BINARY_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  for (const char* file : {"bin/kelpo", "share/man/man1/kelpo.1",
                           "share/bash-completion/completions/kelpo",
                           "share/zsh/site-functions/_kelpo"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  }
  // Masking leaves just the owner's execute bit, so the other permission bits do not matter.
  EXPECT_EQ(fs::status(prefix / "bin/kelpo").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);

  const std::string kelpo = (prefix / "bin/kelpo").string();
  RunResult version = Run(kelpo, {"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match nowhere but at the start, so this tests for a prefix.
  EXPECT_EQ(version.out.rfind("kelpo ", 0), 0u) << version.out;

  RunResult dump =
      Run(kelpo, {"dump", "--records", std::string(KELPO_SOURCE_DIR) + "/examples/demo.car"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(nlohmann::json::parse(dump.out)["did"], "did:plc:kelpodemo222222222222222");

  // man-db and groff render it, at a fixed width, without a warning.
  env["MANWIDTH"] = "80";
  // -l renders the given file itself, so a kelpo page already on the system cannot be shown in its
  // place. --warnings sends groff's complaints to standard error, which must therefore be empty.
  RunResult man = Run("/usr/bin/man", {"--warnings", "-l", (prefix / "share/man/man1/kelpo.1").string()});
  EXPECT_EQ(man.status, 0) << man.err;
  EXPECT_EQ(man.err, "");
  EXPECT_NE(man.out.find("KELPO(1)"), std::string::npos);
  EXPECT_NE(man.out.find("EXIT STATUS"), std::string::npos);
}

// The man page of a checkout reads as it stands (man -l man/kelpo.1), and its title line
// names the version the program reports.
TEST_F(InstallTest, ManPageOfTheSourceTreeRendersAndNamesTheProgramsVersion) {
  const std::string page = std::string(KELPO_SOURCE_DIR) + "/man/kelpo.1";
  env["MANWIDTH"] = "80";
  RunResult man = Run("/usr/bin/man", {"--warnings", "-l", page});
  EXPECT_EQ(man.status, 0) << man.err;
  EXPECT_EQ(man.err, "");
  EXPECT_NE(man.out.find("KELPO(1)"), std::string::npos);

  RunResult version = Run(KELPO_BINARY, {"--version"});
  ASSERT_EQ(version.status, 0);
  const std::string number = version.out.substr(6, version.out.find_first_of(" \n", 6) - 6);
  std::ifstream in(page);
  std::string line;
  while (std::getline(in, line) && line.rfind(".TH ", 0) != 0) {
  }
  EXPECT_NE(line.find("\"kelpo " + number + "\""), std::string::npos)
      << line << " should name kelpo " << number;
}

TEST_F(InstallTest, DebianPackageHoldsTheFilesAndNamesItsLibraries) {
  const fs::path out = root / "package";
  // -B puts the package and cpack's working files below the temporary root instead of the build
  // tree. Packaging gets 280 seconds, more than the default limit.
  RunResult packed = Run(KELPO_CPACK_COMMAND,
                         {"-G", "DEB", "-B", out.string(), "--config",
                          std::string(KELPO_BINARY_DIR) + "/CPackConfig.cmake"},
                         std::chrono::seconds(280));
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out)) {
    // The package's full name is not fixed here, so it is found by its extension; a path left
    // empty means that none was made.
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << packed.out;
  EXPECT_EQ(deb.filename().string().rfind("kelpo_", 0), 0u) << deb;

  RunResult depends = Run("/usr/bin/dpkg-deb", {"--field", deb.string(), "Depends"});
  ASSERT_EQ(depends.status, 0) << depends.err;
  // Searched for as parts of the field, so a version suffix or a version condition after the name
  // still matches.
  for (const char* library : {"libncursesw6", "libcurl4", "libyaml-cpp", "libssl3", "libc6"}) {
    EXPECT_NE(depends.out.find(library), std::string::npos) << depends.out;
  }

  RunResult contents = Run("/usr/bin/dpkg-deb", {"--contents", deb.string()});
  ASSERT_EQ(contents.status, 0) << contents.err;
  // The zsh completion goes to vendor-completions in the package, while the plain install above
  // puts it in site-functions.
  for (const char* file : {"./usr/bin/kelpo", "./usr/share/man/man1/kelpo.1",
                           "./usr/share/bash-completion/completions/kelpo",
                           "./usr/share/zsh/vendor-completions/_kelpo"}) {
    // The listing ends each line with the path, so the added newline keeps "./usr/bin/kelpo" from
    // matching a longer name that starts the same way.
    EXPECT_NE(contents.out.find(std::string(file) + "\n"), std::string::npos)
        << file << "\n" << contents.out;
  }
}

}  // namespace
}  // namespace kelpo
