// Classifying dump's target and reading at:// URIs and web addresses.
#include "cmd/dump_target.h"

#include <algorithm>

#include "core/file.h"

namespace kelpo::cmd {

namespace {

// Sorts the command line's text into address, local file or account, and tells which repository
// paths a selection covers. ParseDumpTarget tries addresses first, because they contain "/" and
// would otherwise count as files.
Result<DumpTarget> AddressTarget(std::string_view text) {
  auto uri = atproto::ParseAddress(text);
  if (!uri) return std::unexpected(uri.error());
  DumpTarget target;
  target.kind = DumpTarget::Kind::Account;
  target.text = uri->authority.String();
  target.collection = std::move(uri->collection);
  target.rkey = std::move(uri->rkey);
  return target;
}

}  // namespace

bool DumpSelection::HasCollection(std::string_view nsid) const {
  return All() || std::find(collections.begin(), collections.end(), nsid) != collections.end();
}

// With collections {"a.b.c"} and rkey "x", the path "a.b.c/x" is covered, "a.b.c/y" and "a.b.d/x"
// are not. A path without a slash is covered only when everything is.
bool DumpSelection::HasPath(std::string_view path) const {
  if (All()) return true;
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos || !HasCollection(path.substr(0, slash))) return false;
  return !rkey || path.substr(slash + 1) == *rkey;
}

Result<DumpTarget> ParseDumpTarget(std::string_view text) {
  if (atproto::IsAddress(text)) return AddressTarget(text);
  DumpTarget target;
  target.text = std::string(text);
  target.kind = NamesLocalFile(text) ? DumpTarget::Kind::File : DumpTarget::Kind::Account;
  return target;
}

}  // namespace kelpo::cmd
