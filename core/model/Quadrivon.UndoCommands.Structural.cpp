// The structural commands: insert, delete and move of rows or columns with an exact undo.
//
// A run records, before the workbook edits, everything the edit may change, and after the edit
// keeps only what did change: cells dropped off the sheet or rewritten (formula text, cached
// result), formula cells of other sheets, defined names, per-sheet parts, validations and chart
// series of every sheet. Plain value cells that merely moved cost nothing; undo moves them back
// with the inverse edit of the cell store. Drawings the edit would delete are taken out of the
// list before it runs and kept alive, so that undo puts back the same objects (the add-drawing
// command finds its drawing by identity).

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoCommands.hpp"

namespace Quadrivon {

namespace {

// The SamePart overloads decide whether a saved part is thrown away after the edit. Answering
// "same" wrongly would lose part of the undo; answering "different" wrongly costs only memory and
// a needless write.
bool SamePart(const TMergedCellList& A, const TMergedCellList& B) { return A.Items() == B.Items(); }

// Passing both end iterators makes maps of different sizes unequal instead of reading past the
// shorter one.
bool SamePart(const TSpillMap& A, const TSpillMap& B) {
  return std::equal(A.Items().begin(), A.Items().end(), B.Items().begin(), B.Items().end(),
                    [](const auto& X, const auto& Y) { return X.first == Y.first && X.second == Y.second; });
}

// Auto row heights cannot be read back, so sizes always count as changed.
bool SamePart(const TRowColSizing&, const TRowColSizing&) { return false; }

// Rules are compared place by place, so the same rules in another order count as a change.
bool SamePart(const TDataValidationList& A, const TDataValidationList& B) {
  if (A.Count() != B.Count()) return false;
  for (int32_t i = 0; i < A.Count(); ++i)
    if (!(A.GetRule(i) == B.GetRule(i))) return false;
  return true;
}

bool SamePart(const TConditionalFormatList& A, const TConditionalFormatList& B) {
  if (A.Count() != B.Count()) return false;
  for (int32_t i = 0; i < A.Count(); ++i)
    if (!(A.GetRule(i) == B.GetRule(i))) return false;
  return true;
}

// Once the key lists agree, each key exists on both sides, so the results of the two lookups need
// no test.
bool SamePart(const TCellCommentList& A, const TCellCommentList& B) {
  const std::vector<std::u16string> keys = A.GetKeys();
  if (keys != B.GetKeys()) return false;
  for (const std::u16string& key : keys) {
    TCellComment a, b;
    A.GetCommentByKey(key, a);
    B.GetCommentByKey(key, b);
    if (!(a == b)) return false;
  }
  return true;
}

bool SamePart(const TSheetAutoFilter& A, const TSheetAutoFilter& B) { return A == B; }

// Only these members follow structural edits.
bool SamePart(const TPageSetup& A, const TPageSetup& B) {
  return A.HasPrintArea() == B.HasPrintArea() && A.PrintArea() == B.PrintArea() &&
         A.PrintAreaParts() == B.PrintAreaParts() && A.HasTitleRows() == B.HasTitleRows() &&
         A.TitleRows() == B.TitleRows() && A.HasTitleCols() == B.HasTitleCols() && A.TitleCols() == B.TitleCols() &&
         A.RowBreaks() == B.RowBreaks() && A.ColBreaks() == B.ColBreaks();
}

// From here on an empty optional means that the edit left the part alone, and PutBack then leaves
// the sheet's part as it stands.
template <class TPart>
void DropIfSame(std::optional<TPart>& ASaved, const TPart& ACurrent) {
  if (ASaved && SamePart(*ASaved, ACurrent)) ASaved.reset();
}

template <class TPart>
void PutBack(const std::optional<TPart>& ASaved, TPart& ACurrent) {
  if (ASaved) ACurrent = *ASaved;
}

// The values are given by position, so their order has to follow the fields of TTableSnap. A
// member added to the snapshot must also be written in MakeTable, or undo would drop it.
TTableSnap SnapTable(const TSheetTable& ATable) {
  return {ATable.Name(),           ATable.DisplayName(),       ATable.Ref(),
          ATable.HasHeaderRow(),   ATable.HasTotalsRow(),      ATable.ShowAutoFilter(),
          ATable.ShowRowStripes(), ATable.ShowColumnStripes(), ATable.StyleName(),
          ATable.ColumnNames(),    ATable.Unstyled(),          ATable.Kept(),
          ATable.Filter()};
}

std::vector<TTableSnap> SnapTables(const TSheetTableList& AList) {
  std::vector<TTableSnap> snaps;
  for (const auto& t : AList.Items()) snaps.push_back(SnapTable(*t));
  return snaps;
}

// Builds a new object, so a pointer to a table held across an undo does not lead to the restored
// one.
std::unique_ptr<TSheetTable> MakeTable(const TTableSnap& ASnap) {
  auto table = std::make_unique<TSheetTable>(ASnap.Name, ASnap.Ref);
  table->SetDisplayName(ASnap.DisplayName);
  table->SetHasHeaderRow(ASnap.HasHeaderRow);
  table->SetHasTotalsRow(ASnap.HasTotalsRow);
  table->SetShowAutoFilter(ASnap.ShowAutoFilter);
  table->SetShowRowStripes(ASnap.ShowRowStripes);
  table->SetShowColumnStripes(ASnap.ShowColumnStripes);
  table->SetStyleName(ASnap.StyleName);
  table->SetColumnNames(ASnap.ColumnNames);
  table->SetUnstyled(ASnap.Unstyled);
  table->Kept() = ASnap.Kept;
  table->Filter() = ASnap.Filter;
  return table;
}

// Compares addresses without reading through ADrawing, so it can be asked about a drawing that may
// no longer exist.
int32_t IndexOfDrawing(const TSheetDrawingList& AList, const TSheetDrawing* ADrawing) noexcept {
  for (int32_t i = 0; i < AList.Count(); ++i)
    if (AList.GetItem(i) == ADrawing) return i;
  return -1;
}

// Erasing elements leaves a vector's capacity as it was. Without this rebuild, a step that
// recorded 1000 drawings and kept 3 would hold room for 1000 for as long as it stays in the
// history.
template <class T>
void ShrinkToFit(std::vector<T>& AVector) {
  std::vector<T>(std::make_move_iterator(AVector.begin()), std::make_move_iterator(AVector.end())).swap(AVector);
}

}  // namespace

// ---- the record ----

struct TStructuralUndoRecord {
  // One edit as cells and parts see it.
  struct TShape {
    bool IsRows = true;
    bool IsMove = false;
    int32_t Start = 0;
    int32_t Delta = 0;  // shifts: > 0 inserted, < 0 deleted
    int32_t Count = 0;  // moves
    // Used for moves: the index at which the moved block begins after the edit.
    int32_t FinalStart = 0;

    // The index an old index has after the edit; false when the edit drops it off the sheet.
    bool Map(int32_t AIndex, int32_t& ANew) const noexcept {
      // A move only reorders indexes, so none drops off the sheet. With Start 2, Count 2 and
      // FinalStart 5, row 2 becomes 5 and row 3 becomes 6.
      if (IsMove) {
        ANew = MoveIndex(AIndex, Start, Count, FinalStart);
        return true;
      }
      bool deleted = false;
      ANew = ShiftIndex(AIndex, Start, Delta, deleted);
      // Besides deleted indexes, those pushed over the edge are lost: inserting 2 rows higher up
      // turns row MaxRows - 1 into MaxRows + 1, which the sheet does not have.
      return !deleted && ANew >= 1 && ANew <= (IsRows ? MaxRows : MaxColumns);
    }
    // Maps the row or the column, whichever the edit runs along, and copies the other. ANew is
    // overwritten even when the answer is false, so use it only after true.
    bool MapAddress(const TCellAddress& A, TCellAddress& ANew) const noexcept {
      ANew = A;
      return Map(IsRows ? A.Row : A.Col, IsRows ? ANew.Row : ANew.Col);
    }
  };
  // Cells are kept in cell stores of their own: a compact entry per plain cell, shared formats.
  struct TOtherCells {
    int32_t SheetIndex;
    std::unique_ptr<TCellStore> Cells;
  };
  // What an edit may change in a drawing that stays on its sheet. The pointer does not own the
  // drawing and is looked up in the sheet's list before use.
  struct TDrawingState {
    int32_t SheetIndex;
    TSheetDrawing* Drawing;  // identity only
    TDrawingAnchor Anchor;
    std::vector<TSheetChartSeries> Series;
    std::vector<TSheetChartSubplot> Subplots;
  };
  // A drawing taken out of the list, owned here until undo, with the index it had before any was
  // taken out.
  struct TParkedDrawing {
    int32_t Index;
    std::unique_ptr<TSheetDrawing> Drawing;
  };
  // Found again by its index in the pivot list. LastBody is written back only if LastOutputKnown
  // is set.
  struct TPlacement {  // of a pivot table
    int32_t Index;
    TCellAddress Dest;
    TCellRange LastBody;
    TCellRange LastFilterArea;
    bool LastOutputKnown;
  };
  struct TSlicerAnchor {
    int32_t Index;
    TCellAddress Anchor;
  };
  // The rules are optional so that After can empty an unchanged entry first and erase it from the
  // vector next.
  struct TValidations {
    int32_t SheetIndex;
    std::optional<TDataValidationList> Rules;
  };
  struct TCondFormats {
    int32_t SheetIndex;
    std::optional<TConditionalFormatList> Rules;
  };
  struct TKeptRules {
    int32_t SheetIndex;
    std::vector<TKeptConditionalFormat> Formats;
    std::vector<TKeptRangedElement> ProtectedRanges;
    std::vector<TKeptRangedElement> IgnoredErrors;
    bool SameAs(const TKeptParts& AKept) const {
      return AKept.ConditionalFormats == Formats && AKept.ProtectedRanges == ProtectedRanges &&
             AKept.IgnoredErrors == IgnoredErrors;
    }
  };

  // Must be filled before Before runs, since the cell and drawing passes work out from it what the
  // edit will drop.
  TShape Shape;
  // The edited sheet: cells the edit dropped or rewrote, at their addresses before the edit.
  std::unique_ptr<TCellStore> Cells = std::make_unique<TCellStore>();
  std::unique_ptr<TCellStore> Candidates;  // only while the edit runs
  std::vector<TOtherCells> OtherCells;     // formula cells of the other sheets
  std::optional<TMergedCellList> Merges;
  std::optional<TSpillMap> Spills;
  std::optional<TRowColSizing> Sizing;
  std::optional<std::vector<TTableSnap>> Tables;
  std::vector<TPlacement> Pivots;
  std::vector<TSlicerAnchor> Slicers;
  std::optional<TCellCommentList> Comments;
  std::optional<TSheetAutoFilter> AutoFilter;
  std::optional<TPageSetup> PageSetup;
  std::optional<std::vector<std::pair<std::u16string, std::u16string>>> Hyperlinks;
  std::vector<std::pair<std::u16string, std::u16string>> HyperlinkTips;  // restored with Hyperlinks
  // Kept without comparison, being four integers; Restore uses them at every undo.
  int32_t FrozenRows = 0, FrozenCols = 0, UsedMaxCol = 1, UsedMaxRow = 1;
  std::vector<TValidations> Validations;  // every sheet: bounds are rewritten everywhere
  std::vector<TCondFormats> CondFormats;  // every sheet: rule formulas are rewritten everywhere
  std::vector<TKeptRules> KeptRules;      // every sheet: kept conditional formats' formulas too, and
                                          // the edited sheet's kept protected ranges and such
  std::vector<TDrawingState> Drawings;    // every sheet: series formulas are rewritten everywhere
  std::vector<TParkedDrawing> Parked;     // the edited sheet's drawings the edit deletes
  std::vector<TNamedFormulaSnap> Names;
  // Every sheet's local names whose formulas the edit rewrote, as they were.
  std::vector<std::pair<int32_t, std::map<std::u16string, TLocalDefinedName>>> LocalNames;

  // The order is Before, the edit, After, and later Restore at most once, because Restore hands
  // the parked drawings back to the sheet and leaves the record without them.
  void Before(TWorkbook& ABook, int32_t ASheetIndex);
  void After(TWorkbook& ABook, int32_t ASheetIndex);
  void Restore(TWorkbook& ABook, int32_t ASheetIndex);

 private:
  void CellsBefore(const TWorkbook& ABook, int32_t ASheetIndex);
  void CellsAfter(const TWorkbook& ABook, int32_t ASheetIndex);
  void PartsBefore(const TWorksheet& ASheet);
  void PartsAfter(const TWorksheet& ASheet);
  void PartsRestore(TWorksheet& ASheet);
  void ParkDoomedDrawings(TSheetDrawingList& AList);
  void DrawingsBefore(const TWorkbook& ABook);
  void DrawingsAfter(const TWorkbook& ABook);
  void DrawingsRestore(TWorkbook& ABook, int32_t ASheetIndex);
  void NamesAfter(const TWorkbook& ABook);
};

void TStructuralUndoRecord::Before(TWorkbook& ABook, int32_t ASheetIndex) {
  TWorksheet& sheet = *ABook.GetSheet(ASheetIndex);
  CellsBefore(ABook, ASheetIndex);
  PartsBefore(sheet);
  for (int32_t k = 0; k < ABook.SheetCount(); ++k) {
    Validations.push_back({k, ABook.GetSheet(k)->Validations()});
    CondFormats.push_back({k, ABook.GetSheet(k)->ConditionalFormats()});
    if (const TKeptParts& kept = ABook.GetSheet(k)->KeptParts();
        !kept.ConditionalFormats.empty() || !kept.ProtectedRanges.empty() || !kept.IgnoredErrors.empty())
      KeptRules.push_back({k, kept.ConditionalFormats, kept.ProtectedRanges, kept.IgnoredErrors});
  }
  // Parking comes before DrawingsBefore, so the doomed drawings get no saved state. They need
  // none: outside the list they are out of the edit's reach. A move deletes nothing and skips
  // this.
  if (!Shape.IsMove) ParkDoomedDrawings(sheet.Drawings());
  DrawingsBefore(ABook);
  // The spelling is saved rather than the normalized key, so that Restore writes the name as the
  // user sees it.
  for (const auto& [name, formula] : ABook.NamedFormulas()) Names.push_back({ABook.NameSpelling(name), formula});
  for (int32_t k = 0; k < ABook.SheetCount(); ++k)
    if (!ABook.GetSheet(k)->LocalNames().empty()) LocalNames.emplace_back(k, ABook.GetSheet(k)->LocalNames());
}

// Has to run directly after the edit: any other change made in between would be taken for part of
// it and reversed by undo.
void TStructuralUndoRecord::After(TWorkbook& ABook, int32_t ASheetIndex) {
  CellsAfter(ABook, ASheetIndex);
  PartsAfter(*ABook.GetSheet(ASheetIndex));
  for (TValidations& v : Validations)
    if (const TWorksheet* s = ABook.GetSheet(v.SheetIndex)) DropIfSame(v.Rules, s->Validations());
  std::erase_if(Validations, [](const TValidations& V) { return !V.Rules; });
  for (TCondFormats& c : CondFormats)
    if (const TWorksheet* s = ABook.GetSheet(c.SheetIndex)) DropIfSame(c.Rules, s->ConditionalFormats());
  std::erase_if(CondFormats, [](const TCondFormats& C) { return !C.Rules; });
  // Kept when the sheet cannot be found, as nothing then shows that the rules are unchanged;
  // Restore skips an entry without a sheet.
  std::erase_if(KeptRules, [&ABook](const TKeptRules& K) {
    const TWorksheet* s = ABook.GetSheet(K.SheetIndex);
    return s && K.SameAs(s->KeptParts());
  });
  DrawingsAfter(ABook);
  NamesAfter(ABook);
  std::erase_if(LocalNames, [&ABook](const auto& L) {
    const TWorksheet* s = ABook.GetSheet(L.first);
    return s && s->LocalNames() == L.second;
  });
}

void TStructuralUndoRecord::Restore(TWorkbook& ABook, int32_t ASheetIndex) {
  TWorksheet& sheet = *ABook.GetSheet(ASheetIndex);
  // The inverse edit runs first, because everything saved is addressed as before the edit. Three
  // rows inserted at 5 have Delta 3, so a shift of -3 at 5 takes them out; for a deletion the
  // shift opens empty rows, which the saved cells then fill.
  if (Shape.IsMove) sheet.MoveCellsOnly(Shape.IsRows, Shape.FinalStart, Shape.Count, Shape.Start);
  else sheet.ShiftCellsOnly(Shape.IsRows, Shape.Start, -Shape.Delta);
  // The column formats first: a restored cell is written under the formats it was taken from.
  PutBack(Sizing, sheet.Sizing());
  // These are the cells the inverse edit cannot bring back: dropped ones are gone, and rewritten
  // ones returned to their place with their new content.
  for (const TCellStore::TEntry& e : *Cells) sheet.SetCell(e.Address(), Cells->ToCell(e));
  // A formula cell of another sheet that was overwritten since (outside the history) stays.
  for (const TOtherCells& o : OtherCells) {
    TWorksheet* other = ABook.GetSheet(o.SheetIndex);
    for (const TCellStore::TEntry& e : *o.Cells)
      if (other && other->GetStoredValue(e.Address()).Kind == cvkFormula)
        other->SetCell(e.Address(), o.Cells->ToCell(e));
  }
  PartsRestore(sheet);
  for (const TValidations& v : Validations)
    if (TWorksheet* s = ABook.GetSheet(v.SheetIndex)) PutBack(v.Rules, s->Validations());
  for (const TCondFormats& c : CondFormats)
    if (TWorksheet* s = ABook.GetSheet(c.SheetIndex)) PutBack(c.Rules, s->ConditionalFormats());
  for (const TKeptRules& k : KeptRules)
    if (TWorksheet* s = ABook.GetSheet(k.SheetIndex)) {
      s->KeptParts().ConditionalFormats = k.Formats;
      s->KeptParts().ProtectedRanges = k.ProtectedRanges;
      s->KeptParts().IgnoredErrors = k.IgnoredErrors;
    }
  DrawingsRestore(ABook, ASheetIndex);
  // Also defines again a name the edit removed, as NamesAfter keeps names it no longer finds.
  for (const TNamedFormulaSnap& n : Names) ABook.SetNamedFormula(n.Name, n.Formula);
  // The whole map is replaced, so a sheet's local names return together, including any the edit
  // left alone.
  for (const auto& [index, names] : LocalNames)
    if (TWorksheet* s = ABook.GetSheet(index)) s->LocalNames() = names;
  // The used bounds only ever grow with writes; the edit recomputed them, so recompute and grow.
  sheet.RecalcUsedBounds();
  // The bounds before the edit may have reached beyond the last stored cell. If they ended at row
  // 100 and the recount gives 80, this brings them back to 100.
  sheet.ExpandUsedBounds(UsedMaxCol, UsedMaxRow);
}

// ---- cells ----

void TStructuralUndoRecord::CellsBefore(const TWorkbook& ABook, int32_t ASheetIndex) {
  const TCellStore& store = ABook.GetSheet(ASheetIndex)->Cells();
  Candidates = std::make_unique<TCellStore>();
  TCellAddress moved;
  // Plain value cells that stay on the sheet come back unchanged with the inverse edit; every
  // other cell may change (formula rewritten, cached result cleared) and is compared afterwards.
  for (const TCellStore::TEntry& e : store) {
    // Dropped cells of any kind go straight to Cells, as they are needed for certain. When row 5
    // is deleted, a plain number in row 5 is saved, one in row 9 is not recorded at all, and a
    // formula in row 9 becomes a candidate.
    if (!Shape.MapAddress(e.Address(), moved)) Cells->Put(e.Key(), store.ToCell(e));
    else if (e.Side()) Candidates->Put(e.Key(), store.ToCell(e));
  }
  for (int32_t k = 0; k < ABook.SheetCount(); ++k) {
    // The loop above has dealt with the edited sheet. On the others no cell moves, so only their
    // formulas can be affected.
    if (k == ASheetIndex) continue;
    const TCellStore& other = ABook.GetSheet(k)->Cells();
    auto formulas = std::make_unique<TCellStore>();
    for (const TCellStore::TEntry& e : other)
      if (e.IsFormula()) formulas->Put(e.Key(), other.ToCell(e));
    if (formulas->Count() > 0) OtherCells.push_back({k, std::move(formulas)});
  }
}

void TStructuralUndoRecord::CellsAfter(const TWorkbook& ABook, int32_t ASheetIndex) {
  const TWorksheet& sheet = *ABook.GetSheet(ASheetIndex);
  TCellAddress moved;
  for (const TCellStore::TEntry& e : *Candidates) {
    TCell cell = Candidates->ToCell(e);
    // Compared at the new address but stored under the old one. After row 5 is deleted, the
    // formula from row 9 is looked up in row 8; if it differs, it is kept for row 9, where Restore
    // writes it after shifting back.
    if (Shape.MapAddress(e.Address(), moved) && !(sheet.GetCell(moved) == cell)) Cells->Put(e.Key(), cell);
  }
  // The candidates were full copies; from here only the changed cells take up memory.
  Candidates.reset();
  for (TOtherCells& o : OtherCells) {
    const TWorksheet& other = *ABook.GetSheet(o.SheetIndex);
    auto changed = std::make_unique<TCellStore>();
    for (const TCellStore::TEntry& e : *o.Cells)
      if (TCell cell = o.Cells->ToCell(e); !(other.GetCell(e.Address()) == cell)) changed->Put(e.Key(), cell);
    // A null store marks a sheet on which no formula changed, and the erase below removes its
    // entry.
    o.Cells = changed->Count() > 0 ? std::move(changed) : nullptr;
  }
  std::erase_if(OtherCells, [](const TOtherCells& O) { return !O.Cells; });
}

// ---- per-sheet parts ----

void TStructuralUndoRecord::PartsBefore(const TWorksheet& ASheet) {
  Merges.emplace(ASheet.Merges());
  Spills.emplace(ASheet.Spills());
  Sizing.emplace(ASheet.Sizing());
  Tables = SnapTables(ASheet.Tables());
  // Only the placement is saved, not the pivot table itself, so the same object stays in the list
  // and is mended in place.
  for (int32_t i = 0; i < ASheet.PivotTables().Count(); ++i) {
    const TPivotTable& p = *ASheet.PivotTables().GetItem(i);
    Pivots.push_back({i, p.Dest(), p.LastBody(), p.LastFilterArea(), p.HasLastOutput()});
  }
  for (int32_t i = 0; i < ASheet.Slicers().Count(); ++i) Slicers.push_back({i, ASheet.Slicers().GetItem(i)->Anchor()});
  Comments.emplace(ASheet.Comments());
  AutoFilter.emplace(ASheet.AutoFilter());
  PageSetup.emplace(ASheet.PageSetup());
  Hyperlinks = ASheet.Hyperlinks();
  HyperlinkTips = ASheet.HyperlinkTips();
  FrozenRows = ASheet.FrozenRows();
  FrozenCols = ASheet.FrozenCols();
  UsedMaxCol = ASheet.UsedMaxCol();
  UsedMaxRow = ASheet.UsedMaxRow();
}

void TStructuralUndoRecord::PartsAfter(const TWorksheet& ASheet) {
  DropIfSame(Merges, ASheet.Merges());
  DropIfSame(Spills, ASheet.Spills());
  DropIfSame(Sizing, ASheet.Sizing());
  // Tables are compared as snapshots, so a change in one of them keeps the snapshots of all, in
  // list order.
  if (Tables == SnapTables(ASheet.Tables())) Tables.reset();
  const TSheetPivotTableList& pivots = ASheet.PivotTables();
  std::erase_if(Pivots, [&pivots](const TPlacement& P) {
    // An index that no longer exists gives null and the entry is kept; PartsRestore checks the
    // index again before using it.
    const TPivotTable* t = P.Index < pivots.Count() ? pivots.GetItem(P.Index) : nullptr;
    return t && t->Dest() == P.Dest && t->LastBody() == P.LastBody && t->LastFilterArea() == P.LastFilterArea &&
           t->HasLastOutput() == P.LastOutputKnown;
  });
  const TSheetSlicerList& slicers = ASheet.Slicers();
  std::erase_if(Slicers, [&slicers](const TSlicerAnchor& S) {
    return S.Index < slicers.Count() && slicers.GetItem(S.Index)->Anchor() == S.Anchor;
  });
  DropIfSame(Comments, ASheet.Comments());
  DropIfSame(AutoFilter, ASheet.AutoFilter());
  DropIfSame(PageSetup, ASheet.PageSetup());
  // Links and tips are kept or dropped together, because PartsRestore looks only at Hyperlinks to
  // decide whether to write both.
  if (Hyperlinks == ASheet.Hyperlinks() && HyperlinkTips == ASheet.HyperlinkTips()) {
    Hyperlinks.reset();
    HyperlinkTips.clear();
  }
}

void TStructuralUndoRecord::PartsRestore(TWorksheet& ASheet) {
  PutBack(Merges, ASheet.Merges());
  PutBack(Spills, ASheet.Spills());
  // The list is emptied and rebuilt as a whole, which also brings back a table that the edit
  // removed.
  if (Tables) {
    ASheet.Tables().Clear();
    for (const TTableSnap& t : *Tables) ASheet.Tables().Add(MakeTable(t));
  }
  for (const TPlacement& p : Pivots)
    if (p.Index < ASheet.PivotTables().Count()) {
      TPivotTable& pivot = *ASheet.PivotTables().GetItem(p.Index);
      pivot.SetDest(p.Dest);
      // A body range means something only when the last output was known; otherwise the pivot is
      // told that it is not. The filter area is written in both cases.
      if (p.LastOutputKnown) pivot.SetLastBody(p.LastBody);
      else pivot.SetLastOutputUnknown();
      pivot.SetLastFilterArea(p.LastFilterArea);
    }
  for (const TSlicerAnchor& s : Slicers)
    if (s.Index < ASheet.Slicers().Count()) ASheet.Slicers().GetItem(s.Index)->SetAnchor(s.Anchor);
  PutBack(Comments, ASheet.Comments());
  PutBack(AutoFilter, ASheet.AutoFilter());
  PutBack(PageSetup, ASheet.PageSetup());
  // The present links are cleared first. Otherwise a link that the edit moved from row 9 to row 8
  // would remain in row 8 beside the restored one in row 9.
  if (Hyperlinks) {
    for (const auto& [key, target] : ASheet.Hyperlinks()) {
      const TCellAddress a = TCellAddress::FromKey(key);
      ASheet.ClearHyperlink(a.Col, a.Row);
    }
    for (const auto& [key, target] : *Hyperlinks) {
      const TCellAddress a = TCellAddress::FromKey(key);
      ASheet.SetHyperlink(a.Col, a.Row, target);
    }
    for (const auto& [key, tip] : HyperlinkTips) {
      const TCellAddress a = TCellAddress::FromKey(key);
      ASheet.SetHyperlinkTip(a.Col, a.Row, tip);
    }
  }
  // Written at every undo without a test for change, after the parts above.
  ASheet.SetFrozenRows(FrozenRows);
  ASheet.SetFrozenCols(FrozenCols);
}

// ---- drawings ----

// Which drawings the shift deletes is asked of a scratch list of anchor-only copies, so the
// rule stays the drawing list's own; those drawings leave the sheet's list before the edit.
void TStructuralUndoRecord::ParkDoomedDrawings(TSheetDrawingList& AList) {
  TSheetDrawingList probe;
  for (int32_t i = 0; i < AList.Count(); ++i) {
    auto copy = std::make_unique<TSheetDrawing>();
    copy->Anchor = AList.GetItem(i)->Anchor;
    copy->ZOrder = i;  // tags the copy with its index
    probe.Add(std::move(copy));
  }
  Shape.IsRows ? probe.ShiftRows(Shape.Start, Shape.Delta) : probe.ShiftColumns(Shape.Start, Shape.Delta);
  std::vector<bool> survives(static_cast<std::size_t>(AList.Count()), false);
  // Each copy left in the probe names a surviving original by its tag. Of three drawings with the
  // middle one deleted, tags 0 and 2 remain and only index 1 is parked.
  for (int32_t i = 0; i < probe.Count(); ++i) survives[static_cast<std::size_t>(probe.GetItem(i)->ZOrder)] = true;
  // Runs from the last index down to 0, so that taking a drawing out does not shift the indexes
  // still to be visited.
  for (int32_t i = AList.Count(); i-- > 0;)
    if (!survives[static_cast<std::size_t>(i)]) Parked.push_back({i, AList.Extract(i)});
  std::reverse(Parked.begin(), Parked.end());  // ascending indexes, for putting back in order
}

// Covers every sheet, since a chart anywhere can draw its series from the edited one.
void TStructuralUndoRecord::DrawingsBefore(const TWorkbook& ABook) {
  for (int32_t k = 0; k < ABook.SheetCount(); ++k) {
    const TSheetDrawingList& list = ABook.GetSheet(k)->Drawings();
    for (int32_t i = 0; i < list.Count(); ++i) {
      TSheetDrawing* d = list.GetItem(i);
      Drawings.push_back({k, d, d->Anchor, d->Series(), d->Subplots()});
    }
  }
}

void TStructuralUndoRecord::DrawingsAfter(const TWorkbook& ABook) {
  std::erase_if(Drawings, [&ABook](const TDrawingState& S) {
    const TSheetDrawingList& list = ABook.GetSheet(S.SheetIndex)->Drawings();
    const TSheetDrawing* d = S.Drawing;
    // The lookup has to come first: it stops the test before d is read when the drawing has left
    // the list. Such an entry counts as changed and stays.
    return IndexOfDrawing(list, d) >= 0 && d->Anchor == S.Anchor && d->Series() == S.Series &&
           d->Subplots() == S.Subplots;
  });
  ShrinkToFit(Drawings);
}

void TStructuralUndoRecord::DrawingsRestore(TWorkbook& ABook, int32_t ASheetIndex) {
  for (const TDrawingState& s : Drawings) {
    const TWorksheet* sheet = ABook.GetSheet(s.SheetIndex);
    // Skips a drawing that is no longer in its sheet's list, since the saved pointer must not be
    // used then.
    if (!sheet || IndexOfDrawing(sheet->Drawings(), s.Drawing) < 0) continue;
    s.Drawing->Anchor = s.Anchor;
    s.Drawing->SetSeries(s.Series);
    s.Drawing->SetSubplots(s.Subplots);
  }
  TSheetDrawingList& list = ABook.GetSheet(ASheetIndex)->Drawings();
  // Ascending order makes each index right at the moment of its insertion. If 1 and 3 of five
  // drawings were parked, inserting at 1 makes the list four long, and inserting at 3 then
  // restores the old order.
  for (TParkedDrawing& p : Parked) list.Insert(p.Index, std::move(p.Drawing));
  Parked.clear();
}

void TStructuralUndoRecord::NamesAfter(const TWorkbook& ABook) {
  const auto& names = ABook.NamedFormulas();
  std::erase_if(Names, [&names](const TNamedFormulaSnap& N) {
    // The workbook's map is keyed by normalized names while the snapshot holds the spelling, so
    // the name is normalized for the lookup.
    const auto it = names.find(TWorkbook::NormalizeName(N.Name));
    return it != names.end() && it->second == N.Formula;
  });
  ShrinkToFit(Names);
}

// ---- the commands ----

TRowColStructureCommand::TRowColStructureCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, bool AIsRows,
                                                 int32_t AStart, int32_t ACount)
    : TSheetUndoCommand(AWorkbook, ASheetIndex), FIsRows(AIsRows), FStart(AStart), FCount(ACount) {}

// Defined in this source because TStructuralUndoRecord is complete only here, and deleting the
// record needs the complete type.
TRowColStructureCommand::~TRowColStructureCommand() = default;

void TRowColStructureCommand::Execute() {
  FRecord.reset();
  FCaptured = false;
  // An edit expected to change nothing is still passed on, but without a record, so Undo has
  // nothing to do. WillChange also has to run before Shape is filled, because for a move it works
  // out FFinalStart.
  if (!Sheet() || !WillChange()) return ApplyForward();
  auto record = std::make_unique<TStructuralUndoRecord>();
  record->Shape = {FIsRows, IsMove(), FStart, SignedDelta(), FCount, FFinalStart};
  // The sheet must not change between these three calls except through ApplyForward, as the record
  // is the difference between the two states.
  record->Before(*FWorkbook, FSheetIndex);
  ApplyForward();
  record->After(*FWorkbook, FSheetIndex);
  FRecord = std::move(record);
  FCaptured = true;
}

void TRowColStructureCommand::Undo() {
  if (!FCaptured || !Sheet()) return;
  // Puts the many writes of the restore into one update of the workbook.
  FWorkbook->BeginUpdate();
  FRecord->Restore(*FWorkbook, FSheetIndex);
  FWorkbook->MarkModified();
  FWorkbook->EndUpdate();
  // The record is used up, its parked drawings being back in the sheet. A redo goes through
  // Execute, which records afresh from the state it finds.
  FRecord.reset();
  FCaptured = false;
}

TRowColShiftCommand::TRowColShiftCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, bool AIsRows, bool AIsDelete,
                                         int32_t AStart, int32_t ACount)
    : TRowColStructureCommand(AWorkbook, ASheetIndex, AIsRows, AStart, ACount), FIsDelete(AIsDelete) {}

std::u16string TRowColShiftCommand::Description() const {
  return std::u16string(FIsDelete ? u"Delete " : u"Insert ") + (FIsRows ? u"rows" : u"columns");
}

// False for an empty count, a start outside the sheet or a shift that would cut an array formula.
// A missing sheet does not make it false; Execute tests for that itself.
bool TRowColShiftCommand::WillChange() {
  if (FCount < 1 || !TWorksheet::IsShiftInsideSheet(FIsRows, FStart)) return false;
  const TWorksheet* sheet = FWorkbook ? FWorkbook->GetSheet(FSheetIndex) : nullptr;
  // The count is negative for a deletion, the same sign convention as TShape::Delta.
  return !sheet || !sheet->ShiftCutsArrayFormula(FIsRows, FStart, FIsDelete ? -FCount : FCount);
}

void TRowColShiftCommand::ApplyForward() {
  if (!FWorkbook) return;
  if (FIsRows)
    FIsDelete ? FWorkbook->DeleteRows(FSheetIndex, FStart, FCount) : FWorkbook->InsertRows(FSheetIndex, FStart, FCount);
  else
    FIsDelete ? FWorkbook->DeleteColumns(FSheetIndex, FStart, FCount)
              : FWorkbook->InsertColumns(FSheetIndex, FStart, FCount);
}

TRowColMoveCommand::TRowColMoveCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, bool AIsRows, int32_t AStart,
                                       int32_t ACount, int32_t ADestBefore)
    : TRowColStructureCommand(AWorkbook, ASheetIndex, AIsRows, AStart, ACount), FDestBefore(ADestBefore) {}

// ResolveMove turns the destination, numbered as before the move, into the place where the block
// ends up. Moving rows 2 and 3 before row 7 leaves them at 5 and 6, so FFinalStart is 5.
bool TRowColMoveCommand::WillChange() {
  if (!TWorksheet::ResolveMove(FIsRows, FStart, FCount, FDestBefore, FFinalStart)) return false;
  const TWorksheet* sheet = FWorkbook ? FWorkbook->GetSheet(FSheetIndex) : nullptr;
  return !sheet || !sheet->MoveCutsArrayFormula(FIsRows, FStart, FCount, FDestBefore);
}

void TRowColMoveCommand::ApplyForward() {
  if (!FWorkbook) return;
  // The forward move takes the destination as the user gave it, while the undo works from
  // FFinalStart, where the block then stands.
  if (FIsRows) FWorkbook->MoveRows(FSheetIndex, FStart, FCount, FDestBefore);
  else FWorkbook->MoveColumns(FSheetIndex, FStart, FCount, FDestBefore);
}

}  // namespace Quadrivon
