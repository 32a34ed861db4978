/*
 * Keeps the screen as a row-major array, with cell (x, y) at index y * width_ + x, so that what
 * was drawn can be read back as cells or text. Polling has two sources: keys in typeAhead_ come
 * first, then queue_, which PostEvent, InjectKey and Resize fill. Fini ends polling at once, even
 * with type-ahead left.
 */
#include "platform/terminal/sim_terminal.h"

#include "core/utf8.h"

namespace kelpo {

SimulationTerminal::SimulationTerminal(int64_t width, int64_t height)
    : width_(width), height_(height), cells_(static_cast<size_t>(width * height)) {}

Result<void> SimulationTerminal::Init() {
  initialised_ = true;
  return Ok();
}

void SimulationTerminal::Fini() {
  finished_ = true;
  queue_.Close();
}

void SimulationTerminal::Clear() {
  // Replacing the whole cell also drops combining characters left from earlier drawing.
  for (auto& c : cells_) c = SimCell{U' ', defaultStyle_};
}

void SimulationTerminal::SetContent(int64_t x, int64_t y, char32_t mainc, std::u32string_view combc,
                                    CellStyle style) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  cells_[static_cast<size_t>(y * width_ + x)] = SimCell{mainc, style, std::u32string(combc)};
}

std::optional<TermEvent> SimulationTerminal::PollEvent() {
  if (finished_) return std::nullopt;
  if (!typeAhead_.empty()) {
    KeyEvent ev = typeAhead_.front();
    typeAhead_.erase(typeAhead_.begin());
    return ev;
  }
  return queue_.WaitPop();
}

Result<void> SimulationTerminal::PostEvent(TermEvent ev) { return queue_.TryPush(std::move(ev)); }

bool SimulationTerminal::InterruptPending() {
  // Looks without removing, so a Ctrl-C typed ahead keeps being reported until PollEvent takes it.
  for (const auto& ev : typeAhead_) {
    if (ev.Key() == KeyCtrlC) return true;
  }
  return false;
}

Result<void> SimulationTerminal::InjectKey(int64_t key, char32_t rune, int64_t mods) {
  return queue_.TryPush(KeyEvent(key, rune, mods));
}

Result<void> SimulationTerminal::Resize(int64_t width, int64_t height) {
  std::vector<SimCell> next(static_cast<size_t>(width * height), SimCell{U' ', defaultStyle_});
  for (int64_t y = 0; y < std::min(height, height_); ++y) {
    for (int64_t x = 0; x < std::min(width, width_); ++x) {
      // Source and target have different row widths, so width_ must stay old until the copy ends:
      // going from 4 to 3 columns, cell (1, 1) moves from index 5 to 4.
      next[static_cast<size_t>(y * width + x)] = cells_[static_cast<size_t>(y * width_ + x)];
    }
  }
  cells_ = std::move(next);
  width_ = width;
  height_ = height;
  // The new size stands even when a full queue rejects the event.
  return queue_.TryPush(NewResizeEvent(width, height));
}

const SimCell& SimulationTerminal::Cell(int64_t x, int64_t y) const {
  // Static, so the reference returned for an outside cell stays valid.
  static const SimCell outside{};
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return outside;
  return cells_[static_cast<size_t>(y * width_ + x)];
}

std::string SimulationTerminal::RowText(int64_t y) const {
  std::string out;
  for (int64_t x = 0; x < width_; ++x) {
    AppendUtf8(out, Cell(x, y).ch);
    for (char32_t c : Cell(x, y).combining) AppendUtf8(out, c);
  }
  return out;
}

std::string SimulationTerminal::ScreenText() const {
  std::string out;
  for (int64_t y = 0; y < height_; ++y) {
    if (y > 0) out += '\n';
    out += RowText(y);
  }
  return out;
}

}  // namespace kelpo
