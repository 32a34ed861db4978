// ImagePane: a framed pane that shows one picture fitted to it (aspect ratio kept, centred)
// under a few header lines, or a message. In the symbols form the picture is drawn into the
// pane's cells; in a pixel form the cells stay blank and the pane hands its owner the control
// sequence to send where the picture stands (PendingPixels), once per place and size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/rgba_image.h"
#include "platform/terminal/graphics_form.h"
#include "toolkit/widget.h"
#include "widgets/image_render.h"

namespace kelpo {

class ImagePane : public toolkit::WidgetBase {
 public:
  void Init(const std::string& newId, CellStyle newStyle) override;
  void Draw(Terminal& t) override;
  int64_t MinW() const override { return 6; }
  int64_t MinH() const override { return 4; }

  // Text lines in the pane (a wait, an error, what a blob that is no picture is).
  void SetMessage(std::string title, std::vector<std::string> lines);
  // `image` in `form` (Off draws no picture; Symbols in colour when `colour`) under `header`;
  // `cellPixels` is a cell's size in pixels, for the pixel forms and the aspect ratio.
  void SetPicture(std::string title, std::vector<std::string> header, std::shared_ptr<const RgbaImage> image,
                  GraphicsForm form, bool colour, std::pair<int, int> cellPixels);

  const std::string& Title() const { return title_; }
  const std::vector<std::string>& Lines() const { return lines_; }
  bool HasPicture() const { return image_ != nullptr; }
  GraphicsForm Form() const { return form_; }

  // Where the picture stood at the last Draw (screen cells) and its size in cells.
  struct Area {
    int64_t x = 0, y = 0, cols = 0, rows = 0;
    bool operator==(const Area&) const = default;
  };
  const Area& PictureArea() const { return area_; }

  // In a pixel form: the sequence for the picture at its place, when it has not been handed
  // out since it last moved or changed; taking it marks it sent.
  struct Pixels {
    Area area;
    std::string sequence;
  };
  std::optional<Pixels> TakePendingPixels();
  bool PixelsPending() const { return pending_ && !sequence_.empty(); }
  // The sequence for the picture at its place whether handed out before or not (to send
  // again after the screen was repainted); marks it sent.
  std::optional<Pixels> TakePixels();
  // Whether a pixel picture was handed out since the pane last showed something else.
  bool PixelsOnScreen() const { return pixelsSent_; }
  // A render that failed (a pixel sequence too large): the pane falls back to symbols.
  const std::string& RenderError() const { return renderError_; }

 private:
  std::string title_;
  std::vector<std::string> lines_;  // header above a picture, or the message
  std::shared_ptr<const RgbaImage> image_;
  GraphicsForm form_ = GraphicsForm::Symbols;
  bool colour_ = true;
  std::pair<int, int> cellPixels_{10, 20};
  Area area_;
  // Caches by size: the symbols, or the pixel sequence.
  SymbolPicture symbols_;
  std::string sequence_;
  Area sequenceArea_;
  bool pending_ = false;
  bool pixelsSent_ = false;
  std::string renderError_;
};

std::shared_ptr<ImagePane> NewImagePane(const std::string& id, CellStyle style);

}  // namespace kelpo
