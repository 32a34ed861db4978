// Cli: a framed pane with a scrollable message log above a one-line command prompt,
// and CliCommand, a named command the prompt can run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/printf_format.h"
#include "toolkit/widget.h"

namespace kelpo::toolkit {

class CliCommand;
using CliCommandPtr = std::shared_ptr<CliCommand>;

// A command of the prompt. Its action receives every word of the line, the command
// word first, and returns whether it consumed the line.
class CliCommand {
 public:
  using Action = std::function<bool(const std::vector<std::string>&)>;

  CliCommand(std::string name, Action action) : cmd(std::move(name)), do_(std::move(action)) {}

  std::string cmd;
  Action do_;
  std::vector<CliCommandPtr> subCommands;

  // Runs the action with `arguments`; false without an action. A command with
  // sub-commands hands the line to the sub-command named by the next word (the
  // second word for a top-level command), when there is one.
  bool Run(const std::vector<std::string>& arguments) const;

  // Sub-commands, names unique: a name already present is left alone.
  void AddCommand(CliCommandPtr command);
  bool HasCommand(std::string_view name) const;
  CliCommandPtr GetCommandFor(std::string_view name) const;

 private:
  bool RunAt(const std::vector<std::string>& arguments, size_t word) const;
};

CliCommandPtr NewCliCommand(std::string name, CliCommand::Action action);

class Cli : public WidgetBase {
 public:
  Cli() = default;
  Cli(const Cli&) = delete;  // the key map's actions refer to this object
  Cli& operator=(const Cli&) = delete;

  void Init(const std::string& id, CellStyle style) override;
  void Draw(Terminal& t) override;
  bool Focusable() const override { return true; }
  bool HandleKey(const KeyEvent& ev) override;
  void HandleResize(const ResizeEvent& ev) override;
  void HandleTime(const TickEvent&) override {}
  int64_t MinH() const override { return 6; }
  int64_t MinW() const override { return 20; }

  // Registers a command unless one of that name is already registered.
  void AddCommand(CliCommandPtr command);
  bool HasCommand(std::string_view name) const;
  CliCommandPtr GetCommandFor(std::string_view name) const;
  void RemoveCommand(std::string_view name);

  // Appends a printf-style formatted message to the log (FormatPrintf: a format that
  // does not fit its arguments is marked in the text, never fatal).
  template <class... Args>
  void Log(std::string_view format, const Args&... args) {
    LogText(FormatPrintf(format, args...));
  }
  // Appends a message exactly as given, wrapped to the current width.
  void LogText(std::string_view text);
  // Empties the log; the scroll position is kept.
  void Clear();

  bool IsMinimized() const { return minimized; }
  void SetMinimized(bool b) { minimized = b; }
  const std::string& Title() const { return title; }
  void SetTitle(std::string t) { title = std::move(t); }
  // Replaces the input line and puts the cursor at its end.
  void SetValue(std::string v);

  const std::string& Value() const { return value; }
  int64_t Cursor() const { return cursor; }
  const std::vector<std::string>& History() const { return history; }
  int64_t HistoryPosition() const { return historyPosition; }
  const std::vector<std::string>& RawLog() const { return rawLog; }
  const std::vector<std::string>& LogLines() const { return log; }
  int64_t LogPosition() const { return logPosition; }
  const std::vector<CliCommandPtr>& Commands() const { return commands; }

 private:
  bool HistoryForward();
  bool HistoryBack();
  bool CursorLeft();
  bool CursorRight();
  bool KillToStart();
  bool Complete();
  bool RunLine();
  bool PageUp();
  bool PageDown();

  bool minimized = false;
  std::string title;
  std::vector<std::string> rawLog;
  std::vector<std::string> log;
  int64_t logPosition = 0;
  std::string value;
  int64_t cursor = 0;
  std::vector<std::string> history;
  int64_t historyPosition = 0;
  std::vector<CliCommandPtr> commands;
};

std::shared_ptr<Cli> NewCli(const std::string& id, CellStyle style);

// Splits at every single space: consecutive spaces give empty words, "" gives {""}.
std::vector<std::string> SplitAtSpaces(std::string_view line);

}  // namespace kelpo::toolkit
