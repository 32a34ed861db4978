// ImageController: `v` shows pictures in the place of a record pane. In the blob view it is
// the highlighted blob; in the record pane, the blob a row refers to (its ref's $link, or the
// blob object opened or closed on the row); in the identity view of the account on display,
// its profile's banner and avatar, one above the other. The bytes are read from the saved copy
// or downloaded (checked against the CID) and decoded off the loop's thread; a blob that is
// no picture (a video) shows its MIME type, size and the records using it. Any key goes back
// (the key is used for nothing else). How a picture is drawn follows the `graphics` setting;
// a pixel form's sequence is sent after the frame whose blank cells it covers has been shown,
// and leaving repaints the screen (and deletes kitty's pictures).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/background_jobs.h"
#include "app/home_controller.h"
#include "data/blob_index.h"
#include "platform/terminal/graphics_form.h"

namespace kelpo {

class ExplorerController;
class ImagePane;
class RecordPane;

namespace toolkit {
class LinearLayout;
class Widget;
}  // namespace toolkit

class ImageController : public HomeController {
 public:
  // `identityPane`: the identity view's record pane, whose header is the account's DID.
  ImageController(HomeHost& host, ExplorerController& explorer, std::shared_ptr<RecordPane> identityPane);

  bool Shown() const;
  // The terminal's answer to the graphics query, for `graphics: auto`.
  void SetProbedGraphics(std::optional<GraphicsForm> form) { probed_ = form; }
  // The one picture's pane, and the profile's (banner, avatar).
  const std::shared_ptr<ImagePane>& Pane() const { return pane_; }
  const std::shared_ptr<ImagePane>& BannerPane() const { return banner_; }
  const std::shared_ptr<ImagePane>& AvatarPane() const { return avatar_; }

 private:
  // `v` in the explorer: the blob of the blob view or of the record pane's row; false when
  // `v` means nothing where the focus is.
  bool view();
  // `v` in the identity view: the profile's banner and avatar.
  bool viewProfile();
  // Puts `part` in the place of `replaced` (in the layout above the command line that holds it).
  bool putInPlaceOf(const std::shared_ptr<toolkit::Widget>& replaced, const std::shared_ptr<toolkit::Widget>& part);
  // Fills `pane` for `blob`: its details, and for a picture a job that loads it.
  void load(const std::shared_ptr<ImagePane>& pane, const std::string& title, const BlobEntry& blob);
  void back();
  // The record pane back in its place, the jobs cancelled, the terminal's pictures gone.
  void restore();
  // After each frame: a pixel picture not yet sent is sent once the loop turns.
  void afterDraw();
  void sendPixels();

  ExplorerController& explorer_;
  std::shared_ptr<RecordPane> identityPane_;
  std::shared_ptr<ImagePane> pane_;
  std::shared_ptr<ImagePane> banner_;
  std::shared_ptr<ImagePane> avatar_;
  std::shared_ptr<toolkit::LinearLayout> profileView_;  // banner above avatar
  std::vector<std::shared_ptr<ImagePane>> shownPanes_;
  std::shared_ptr<toolkit::Widget> part_;               // what stands in the pane's place
  std::shared_ptr<toolkit::LinearLayout> holder_;       // the layout it stands in
  std::shared_ptr<toolkit::Widget> replaced_;           // the record pane it stands in for
  std::shared_ptr<toolkit::Widget> focused_;            // what had the focus in the holder
  uint64_t request_ = 0;                                // the pictures being loaded or shown
  std::vector<JobId> jobs_;
  bool sendPosted_ = false;
  bool pixelsShown_ = false;  // a pixel picture reached the terminal
  bool kittyShown_ = false;   // ... in kitty's form, which is deleted by a sequence of its own
  std::optional<GraphicsForm> probed_;
};

}  // namespace kelpo
