// The on-disk cache of resolved lexicon documents.
#include "data/lexicon_cache.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "atproto/identity/syntax.h"
#include "atproto/lexicon/lexicon_schema.h"
#include "core/file.h"
#include "helpers/path.h"

namespace kelpo {

// Stores each document as a JSON file named by its NSID, with its origin and fetch time around it.
// Write builds the whole file under a temporary name and renames it into place; Read takes it
// apart again and reports anything missing, malformed or mismatched as no entry. Both parse the
// NSID before using it, since it becomes part of a path.
LexiconCache::LexiconCache(std::string dataDir) : dir_(Path(dataDir, "lexicons")) {}

std::string LexiconCache::PathOf(const std::string& nsid) const { return Path(dir_, nsid + ".json"); }

std::optional<CachedLexicon> LexiconCache::Read(const std::string& nsid) const {
  if (!atproto::ParseNSID(nsid)) return std::nullopt;
  // The document and a little more for the members around it.
  auto text = ReadRegularFile(PathOf(nsid), 2 * atproto::kMaxLexiconBytes + 4096);
  if (!text) return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, which the object test rejects.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto str = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto name = str("nsid"), did = str("did"), uri = str("uri"), cid = str("cid");
  auto fetched = j.find("fetchedAt");
  auto doc = j.find("document");
  // The name inside must match the one asked for, so a file copied to another entry's name is not
  // accepted.
  if (!name || *name != nsid || !did || !uri || !cid || fetched == j.end() ||
      !fetched->is_number_integer() || doc == j.end() || !doc->is_object()) {
    return std::nullopt;
  }
  CachedLexicon entry;
  entry.nsid = *name;
  entry.did = *did;
  entry.uri = *uri;
  entry.cid = *cid;
  entry.fetched = std::chrono::system_clock::time_point(std::chrono::seconds(fetched->get<int64_t>()));
  // The text is written out anew, compact and with sorted keys, so it may differ from the bytes
  // given to Write. Invalid UTF-8 is replaced instead of throwing.
  entry.text = doc->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A file edited by hand into something else is no entry either.
  auto parsed = atproto::ParseLexiconDocument(entry.text);
  if (!parsed || (*parsed)->id != nsid) return std::nullopt;
  return entry;
}

Result<void> LexiconCache::Write(const CachedLexicon& entry) const {
  if (!atproto::ParseNSID(entry.nsid)) return Fail("not a valid NSID: " + entry.nsid);
  auto doc = nlohmann::json::parse(entry.text, nullptr, false);
  if (!doc.is_object()) return Fail("the document of " + entry.nsid + " is no JSON object");
  // The ordered type keeps the members in the order listed here.
  const nlohmann::ordered_json j = {
      {"nsid", entry.nsid},
      {"did", entry.did},
      {"uri", entry.uri},
      {"cid", entry.cid},
      {"fetchedAt", std::chrono::duration_cast<std::chrono::seconds>(entry.fetched.time_since_epoch()).count()},
      {"document", doc}};
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return Fail(ErrorKind::Io, "creating " + dir_ + ": " + ec.message());
  static std::atomic<unsigned> serial{0};
  const std::string path = PathOf(entry.nsid);
  // The process id separates processes and the serial separates writes within one, so two writers
  // of an entry never share a temporary file. It sits in the same directory because rename cannot
  // cross file systems.
  const std::string temp = path + ".new." + std::to_string(::getpid()) + "." + std::to_string(serial++);
  {
    std::ofstream out(temp, std::ios::trunc);
    out << j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    // What is still buffered goes out at close: a file cut short must not replace the entry.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      return Fail(ErrorKind::Io, "writing " + temp + " failed");
    }
  }
  // The rename swaps the entry in one step: a reader opens either the old file or the complete new
  // one.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first, because remove may change errno.
    const int err = errno;
    std::remove(temp.c_str());
    return Fail(ErrorKind::Io, "replacing " + path + ": " + ErrnoText(err));
  }
  return Ok();
}

}  // namespace kelpo
