// Lexicon verdicts of a snapshot's records.
#include "data/snapshot_lint.h"

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>

#include "atproto/lexicon/lexicon_validator.h"
#include "atproto/lexicon/lexicon_value.h"
#include "core/thread_pool.h"

namespace kelpo {

// Checks records against their lexicons, singly or as counts for a whole snapshot. A record goes
// to the linter as stored bytes when the snapshot has them, and otherwise through JSON to a
// lexicon value that is validated directly. The whole-snapshot pass prepares all collections
// first, then calls the single check from pool threads and counts the invalid verdicts.
RecordLint LintSnapshotRecord(const RepoSnapshot& snapshot, const RecordLinter& linter,
                              std::string_view collection, std::string_view rkey) {
  const std::string path = std::string(collection) + "/" + std::string(rkey);
  if (auto bytes = snapshot.StoredRecordBytes(path)) return linter.Check(collection, rkey, *bytes);
  // A record a live commit brought is held as its JSON.
  const atproto::LexType* type = linter.PreparedType(collection);
  if (!type) return RecordLint{RecordLint::Verdict::NoLexicon, {}};
  auto text = snapshot.RecordJson(path);
  if (!text) return RecordLint{RecordLint::Verdict::Invalid, {{"", text.error().message}}};
  // With exceptions turned off, a parse error comes back as a discarded value, which becomes an
  // invalid verdict below.
  const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded()) return RecordLint{RecordLint::Verdict::Invalid, {{"", "not a valid record: not JSON"}}};
  auto value = atproto::ReadLexValue(json);
  if (!value) {
    return RecordLint{RecordLint::Verdict::Invalid, {{"", "not a valid record: " + value.error().message}}};
  }
  RecordLint lint;
  lint.problems = atproto::ValidateLexRecord(*type, collection, *value, rkey);
  lint.verdict = lint.problems.empty() ? RecordLint::Verdict::Valid : RecordLint::Verdict::Invalid;
  return lint;
}

std::optional<std::map<std::string, CollectionLint>> LintSnapshot(
    const RepoSnapshot& snapshot, RecordLinter& linter, ThreadPool& pool,
    const std::function<bool()>& cancelled) {
  auto stop = [&] { return cancelled && cancelled(); };
  const std::vector<std::string> collections = snapshot.NSIDStringList();
  // Preparing changes the linter, so it happens before the parallel work, which only reads it.
  linter.Prepare(collections);
  std::map<std::string, CollectionLint> out;
  constexpr size_t kBatch = 4096;
  constexpr size_t kChunk = 128;
  for (const std::string& collection : collections) {
    if (stop()) return std::nullopt;
    const RecordKeys& keys = snapshot.GetRecordIdsFor(std::string_view(collection));
    CollectionLint& tally = out[collection];
    tally.records = keys.size();
    tally.lexicon = linter.PreparedType(collection) != nullptr;
    // The record count stays in the result with zero invalid, and the lexicon flag tells this
    // apart from a collection whose records all passed.
    if (!tally.lexicon) continue;
    std::atomic<size_t> invalid{0};
    // Batches bound the wait for a cancellation: 10000 keys run as 4096, 4096 and 1808, with the
    // question asked before each.
    for (size_t start = 0; start < keys.size(); start += kBatch) {
      if (stop()) return std::nullopt;
      const size_t n = std::min(kBatch, keys.size() - start);
      // The body captures locals by reference, so it relies on all ranges being finished when
      // ParallelFor returns. Its indexes count from the batch's start, hence start + k.
      pool.ParallelFor(n, kChunk, [&](size_t b, size_t e) {
        size_t bad = 0;
        for (size_t k = b; k < e; ++k) {
          const RecordLint lint = LintSnapshotRecord(snapshot, linter, collection, keys[start + k]);
          if (lint.verdict == RecordLint::Verdict::Invalid) ++bad;
        }
        // Each range adds its own total once, which keeps threads from contending on the counter
        // for every record.
        invalid += bad;
      });
    }
    tally.invalid = invalid.load();
  }
  return out;
}

}  // namespace kelpo
