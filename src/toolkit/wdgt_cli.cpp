// The command line pane: line editing, history, completion, command dispatch,
// the wrapped message log with paging, and drawing.
#include "toolkit/wdgt_cli.h"

#include <algorithm>

#include "toolkit/helpers/borders.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/event_helpers.h"
#include "toolkit/helpers/text_helpers.h"

namespace kelpo::toolkit {

namespace {

// Returns the first entry with exactly this name, or null; null entries in the list are skipped.
CliCommandPtr FindCommand(const std::vector<CliCommandPtr>& list, std::string_view name) {
  for (const auto& c : list) {
    if (c && c->cmd == name) return c;
  }
  return nullptr;
}

// Inverse of SplitAtSpaces: empty words bring back runs of spaces, so {"a", "", "b"} becomes "a",
// two spaces, "b".
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ' ';
    out += parts[i];
  }
  return out;
}

}  // namespace

// The result has at least one element, so callers may use front() and back() unchecked. A trailing
// space adds an empty last word: "net " gives {"net", ""}.
std::vector<std::string> SplitAtSpaces(std::string_view line) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t sp = line.find(' ', start);
    if (sp == std::string_view::npos) {
      parts.emplace_back(line.substr(start));
      return parts;
    }
    parts.emplace_back(line.substr(start, sp - start));
    start = sp + 1;
  }
}

// CliCommand

bool CliCommand::Run(const std::vector<std::string>& arguments) const {
  return RunAt(arguments, 1);
}

// `word` is the index of the word that may name a sub-command, one deeper at each level. For "net
// up eth0", "net" finds "up" at index 1, and "up" then looks at index 2. Without a match the
// command reached runs its own action, still with the whole line.
bool CliCommand::RunAt(const std::vector<std::string>& arguments, size_t word) const {
  if (!subCommands.empty() && word < arguments.size()) {
    if (auto sub = FindCommand(subCommands, arguments[word])) {
      return sub->RunAt(arguments, word + 1);
    }
  }
  return do_ ? do_(arguments) : false;
}

void CliCommand::AddCommand(CliCommandPtr command) {
  if (!command || HasCommand(command->cmd)) return;
  subCommands.push_back(std::move(command));
}

bool CliCommand::HasCommand(std::string_view name) const {
  return FindCommand(subCommands, name) != nullptr;
}

CliCommandPtr CliCommand::GetCommandFor(std::string_view name) const {
  return FindCommand(subCommands, name);
}

CliCommandPtr NewCliCommand(std::string name, CliCommand::Action action) {
  return std::make_shared<CliCommand>(std::move(name), std::move(action));
}

// Cli

std::shared_ptr<Cli> NewCli(const std::string& id, CellStyle style) {
  auto c = std::make_shared<Cli>();
  c->Init(id, style);
  return c;
}

void Cli::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  visible = true;
  keyMap = NewKeyMap({
      NewKey(BuildEK(KeyEsc),
             [this](const KeyEvent&) {
               // HandleKey deals with Esc before it consults the key map, so this action runs only
               // when the map is used directly.
               active = false;
               return true;
             }),
      NewKey(BuildEK(KeyUp), [this](const KeyEvent&) { return HistoryForward(); }),
      NewKey(BuildEK(KeyDown), [this](const KeyEvent&) { return HistoryBack(); }),
      NewKey(BuildEK(KeyLeft), [this](const KeyEvent&) { return CursorLeft(); }),
      NewKey(BuildEK(KeyRight), [this](const KeyEvent&) { return CursorRight(); }),
      NewKey(BuildEK(KeyCtrlU), [this](const KeyEvent&) { return KillToStart(); }),
      NewKey(BuildEK(KeyTab), [this](const KeyEvent&) { return Complete(); }),
      NewKey(BuildEK(KeyEnter), [this](const KeyEvent&) { return RunLine(); }),
      NewKey(BuildEK(KeyPgUp), [this](const KeyEvent&) { return PageUp(); }),
      NewKey(BuildEK(KeyPgDn), [this](const KeyEvent&) { return PageDown(); }),
  });
  focusable = true;
}

bool Cli::HandleKey(const KeyEvent& ev) {
  if (!active) return false;
  if (ev.Key() == KeyEsc) {
    active = false;
    return true;
  }
  if (IsBS(ev)) {
    if (cursor > 0) --cursor;
    if (cursor < static_cast<int64_t>(value.size())) {
      value.erase(static_cast<size_t>(cursor), 1);
    }
  }
  // Bindings go before text entry, so a bound key is inserted as text only if its action declines
  // it.
  if (keyMap.Handle(ev)) return true;
  if (KeyIsDisplayable(ev)) {
    // The cursor is a byte index into value, from 0 to value.size(); stepping it past the new byte
    // keeps it behind what was typed.
    value.insert(static_cast<size_t>(cursor), 1, static_cast<char>(ev.Rune()));
    ++cursor;
    return true;
  }
  return false;
}

void Cli::HandleResize(const ResizeEvent& ev) {
  w = ev.width;
  h = ev.height;
  // The minimized height is applied here only, so SetMinimized changes the size at the next
  // resize. Log lines already wrapped are not wrapped again.
  if (minimized) h = 3;
}

void Cli::AddCommand(CliCommandPtr command) {
  if (!command || HasCommand(command->cmd)) return;
  commands.push_back(std::move(command));
}

bool Cli::HasCommand(std::string_view name) const { return FindCommand(commands, name) != nullptr; }

CliCommandPtr Cli::GetCommandFor(std::string_view name) const {
  return FindCommand(commands, name);
}

void Cli::RemoveCommand(std::string_view name) {
  std::erase_if(commands, [&](const CliCommandPtr& c) { return c && c->cmd == name; });
}

void Cli::LogText(std::string_view text) {
  rawLog.emplace_back(text);
  // The wrap width is w - 2, the room between the side borders, so the pane's width at the time of
  // logging decides the line breaks; rawLog keeps the unwrapped text.
  for (auto& line : WrapStringToSlice(text, w - 2)) log.push_back(std::move(line));
}

void Cli::Clear() {
  rawLog.clear();
  log.clear();
}

void Cli::SetValue(std::string v) {
  value = std::move(v);
  cursor = static_cast<int64_t>(value.size());
}

// Position -1 means that no entry is selected. With two stored lines after a run, two steps reach
// index 1 and a third returns false, leaving the prompt as it is.
bool Cli::HistoryForward() {
  const auto last = static_cast<int64_t>(history.size()) - 1;
  if (historyPosition >= last) return false;
  ++historyPosition;
  SetValue(history[static_cast<size_t>(historyPosition)]);
  return true;
}

// Stepping below index 0 reaches -1 and empties the prompt; a further step returns false.
bool Cli::HistoryBack() {
  if (historyPosition < 0) return false;
  --historyPosition;
  if (historyPosition >= 0 && historyPosition < static_cast<int64_t>(history.size())) {
    SetValue(history[static_cast<size_t>(historyPosition)]);
  } else {
    SetValue("");
  }
  return true;
}

bool Cli::CursorLeft() {
  if (cursor <= 0) return false;
  --cursor;
  return true;
}

bool Cli::CursorRight() {
  if (cursor >= static_cast<int64_t>(value.size())) return false;
  ++cursor;
  return true;
}

// Text from the cursor on survives: "abcd" with the cursor at 2 becomes "cd".
bool Cli::KillToStart() {
  value.erase(0, static_cast<size_t>(cursor));
  cursor = 0;
  return true;
}

// The first registered name with the typed prefix wins. For "net u", the owner is "net" and a
// sub-command "up" turns the line into "net up". After a trailing space the last word is empty, so
// the owner's first sub-command matches.
bool Cli::Complete() {
  if (value.empty()) return false;
  auto parts = SplitAtSpaces(value);
  CliCommandPtr guess;
  if (parts.size() > 1 && HasCommand(parts.front())) {
    // Walk the sub-commands named by the words before the last one; the last word is
    // completed among the sub-commands of the command reached.
    CliCommandPtr owner = GetCommandFor(parts.front());
    // An unknown word in the middle makes owner null, which ends the walk and leaves the line
    // unchanged.
    for (size_t i = 1; owner && i + 1 < parts.size(); ++i) owner = owner->GetCommandFor(parts[i]);
    if (owner) {
      for (const auto& sub : owner->subCommands) {
        if (sub && sub->cmd.starts_with(parts.back())) {
          guess = sub;
          break;
        }
      }
    }
  } else {
    for (const auto& c : commands) {
      if (c && c->cmd.starts_with(value)) {
        guess = c;
        break;
      }
    }
  }
  if (!guess) return false;
  parts.back() = guess->cmd;
  SetValue(Join(parts));
  return true;
}

bool Cli::RunLine() {
  // The line is copied and the prompt reset before the command runs, so text that the action puts
  // in with SetValue is still there afterwards.
  const std::string line = value;
  const auto words = SplitAtSpaces(line);
  historyPosition = -1;
  value.clear();
  cursor = 0;
  // Held for the duration of the run: the action may unregister its own command.
  const CliCommandPtr command = GetCommandFor(words.front());
  if (!command) {
    Log("%s: command not found", line);
    return true;
  }
  // Only lines whose command was found enter the history, and they do so before the run, whatever
  // the action returns.
  history.push_back(line);
  return command->Run(words);
}

// logPosition counts the lines scrolled up from the newest. With h = 12 a page is 10 lines; a log
// of 25 goes 0, 10, 20 and then stops, as 20 is past 25 - 10.
bool Cli::PageUp() {
  const int64_t page = h - 2;
  const auto len = static_cast<int64_t>(log.size());
  // Refused once the oldest line is already in view.
  if (page <= 0 || logPosition >= len - page) return false;
  logPosition = std::min(logPosition + page, len);
  return true;
}

bool Cli::PageDown() {
  const int64_t page = h - 2;
  if (page <= 0 || logPosition <= 0) return false;
  // Clamping at 0 brings the newest line back to the row above the prompt, even after a partial
  // page.
  logPosition = std::max<int64_t>(logPosition - page, 0);
  return true;
}

void Cli::Draw(Terminal& t) {
  if (!visible) return;
  const CellStyle s = active ? style : style.Dim(true);
  if (!title.empty()) {
    TitledBorderFilled(x, y, x + w - 1, y + h, title, BRD_SIMPLE, s, t);
  } else {
    BorderFilled(x, y, x + w - 1, y + h, BRD_SIMPLE, s, t);
  }

  if (!minimized) {
    const auto len = static_cast<int64_t>(log.size());
    const int64_t inner = std::max<int64_t>(w - 2, 0);
    // The log is drawn upwards from the row above the prompt, newest line first. With 5 lines and
    // logPosition 2, the lowest row shows log[2], the next one up log[1].
    int64_t row = y + h - 2;
    for (int64_t i = 0; i < h - 2; ++i) {
      const int64_t k = logPosition + i;
      // Clear keeps logPosition, so k can start beyond the end of a short log; nothing is drawn
      // then.
      if (k >= len) break;
      if (k < 0) continue;
      const std::string& line = log[static_cast<size_t>(len - 1 - k)];
      // Lines wrapped when the pane was wider are cut here so that they stay inside the frame.
      const std::string_view cut = std::string_view(line).substr(
          0, std::min<size_t>(line.size(), static_cast<size_t>(inner)));
      DrawText(x + 1, row, PadR(cut, inner), s, t);
      --row;
    }
  }

  const int64_t prompt = y + h - 1;
  const std::string before = "> " + value.substr(0, static_cast<size_t>(cursor));
  DrawText(x + 1, prompt, before, s, t);
  // The screen column counts decoded characters, not bytes, because the cursor is a byte offset
  // and a multi-byte character would push the column too far right.
  int64_t col = x + 1 + static_cast<int64_t>(DecodeUtf8(before).size());
  const bool atEnd = cursor >= static_cast<int64_t>(value.size());
  // At the end of the line there is no character to highlight, so a space gives the cursor a cell;
  // it is reversed only while the pane is active.
  const std::string under = atEnd ? " " : value.substr(static_cast<size_t>(cursor), 1);
  DrawText(col, prompt, under, s.Reverse(active), t);
  ++col;
  if (!atEnd) DrawText(col, prompt, value.substr(static_cast<size_t>(cursor) + 1), s, t);
}

}  // namespace kelpo::toolkit
