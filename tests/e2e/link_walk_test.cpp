// End-to-end at 80x24, the real binary in tmux against the local network: following links
// the way a reader does. A post's backlink list (r) opens its reply, the reply's
// `.reply.parent.uri` opens the post again; a follow's subject DID opens the identity view;
// an image's blob opens the blob view; the commit's data opens the tree's root node.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "atproto/encoding/cid.h"
#include "e2e/kelpo_program.h"
#include "support/fake_network.h"
#include "support/live_repo.h"

namespace kelpo::e2e {
namespace {

using testing::FakeNetwork;
using testing::json;

const std::string kDid = "did:plc:kelpowalker2222222222222";
const std::string kPost = "app.bsky.feed.post/3aaaaaaaaaaa2";
const std::string kReply = "app.bsky.feed.post/3aaaaaaaaab22";
const std::string kFollow = "app.bsky.graph.follow/3aaaaaaaaac22";

bool ScreenHas(const Screen& s, std::string_view text) {
  for (int y = 0; y < static_cast<int>(s.size()); ++y) {
    if (RowText(s, y).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string BlobCid() {
  const std::string_view bytes = "an image";
  return atproto::Cid::Sha256(atproto::kCodecRaw,
                              {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})
      .String();
}

// A post, a reply to it with an image, and a follow of the two-collections account, as
// walk.car in `dir`.
void WriteRepository(const std::string& dir) {
  const json post = {{"$type", "app.bsky.feed.post"},
                     {"createdAt", "2024-01-01T00:00:00.000Z"},
                     {"text", "the parent"}};
  const std::string postCid =
      atproto::Cid::Sha256(atproto::kCodecDagCbor, atproto::EncodeRecordJson(post).value()).String();
  const json ref = {{"cid", postCid}, {"uri", "at://" + kDid + "/" + kPost}};
  const json reply = {
      {"$type", "app.bsky.feed.post"},
      {"createdAt", "2024-01-02T00:00:00.000Z"},
      {"embed",
       {{"$type", "app.bsky.embed.images"},
        {"images", json::array({{{"alt", ""},
                                 {"image",
                                  {{"$type", "blob"},
                                   {"mimeType", "image/png"},
                                   {"ref", {{"$link", BlobCid()}}},
                                   {"size", 8}}}}})}}},
      {"reply", {{"parent", ref}, {"root", ref}}},
      {"text", "the reply"}};
  const json follow = {{"$type", "app.bsky.graph.follow"},
                       {"createdAt", "2024-01-03T00:00:00.000Z"},
                       {"subject", FakeNetwork::kTwoCollections}};
  testing::LiveRepo repo(kDid);
  (void)repo.Commit({{kPost, post}, {kReply, reply}, {kFollow, follow}});
  const auto bytes = repo.Car();
  std::ofstream(dir + "/walk.car", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The record pane's header: the record's at:// URI, cut at the pane's edge at 80 columns.
bool ShowsRecordOf(const Screen& s, const std::string& collection) {
  return ScreenHas(s, ("at://" + kDid + "/" + collection).substr(0, 48));
}

// The record pane's path bar: the cursor row's path at the end of its bottom edge.
bool PathBarShows(const Screen& s, const std::string& path) { return ScreenHas(s, " " + path + " ┘"); }

// The path the record pane's bottom edge shows ("" when none).
std::string PathBar(const Screen& s) {
  for (int y = 0; y < static_cast<int>(s.size()); ++y) {
    const std::string row = RowText(s, y);
    if (!row.ends_with(" ┘")) continue;
    const std::string before = row.substr(0, row.size() - std::string(" ┘").size());
    return before.substr(before.rfind(' ') + 1);
  }
  return {};
}

// Presses Down in the record pane until the path bar shows `path`, each press waited for
// (every row has a path of its own, so each Down changes the bar).
bool CursorTo(KelpoProgram& k, const std::string& path) {
  for (int i = 0; i < 60; ++i) {
    const std::string was = PathBar(k.Cells());
    if (was == path) return true;
    if (!k.Session().SendKeys({"Down"})) return false;
    if (!k.WaitForScreen([&](const Screen& s) { return PathBar(s) != was; })) return false;
  }
  return false;
}

struct Walk {
  Walk() {
    WriteRepository(files.Path());
    ProgramOptions o;
    o.width = 80;
    o.height = 24;
    o.workdir = files.Path();
    auto p = KelpoProgram::Start(o);
    EXPECT_TRUE(p) << p.error().message;
    if (p) program = std::move(*p);
  }
  bool Open() {
    KelpoProgram& k = *program;
    // The title is cut at 80 columns.
    return k.FocusCli() && k.RunLine("opencar walk.car") && k.WaitForScreen([](const Screen& s) {
             return ListingTitle(s).starts_with("walk.car (did:plc:kelpowalker") &&
                    ListingItems(s).size() == 2;
           });
  }
  TempHome files;
  std::unique_ptr<KelpoProgram> program;
};

TEST(LinkWalkE2E, AReplyOpensFromItsParentsBacklinksAndTheParentFromTheReply) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed";
  Walk w;
  ASSERT_TRUE(w.program);
  KelpoProgram& k = *w.program;
  ASSERT_TRUE(w.Open()) << k.Dump();
  // The posts: the parent first, its header counting the reply.
  ASSERT_TRUE(k.Session().SendKeys({"Right"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ScreenHas(s, "referenced by 1 record here") && ScreenHas(s, "\"text\": \"the parent\"");
  })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"r"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ScreenHas(s, "referring to " + kPost) && ScreenHas(s, kReply);
  })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Enter"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ShowsRecordOf(s, "app.bsky.feed.post") && ScreenHas(s, "\"app.bsky.embed.images\"") &&
           PathBarShows(s, ".");
  })) << k.Dump();
  // The reply's parent, by its URI.
  ASSERT_TRUE(CursorTo(k, ".reply.parent.uri")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Enter"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ShowsRecordOf(s, "app.bsky.feed.post") && ScreenHas(s, "\"text\": \"the parent\"") &&
           PathBarShows(s, ".");
  })) << k.Dump();
  // Back: the reply again, its cursor where it was.
  ASSERT_TRUE(k.Session().SendKeys({"BSpace"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ShowsRecordOf(s, "app.bsky.feed.post") && PathBarShows(s, ".reply.parent.uri");
  })) << k.Dump();
}

TEST(LinkWalkE2E, ADidOpensTheIdentityViewAndABlobTheBlobView) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed";
  Walk w;
  ASSERT_TRUE(w.program);
  KelpoProgram& k = *w.program;
  ASSERT_TRUE(w.Open()) << k.Dump();
  // The follow: its subject is a DID of the local directory.
  ASSERT_TRUE(k.Session().SendKeys({":"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return CliTakesKeys(s); })) << k.Dump();
  ASSERT_TRUE(k.RunLine("show " + kFollow));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ShowsRecordOf(s, "app.bsky.graph.follow") && PathBarShows(s, ".");
  })) << k.Dump();
  ASSERT_TRUE(CursorTo(k, ".subject")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Enter"}));
  const std::string did = FakeNetwork::kTwoCollections;
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return RowText(s, 1).starts_with("┌identity") && ScreenHas(s, "│DID: " + did) &&
           ScreenHas(s, "whois " + did + ": " + did);
  })) << k.Dump();

  // The view has the keys (Enter was pressed in the record pane): back to the follow, then
  // to the reply and its image.
  ASSERT_TRUE(k.Session().SendKeys({"BSpace"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ShowsRecordOf(s, "app.bsky.graph.follow") && PathBarShows(s, ".subject");
  })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({":"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return CliTakesKeys(s); })) << k.Dump();
  ASSERT_TRUE(k.RunLine("show " + kReply));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ShowsRecordOf(s, "app.bsky.feed.post") && ScreenHas(s, "\"app.bsky.embed.images\"") &&
           PathBarShows(s, ".");
  })) << k.Dump();
  ASSERT_TRUE(CursorTo(k, ".embed.images[0].image")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Enter"}));
  const std::string blob = BlobCid();
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return ScreenHas(s, "┌blobs") && ScreenHas(s, "blob " + blob.substr(0, 40)) &&
           ScreenHas(s, "saveblob " + blob.substr(0, 30));
  })) << k.Dump();
}

TEST(LinkWalkE2E, TheCommitsDataOpensTheTreesRootNodeAndBackspaceTheCommit) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed";
  Walk w;
  ASSERT_TRUE(w.program);
  KelpoProgram& k = *w.program;
  ASSERT_TRUE(w.Open()) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({":"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return CliTakesKeys(s); })) << k.Dump();
  ASSERT_TRUE(k.RunLine("commit"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return RowText(s, 1).starts_with("┌commit") && PathBarShows(s, ".");
  })) << k.Dump();
  ASSERT_TRUE(CursorTo(k, ".data")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Enter"}));
  // Three records make one node: its keys in the header, its JSON below.
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return RowText(s, 1).starts_with("┌MST node") && ScreenHas(s, "│MST node of at://" + kDid) &&
           ScreenHas(s, "│layer 0, 3 entries: " + kPost + " to " + kFollow.substr(0, 20)) &&
           ScreenHas(s, "\"e\": [") && PathBarShows(s, ".");
  })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"BSpace"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return RowText(s, 1).starts_with("┌commit") && PathBarShows(s, ".data");
  })) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e
