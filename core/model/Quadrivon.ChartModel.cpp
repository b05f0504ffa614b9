#include "Quadrivon.ChartModel.hpp"

namespace Quadrivon {

TSheetChartAxisInfo DefaultChartAxisInfo() noexcept {
  TSheetChartAxisInfo axis;
  axis.MajorTickMark = ctmOut;
  return axis;
}

}  // namespace Quadrivon
