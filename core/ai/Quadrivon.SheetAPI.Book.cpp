// The façade's entry points on worksheets and workbooks, the names and styles records, and the
// sheet type the exported source text works on.

#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::SheetAPI {

TSheetCellRef Cell(TWorksheet* ASheet, std::u16string_view AA1) { return TSheetCellRef::Create(ASheet, AA1); }
TSheetRangeRef Range(TWorksheet* ASheet, std::u16string_view AA1) { return TSheetRangeRef::Create(ASheet, AA1); }

// The name is checked before the workbook is touched, so a refused name adds no sheet. An empty
// breach text means the name is acceptable; otherwise the breach goes into the refusal that the
// exception carries.
TWorksheet* AddWorksheet(TWorkbook* AWorkbook, std::u16string_view AName) {
  if (!AWorkbook) throw ESheetAPIError("AddWorksheet: missing workbook");
  const std::u16string breach = SheetNameBreach(AName);
  if (!breach.empty()) throw ESheetAPIError(Utf16ToUtf8(SheetNameRefusal(AName, breach)));
  return AWorkbook->AddSheet(AName);
}

TAuthoringSheet UseSheet(TWorkbook* AWorkbook, std::u16string_view AName) {
  // A missing workbook takes the same path as an unknown name, so both end in the "Sheet not
  // found" exception.
  TWorksheet* sheet = AWorkbook ? AWorkbook->FindSheet(AName) : nullptr;
  if (!sheet) throw ESheetAPIError("Sheet not found: " + Utf16ToUtf8(AName));
  return TAuthoringSheet::Create(AWorkbook, sheet);
}

TAuthoringSheet UseSheet(TWorkbook* AWorkbook, int32_t AIndex) {
  // Unlike the lookup by name, nothing is thrown here: a missing workbook hands a null sheet on,
  // and Create decides what to do with it.
  return TAuthoringSheet::Create(AWorkbook, AWorkbook ? AWorkbook->GetSheet(AIndex) : nullptr);
}

TAuthoringSheet UseActiveSheet(TWorkbook* AWorkbook) {
  return TAuthoringSheet::Create(AWorkbook, AWorkbook ? AWorkbook->ActiveSheet() : nullptr);
}

TWorkbookNamesFacade Names(TWorkbook* AWorkbook) noexcept { return TWorkbookNamesFacade::Create(AWorkbook); }
TWorkbookStylesFacade Styles(TWorkbook* AWorkbook) noexcept { return TWorkbookStylesFacade::Create(AWorkbook); }

// ---- names ----

void TWorkbookNamesFacade::Define(const std::u16string& AName, const std::u16string& AFormula) const {
  if (!FWorkbook) throw ESheetAPIError("Names: missing workbook");
  // The trimmed name is the one checked and also the one stored, so blanks around it never become
  // part of the definition. The formula text is passed on as given.
  const std::u16string_view name = TrimBlanks(AName);
  const std::u16string breach = DefinedNameBreach(name);
  if (!breach.empty()) throw ESheetAPIError(Utf16ToUtf8(DefinedNameRefusal(name, breach)));
  FWorkbook->SetNamedFormula(name, AFormula);
}

void TWorkbookNamesFacade::Delete(const std::u16string& AName) const {
  if (!FWorkbook) throw ESheetAPIError("Names: missing workbook");
  // The workbook is marked as modified whether or not a formula of that name existed.
  FWorkbook->RemoveNamedFormula(AName);
  FWorkbook->MarkModified();
}

bool TWorkbookNamesFacade::TryGet(const std::u16string& AName, std::u16string& AFormula) const {
  // Cleared first, so that a missing workbook, which ends the test below early, returns false with
  // an empty formula and not the caller's old text.
  AFormula.clear();
  return FWorkbook && FWorkbook->FindNamedFormula(AName, AFormula);
}

// ---- styles ----

int32_t TWorkbookStylesFacade::Add(const TCellFormat& AFormat) const {
  if (!FWorkbook) throw ESheetAPIError("Styles: missing workbook");
  // The index handed back is the one the style sheet assigned; callers keep it to refer to the
  // format later.
  const int32_t index = FWorkbook->StyleSheet().AddCellXf(AFormat);
  FWorkbook->MarkModified();
  return index;
}

TCellFormat TWorkbookStylesFacade::Resolve(int32_t AStyleIndex) const {
  if (!FWorkbook) throw ESheetAPIError("Styles: missing workbook");
  return FWorkbook->StyleSheet().ResolveFormat(AStyleIndex);
}

// ---- the exported text's sheet ----

TSourceSheet::TSourceSheet(TWorksheet* ASheet, const TQuadrivonStyleSheet* AStyles) noexcept
    : Sizing(&FSizing), FSheet(ASheet), FStyles(AStyles), FSizing(ASheet) {}

// A source sheet without a worksheet is tolerated throughout: getters give an empty or false value
// and setters do nothing. A cell reference made from it is stricter and throws on its first load.
std::u16string TSourceSheet::GetName() const { return FSheet ? FSheet->Name() : std::u16string(); }
void TSourceSheet::SetName(const std::u16string& AValue) {
  if (FSheet) FSheet->SetName(AValue);
}
bool TSourceSheet::GetRightToLeft() const { return FSheet && FSheet->RightToLeft(); }
void TSourceSheet::SetRightToLeft(bool AValue) {
  if (FSheet) FSheet->SetRightToLeft(AValue);
}

void TSourceSheet::TSizing::SetColWidthChars(int32_t ACol, double AWidth) const {
  // Columns count from 1, so 0 and anything above MaxColumns are ignored without an error, as is a
  // missing sheet.
  if (FSheet && ACol >= 1 && ACol <= MaxColumns) FSheet->Sizing().SetColWidthChars(ACol, AWidth);
}

}  // namespace Quadrivon::SheetAPI
