#pragma once
// Which pages of a sheet print something. The print engine cuts the printed range into column
// and row bands; a page (one column band by one row band) is emitted only when something on it
// would show on paper: a cell with a value, a fill or a border, a spilled value, a table's
// banding, a conditional fill that empty cells take, a drawing or a slicer. Pages of nothing but
// white paper, grid lines and headings are left out, the way spreadsheet programs skip blank
// pages inside the used range.
//
// Everything here is bounded by what the sheet holds and by the number of pages asked for, never
// by the number of cells or pages the range spans: a sheet whose only cell is XFD1048576 costs
// two pages, not millions of blank ones.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TQuadrivonStyleSheet;
class TWorksheet;

// Bands as (first, last) column or row indexes, ascending and not overlapping.
using TPrintBands = std::vector<std::pair<int32_t, int32_t>>;

// A page of the band grid: the index of its column band and of its row band.
struct TPrintBandPage {
  int32_t ColBand = 0;
  int32_t RowBand = 0;
  friend bool operator==(const TPrintBandPage&, const TPrintBandPage&) = default;
};

// The pages of the grid ACols x ARows that print something, in page order (across then down
// with AOverThenDown, else down then across), at most AMaxPages of them. ADrawings are the cells
// that the sheet's visible drawings and slicers cover. AStyles may be null.
std::vector<TPrintBandPage> PrintedBandPages(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles,
                                             const TPrintBands& ACols, const TPrintBands& ARows,
                                             const std::vector<TCellRange>& ADrawings, bool AOverThenDown,
                                             size_t AMaxPages);

// Whether the stored cell prints anything: a text, a fill, a border or a sparkline.
bool CellPrintsSomething(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, const TCellAddress& AAddress);

}  // namespace Quadrivon
