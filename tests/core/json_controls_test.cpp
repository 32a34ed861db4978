// JSON text for a terminal: DEL and C1 controls escaped, the value unchanged, everything else
// byte for byte.
#include "core/json_controls.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelpo {
namespace {

TEST(TerminalSafeJson, EscapesDelAndC1ControlsOnly) {
  struct Case {
    std::string json;
    std::string safe;
  };
  const Case cases[] = {
      {R"({"text":"plain"})", R"({"text":"plain"})"},
      {"{\"text\":\"a\x7f" "b\"}", R"({"text":"a\u007fb"})"},
      {"{\"text\":\"\xc2\x9b" "2J\"}", R"({"text":"\u009b2J"})"},
      {"{\"text\":\"\xc2\x80\xc2\x9f\"}", R"({"text":"\u0080\u009f"})"},
      // Other characters of two bytes from 0xC2, and longer ones, stay.
      {"{\"text\":\"\xc2\xa0\xc2\xbf \xc3\xa9 \xe2\x80\xae \xf0\x9f\x90\x99\"}",
       "{\"text\":\"\xc2\xa0\xc2\xbf \xc3\xa9 \xe2\x80\xae \xf0\x9f\x90\x99\"}"},
      {"{\"\xc2\x85key\":1}", R"({"\u0085key":1})"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string safe = TerminalSafeJson(c.json);
    EXPECT_EQ(safe, c.safe);
    if (!c.json.empty()) {
      EXPECT_EQ(nlohmann::json::parse(safe), nlohmann::json::parse(c.json));
    }
  }
}

}  // namespace
}  // namespace kelpo
