// SimulationTerminal: an in-memory terminal of fixed size with injectable events
// and readable cells. Every widget and screen test draws on it.
#pragma once

#include <string>
#include <vector>

#include "platform/terminal/event_queue.h"
#include "platform/terminal/terminal.h"

namespace kelpo {

struct SimCell {
  char32_t ch = U' ';
  CellStyle style;
  std::u32string combining;  // the characters drawn with ch

  bool operator==(const SimCell&) const = default;
};

class SimulationTerminal : public Terminal {
 public:
  SimulationTerminal(int64_t width, int64_t height);

  Result<void> Init() override;
  void Fini() override;
  void SetStyle(CellStyle style) override { defaultStyle_ = style; }
  void Clear() override;
  void Show() override { ++shows_; }
  void Sync() override { ++syncs_; }
  std::pair<int64_t, int64_t> Size() const override { return {width_, height_}; }
  void SetContent(int64_t x, int64_t y, char32_t mainc, std::u32string_view combc,
                  CellStyle style) override;
  std::optional<TermEvent> PollEvent() override;
  Result<void> PostEvent(TermEvent ev) override;
  bool InterruptPending() override;
  void WriteRaw(std::string_view bytes) override { rawOutput_ += bytes; }

  // Test controls.
  // Queues a key press as the terminal would report it (waits for none; fails when full).
  Result<void> InjectKey(int64_t key, char32_t rune = 0, int64_t mods = ModNone);
  // Changes the size (cells are kept where they fit) and queues a ResizeEvent.
  Result<void> Resize(int64_t width, int64_t height);
  // Keys pressed "during" a long operation: seen by InterruptPending, polled afterwards.
  void TypeAhead(const KeyEvent& ev) { typeAhead_.push_back(ev); }

  const SimCell& Cell(int64_t x, int64_t y) const;
  // The characters of row y (cells outside the screen are not included).
  std::string RowText(int64_t y) const;
  // All rows joined with '\n'.
  std::string ScreenText() const;
  CellStyle DefaultStyle() const { return defaultStyle_; }
  int Shows() const { return shows_; }
  int Syncs() const { return syncs_; }
  bool Initialised() const { return initialised_; }
  bool Finished() const { return finished_; }
  EventQueue& Queue() { return queue_; }
  // Everything given to WriteRaw, in order.
  const std::string& RawOutput() const { return rawOutput_; }

 private:
  int64_t width_;
  int64_t height_;
  std::vector<SimCell> cells_;
  CellStyle defaultStyle_;
  EventQueue queue_;
  std::vector<KeyEvent> typeAhead_;
  std::string rawOutput_;
  int shows_ = 0;
  int syncs_ = 0;
  bool initialised_ = false;
  bool finished_ = false;
};

}  // namespace kelpo
