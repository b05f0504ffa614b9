#pragma once
// The fixed look the pivot engine gives a pivot table's output (whatever its style name says):
// the colours, ARGB. TPivotEngine::ApplyVisualStyle and SyncPivotCharts live in the .cpp.

#include <cstdint>

namespace Quadrivon {

constexpr uint32_t PivotHeaderFill = 0xFF5B9BD5u;
constexpr uint32_t PivotHeaderText = 0xFFFFFFFFu;
constexpr uint32_t PivotSubtotalFill = 0xFFDDEBF7u;
constexpr uint32_t PivotGrandTotalFill = 0xFFBDD7EEu;
constexpr uint32_t PivotBandFill = 0xFFF2F2F2u;
constexpr uint32_t PivotBorderColor = 0xFF8EA9DBu;

}  // namespace Quadrivon
