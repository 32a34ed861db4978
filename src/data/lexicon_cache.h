// Lexicon documents resolved over the network, kept in the data folder
// (<data>/lexicons/<nsid>.json) with where they came from, their record's CID and when they
// were fetched. Only verified documents are written; a file is replaced whole, never written
// in place, so a failed fetch or a crash leaves the previous one as it was.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/error.h"

namespace kelpo {

// How long a cached document is used without asking the network again. Published lexicons
// change rarely and only by adding to them; a day keeps a session's lookups to one per
// document. An older one is still used when the network cannot give a fresh one.
inline constexpr std::chrono::hours kLexiconCacheLifetime{24};

struct CachedLexicon {
  std::string nsid;
  std::string did;  // the authority's account
  std::string uri;  // at://<did>/com.atproto.lexicon.schema/<nsid>
  std::string cid;  // the record's
  std::chrono::system_clock::time_point fetched;
  std::string text;  // the document, as JSON
};

class LexiconCache {
 public:
  explicit LexiconCache(std::string dataDir);

  // The entry of `nsid`; nothing when there is none or the file is unreadable, not one of
  // ours or its document no longer reads as the lexicon of `nsid` (it is then replaced at the
  // next successful fetch).
  std::optional<CachedLexicon> Read(const std::string& nsid) const;
  // Writes `entry` (its NSID must be valid: it names the file).
  Result<void> Write(const CachedLexicon& entry) const;
  // The file of `nsid`.
  std::string PathOf(const std::string& nsid) const;

 private:
  std::string dir_;
};

}  // namespace kelpo
