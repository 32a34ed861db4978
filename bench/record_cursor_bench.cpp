// The record pane's cursor: one key press that moves the cursor (Down, then Up on the next
// iteration) and the frame drawn after it, for a 1 KB against a 1 MB record, with no folds
// and with every item of the record's big array folded. Both sizes should cost the same:
// a move and a frame visit only the rows on screen and the lines' ancestors. Also the
// cost of laying a record out with the path of every line (once per record), and of z
// folding a depth (a pass over the lines, once per key press).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/terminal/sim_terminal.h"
#include "widgets/json_document.h"
#include "widgets/record_pane.h"

namespace {

constexpr int64_t kTermW = 160;
constexpr int64_t kTermH = 48;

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

std::shared_ptr<const kelpo::JsonDocument> Layout(const std::string& json) {
  auto doc = kelpo::JsonDocument::Layout(json);
  return doc ? std::make_shared<kelpo::JsonDocument>(std::move(*doc)) : nullptr;
}

std::shared_ptr<kelpo::RecordPane> Pane(const std::shared_ptr<const kelpo::JsonDocument>& doc) {
  auto pane = kelpo::NewRecordPane("bench", kelpo::DefaultAppStyle());
  pane->HandleResize(kelpo::NewResizeEvent(100, kTermH - 3));
  pane->SetCursorEnabled(true);
  pane->SetActive(true);
  pane->SetDocument("record", {"at://did:plc:bench/com.example.bench/self", "CID bafyrei"}, doc);
  return pane;
}

// A cursor move and its frame, the cursor in the middle of the record (range 1: the items
// folded, the cursor on one of them).
void BM_RecordCursorMoveFrame(benchmark::State& state) {
  auto doc = Layout(Record(state.range(0)));
  if (!doc) {
    state.SkipWithError("layout failed");
    return;
  }
  kelpo::SimulationTerminal t(kTermW, kTermH);
  auto pane = Pane(doc);
  const int64_t middle = doc->LineCount() / 2;
  if (state.range(1) == 1) {
    pane->SetCursor(3);  // the first item
    pane->ToggleFoldsAtDepth(3);
  }
  pane->SetCursor(middle);
  if (state.range(1) == 1) pane->ToggleFold(pane->Cursor());
  bool down = true;
  for (auto _ : state) {
    pane->HandleKey(kelpo::KeyEvent(down ? kelpo::KeyDown : kelpo::KeyUp, 0, kelpo::ModNone));
    down = !down;
    pane->Draw(t);
    benchmark::DoNotOptimize(pane->CursorPath());
  }
  state.SetLabel(std::to_string(doc->LineCount()) + " lines" + (state.range(1) ? ", folded" : ""));
}
BENCHMARK(BM_RecordCursorMoveFrame)
    ->Args({1 << 10, 0})
    ->Args({1 << 20, 0})
    ->Args({1 << 10, 1})
    ->Args({1 << 20, 1})
    ->Unit(benchmark::kMicrosecond);

// Laying a record out, the lines' tree included: once, when a record is shown.
void BM_RecordLayoutWithPaths(benchmark::State& state) {
  const std::string json = Record(state.range(0));
  for (auto _ : state) {
    auto doc = kelpo::JsonDocument::Layout(json);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
}
BENCHMARK(BM_RecordLayoutWithPaths)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// z: folding (and unfolding) every container at one depth, a pass over all lines.
void BM_RecordFoldDepth(benchmark::State& state) {
  auto doc = Layout(Record(state.range(0)));
  if (!doc) {
    state.SkipWithError("layout failed");
    return;
  }
  auto pane = Pane(doc);
  pane->SetCursor(3);
  for (auto _ : state) benchmark::DoNotOptimize(pane->ToggleFoldsAtDepth(3));
}
BENCHMARK(BM_RecordFoldDepth)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
