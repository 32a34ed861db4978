// A lexicon source of documents held in memory, for tests.
#pragma once

#include <map>
#include <string>

#include "atproto/lexicon/lexicon_catalog.h"

namespace kelpo::atproto::testing {

// Answers from a map keyed by NSID: an unknown NSID gives a successful result with no document,
// not an error, and `fetches` counts hits and misses alike, so a test can tell how often the
// source was asked.
class MemorySource : public LexiconSource {
 public:
  explicit MemorySource(std::map<std::string, std::string> docs) : docs_(std::move(docs)) {}
  Result<std::optional<std::string>> Fetch(const std::string& nsid) override {
    ++fetches;
    auto it = docs_.find(nsid);
    if (it == docs_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::string Name() const override { return "memory"; }
  int fetches = 0;

 private:
  std::map<std::string, std::string> docs_;
};

}  // namespace kelpo::atproto::testing
