#include "Quadrivon.FormulaBar.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Vcl {

namespace {

bool SameRange(const TCellRange& A, const TCellRange& B) noexcept {
  const TCellRange a = A.Normalize(), b = B.Normalize();
  return a.StartCol == b.StartCol && a.StartRow == b.StartRow && a.EndCol == b.EndCol && a.EndRow == b.EndRow;
}

bool EqualsNoCase(std::u16string_view A, std::u16string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char16_t a = A[i], b = B[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return true;
}

std::u16string Trim(std::u16string_view AText) {
  size_t a = 0, b = AText.size();
  while (a < b && (AText[a] == u' ' || AText[a] == u'\t')) ++a;
  while (b > a && (AText[b - 1] == u' ' || AText[b - 1] == u'\t')) --b;
  return std::u16string(AText.substr(a, b - a));
}

// A defined name's text read as a range: "Sheet!A1:B2" gives the sheet, "A1:B2" the active sheet.
bool NameTextAsRange(std::u16string_view AText, std::u16string& ASheet, TCellRange& ARange) {
  std::u16string text = Trim(AText);
  if (!text.empty() && text.front() == u'=') text = Trim(std::u16string_view(text).substr(1));
  if (text.empty()) return false;
  if (text.find(u'!') != std::u16string::npos)
    return TPageSetupNamedRangeHelper::TryParseSheetRange(text, ASheet, ARange);
  ASheet.clear();
  text.erase(std::remove(text.begin(), text.end(), u'$'), text.end());
  const size_t colon = text.find(u':');
  const TCellAddress a = TCellAddress::FromA1(colon == std::u16string::npos ? text : text.substr(0, colon));
  const TCellAddress b = TCellAddress::FromA1(colon == std::u16string::npos ? text : text.substr(colon + 1));
  if (!a.IsValid() || !b.IsValid()) return false;
  ARange = TCellRange::Create(a.Col, a.Row, b.Col, b.Row).Normalize();
  return true;
}

}  // namespace

TQuadrivonFormulaBar::TQuadrivonFormulaBar(::Vcl::TComponent* AOwner) : TCustomControl(AOwner) {
  Color = 0xFFFFFF;
  FAddressEdit = new TQuadrivonInplaceRichEdit(this);
  FAddressEdit->SetParent(this);
  FAddressEdit->SetBounds(2, 2, 72, 22);
  FAddressEdit->ReadOnly = true;
  FAddressEdit->TabStop = false;
  FFormulaEdit = new TQuadrivonInplaceRichEdit(this);
  FFormulaEdit->SetParent(this);
  FFormulaEdit->SetBounds(82, 2, 400, 22);
  FFormulaEdit->Anchors = ::Vcl::akLeft | ::Vcl::akTop | ::Vcl::akRight;
  FFormulaEdit->TabStop = false;
  // Both editors draw every run in the bar's font, 9 points of "Segoe UI", at a fixed pixel height.
  for (TQuadrivonInplaceRichEdit* edit : {FAddressEdit, FFormulaEdit}) {
    edit->SetCellFont(u"Segoe UI", 9.0f, false, false, 0);
    edit->ApplyFormulaBarChrome(std::max(12, std::abs(Canvas().Font.Height)));
  }
  FAddressEdit->AllowRichFormatting = false;
  FAddressEdit->SetVisible(true);
  FFormulaEdit->SetVisible(true);
  FFormulaEdit->OnChanged = [this](::Vcl::TComponent*) { FormulaChanged(); };
  FFormulaEdit->OnCancel = [this](::Vcl::TComponent*) { FormulaCancel(); };
  FFormulaEdit->OnNavigate = [this](::Vcl::TComponent*, uint16_t AKey, bool) {
    if (AKey == ::Vcl::VK_RETURN || AKey == ::Vcl::VK_TAB) CommitFormulaEdit();
  };
  FFormulaEdit->OnExit = [this](::Vcl::TComponent*) { FormulaExit(); };
  FFormulaEdit->OnEnter = [this](::Vcl::TComponent*) {
    // The grid's own rules decide whether this cell may be written from here.
    FFormulaEdit->ReadOnly = FView && !FView->CanStartEdit();
    Invalidate();
    if (!FUpdating && OnTextChanged) OnTextChanged(this);
  };
  SetBounds(0, 0, 500, 28);
}

void TQuadrivonFormulaBar::Link(TWorkbook* AWorkbook, TGridController* AController) {
  FWorkbook = AWorkbook;
  FController = AController;
  UpdateFromSelection();
}

bool TQuadrivonFormulaBar::NameForRange(const TCellRange& ARange, std::u16string& AName) const {
  const TWorksheet* sheet = FController ? FController->ActiveSheet() : nullptr;
  if (!sheet || !FWorkbook) return false;
  for (const auto& [name, formula] : FWorkbook->NamedFormulas()) {
    if (name.empty() || (name.size() >= 6 && EqualsNoCase(std::u16string_view(name).substr(0, 6), u"_xlnm.")) ||
        EqualsNoCase(name, u"Print_Area") || EqualsNoCase(name, u"Print_Titles"))
      continue;
    std::u16string sheetName;
    TCellRange range;
    if (!NameTextAsRange(formula, sheetName, range)) continue;
    if (!sheetName.empty() && !EqualsNoCase(sheetName, sheet->Name())) continue;
    if (SameRange(range, ARange)) {
      AName = name;
      return true;
    }
  }
  return false;
}

std::u16string TQuadrivonFormulaBar::SelectionIndicatorText() const {
  if (!FController) return {};
  const TGridSelection& sel = FController->Selection();
  const TCellAddress active = TCellAddress::Create(sel.ActiveCol(), sel.ActiveRow());
  if (sel.RangeCount() != 1) return active.ToA1();
  const TCellRange range = sel.GetAllRanges().front();
  std::u16string name;
  if (NameForRange(range, name)) return name;
  const TCellRange merged =
      FController->ExpandRangeForMerges(TCellRange::Create(active.Col, active.Row, active.Col, active.Row));
  if ((merged.StartCol != merged.EndCol || merged.StartRow != merged.EndRow) && SameRange(merged, range))
    return TCellAddress::Create(merged.StartCol, merged.StartRow).ToA1();
  return TGridSelection::FormatRangeA1(range);
}

void TQuadrivonFormulaBar::UpdateFromSelection() {
  if (!FWorkbook || !FController) return;
  FUpdating = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FUpdating};
  FEditStarted = false;
  FAddressEdit->SetPlainTextQuiet(SelectionIndicatorText());
  const TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet) return FFormulaEdit->SetPlainTextQuiet(u"");
  const TCellAddress addr =
      TCellAddress::Create(FController->Selection().ActiveCol(), FController->Selection().ActiveRow());
  const TCell cell = sheet->GetCell(addr);
  std::u16string text;
  if (cell.Value.Kind == cvkFormula) {
    text = std::u16string(cell.Value.Formula);
  } else {
    for (const auto& run : cell.RichText) text += run.Text;
    if (text.empty()) text = cell.Value.ToDisplayString();
    if (text.empty()) text = sheet->GetDisplayText(addr, &FWorkbook->StyleSheet());
  }
  if (cell.Value.Kind != cvkFormula && !cell.RichText.empty())
    FFormulaEdit->LoadContent(cell.RichText, text, FFormulaEdit->DefaultFont());
  else FFormulaEdit->BeginEditPlain(text, false, emEdit);
  FFormulaEdit->ReadOnly = FView && !FView->CanStartEdit();
}

void TQuadrivonFormulaBar::SyncPlainText(const std::u16string& AText) {
  if (FFormulaEdit->PlainText() == AText) return;
  FUpdating = true;
  FFormulaEdit->SetPlainTextQuiet(AText);
  FUpdating = false;
}

void TQuadrivonFormulaBar::FormulaChanged() {
  if (FUpdating || !FWorkbook || !FController) return;
  if (!FEditStarted) {
    if (const TWorksheet* sheet = FController->ActiveSheet()) {
      FEditAddress = TCellAddress::Create(FController->Selection().ActiveCol(), FController->Selection().ActiveRow());
      FEditSheetIndex = FWorkbook->ActiveSheetIndex();
      FOldCell = sheet->GetCell(FEditAddress);
      FEditStarted = true;
    }
  }
  if (OnTextChanged) OnTextChanged(this);
}

bool TQuadrivonFormulaBar::CommitFormulaEdit() {
  if (!FEditStarted || !FWorkbook || !FController || FCommitting) return false;
  FCommitting = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FCommitting};
  // The edit belongs to the sheet and cell it began on.
  if (FEditSheetIndex != FWorkbook->ActiveSheetIndex() || !FWorkbook->GetSheet(FEditSheetIndex)) {
    FEditStarted = false;
    return false;
  }
  const std::u16string text = FFormulaEdit->PlainText();
  if (text.size() > TGridController::MaxCellTextLength) return false;
  if (FView && !FView->ValidateTextAt(FEditAddress.Col, FEditAddress.Row, text)) return false;
  TCell cell = FOldCell;
  // An emptied editor empties the cell, as the cell editor does.
  cell.Value = TGridController::ValueFromEditText(text);
  cell.RichText.clear();
  cell.ClearCachedResult();
  cell.HasCachedValue = false;
  FWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TCellEditCommand>(FWorkbook, FEditSheetIndex, FEditAddress, FOldCell, cell));
  FEditStarted = false;
  if (OnFormulaEdited) OnFormulaEdited(this);
  return true;
}

void TQuadrivonFormulaBar::FormulaCancel() {
  FEditStarted = false;
  UpdateFromSelection();
  if (OnCancelled) OnCancelled(this);
}

void TQuadrivonFormulaBar::FormulaExit() {
  CommitFormulaEdit();
  if (OnCancelled) OnCancelled(this);
  Invalidate();
}

void TQuadrivonFormulaBar::Resize() {
  TCustomControl::Resize();
  if (!FAddressEdit || !FFormulaEdit) return;
  const int32_t w = Width(), h = std::max(8, Height() - 6);
  FAddressEdit->SetBounds(3, 3, 104, h);
  FFormulaEdit->SetBounds(116, 3, std::max(8, w - 116 - 3), h);
}

void TQuadrivonFormulaBar::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  Color = ATheme->FormulaBarBackground();
  FFrameColor = ATheme->MiniBarBorder() ? ATheme->MiniBarBorder() : 0xC0C0C0;
  for (TQuadrivonInplaceRichEdit* edit : {FAddressEdit, FFormulaEdit}) {
    edit->ApplyTheme(ATheme);
    edit->SetBackground(ATheme->FormulaBarEditBackground());
  }
  Invalidate();
}

void TQuadrivonFormulaBar::ApplyEditFont(const TCellFontInfo& AFont) {
  if (FUpdating || !FFormulaEdit) return;
  FormulaChanged();
  if (FFormulaEdit->SelLength() > 0) return FFormulaEdit->ApplyFont(AFont, 63);
  const int32_t caret = FFormulaEdit->CaretPos();
  FFormulaEdit->Document().SelectAll();
  FFormulaEdit->ApplyFont(AFont, 63);
  FFormulaEdit->SetSelection(caret, 0);
}

void TQuadrivonFormulaBar::Paint() {
  auto& canvas = Canvas();
  canvas.Brush.Style = ::Vcl::bsSolid;
  canvas.Brush.Color = Color;
  canvas.FillRect(ClientRect());
  canvas.Pen.Color = FFrameColor;
  canvas.Pen.Width = 1;
  canvas.Brush.Style = ::Vcl::bsClear;
  for (const TQuadrivonInplaceRichEdit* edit : {FAddressEdit, FFormulaEdit}) {
    const ::Vcl::TRect r = edit->BoundsRect();
    canvas.Rectangle(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 2);
  }
}

}  // namespace Quadrivon::Vcl
