// Record verdicts against lexicons.
#include "data/record_lint.h"

#include <unistd.h>

#include <climits>

#include "atproto/encoding/data_model_json.h"
#include "atproto/lexicon/lexicon_value.h"
#include "data/settings.h"

namespace kelpo {

namespace {

// The running program's file, for the documents installed beside it.
std::string ProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminating NUL, so the string is built from the returned length; a failure
  // (-1) gives an empty path.
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace

std::vector<std::string> LexiconFoldersFor(const Settings& settings) {
  return atproto::LexiconFolders(settings.lexiconDirs, ProgramPath(), settings.lexiconShippedDir);
}

void RecordLinter::Prepare(const std::vector<std::string>& collections) {
  // The result is dropped: the call is made to fill types_, so that later Check calls for these
  // collections need only the shared lock.
  for (const auto& c : collections) (void)Find(c);
}

const RecordLinter::Entry& RecordLinter::Find(std::string_view collection) const {
  {
    std::shared_lock shared(mu_);
    if (auto it = types_.find(collection); it != types_.end()) return it->second;
  }
  std::lock_guard lock(mu_);
  // The shared lock was released before the exclusive one was taken, so another thread may have
  // added the collection meanwhile; looking again avoids asking the catalog twice. The exclusive
  // lock also keeps this linter's catalog_ calls one at a time.
  if (auto it = types_.find(collection); it != types_.end()) return it->second;
  Entry entry;
  auto type = catalog_.RecordType(std::string(collection));
  if (type) {
    // May be null without an error; the entry's error then stays empty and LexiconErrors leaves
    // the collection out.
    entry.type = *type;
  } else {
    entry.error = type.error().message;
  }
  // Entries are never erased or changed once added, and std::map keeps references valid across
  // insertions, so the returned reference can be used after the lock is gone.
  return types_.emplace(std::string(collection), std::move(entry)).first->second;
}

RecordLint RecordLinter::Check(std::string_view collection, std::string_view rkey,
                               std::span<const uint8_t> cbor) const {
  RecordLint lint;
  const Entry& entry = Find(collection);
  auto invalid = [&lint](const Error& error) {
    lint.verdict = RecordLint::Verdict::Invalid;
    lint.problems.push_back({"", "not a valid record: " + error.message});
    return lint;
  };
  // Null both for a collection without a lexicon and for one whose lexicon could not be read.
  if (!entry.type) {
    // Without a lexicon a record is still checked as data: one that does not decode (as a
    // dump decodes it) is invalid all the same.
    if (auto checked = atproto::CheckRecord(cbor); !checked) return invalid(checked.error());
    lint.verdict = RecordLint::Verdict::NoLexicon;
    return lint;
  }
  auto value = atproto::ReadLexValue(cbor);
  if (!value) return invalid(value.error());
  lint.problems = atproto::ValidateLexRecord(*entry.type, collection, *value, rkey);
  lint.verdict = lint.problems.empty() ? RecordLint::Verdict::Valid : RecordLint::Verdict::Invalid;
  return lint;
}

const atproto::LexType* RecordLinter::PreparedType(std::string_view collection, bool* looked) const {
  std::shared_lock shared(mu_);
  auto it = types_.find(collection);
  if (looked) *looked = it != types_.end();
  return it == types_.end() ? nullptr : it->second.type;
}

std::map<std::string, std::string> RecordLinter::LexiconErrors() const {
  std::shared_lock lock(mu_);
  std::map<std::string, std::string> out;
  for (const auto& [name, entry] : types_) {
    if (!entry.error.empty()) out[name] = entry.error;
  }
  return out;
}

}  // namespace kelpo
