// Finding the references in records, and the index of who refers to what.
#include "data/backlink_index.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "atproto/encoding/cbor.h"
#include "atproto/encoding/cid.h"
#include "atproto/encoding/data_model_json.h"
#include "atproto/identity/syntax.h"
#include "atproto/repo/repo.h"

namespace kelpo {

namespace {

constexpr size_t kMaxTargetBytes = 8192;

// Whether a text is a reference: an at:// URI or a DID.
bool IsReferenceText(std::string_view text) {
  if (text.size() > kMaxTargetBytes) return false;
  if (text.starts_with("at://")) return text.size() > 5;
  if (text.starts_with("did:")) return atproto::ParseDID(text).has_value();
  return false;
}

void AppendMemberPath(std::string& path, std::string_view key) {
  const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$';
  });
  if (plain) {
    path.push_back('.');
    path.append(key);
  } else {
    path.push_back('[');
    atproto::AppendJsonString(path, key);
    path.push_back(']');
  }
}

// Collects references, each target once, until the record's allowance is spent.
class Collector {
 public:
  bool Full() const { return seen_ >= kMaxReferencesPerRecord; }
  void Found(std::string target, const std::string& path) {
    ++seen_;
    if (!targets_.insert(target).second) return;
    out_.push_back({std::move(target), path});
  }
  std::vector<FoundReference> Take() { return std::move(out_); }

 private:
  size_t seen_ = 0;
  std::unordered_set<std::string> targets_;
  std::vector<FoundReference> out_;
};

class CborScan {
 public:
  CborScan(std::span<const uint8_t> cbor, Collector& found) : reader_(cbor), found_(found) {}

  // Reads one item at `path`; false when the bytes end or do not decode.
  bool Item(std::string& path, size_t depth) {
    if (found_.Full() || depth > atproto::kMaxCborNesting) return false;
    auto head = reader_.ReadHead();
    if (!head) return false;
    switch (head->major) {
      case atproto::CborMajor::Text: {
        auto text = reader_.TakePayload(head->value);
        if (!text) return false;
        const std::string_view t = atproto::AsText(*text);
        if (IsReferenceText(t)) found_.Found(std::string(t), path);
        return true;
      }
      case atproto::CborMajor::Bytes:
        return reader_.TakePayload(head->value).has_value();
      case atproto::CborMajor::Array: {
        const size_t base = path.size();
        for (uint64_t i = 0; i < head->value; ++i) {
          path += "[" + std::to_string(i) + "]";
          const bool ok = Item(path, depth + 1);
          path.resize(base);
          if (!ok) return false;
        }
        return true;
      }
      case atproto::CborMajor::Map: {
        // Members in the order the JSON form shows them (bytewise by key), so that the first
        // place of a target is the first a reader meets.
        std::vector<std::pair<std::string_view, size_t>> members;
        members.reserve(static_cast<size_t>(std::min<uint64_t>(head->value, 64)));
        for (uint64_t i = 0; i < head->value; ++i) {
          auto key = reader_.ReadText();
          if (!key) return false;
          members.emplace_back(*key, reader_.Pos());
          if (!reader_.Skip(atproto::kMaxCborNesting)) return false;
        }
        const size_t end = reader_.Pos();
        std::sort(members.begin(), members.end());
        const size_t base = path.size();
        for (const auto& [key, at] : members) {
          reader_.Seek(at);
          AppendMemberPath(path, key);
          const bool ok = Item(path, depth + 1);
          path.resize(base);
          if (!ok) return false;
        }
        reader_.Seek(end);
        return true;
      }
      case atproto::CborMajor::Tag: {
        if (head->value != atproto::kCborTagCid) return false;
        auto bytes = reader_.ReadBytes();
        if (!bytes || bytes->empty()) return false;
        auto cid = atproto::Cid::FromBytes(bytes->subspan(1));
        if (cid) found_.Found(cid->String(), path);
        return true;
      }
      default:
        return true;  // numbers and simple values: their head is the whole item
    }
  }

 private:
  atproto::CborReader reader_;
  Collector& found_;
};

void ScanJson(const nlohmann::json& value, std::string& path, size_t depth, Collector& found) {
  if (found.Full() || depth > atproto::kMaxCborNesting) return;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (IsReferenceText(text)) found.Found(text, path);
  } else if (value.is_object()) {
    if (value.size() == 1 && value.contains("$link") && value["$link"].is_string()) {
      const auto& text = value["$link"].get_ref<const std::string&>();
      if (text.size() <= kMaxTargetBytes) found.Found(text, path);
      return;
    }
    const size_t base = path.size();
    for (const auto& [key, member] : value.items()) {
      AppendMemberPath(path, key);
      ScanJson(member, path, depth + 1, found);
      path.resize(base);
    }
  } else if (value.is_array()) {
    const size_t base = path.size();
    for (size_t i = 0; i < value.size(); ++i) {
      path += "[" + std::to_string(i) + "]";
      ScanJson(value[i], path, depth + 1, found);
      path.resize(base);
    }
  }
}

// The number of the record at `path` in the repository's key order, if it holds one.
std::optional<uint32_t> RecordNumber(const atproto::Repository& repository, std::string_view path) {
  size_t lo = 0, hi = repository.RecordCount();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (repository.KeyAt(mid) < path) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < repository.RecordCount() && repository.KeyAt(lo) == path) return static_cast<uint32_t>(lo);
  return std::nullopt;
}

}  // namespace

std::vector<FoundReference> ScanRecordReferences(std::span<const uint8_t> cbor) {
  Collector found;
  std::string path;
  CborScan(cbor, found).Item(path, 0);
  return found.Take();
}

std::vector<FoundReference> ScanRecordJsonReferences(std::string_view json) {
  Collector found;
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_discarded()) return {};
  std::string path;
  ScanJson(value, path, 0, found);
  return found.Take();
}

uint32_t BacklinkIndex::Builder::intern(std::unordered_map<std::string, uint32_t>& ids,
                                        const std::string& text) {
  auto [it, added] = ids.try_emplace(text, static_cast<uint32_t>(ids.size()));
  return it->second;
}

void BacklinkIndex::Builder::Add(uint32_t record, const std::vector<FoundReference>& refs) {
  for (const FoundReference& ref : refs) {
    sites_.push_back({intern(targets_, ref.target), record, intern(paths_, ref.path)});
  }
}

std::shared_ptr<const BacklinkIndex> BacklinkIndex::Builder::Finish() {
  auto index = std::make_shared<BacklinkIndex>();
  // Targets in text order; `rank` maps a target's id to its place.
  std::vector<std::pair<std::string_view, uint32_t>> sorted;
  sorted.reserve(targets_.size());
  size_t textBytes = 0;
  for (const auto& [text, id] : targets_) {
    sorted.emplace_back(text, id);
    textBytes += text.size();
  }
  std::sort(sorted.begin(), sorted.end());
  std::vector<uint32_t> rank(sorted.size());
  index->targetText_.reserve(textBytes);
  index->targetStart_.reserve(sorted.size() + 1);
  for (size_t i = 0; i < sorted.size(); ++i) {
    rank[sorted[i].second] = static_cast<uint32_t>(i);
    index->targetStart_.push_back(static_cast<uint32_t>(index->targetText_.size()));
    index->targetText_.append(sorted[i].first);
  }
  index->targetStart_.push_back(static_cast<uint32_t>(index->targetText_.size()));
  targets_.clear();

  // Sites grouped by target, each group in record order (Add came in record order and the
  // sort is stable).
  std::vector<uint32_t> count(sorted.size() + 1, 0);
  for (const Site& s : sites_) ++count[rank[s.target] + 1];
  for (size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
  index->siteStart_ = count;
  index->sites_.resize(sites_.size());
  for (const Site& s : sites_) index->sites_[count[rank[s.target]]++] = {s.record, s.path};
  sites_.clear();
  sites_.shrink_to_fit();

  std::vector<std::string_view> paths(paths_.size());
  for (const auto& [text, id] : paths_) paths[id] = text;
  for (std::string_view p : paths) {
    index->pathStart_.push_back(static_cast<uint32_t>(index->pathText_.size()));
    index->pathText_.append(p);
  }
  index->pathStart_.push_back(static_cast<uint32_t>(index->pathText_.size()));
  paths_.clear();
  return index;
}

std::string_view BacklinkIndex::targetAt(size_t i) const {
  return std::string_view(targetText_).substr(targetStart_[i], targetStart_[i + 1] - targetStart_[i]);
}

std::string_view BacklinkIndex::pathAt(uint32_t i) const {
  return std::string_view(pathText_).substr(pathStart_[i], pathStart_[i + 1] - pathStart_[i]);
}

std::span<const BacklinkIndex::Site> BacklinkIndex::sitesOf(std::string_view target) const {
  if (target.empty()) return {};
  size_t lo = 0, hi = TargetCount();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (targetAt(mid) < target) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo >= TargetCount() || targetAt(lo) != target) return {};
  return std::span<const Site>(sites_).subspan(siteStart_[lo], siteStart_[lo + 1] - siteStart_[lo]);
}

std::vector<BacklinkIndex::Backlink> BacklinkIndex::ReferencesTo(
    const atproto::Repository& repository, std::string_view uri, std::string_view cid,
    size_t limit) const {
  const BacklinkIndex& loaded = loaded_ ? *loaded_ : *this;
  std::vector<Backlink> out;
  auto take = [&](std::span<const Site> sites) {
    for (const Site& s : sites) {
      if (live_ && live_->replaced.contains(s.record)) continue;
      if (s.record >= repository.RecordCount()) continue;
      out.push_back({std::string(repository.KeyAt(s.record)), std::string(loaded.pathAt(s.path))});
    }
  };
  take(loaded.sitesOf(uri));
  if (cid != uri) take(loaded.sitesOf(cid));
  if (live_) {
    for (const auto& [path, refs] : live_->records) {
      for (const FoundReference& ref : refs) {
        if ((!uri.empty() && ref.target == uri) || (!cid.empty() && ref.target == cid)) {
          out.push_back({path, ref.path});
          break;
        }
      }
    }
  }
  // Each record once, in path order; a record naming both keeps the first place met.
  std::stable_sort(out.begin(), out.end(),
                   [](const Backlink& a, const Backlink& b) { return a.recordPath < b.recordPath; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const Backlink& a, const Backlink& b) { return a.recordPath == b.recordPath; }),
            out.end());
  if (out.size() > limit) out.resize(limit);
  return out;
}

size_t BacklinkIndex::CountReferencesTo(const atproto::Repository& repository, std::string_view uri,
                                        std::string_view cid) const {
  const BacklinkIndex& loaded = loaded_ ? *loaded_ : *this;
  auto a = loaded.sitesOf(uri);
  auto b = cid != uri ? loaded.sitesOf(cid) : std::span<const Site>();
  auto counted = [&](const Site& s) {
    return s.record < repository.RecordCount() && !(live_ && live_->replaced.contains(s.record));
  };
  // Both lists are in record order: merge them, counting each record once.
  size_t n = 0, i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    uint32_t record;
    if (j >= b.size() || (i < a.size() && a[i].record < b[j].record)) {
      record = a[i++].record;
    } else if (i >= a.size() || b[j].record < a[i].record) {
      record = b[j++].record;
    } else {
      record = a[i++].record;
      ++j;
    }
    if (counted(Site{record, 0})) ++n;
  }
  if (live_) {
    for (const auto& [path, refs] : live_->records) {
      n += std::any_of(refs.begin(), refs.end(), [&](const FoundReference& ref) {
        return (!uri.empty() && ref.target == uri) || (!cid.empty() && ref.target == cid);
      });
    }
  }
  return n;
}

std::shared_ptr<const BacklinkIndex> BacklinkIndex::WithRecords(
    const atproto::Repository& repository,
    const std::vector<std::pair<std::string, std::vector<FoundReference>>>& records) const {
  auto next = std::make_shared<BacklinkIndex>();
  next->loaded_ = loaded_ ? loaded_ : shared_from_this();
  auto live = live_ ? std::make_shared<Live>(*live_) : std::make_shared<Live>();
  for (const auto& [path, refs] : records) {
    if (auto number = RecordNumber(repository, path)) live->replaced.insert(*number);
    if (refs.empty()) {
      live->records.erase(path);
    } else {
      live->records[path] = refs;
    }
  }
  next->live_ = std::move(live);
  return next;
}

size_t BacklinkIndex::MemoryBytes() const {
  size_t bytes = targetText_.capacity() + pathText_.capacity() +
                 (targetStart_.capacity() + siteStart_.capacity() + pathStart_.capacity()) *
                     sizeof(uint32_t) +
                 sites_.capacity() * sizeof(Site);
  if (live_) {
    bytes += live_->replaced.size() * 16;
    for (const auto& [path, refs] : live_->records) {
      bytes += path.size() + 64;
      for (const auto& r : refs) bytes += r.target.size() + r.path.size() + sizeof(r);
    }
  }
  return bytes;
}

}  // namespace kelpo
