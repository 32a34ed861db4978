// A failure's text may quote a server or a file: what reaches standard error must not be able
// to drive the terminal reading it.
#include "cmd/error_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kelpo::cmd {
namespace {

TEST(ErrorLine, ControlCharactersAreShownNotSent) {
  struct Case {
    const char* message;
    const char* printed;
  };
  const Case cases[] = {
      {"no such file: a.car", "Error: no such file: a.car\n"},
      {"server said: \x1b]52;c;aGk=\x07 done", "Error: server said: ?]52;c;aGk=? done\n"},
      {"progress\rfaked", "Error: progress?faked\n"},
      {"c1 \xc2\x9b" "31m", "Error: c1 ?31m\n"},
      {"two\nlines", "Error: two\nlines\n"},
      {"caf\xc3\xa9 \xe2\x80\x94 kept", "Error: caf\xc3\xa9 \xe2\x80\x94 kept\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    PrintError(out, c.message);
    EXPECT_EQ(out.str(), c.printed) << c.message;
  }
}

}  // namespace
}  // namespace kelpo::cmd
