/*
 * Supplies a starting axis record and decides gridline display from an axis's fields.
 */
#include "Quadrivon.ChartModel.hpp"

namespace Quadrivon {

TSheetChartAxisInfo DefaultChartAxisInfo() noexcept {
  TSheetChartAxisInfo axis;
  axis.MajorTickMark = ctmOut;
  return axis;
}

bool ChartValueAxisShowsGridlines(const TSheetChartAxisInfo& AAxis) noexcept {
  if (AAxis.MajorGridlines) return true;
  // MajorTickMark is left out, so an untouched DefaultChartAxisInfo result still gets gridlines.
  const bool described = AAxis.Font.Assigned || AAxis.HasMin || AAxis.HasMax || AAxis.Line.Mode != cpmDefault ||
                         !AAxis.AxPos.empty();
  return !described;
}

}  // namespace Quadrivon
