// What `kelpo dump` is asked to print: a repository file, or an account by handle or DID,
// and which part of it (every collection, some collections, or one record).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/identity/syntax.h"
#include "core/error.h"

namespace kelpo::cmd {

// The collections and the record to print; nothing set means the whole repository.
struct DumpSelection {
  std::vector<std::string> collections;  // NSIDs; empty for every collection
  std::optional<std::string> rkey;       // one record of the one collection named

  bool All() const { return collections.empty(); }
  bool HasCollection(std::string_view nsid) const;
  // Whether the record at repository path "<collection>/<rkey>" is printed.
  bool HasPath(std::string_view path) const;
};

struct DumpTarget {
  enum class Kind { File, Account };
  Kind kind = Kind::Account;
  std::string text;  // the path, or the handle or DID as typed
  // From an at:// URI or a web address: the collection and the record key it names, when
  // it does.
  std::optional<atproto::NSID> collection;
  std::optional<atproto::RecordKey> rkey;
};

// Reads the command line's target:
//  - "at://<handle or DID>[/<collection>[/<rkey>]]", or a web address of an account or a
//    record (atproto::ParseWebAddress), is an account, limited as the address says; a text
//    written as another address ("<scheme>://...") is refused;
//  - a text that contains "/", ends in ".car" or names anything in the file system is a
//    file (whether it is a readable regular file is checked when it is opened);
//  - anything else is a handle or a DID.
// Error: "invalid AT URI <text>: <cause>", "invalid web address <text>: <cause>", ...
Result<DumpTarget> ParseDumpTarget(std::string_view text);

}  // namespace kelpo::cmd
