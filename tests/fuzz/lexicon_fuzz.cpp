// Fuzzes lexicon documents and records checked against them. The input is a document's text,
// then optionally a NUL byte and a record in DAG-CBOR: the document is read (bounded, never
// crashing), put in a catalog of its own, and, when it defines a record, the record (or an
// empty one) is checked against it; each problem must name a path and a rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "atproto/lexicon/lexicon_catalog.h"
#include "atproto/lexicon/lexicon_schema.h"
#include "atproto/lexicon/lexicon_validator.h"
#include "atproto/lexicon/lexicon_value.h"

namespace {

class OneDocument : public kelpo::atproto::LexiconSource {
 public:
  OneDocument(std::string id, std::string text) : id_(std::move(id)), text_(std::move(text)) {}
  kelpo::Result<std::optional<std::string>> Fetch(const std::string& nsid) override {
    if (nsid != id_) return std::optional<std::string>();
    return std::optional<std::string>(text_);
  }
  std::string Name() const override { return "fuzz"; }

 private:
  std::string id_, text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelpo::atproto;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  auto doc = ParseLexiconDocument(text);
  if (!doc) return 0;
  std::vector<std::unique_ptr<LexiconSource>> sources;
  sources.push_back(std::make_unique<OneDocument>((*doc)->id, std::string(text)));
  LexiconCatalog catalog(std::move(sources));
  auto record = catalog.RecordType((*doc)->id);
  if (!record || !*record) return 0;
  static const uint8_t kEmptyMap[] = {0xA0};
  std::span<const uint8_t> cbor(kEmptyMap);
  if (nul != std::string_view::npos) cbor = std::span<const uint8_t>(data + nul + 1, size - nul - 1);
  auto value = ReadLexValue(cbor);
  if (!value) return 0;
  for (const auto& p : ValidateLexRecord(**record, (*doc)->id, *value, "self")) {
    if (p.rule.empty()) std::abort();
  }
  return 0;
}
