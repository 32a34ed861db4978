// Where a record pane stands, kept in a place of the history of views: its cursor, its
// scroll both ways and its folds.
#pragma once

#include "app/view_history.h"

namespace kelpo {

class RecordPane;

void CapturePanePlace(const RecordPane& pane, ViewPlace& place);
// Shows the pane as it stood at `place`. The folds come back only onto a document of the
// size they were seen on (a record a newer commit changed may have its containers elsewhere);
// the cursor's line is opened whatever the folds.
void RestorePanePlace(RecordPane& pane, const ViewPlace& place);

}  // namespace kelpo
