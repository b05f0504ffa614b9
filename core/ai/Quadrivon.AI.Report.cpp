// The assistant's report-sheet builder and its pivot-table actions.

#include "Quadrivon.AI.Report.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Types.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

// ---- report ----

namespace {

// The result stays text even when AText starts with "=", which is how the title and headers are
// written. A caller that wants a formula changes ValueKind afterwards, as ValueWrite and the
// totals row do.
TQuadrivonAICellWrite TextWrite(const std::u16string& AAddress, const std::u16string& AText) {
  TQuadrivonAICellWrite w;
  w.Address = AAddress;
  w.ValueKind = u"text";
  w.Text = AText;
  return w;
}

// Picks the kind of cell from the text: "12.5" becomes a number, "=A3*2" a formula and "North"
// stays text. The formula test looks at the very first character, so " =A3" with a leading blank
// is stored as text.
TQuadrivonAICellWrite ValueWrite(const std::u16string& AAddress, const std::u16string& AValue) {
  double number = 0;
  // Text holding "=" anywhere is never read as a number. The finite check keeps infinities and NaN
  // out of number cells, and blank input falls through to a text write.
  if (AValue.find(u'=') == std::u16string::npos && TryParseDouble(TrimBlanks(AValue), number) &&
      std::isfinite(number) && !TrimBlanks(AValue).empty()) {
    TQuadrivonAICellWrite w;
    w.Address = AAddress;
    w.ValueKind = u"number";
    w.Number = number;
    return w;
  }
  TQuadrivonAICellWrite w = TextWrite(AAddress, AValue);
  if (!AValue.empty() && AValue.front() == u'=') w.ValueKind = u"formula";
  return w;
}

// Columns and rows count from 1, so At(2, 7) gives "B7".
std::u16string At(int32_t ACol, int64_t ARow) { return ColToLetters(ACol) + IntToText(ARow); }

}  // namespace

// Lays the sheet out as title in row 1, headers in row 2, data from row 3 and the optional totals
// right below the data. A missing host, missing headers or too large a table raise
// EQuadrivonAIError, while a refused name or a sheet that can't be added comes back as an "Error:"
// text, so callers have to handle both.
std::u16string QuadrivonAICreateReport(IQuadrivonAIHost* AHost, const std::u16string& ASheetName,
                                       const std::u16string& ATitle, const std::vector<std::u16string>& AHeaders,
                                       const std::vector<std::vector<std::u16string>>& ARows, bool AAddTotals) {
  if (AHost == nullptr) throw EQuadrivonAIError("create_report: host is nil");
  if (AHeaders.empty()) throw EQuadrivonAIError("create_report: headers required");
  // Both counts are 64-bit, and the column and row limits are tested before the product, so h * (n
  // + 3) is only computed from bounded factors and can't overflow.
  const int64_t h = static_cast<int64_t>(AHeaders.size()), n = static_cast<int64_t>(ARows.size());
  // Title, header and totals rows around the data; the cell count bounds one call's work.
  if (h > MaxColumns || n + 3 > MaxRows || h * (n + 3) > 1'000'000)
    throw EQuadrivonAIError("create_report: too many rows or columns");
  // The name is checked before AddSheet, so a refused name leaves the workbook without a new
  // sheet. A blank name skips the check and is passed on as it is.
  if (const std::u16string_view wanted = TrimBlanks(ASheetName); !wanted.empty()) {
    const std::u16string breach = SheetNameBreach(wanted);
    if (!breach.empty()) return u"Error: " + SheetNameRefusal(wanted, breach);
  }
  const int32_t index = AHost->AddSheet(ASheetName);
  if (index < 0) return u"Error: cannot add sheet";
  // The write, format and select calls below take no sheet argument, so the new sheet has to be
  // the active one before they run.
  AHost->ActivateSheet(index);
  TWorksheet* sheet = AHost->GetActiveSheet();
  if (!sheet) return u"Error: cannot add sheet";

  std::vector<TQuadrivonAICellWrite> writes;
  // Room for the title plus a header row, n data rows and a totals row of h cells each. With h = 3
  // and n = 4 that is 3 * 6 + 1 = 19 writes.
  writes.reserve(static_cast<std::size_t>(h * (n + 2) + 1));
  writes.push_back(TextWrite(u"A1", ATitle));
  for (int32_t i = 0; i < h; ++i) writes.push_back(TextWrite(At(i + 1, 2), AHeaders[static_cast<std::size_t>(i)]));
  for (int64_t k = 0; k < n; ++k) {
    const std::vector<std::u16string>& row = ARows[static_cast<std::size_t>(k)];
    for (int32_t i = 0; i < h; ++i) {
      const std::u16string address = At(i + 1, k + 3);
      // A row shorter than the headers is filled up with empty text, and values past the last
      // header are dropped, so the data block is h columns wide in every row.
      writes.push_back(static_cast<std::size_t>(i) < row.size() ? ValueWrite(address, row[static_cast<std::size_t>(i)])
                                                                : TextWrite(address, u""));
    }
  }
  // Without data rows there is no totals row, as its SUM range would run backwards from row 3 to
  // row 2.
  if (AAddTotals && n > 0) {
    writes.push_back(TextWrite(At(1, n + 3), u"Total"));
    // Starts at column 2 because column 1 holds the "Total" label and is therefore never summed.
    // With n = 4 the totals stand in row 7 and column B gets =SUM(B3:B6).
    for (int32_t i = 2; i <= h; ++i) {
      TQuadrivonAICellWrite w = TextWrite(At(i, n + 3), u"=SUM(" + At(i, 3) + u":" + At(i, n + 2) + u")");
      w.ValueKind = u"formula";
      writes.push_back(std::move(w));
    }
  }
  AHost->SetCells(writes);

  TQuadrivonAIFormatSpec title;
  title.HasFont = true;
  title.Font = TCellFontInfo::Default();
  title.Font.Size = 16;
  title.Font.Bold = true;
  AHost->FormatRange(u"A1", title);

  TQuadrivonAIFormatSpec header;
  header.HasFont = true;
  header.Font = TCellFontInfo::Default();
  header.Font.Bold = true;
  header.Font.Color = TColorRef::FromARGB(0xFFFFFFFFu);
  header.HasFill = true;
  header.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFF4472C4u));
  header.HasAlignment = true;
  header.Alignment = TCellAlignmentInfo::Default();
  header.Alignment.Horizontal = haCenter;
  header.Alignment.Vertical = vaBottom;
  header.Alignment.WrapText = false;
  // Covers row 2 across the header columns only; for h = 3 the range is A2:C2.
  AHost->FormatRange(u"A2:" + At(static_cast<int32_t>(h), 2), header);

  if (n > 0) {
    TQuadrivonAIFormatSpec borders;
    borders.HasBorder = true;
    TBorderSide line;
    line.Style = blsThin;
    line.Color = TColorRef::FromARGB(0xFF000000u);
    borders.Border.Left = borders.Border.Top = borders.Border.Right = borders.Border.Bottom = line;
    // The borders end at row n + 2, the last data row, so a totals row stays outside them. With no
    // data the range would be A3 to row 2, which is why the block is skipped for n = 0.
    AHost->FormatRange(u"A3:" + At(static_cast<int32_t>(h), n + 2), borders);
  }
  // Runs after all the cells are written, so that the SUM formulas are worked out over the
  // finished data.
  AHost->Recalculate();
  AHost->SelectRangeA1(u"A1");
  return u"Created report sheet \"" + sheet->Name() + u"\" with title \"" + ATitle + u"\", " + IntToText(h) +
         u" columns, " + IntToText(n) + u" data rows";
}

// ---- pivot tables ----

namespace {

// The pivot tables of one sheet, the workbook's caches and the cells the pivots' output covers,
// before and after one action.
struct TPivotState {
  std::vector<TPivotTable> Tables;
  // All the workbook's caches, not just those this sheet uses, because ApplyState empties the
  // shared list and fills it again from here.
  std::vector<TPivotCache> Caches;
  std::vector<TCellSnapshot> Cells;  // the stored cells of the command's area
};

// Copies the tables by value, so the snapshot stays as it was when the live pivots are changed or
// replaced later.
std::vector<TPivotTable> CopyTables(const TWorksheet& ASheet) {
  std::vector<TPivotTable> tables;
  for (int32_t i = 0; i < ASheet.PivotTables().Count(); ++i) tables.push_back(*ASheet.PivotTables().GetItem(i));
  return tables;
}

std::vector<TPivotCache> CopyCaches(const TWorkbook& AWorkbook) {
  std::vector<TPivotCache> caches;
  for (int32_t i = 0; i < AWorkbook.PivotCaches().Count(); ++i) caches.push_back(*AWorkbook.PivotCaches().GetItem(i));
  return caches;
}

// The cells any pivot of the sheet owns: its last body and its page-filter cells.
std::vector<TCellRange> OwnedAreas(const TWorksheet& ASheet) {
  std::vector<TCellRange> areas;
  for (int32_t i = 0; i < ASheet.PivotTables().Count(); ++i) {
    const TPivotTable* p = ASheet.PivotTables().GetItem(i);
    // An area whose first column is below 1 counts as not laid out and is left out, so a pivot
    // without output owns no cells.
    if (p->LastBody().StartCol >= 1) areas.push_back(p->LastBody());
    if (p->LastFilterArea().StartCol >= 1) areas.push_back(p->LastFilterArea());
  }
  return areas;
}

// Collects the stored cells of all the areas, each once, in row and then column order. Blank
// positions give no entry; ApplyState relies on that by clearing the areas before it writes.
std::vector<TCellSnapshot> CellsIn(const TWorksheet& ASheet, const std::vector<TCellRange>& AAreas) {
  std::vector<TCellSnapshot> cells;
  for (const TCellRange& area : AAreas)
    ASheet.ForEachCellInRange(area, [&](const TCellAddress& AAddress, const TCell& ACell) {
      cells.push_back({AAddress, ACell});
    });
  // The areas may overlap, for instance a pivot's body before and after a refresh, so a cell can
  // be collected twice. std::unique drops only neighbouring duplicates and needs this sort first.
  std::sort(cells.begin(), cells.end(), [](const TCellSnapshot& A, const TCellSnapshot& B) {
    return A.Address.Row != B.Address.Row ? A.Address.Row < B.Address.Row : A.Address.Col < B.Address.Col;
  });
  cells.erase(std::unique(cells.begin(), cells.end(),
                          [](const TCellSnapshot& A, const TCellSnapshot& B) { return A.Address == B.Address; }),
              cells.end());
  return cells;
}

// Puts the tables, caches and cells back to AState. AAreas must cover the output of both the state
// being left and the one being restored, or cells of the former stay behind. The lists get new
// objects, so pivot and cache pointers taken earlier must not be used after this call.
void ApplyState(TWorkbook& AWorkbook, TWorksheet& ASheet, const TPivotState& AState,
                const std::vector<TCellRange>& AAreas) {
  TSheetPivotTableList& tables = ASheet.PivotTables();
  tables.Clear();
  for (const TPivotTable& t : AState.Tables) tables.Add(std::make_unique<TPivotTable>(t));
  TPivotCacheList& caches = AWorkbook.PivotCaches();
  caches.Clear();
  for (const TPivotCache& c : AState.Caches) caches.Add(std::make_unique<TPivotCache>(c));
  // CellsIn returns a finished list, so no cell is cleared while the sheet's cells are still being
  // walked. Clearing comes before writing because a cell that was empty in AState has no entry
  // there to overwrite the present one.
  for (const TCellSnapshot& stored : CellsIn(ASheet, AAreas)) ASheet.ClearCell(stored.Address);
  for (const TCellSnapshot& cell : AState.Cells) ASheet.SetCell(cell.Address, cell.Cell);
}

// Holds full copies of the state on both sides of an action, so undo and redo swap states and
// never run the pivot engine again. Both directions use the same areas, and both do nothing when
// the sheet can't be found.
class TPivotCommand final : public TSheetUndoCommand {
 public:
  TPivotCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, TPivotState ABefore, TPivotState AAfter,
                std::vector<TCellRange> AAreas, std::u16string ADesc)
      : TSheetUndoCommand(AWorkbook, ASheetIndex),
        FBefore(std::move(ABefore)),
        FAfter(std::move(AAfter)),
        FAreas(std::move(AAreas)),
        FDesc(std::move(ADesc)) {}
  void Execute() override {
    if (TWorksheet* sheet = Sheet()) ApplyState(*FWorkbook, *sheet, FAfter, FAreas);
  }
  void Undo() override {
    if (TWorksheet* sheet = Sheet()) ApplyState(*FWorkbook, *sheet, FBefore, FAreas);
  }
  std::u16string Description() const override { return FDesc; }

 private:
  TPivotState FBefore, FAfter;
  std::vector<TCellRange> FAreas;
  std::u16string FDesc;
};

// Keeps the state before an action; Commit records the action as one undo step, Rollback puts
// the state back as if nothing had happened.
class TPivotTransaction {
 public:
  // Has to be built before the action changes anything, as this is where the earlier state is
  // captured. Its cost grows with the number of stored cells on the sheet, so the callers finish
  // their cheap checks first. Each transaction is ended by one call to Commit or Rollback; leaving
  // the scope does neither.
  TPivotTransaction(TWorkbook* AWorkbook, TWorksheet* ASheet) : FWorkbook(AWorkbook), FSheet(ASheet) {
    FBefore.Tables = CopyTables(*ASheet);
    FBefore.Caches = CopyCaches(*AWorkbook);
    FAreasBefore = OwnedAreas(*ASheet);
    // The output may land on cells outside today's areas: keep every stored cell for now.
    ASheet->ForEachCell([&](const TCellAddress& AAddress, const TCell& ACell) {
      FAllCells.push_back({AAddress, ACell});
    });
  }
  void Commit(std::u16string_view ADesc) {
    // Joins the areas owned before and after the action. If a body shrinks from A3:C10 to A3:C6,
    // rows 7 to 10 are still covered, so undo can bring them back and redo can clear them. For a
    // deleted pivot, the earlier areas are the only ones that still name its output.
    std::vector<TCellRange> areas = FAreasBefore;
    for (const TCellRange& area : OwnedAreas(*FSheet)) areas.push_back(area);
    TPivotState after;
    after.Tables = CopyTables(*FSheet);
    after.Caches = CopyCaches(*FWorkbook);
    after.Cells = CellsIn(*FSheet, areas);
    FBefore.Cells = BeforeCellsIn(areas);
    const int32_t index = FWorkbook->IndexOfSheet(FSheet);
    // The before state is moved into the command, so the transaction can't be committed or rolled
    // back again afterwards.
    FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TPivotCommand>(
        FWorkbook, index, std::move(FBefore), std::move(after), std::move(areas), std::u16string(ADesc)));
    FWorkbook->MarkModified();
  }
  void Rollback() {
    // The areas are read from the sheet before ApplyState replaces the tables, so output that a
    // failed action has already recorded on its pivot is cleared too.
    std::vector<TCellRange> areas = FAreasBefore;
    for (const TCellRange& area : OwnedAreas(*FSheet)) areas.push_back(area);
    FBefore.Cells = BeforeCellsIn(areas);
    ApplyState(*FWorkbook, *FSheet, FBefore, areas);
  }

 private:
  // Narrows the full copy of the sheet to the areas that turned out to matter. Each stored cell is
  // tested once against all the areas, so overlaps cause no duplicates here.
  std::vector<TCellSnapshot> BeforeCellsIn(const std::vector<TCellRange>& AAreas) const {
    std::vector<TCellSnapshot> cells;
    for (const TCellSnapshot& cell : FAllCells)
      if (std::any_of(AAreas.begin(), AAreas.end(),
                      [&](const TCellRange& A) { return A.Contains(cell.Address.Col, cell.Address.Row); }))
        cells.push_back(cell);
    return cells;
  }
  TWorkbook* FWorkbook;
  TWorksheet* FSheet;
  TPivotState FBefore;
  std::vector<TCellRange> FAreasBefore;
  std::vector<TCellSnapshot> FAllCells;
};

std::u16string RoleWord(TPivotFieldRole ARole) {
  switch (ARole) {
    case pfrFilter: return u"filter";
    case pfrRow: return u"row";
    case pfrColumn: return u"column";
    case pfrValue: return u"value";
    default: return u"unused";
  }
}

// Case and surrounding blanks don't matter. An empty or unknown word gives a sum instead of a
// refusal, so "Sales:total" is summed.
TPivotAgg ParseAgg(std::u16string_view AWord) {
  const std::u16string w = AsciiLowerCase(TrimBlanks(AWord));
  if (w == u"count" || w == u"cnt") return paCount;
  if (w == u"countnums" || w == u"count_nums") return paCountNums;
  if (w == u"average" || w == u"avg" || w == u"mean") return paAverage;
  if (w == u"min") return paMin;
  if (w == u"max") return paMax;
  if (w == u"product" || w == u"prod") return paProduct;
  if (w == u"stdev" || w == u"stddev") return paStdDev;
  if (w == u"stdevp") return paStdDevp;
  if (w == u"var") return paVar;
  if (w == u"varp") return paVarp;
  return paSum;
}

// Each word returned here is read back by ParseAgg as the same aggregate, so a layout shown in a
// result can be used again as input. Keep the two in step when adding one.
std::u16string AggWord(TPivotAgg AAgg) {
  switch (AAgg) {
    case paCount: return u"count";
    case paCountNums: return u"countnums";
    case paAverage: return u"average";
    case paMin: return u"min";
    case paMax: return u"max";
    case paProduct: return u"product";
    case paStdDev: return u"stdev";
    case paStdDevp: return u"stdevp";
    case paVar: return u"var";
    case paVarp: return u"varp";
    default: return u"sum";
  }
}

std::u16string FieldNamesText(const TPivotCache* ACache) {
  std::u16string text;
  if (!ACache) return text;
  for (const std::u16string& name : ACache->FieldNames()) text += (text.empty() ? u"" : u", ") + name;
  return text;
}

// Gives text such as "row:Region; value:Sales(sum);" with the last blank cut off and the semicolon
// kept. A field the cache can't name, or one shown without a cache, appears as "#" and its
// zero-based index.
std::u16string LayoutText(const TPivotTable& APivot, const TPivotCache* ACache) {
  std::u16string text;
  for (const TPivotFieldRef& f : APivot.Fields()) {
    const std::u16string name = ACache && f.CacheFieldIndex >= 0 && f.CacheFieldIndex < ACache->FieldCount()
                                    ? ACache->FieldNames()[static_cast<std::size_t>(f.CacheFieldIndex)]
                                    : u"#" + IntToText(f.CacheFieldIndex);
    if (f.Role == pfrValue) text += u"value:" + name + u"(" + AggWord(f.Agg) + u"); ";
    else text += RoleWord(f.Role) + u":" + name + u"; ";
  }
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

// Appends the fields of one list; the refusal text, or empty.
std::u16string ApplyFieldList(TPivotTable& APivot, const TPivotCache& ACache, std::u16string_view AList,
                              TPivotFieldRole ARole) {
  // Commas and semicolons both separate items. The end position moves one past the separator, so
  // the loop also ends for an empty list, and empty items such as the one in "Region,,Year" are
  // skipped.
  std::size_t at = 0;
  while (at <= AList.size()) {
    std::size_t end = AList.find_first_of(u",;", at);
    if (end == std::u16string_view::npos) end = AList.size();
    const std::u16string_view item = TrimBlanks(AList.substr(at, end - at));
    at = end + 1;
    if (item.empty()) continue;
    const std::size_t colon = item.find(u':');
    const std::u16string_view field = TrimBlanks(item.substr(0, colon));
    // The first colon ends the field name and the rest is the aggregate: "Sales:avg" is field
    // Sales with an average. Without a colon the aggregate is a sum.
    const TPivotAgg agg = colon == std::u16string_view::npos ? paSum : ParseAgg(item.substr(colon + 1));
    if (field.empty()) return u"Error: empty field name";
    int32_t index = -1;
    // Names are tried before positions, so a header "2024" can be picked by its text. Among equal
    // headers the first one wins; a later one can be reached by its position.
    for (int32_t i = 0; i < ACache.FieldCount() && index < 0; ++i)
      if (SameTextAscii(ACache.FieldNames()[static_cast<std::size_t>(i)], field)) index = i;
    if (index < 0) {
      int64_t position = 0;
      if (TryParseInt64(field, position)) {
        if (position < 1 || position > ACache.FieldCount())
          return u"Error: field index out of range: " + std::u16string(field);
        // Positions count from 1 for the caller and from 0 in the cache, so "2" picks index 1.
        index = static_cast<int32_t>(position - 1);
      } else {
        return u"Error: unknown pivot field \"" + std::u16string(field) + u"\". Available: " + FieldNamesText(&ACache);
      }
    }
    // Only value fields keep the aggregate; one given in a filter, row or column list is ignored.
    // Fields are added as they are read, so a refusal further on leaves the earlier ones in place
    // and the caller has to roll back.
    TPivotFieldRef ref = TPivotFieldRef::Create(index, ARole, ARole == pfrValue ? agg : paSum);
    if (ARole == pfrValue) ref.NumberFormat = ACache.FieldNumberFormat(index);
    APivot.AddField(ref);
  }
  return {};
}

std::u16string ApplyFieldLists(TPivotTable& APivot, const TPivotCache& ACache, std::u16string_view AFilters,
                               std::u16string_view ARows, std::u16string_view AColumns, std::u16string_view AValues) {
  // Filters are added first, then rows, columns and values, and the first refusal stops the rest.
  for (const auto& [list, role] : {std::pair{AFilters, pfrFilter}, std::pair{ARows, pfrRow},
                                   std::pair{AColumns, pfrColumn}, std::pair{AValues, pfrValue}}) {
    const std::u16string refusal = ApplyFieldList(APivot, ACache, list, role);
    if (!refusal.empty()) return refusal;
  }
  return {};
}

// Pivot is null exactly when Error holds a text, so callers test the pointer alone.
struct TFoundPivot {
  TPivotTable* Pivot = nullptr;
  std::u16string Error;
};

// A blank name picks the first pivot of the sheet, which holds for configure, refresh and delete
// alike. The sheet is const, yet the pivot found is the live one that the callers go on to change.
TFoundPivot FindPivot(const TWorksheet* ASheet, const std::u16string& AName) {
  if (!ASheet) return {nullptr, u"Error: no active sheet"};
  const std::u16string_view name = TrimBlanks(AName);
  const TSheetPivotTableList& list = ASheet->PivotTables();
  if (name.empty()) {
    if (list.Count() == 0) return {nullptr, u"Error: no pivot tables on the active sheet"};
    return {list.GetItem(0), {}};
  }
  for (int32_t i = 0; i < list.Count(); ++i)
    if (SameTextAscii(list.GetItem(i)->Name(), name)) return {list.GetItem(i), {}};
  return {nullptr, u"Error: pivot table not found: " + std::u16string(name)};
}

// On failure AError is never empty, so the callers can append it to their own message without a
// check.
bool Refresh(TWorkbook* AWorkbook, TWorksheet* ASheet, TPivotTable* APivot, std::u16string& AError) {
  AError.clear();
  if (TPivotEngine::Refresh(AWorkbook, ASheet, APivot, &AError)) return true;
  if (AError.empty()) AError = u"the pivot table could not be refreshed";
  return false;
}

}  // namespace

// Works without a workbook too, but then no cache is found: the source stays empty and the fields
// appear by index. The number in brackets is a zero-based list position, whereas the other pivot
// actions find a pivot by name.
std::u16string QuadrivonAIListPivots(TWorkbook* AWorkbook, TWorksheet* ASheet) {
  if (!ASheet) return u"Error: no active sheet";
  const TSheetPivotTableList& list = ASheet->PivotTables();
  if (list.Count() == 0) return u"No pivot tables (cross tables) on the active sheet.";
  std::u16string lines;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TPivotTable* p = list.GetItem(i);
    const TPivotCache* cache = AWorkbook ? AWorkbook->PivotCaches().FindById(p->CacheId()) : nullptr;
    std::u16string source;
    if (cache)
      source = cache->SourceSheet().empty() ? cache->SourceRange().ToA1()
                                            : cache->SourceSheet() + u"!" + cache->SourceRange().ToA1();
    lines += u"[" + IntToText(i) + u"] name=\"" + p->Name() + u"\" dest=" + p->Dest().ToA1() + u" source=" + source +
             u" fields=[" + LayoutText(*p, cache) + u"]\r\n";
    if (cache && cache->FieldCount() > 0) lines += u"    available_fields: " + FieldNamesText(cache) + u"\r\n";
  }
  return IntToText(list.Count()) + u" pivot table(s):\r\n" + lines;
}

std::u16string QuadrivonAICreatePivot(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& AName,
                                      const std::u16string& ASourceRange, const std::u16string& ADest,
                                      const std::u16string& ARows, const std::u16string& AColumns,
                                      const std::u16string& AValues, const std::u16string& AFilters, bool ARefresh) {
  if (!AWorkbook || !ASheet) return u"Error: no active sheet";
  if (TrimBlanks(ASourceRange).empty()) return u"Error: source_range required (include header row)";
  TCellRange source;
  if (!QuadrivonAIParseRangeA1(ASourceRange, source)) return u"Error: invalid source_range";
  source = QuadrivonAICellActionRange(ASheet, ASourceRange);
  // A1:D1 has one row and is refused, A1:D2 has two and passes.
  if (static_cast<int64_t>(source.EndRow) - source.StartRow + 1 < 2)
    return u"Error: source_range needs a header row plus at least one data row";
  if (ASheet->Protected()) return u"Error: the sheet is protected";
  std::u16string dest(TrimBlanks(ADest));
  // Leaves one column free between source and pivot: a source of B2:D20 ends in column 4, so the
  // pivot goes to column 6, cell F2.
  if (dest.empty()) dest = TCellAddress::Create(source.EndCol + 2, source.StartRow).ToA1();

  TPivotTransaction transaction(AWorkbook, ASheet);
  TPivotTable* pivot = nullptr;
  try {
    pivot = SheetAPI::TAuthoringSheet::Create(AWorkbook, ASheet).AddPivotTable(AName, source.ToA1(), dest);
  } catch (const std::exception& E) {
    transaction.Rollback();
    return u"Error: " + Utf8ToUtf16(E.what());
  }
  // Read from the table, which has the name actually in use, and copied because the refresh
  // failure below needs it after Rollback has replaced the pivots.
  const std::u16string name = pivot->Name();
  const TPivotCache* cache = AWorkbook->PivotCaches().FindById(pivot->CacheId());
  if (!cache) {
    transaction.Rollback();
    return u"Error: pivot cache missing after create";
  }
  if (cache->FieldCount() == 0) {
    transaction.Commit(u"Create pivot table");
    return u"Created pivot \"" + name + u"\" at " + pivot->Dest().ToA1() +
           u" but cache has no fields \u2014 check source headers.";
  }
  const std::u16string refusal = ApplyFieldLists(*pivot, *cache, AFilters, ARows, AColumns, AValues);
  if (!refusal.empty()) {
    transaction.Rollback();
    return refusal;
  }
  // With no fields, or when no refresh is asked for, the pivot is created with its layout alone.
  // The result lists the available fields, so a later configure call can pick from them.
  if (ARefresh && !pivot->Fields().empty()) {
    std::u16string error;
    if (!Refresh(AWorkbook, ASheet, pivot, error)) {
      transaction.Rollback();
      return u"Error: pivot \"" + name + u"\" not created, refresh failed: " + error;
    }
  }
  // The text is put together before Commit, because the command's Execute replaces the pivot and
  // cache objects it is read from.
  const std::u16string result = u"Created pivot/crosstab \"" + name + u"\" at " + pivot->Dest().ToA1() + u" from " +
                                source.ToA1() + u". Layout: [" + LayoutText(*pivot, cache) + u"]. Available fields: " +
                                FieldNamesText(cache);
  transaction.Commit(u"Create pivot table");
  return result;
}

std::u16string QuadrivonAIConfigurePivot(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& AName,
                                         const std::u16string& ARows, const std::u16string& AColumns,
                                         const std::u16string& AValues, const std::u16string& AFilters, bool AClear,
                                         bool ARefresh) {
  const TFoundPivot found = FindPivot(ASheet, AName);
  if (!found.Pivot) return found.Error;
  if (!AWorkbook) return u"Error: no workbook";
  TPivotCache* cache = AWorkbook->PivotCaches().FindById(found.Pivot->CacheId());
  if (!cache) return u"Error: pivot cache not found";
  // Protection stops only a configure call that also refreshes; a change of layout alone goes
  // through on a protected sheet.
  if (ARefresh && ASheet->Protected()) return u"Error: the sheet is protected";
  TPivotTransaction transaction(AWorkbook, ASheet);
  // Comes after the transaction has copied the old cache, so Rollback can restore it, and before
  // the field lists, which are matched against this cache's field names.
  TPivotEngine::RebuildCache(AWorkbook, cache);
  // Without AClear the listed fields are added to the layout already there.
  if (AClear) found.Pivot->ClearLayout();
  const std::u16string refusal = ApplyFieldLists(*found.Pivot, *cache, AFilters, ARows, AColumns, AValues);
  if (!refusal.empty()) {
    transaction.Rollback();
    return refusal;
  }
  if (ARefresh) {
    std::u16string error;
    if (!Refresh(AWorkbook, ASheet, found.Pivot, error)) {
      transaction.Rollback();
      return u"Error: " + error;
    }
  }
  const std::u16string result =
      u"Configured pivot \"" + found.Pivot->Name() + u"\". Layout: [" + LayoutText(*found.Pivot, cache) + u"]";
  transaction.Commit(u"Configure pivot table");
  return result;
}

// Leaves the layout as it is. The refresh may write a larger or smaller body; the transaction
// takes in both extents, so one undo step restores the earlier cells.
std::u16string QuadrivonAIRefreshPivot(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& AName) {
  const TFoundPivot found = FindPivot(ASheet, AName);
  if (!found.Pivot) return found.Error;
  if (!AWorkbook) return u"Error: no workbook";
  if (ASheet->Protected()) return u"Error: the sheet is protected";
  TPivotTransaction transaction(AWorkbook, ASheet);
  std::u16string error;
  if (!Refresh(AWorkbook, ASheet, found.Pivot, error)) {
    transaction.Rollback();
    return u"Error: " + error;
  }
  const std::u16string result = u"Refreshed pivot \"" + found.Pivot->Name() + u"\" at " + found.Pivot->Dest().ToA1();
  transaction.Commit(u"Refresh pivot table");
  return result;
}

std::u16string QuadrivonAIDeletePivot(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& AName) {
  const TFoundPivot found = FindPivot(ASheet, AName);
  if (!found.Pivot) return found.Error;
  if (!AWorkbook) return u"Error: no workbook";
  if (ASheet->Protected()) return u"Error: the sheet is protected";
  // Copied now because the table is gone by the time the result is built. It also gives
  // DeletePivotTable the name of the pivot found when AName was blank.
  const std::u16string name = found.Pivot->Name();
  TPivotTransaction transaction(AWorkbook, ASheet);
  try {
    SheetAPI::TAuthoringSheet::Create(AWorkbook, ASheet).DeletePivotTable(name);
  } catch (const std::exception& E) {
    transaction.Rollback();
    return u"Error: " + Utf8ToUtf16(E.what());
  }
  transaction.Commit(u"Delete pivot table");
  return u"Deleted pivot \"" + name + u"\"";
}

}  // namespace Quadrivon
