// Terminal: the cell screen every widget draws on, and its event queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/utf8.h"
#include "platform/terminal/cell_style.h"
#include "platform/terminal/events.h"

namespace kelpo {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Takes over the display and starts reading input.
  virtual Result<void> Init() = 0;
  // Restores the display. Safe to call more than once; afterwards PollEvent yields nothing.
  virtual void Fini() = 0;
  // The style of every cleared cell and of cells drawn with the default CellStyle.
  virtual void SetStyle(CellStyle style) = 0;
  virtual void Clear() = 0;
  // Sends the changed cells to the display.
  virtual void Show() = 0;
  // Repaints the whole display.
  virtual void Sync() = 0;
  // Width and height in cells.
  virtual std::pair<int64_t, int64_t> Size() const = 0;
  // Sets one cell; a cell outside the screen is ignored.
  virtual void SetContent(int64_t x, int64_t y, char32_t mainc, std::u32string_view combc,
                          CellStyle style) = 0;
  // How many columns the display gives `c`: 2 for a wide character, which covers the cell
  // after its own (leave that cell alone), 0 for one drawn with the character before (pass
  // it among that cell's combining characters), 1 for the rest.
  virtual int CellWidth(char32_t c) const { return kelpo::CellWidth(c); }
  // Blocks for the next event; empty once the terminal is finished.
  virtual std::optional<TermEvent> PollEvent() = 0;
  // Queues an event; never blocks, fails when the queue of ten is full. Thread-safe.
  virtual Result<void> PostEvent(TermEvent ev) = 0;
  // Reads pending input without blocking, keeping every event for PollEvent, and
  // reports whether Ctrl-C is among the input not yet polled. For long operations
  // on the loop thread that must be interruptible.
  virtual bool InterruptPending() = 0;
  // Sends `bytes` to the terminal as they are, after everything shown so far, for
  // control sequences that set no cell (the clipboard's OSC 52). Ignored while the
  // terminal is not taken over.
  virtual void WriteRaw(std::string_view bytes) = 0;
};

// The capacity of every terminal's event queue.
inline constexpr size_t kEventQueueCapacity = 10;

// Creates the ncurses terminal on the controlling tty ("error creating screen" cases).
// `typedAhead`: bytes already read from the terminal (keys typed before it was made), read
// as its first input.
Result<std::unique_ptr<Terminal>> NewNcursesTerminal(std::string typedAhead = {});

}  // namespace kelpo
