// BacklinkIndex: which records of a repository refer to what. Every reference inside the
// records (an at:// URI, a DID, a {"$link": cid}) is kept once per referring record and
// target, so that a record can say which records here refer to it; the JSON path of the
// reference's first place in the record (".reply.parent.uri", ".embed.images[0].image.ref")
// is read with ScanRecordReferences when the record is listed.
//
// It is compact: the records of the repository are numbered by their place in the tree's key
// order (Repository::KeyAt), a target is a 64-bit key, and no record text is kept: where in a
// record a reference stands is read from the record again when it is listed (a few records,
// on demand), which also checks that it names the target.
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
  // What a reference names, as a number: a keyed 64-bit hash of the at:// URI or DID text,
  // or of the CID's binary form (the key differs between processes, so records cannot be
  // made to collide on purpose; the list of backlinks is checked against the records' text).
  using TargetKey = uint64_t;
  static TargetKey KeyOfText(std::string_view text);
  static TargetKey KeyOfCid(std::span<const uint8_t> cidBytes);
  // The keys of a record's references, each once, at most kMaxReferencesPerRecord: from its
  // checked DAG-CBOR (the load's lean pass: no paths, no texts) or its JSON text.
  static std::vector<TargetKey> ScanKeys(std::span<const uint8_t> cbor);
  static std::vector<TargetKey> ScanJsonKeys(std::string_view json);

  // Collects the references of a repository's `records` records (numbered in key order);
  // Scan may run on many threads at once, for different records. Then Finish, once.
  class Builder {
   public:
    explicit Builder(size_t records);
    void Scan(uint32_t record, std::span<const uint8_t> cbor);
    std::shared_ptr<const BacklinkIndex> Finish();

   private:
    // One record's keys: most records hold two references or fewer.
    struct Slot {
      TargetKey inline_[2] = {};
      std::unique_ptr<TargetKey[]> more;  // all of them, when more than two
      uint32_t count = 0;
    };
    std::vector<Slot> slots_;
  };

  // A record that refers to the one asked about, and where.
  struct Backlink {
    std::string recordPath;  // "<collection>/<rkey>"
    std::string jsonPath;    // ".reply.parent.uri"
    bool operator==(const Backlink&) const = default;
  };

  // The records that refer to `uri` or to the CID `cid` (either may be empty), each once, in
  // path order: their paths. Matched by key; BacklinksTo in the snapshot checks each.
  std::vector<std::string> RecordsReferringTo(const atproto::Repository& repository,
                                              std::string_view uri,
                                              std::span<const uint8_t> cid) const;
  // How many distinct records refer to `uri` or `cid`.
  size_t CountReferencesTo(const atproto::Repository& repository, std::string_view uri,
                           std::span<const uint8_t> cid) const;

  // The index after a live commit (an index made by Builder::Finish or by this): the
  // records at `paths` hold these references now (a deleted record none); every other record
  // is as before. This index is left as it is.
  std::shared_ptr<const BacklinkIndex> WithRecords(
      const atproto::Repository& repository,
      const std::vector<std::pair<std::string, std::vector<TargetKey>>>& records) const;

  // (record, target) pairs in the loaded part.
  size_t SiteCount() const { return sites_.size(); }
  // The heap memory the index holds, roughly.
  size_t MemoryBytes() const;

 private:
  struct Site {
    TargetKey target;
    uint32_t record;
    bool operator<(const Site& o) const {
      return target != o.target ? target < o.target : record < o.record;
    }
  };
  struct Live {
    std::unordered_set<uint32_t> replaced;  // loaded records a live commit wrote or deleted
    std::map<std::string, std::vector<TargetKey>> records;  // path -> its references now
  };
  // The loaded records referring to either key, each once, in record order (replaced ones left out).
  std::vector<uint32_t> loadedRecords(const atproto::Repository& repository, TargetKey a,
                                      TargetKey b) const;
  bool liveRefers(const std::vector<TargetKey>& keys, TargetKey a, TargetKey b) const;

  std::vector<Site> sites_;                       // sorted
  std::shared_ptr<const BacklinkIndex> loaded_;  // for a live index: the loaded part
  std::shared_ptr<const Live> live_;
};

}  // namespace kelpo
