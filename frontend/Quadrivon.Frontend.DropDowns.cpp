/*
 * Builds the cell drop-down menus, carries out the item picked from them and works out where their
 * buttons and lists lie. Each filter menu pairs with a choose function: the first tags values with
 * their index in a collected list, the second collects the list again and looks the tag up, so the
 * data should not change in between. Edits go through undo commands or the QuadrivonAI helpers.
 * Button geometry runs from the viewport's cell rectangle, cut to its pane, to the button inside
 * it, and hit testing asks for that same rectangle.
 */
#include "Quadrivon.Frontend.DropDowns.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.Layout.hpp"
#include "Quadrivon.Pivot.Compute.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

std::vector<std::u16string> ValidationDropItems(const TWorkbook& AWorkbook, const TWorksheet& ASheet, int32_t ACol,
                                                int32_t ARow) {
  TDataValidationRule rule;
  // A list rule that hides its drop-down gives an empty result, just like a cell without a rule,
  // so a caller cannot tell the two apart.
  if (!ASheet.Validations().FindRuleAt(ACol, ARow, rule) || rule.ValidationType != dvtList || rule.HideDropDown)
    return {};
  return ValidationListItems(AWorkbook, AWorkbook.IndexOfSheet(&ASheet), rule.Formula1, ACol, ARow)
      .value_or(std::vector<std::u16string>{});
}

bool PickValidationItem(TWorkbook& AWorkbook, int32_t ASheetIndex, const TCellAddress& AAddress,
                        std::u16string_view AValue, const TEditPermissions& APermissions,
                        std::u16string* ARefusal) {
  TWorksheet* sheet = AWorkbook.GetSheet(ASheetIndex);
  if (!sheet || !EditCommandAllowed(ecValidationPick, APermissions)) return false;
  // The locked flag counts only while the sheet is protected; on an unprotected sheet a locked
  // cell can still be picked into.
  if (sheet->Protected() && sheet->ResolveFormat(AAddress, &AWorkbook.StyleSheet()).Locked) return false;
  // This is the one refusal that writes a message; the two above return with ARefusal as the
  // caller passed it.
  if (TGridController::ChangesPartOfArray(*sheet, AAddress, AValue)) {
    if (ARefusal) *ARefusal = ArrayPartRefusalMessage;
    return false;
  }
  const TCell before = sheet->GetCell(AAddress);
  // Starting from a copy carries over whatever the cell holds besides the value, rich text and
  // cached result replaced below.
  TCell after = before;
  after.Value = TCellValue::FromText(AValue);
  // Rich text and the cached result describe the old content and would contradict the new value if
  // they stayed.
  after.RichText.clear();
  after.ClearCachedResult();
  // Up to here the sheet is only read. The command receives both states of the cell, so undo has
  // the old one to go back to.
  AWorkbook.UndoManager().ExecuteCommand(
      std::make_shared<TCellEditCommand>(&AWorkbook, ASheetIndex, AAddress, before, after));
  return true;
}

std::vector<TDropItem> AutoFilterDropItems(const TWorkbook& AWorkbook, const TWorksheet& ASheet, int32_t ACol,
                                           int32_t ARow) {
  const TSheetAutoFilter* filter = ASheet.FilterWithButtonAt(ACol, ARow);
  if (!filter) return {};
  // Separators carry tag 0, which is also the tag of the first value. Only the caption "-" tells
  // them apart, so a separator's tag must not be passed on as a choice.
  std::vector<TDropItem> items = {{u"Sort A to Z", DropSortAscending},
                                  {u"Sort Z to A", DropSortDescending},
                                  {u"-", 0},
                                  {u"Clear Filter", DropClearFilter},
                                  {u"-", 0}};
  std::vector<std::u16string> values;
  filter->CollectUniqueValues(&ASheet, &AWorkbook.StyleSheet(), ACol, values);
  // The tag is the index in the full list, and the limit cuts only the tail: of 100 values, those
  // with tags 0 to 40 are offered and still point at the right entries.
  for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(MaxDropValues); ++i)
    items.push_back({values[i].empty() ? u"(Blanks)" : values[i], static_cast<int32_t>(i)});
  return items;
}

bool ChooseAutoFilterItem(TWorkbook& AWorkbook, int32_t ASheetIndex, int32_t ACol, int32_t ARow, int32_t ATag,
                          const TEditPermissions& APermissions, std::u16string* ARefusal) {
  TWorksheet* sheet = AWorkbook.GetSheet(ASheetIndex);
  // Without the content permission the lookup is skipped, so a missing sheet, a missing permission
  // and a missing button all end in the same return below.
  TSheetAutoFilter* found = sheet && APermissions.Content ? sheet->FilterWithButtonAt(ACol, ARow) : nullptr;
  if (!found) return false;
  TSheetAutoFilter& filter = *found;
  const TQuadrivonStyleSheet* styles = &AWorkbook.StyleSheet();
  if (ATag == DropSortAscending || ATag == DropSortDescending) {
    const TCellRange range = filter.DataSortRange(&sheet->Tables());
    // A sort that would change part of a legacy array formula's block is refused whole.
    const std::u16string result = QuadrivonAISortRange(&AWorkbook, ASheetIndex, sheet, styles, range.ToA1(), ACol,
                                                       ATag == DropSortAscending, true);
    // The helper tells failure through its text: the seven characters of the prefix are cut off,
    // so the caller receives only the reason.
    if (result.starts_with(u"Error: ")) {
      if (ARefusal) *ARefusal = result.substr(7);
      return false;
    }
  } else if (ATag == DropClearFilter) {
    // Clearing and applying share one callback so that they are recorded together; clearing alone
    // would leave the shown rows as the old filter set them.
    QuadrivonAIRecordFilterChange(&AWorkbook, ASheetIndex, sheet, u"Clear filter", [&] {
      filter.ClearColumn(ACol);
      filter.Apply(sheet, styles);
    });
  } else {
    QuadrivonAIRecordFilterChange(&AWorkbook, ASheetIndex, sheet, u"Filter", [&] {
      std::vector<std::u16string> values;
      filter.CollectUniqueValues(sheet, styles, ACol, values);
      // The index is checked against the list as it is now. One past its end selects nothing new,
      // and the filter is applied again as it stands.
      if (ATag >= 0 && static_cast<std::size_t>(ATag) < values.size())
        filter.SetColumnValues(ACol, {values[ATag]}, false);
      filter.Apply(sheet, styles);
    });
  }
  AWorkbook.MarkModified();
  return true;
}

std::vector<TDropItem> PivotFilterDropItems(const TWorkbook& AWorkbook, const TWorksheet& ASheet, int32_t ACol,
                                            int32_t ARow) {
  TPivotTable* pivot = nullptr;
  int32_t field = -1, value = -1;
  if (!TPivotEngine::ResolveFilterTarget(&ASheet, ACol, ARow, pivot, field, value) || !pivot) return {};
  std::vector<TDropItem> items{{u"Sort A to Z", DropSortAscending}, {u"Sort Z to A", DropSortDescending}};
  // A target without a field can only be sorted: clearing and the item list both need a field
  // index.
  if (field < 0) return items;
  items.push_back({u"-", 0});
  items.push_back({u"Clear Filter", DropClearFilter});
  items.push_back({u"-", 0});
  TTextArray captions;
  TPivotEngine::CollectFieldItems(&AWorkbook, pivot, field, captions);
  // A blank item may arrive as an empty caption or as the caption pivots give an empty cell value.
  // Both show as "(Blanks)", while the tag still leads back to the original caption when the item
  // is chosen.
  const std::u16string blank = PivotItemCaption(TCellValue());
  for (std::size_t i = 0; i < captions.size() && i < static_cast<std::size_t>(MaxDropValues); ++i)
    items.push_back({captions[i].empty() || captions[i] == blank ? std::u16string(u"(Blanks)") : captions[i],
                     static_cast<int32_t>(i)});
  return items;
}

bool ChoosePivotFilterItem(TWorkbook& AWorkbook, int32_t ASheetIndex, int32_t ACol, int32_t ARow, int32_t ATag,
                           const TEditPermissions& APermissions) {
  TWorksheet* sheet = AWorkbook.GetSheet(ASheetIndex);
  if (!sheet || !APermissions.Content) return false;
  TPivotTable* pivot = nullptr;
  int32_t field = -1, value = -1;
  if (!TPivotEngine::ResolveFilterTarget(sheet, ACol, ARow, pivot, field, value) || !pivot) return false;
  // The old state is kept beside a new one that starts as its copy. The branches below change only
  // the copy, and the pivot itself is left alone until the command runs.
  const int32_t oldSortField = pivot->SortFieldIndex(), oldSortValue = pivot->SortValueOrdinal();
  const bool oldAscending = pivot->SortAscending();
  // With no field there is nothing to look up; the end iterator makes that case read as having no
  // filter.
  const auto selected = field >= 0 ? pivot->FilterSelections().find(field) : pivot->FilterSelections().end();
  const bool oldHasFilter = selected != pivot->FilterSelections().end();
  const TTextArray oldItems = oldHasFilter ? selected->second : TTextArray();
  int32_t sortField = oldSortField, sortValue = oldSortValue;
  bool ascending = oldAscending, hasFilter = oldHasFilter;
  TTextArray items = oldItems;
  if (ATag == DropSortAscending || ATag == DropSortDescending) {
    ascending = ATag == DropSortAscending;
    // Sorting by value and sorting by field exclude each other, so setting one resets the other to
    // -1. Choosing a sort on field 2 while value 0 was the sort key gives sortField 2 and
    // sortValue -1.
    if (value >= 0) {
      sortValue = value;
      sortField = -1;
    } else if (field >= 0) {
      sortField = field;
      sortValue = -1;
    }
  } else if (ATag == DropClearFilter && field >= 0) {
    hasFilter = false;
    items.clear();
  } else if (ATag >= 0 && field >= 0) {
    TTextArray captions;
    TPivotEngine::CollectFieldItems(&AWorkbook, pivot, field, captions);
    // An index beyond the present items changes nothing, and the comparison below then returns
    // false.
    if (static_cast<std::size_t>(ATag) < captions.size()) {
      items = {captions[static_cast<std::size_t>(ATag)]};
      hasFilter = true;
    }
  }
  // Picking what is already in force, such as the same sort twice, must not leave an empty undo
  // step.
  if (hasFilter == oldHasFilter && items == oldItems && sortField == oldSortField && sortValue == oldSortValue &&
      ascending == oldAscending)
    return false;
  AWorkbook.UndoManager().ExecuteCommand(std::make_shared<TPivotFilterCommand>(
      &AWorkbook, ASheetIndex, pivot->Name(), field, oldHasFilter, hasFilter, oldItems, items, oldSortField, sortField,
      oldSortValue, sortValue, oldAscending, ascending));
  return true;
}

void ForEachAutoFilterButton(const TWorksheet& ASheet, const std::function<bool(int32_t, int32_t, bool)>& AVisit) {
  // The visitor given to ForEachFilter returns nothing, so it cannot end that walk. The flag,
  // shared by all filters, keeps the column loops of the later ones from running.
  bool stop = false;
  ASheet.ForEachFilter([&](const TSheetAutoFilter& AFilter) {
    const TCellRange range = AFilter.Range().Normalize();
    // Clipping to the sheet's columns keeps the loop within 1 to MaxColumns whatever the range
    // holds.
    for (int32_t col = std::max(1, range.StartCol); !stop && col <= std::min(MaxColumns, range.EndCol); ++col)
      if (AFilter.HasButton(col, range.StartRow)) stop = AVisit(col, range.StartRow, AFilter.ColumnHasFilter(col));
  });
}

namespace {

// Scales a length given for 96 DPI; a lower DPI counts as 96. Halves round away from zero: 22 at
// 120 DPI is 27.5 and gives 28.
int32_t DropButtonPixels(int32_t APixels, int32_t ADpi) noexcept {
  return static_cast<int32_t>(std::lround(double(APixels) * std::max(96, ADpi) / 96.0));
}

}  // namespace

TGridRect DropButtonRect(const TGridRect& ACell, int32_t ADpi) noexcept {
  const float cellW = ACell.Right - ACell.Left, cellH = ACell.Bottom - ACell.Top;
  // Written as negated comparisons so that a NaN size is caught along with zero and negative ones.
  if (!(cellW > 0) || !(cellH > 0)) return {};
  float width = float(DropButtonPixels(22, ADpi));
  // At 96 DPI a cell 20 wide gets a button of 18. A cell 12 wide gets the minimum of 14, which
  // then reaches 3 pixels past the cell's left edge.
  if (width > cellW - 2) width = std::max(float(DropButtonPixels(14, ADpi)), cellW - 2);
  const float height = std::max(12.0f, cellH - 2);
  // Truncating keeps the top on a whole pixel: a cell 13 high has a button 12 high, and the half
  // pixel left over becomes 0.
  const float top = ACell.Top + std::trunc((cellH - height) / 2);
  return TGridRect::Create(ACell.Right - width - 1, top, ACell.Right - 1, top + height);
}

namespace {

// The cell (merged with its block) as a viewport shows it, snapped outwards to whole pixels and
// cut to AArea; empty when nothing of it shows there.
TGridRect ShownCellRect(const TWorksheet& ASheet, const TGridViewport& AViewport, int32_t ACol, int32_t ARow,
                        const TGridRect& AArea) {
  int32_t spanCols = 1, spanRows = 1;
  const TGridRect cell = ASheet.GetMergeSpan(ACol, ARow, spanCols, spanRows)
                             ? TGridLayoutEngine::GetMergedRect(ACol, ARow, spanCols, spanRows, &ASheet, AViewport)
                             : AViewport.GetCellRect(ACol, ARow, &ASheet);
  return TGridRect::Create(
      std::max(AArea.Left, std::floor(std::round(cell.Left))), std::max(AArea.Top, std::floor(std::round(cell.Top))),
      std::min(AArea.Right, std::ceil(cell.Right)), std::min(AArea.Bottom, std::ceil(cell.Bottom)));
}

}  // namespace

TGridRect CellDropButtonRect(const TGridController& AController, int32_t ADpi, int32_t ACol, int32_t ARow) {
  const TWorksheet* sheet = AController.ActiveSheet();
  if (!sheet) return {};
  const TGridViewport& vp = AController.Viewport();
  const TGridRect client = TGridRect::Create(0, 0, std::ceil(vp.FClientWidth), std::ceil(vp.FClientHeight));
  if (!vp.HasSplit(sheet)) return DropButtonRect(ShownCellRect(*sheet, vp, ACol, ARow, client), ADpi);
  // In a split window the button goes with the first pane that shows the cell.
  const bool splitCols = vp.SplitPaneWidth(sheet) > 0, splitRows = vp.SplitPaneHeight(sheet) > 0;
  for (const bool rows : {true, false})
    for (const bool cols : {true, false}) {
      // An axis that is not split has only the pane whose flag is true, so combinations with false
      // on that axis are skipped.
      if ((!rows && !splitRows) || (!cols && !splitCols)) continue;
      const TGridRect shown =
          ShownCellRect(*sheet, vp.PaneView(cols, rows, sheet), ACol, ARow, vp.PaneRect(cols, rows, sheet));
      // A pane where the cell is scrolled out of view yields a rectangle without area, and the
      // search moves on to the next pane.
      if (shown.Right > shown.Left && shown.Bottom > shown.Top) return DropButtonRect(shown, ADpi);
    }
  return {};
}

void DropButtonGlyph(const TGridRect& AButton, int32_t ADpi, float* AXs, float* AYs) noexcept {
  const int32_t left = int32_t(AButton.Left), top = int32_t(AButton.Top);
  const int32_t right = int32_t(AButton.Right), bottom = int32_t(AButton.Bottom);
  const int32_t cx = (left + right) / 2, cy = (top + bottom) / 2;
  // For a button from (100, 50) to (122, 68) at 96 DPI the centre is (111, 59), s is 10 and t is
  // 4, so the corners are (106, 57), (116, 57) and the tip (111, 63).
  const int32_t s = std::max(6, std::min(right - left - 4, DropButtonPixels(10, ADpi)));
  const int32_t half = s / 2, t = std::max(3, (2 * s) / 5);
  AXs[0] = float(cx - half), AYs[0] = float(cy - t / 2);
  AXs[1] = float(cx + half), AYs[1] = float(cy - t / 2);
  AXs[2] = float(cx), AYs[2] = float(cy + t);
}

bool AutoFilterButtonAt(const TGridController& AController, int32_t ADpi, float AX, float AY, int32_t& ACol,
                        int32_t& ARow) {
  // Zero marks a miss. Visited columns start at 1, so the final test on ACol is enough to tell
  // whether a button was hit.
  ACol = ARow = 0;
  const TWorksheet* sheet = AController.ActiveSheet();
  if (!sheet || AController.IsEditing()) return false;
  ForEachAutoFilterButton(*sheet, [&](int32_t ACell, int32_t AHeader, bool) {
    const TGridRect r = CellDropButtonRect(AController, ADpi, ACell, AHeader);
    // Right and bottom edges are excluded, so touching buttons never share a point and an empty
    // rectangle contains none.
    if (!(AX >= r.Left && AX < r.Right && AY >= r.Top && AY < r.Bottom)) return false;
    ACol = ACell;
    ARow = AHeader;
    return true;
  });
  return ACol > 0;
}

int32_t DropListTop(int32_t ATop, int32_t ABottom, int32_t AListHeight, int32_t AGap, int32_t AAreaTop,
                    int32_t AAreaBottom) noexcept {
  // The sums are taken in 64 bits because extreme coordinates could overflow 32.
  const int64_t below = int64_t(ABottom) + AGap, above = int64_t(ATop) - AGap - AListHeight;
  if (below + AListHeight <= AAreaBottom) return static_cast<int32_t>(below);
  if (above >= AAreaTop) return static_cast<int32_t>(above);
  // Fits on neither side: the side with more room, then inside the area as far as it goes.
  const bool downward = int64_t(AAreaBottom) - ABottom >= int64_t(ATop) - AAreaTop;
  // A control at 100..120 with a list 200 high, gap 2 and area 0..300 fits neither way: below has
  // 180 free, above 100, so the list goes down and is pulled up from 122 to 100, over the control.
  const int64_t top = downward ? std::min<int64_t>(below, int64_t(AAreaBottom) - AListHeight)
                               : std::max<int64_t>(above, AAreaTop);
  // A list taller than the area would start before it; the clamp puts it at the area's top. The
  // bounds are ordered first because std::clamp requires the lower one not to exceed the upper.
  return static_cast<int32_t>(std::clamp<int64_t>(top, std::min(AAreaTop, AAreaBottom), std::max(AAreaTop, AAreaBottom)));
}

}  // namespace Quadrivon::Frontend
