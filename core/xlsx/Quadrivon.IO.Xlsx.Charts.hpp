#pragma once
// DrawingML chart parts: read into the chart model of a TSheetDrawing (plot groups, series with
// their caches and references, axes, title, legend, 3-D view, fills, strokes, fonts, manual
// layouts, per-point styles, and the palette and fonts of the chart style and colours parts),
// and written back from the model.
//
// Reading is tolerant: what is missing keeps the drawing's values, unknown elements are passed
// over, and only a part that is not well-formed XML raises (EXmlParseError). Sizes taken from a
// file are bounded: a cache or a per-point style array is never longer than ChartMaxPoints, and
// one chart holds at most ChartMaxTotalPoints cached values in all.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Theme.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

constexpr int32_t ChartMaxPoints = 1 << 20;
constexpr int64_t ChartMaxTotalPoints = int64_t(1) << 22;

// Fills ADrawing in place; a null drawing or empty bytes change nothing. ATheme may be null.
void ParseChartSpace(std::span<const uint8_t> AChartXml, TSheetDrawing* ADrawing, const TQuadrivonTheme* ATheme);
// The palette from the colours part and the fonts the chart part left open from the style part;
// either may be empty.
void ParseChartStyleParts(std::span<const uint8_t> AStyleXml, std::span<const uint8_t> AColorsXml,
                          TSheetDrawing* ADrawing, const TQuadrivonTheme* ATheme);

// The chart part of a drawing, written from its model in the chart schema's element order. A null
// drawing gives an empty column chart.
std::string BuildChartSpaceXml(const TSheetDrawing* ADrawing);

// The chart fields of two drawings agree: what the reader fills and the chart commands edit.
bool SameChartModel(const TSheetDrawing& A, const TSheetDrawing& B);

// Whether a chart part as read (AFresh, read anew from the kept part; changed here) says what
// AModel says but for the data its series read from cells: values, categories, x values, sizes,
// and names read from cells. Such a chart is written as read with its caches renewed.
bool SameChartButSeriesData(TSheetDrawing& AFresh, const TSheetDrawing& AModel);
// The chart part as read with the caches of every series source that names cells refilled: with
// ABook, from the cells themselves (read from AHomeSheet, the sheet that holds the chart): a
// point for each cell of the range, a value for each that shows one (a number, in a cache of
// numbers), and for a pivot chart the pivot table's grand totals left out; else, and for sources
// that read no range, from AModel's series (in plot and series order), where category caches of
// numbers are renewed only while every category still reads as a number. Everything else stands
// as read.
std::string ChartXmlWithSeriesData(std::span<const uint8_t> AChartXml, const TSheetDrawing& AModel,
                                   const TWorkbook* ABook = nullptr, const TWorksheet* AHomeSheet = nullptr);

// Kept chart bytes without the elements that point through relationships at other parts
// (embedded or external data, user shapes, header and footer pictures): a chart part written
// without those parts must not name them. Bytes without such elements come back unchanged.
std::string ChartXmlWithoutPartReferences(std::span<const uint8_t> AChartXml);

// Chart text whose manual layouts hold their positions and sizes within -1..1, as other programs
// require: a value outside is held at the nearer end, one that is no number is left out (the
// element goes). Text without such values comes back unchanged; AChanged (may be null) says
// whether any changed. Text that is not well-formed comes back as it is.
std::string ChartXmlWithLayoutsInRange(std::string_view AChartXml, bool* AChanged = nullptr);

}  // namespace Quadrivon
