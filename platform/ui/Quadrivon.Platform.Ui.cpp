/*
 * Window-scroll arithmetic and the Escape rule of dialogs, written once for use by different
 * backends. A scroll has two halves taking the same area and offsets: one shifts pixels already
 * painted, the other shifts the region still waiting for paint, so stale pixels stay marked at
 * their new place. No state is kept between calls.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Quadrivon.Platform.Ui.hpp"

namespace Quadrivon::Platform {

void MoveImagePixels(cairo_surface_t* AImage, const TUiRect& AArea, int32_t ADx, int32_t ADy) {
  if (!AImage || cairo_surface_get_type(AImage) != CAIRO_SURFACE_TYPE_IMAGE) return;
  const cairo_format_t format = cairo_image_surface_get_format(AImage);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return;
  const int32_t width = cairo_image_surface_get_width(AImage), height = cairo_image_surface_get_height(AImage);
  const TUiRect area{std::max(AArea.Left, 0), std::max(AArea.Top, 0), std::min(AArea.Right, width),
                     std::min(AArea.Bottom, height)};
  // A shift as long as the area keeps no pixel in it; past this test the rows and columns below
  // are positive.
  if (area.Empty() || std::abs(ADx) >= area.Width() || std::abs(ADy) >= area.Height()) return;
  cairo_surface_flush(AImage);
  unsigned char* data = cairo_image_surface_get_data(AImage);
  const ptrdiff_t stride = cairo_image_surface_get_stride(AImage);
  if (!data) return;
  // The rows and columns that stay inside the area, copied in the order that never reads a pixel
  // already overwritten.
  const int32_t rows = area.Height() - std::abs(ADy), columns = area.Width() - std::abs(ADx);
  // With Left 10, Right 110 and ADx -30, 70 columns go from x 40 to x 10; ADx 30 takes them from
  // 10 to 40.
  const int32_t fromX = ADx >= 0 ? area.Left : area.Left - ADx, toX = fromX + ADx;
  const int32_t fromY = ADy >= 0 ? area.Top : area.Top - ADy, toY = fromY + ADy;
  const size_t bytes = static_cast<size_t>(columns) * 4;
  auto copyRow = [&](int32_t AIndex) {
    // With ADy 0 a row can overlap its own target, hence memmove.
    std::memmove(data + (toY + AIndex) * stride + toX * 4, data + (fromY + AIndex) * stride + fromX * 4, bytes);
  };
  if (ADy > 0)
    for (int32_t i = rows - 1; i >= 0; --i) copyRow(i);
  else
    for (int32_t i = 0; i < rows; ++i) copyRow(i);
  cairo_surface_mark_dirty(AImage);
}

void MoveDirtyRegion(cairo_region_t* ARegion, const TUiRect& AArea, int32_t ADx, int32_t ADy) {
  if (!ARegion || AArea.Empty()) return;
  const cairo_rectangle_int_t area{AArea.Left, AArea.Top, AArea.Width(), AArea.Height()};
  // The part inside the area moves and is cut to it.
  cairo_region_t* inside = cairo_region_copy(ARegion);
  cairo_region_intersect_rectangle(inside, &area);
  // Taken out before the moved copy is added, or the old place would stay marked too.
  cairo_region_subtract_rectangle(ARegion, &area);
  cairo_region_translate(inside, ADx, ADy);
  cairo_region_intersect_rectangle(inside, &area);
  cairo_region_union(ARegion, inside);
  cairo_region_destroy(inside);
  // What the move uncovers: the area less the area moved.
  cairo_region_t* uncovered = cairo_region_create_rectangle(&area);
  const cairo_rectangle_int_t moved{area.x + ADx, area.y + ADy, area.width, area.height};
  cairo_region_subtract_rectangle(uncovered, &moved);
  cairo_region_union(ARegion, uncovered);
  cairo_region_destroy(uncovered);
}

int32_t DialogEscapeAnswer(const std::vector<std::u16string>& AButtons) {
  // Cancel is sought among all buttons before No, so Yes, No, Cancel answers 2 and Yes, No answers
  // 1.
  for (const char16_t* caption : {u"Cancel", u"No"}) {
    const auto it = std::find(AButtons.begin(), AButtons.end(), caption);
    if (it != AButtons.end()) return static_cast<int32_t>(it - AButtons.begin());
  }
  return AButtons.size() == 1 ? 0 : -1;
}

}  // namespace Quadrivon::Platform
