// A record pane's place in the history.
#include "app/record_pane_place.h"

#include "widgets/json_document.h"
#include "widgets/record_pane.h"

namespace kelpo {

// The line count and text size are kept as the mark by which RestorePanePlace knows the document
// again; both are 0 without one.
void CapturePanePlace(const RecordPane& pane, ViewPlace& place) {
  place.recordTop = pane.Top();
  place.recordLeft = pane.Left();
  place.recordCursor = pane.Cursor();
  place.recordFolds = pane.FoldedLines();
  const auto& doc = pane.Document();
  place.recordLines = doc ? doc->LineCount() : 0;
  place.recordBytes = doc ? doc->Text().size() : 0;
}

void RestorePanePlace(RecordPane& pane, const ViewPlace& place) {
  const auto& doc = pane.Document();
  // An empty saved list skips SetFolds too, leaving the pane's present folds alone.
  if (doc && !place.recordFolds.empty() && doc->LineCount() == place.recordLines &&
      doc->Text().size() == place.recordBytes) {
    pane.SetFolds(place.recordFolds);
  }
  // Sideways scrolling takes a difference: saved 12, now at 5, passes 7.
  pane.SetCursor(place.recordCursor);
  (void)pane.ScrollTo(place.recordTop);
  (void)pane.ScrollSideways(place.recordLeft - pane.Left());
}

}  // namespace kelpo
