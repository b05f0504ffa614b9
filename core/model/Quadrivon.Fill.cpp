/*
 * Extends a block of cells up, down, left or right and records the result as one undoable edit.
 * The direction comes from comparing source and target; a frame then turns that direction into
 * lines and positions, so one loop serves all four cases. Each line is read from the sheet and
 * continued on its own, as a number series or a repeated pattern, into parallel lists of old and
 * new snapshots. Nothing is written while these lists grow: rows hidden by a filter are dropped
 * from both, and only then does the undo manager execute the edit.
 */
#include "Quadrivon.Fill.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

// Compared with the whole target, source cells included.
constexpr int64_t MaxFillCells = 100000;
// Absolute allowance for rounding: 0.3 - 0.2 and 0.2 - 0.1 differ in their last bits but count as
// the same rise.
constexpr double SeriesTolerance = 1e-9;

// A fill seen along its axis: lines across it (columns of a vertical fill, rows of a horizontal
// one) and positions along it (rows, columns).
struct TFillFrame {
  bool Vertical = true;
  bool Forward = true;  // down or right
  int32_t LineFirst = 0, LineLast = 0;
  int32_t SourceFirst = 0, SourceLast = 0;  // positions of the source
  int32_t VisitFirst = 0, VisitLast = 0;    // positions to fill, in visiting order, inside the sheet

  // TCellAddress::Create takes the column first, so the line leads in a vertical fill and the
  // position leads in a horizontal one.
  TCellAddress At(int32_t ALine, int32_t APos) const noexcept {
    return Vertical ? TCellAddress::Create(ALine, APos) : TCellAddress::Create(APos, ALine);
  }
  int32_t Step() const noexcept { return Forward ? 1 : -1; }
  int32_t SourceCount() const noexcept { return SourceLast - SourceFirst + 1; }
  // An empty span has its ends crossed: a source ending on the last row and filled down gets
  // VisitFirst one past VisitLast.
  bool HasVisits() const noexcept { return Forward ? VisitFirst <= VisitLast : VisitFirst >= VisitLast; }
};

// Expects normalized ranges and a real direction; mfdNone would pass for a leftward fill. Only the
// far end is clipped to the sheet, since the near end always adjoins the source.
TFillFrame MakeFrame(const TCellRange& ASource, const TCellRange& ATarget, TQuadrivonFillDirection ADirection) {
  TFillFrame f;
  f.Vertical = ADirection == mfdDown || ADirection == mfdUp;
  f.Forward = ADirection == mfdDown || ADirection == mfdRight;
  const int32_t limit = f.Vertical ? MaxRows : MaxColumns;
  f.LineFirst = f.Vertical ? ASource.StartCol : ASource.StartRow;
  f.LineLast = f.Vertical ? ASource.EndCol : ASource.EndRow;
  f.SourceFirst = f.Vertical ? ASource.StartRow : ASource.StartCol;
  f.SourceLast = f.Vertical ? ASource.EndRow : ASource.EndCol;
  if (f.Forward) {
    f.VisitFirst = f.SourceLast + 1;
    f.VisitLast = std::min(f.Vertical ? ATarget.EndRow : ATarget.EndCol, limit);
  } else {
    f.VisitFirst = f.SourceFirst - 1;
    f.VisitLast = std::max(f.Vertical ? ATarget.StartRow : ATarget.StartCol, 1);
  }
  return f;
}

struct TSeries {
  bool Valid = false;
  double First = 0.0;
  double Step = 0.0;
};

// Takes the cells of one line in ascending position. A single cell that is not a number, blanks
// included, leaves the result invalid, and the line is then copied as a pattern. For 1, 2, 4 the
// step starts at 1, the rise of 2 differs, and the step becomes (4 - 1) / 2 = 1.5.
TSeries FindSeries(const std::vector<TCell>& ACells) {
  TSeries s;
  if (ACells.size() < 2) return s;
  for (const TCell& c : ACells)
    if (c.Value.Kind != cvkNumber) return s;
  s.First = ACells[0].Value.Number;
  s.Step = ACells[1].Value.Number - s.First;
  // Where the rise changes, the step becomes the average rise from the first cell.
  for (std::size_t i = 2; i < ACells.size(); ++i) {
    const double diff = ACells[i].Value.Number - ACells[i - 1].Value.Number;
    if (std::fabs(diff - s.Step) > SeriesTolerance)
      s.Step = (ACells[i].Value.Number - s.First) / static_cast<double>(i);
  }
  s.Valid = true;
  return s;
}

// AK counts positions from the first source cell and is negative before it. With 10 and 20 as
// source, AK = 2 gives 30 and AK = -1 gives 0. Everything not reset here, such as formatting,
// carries over from the edge cell.
TCell SeriesCell(const TCell& AEdge, const TSeries& ASeries, int64_t AK) {
  TCell cell = AEdge;
  cell.Value = TCellValue::FromNumber(ASeries.First + ASeries.Step * static_cast<double>(AK));
  cell.CachedValue = TCellValue();
  cell.HasCachedValue = false;
  cell.RichText.clear();
  cell.ArrayArea = TArrayFormulaArea();
  return cell;
}

TCell CopiedCell(const TCell& ASource, const TFillFrame& AFrame, int32_t AShift) {
  TCell cell = ASource;
  cell.ArrayArea = TArrayFormulaArea();  // a copy of a block's formula stands alone
  if (cell.Value.Kind != cvkFormula) return cell;
  // Only the axis of the fill shifts references; the other offset stays 0.
  if (!cell.Value.Formula.empty()) {
    const int32_t dcol = AFrame.Vertical ? 0 : AShift;
    const int32_t drow = AFrame.Vertical ? AShift : 0;
    cell.Value = TCellValue::FromFormula(OffsetSharedFormula(cell.Value.Formula.View(), dcol, drow));
  }
  // The cached result belongs to the source cell's position, not to the copy's.
  cell.ClearCachedResult();
  return cell;
}

void FillLine(const TWorksheet& ASheet, const TFillFrame& AFrame, int32_t ALine, bool ACopyOnly,
              std::vector<TCellSnapshot>& AOld, std::vector<TCellSnapshot>& ANew) {
  std::vector<TCell> source;
  for (int32_t p = AFrame.SourceFirst; p <= AFrame.SourceLast; ++p)
    source.push_back(ASheet.GetCell(AFrame.At(ALine, p)));
  const TSeries series = ACopyOnly ? TSeries{} : FindSeries(source);
  // The source cell nearest the filled positions lends its other properties to a series.
  const TCell& edge = AFrame.Forward ? source.back() : source.front();
  const int64_t h = AFrame.SourceCount();
  for (int32_t p = AFrame.VisitFirst; AFrame.Forward ? p <= AFrame.VisitLast : p >= AFrame.VisitLast;
       p += AFrame.Step()) {
    const TCellAddress at = AFrame.At(ALine, p);
    const int64_t k = int64_t{p} - AFrame.SourceFirst;
    AOld.push_back({at, ASheet.GetCell(at)});
    if (series.Valid) {
      ANew.push_back({at, SeriesCell(edge, series, k)});
      continue;
    }
    // The remainder of a negative number is negative in C++, hence the added h. With source rows 5
    // to 7, row 4 has k = -1 and index 2, so it copies row 7 with a shift of -3; row 8 has k = 3
    // and index 0, so it copies row 5 with a shift of 3.
    const int64_t index = ((k % h) + h) % h;  // the pattern keeps its phase in both directions
    const auto from = static_cast<int32_t>(AFrame.SourceFirst + index);
    ANew.push_back({at, CopiedCell(source[static_cast<std::size_t>(index)], AFrame, p - from)});
  }
}

// Leaves out the cells of the rows a filter hides (ARows ascending): a fill writes the rows shown,
// each as it would were every row shown. AOld and ANew run in step.
void KeepShownRows(const std::vector<int32_t>& ARows, std::vector<TCellSnapshot>& AOld,
                   std::vector<TCellSnapshot>& ANew) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ANew.size(); ++i) {
    if (std::binary_search(ARows.begin(), ARows.end(), ANew[i].Address.Row)) continue;
    // Avoids moving a snapshot onto itself while nothing has been dropped yet.
    if (kept != i) {
      AOld[kept] = std::move(AOld[i]);
      ANew[kept] = std::move(ANew[i]);
    }
    ++kept;
  }
  AOld.resize(kept);
  ANew.resize(kept);
}

bool SourceRefused(const TCellRange& ASource) noexcept {
  if (ASource.StartCol < 1 || ASource.StartRow < 1) return true;
  if (ASource.EndCol > MaxColumns || ASource.EndRow > MaxRows) return true;
  const bool allColumns = ASource.StartCol == 1 && ASource.EndCol >= MaxColumns;
  const bool allRows = ASource.StartRow == 1 && ASource.EndRow >= MaxRows;
  return allColumns || allRows;
}

int64_t CellCount(const TCellRange& ARange) noexcept {
  return (int64_t{ARange.EndCol} - ARange.StartCol + 1) * (int64_t{ARange.EndRow} - ARange.StartRow + 1);
}

// The cells a fill writes, as a range.
TCellRange WrittenRange(const TFillFrame& AFrame) noexcept {
  // An upward or leftward fill visits from high to low, so the ends are sorted first. Call this
  // only when HasVisits is true: sorting crossed ends would turn an empty span into a real range.
  const int32_t lo = std::min(AFrame.VisitFirst, AFrame.VisitLast), hi = std::max(AFrame.VisitFirst, AFrame.VisitLast);
  return AFrame.Vertical ? TCellRange::Create(AFrame.LineFirst, lo, AFrame.LineLast, hi)
                         : TCellRange::Create(lo, AFrame.LineFirst, hi, AFrame.LineLast);
}

}  // namespace

// Equal ranges match on columns and give mfdNone. If the target grows at both ends, down wins over
// up and right over left.
TQuadrivonFillDirection QuadrivonFillDirectionOf(const TCellRange& ASource, const TCellRange& ATarget) noexcept {
  const TCellRange s = ASource.Normalize();
  const TCellRange t = ATarget.Normalize();
  if (s.StartCol == t.StartCol && s.EndCol == t.EndCol) {
    if (t.EndRow > s.EndRow) return mfdDown;
    if (t.StartRow < s.StartRow) return mfdUp;
    return mfdNone;
  }
  if (s.StartRow != t.StartRow || s.EndRow != t.EndRow) return mfdNone;
  if (t.EndCol > s.EndCol) return mfdRight;
  if (t.StartCol < s.StartCol) return mfdLeft;
  return mfdNone;
}

TCellRange QuadrivonComputeFillDest(const TCellRange& ASource, int32_t APointerCol, int32_t APointerRow) noexcept {
  const TCellRange s = ASource.Normalize();
  const int32_t col = std::clamp(APointerCol, 1, MaxColumns);
  const int32_t row = std::clamp(APointerRow, 1, MaxRows);
  // Distance outside the source's columns, 0 within them; dy does the same for rows. For source
  // B2:C3 and a pointer at F5, dx = 3 and dy = 2, so the result is B2:F3.
  const int64_t dx = col > s.EndCol ? int64_t{col} - s.EndCol : col < s.StartCol ? int64_t{s.StartCol} - col : 0;
  const int64_t dy = row > s.EndRow ? int64_t{row} - s.EndRow : row < s.StartRow ? int64_t{s.StartRow} - row : 0;
  TCellRange d = s;
  if (dx == 0 && dy == 0) return d;
  // The chosen axis has a distance above 0, so the pointer lies outside the source there and the
  // assignment can only extend the range.
  if (dy < dx) (col < s.StartCol ? d.StartCol : d.EndCol) = col;
  else (row < s.StartRow ? d.StartRow : d.EndRow) = row;
  return d;
}

bool QuadrivonApplyFill(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, const TCellRange& ASource,
                        const TCellRange& ATarget, bool ACopyOnly, std::u16string_view ADescription) {
  if (!AWorkbook || !ASheet || AWorkbook->GetSheet(ASheetIndex) != ASheet) return false;
  const TCellRange source = ASource.Normalize();
  const TCellRange target = ATarget.Normalize();
  const TQuadrivonFillDirection direction = QuadrivonFillDirectionOf(source, target);
  if (direction == mfdNone || SourceRefused(source) || CellCount(target) > MaxFillCells) return false;
  const TFillFrame frame = MakeFrame(source, target, direction);
  // HasVisits must come first, as WrittenRange is meaningless for an empty span.
  if (!frame.HasVisits() || ASheet->RangeCutsArrayFormula(WrittenRange(frame))) return false;
  std::vector<TCellSnapshot> oldCells, newCells;
  const auto visits = static_cast<std::size_t>(std::abs(int64_t{frame.VisitLast} - frame.VisitFirst) + 1);
  oldCells.reserve(visits * static_cast<std::size_t>(frame.LineLast - frame.LineFirst + 1));
  newCells.reserve(oldCells.capacity());
  for (int32_t line = frame.LineFirst; line <= frame.LineLast; ++line)
    FillLine(*ASheet, frame, line, ACopyOnly, oldCells, newCells);
  // Filtering comes after the lines are computed, so hidden rows still count in a series or
  // pattern.
  if (const std::vector<int32_t> hidden = ASheet->FilterHiddenRowsIn(target); !hidden.empty())
    KeepShownRows(hidden, oldCells, newCells);
  // With every filled row hidden, no empty step reaches the undo history.
  if (newCells.empty()) return false;
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TMultiCellEditCommand>(
      AWorkbook, ASheetIndex, std::move(oldCells), std::move(newCells), ADescription));
  AWorkbook->MarkModified();
  return true;
}

// Builds the same frame as QuadrivonApplyFill, so both agree on array blocks. Source and size
// limits are not tested here, so false does not mean the fill will be accepted.
bool QuadrivonFillCutsArrayFormula(const TWorksheet& ASheet, const TCellRange& ASource, const TCellRange& ATarget) {
  const TCellRange source = ASource.Normalize();
  const TCellRange target = ATarget.Normalize();
  const TQuadrivonFillDirection direction = QuadrivonFillDirectionOf(source, target);
  if (direction == mfdNone) return false;
  const TFillFrame frame = MakeFrame(source, target, direction);
  return frame.HasVisits() && ASheet.RangeCutsArrayFormula(WrittenRange(frame));
}

}  // namespace Quadrivon
