// ImageController: `v` shows a blob's picture in the record pane's place. In the blob view
// it is the highlighted blob; in the record pane, the blob a row refers to (its ref's $link,
// or the blob object opened or closed on the row). The bytes are read from the saved copy or
// downloaded (checked against the CID) and decoded off the loop's thread; a blob that is no
// picture (a video) shows its MIME type, size and the records using it. Any key goes back
// (the key is used for nothing else). How the picture is drawn follows the `graphics`
// setting; a pixel form's sequence is sent after the frame whose blank cells it covers has
// been shown, and leaving repaints the screen (and deletes kitty's pictures).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/background_jobs.h"
#include "app/home_controller.h"
#include "data/blob_index.h"

namespace kelpo {

class ExplorerController;
class ImagePane;

namespace toolkit {
class LinearLayout;
class Widget;
}  // namespace toolkit

class ImageController : public HomeController {
 public:
  ImageController(HomeHost& host, ExplorerController& explorer);

  bool Shown() const;
  const std::shared_ptr<ImagePane>& Pane() const { return pane_; }

 private:
  // `v`: the blob of the blob view or of the record pane's row; false when `v` means
  // nothing where the focus is.
  bool view();
  void show(const BlobEntry& blob);
  void back();
  // After each frame: a pixel picture not yet sent is sent once the loop turns.
  void afterDraw();
  void sendPixels();

  ExplorerController& explorer_;
  std::shared_ptr<ImagePane> pane_;
  std::shared_ptr<toolkit::LinearLayout> holder_;    // the layout the record pane stands in
  std::shared_ptr<toolkit::Widget> recordPane_;      // what the picture stands in for
  std::shared_ptr<toolkit::Widget> focused_;         // what had the focus in the holder
  uint64_t request_ = 0;                             // the picture being loaded or shown
  std::optional<JobId> job_;
  bool sendPosted_ = false;
  bool pixelsShown_ = false;  // a pixel picture reached the terminal
};

}  // namespace kelpo
