// Strict decoding of MST node blocks.
#include "atproto/repo/mst_node.h"

#include <string>
#include <string_view>

#include "atproto/encoding/cbor.h"
#include "atproto/encoding/cid.h"

namespace kelpo::atproto {
namespace {

// Decodes one node block front to back with a single reader: member e with its entries, then l,
// and k, p, t, v within each entry. Each read starts where the one before it stopped, so the calls
// must keep this order, and the first failure ends the decoding. The result is a set of views into
// the block; prefix lengths are passed on unchecked.
Result<void> ExpectKey(CborReader& reader, std::string_view want) {
  auto key = reader.ReadText();
  if (!key) return std::unexpected(key.error());
  if (*key != want) {
    return Fail("expected key \"" + std::string(want) + "\", got \"" + std::string(*key) + "\"");
  }
  return {};
}

// A link to another MST node: a dag-cbor CID, or null.
Result<std::span<const uint8_t>> ReadNodeLink(CborReader& reader) {
  // Null gives an empty span, the mark of an absent subtree, so callers need no separate flag.
  if (reader.ReadNullIf()) return std::span<const uint8_t>{};
  auto bytes = reader.ReadLinkBytes();
  if (!bytes) return bytes;
  auto cid = Cid::FromBytes(*bytes);
  if (!cid) return std::unexpected(cid.error());
  if (cid->Codec() != kCodecDagCbor)
    return Fail("subtree link " + cid->String() + " is not dag-cbor");
  return bytes;
}

}  // namespace

Result<void> DecodeMstNode(std::span<const uint8_t> block, MstNodeView& node) {
  // A reused node must lose its old entries first. `left` is written last, so after an error it
  // may still be the earlier node's while the entries are partial: use the node only on success.
  node.entries.clear();
  CborReader reader(block);
  auto fields = reader.ReadMapHeader();
  if (!fields) return std::unexpected(fields.error());
  if (*fields != 2) return Fail("node must have exactly the members e and l");
  if (auto k = ExpectKey(reader, "e"); !k) return k;
  auto count = reader.ReadArrayHeader();
  if (!count) return std::unexpected(count.error());
  node.entries.reserve(static_cast<size_t>(*count));
  for (uint64_t i = 0; i < *count; ++i) {
    MstEntryView e;
    auto members = reader.ReadMapHeader();
    if (!members) return std::unexpected(members.error());
    if (*members != 4) return Fail("entry must have exactly the members k, p, t and v");
    if (auto k = ExpectKey(reader, "k"); !k) return k;
    auto suffix = reader.ReadBytes();
    if (!suffix) return std::unexpected(suffix.error());
    e.suffix = *suffix;
    if (auto k = ExpectKey(reader, "p"); !k) return k;
    auto prefix = reader.ReadUnsigned();
    if (!prefix) return std::unexpected(prefix.error());
    e.prefix = *prefix;
    if (auto k = ExpectKey(reader, "t"); !k) return k;
    auto tree = ReadNodeLink(reader);
    if (!tree) return std::unexpected(tree.error());
    e.tree = *tree;
    if (auto k = ExpectKey(reader, "v"); !k) return k;
    auto value = reader.ReadLinkBytes();
    if (!value) return std::unexpected(value.error());
    // Parsed only to check it; unlike a subtree link it may have another codec.
    if (auto cid = Cid::FromBytes(*value); !cid) return Wrap("invalid record link", cid.error());
    e.value = *value;
    node.entries.push_back(e);
  }
  if (auto k = ExpectKey(reader, "l"); !k) return k;
  auto left = ReadNodeLink(reader);
  if (!left) return std::unexpected(left.error());
  node.left = *left;
  if (!reader.AtEnd()) return Fail("trailing bytes after the node");
  return {};
}

}  // namespace kelpo::atproto
