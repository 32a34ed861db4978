// The items the explorer's key list shows: a collection's record keys with their times (for
// TIDs) and shortened CIDs, and the repository's blobs. Neither copies what the snapshot
// already holds.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/blob_index.h"
#include "data/models/repo_snapshot.h"
#include "data/saved_blobs.h"
#include "widgets/key_list.h"

namespace kelpo {

// A CID cut to what tells records apart: ".." and its last eight characters (every record
// CID starts alike).
std::string ShortCid(std::string_view cid);

class CollectionKeys : public KeyListModel {
 public:
  CollectionKeys(RepoSnapshot::Ptr pds, std::string nsid);
  int64_t Size() const override { return static_cast<int64_t>(keys_->size()); }
  std::string_view Item(int64_t i) const override { return (*keys_)[static_cast<size_t>(i)]; }
  // The record's shortened CID, looked up when the row is drawn.
  std::string Detail(int64_t i) const override;
  // For a key that is a TID, the moment it encodes in the local time zone, to the minute
  // ("2024-05-01 12:00"); empty for any other key.
  std::string Note(int64_t i) const override;
  const std::string& Nsid() const { return nsid_; }
  std::string PathOf(int64_t i) const { return nsid_ + "/" + std::string(Item(i)); }

 private:
  RepoSnapshot::Ptr pds_;
  std::string nsid_;
  const RecordKeys* keys_;
};

class BlobList : public KeyListModel {
 public:
  explicit BlobList(std::shared_ptr<const std::vector<BlobEntry>> blobs, SavedBlobs saved = {})
      : blobs_(std::move(blobs)), saved_(std::move(saved)) {}
  int64_t Size() const override { return static_cast<int64_t>(blobs_->size()); }
  std::string_view Item(int64_t i) const override { return At(i).cid; }
  std::string Detail(int64_t i) const override;
  // "saved" for a blob saved on this machine (asked when the row is drawn).
  std::string Note(int64_t i) const override;
  const BlobEntry& At(int64_t i) const { return (*blobs_)[static_cast<size_t>(i)]; }

 private:
  std::shared_ptr<const std::vector<BlobEntry>> blobs_;
  SavedBlobs saved_;
};

}  // namespace kelpo
