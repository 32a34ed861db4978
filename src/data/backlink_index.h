// BacklinkIndex: which records of a repository refer to what. Every reference inside the
// records (an at:// URI, a DID, a {"$link": cid}) is kept once per referring record and
// target, with the JSON path of its first place in the record (".reply.parent.uri",
// ".embed.images[0].image.ref"), so that a record can say which records here refer to it.
//
// It is compact: the records of the repository are numbered by their place in the tree's key
// order (Repository::KeyAt), targets and paths are interned once, and no record text is kept.
// The index is built in the same walk that checks the records when a repository loads (see
// Builder). A live commit derives a new index that shares the loaded part and keeps the
// records the commit wrote beside it (WithLiveCommit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelpo {

namespace atproto {
class Repository;
}

// One reference found in a record: what it names and where.
struct FoundReference {
  std::string target;  // the at:// URI, DID or CID text
  std::string path;    // its JSON path, "" for the record itself
};

// At most this many references are taken from one record; the rest of a record that holds
// more is not looked at (a record of a million tiny links costs no more than this).
inline constexpr size_t kMaxReferencesPerRecord = 1024;

// The references in one record, each target once (the first place it appears), at most
// kMaxReferencesPerRecord. From the record's DAG-CBOR (a record the load has checked) or its
// data-model JSON text (a record a live commit wrote); bytes that do not decode give what was
// found before the fault.
std::vector<FoundReference> ScanRecordReferences(std::span<const uint8_t> cbor);
std::vector<FoundReference> ScanRecordJsonReferences(std::string_view json);

class BacklinkIndex : public std::enable_shared_from_this<BacklinkIndex> {
 public:
  // Collects the records' references in key order: Add for record 0, 1, 2, ... (any record
  // may be skipped), then Finish.
  class Builder {
   public:
    void Add(uint32_t record, const std::vector<FoundReference>& refs);
    std::shared_ptr<const BacklinkIndex> Finish();

   private:
    struct Site {
      uint32_t target, record, path;
    };
    uint32_t intern(std::unordered_map<std::string, uint32_t>& ids, const std::string& text);
    std::unordered_map<std::string, uint32_t> targets_;
    std::unordered_map<std::string, uint32_t> paths_;
    std::vector<Site> sites_;
  };

  // A record that refers to the one asked about, and where.
  struct Backlink {
    std::string recordPath;  // "<collection>/<rkey>"
    std::string jsonPath;    // ".reply.parent.uri"
    bool operator==(const Backlink&) const = default;
  };

  // The records of `repository` (the one the index was built from) that refer to `uri` or
  // `cid` (either may be empty), each record once, in path order; at most `limit`.
  std::vector<Backlink> ReferencesTo(const atproto::Repository& repository, std::string_view uri,
                                     std::string_view cid, size_t limit = SIZE_MAX) const;
  // How many distinct records refer to `uri` or `cid`.
  size_t CountReferencesTo(const atproto::Repository& repository, std::string_view uri,
                           std::string_view cid) const;

  // The index after a live commit (an index made by Builder::Finish or by this): the records at `paths` hold `refs` now (a deleted record
  // none); every other record is as before. This index is left as it is.
  std::shared_ptr<const BacklinkIndex> WithRecords(
      const atproto::Repository& repository,
      const std::vector<std::pair<std::string, std::vector<FoundReference>>>& records) const;

  // Distinct targets, and (record, target) pairs, in the loaded part.
  size_t TargetCount() const { return targetStart_.empty() ? 0 : targetStart_.size() - 1; }
  size_t SiteCount() const { return sites_.size(); }
  // The heap memory the index holds, roughly.
  size_t MemoryBytes() const;

 private:
  struct Site {
    uint32_t record, path;
  };
  struct Live {
    std::unordered_set<uint32_t> replaced;  // loaded records a live commit wrote or deleted
    std::map<std::string, std::vector<FoundReference>> records;  // path -> its references now
  };
  // The sites of one target in the loaded part (empty when it is not named).
  std::span<const Site> sitesOf(std::string_view target) const;
  std::string_view targetAt(size_t i) const;
  std::string_view pathAt(uint32_t i) const;

  // Targets sorted, their texts end to end; sites grouped by target, in record order.
  std::string targetText_;
  std::vector<uint32_t> targetStart_;  // offsets into targetText_, one past the last at the end
  std::vector<uint32_t> siteStart_;    // per target, into sites_
  std::vector<Site> sites_;
  std::string pathText_;
  std::vector<uint32_t> pathStart_;
  std::shared_ptr<const BacklinkIndex> loaded_;  // for a live index: the loaded part
  std::shared_ptr<const Live> live_;
};

}  // namespace kelpo
