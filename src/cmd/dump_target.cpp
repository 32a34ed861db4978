// Classifying dump's target and reading at:// URIs.
#include "cmd/dump_target.h"

#include <algorithm>

#include "core/file.h"

namespace kelpo::cmd {

namespace {

constexpr std::string_view kAtScheme = "at://";

Result<DumpTarget> ParseAtUri(std::string_view uri) {
  auto invalid = [&](const Error& cause) {
    return Wrap("invalid AT URI " + std::string(uri), cause);
  };
  std::string_view rest = uri.substr(kAtScheme.size());
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  auto id = atproto::ParseAtIdentifier(authority);
  if (!id) return invalid(id.error());

  DumpTarget target;
  target.kind = DumpTarget::Kind::Account;
  target.text = std::string(authority);
  if (slash == std::string_view::npos) return target;

  rest.remove_prefix(slash + 1);
  const size_t second = rest.find('/');
  auto nsid = atproto::ParseNSID(rest.substr(0, second));
  if (!nsid) return invalid(nsid.error());
  target.collection = *nsid;
  if (second == std::string_view::npos) return target;

  auto rkey = atproto::ParseRecordKey(rest.substr(second + 1));
  if (!rkey) return invalid(rkey.error());
  target.rkey = *rkey;
  return target;
}

}  // namespace

bool DumpSelection::HasCollection(std::string_view nsid) const {
  return All() || std::find(collections.begin(), collections.end(), nsid) != collections.end();
}

bool DumpSelection::HasPath(std::string_view path) const {
  if (All()) return true;
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos || !HasCollection(path.substr(0, slash))) return false;
  return !rkey || path.substr(slash + 1) == *rkey;
}

Result<DumpTarget> ParseDumpTarget(std::string_view text) {
  if (text.starts_with(kAtScheme)) return ParseAtUri(text);
  DumpTarget target;
  target.text = std::string(text);
  target.kind = NamesLocalFile(text) ? DumpTarget::Kind::File : DumpTarget::Kind::Account;
  return target;
}

}  // namespace kelpo::cmd
