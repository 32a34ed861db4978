// DAG-CBOR into the AT Protocol data model, written straight out in the data
// model's JSON form: compact, object members in bytewise key order, links as
// {"$link": cid}, bytes as {"$bytes": unpadded base64}, blobs with the members
// $type, ref, mimeType, size in this order. Whole-valued 64-bit floats become
// integers; any other number that is not an integer is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "atproto/encoding/cbor.h"
#include "core/error.h"

namespace kelpo::atproto {

inline constexpr size_t kMaxRecordBytes = 1048576;
inline constexpr size_t kMaxTextBytes = 1048576;

struct DataModelLimits {
  size_t maxRecordBytes = kMaxRecordBytes;
  size_t maxTextBytes = kMaxTextBytes;
  size_t maxDepth = kMaxCborNesting;
};

// Decodes one record (a DAG-CBOR map, the whole of `cbor`) and appends its JSON
// text to `out`. On error `out` may hold a partial text.
Result<void> AppendRecordJson(std::string& out, std::span<const uint8_t> cbor,
                              const DataModelLimits& limits = {});
Result<std::string> RecordToJson(std::span<const uint8_t> cbor, const DataModelLimits& limits = {});
// Every check AppendRecordJson makes, in the same order, without writing the text: the same
// bytes give the same error.
Result<void> CheckRecord(std::span<const uint8_t> cbor, const DataModelLimits& limits = {});
// The same for any single DAG-CBOR value, map or not.
Result<std::string> DataModelToJson(std::span<const uint8_t> cbor,
                                    const DataModelLimits& limits = {});
// A record as a JSON value (its members sorted, as nlohmann::json keeps them).
Result<nlohmann::json> DecodeRecord(std::span<const uint8_t> cbor,
                                    const DataModelLimits& limits = {});

// Appends `text` as a JSON string (quotes included), escaped as nlohmann::json
// dumps it: \" \\ \b \f \n \r \t, other control characters as \u00XX, the rest as is.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace kelpo::atproto
