// The merge of an answer's blocks with an earlier copy's: one walk of the new tree that
// writes each block it reads.
#include "atproto/repo/repo_merge.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "atproto/repo/car_writer.h"
#include "atproto/repo/mst_cursor.h"
#include "atproto/repo/repo.h"

namespace kelpo::atproto {
namespace {

// The blocks one source has given, each remembered once: by number when the source numbers
// its blocks (a CAR's index), else by the CID's bytes.
class GivenBlocks {
 public:
  explicit GivenBlocks(const BlockSource& source) : numbered_(source.NumberedBlocks(), false) {}
  // Whether the block is new to the set (and now in it).
  bool Add(size_t number, std::span<const uint8_t> cid) {
    if (number != BlockSource::kUnnumbered && number < numbered_.size()) {
      if (numbered_[number]) return false;
      numbered_[number] = true;
      return true;
    }
    return others_.emplace(reinterpret_cast<const char*>(cid.data()), cid.size()).second;
  }

 private:
  std::vector<bool> numbered_;
  std::unordered_set<std::string> others_;
};

// The answer's blocks, then the earlier copy's; every block found is written once, in the
// order the walk first asks for it (a record linked from many keys is written once, so that
// a small answer cannot make a large file out of the copy's blocks).
class WritingOverlay final : public BlockSource {
 public:
  WritingOverlay(const BlockSource& answer, const BlockSource& earlier, CarWriter& out,
                 MergedBlocks& counts)
      : answer_(answer), earlier_(earlier), out_(out), counts_(counts), fromAnswer_(answer),
        fromEarlier_(earlier) {}

  std::optional<std::span<const uint8_t>> FindBlock(std::span<const uint8_t> cid) const override {
    size_t number = kUnnumbered;
    auto found = answer_.FindNumbered(cid, number);
    bool first = false;
    if (found) {
      first = fromAnswer_.Add(number, cid);
      if (first) ++counts_.fromAnswer;
    } else {
      found = earlier_.FindNumbered(cid, number);
      if (!found) return std::nullopt;
      first = fromEarlier_.Add(number, cid);
      if (first) ++counts_.fromEarlier;
    }
    if (first) {
      if (auto written = out_.Section(cid, *found); !written && !failed_) failed_ = written.error();
    }
    return found;
  }
  void Prefetch(std::span<const uint8_t> cid) const override {
    answer_.Prefetch(cid);
    earlier_.Prefetch(cid);
  }

  // The first error of the sink, when there was one.
  const std::optional<Error>& Failed() const { return failed_; }

 private:
  const BlockSource& answer_;
  const BlockSource& earlier_;
  CarWriter& out_;
  MergedBlocks& counts_;
  mutable GivenBlocks fromAnswer_, fromEarlier_;
  mutable std::optional<Error> failed_;
};

}  // namespace

Result<MergedBlocks> MergeRepository(const Cid& commit, const BlockSource& answer,
                                     const BlockSource& earlier, const CarSink& sink,
                                     const std::function<bool()>& cancelled) {
  MergedBlocks counts;
  CarWriter out(sink);
  auto commitBlock = answer.Find(commit);
  if (!commitBlock) return Fail(ErrorKind::CheckFailed, "commit block not found: " + commit.String());
  auto decoded = DecodeCommit(*commitBlock);
  if (!decoded) return Wrap("not a commit", decoded.error());
  KELPO_TRY(out.Header(commit));
  KELPO_TRY(out.Section(commit.Bytes(), *commitBlock));
  ++counts.fromAnswer;

  WritingOverlay blocks(answer, earlier, out, counts);
  MstCursor cursor(blocks);
  KELPO_TRY(cursor.Start(decoded->data.Bytes()));
  size_t steps = 0;
  for (;;) {
    auto item = cursor.Peek();
    if (!item) return std::unexpected(item.error());
    if (blocks.Failed()) return std::unexpected(*blocks.Failed());
    if (*item == MstCursor::Item::End) break;
    if (++steps % 4096 == 0 && cancelled && cancelled()) {
      return Fail(ErrorKind::Cancelled, "cancelled");
    }
    if (*item == MstCursor::Item::Subtree) {
      KELPO_TRY(cursor.Open());
      continue;
    }
    auto value = Cid::FromBytes(cursor.Value());
    if (!value) return Wrap("bad record link (" + std::string(cursor.Key()) + ")", value.error());
    if (!blocks.Find(*value)) {
      return Fail(ErrorKind::CheckFailed, "record block not found: " + std::string(cursor.Key()) +
                                              " (" + value->String() + ")");
    }
    cursor.Skip();
  }
  if (blocks.Failed()) return std::unexpected(*blocks.Failed());
  KELPO_TRY(out.Flush());
  counts.bytes = out.Written();
  return counts;
}

}  // namespace kelpo::atproto
