// NcursesTerminal: the Terminal on the controlling tty, drawn with ncursesw.
//
// Every curses call happens on the thread that runs the event loop (Init, Fini,
// drawing, PollEvent, InterruptPending); only PostEvent may be called from other
// threads. Input is read by PollEvent itself: it drains curses without blocking,
// then sleeps in poll() on the tty and a wake-up pipe that PostEvent and the
// signal handlers write to. SIGTERM and SIGHUP arrive as SignalEvents; a second
// one before the first was polled restores the tty at once and exits 128+signo.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/input_queue.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal.h"

struct screen;

namespace kelpo {

class NcursesTerminal final : public Terminal {
 public:
  // Checks that there is a terminal to take over: standard input and output are
  // ttys, /dev/tty opens and TERM names a known terminal type. Nothing is drawn.
  static Result<std::unique_ptr<NcursesTerminal>> Create(std::string typedAhead = {});
  ~NcursesTerminal() override;

  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  Result<void> Init() override;
  void Fini() override;
  void SetStyle(CellStyle style) override { defaultStyle_ = style; }
  void Clear() override;
  void Show() override;
  void Sync() override;
  std::pair<int64_t, int64_t> Size() const override;
  void SetContent(int64_t x, int64_t y, char32_t mainc, std::u32string_view combc,
                  CellStyle style) override;
  std::optional<TermEvent> PollEvent() override;
  Result<void> PostEvent(TermEvent ev) override;
  bool InterruptPending() override;
  void WriteRaw(std::string_view bytes) override;
  int CellWidth(char32_t c) const override;

 private:
  NcursesTerminal(int ttyFd, std::string termName);

  bool Active() const { return initialised_ && !finished_; }
  void ReadInput();
  // Whether the tty has input within `ms` milliseconds.
  bool TtyReadableWithin(int ms) const;
  void TakeSignals();
  void WaitForInput();
  void DrainWakePipe();
  void PutCell(int y, int x, char32_t mainc, std::u32string_view combc, CellStyle style);
  // Turns the wide character at (x, y) into "?", keeping its style: a cell it covers is
  // being drawn.
  void NarrowCell(int y, int x);
  CellStyle Resolve(CellStyle style) const;
  int PairFor(int fg, int bg);
  void UpdateSize();
  void InstallSignalHandlers();
  void RestoreSignalHandlers();

  int ttyFd_ = -1;
  std::string termName_;
  struct ::screen* screen_ = nullptr;
  void* inFile_ = nullptr;   // FILE*
  void* outFile_ = nullptr;  // FILE*
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  InputQueue queue_;
  KeyDecoder decoder_;
  CellStyle defaultStyle_;
  int colors_ = 0;
  bool defaultColors_ = false;
  std::map<std::pair<int, int>, int> pairs_;
  int nextPair_ = 1;
  int64_t width_ = 0;
  int64_t height_ = 0;
  // Per cell: whether it holds a wide character, which covers the cell to its right.
  std::vector<bool> wide_;
  std::string typedAhead_;  // given back to curses as input once it has started
  bool ttyGone_ = false;
  bool initialised_ = false;
  bool finished_ = false;
};

}  // namespace kelpo
