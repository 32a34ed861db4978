// ImageController: `v`, the picture's job, the image pane in the record pane's place.
#include "app/image_controller.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/explorer_controller.h"
#include "app/explorer_models.h"
#include "atproto/encoding/json_text.h"
#include "data/blob_download.h"
#include "data/images/blob_picture.h"
#include "data/network_clients.h"
#include "data/settings.h"
#include "platform/config/config_store.h"
#include "platform/terminal/color_map.h"
#include "platform/terminal/graphics_output.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/image_pane.h"
#include "widgets/json_document.h"
#include "widgets/key_list.h"
#include "widgets/record_pane.h"

namespace kelpo {

using toolkit::BuildEKr;
using toolkit::NewKey;

namespace {

std::string SizeText(const std::optional<int64_t>& size) {
  return size ? std::to_string(*size) + " bytes" : std::string("size not given");
}

// The blob `cid` among the references of the record whose JSON is `text`.
std::optional<BlobEntry> BlobIn(std::string_view text, std::string_view cid) {
  // Text that does not parse gives the same empty answer as a record without this blob.
  auto json = atproto::ParseJson(text);
  if (!json) return std::nullopt;
  for (BlobEntry& blob : FindBlobRefs(*json)) {
    if (blob.cid == cid) return std::move(blob);
  }
  return std::nullopt;
}

// std::getenv returns a plain char*; this wrapper has the const result and can be handed to
// ChooseGraphicsForm as a function.
const char* Env(const char* name) { return std::getenv(name); }

}  // namespace

ImageController::ImageController(HomeHost& host, ExplorerController& explorer,
                                 std::shared_ptr<RecordPane> identityPane)
    : HomeController(host), explorer_(explorer), identityPane_(std::move(identityPane)) {
  pane_ = NewImagePane("home.image", style);
  banner_ = NewImagePane("home.image.banner", style);
  avatar_ = NewImagePane("home.image.avatar", style);
  profileView_ = toolkit::NewLinearLayout("home.layout.profile", style);
  profileView_->SetOrientation(toolkit::LinearLayoutVertical);
  profileView_->Add(banner_);
  profileView_->Add(avatar_);
  profileView_->SetWeight(avatar_, 2);
  // The key is added to both panes because either can have the focus; view() then decides by the
  // explorer's current view.
  for (toolkit::KeyMap* km : {&explorer_.KeyPane()->GetKeyMap(), &explorer_.RecordView()->GetKeyMap()}) {
    km->Add(NewKey(BuildEKr(U'v'), [this](const KeyEvent&) { return view(); }));
  }
  if (identityPane_) {
    identityPane_->GetKeyMap().Add(NewKey(BuildEKr(U'v'), [this](const KeyEvent&) { return viewProfile(); }));
  }
  // Every key goes back while a picture is on screen.
  host_.AddKeys([this](const KeyEvent& ev) {
    if (!Shown()) return false;
    if (ev.Key() == KeyCtrlC) return false;  // still ends the program
    // The key is used up here, before the widget tree sees it, so a key that closes the picture
    // does nothing else.
    back();
    return true;
  });
  host_.AddOverlay([this] { afterDraw(); });
  // Another snapshot on display: the views start over without the picture.
  host_.Displayed().Subscribe([this](const SnapshotChange&) {
    // Shown() would be too strict here: a picture whose holder has left the body must be taken out
    // as well.
    if (holder_ && part_ && holder_->Contains(part_)) restore();
  });
}

// The picture must stand in its holder and the holder in the body. When only the first is true,
// another view has covered the picture, and afterDraw cleans up.
bool ImageController::Shown() const {
  return holder_ && part_ && holder_->Contains(part_) && host_.Body()->Contains(holder_);
}

// False means that `v` has no use here; true means it was answered, even if only with a log line.
bool ImageController::view() {
  if (!activePds || Shown()) return false;
  using View = ExplorerController::View;
  if (explorer_.CurrentView() == View::Blobs) {
    const BlobEntry* blob = explorer_.HighlightedBlob();
    if (!blob) return false;
    // Copied before the tree changes, since the pointer leads to an entry the explorer handed out.
    const BlobEntry shown = *blob;
    if (!putInPlaceOf(explorer_.RecordView(), pane_)) return false;
    shownPanes_ = {pane_};
    load(pane_, "blob " + shown.cid, shown);
    return true;
  }
  const auto& pane = explorer_.RecordView();
  if (explorer_.CurrentView() != View::Collection || !pane->Active() || !pane->Document()) return false;
  const JsonDocument& doc = *pane->Document();
  const RowLink link = RowLinkOf(doc, pane->Cursor());
  std::optional<BlobEntry> blob;
  // The link's text is looked up among the blobs this record refers to, so a link to anything else
  // finds nothing and ends in the message below.
  if (!link.text.empty()) blob = BlobIn(doc.Text(), link.text);
  if (!blob) {
    Log("Nothing to view: %s refers to no blob.", doc.Path(pane->Cursor()));
    return true;
  }
  // The records using it, from the backlink index (each checked by reading it again).
  auto cid = atproto::Cid::Parse(blob->cid);
  if (cid && activePds->Backlinks()) {
    for (const std::string& path :
         activePds->Backlinks()->RecordsReferringTo(activePds->Repository(), "", cid->Bytes())) {
      auto json = activePds->RecordJson(path);
      if (json && BlobIn(*json, blob->cid)) blob->records.push_back(path);
    }
  }
  // With no index, or none of its records confirmed, the record of the highlighted key is named
  // instead. Current() is below 0 when no key is highlighted.
  if (blob->records.empty()) {
    const auto* keys = dynamic_cast<const CollectionKeys*>(explorer_.KeyPane()->Model().get());
    if (keys && explorer_.KeyPane()->Current() >= 0) blob->records.push_back(keys->PathOf(explorer_.KeyPane()->Current()));
  }
  if (!putInPlaceOf(pane, pane_)) return false;
  shownPanes_ = {pane_};
  load(pane_, "blob " + blob->cid, *blob);
  return true;
}

// Works from the pane's first header row, which is the DID when whois found one. The pictures come
// from the snapshot on display, so that must be the same account's repository.
bool ImageController::viewProfile() {
  if (Shown() || !identityPane_ || identityPane_->Header().empty()) return false;
  const std::string& did = identityPane_->Header()[0];
  if (!did.starts_with("did:")) return false;
  if (!activePds || activePds->AccountDid().String() != did) {
    Log("No profile to view: the repository of %s is not on display (getpds %s first).", did, did);
    return true;
  }
  const std::string path = "app.bsky.actor.profile/self";
  auto text = activePds->RecordJson(path);
  // A failed read is carried over as a failed parse, so the one test below covers a missing
  // record, bad JSON and JSON that is no object.
  auto json = text ? atproto::ParseJson(*text) : Result<nlohmann::json>(std::unexpected(text.error()));
  if (!json || !json->is_object()) {
    Log("No profile to view: %s has no readable %s.", did, path);
    return true;
  }
  // Empty when the member is absent or holds no blob reference. Otherwise the first reference is
  // taken, with the profile as the one record using it.
  auto member = [&](const char* name) -> std::optional<BlobEntry> {
    if (!json->contains(name)) return std::nullopt;
    auto refs = FindBlobRefs((*json)[name]);
    if (refs.empty()) return std::nullopt;
    refs.front().records = {path};
    return refs.front();
  };
  const auto banner = member("banner"), avatar = member("avatar");
  if (!banner && !avatar) {
    Log("No profile picture to view: the profile of %s has no avatar and no banner.", did);
    return true;
  }
  if (!putInPlaceOf(identityPane_, profileView_)) return false;
  shownPanes_ = {banner_, avatar_};
  // Each picture is handled by itself: a missing banner gets a message in its pane while the
  // avatar still loads. Both loads carry the same request number, since only restore() changes it.
  for (const auto& [pane, blob, name] : {std::tuple{banner_, banner, "banner"}, std::tuple{avatar_, avatar, "avatar"}}) {
    if (blob) {
      load(pane, std::string(name) + " " + blob->cid, *blob);
    } else {
      pane->SetMessage(name, {std::string("The profile has no ") + name + "."});
    }
  }
  (void)profileView_->ActivateWidget(avatar_);
  return true;
}

// Finds the layout in the body that holds `replaced` and swaps `part` in. Without such a layout it
// returns false before changing anything, so callers set shownPanes_ and start loading only after
// it succeeds.
bool ImageController::putInPlaceOf(const std::shared_ptr<toolkit::Widget>& replaced,
                                   const std::shared_ptr<toolkit::Widget>& part) {
  std::shared_ptr<toolkit::LinearLayout> holder;
  for (const auto& child : host_.Body()->Widgets()) {
    auto layout = std::dynamic_pointer_cast<toolkit::LinearLayout>(child);
    if (layout && layout->Contains(replaced)) holder = layout;
  }
  if (!holder) return false;
  holder_ = holder;
  replaced_ = replaced;
  part_ = part;
  // Must be read before the swap, so that restore() can give the focus back to the widget that had
  // it.
  focused_ = holder->GetActiveWidget();
  replaced->SetActive(false);
  holder_->Replace(replaced, part);
  (void)holder_->ActivateWidget(part);
  part->SetActive(true);
  return true;
}

// Needs a snapshot on display; both callers check activePds first. The pane shows a text at once,
// and the picture replaces it when the job answers.
void ImageController::load(const std::shared_ptr<ImagePane>& pane, const std::string& title, const BlobEntry& blob) {
  const std::string did = activePds->AccountDid().String();
  // The MIME line has to stay first: the finished picture's header appends the format to element
  // 0.
  std::vector<std::string> about{blob.mimeType.empty() ? "MIME type not given" : "MIME type " + blob.mimeType,
                                 SizeText(blob.size)};
  auto cid = ParseBlobCid(blob.cid);
  const bool picture = blob.mimeType.starts_with("image/");
  // Nothing is downloaded for a blob that is no image or whose CID does not parse; the pane lists
  // the records using it instead.
  if (!picture || !cid) {
    if (!cid) about.push_back(cid.error().message);
    about.push_back(blob.records.size() == 1 ? "used by 1 record:"
                                             : "used by " + std::to_string(blob.records.size()) + " records:");
    for (const std::string& path : blob.records) about.push_back("  at://" + did + "/" + path);
    about.push_back("");
    about.push_back(picture ? "No picture to show." : "Not a picture: nothing to show.");
    pane->SetMessage(title, about);
    return;
  }
  std::vector<std::string> waiting = about;
  waiting.push_back("Loading the picture...");
  pane->SetMessage(title, waiting);

  auto settings = ReadSettings(a->Config());
  auto clients = NewNetworkClients(a->Config());
  if (!settings || !clients) {
    about.push_back(!settings ? settings.error().message : clients.error().message);
    pane->SetMessage(title, about);
    return;
  }
  const bool noColor = NoColorRequested(std::getenv("NO_COLOR"));
  // The form, the colour choice and the cell size are settled here on the loop and travel with the
  // job by value.
  const GraphicsForm form = ChooseGraphicsForm(settings->graphics, noColor, Env, probed_);
  const std::pair<int, int> cellPixels = CellPixelSize(STDOUT_FILENO);
  // restore() raises request_, which makes this copy stale. If 3 is taken here and a key closes
  // the picture, request_ becomes 4 and the answer carrying 3 is dropped.
  const uint64_t request = request_;
  BackgroundJobs::Options options;
  options.name = "picture " + blob.cid;
  jobs_.push_back(a->Jobs().Start(options, [this, clients = std::move(*clients), did = activePds->AccountDid(), c = *cid,
                                            pane, request, title, about, form, noColor, cellPixels](JobContext& job) {
    auto got = LoadBlobPicture(clients, did, c, job.CancelFn());
    job.PostToLoop([this, got = std::move(got), pane, request, title, about, form, noColor, cellPixels]() mutable {
      // Cancelling is not enough: a job may have finished and posted this closure just before
      // restore() ran.
      if (request != request_ || !Shown()) return;
      if (!got) {
        std::vector<std::string> lines = about;
        lines.push_back(got.error().message);
        pane->SetMessage(title, lines);
        Log("%s", got.error().message);
        return;
      }
      std::vector<std::string> header = about;
      // The first row becomes, for example, "MIME type image/png · <format> · saved copy", the
      // last part only when the picture came from a saved copy.
      header[0] += " · " + std::string(ImageFormatName(got->format)) + (got->savedCopy ? " · saved copy" : "");
      if (form == GraphicsForm::Off) header.push_back("graphics is off: the picture is not drawn");
      auto image = std::make_shared<const RgbaImage>(std::move(got->image));
      pane->SetPicture(title, header, image, form, !noColor, cellPixels);
    });
  }));
}

void ImageController::back() {
  if (Shown()) restore();
}

// Undoes putInPlaceOf and load. Callers make sure that holder_ and part_ are set and that the part
// is still in the holder.
void ImageController::restore() {
  for (JobId id : jobs_) a->Jobs().Cancel(id);
  jobs_.clear();
  // Makes the answers still on their way stale, before the panes can be used for another picture.
  ++request_;
  part_->SetActive(false);
  holder_->Replace(part_, replaced_);
  // The focus where it was (the key list, or the record pane), when the view is on screen;
  // a view put up meanwhile keeps it.
  if (host_.Body()->Contains(holder_)) {
    // The old focus is used only if it is still in the holder and is not the part just removed;
    // otherwise the pane put back gets it.
    const auto focus = focused_ && focused_ != part_ && holder_->Contains(focused_) ? focused_ : replaced_;
    (void)holder_->ActivateWidget(focus);
    focus->SetActive(true);
  }
  // These panes live on and are used for the next picture, so the old content is cleared now.
  for (const auto& pane : shownPanes_) pane->SetMessage("", {});
  shownPanes_.clear();
  holder_.reset();
  replaced_.reset();
  part_.reset();
  focused_.reset();
  if (pixelsShown_) {
    // The picture is not in the cells: kitty's is deleted, the others are painted over.
    Terminal* t = a->TScreen();
    if (t && kittyShown_) t->WriteRaw(kKittyDeleteAll);
    a->Sync();
    pixelsShown_ = false;
    kittyShown_ = false;
  }
}

void ImageController::afterDraw() {
  // Another view took the place of the one the picture stands in (an answer that came in
  // meanwhile): the record pane goes back where it was, for when that view comes back.
  if (holder_ && part_ && holder_->Contains(part_) && !host_.Body()->Contains(holder_)) {
    // The holder is off the body here, so restore() leaves the focus with the view that took its
    // place.
    restore();
    return;
  }
  // sendPosted_ keeps one closure under way at a time; frames drawn before it runs do not post
  // another.
  if (!Shown() || sendPosted_) return;
  bool pending = false;
  for (const auto& pane : shownPanes_) pending = pending || pane->PixelsPending();
  if (!pending) return;
  // The frame drawn now is shown before the closure runs, so the picture lands on its blank cells.
  sendPosted_ = true;
  a->PostToLoop([this] { sendPixels(); });
}

void ImageController::sendPixels() {
  // Cleared before the early returns; if it stayed set, no later frame could post a send again.
  sendPosted_ = false;
  Terminal* t = a->TScreen();
  if (!Shown() || !t) return;
  bool pending = false;
  // Asked again because the panes may have changed between the frame and this closure.
  for (const auto& pane : shownPanes_) pending = pending || pane->PixelsPending();
  if (!pending) return;
  if (pixelsShown_) {
    // A picture moved or changed: the ones sent before go, and every one is sent again.
    if (kittyShown_) t->WriteRaw(kKittyDeleteAll);
    a->Sync();
  }
  for (const auto& pane : shownPanes_) {
    auto pixels = pane->TakePixels();
    // A pane without a picture to send, such as a profile's missing banner, is passed over.
    if (!pixels) continue;
    if (auto sent = SendPicture(*t, pixels->area.x, pixels->area.y, pixels->sequence); !sent) {
      Log("%s", sent.error().message);
      // A failed send is logged and the next pane still gets its turn. The flags below are set
      // only after a send that worked, and restore() uses them to know what to clear from the
      // terminal.
      continue;
    }
    pixelsShown_ = true;
    kittyShown_ = kittyShown_ || pane->Form() == GraphicsForm::Kitty;
  }
}

}  // namespace kelpo
