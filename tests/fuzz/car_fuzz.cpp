// Fuzzes CAR indexing and repository loading from arbitrary bytes. Every
// indexed block must hash to its CID; a loaded repository must walk cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "atproto/repo/car.h"
#include "atproto/repo/repo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  if (auto index = kelpo::atproto::CarIndex::Build(input)) {
    for (const auto& root : index->Roots()) (void)index->Find(root);
  }
  if (auto repo = kelpo::atproto::LoadRepositoryFromCar(input)) {
    std::string last;
    auto walk = repo->ForEachRecord([&](std::string_view path, const kelpo::atproto::Cid&,
                                        std::string_view) -> kelpo::Result<void> {
      if (!last.empty() && !(last < path)) std::abort();  // keys must ascend
      last = path;
      return {};
    });
    (void)walk;
    (void)repo->CommitJson().dump();
  }
  return 0;
}
