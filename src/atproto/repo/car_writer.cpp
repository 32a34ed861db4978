// The CAR writer: DAG-CBOR header, varint-framed sections.
#include "atproto/repo/car_writer.h"

#include <vector>

#include "atproto/encoding/cbor_writer.h"
#include "atproto/encoding/varint.h"

namespace kelpo::atproto {

// Builds a CAR in buffer_, the header first and then one framed section per block, and hands the
// buffer to the sink when a section fills it to 1 MiB or when the caller flushes the rest.
Result<void> CarWriter::Header(const Cid& root) {
  CborWriter w;
  w.MapHeader(2);
  // The keys must be written in canonical order, the shorter one first; ParseHeader refuses them
  // otherwise.
  w.Text("roots");
  w.ArrayHeader(1);
  w.Link(root);
  w.Text("version");
  w.Unsigned(1);
  const std::vector<uint8_t> header = w.Take();
  AppendUvarint(buffer_, header.size());
  buffer_.append(reinterpret_cast<const char*>(header.data()), header.size());
  return Ok();
}

Result<void> CarWriter::Section(std::span<const uint8_t> cid, std::span<const uint8_t> data) {
  AppendUvarint(buffer_, cid.size() + data.size());
  buffer_.append(reinterpret_cast<const char*>(cid.data()), cid.size());
  buffer_.append(reinterpret_cast<const char*>(data.data()), data.size());
  // Tested after the append, so a section is never split between two sink calls.
  if (buffer_.size() >= kFlushBytes) return Flush();
  return Ok();
}

Result<void> CarWriter::Flush() {
  if (buffer_.empty()) return Ok();
  written_ += buffer_.size();
  auto sent = sink_(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size()));
  buffer_.clear();
  return sent;
}

}  // namespace kelpo::atproto
