// ImagePane: laying the picture out in the frame and drawing it.
#include "widgets/image_pane.h"

#include <algorithm>

#include "platform/terminal/graphics_output.h"
#include "toolkit/helpers/borders.h"
#include "toolkit/helpers/drawing.h"

namespace kelpo {

std::shared_ptr<ImagePane> NewImagePane(const std::string& id, CellStyle style) {
  auto p = std::make_shared<ImagePane>();
  p->Init(id, style);
  return p;
}

void ImagePane::Init(const std::string& newId, CellStyle newStyle) {
  WidgetBase::Init(newId, newStyle);
  focusable = true;
}

// SetPicture goes through here too, so whatever is shown next starts without the old picture, its
// caches or its render error. Emptying sequence_ is what makes the next Draw render again, even
// when the new picture takes the same cells as the old one.
void ImagePane::SetMessage(std::string title, std::vector<std::string> lines) {
  title_ = std::move(title);
  lines_ = std::move(lines);
  image_.reset();
  symbols_ = {};
  sequence_.clear();
  pending_ = false;
  pixelsSent_ = false;
  renderError_.clear();
}

void ImagePane::SetPicture(std::string title, std::vector<std::string> header,
                           std::shared_ptr<const RgbaImage> image, GraphicsForm form, bool colour,
                           std::pair<int, int> cellPixels) {
  // SetMessage comes first because it drops image_ and the caches; run after the assignment below,
  // it would throw the new picture away.
  SetMessage(std::move(title), std::move(header));
  image_ = std::move(image);
  form_ = form;
  colour_ = colour;
  cellPixels_ = cellPixels;
  area_ = {};
}

std::optional<ImagePane::Pixels> ImagePane::TakePendingPixels() {
  if (!pending_ || sequence_.empty()) return std::nullopt;
  pending_ = false;
  pixelsSent_ = true;
  return Pixels{sequenceArea_, sequence_};
}

std::optional<ImagePane::Pixels> ImagePane::TakePixels() {
  // A failed render leaves an earlier sequence_ in place, and that one was made for another size,
  // so the error is tested as well.
  if (sequence_.empty() || !renderError_.empty()) return std::nullopt;
  pending_ = false;
  pixelsSent_ = true;
  return Pixels{sequenceArea_, sequence_};
}

void ImagePane::Draw(Terminal& t) {
  if (!visible || w < 2 || h < 2) return;
  const CellStyle s = active ? style : style.Dim(true);
  // The frame as the record pane draws its own: columns x to x + w, rows y to y + h.
  toolkit::TitledBorderFilled(x, y, x + w, y + h, title_, toolkit::BRD_SIMPLE, s, t);
  // The right edge stands on column x + w, so the inside is x + 1 to x + w - 1: with w = 10 that
  // is 9 columns.
  const int64_t innerW = w - 1;
  int64_t row = y + 1;
  for (const std::string& line : lines_) {
    if (row >= y + h) break;
    toolkit::DrawText(x + 1, row++, std::string_view(line).substr(0, static_cast<size_t>(std::max<int64_t>(innerW, 0))),
                      s, t);
  }
  if (!image_ || image_->Empty() || form_ == GraphicsForm::Off) return;
  // row now stands below the last header line drawn. With y = 0, h = 10 and two header lines it is
  // 3, which leaves rows 3 to 9, 7 in all.
  const int64_t roomRows = y + h - row;
  if (innerW <= 0 || roomRows <= 0) return;
  const bool pixelForm = form_ == GraphicsForm::Kitty || form_ == GraphicsForm::Iterm || form_ == GraphicsForm::Sixel;
  // Symbols take a cell as two of its halves high: the block characters' own shape.
  const auto [cellW, cellH] = pixelForm ? cellPixels_ : std::pair<int, int>{1, 2};
  // A 400 x 200 picture in 40 x 20 free cells of 10 x 20 pixels gets 40 x 10 cells.
  const auto [cols, rows] = FitPicture(image_->width, image_->height, innerW, roomRows, cellW, cellH);
  if (cols <= 0 || rows <= 0) return;
  // Centred across the pane only; the top row stays right under the header.
  const Area area{x + 1 + (innerW - cols) / 2, row, cols, rows};

  if (pixelForm && renderError_.empty()) {
    // Only a new size needs a new render. The sequence draws from the cursor, so a picture that
    // merely moved keeps it.
    if (area.cols != sequenceArea_.cols || area.rows != sequenceArea_.rows || sequence_.empty()) {
      auto seq = RenderPixels(*image_, form_, cols, rows, cellW, cellH);
      if (seq && seq->size() > kMaxGraphicsBytes) {
        seq = Fail(ErrorKind::CheckFailed, "picture too large to send: " + std::to_string(seq->size()) + " bytes");
      }
      if (!seq) {
        // The error stays until SetMessage or SetPicture clears it, so later draws go straight to
        // the symbols instead of rendering again each time.
        renderError_ = seq.error().message;
      } else {
        sequence_ = std::move(*seq);
      }
      pending_ = true;
    }
    // Catches a move without a change of size; the comparison has to come before sequenceArea_ is
    // overwritten.
    if (area != sequenceArea_) pending_ = true;
    sequenceArea_ = area;
    area_ = area;
    if (renderError_.empty()) return;  // the cells stay blank under the picture
  }
  // The symbols form, or the fallback of a pixel form that could not be sent.
  const auto [symW, symH] = FitPicture(image_->width, image_->height, innerW, roomRows, 1, 2);
  // Fitted anew, because the terminal's real cell may not be twice as high as wide and the symbols
  // can then need another size than the pixels did.
  const Area symArea{x + 1 + (innerW - symW) / 2, row, symW, symH};
  // Size is the whole cache key: a new picture or colour setting arrives through SetPicture, which
  // empties symbols_.
  if (symbols_.cols != symW || symbols_.rows != symH) symbols_ = RenderSymbols(*image_, symW, symH, colour_);
  area_ = symArea;
  for (int64_t r = 0; r < symbols_.rows; ++r) {
    for (int64_t c = 0; c < symbols_.cols; ++c) {
      const SymbolCell& cell = symbols_.At(c, r);
      const CellStyle cs = colour_ ? CellStyle(cell.fg, cell.bg) : style;
      t.SetContent(symArea.x + c, symArea.y + r, cell.ch, {}, cs);
    }
  }
}

}  // namespace kelpo
