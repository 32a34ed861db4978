// Rendering pictures with libchafa.
#include "widgets/image_render.h"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelpo {
namespace {

struct ConfigDeleter {
  void operator()(ChafaCanvasConfig* c) const { chafa_canvas_config_unref(c); }
};
struct CanvasDeleter {
  void operator()(ChafaCanvas* c) const { chafa_canvas_unref(c); }
};
struct SymbolMapDeleter {
  void operator()(ChafaSymbolMap* m) const { chafa_symbol_map_unref(m); }
};
using ConfigPtr = std::unique_ptr<ChafaCanvasConfig, ConfigDeleter>;
using CanvasPtr = std::unique_ptr<ChafaCanvas, CanvasDeleter>;

// The largest side, in pixels, of a picture sent in a pixel form.
constexpr int64_t kMaxPixelSide = 4096;
constexpr double kMaxScaledPixels = 2'000'000;

CanvasPtr Draw(ChafaCanvasConfig* config, const RgbaImage& image) {
  // chafa would spread a picture over a thread pool of its own, started and left running
  // behind the program's back; a picture is drawn once a size, on the calling thread.
  chafa_set_n_threads(1);
  CanvasPtr canvas(chafa_canvas_new(config));
  chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, image.pixels.data(),
                               static_cast<gint>(image.width), static_cast<gint>(image.height),
                               static_cast<gint>(image.width * 4));
  return canvas;
}

}  // namespace

std::pair<int64_t, int64_t> FitPicture(int64_t width, int64_t height, int64_t cols, int64_t rows,
                                       int cellW, int cellH) {
  if (width <= 0 || height <= 0 || cols <= 0 || rows <= 0 || cellW <= 0 || cellH <= 0) return {0, 0};
  // The picture's width in cells were it as tall as the area.
  const double aspect = static_cast<double>(width) / static_cast<double>(height) *
                        static_cast<double>(cellH) / static_cast<double>(cellW);
  int64_t outCols = cols;
  auto outRows = static_cast<int64_t>(static_cast<double>(cols) / aspect + 0.5);
  if (outRows > rows) {
    outRows = rows;
    outCols = static_cast<int64_t>(static_cast<double>(rows) * aspect + 0.5);
  }
  return {std::clamp<int64_t>(outCols, 1, cols), std::clamp<int64_t>(outRows, 1, rows)};
}

SymbolPicture RenderSymbols(const RgbaImage& image, int64_t cols, int64_t rows, bool colour) {
  SymbolPicture out;
  if (image.Empty() || cols <= 0 || rows <= 0) return out;
  out.cols = cols;
  out.rows = rows;
  ConfigPtr config(chafa_canvas_config_new());
  chafa_canvas_config_set_geometry(config.get(), static_cast<gint>(cols), static_cast<gint>(rows));
  chafa_canvas_config_set_pixel_mode(config.get(), CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_canvas_mode(config.get(), colour ? CHAFA_CANVAS_MODE_TRUECOLOR : CHAFA_CANVAS_MODE_FGBG);
  // Block and shape characters one column wide, which every terminal font draws.
  std::unique_ptr<ChafaSymbolMap, SymbolMapDeleter> symbols(chafa_symbol_map_new());
  chafa_symbol_map_add_by_tags(symbols.get(), static_cast<ChafaSymbolTags>(
      CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE | (colour ? 0 : CHAFA_SYMBOL_TAG_STIPPLE)));
  chafa_symbol_map_remove_by_tags(symbols.get(), CHAFA_SYMBOL_TAG_WIDE);
  chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
  CanvasPtr canvas = Draw(config.get(), image);
  out.cells.resize(static_cast<size_t>(cols * rows));
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      SymbolCell& cell = out.cells[static_cast<size_t>(r * cols + c)];
      const gunichar ch = chafa_canvas_get_char_at(canvas.get(), static_cast<gint>(c), static_cast<gint>(r));
      cell.ch = ch == 0 ? U' ' : static_cast<char32_t>(ch);
      if (!colour) continue;
      gint fg = -1, bg = -1;
      chafa_canvas_get_raw_colors_at(canvas.get(), static_cast<gint>(c), static_cast<gint>(r), &fg, &bg);
      // A transparent part keeps the terminal's own background.
      cell.fg = fg < 0 ? Color::Default() : Color::Rgb(static_cast<uint32_t>(fg));
      cell.bg = bg < 0 ? Color::Default() : Color::Rgb(static_cast<uint32_t>(bg));
    }
  }
  return out;
}

Result<std::string> RenderPixels(const RgbaImage& image, GraphicsForm form, int64_t cols, int64_t rows,
                                 int cellW, int cellH) {
  ChafaPixelMode mode = CHAFA_PIXEL_MODE_SYMBOLS;
  switch (form) {
    case GraphicsForm::Kitty: mode = CHAFA_PIXEL_MODE_KITTY; break;
    case GraphicsForm::Iterm: mode = CHAFA_PIXEL_MODE_ITERM2; break;
    case GraphicsForm::Sixel: mode = CHAFA_PIXEL_MODE_SIXELS; break;
    case GraphicsForm::Symbols:
    case GraphicsForm::Off: return Fail(ErrorKind::InvalidInput, "not a pixel form");
  }
  if (image.Empty() || cols <= 0 || rows <= 0) return Fail(ErrorKind::InvalidInput, "no room for the picture");
  // Cells so many that the picture would pass the largest side get smaller in pixels.
  cellW = static_cast<int>(std::clamp<int64_t>(cellW, 1, kMaxPixelSide / cols));
  cellH = static_cast<int>(std::clamp<int64_t>(cellH, 1, kMaxPixelSide / rows));
  // kitty and iTerm2 scale a picture to the cells it is placed on, so one of at most
  // kMaxScaledPixels is sent (its RGBA bytes in base64 stay near 11 MB); sixel draws its
  // pixels as they are.
  const double pixels = static_cast<double>(cols * cellW) * static_cast<double>(rows * cellH);
  if (form != GraphicsForm::Sixel && pixels > kMaxScaledPixels) {
    const double shrink = std::sqrt(kMaxScaledPixels / pixels);
    cellW = std::max(1, static_cast<int>(cellW * shrink));
    cellH = std::max(1, static_cast<int>(cellH * shrink));
  }
  if (cellW < 1 || cellH < 1) return Fail(ErrorKind::InvalidInput, "no room for the picture");
  ConfigPtr config(chafa_canvas_config_new());
  chafa_canvas_config_set_geometry(config.get(), static_cast<gint>(cols), static_cast<gint>(rows));
  chafa_canvas_config_set_cell_geometry(config.get(), cellW, cellH);
  chafa_canvas_config_set_pixel_mode(config.get(), mode);
  chafa_canvas_config_set_canvas_mode(config.get(), CHAFA_CANVAS_MODE_TRUECOLOR);
  CanvasPtr canvas = Draw(config.get(), image);
  // The sequences themselves come from chafa's general table, not the terminal's entry.
  ChafaTermInfo* info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  GString* printed = chafa_canvas_print(canvas.get(), info);
  chafa_term_info_unref(info);
  std::string out(printed->str, printed->len);
  g_string_free(printed, TRUE);
  return out;
}

}  // namespace kelpo
