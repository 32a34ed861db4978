// JsonContent with many record keys: the cost of SetValue, and of one frame's Draw,
// against the same operations on a pane of one screenful of keys and against a
// reference that writes every line.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"
#include "widgets/json_content.h"

namespace {

constexpr int64_t kTermW = 160;
constexpr int64_t kTermH = 50;

std::vector<std::string> Keys(int64_t n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) keys.push_back("3l" + std::to_string(7000000000000 + i));
  return keys;
}

void BM_JsonContentSetValue(benchmark::State& state) {
  const nlohmann::json value = Keys(state.range(0));
  auto pane = kelpo::NewJsonContent("bench", kelpo::DefaultAppStyle());
  for (auto _ : state) {
    auto r = pane->SetValue(value);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JsonContentSetValue)->Arg(kTermH)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_JsonContentDraw(benchmark::State& state) {
  auto pane = kelpo::NewJsonContent("bench", kelpo::DefaultAppStyle());
  if (!pane->SetValue(Keys(state.range(0)))) {
    state.SkipWithError("SetValue failed");
    return;
  }
  pane->SetPos({40, 1});
  pane->HandleResize(kelpo::NewResizeEvent(kTermW - 40, kTermH - 10));
  kelpo::SimulationTerminal term(kTermW, kTermH);
  for (auto _ : state) {
    pane->Draw(term);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_JsonContentDraw)->Arg(kTermH)->Arg(200000)->Unit(benchmark::kNanosecond);

// Reference: writing every line in full and letting the terminal drop what falls off.
void BM_DrawEveryLineReference(benchmark::State& state) {
  auto pane = kelpo::NewJsonContent("bench", kelpo::DefaultAppStyle());
  if (!pane->SetValue(Keys(state.range(0)))) {
    state.SkipWithError("SetValue failed");
    return;
  }
  kelpo::SimulationTerminal term(kTermW, kTermH);
  for (auto _ : state) {
    for (int64_t i = 0; i < pane->LineCount(); ++i) {
      kelpo::toolkit::DrawText(40, 1 + i, pane->Line(i), kelpo::DefaultAppStyle(), term);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawEveryLineReference)->Arg(kTermH)->Arg(200000)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
