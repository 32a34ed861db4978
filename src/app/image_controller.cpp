// ImageController: `v`, the picture's job, the image pane in the record pane's place.
#include "app/image_controller.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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
  auto json = atproto::ParseJson(text);
  if (!json) return std::nullopt;
  for (BlobEntry& blob : FindBlobRefs(*json)) {
    if (blob.cid == cid) return std::move(blob);
  }
  return std::nullopt;
}

const char* Env(const char* name) { return std::getenv(name); }

}  // namespace

ImageController::ImageController(HomeHost& host, ExplorerController& explorer)
    : HomeController(host), explorer_(explorer) {
  pane_ = NewImagePane("home.image", style);
  for (toolkit::KeyMap* km : {&explorer_.KeyPane()->GetKeyMap(), &explorer_.RecordView()->GetKeyMap()}) {
    km->Add(NewKey(BuildEKr(U'v'), [this](const KeyEvent&) { return view(); }));
  }
  // Every key goes back while the picture is on screen.
  host_.AddKeys([this](const KeyEvent& ev) {
    if (!Shown()) return false;
    if (ev.Key() == KeyCtrlC) return false;  // still ends the program
    back();
    return true;
  });
  host_.AddOverlay([this] { afterDraw(); });
  // Another snapshot on display: the explorer's views start over without the picture.
  host_.Displayed().Subscribe([this](const SnapshotChange&) {
    if (Shown()) back();
  });
}

bool ImageController::Shown() const { return holder_ && holder_->Contains(pane_); }

bool ImageController::view() {
  if (!activePds || Shown()) return false;
  using View = ExplorerController::View;
  if (explorer_.CurrentView() == View::Blobs) {
    const BlobEntry* blob = explorer_.HighlightedBlob();
    if (!blob) return false;
    show(*blob);
    return true;
  }
  const auto& pane = explorer_.RecordView();
  if (explorer_.CurrentView() != View::Collection || !pane->Active() || !pane->Document()) return false;
  const JsonDocument& doc = *pane->Document();
  const RowLink link = RowLinkOf(doc, pane->Cursor());
  std::optional<BlobEntry> blob;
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
  if (blob->records.empty()) {
    const auto* keys = dynamic_cast<const CollectionKeys*>(explorer_.KeyPane()->Model().get());
    if (keys && explorer_.KeyPane()->Current() >= 0) blob->records.push_back(keys->PathOf(explorer_.KeyPane()->Current()));
  }
  show(*blob);
  return true;
}

void ImageController::show(const BlobEntry& blob) {
  // The picture takes the record pane's place in the view that holds it.
  const auto& record = explorer_.RecordView();
  std::shared_ptr<toolkit::LinearLayout> holder;
  for (const auto& part : host_.Body()->Widgets()) {
    auto layout = std::dynamic_pointer_cast<toolkit::LinearLayout>(part);
    if (layout && layout->Contains(record)) holder = layout;
  }
  if (!holder) return;
  const std::string did = activePds->AccountDid().String();
  const std::string title = "blob " + blob.cid;
  std::vector<std::string> about{blob.mimeType.empty() ? "MIME type not given" : "MIME type " + blob.mimeType,
                                 SizeText(blob.size)};
  auto cid = ParseBlobCid(blob.cid);
  const bool picture = blob.mimeType.starts_with("image/");
  if (!picture || !cid) {
    if (!cid) about.push_back(cid.error().message);
    about.push_back(blob.records.size() == 1 ? "used by 1 record:" : "used by " + std::to_string(blob.records.size()) + " records:");
    for (const std::string& path : blob.records) about.push_back("  at://" + did + "/" + path);
    about.push_back("");
    about.push_back(picture ? "No picture to show." : "Not a picture: nothing to show.");
    pane_->SetMessage(title, about);
  } else {
    std::vector<std::string> lines = about;
    lines.push_back("Loading the picture...");
    pane_->SetMessage(title, lines);
  }
  holder_ = holder;
  recordPane_ = record;
  focused_ = holder->GetActiveWidget();
  record->SetActive(false);
  holder_->Replace(record, pane_);
  (void)holder_->ActivateWidget(pane_);
  pane_->SetActive(true);
  if (!picture || !cid) return;

  auto settings = ReadSettings(a->Config());
  auto clients = NewNetworkClients(a->Config());
  if (!settings || !clients) {
    about.push_back(!settings ? settings.error().message : clients.error().message);
    pane_->SetMessage(title, about);
    return;
  }
  const bool noColor = NoColorRequested(std::getenv("NO_COLOR"));
  const GraphicsForm form = ChooseGraphicsForm(settings->graphics, noColor, Env);
  const std::pair<int, int> cellPixels = CellPixelSize(STDOUT_FILENO);
  const uint64_t request = ++request_;
  BackgroundJobs::Options options;
  options.name = "picture " + blob.cid;
  job_ = a->Jobs().Start(options, [this, clients = std::move(*clients), did = activePds->AccountDid(), c = *cid,
                                   request, title, about, form, noColor, cellPixels](JobContext& job) {
    auto got = LoadBlobPicture(clients, did, c, job.CancelFn());
    job.PostToLoop([this, got = std::move(got), request, title, about, form, noColor, cellPixels]() mutable {
      if (request != request_ || !Shown()) return;
      job_.reset();
      if (!got) {
        std::vector<std::string> lines = about;
        lines.push_back(got.error().message);
        pane_->SetMessage(title, lines);
        Log("%s", got.error().message);
        return;
      }
      std::vector<std::string> header = about;
      header[0] += " · " + std::string(ImageFormatName(got->format)) + (got->savedCopy ? " · saved copy" : "");
      if (form == GraphicsForm::Off) header.push_back("graphics is off: the picture is not drawn");
      auto image = std::make_shared<const RgbaImage>(std::move(got->image));
      pane_->SetPicture(title, header, image, form, !noColor, cellPixels);
    });
  });
}

void ImageController::back() {
  if (!Shown()) return;
  if (job_) a->Jobs().Cancel(*job_);
  job_.reset();
  ++request_;
  pane_->SetActive(false);
  holder_->Replace(pane_, recordPane_);
  // The focus where it was: the key list, or the record pane.
  const auto focus = focused_ && focused_ != pane_ && holder_->Contains(focused_) ? focused_ : recordPane_;
  (void)holder_->ActivateWidget(focus);
  focus->SetActive(true);
  holder_.reset();
  recordPane_.reset();
  focused_.reset();
  pane_->SetMessage("", {});
  if (pixelsShown_) {
    // The picture is not in the cells: kitty's is deleted, the others are painted over.
    if (Terminal* t = a->TScreen()) t->WriteRaw(kKittyDeleteAll);
    a->Sync();
    pixelsShown_ = false;
  }
}

void ImageController::afterDraw() {
  if (!Shown() || sendPosted_) return;
  if (!pane_->PixelsPending()) return;
  // The frame drawn now is shown before the closure runs, so the picture lands on its blank cells.
  sendPosted_ = true;
  a->PostToLoop([this] { sendPixels(); });
}

void ImageController::sendPixels() {
  sendPosted_ = false;
  if (!Shown()) return;
  auto pixels = pane_->TakePendingPixels();
  Terminal* t = a->TScreen();
  if (!pixels || !t) return;
  if (pane_->Form() == GraphicsForm::Kitty && pixelsShown_) t->WriteRaw(kKittyDeleteAll);
  if (auto sent = SendPicture(*t, pixels->area.x, pixels->area.y, pixels->sequence); !sent) {
    Log("%s", sent.error().message);
    return;
  }
  pixelsShown_ = true;
}

}  // namespace kelpo
