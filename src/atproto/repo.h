// A repository loaded from a CAR file: its commit and its Merkle search tree
// (MST), walked once at load time in key order with structural checks, so that
// records can be listed in order and looked up by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/car.h"
#include "atproto/cid.h"
#include "core/error.h"

namespace kelpo::atproto {

inline constexpr size_t kMaxMstDepth = 128;
inline constexpr size_t kMaxMstKeyBytes = 4096;

struct Commit {
  std::string did;
  int64_t version = 0;
  std::optional<Cid> prev;
  Cid data;
  std::vector<uint8_t> sig;
  std::string rev;
};

// Decodes a commit block. Versions 2 and 3 are accepted.
Result<Commit> DecodeCommit(std::span<const uint8_t> block);

// The commit's JSON form, members in this order: did, version, prev (a link
// {"/": cid} or null), data, sig (padded base64; left out when empty) and rev
// (left out when empty).
nlohmann::ordered_json CommitToJson(const Commit& commit);

class Repository {
 public:
  Repository(Repository&&) = default;
  Repository& operator=(Repository&&) = default;
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  const Commit& GetCommit() const { return commit_; }
  const std::string& Did() const { return commit_.did; }
  const Cid& CommitCid() const { return commitCid_; }
  nlohmann::ordered_json CommitJson() const { return CommitToJson(commit_); }
  size_t RecordCount() const { return entries_.size(); }
  // Distinct blocks in the CAR.
  size_t BlockCount() const { return index_.BlockCount(); }

  using WalkFn = std::function<Result<void>(std::string_view path, const Cid& cid)>;
  // Calls `fn` for every MST entry in ascending key order; the first error it
  // returns stops the walk and is returned.
  Result<void> WalkMst(const WalkFn& fn) const;

  using RecordFn =
      std::function<Result<void>(std::string_view path, const Cid& cid, std::string_view json)>;
  // Like WalkMst, with each record decoded into its data-model JSON text. A
  // missing or undecodable record stops the walk with "<path>: <cause>".
  Result<void> ForEachRecord(const RecordFn& fn) const;

  // The record's CID and DAG-CBOR bytes by repository path ("<collection>/<rkey>").
  Result<Cid> GetRecordCid(std::string_view path) const;
  Result<std::span<const uint8_t>> GetRecordBytes(std::string_view path) const;
  Result<std::span<const uint8_t>> GetRecordBytes(std::string_view collection,
                                                  std::string_view rkey) const;
  Result<nlohmann::json> GetRecord(std::string_view path) const;
  Result<std::string> GetRecordJson(std::string_view path) const;

  // Any block of the CAR by CID.
  std::optional<std::span<const uint8_t>> GetBlock(const Cid& cid) const {
    return index_.Find(cid);
  }

 private:
  friend Result<Repository> LoadRepositoryFromCar(std::vector<uint8_t> car);

  struct Entry {
    uint64_t keyOffset;  // into keys_
    uint32_t keyLength;
    uint32_t cidLength;
    uint64_t cidOffset;  // into car_: the value link inside its MST node block
  };

  Repository(std::vector<uint8_t> car, CarIndex index)
      : car_(std::move(car)), index_(std::move(index)) {}
  Result<void> LoadTree();
  std::string_view KeyOf(const Entry& e) const { return {keys_.data() + e.keyOffset, e.keyLength}; }
  Cid CidOf(const Entry& e) const;
  const Entry* FindEntry(std::string_view path) const;

  std::vector<uint8_t> car_;  // the index and the entries point into it
  CarIndex index_;
  Commit commit_;
  Cid commitCid_;
  std::string keys_;
  std::vector<Entry> entries_;
};

// Loads a repository: indexes and verifies every block, decodes the commit named
// by the first root and walks the whole MST. The repository keeps `car`.
Result<Repository> LoadRepositoryFromCar(std::vector<uint8_t> car);
// The same for bytes owned elsewhere (they are copied).
Result<Repository> LoadRepositoryFromCar(std::span<const uint8_t> car);

}  // namespace kelpo::atproto
