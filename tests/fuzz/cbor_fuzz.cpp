// Fuzzes the DAG-CBOR reader and the data-model JSON writer: any input must
// give JSON that parses, or an error; never a crash, hang or sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>

#include "atproto/encoding/cbor.h"
#include "atproto/encoding/data_model_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  if (auto json = kelpo::atproto::DataModelToJson(input)) {
    if (!nlohmann::json::accept(*json)) std::abort();
  }
  if (auto record = kelpo::atproto::RecordToJson(input)) {
    auto parsed = nlohmann::json::parse(*record, nullptr, false);
    if (!parsed.is_object()) std::abort();
  }
  kelpo::atproto::CborReader reader(input);
  (void)reader.Skip(kelpo::atproto::kMaxCborNesting);
  return 0;
}
