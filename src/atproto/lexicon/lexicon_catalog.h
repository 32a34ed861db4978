// Where lexicon documents come from and the linked set of those read so far. A catalog asks
// its sources in order for a document it lacks (the user's folders, then the folder shipped
// with the program; a resolver over the network can be one more source), reads it, and reads
// every document it refers to, so that each reference is linked to its target before the
// first record is checked. Once returned, a type never changes: any number of threads may
// validate against it while the catalog reads more.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/lexicon/lexicon_schema.h"
#include "core/error.h"

namespace kelpo::atproto {

// Gives the text of the document of one NSID.
class LexiconSource {
 public:
  virtual ~LexiconSource() = default;
  // The document's text; nothing when this source has none for `nsid`; an error when it
  // has one that cannot be read.
  virtual Result<std::optional<std::string>> Fetch(const std::string& nsid) = 0;
  // Where the documents come from, for messages.
  virtual std::string Name() const = 0;
};

// A folder of documents: "<nsid>.json" at its top, or "<a>/<b>/<c>.json" for "a.b.c".
class LexiconFolder : public LexiconSource {
 public:
  explicit LexiconFolder(std::string dir) : dir_(std::move(dir)) {}
  Result<std::optional<std::string>> Fetch(const std::string& nsid) override;
  std::string Name() const override { return dir_; }

 private:
  std::string dir_;
};

// Most documents one catalog reads: far beyond the published ones.
inline constexpr size_t kMaxLexiconDocuments = 4096;

class LexiconCatalog {
 public:
  explicit LexiconCatalog(std::vector<std::unique_ptr<LexiconSource>> sources);
  LexiconCatalog(LexiconCatalog&& other) noexcept
      : sources_(std::move(other.sources_)), entries_(std::move(other.entries_)) {}

  // The document of `nsid` and those it refers to, read when first asked for. Nothing when
  // no source has it. Errors: "<source>/<nsid>.json: <what is wrong>".
  Result<const LexiconDocument*> Document(const std::string& nsid);
  // The record type that is the main definition of `nsid`'s document: nothing when there is
  // no document; an error when the document is unreadable or its main definition is no
  // record.
  Result<const LexType*> RecordType(const std::string& nsid);

 private:
  struct Entry {
    std::unique_ptr<LexiconDocument> doc;  // null: none found
    std::optional<Error> error;
  };
  const Entry& Load(const std::string& nsid);  // mu_ held
  void Link(LexiconDocument& doc);             // mu_ held

  std::vector<std::unique_ptr<LexiconSource>> sources_;
  std::mutex mu_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The folders the catalog reads, best first: the user's `lexicon_dirs`, then the shipped
// documents: `shipped` when not empty (a setting), else the first folder that exists of
// <prefix>/share/kelpo/lexicons for the program at <prefix>/bin/kelpo and
// <folder>/share/kelpo/lexicons for the program at <folder>/kelpo (a build folder, where the
// build links it to the source tree's share/lexicons).
std::vector<std::string> LexiconFolders(const std::vector<std::string>& userDirs,
                                        const std::string& programPath,
                                        const std::string& shipped);

// The catalog of those folders.
LexiconCatalog FolderCatalog(const std::vector<std::string>& folders);

}  // namespace kelpo::atproto
