// Checking a repository's records against their lexicons: the catalog a configuration names
// (the user's `lexicon_dirs` before the documents shipped with the program), and one
// record's verdict from its DAG-CBOR block.
#pragma once

#include <map>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/lexicon/lexicon_catalog.h"
#include "atproto/lexicon/lexicon_validator.h"

namespace kelpo {

struct Settings;

// The folders of the settings' catalog, best first: `lexicon_dirs`, then
// `lexicon_shipped_dir` when set, else the documents installed beside the program.
std::vector<std::string> LexiconFoldersFor(const Settings& settings);

struct RecordLint {
  enum class Verdict { Valid, Invalid, NoLexicon };
  Verdict verdict = Verdict::Valid;
  std::vector<atproto::LexProblem> problems;  // Invalid: at least one
};

// Checks records against a catalog. Prepare the collections first (on one thread); then
// Check may run on any number of threads at once.
class RecordLinter {
 public:
  explicit RecordLinter(atproto::LexiconCatalog& catalog) : catalog_(catalog) {}

  // Reads the lexicons of these collections.
  void Prepare(const std::vector<std::string>& collections);
  // The record at "<collection>/<rkey>" with these DAG-CBOR bytes; a record that does not
  // decode is invalid, its problem at the record itself, whether its collection has a
  // lexicon or not.
  RecordLint Check(std::string_view collection, std::string_view rkey,
                   std::span<const uint8_t> cbor) const;
  // The record type of a collection prepared or checked before, without reading anything:
  // null when it has none or has not been looked for (`looked` says which).
  const atproto::LexType* PreparedType(std::string_view collection, bool* looked = nullptr) const;
  // Why a collection's lexicon could not be read, for those prepared whose document is
  // broken (their records count as without a lexicon).
  std::map<std::string, std::string> LexiconErrors() const;

 private:
  struct Entry {
    const atproto::LexType* type = nullptr;
    std::string error;
  };
  const Entry& Find(std::string_view collection) const;

  atproto::LexiconCatalog& catalog_;
  mutable std::shared_mutex mu_;
  mutable std::map<std::string, Entry, std::less<>> types_;
};

}  // namespace kelpo
