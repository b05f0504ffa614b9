/*
 * Replaces a sheet's name in cell formulas, named formulas, sheet parts and pivot cache sources,
 * and records the texts before and after each change. Rename fills the record and changes the
 * workbook in one pass, giving the sheet its new name last. Apply later writes the recorded texts
 * back in either direction instead of searching for the name again. Since the workbook may have
 * changed in between, the record finds sheets by serial, and drawings and pivot caches by
 * comparing stored pointers with the live lists.
 */
#include "Quadrivon.SheetRename.hpp"

#include <optional>
#include <utility>

#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

// ---- what a rename may rewrite on one sheet besides its cells ----

struct TSheetRenameRecord::TSheetParts {
  struct TChart {
    TSheetDrawing* Drawing;  // identity only
    std::vector<TSheetChartSeries> Series;
    std::vector<TSheetChartSubplot> Subplots;
    TSharedBytes ChartXml;
  };
  TDataValidationList Validations;
  TConditionalFormatList ConditionalFormats;
  std::vector<TKeptConditionalFormat> KeptFormats;
  std::string ExtXml;
  std::vector<TKeptPart> KeptFiles;
  std::vector<TChart> Charts;
  std::vector<std::pair<TSheetDrawing*, std::u16string>> DrawingLinks;  // drawings by identity only
  std::vector<std::pair<std::u16string, std::u16string>> Hyperlinks;
  std::map<std::u16string, TLocalDefinedName> LocalNames;

  // Copies the parts by value, so the snapshot stays as it is while the sheet is edited
  // afterwards.
  static TSheetParts Of(const TWorksheet& ASheet) {
    // The values follow the order in which the fields are declared; the two empty braces are
    // Charts and DrawingLinks, filled from the drawings below. A field added to the struct needs
    // its value at the same place here.
    TSheetParts p{ASheet.Validations(),
                  ASheet.ConditionalFormats(),
                  ASheet.KeptParts().ConditionalFormats,
                  ASheet.KeptParts().SheetExtXml,
                  ASheet.KeptParts().Parts,
                  {},
                  {},
                  ASheet.Hyperlinks(),
                  ASheet.LocalNames()};
    const TSheetDrawingList& list = ASheet.Drawings();
    for (int32_t i = 0; i < list.Count(); ++i) {
      TSheetDrawing* d = list.GetItem(i);
      // Drawings without any chart content are left out, as there would be nothing to put back.
      if (!d->Series().empty() || !d->Subplots().empty() || !d->ChartSpaceXml.empty())
        p.Charts.push_back({d, d->Series(), d->Subplots(), d->ChartSpaceXml});
      if (!d->LinkTarget.empty()) p.DrawingLinks.emplace_back(d, d->LinkTarget);
    }
    return p;
  }

  void ApplyTo(TWorksheet& ASheet) const {
    ASheet.Validations() = Validations;
    ASheet.ConditionalFormats() = ConditionalFormats;
    ASheet.KeptParts().ConditionalFormats = KeptFormats;
    ASheet.KeptParts().SheetExtXml = ExtXml;
    ASheet.KeptParts().Parts = KeptFiles;
    const TSheetDrawingList& list = ASheet.Drawings();
    for (const TChart& c : Charts) {
      bool present = false;
      // The drawing may have been deleted since the snapshot, so its pointer is only compared with
      // those in the list until a match shows that it can be dereferenced.
      for (int32_t i = 0; i < list.Count() && !present; ++i) present = list.GetItem(i) == c.Drawing;
      if (!present) continue;
      c.Drawing->SetSeries(c.Series);
      c.Drawing->SetSubplots(c.Subplots);
      c.Drawing->ChartSpaceXml = c.ChartXml;
    }
    // As with the charts, a link is written only through a pointer found in the sheet's current
    // list.
    for (const auto& [drawing, target] : DrawingLinks)
      for (int32_t i = 0; i < list.Count(); ++i)
        if (list.GetItem(i) == drawing) drawing->LinkTarget = target;
    // A rename changes link targets, never which cells have links.
    for (const auto& [key, target] : Hyperlinks) {
      const TCellAddress a = TCellAddress::FromKey(key);
      ASheet.SetHyperlink(a.Col, a.Row, target);
    }
    ASheet.LocalNames() = LocalNames;
  }
};

// Both states of one sheet's parts, kept only for sheets where the rename changed something.
struct TSheetRenameRecord::TPartsEdit {
  uint64_t Sheet;  // serial
  TSheetParts Before, After;
};

// The two places where a pivot cache names a sheet: its source sheet and its list of ranges.
struct TSheetRenameRecord::TPivotSource {
  std::u16string Sheet;
  TTextArray MultiRanges;
};

struct TSheetRenameRecord::TPivotEdit {
  const TPivotCache* Cache;  // identity only
  TPivotSource Before, After;
};

// Defined here and not in the header, because the vectors of TPartsEdit and TPivotEdit need those
// types complete when they are built and destroyed.
TSheetRenameRecord::TSheetRenameRecord() = default;
TSheetRenameRecord::~TSheetRenameRecord() = default;

// ---- the rename ----

std::unique_ptr<TSheetRenameRecord> TSheetRenameRecord::Rename(TWorkbook& AWorkbook, int32_t AIndex,
                                                               std::u16string_view ANewName) {
  TWorksheet* sheet = AWorkbook.GetSheet(AIndex);
  if (!sheet) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<TSheetRenameRecord> record(new TSheetRenameRecord());
  // The serial and both names must be set before the steps below, which read them from the record.
  record->FSerial = sheet->Serial();
  record->FOldName = sheet->Name();
  record->FNewName = ANewName;
  record->RenameFormulas(AWorkbook);
  record->RenameNames(AWorkbook);
  record->RenameParts(AWorkbook);
  record->RenamePivotSources(AWorkbook);
  // The sheet itself is renamed after all the texts, so each step above still sees it under its
  // old name.
  sheet->SetName(ANewName);
  AWorkbook.MarkModified();
  return record;
}

void TSheetRenameRecord::RenameFormulas(TWorkbook& AWorkbook) {
  for (int32_t k = 0; k < AWorkbook.SheetCount(); ++k) {
    TWorksheet& sheet = *AWorkbook.GetSheet(k);
    // Marks where this sheet's edits begin in the list shared by all sheets: if earlier sheets
    // gave 3 edits, the writing loop below starts at index 3.
    const std::size_t first = FFormulas.size();
    for (const TCellStore::TEntry& e : sheet.Cells()) {
      if (!e.IsFormula()) continue;
      const std::u16string_view formula = e.Side()->Value.Formula.View();
      bool changed = false;
      std::u16string renamed = RenameSheetInFormula(formula, FOldName, FNewName, changed);
      // The old formula is copied into a string of its own, because the view refers to text held
      // by the cell that is about to be overwritten.
      if (changed) FFormulas.push_back({sheet.Serial(), e.Address(), std::u16string(formula), std::move(renamed)});
    }
    // Written after the walk: a write may reshape the store under the walk.
    for (std::size_t i = first; i < FFormulas.size(); ++i) {
      const TFormulaEdit& edit = FFormulas[i];
      // Starts from the cell as it stands and replaces its value alone, so that whatever else the
      // cell carries is stored back with it.
      TCell cell = sheet.GetCell(edit.Address);
      cell.Value = TCellValue::FromFormula(edit.After);
      sheet.StoreCellQuietly(edit.Address, cell);
    }
  }
}

// Collects the changes first and writes them after the loop, so that setting a formula cannot
// disturb the collection being walked.
void TSheetRenameRecord::RenameNames(TWorkbook& AWorkbook) {
  for (const auto& [key, formula] : AWorkbook.NamedFormulas()) {
    bool changed = false;
    std::u16string renamed = RenameSheetInFormula(formula, FOldName, FNewName, changed);
    if (changed) FNames.push_back({key, formula, std::move(renamed)});
  }
  for (const TNameEdit& n : FNames) AWorkbook.SetNamedFormula(AWorkbook.NameSpelling(n.Key), n.After);
}

namespace {

// Whether the sheet holds none of the parts a rename may rewrite: most sheets of a workbook of
// many hold none, and copying their empty parts for each rename would cost as much as the rest.
bool HoldsNoRenamedParts(const TWorksheet& ASheet) {
  const TKeptParts& kept = ASheet.KeptParts();
  // This test must cover everything TSheetParts copies. A kind of part added there but not here
  // would be missed on a sheet that holds nothing else, and its references would keep the old
  // name.
  return ASheet.Validations().Count() == 0 && ASheet.ConditionalFormats().Count() == 0 &&
         ASheet.Drawings().Count() == 0 && kept.ConditionalFormats.empty() && kept.SheetExtXml.empty() &&
         kept.Parts.empty() && ASheet.HyperlinkCount() == 0 && ASheet.LocalNames().empty();
}

}  // namespace

void TSheetRenameRecord::RenameParts(TWorkbook& AWorkbook) {
  for (int32_t k = 0; k < AWorkbook.SheetCount(); ++k) {
    TWorksheet& sheet = *AWorkbook.GetSheet(k);
    if (HoldsNoRenamedParts(sheet)) continue;
    // The snapshot comes first because RenameSheetInParts edits the sheet in place; it is
    // discarded when that call reports no change.
    TSheetParts before = TSheetParts::Of(sheet);
    if (sheet.RenameSheetInParts(FOldName, FNewName))
      FParts.push_back({sheet.Serial(), std::move(before), TSheetParts::Of(sheet)});
  }
}

void TSheetRenameRecord::RenamePivotSources(TWorkbook& AWorkbook) {
  TPivotCacheList& caches = AWorkbook.PivotCaches();
  for (int32_t i = 0; i < caches.Count(); ++i) {
    TPivotCache& cache = *caches.GetItem(i);
    // Works on a copy, so the cache still holds its old values when the edit is recorded.
    TPivotSource after{cache.SourceSheet(), cache.MultiRanges()};
    bool changed = false;
    if (SameSheetName(after.Sheet, FOldName)) {
      after.Sheet = FNewName;
      changed = true;
    }
    for (std::u16string& range : after.MultiRanges) {
      bool renamed = false;
      std::u16string text = RenameSheetInFormula(range, FOldName, FNewName, renamed);
      if (renamed) range = std::move(text);
      // One renamed range is enough to record the cache, and a later unchanged range must not
      // reset the flag.
      changed = changed || renamed;
    }
    if (!changed) continue;
    // Must come before the two setters, since the state before the rename is read from the cache
    // here.
    FPivots.push_back({&cache, {cache.SourceSheet(), cache.MultiRanges()}, after});
    cache.SetSourceSheet(after.Sheet);
    cache.SetMultiRanges(after.MultiRanges);
  }
}

// ---- undo and redo ----

void TSheetRenameRecord::Apply(TWorkbook& AWorkbook, bool AForward) const {
  // Without the renamed sheet nothing is applied, as the texts would name a sheet that is no
  // longer there.
  const int32_t at = SheetIndexBySerial(AWorkbook, FSerial);
  if (at < 0) return;
  for (const TFormulaEdit& edit : FFormulas) {
    TWorksheet* sheet = AWorkbook.GetSheet(SheetIndexBySerial(AWorkbook, edit.Sheet));
    if (!sheet) continue;
    const std::u16string& from = AForward ? edit.Before : edit.After;
    TCell cell = sheet->GetCell(edit.Address);
    // Writes only over the text this direction starts from. After renaming Data to Sales, undo
    // turns =Sales!A1 back into =Data!A1, but a cell since edited to =Sales!A1+1 is left alone.
    if (cell.Value.Kind != cvkFormula || cell.Value.Formula.View() != from) continue;
    cell.Value = TCellValue::FromFormula(AForward ? edit.After : edit.Before);
    sheet->StoreCellQuietly(edit.Address, cell);
  }
  for (const TNameEdit& n : FNames) {
    std::u16string current;
    // The same check as for cells: a name that was deleted or given another formula is not
    // touched.
    if (AWorkbook.FindNamedFormula(n.Key, current) && current == (AForward ? n.Before : n.After))
      AWorkbook.SetNamedFormula(AWorkbook.NameSpelling(n.Key), AForward ? n.After : n.Before);
  }
  for (const TPartsEdit& p : FParts)
    if (TWorksheet* sheet = AWorkbook.GetSheet(SheetIndexBySerial(AWorkbook, p.Sheet)))
      (AForward ? p.After : p.Before).ApplyTo(*sheet);
  const TPivotCacheList& caches = AWorkbook.PivotCaches();
  for (const TPivotEdit& p : FPivots)
    for (int32_t i = 0; i < caches.Count(); ++i) {
      // The stored pointer is compared and never dereferenced, so a cache that has left the list
      // is passed over.
      if (caches.GetItem(i) != p.Cache) continue;
      const TPivotSource& source = AForward ? p.After : p.Before;
      caches.GetItem(i)->SetSourceSheet(source.Sheet);
      caches.GetItem(i)->SetMultiRanges(source.MultiRanges);
    }
  AWorkbook.GetSheet(at)->SetName(AForward ? FNewName : FOldName);
  AWorkbook.MarkModified();
}

}  // namespace Quadrivon
