// The explorer's per-key-press costs against what is off screen: opening a collection, one
// cursor move, and one frame of the record pane, for 10 against 100,000 keys and for a 1 KB
// against a 1 MB record. Each of these should cost the same at both sizes; laying a record
// out (once, when the cursor reaches it) is the only step that grows with the record.
//
// With KELPO_BENCH_CAR naming a repository (tools/bench-explorer.sh makes one of 100,000
// records) the collection benchmarks also run on its largest collection, record CIDs looked
// up in the repository for the rows on screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/explorer_models.h"
#include "data/blob_index.h"
#include "data/models/pds_fetch.h"
#include "platform/terminal/sim_terminal.h"
#include "widgets/json_document.h"
#include "widgets/key_list.h"
#include "widgets/record_pane.h"

namespace {

using kelpo::DefaultAppStyle;

constexpr int64_t kTermW = 160;
constexpr int64_t kTermH = 50;

// Record keys with a CID-like detail looked up in a hash table, as a repository lookup would.
class SyntheticKeys : public kelpo::KeyListModel {
 public:
  explicit SyntheticKeys(int64_t n) {
    keys_.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
      keys_.push_back("3l" + std::to_string(7000000000000 + i));
      cids_.emplace(keys_.back(), "bafyreig" + std::to_string(1000000000 + i * 7919));
    }
  }
  int64_t Size() const override { return static_cast<int64_t>(keys_.size()); }
  std::string_view Item(int64_t i) const override { return keys_[static_cast<size_t>(i)]; }
  std::string Detail(int64_t i) const override {
    return kelpo::ShortCid(cids_.at(keys_[static_cast<size_t>(i)]));
  }

 private:
  std::vector<std::string> keys_;
  std::unordered_map<std::string, std::string> cids_;
};

std::shared_ptr<kelpo::KeyList> MakeList() {
  auto list = kelpo::NewKeyList("bench", DefaultAppStyle());
  list->HandleResize(kelpo::NewResizeEvent(50, kTermH - 3));
  list->SetActive(true);
  list->SetTitle("app.bsky.feed.post");
  return list;
}

// Opening: the model handed over and the first frame drawn.
void OpenAndDraw(benchmark::State& state, const std::shared_ptr<const kelpo::KeyListModel>& model) {
  kelpo::SimulationTerminal t(kTermW, kTermH);
  auto list = MakeList();
  for (auto _ : state) {
    list->SetModel(model, 0);
    list->Draw(t);
  }
}

// One cursor move and the frame after it, in the middle of the collection.
void MoveAndDraw(benchmark::State& state, const std::shared_ptr<const kelpo::KeyListModel>& model) {
  kelpo::SimulationTerminal t(kTermW, kTermH);
  auto list = MakeList();
  list->SetModel(model, model->Size() / 2);
  bool down = true;
  for (auto _ : state) {
    list->MoveBy(down ? 1 : -1);
    down = !down;
    list->Draw(t);
  }
}

void BM_OpenCollection(benchmark::State& state) {
  OpenAndDraw(state, std::make_shared<SyntheticKeys>(state.range(0)));
}
BENCHMARK(BM_OpenCollection)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_CursorMove(benchmark::State& state) {
  MoveAndDraw(state, std::make_shared<SyntheticKeys>(state.range(0)));
}
BENCHMARK(BM_CursorMove)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A record of about `bytes` bytes: posts with text, a link and a blob each.
std::string Record(int64_t bytes) {
  std::string json = R"({"$type":"com.example.bench","items":[)";
  for (int64_t i = 0; static_cast<int64_t>(json.size()) < bytes; ++i) {
    if (i > 0) json += ',';
    json += R"({"createdAt":"2024-11-20T10:00:00.000Z","flag":true,"link":{"$link":"bafyreig)" +
            std::to_string(1000000 + i) + R"("},"n":)" + std::to_string(i) +
            R"(,"photo":{"$type":"blob","mimeType":"image/jpeg","ref":{"$link":"bafkrei)" +
            std::to_string(i) + R"("},"size":)" + std::to_string(1000 + i) +
            R"(},"text":"lorem ipsum dolor sit amet, consectetur adipiscing elit"})";
  }
  return json + "]}";
}

// One long line: a single string of `bytes` characters.
std::string LongLine(int64_t bytes) {
  return "{\"text\":\"" + std::string(static_cast<size_t>(bytes), 'a') + "\"}";
}

std::shared_ptr<const kelpo::JsonDocument> Layout(const std::string& json) {
  auto doc = kelpo::JsonDocument::Layout(json);
  return doc ? std::make_shared<kelpo::JsonDocument>(std::move(*doc)) : nullptr;
}

// Laying a record out: once, when the cursor reaches it.
void BM_RecordLayout(benchmark::State& state) {
  const std::string json = Record(state.range(0));
  for (auto _ : state) {
    auto doc = kelpo::JsonDocument::Layout(json);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
}
BENCHMARK(BM_RecordLayout)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// One frame of the record pane, scrolled to the middle, with a search's matches on screen.
void FrameOf(benchmark::State& state, const std::string& json, bool sideways) {
  auto doc = Layout(json);
  if (!doc) {
    state.SkipWithError("layout failed");
    return;
  }
  kelpo::SimulationTerminal t(kTermW, kTermH);
  auto pane = kelpo::NewRecordPane("bench", DefaultAppStyle());
  pane->HandleResize(kelpo::NewResizeEvent(100, kTermH - 3));
  pane->SetActive(true);
  pane->SetDocument("record", {"at://did:plc:bench/com.example.bench/self", "CID bafyrei"}, doc);
  pane->ScrollTo(doc->LineCount() / 2);
  if (sideways) pane->ScrollSideways(doc->Widest() / 2);
  pane->Search("lorem");
  pane->ScrollTo(doc->LineCount() / 2);
  for (auto _ : state) pane->Draw(t);
}

void BM_RecordFrame(benchmark::State& state) { FrameOf(state, Record(state.range(0)), false); }
BENCHMARK(BM_RecordFrame)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// A frame of one long line scrolled halfway sideways: the columns left of the window are
// stepped over character by character.
void BM_LongLineFrame(benchmark::State& state) { FrameOf(state, LongLine(state.range(0)), true); }
BENCHMARK(BM_LongLineFrame)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// On a real repository: its largest collection and one with few records.
struct Loaded {
  kelpo::RepoSnapshot::Ptr pds;
  std::string largest;
  std::string smallest;
};

const Loaded* Repository() {
  static const Loaded* loaded = [] () -> const Loaded* {
    const char* path = std::getenv("KELPO_BENCH_CAR");
    if (path == nullptr) return nullptr;
    auto got = kelpo::RepoSnapshot::FromFile(path);
    if (!got) return nullptr;
    auto* l = new Loaded{*got, "", ""};
    size_t most = 0;
    size_t least = SIZE_MAX;
    for (const auto& nsid : (*got)->Collections()) {
      const size_t n = (*got)->GetRecordIdsFor(nsid).size();
      if (n > most) most = n, l->largest = nsid.String();
      if (n < least) least = n, l->smallest = nsid.String();
    }
    return l;
  }();
  return loaded;
}

void BM_OpenRepositoryCollection(benchmark::State& state) {
  const Loaded* l = Repository();
  if (l == nullptr) {
    state.SkipWithError("set KELPO_BENCH_CAR to a repository (tools/bench-explorer.sh)");
    return;
  }
  const std::string& nsid = state.range(0) == 0 ? l->smallest : l->largest;
  state.SetLabel(nsid + " (" + std::to_string(l->pds->GetRecordIdsFor(nsid).size()) + " keys)");
  kelpo::SimulationTerminal t(kTermW, kTermH);
  auto list = MakeList();
  for (auto _ : state) {
    list->SetModel(std::make_shared<kelpo::CollectionKeys>(l->pds, nsid), 0);
    list->Draw(t);
  }
}
BENCHMARK(BM_OpenRepositoryCollection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RepositoryCursorMove(benchmark::State& state) {
  const Loaded* l = Repository();
  if (l == nullptr) {
    state.SkipWithError("set KELPO_BENCH_CAR to a repository (tools/bench-explorer.sh)");
    return;
  }
  const std::string& nsid = state.range(0) == 0 ? l->smallest : l->largest;
  state.SetLabel(nsid);
  MoveAndDraw(state, std::make_shared<kelpo::CollectionKeys>(l->pds, nsid));
}
BENCHMARK(BM_RepositoryCursorMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The blobs command: every record's bytes looked at, those naming a MIME type decoded.
void BM_CollectBlobs(benchmark::State& state) {
  const Loaded* l = Repository();
  if (l == nullptr) {
    state.SkipWithError("set KELPO_BENCH_CAR to a repository (tools/bench-explorer.sh)");
    return;
  }
  size_t blobs = 0;
  for (auto _ : state) {
    auto got = kelpo::CollectBlobs(*l->pds);
    if (!got) {
      state.SkipWithError(got.error().message.c_str());
      return;
    }
    blobs = got->size();
  }
  state.SetLabel(std::to_string(blobs) + " blobs in " + std::to_string(l->pds->RecordCount()) +
                 " records");
}
BENCHMARK(BM_CollectBlobs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
