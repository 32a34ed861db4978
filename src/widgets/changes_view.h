// ChangesView: what changed between two revisions of a repository, in one framed pane. On the
// left the changed records, one row each, marked "+" created, "~" updated or "-" deleted; on
// the right the highlighted record's two versions, as a line diff ("- " old lines, "+ " new
// lines) or side by side (old on the left, new on the right, lines paired).
//
// Keys: in the list Up, Down, PgUp, PgDn, Home, End (j, k with vim mode) move, Right or Enter
// go to the record's versions, Left or q close the view; in the versions Up, Down, PgUp, PgDn,
// Home, End scroll, Right (l with vim mode) scrolls long lines sideways by half the width and
// Left (h) back, going back to the list from the first column; s switches between the diff
// and the two columns anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/line_diff.h"
#include "toolkit/widget.h"

namespace kelpo {

enum class ChangeMark { Created, Updated, Deleted };

struct ChangeRow {
  ChangeMark mark = ChangeMark::Created;
  std::string path;
  std::vector<std::string> header;  // lines above the versions: CIDs, notes
  std::string before;               // the old version's lines; empty when there is none
  std::string after;                // the new version's lines; empty when there is none
};

class ChangesView : public toolkit::WidgetBase {
 public:
  void Init(const std::string& newId, CellStyle newStyle) override;
  // The frame from (x, y) to (x + w, y + h), the title on its top edge and the key hints on
  // its bottom edge; the list left of a dividing line, the versions right of it.
  void Draw(Terminal& t) override;
  // Only while active.
  bool HandleKey(const KeyEvent& ev) override;
  int64_t MinW() const override { return 24; }
  int64_t MinH() const override { return 5; }

  // New rows: the cursor on the first, the list in focus, the versions at their top.
  void SetChanges(std::string title, std::vector<ChangeRow> rows);
  void SetVimMode(bool on) { vimMode_ = on; }
  // Left or q in the list.
  void SetOnClose(std::function<void()> cb) { onClose_ = std::move(cb); }

  const std::string& Title() const { return title_; }
  const std::vector<ChangeRow>& Rows() const { return rows_; }
  int64_t Cursor() const { return cursor_; }
  // Moves the cursor to row `row` (kept in the list), the versions at their top.
  void MoveTo(int64_t row) { MoveCursor(row); }
  bool VersionsFocused() const { return versionsFocused_; }
  bool SideBySide() const { return sideBySide_; }
  // The first line of the versions shown.
  int64_t VersionsTop() const { return versionsTop_; }
  // The first column of the versions' texts shown (their marks stay in place).
  int64_t VersionsLeft() const { return versionsLeft_; }
  // How many lines the highlighted record's versions take (header included) in the current form.
  int64_t VersionLineCount();

 private:
  // One line of the versions: up to two texts (old, new) and how each is marked.
  struct VersionLine {
    std::string_view left, right;
    LineOp leftOp = LineOp::Same, rightOp = LineOp::Same;
    bool hasLeft = false, hasRight = false;
    bool header = false;
  };

  void MoveCursor(int64_t to);
  void ScrollVersions(int64_t to);
  // Moves the versions' texts sideways by `columns`; false when they did not move.
  bool ScrollSideways(int64_t columns);
  // How many columns a version's text gets in the current form.
  int64_t TextColumns() const;
  int64_t ListRows() const { return h - 1; }
  int64_t ListWidth() const;
  const std::vector<VersionLine>& Lines();
  void DrawList(Terminal& t, int64_t left, int64_t width, CellStyle base);
  void DrawVersions(Terminal& t, int64_t left, int64_t width, CellStyle base);

  std::string title_;
  std::vector<ChangeRow> rows_;
  int64_t cursor_ = 0;
  int64_t listTop_ = 0;
  bool versionsFocused_ = false;
  bool sideBySide_ = false;
  int64_t versionsTop_ = 0;
  int64_t versionsLeft_ = 0;
  bool vimMode_ = false;
  std::function<void()> onClose_;

  // The versions of the highlighted row, laid out for the current form.
  int64_t linesFor_ = -1;
  bool linesSideBySide_ = false;
  std::vector<std::string_view> beforeLines_, afterLines_;
  std::vector<VersionLine> lines_;
};

std::shared_ptr<ChangesView> NewChangesView(const std::string& id, CellStyle style);

}  // namespace kelpo
