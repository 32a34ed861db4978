// JsonDocument::PlainText: lines as given, no token marked, widths for scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/json_document.h"

namespace kelpo {
namespace {

TEST(JsonDocumentPlainText, KeepsEachLineWithoutTokens) {
  const std::vector<std::string> lines{"DID: did:plc:abc", "", "Handle: é.example (ok)",
                                       "two\nrows"};
  const JsonDocument doc = JsonDocument::PlainText(lines);
  ASSERT_EQ(doc.LineCount(), 4);
  EXPECT_EQ(doc.Line(0), "DID: did:plc:abc");
  EXPECT_EQ(doc.Line(1), "");
  EXPECT_EQ(doc.Line(3), "two rows");  // a line feed inside a line stays on its row
  EXPECT_EQ(doc.Text(), "DID: did:plc:abc\n\nHandle: é.example (ok)\ntwo rows");
  EXPECT_EQ(doc.LineChars(2), 22);
  EXPECT_EQ(doc.Widest(), 22);
  for (int64_t i = 0; i < doc.LineCount(); ++i) EXPECT_TRUE(doc.Tokens(i).empty()) << i;
  EXPECT_EQ(doc.LineOf(doc.Text().find("Handle")), 2);
  // Every line stands at the top of the tree and opens nothing.
  for (int64_t i = 0; i < doc.LineCount(); ++i) {
    EXPECT_EQ(doc.Path(i), ".") << i;
    EXPECT_EQ(doc.MemberName(i), "") << i;
    EXPECT_FALSE(doc.ValueIsLink(i)) << i;
  }

  const JsonDocument empty = JsonDocument::PlainText({});
  EXPECT_EQ(empty.LineCount(), 1);
  EXPECT_EQ(empty.Line(0), "");
}

}  // namespace
}  // namespace kelpo
