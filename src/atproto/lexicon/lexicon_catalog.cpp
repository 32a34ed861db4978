// Reading and linking lexicon documents.
#include "atproto/lexicon/lexicon_catalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "atproto/identity/syntax.h"
#include "core/file.h"

namespace kelpo::atproto {

namespace {

// Reads lexicon documents from an ordered list of sources, follows their references and links
// these to their targets. Document takes the lock and calls Load, which reads each reachable
// document not yet known and then has Link fill in the pointers; RecordType builds on Document.
// Results are kept in entries_, misses and failures included, so a name is looked up once per
// catalog. LexiconFolders chooses the folders and FolderCatalog turns them into sources in the
// same order.
bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "a.b.c#x" -> "a.b.c".
std::string_view NsidOf(std::string_view ref) { return ref.substr(0, ref.find('#')); }

}  // namespace

Result<std::optional<std::string>> LexiconFolder::Fetch(const std::string& nsid) {
  // The NSID was checked: no "/" nor ".." can lead out of the folder.
  if (!ParseNSID(nsid)) return std::optional<std::string>();
  std::string nested = nsid;
  std::replace(nested.begin(), nested.end(), '.', '/');
  // For "a.b.c" this tries "a.b.c.json", then "a/b/c.json". A file that exists but cannot be read
  // is an error and ends the search.
  for (const std::string& path : {dir_ + "/" + nsid + ".json", dir_ + "/" + nested + ".json"}) {
    if (!IsFile(path)) continue;
    auto text = ReadRegularFile(path, kMaxLexiconBytes);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
  }
  return std::optional<std::string>();
}

LexiconCatalog::LexiconCatalog(std::vector<std::unique_ptr<LexiconSource>> sources)
    : sources_(std::move(sources)) {}

// Uses a work list instead of recursion, so long chains of references do not deepen the stack. The
// returned reference stays valid as the map grows, because std::map does not move its entries.
const LexiconCatalog::Entry& LexiconCatalog::Load(const std::string& nsid) {
  if (auto it = entries_.find(nsid); it != entries_.end()) return it->second;
  std::vector<std::string> todo{nsid};
  std::vector<LexiconDocument*> fresh;
  while (!todo.empty()) {
    const std::string name = std::move(todo.back());
    todo.pop_back();
    if (entries_.contains(name)) continue;
    // Entered before it is read, so cycles end: if a refers to b and b to a, the second a is found
    // in entries_ and skipped.
    Entry& entry = entries_[name];
    // The new entry is counted, and so are names that no source has. A name refused here keeps its
    // error.
    if (entries_.size() > kMaxLexiconDocuments) {
      entry.error = Error("more than " + WithThousands(uint64_t(kMaxLexiconDocuments)) +
                          " lexicon documents");
      continue;
    }
    for (auto& source : sources_) {
      auto text = source->Fetch(name);
      // An error stops the search, so a later source does not silently stand in for a document
      // that could not be read.
      if (!text) {
        entry.error = text.error();
        break;
      }
      if (!*text) continue;
      auto doc = ParseLexiconDocument(**text);
      if (!doc) {
        entry.error = Error(source->Name() + "/" + name + ".json: " + doc.error().message);
      } else if ((*doc)->id != name) {
        entry.error = Error(source->Name() + "/" + name + ".json: id is " + (*doc)->id);
      } else {
        entry.doc = std::move(*doc);
      }
      break;  // the first source that has it wins
    }
    // A missing or faulty document has no references to follow.
    if (!entry.doc) continue;
    fresh.push_back(entry.doc.get());
    for (LexType* t : entry.doc->References()) {
      if (t->kind == LexKind::Ref) todo.emplace_back(NsidOf(t->ref));
      for (const auto& r : t->refs) todo.emplace_back(NsidOf(r));
    }
  }
  // Linking waits until all are read, since a reference may lead to a document read later.
  // Documents from earlier calls are left alone, because other threads may be using them without
  // the lock.
  for (LexiconDocument* doc : fresh) Link(*doc);
  return entries_.find(nsid)->second;
}

void LexiconCatalog::Link(LexiconDocument& doc) {
  auto find = [&](const std::string& ref, std::string& why) -> const LexType* {
    const std::string_view nsid = NsidOf(ref);
    auto it = entries_.find(nsid);
    if (it == entries_.end() || !it->second.doc) {
      why = it != entries_.end() && it->second.error ? it->second.error->message
                                                     : "no document " + std::string(nsid);
      return nullptr;
    }
    // Skips the NSID and the "#": for "a.b.c#x" the NSID has 5 characters, so the name starts at
    // 6. The reference must contain the "#", or substr throws.
    const LexType* t = it->second.doc->Find(ref.substr(nsid.size() + 1));
    if (!t) why = "no definition " + ref.substr(nsid.size() + 1) + " in " + std::string(nsid);
    return t;
  };
  for (LexType* t : doc.References()) {
    std::string why;
    if (t->kind == LexKind::Ref) {
      t->target = find(t->ref, why);
      // An unresolved reference is noted on the type and does not fail the document.
      if (!t->target) t->unresolved.push_back(why);
    }
    for (size_t i = 0; i < t->refs.size(); ++i) {
      // Written by index, so targets must already be as long as refs.
      t->targets[i] = find(t->refs[i], why);
      if (!t->targets[i]) t->unresolved.push_back(why);
    }
  }
}

Result<const LexiconDocument*> LexiconCatalog::Document(const std::string& nsid) {
  // Held while sources are read, so other callers wait meanwhile. The pointer returned outlives
  // the lock because entries are not removed.
  std::lock_guard lock(mu_);
  const Entry& entry = Load(nsid);
  if (entry.error) return std::unexpected(*entry.error);
  return entry.doc.get();
}

Result<const LexType*> LexiconCatalog::RecordType(const std::string& nsid) {
  // Document takes the lock itself; holding mu_ here would deadlock, as std::mutex is not
  // recursive.
  auto doc = Document(nsid);
  if (!doc) return std::unexpected(doc.error());
  if (!*doc) return nullptr;
  const LexType* main = (*doc)->Find("main");
  if (!main || main->kind != LexKind::Record) {
    return Fail("the lexicon " + nsid + " does not define a record");
  }
  return main;
}

std::vector<std::string> LexiconFolders(const std::vector<std::string>& userDirs,
                                        const std::string& programPath,
                                        const std::string& shipped) {
  std::vector<std::string> folders = userDirs;
  if (!shipped.empty()) {
    // Added without checking that it exists, and the folders near the program are then not tried.
    folders.push_back(shipped);
    return folders;
  }
  // For "/usr/bin/kelpo" this is "/usr/bin", and the candidates are "/usr/share/kelpo/lexicons"
  // and "/usr/bin/share/kelpo/lexicons".
  const std::filesystem::path dir = std::filesystem::path(programPath).parent_path();
  for (const auto& candidate : {dir.parent_path() / "share/kelpo/lexicons",
                                dir / "share/kelpo/lexicons"}) {
    // With an empty programPath the candidates would be relative and depend on the current
    // directory.
    if (!programPath.empty() && IsDir(candidate.string())) {
      folders.push_back(candidate.string());
      break;
    }
  }
  return folders;
}

LexiconCatalog FolderCatalog(const std::vector<std::string>& folders) {
  std::vector<std::unique_ptr<LexiconSource>> sources;
  // A folder that does not exist does no harm: its source finds no file and the next one is asked.
  for (const auto& f : folders) sources.push_back(std::make_unique<LexiconFolder>(f));
  return LexiconCatalog(std::move(sources));
}

}  // namespace kelpo::atproto
