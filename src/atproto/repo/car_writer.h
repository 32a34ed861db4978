// Writing a CAR (version 1): a header naming one root, then each block as a section (its
// length, CID and bytes), buffered and handed to a sink a megabyte or so at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "atproto/encoding/cid.h"
#include "core/error.h"

namespace kelpo::atproto {

// Takes the next bytes of the CAR being written; an error ends the writing with it.
using CarSink = std::function<Result<void>(std::span<const uint8_t> bytes)>;

class CarWriter {
 public:
  // `sink` must outlive the writer.
  explicit CarWriter(const CarSink& sink) : sink_(sink) {}

  // The header, first: `root` as the only root.
  Result<void> Header(const Cid& root);
  // One block: `cid`'s bytes and the block's.
  Result<void> Section(std::span<const uint8_t> cid, std::span<const uint8_t> data);
  // What is buffered, to the sink; call once at the end.
  Result<void> Flush();
  // The bytes written so far, buffered ones included.
  uint64_t Written() const { return written_ + buffer_.size(); }

 private:
  static constexpr size_t kFlushBytes = 1 << 20;
  const CarSink& sink_;
  std::string buffer_;
  uint64_t written_ = 0;
};

}  // namespace kelpo::atproto
