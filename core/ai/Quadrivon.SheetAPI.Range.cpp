// The range record: every write runs the cell record's write over each cell of the range.

#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::SheetAPI {

// Binds a sheet, an optional style sheet and a rectangle into one record, then fans each edit out
// to the cells of that rectangle. Both factories end in the same check, so the corners are
// normalized and valid before any loop runs. Uniform edits go through ForEachCell, which builds a
// temporary cell record for each address, while blocks of differing values go through WriteBlock.
// Merging and unmerging are the exception: they call the sheet directly and so test the sheet
// pointer themselves.
TSheetRangeRef TSheetRangeRef::Create(TWorksheet* ASheet, std::u16string_view AA1,
                                      const TQuadrivonStyleSheet* AStyles) {
  const TCellRange range = TCellRange::FromA1(AA1).Normalize();
  const bool valid =
      TCellAddress{range.StartCol, range.StartRow}.IsValid() && TCellAddress{range.EndCol, range.EndRow}.IsValid();
  if (!valid) throw ESheetAPIError("Invalid range: " + Utf16ToUtf8(AA1));
  return TSheetRangeRef(ASheet, AStyles, range);
}

// A null source sheet is passed on as a null worksheet with null styles. The address is still
// parsed, so a bad text throws here even without a sheet.
TSheetRangeRef TSheetRangeRef::Create(TSourceSheet* ASheet, std::string_view AA1Utf8) {
  return Create(ASheet ? ASheet->Worksheet() : nullptr, Utf8ToUtf16(AA1Utf8), ASheet ? ASheet->Styles() : nullptr);
}

// Both end bounds are inclusive, so B2:C3 visits B2, C2, B3, C3. FStyles goes along with each
// record, because a cell without its own format seeds its first one from there.
void TSheetRangeRef::ForEachCell(const std::function<void(const TSheetCellRef&)>& AProc) const {
  for (int32_t row = FRange.StartRow; row <= FRange.EndRow; ++row)
    for (int32_t col = FRange.StartCol; col <= FRange.EndCol; ++col)
      AProc(TSheetCellRef::CreateAddr(FSheet, {col, row}, FStyles));
}

void TSheetRangeRef::SetValue(const TSheetVariant& AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetValue(AValue); });
}
// Each cell is handed the same text: "=A1*2" on B1:B3 is passed three times with no shift by row
// or column. Use SetFormulas when the texts must differ.
void TSheetRangeRef::SetFormula(const std::u16string& AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetFormula(AValue); });
}
void TSheetRangeRef::SetNumberFormat(const std::u16string& AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetNumberFormat(AValue); });
}
void TSheetRangeRef::SetFontName(const std::u16string& AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetFontName(AValue); });
}
void TSheetRangeRef::SetFontSize(float AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetFontSize(AValue); });
}
void TSheetRangeRef::SetFontBold(bool AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetFontBold(AValue); });
}
void TSheetRangeRef::SetFontItalic(bool AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetFontItalic(AValue); });
}
void TSheetRangeRef::SetFontUnderline(bool AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetFontUnderline(AValue); });
}
void TSheetRangeRef::SetFontColor(TColor AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetFontColor(AValue); });
}
void TSheetRangeRef::SetFillColor(TColor AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetFillColor(AValue); });
}
void TSheetRangeRef::SetHAlign(THorizontalAlignment AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetHAlign(AValue); });
}
void TSheetRangeRef::SetVAlign(TVerticalAlignment AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetVAlign(AValue); });
}
void TSheetRangeRef::SetWrapText(bool AValue) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetWrapText(AValue); });
}

// Block entry [r][c] goes to the cell r rows below and c columns right of the top-left corner. A
// block smaller than the range leaves the remaining cells untouched: on B2:D3, a single row of two
// entries writes B2 and C2 only.
template <class TBlock, class TWrite>
void TSheetRangeRef::WriteBlock(const TBlock& ABlock, const TWrite& AWrite) const {
  // Only the rows and columns inside the range are visited, however large the block.
  const std::size_t rows = static_cast<std::size_t>(FRange.EndRow - FRange.StartRow) + 1;
  // The end column is part of the range, hence the added one: B to D is 4 - 2 + 1 = 3 columns.
  const std::size_t cols = static_cast<std::size_t>(FRange.EndCol - FRange.StartCol) + 1;
  for (std::size_t r = 0; r < ABlock.size() && r < rows; ++r)
    for (std::size_t c = 0; c < ABlock[r].size() && c < cols; ++c)
      AWrite(
          TSheetCellRef::CreateAddr(
              FSheet, {FRange.StartCol + static_cast<int32_t>(c), FRange.StartRow + static_cast<int32_t>(r)}, FStyles),
          ABlock[r][c]);
}

void TSheetRangeRef::SetValues(const TSheetValueBlock& AValues) const {
  WriteBlock(AValues, [](const TSheetCellRef& C, const TSheetVariant& V) { C.SetValue(V); });
}

void TSheetRangeRef::SetFormulas(const TSheetFormulaBlock& AFormulas) const {
  WriteBlock(AFormulas, [](const TSheetCellRef& C, const std::u16string& F) { C.SetFormula(F); });
}

void TSheetRangeRef::Clear() const {
  ForEachCell([](const TSheetCellRef& C) { C.Clear(); });
}
void TSheetRangeRef::ClearContents() const {
  ForEachCell([](const TSheetCellRef& C) { C.ClearContents(); });
}
void TSheetRangeRef::ClearFormats() const {
  ForEachCell([](const TSheetCellRef& C) { C.ClearFormats(); });
}
void TSheetRangeRef::ApplyFormat(const TCellFormat& AFormat) const {
  ForEachCell([&](const TSheetCellRef& C) { C.ApplyFormat(AFormat); });
}
// The side is set on every cell, not on the outline: bsBottom over B2:B4 sets three bottom
// borders. BorderAround handles the outer edge alone.
void TSheetRangeRef::SetBorder(TBorderSideKind ASide, TBorderLineStyle AStyle, TColor AColor) const {
  ForEachCell([&](const TSheetCellRef& C) { C.SetBorder(ASide, AStyle, AColor); });
}

// The four tests are independent because a cell can lie on several edges. In B2:D4, B2 gets left
// and top and C3 gets nothing; a single-cell range gets all four sides.
void TSheetRangeRef::BorderAround(TBorderLineStyle AStyle, TColor AColor) const {
  ForEachCell([&](const TSheetCellRef& C) {
    const TCellAddress& a = C.Address();
    if (a.Col == FRange.StartCol) C.SetBorder(bsLeft, AStyle, AColor);
    if (a.Col == FRange.EndCol) C.SetBorder(bsRight, AStyle, AColor);
    if (a.Row == FRange.StartRow) C.SetBorder(bsTop, AStyle, AColor);
    if (a.Row == FRange.EndRow) C.SetBorder(bsBottom, AStyle, AColor);
  });
}

// Each inner line is set once, as the right or bottom side of the cell before it. The strict
// comparisons keep the outer edge out: in B2:C3, B2 gets right and bottom, C2 bottom, B3 right and
// C3 none.
void TSheetRangeRef::BorderInside(TBorderLineStyle AStyle, TColor AColor) const {
  ForEachCell([&](const TSheetCellRef& C) {
    const TCellAddress& a = C.Address();
    if (a.Col < FRange.EndCol) C.SetBorder(bsRight, AStyle, AColor);
    if (a.Row < FRange.EndRow) C.SetBorder(bsBottom, AStyle, AColor);
  });
}

void TSheetRangeRef::FontColorTheme(int32_t AThemeIndex, double ATint) const {
  ForEachCell([&](const TSheetCellRef& C) { C.FontColorTheme(AThemeIndex, ATint); });
}
void TSheetRangeRef::FillThemeColor(int32_t AThemeIndex, double ATint) const {
  ForEachCell([&](const TSheetCellRef& C) { C.FillThemeColor(AThemeIndex, ATint); });
}

void TSheetRangeRef::Merge() const {
  if (!FSheet) throw ESheetAPIError("SheetRangeRef: missing sheet");
  FSheet->MergeRange(FRange);
}

// Only the top-left address is passed on, so the extent of the range plays no part in which merge
// is looked up.
void TSheetRangeRef::Unmerge() const {
  if (!FSheet) throw ESheetAPIError("SheetRangeRef: missing sheet");
  FSheet->UnmergeAt(FRange.StartCol, FRange.StartRow);
}

}  // namespace Quadrivon::SheetAPI
