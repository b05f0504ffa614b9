// The authoring sheet's pivot tables, pivot charts, OLAP connections, slicers and timelines.

#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::SheetAPI {

namespace {

// Checked before anything is made, so that a bad text leaves no cache or table behind.
TCellAddress DestCell(const std::u16string& ADestA1) {
  const TCellAddress dest = TCellAddress::FromA1(ADestA1);
  if (!dest.IsValid()) throw ESheetAPIError("Invalid cell address: " + Utf16ToUtf8(ADestA1));
  return dest;
}

TCellRange SourceRange(const std::u16string& ARangeA1) {
  // Normalising puts the corners in order, so "C5:A1" is handled as A1:C5 and later code can rely
  // on start not exceeding end. Both corners are then checked, because either may be invalid.
  const TCellRange range = TCellRange::FromA1(ARangeA1).Normalize();
  if (!TCellAddress{range.StartCol, range.StartRow}.IsValid() || !TCellAddress{range.EndCol, range.EndRow}.IsValid())
    throw ESheetAPIError("Invalid range: " + Utf16ToUtf8(ARangeA1));
  return range;
}

}  // namespace

// Turns a failed lookup into an exception, so callers use the result without a null test. The
// sheet's list keeps ownership of the table.
TPivotTable* TAuthoringSheet::FindPivot(const std::u16string& AName) const {
  TPivotTable* pivot = FSheet->PivotTables().FindByName(AName);
  if (!pivot) throw ESheetAPIError("PivotTable not found: " + Utf16ToUtf8(AName));
  return pivot;
}

// The slicer counterpart of FindPivot, with the same promise: a non-null pointer owned by the
// sheet's list, or an exception.
TSheetSlicer* TAuthoringSheet::FindSlicer(const std::u16string& AName) const {
  TSheetSlicer* slicer = FSheet->Slicers().FindByName(AName);
  if (!slicer) throw ESheetAPIError("Slicer not found: " + Utf16ToUtf8(AName));
  return slicer;
}

TPivotTable* TAuthoringSheet::NewPivot(const std::u16string& AName, TPivotCache* ACache,
                                       const TCellAddress& ADest) const {
  auto pivot = std::make_unique<TPivotTable>(AName, ACache->Id(), ADest);
  // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. The list
  // owns the table from then on, and the pointer is good only while the table stays in it. The
  // table knows its cache by id and not by pointer.
  TPivotTable* result = pivot.get();
  FSheet->PivotTables().Add(std::move(pivot));
  MarkModified();
  return result;
}

TPivotTable* TAuthoringSheet::AddPivotTable(const std::u16string& AName, const std::u16string& ASourceRangeA1,
                                            const std::u16string& ADestA1) const {
  std::u16string name(TrimBlanks(AName));
  // A blank name is replaced by a numbered one from the count before adding: with two tables on
  // the sheet the third becomes PivotTable3.
  if (name.empty()) name = u"PivotTable" + IntToText(int64_t{FSheet->PivotTables().Count()} + 1);
  // Tested after the default is chosen, so generated names are checked as well as given ones.
  if (FSheet->PivotTables().FindByName(name))
    throw ESheetAPIError("PivotTable name already exists: " + Utf16ToUtf8(name));
  // Both addresses are parsed before AddNew, because the cache belongs to the workbook and would
  // remain there if a later check threw.
  const TCellRange source = SourceRange(ASourceRangeA1);
  const TCellAddress dest = DestCell(ADestA1);
  TPivotCache* cache = FWorkbook->PivotCaches().AddNew();
  cache->SetSourceKind(pcsWorksheet);
  // The source is always this sheet, recorded by its name at the time of the call. Kind, sheet and
  // range are set before the rebuild, which works from the cache's description.
  cache->SetSourceSheet(FSheet->Name());
  cache->SetSourceRange(source);
  TPivotEngine::RebuildCache(FWorkbook, cache);
  return NewPivot(name, cache, dest);
}

TPivotTable* TAuthoringSheet::AddPivotTableMulti(const std::u16string& AName,
                                                 const std::vector<std::u16string>& ARanges,
                                                 const std::u16string& ADestA1) const {
  std::u16string name(TrimBlanks(AName));
  if (name.empty()) name = u"PivotTable" + IntToText(int64_t{FSheet->PivotTables().Count()} + 1);
  const TCellAddress dest = DestCell(ADestA1);
  TPivotCache* cache = FWorkbook->PivotCaches().AddNew();
  cache->SetSourceKind(pcsMultiConsolidation);
  cache->SetSourceSheet(FSheet->Name());
  // The ranges are handed over as text. Unlike the single range of AddPivotTable, they do not pass
  // through SourceRange.
  cache->SetMultiRanges(ARanges);
  TPivotEngine::RebuildCache(FWorkbook, cache);
  return NewPivot(name, cache, dest);
}

TPivotTable* TAuthoringSheet::AddPivotTableOlap(const std::u16string& AName, const std::u16string& AConnectionId,
                                                const std::u16string& ADestA1) const {
  // Looked up first, so an unknown connection is reported before a cache or table exists.
  const TOlapConnection* connection = FWorkbook->Connections().FindById(AConnectionId);
  if (!connection) throw ESheetAPIError("OLAP connection not found: " + Utf16ToUtf8(AConnectionId));
  std::u16string name(TrimBlanks(AName));
  if (name.empty()) name = u"PivotTable" + IntToText(int64_t{FSheet->PivotTables().Count()} + 1);
  const TCellAddress dest = DestCell(ADestA1);
  TPivotCache* cache = FWorkbook->PivotCaches().AddNew();
  cache->SetSourceKind(pcsOlap);
  cache->SetConnectionId(connection->Id());
  // The cache is filled from the connection instead of by RebuildCache, which serves the two kinds
  // built on sheet ranges.
  TPivotOlap::MaterializeCache(connection, cache);
  return NewPivot(name, cache, dest);
}

void TAuthoringSheet::RefreshPivotTable(const std::u16string& AName) const {
  TPivotEngine::Refresh(FWorkbook, FSheet, FindPivot(AName));
}

void TAuthoringSheet::DeletePivotTable(const std::u16string& AName) const {
  // The list is walked by position because Delete takes an index. The method returns right after
  // deleting, so the shift of later items cannot disturb the loop. Only the table is taken out
  // here; its cache is not removed by this method.
  TSheetPivotTableList& list = FSheet->PivotTables();
  for (int32_t i = 0; i < list.Count(); ++i)
    if (SameTextAscii(list.GetItem(i)->Name(), AName)) {
      list.Delete(i);
      MarkModified();
      return;
    }
  throw ESheetAPIError("PivotTable not found: " + Utf16ToUtf8(AName));
}

TSheetDrawing* TAuthoringSheet::AddPivotChart(const std::u16string& APivotName, const std::u16string& AAnchorA1,
                                              int32_t AWidthCols, int32_t AHeightRows) const {
  const TPivotTable* pivot = FindPivot(APivotName);
  // The chart is drawn from the cells of the last output, so there must be one. It needs at least
  // two columns, one for labels and one for values, and a row below the header.
  const TCellRange body = pivot->LastBody();
  if (!pivot->HasLastOutput() || body.EndCol - body.StartCol + 1 < 2 || body.EndRow <= body.StartRow)
    throw ESheetAPIError("Refresh the PivotTable before adding a PivotChart");
  // The formula engine's own quoting, so that names such as "Q1-Sales" or "2024" read back.
  const std::u16string sheet = QuoteSheetNameIfNeeded(FSheet->Name()) + u"!";
  // Header row and label column are left out of the values. For a body of A3:C7 the values are
  // B4:C7 and the categories A4:A7.
  const std::u16string values =
      sheet + TCellRange{body.StartCol + 1, body.StartRow + 1, body.EndCol, body.EndRow}.ToA1();
  const std::u16string categories =
      sheet + TCellRange{body.StartCol, body.StartRow + 1, body.StartCol, body.EndRow}.ToA1();
  TSheetDrawing* chart =
      AddChart(APivotName + u" Chart", sctColumn, values, categories, AAnchorA1, AWidthCols, AHeightRows);
  // The link is by name, so the chart holds no pointer to the table.
  chart->LinkedPivotName = APivotName;
  return chart;
}

void TAuthoringSheet::SetPivotFieldShowAs(const std::u16string& APivotName, int32_t AValueFieldIndex,
                                          TPivotShowAs AShowAs) const {
  TPivotTable* pivot = FindPivot(APivotName);
  // This is a copy, and it has to be: ClearLayout empties the table's layout, and the fields are
  // then added again from here.
  std::vector<TPivotFieldRef> fields = pivot->Fields();
  int32_t seen = 0;
  for (TPivotFieldRef& field : fields) {
    if (field.Role != pfrValue) continue;
    // The index counts value fields only, from 0. With the fields row, value, value, index 1 skips
    // the row field, passes the first value field and picks the second. A negative or too large
    // index matches nothing and reaches the exception.
    if (seen++ != AValueFieldIndex) continue;
    field.ShowAs = AShowAs;
    pivot->ClearLayout();
    // All fields go back in their old order, not just the changed one, so the layout keeps its
    // sequence.
    for (const TPivotFieldRef& f : fields) pivot->AddField(f);
    MarkModified();
    return;
  }
  throw ESheetAPIError("Value field index out of range");
}

void TAuthoringSheet::AddPivotCalculatedField(const std::u16string& APivotName, const std::u16string& AFieldName,
                                              const std::u16string& AFormula) const {
  // The field is only recorded, with its formula as text; no refresh is started here.
  FindPivot(APivotName)->CalcFields().push_back(TPivotCalcField{AFieldName, AFormula});
  MarkModified();
}

TOlapConnection* TAuthoringSheet::AddOlapConnection(const std::u16string& AId) const {
  TOlapConnectionList& list = FWorkbook->Connections();
  std::u16string id(TrimBlanks(AId));
  if (id.empty()) id = u"Conn" + IntToText(int64_t{list.Count()} + 1);
  // Asking for an id that exists returns that connection and changes nothing, so repeated calls do
  // not create duplicates.
  if (TOlapConnection* existing = list.FindById(id)) return existing;
  const int32_t index = list.Add(std::make_unique<TOlapConnection>(id));
  MarkModified();
  // Fetched from the list because ownership has moved there; the caller must not delete it.
  return list.GetItem(index);
}

TSheetSlicer* TAuthoringSheet::AddSlicer(const std::u16string& AName, const std::u16string& APivotName,
                                         const std::u16string& AFieldName, const std::u16string& AAnchorA1) const {
  const TPivotTable* pivot = FindPivot(APivotName);
  const TPivotCache* cache = FWorkbook->PivotCaches().FindById(pivot->CacheId());
  if (!cache) throw ESheetAPIError("Pivot cache missing");
  // The slicer stores the field's position in the cache, not its name, so the name is resolved
  // here and a negative result means the cache has no such field.
  const int32_t field = cache->FieldIndex(AFieldName);
  if (field < 0) throw ESheetAPIError("Field not found: " + Utf16ToUtf8(AFieldName));
  std::u16string name(TrimBlanks(AName));
  if (name.empty()) name = u"Slicer" + IntToText(int64_t{FSheet->Slicers().Count()} + 1);
  auto slicer = std::make_unique<TSheetSlicer>(name, skSlicer, cache->Id(), field, TCellAddress::FromA1(AAnchorA1));
  // Uses the table's own name and not the caller's spelling, since SetSlicerSelection looks tables
  // up by these names.
  slicer->SetPivotNames({pivot->Name()});
  TSheetSlicer* result = slicer.get();
  FSheet->Slicers().Add(std::move(slicer));
  MarkModified();
  return result;
}

TSheetSlicer* TAuthoringSheet::AddTimeline(const std::u16string& AName, const std::u16string& APivotName,
                                           const std::u16string& AFieldName, const std::u16string& AAnchorA1) const {
  // A timeline is made as a slicer and then converted, so all the checks of AddSlicer apply to it
  // too.
  TSheetSlicer* timeline = AddSlicer(AName, APivotName, AFieldName, AAnchorA1);
  timeline->SetKind(skTimeline);
  const std::u16string_view name = TrimBlanks(AName);
  // The count already includes the new timeline, hence no + 1 here: on a sheet without slicers a
  // blank name gives Timeline1. This also replaces the Slicer name that AddSlicer made up.
  timeline->SetName(name.empty() ? u"Timeline" + IntToText(FSheet->Slicers().Count()) : std::u16string(name));
  return timeline;
}

void TAuthoringSheet::SetSlicerSelection(const std::u16string& ASlicerName,
                                         const std::vector<std::u16string>& AItems) const {
  TSheetSlicer* slicer = FindSlicer(ASlicerName);
  // The selection must be in place before the refreshes below, so that they run with the new
  // items. Linked names that no longer match a table on this sheet are skipped.
  slicer->SetSelected(AItems);
  for (const std::u16string& pivotName : slicer->PivotNames())
    if (TPivotTable* pivot = FSheet->PivotTables().FindByName(pivotName))
      TPivotEngine::Refresh(FWorkbook, FSheet, pivot);
  MarkModified();
}

void TAuthoringSheet::ToggleSlicerItem(const std::u16string& ASlicerName, const std::u16string& AItem) const {
  TSheetSlicer* slicer = FindSlicer(ASlicerName);
  // The toggle is tried on a copy, which yields the new item list. The real slicer is then changed
  // by SetSlicerSelection, so that a toggle refreshes the linked tables as well.
  TSheetSlicer probe = *slicer;
  probe.ToggleItem(AItem);
  SetSlicerSelection(ASlicerName, probe.Selected());
}

void TAuthoringSheet::ClearSlicerSelection(const std::u16string& ASlicerName) const {
  // An empty list goes the normal way, so clearing also refreshes the linked tables.
  SetSlicerSelection(ASlicerName, {});
}

}  // namespace Quadrivon::SheetAPI
