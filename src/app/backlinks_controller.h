// BacklinksController: the records of the repository on display that refer to the record the
// collection view shows. `r` on the collection's keys or in the record pane lists them (each
// record's path, and where in it the reference stands) in the upper part's place; Enter opens
// the highlighted one, Esc, Backspace, q and Left go back to the record. The record pane's
// header counts them (ReferencedByLine).
#pragma once

#include <memory>
#include <string>

#include "app/home_controller.h"

namespace kelpo {

class ExplorerController;
class KeyList;

namespace toolkit {
class LinearLayout;
class Widget;
}  // namespace toolkit

// The record pane's header line for a record `count` records here refer to; empty for none.
std::string ReferencedByLine(size_t count);

class BacklinksController : public HomeController {
 public:
  BacklinksController(HomeHost& host, ExplorerController& explorer);

  // Whether the list is on screen, and the list itself.
  bool Shown() const;
  const std::shared_ptr<KeyList>& List() const { return list_; }

 private:
  // Lists the records referring to the record the collection view shows; false when no
  // record is shown there.
  bool show();
  // Back to the view the list replaced, the record pane focused.
  void back();
  void open(int64_t index);

  ExplorerController& explorer_;
  std::shared_ptr<KeyList> list_;
  std::shared_ptr<toolkit::LinearLayout> view_;
  std::shared_ptr<toolkit::Widget> replaced_;
  std::string target_;  // the record listed for
};

}  // namespace kelpo
