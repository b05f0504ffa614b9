/*
 * Places the outline level buttons and measures the group buttons. The two builders fill a
 * TOutlineLevelButtons from the viewport and the sheet's sizing, or leave it empty with Count 0.
 * LevelAt then answers clicks from those same fields, so the geometry has to be built before it is
 * asked.
 */
#include "Quadrivon.Grid.OutlineButtons.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Labels are single digits.
constexpr int32_t MaxLevelButtons = 9;
// How far outside a button a click still takes it, in pixels.
constexpr float ClickSlack = 2.0f;

}  // namespace

// A positive Count comes from the builders together with a positive Band, so the division is
// defined once the first test has passed.
int32_t TOutlineLevelButtons::LevelAt(float AX, float AY) const noexcept {
  if (Count <= 0) return 0;
  const double offset = Direction * ((Vertical ? AY : AX) - Start);
  // Clamping keeps a point just outside the first or last band on the nearest level, where the
  // slack may still accept it. With Start 0, Direction 1, Band 20 and Count 3, offset 45 gives
  // level 3 and offset -1 gives level 1.
  const int32_t level = static_cast<int32_t>(std::clamp(std::floor(offset / Band) + 1, 1.0, double(Count)));
  const bool inside =
      std::fabs(AX - CenterX(level)) <= Half + ClickSlack && std::fabs(AY - CenterY(level)) <= Half + ClickSlack;
  return inside ? level : 0;
}

TOutlineLevelButtons ColOutlineLevelButtons(const TGridViewport& AViewport, const TWorksheet& ASheet, int32_t ADPI) {
  TOutlineLevelButtons buttons;
  const int32_t count = std::min(ASheet.Sizing().OutlineColLevelButtonCount(), MaxLevelButtons);
  if (!(AViewport.FColHeaderTop > 0) || count <= 0) return buttons;
  const bool rtl = TGridViewport::SheetRightToLeft(&ASheet);
  const float rowHeaderLeft = AViewport.RowHeaderLeft(&ASheet);
  const float gutter = static_cast<float>(ASheet.Sizing().OutlineGutterPixels(ADPI));
  // Above the row numbers, beside the row levels' gutter.
  const float numLeft = rtl ? rowHeaderLeft : rowHeaderLeft + gutter;
  const float numRight = rtl ? rowHeaderLeft + AViewport.FHeaderWidth - gutter : rowHeaderLeft + AViewport.FHeaderWidth;
  buttons.Count = count;
  buttons.Vertical = true;
  buttons.Band = AViewport.FColHeaderTop / static_cast<float>(count);
  buttons.Cross = (numLeft + numRight) / 2;
  // The 5 pixel floor wins over both caps. A band of 20, a width of 40 and a pitch of 16 give
  // min(8.4, 7.2) = 7.2.
  buttons.Half = std::max(5.0f, std::min(std::min(buttons.Band, numRight - numLeft) * 0.42f,
                                         TRowColSizing::OutlineLevelPitch(ADPI) * 0.45f));
  return buttons;
}

TOutlineLevelButtons RowOutlineLevelButtons(const TGridViewport& AViewport, const TWorksheet& ASheet, int32_t ADPI) {
  TOutlineLevelButtons buttons;
  const int32_t count = std::min(ASheet.Sizing().OutlineLevelButtonCount(), MaxLevelButtons);
  const float gutter = static_cast<float>(ASheet.Sizing().OutlineGutterPixels(ADPI));
  if (!(gutter > 0) || count <= 0) return buttons;
  const bool rtl = TGridViewport::SheetRightToLeft(&ASheet);
  const float rowHeaderLeft = AViewport.RowHeaderLeft(&ASheet);
  const float gutterLeft = rtl ? rowHeaderLeft + AViewport.FHeaderWidth - gutter : rowHeaderLeft;
  const float colHeaderTop = AViewport.FColHeaderTop, headerHeight = AViewport.FHeaderHeight;
  buttons.Count = count;
  // Right to left, level 1 starts at the gutter's right edge and Direction -1 counts leftwards: a
  // gutter from 100 to 160 with three levels centres them at 150, 130 and 110.
  buttons.Start = rtl ? gutterLeft + gutter : gutterLeft;
  buttons.Direction = rtl ? -1.0f : 1.0f;
  buttons.Band = gutter / static_cast<float>(count);
  buttons.Cross = colHeaderTop + (headerHeight - colHeaderTop) / 2;
  buttons.Half = std::max(5.0f, std::min(buttons.Band, headerHeight - colHeaderTop - 4) * 0.42f);
  return buttons;
}

float OutlineGroupButtonHalf(int32_t ADPI) noexcept {
  const float pitch = static_cast<float>(TRowColSizing::OutlineLevelPitch(ADPI));
  // The integer division keeps the half whole: 96 DPI gives 14 / 2 = 7, 144 DPI gives 21 / 2 = 10.
  float half = std::max(1.0f, static_cast<float>(static_cast<int32_t>(std::lround(ADPI * 14.0 / 96.0)) / 2));
  // Leaves 4 pixels of the pitch free, down to a half of 4: a pitch of 16 turns 7 into 6.
  if (2 * half > pitch - 4) half = std::max(4.0f, (pitch - 4) / 2);
  return half;
}

}  // namespace Quadrivon
