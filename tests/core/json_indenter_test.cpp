// JsonIndenter: the layout of nlohmann::json's dump(2) for any compact text, whichever way
// the text is cut into pieces, strings passed through byte for byte.
#include "core/json_indenter.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

namespace kelpo {
namespace {

// Feeds `json` in pieces of `piece` bytes and returns what came out.
std::string Indent(const std::string& json, size_t piece) {
  FILE* file = tmpfile();
  EXPECT_NE(file, nullptr);
  {
    BufferedWriter out(fileno(file), 7);  // a small buffer, drained often
    JsonIndenter indenter(out);
    for (size_t i = 0; i < json.size(); i += piece) indenter.Write(json.substr(i, piece));
    EXPECT_TRUE(out.Flush());
  }
  std::string text;
  rewind(file);
  for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
  fclose(file);
  return text;
}

TEST(JsonIndenter, LaysOutAsDumpWithIndentTwo) {
  const char* const docs[] = {
      R"({})",
      R"([])",
      R"({"a":{},"b":[],"c":[{}],"d":[[]]})",
      R"({"n":-12,"t":true,"f":false,"z":null,"x":18446744073709551615})",
      // Brackets, commas, colons, quotes and backslashes inside strings are text.
      R"({"{[,:]}":"a \"quoted\" {x:[1,2]}","\\":"\\\\","e":"\\\"","u":"\u0001é✓"})",
      R"([1,[2,[3,{"k":[4]}]],"s"])",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    const std::string want = nlohmann::ordered_json::parse(doc).dump(2);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
      EXPECT_EQ(Indent(doc, piece), want) << "pieces of " << piece;
    }
  }
}

TEST(JsonIndenter, WhitespaceOutsideStringsIsReplaced) {
  EXPECT_EQ(Indent("{ \"a\" :\n [ 1 , 2 ] ,\t\"b c\": \" x \" }", 4),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b c\": \" x \"\n}");
}

}  // namespace
}  // namespace kelpo
