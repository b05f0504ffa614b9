/*
 * Keeps a sheet's print settings (paper size, print area, title rows and columns, page breaks) in
 * step with row and column edits, and converts the print area and titles to and from defined-name
 * text. The shift and move methods funnel into one routine per kind of edit, which applies the
 * shared range and index rules to each setting. A print area of several parts lives in two places,
 * the part list and the bounding range, so changes to it go through SetPrintAreaParts, which
 * rebuilds both. Reading a name splits the list, parses each part, keeps those of the wanted sheet
 * and hands them to the setters.
 */
#include "Quadrivon.PageSetup.hpp"

#include <algorithm>
#include <iterator>

#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Model.Internal.hpp"

namespace Quadrivon {

namespace {

struct TPaperInfo {
  double Width;
  double Height;
  int32_t Code;
};

// Indexed by TPaperSize up to psQuarto; portrait inches and the file's paper-size code.
constexpr TPaperInfo PaperTable[] = {
    {8.5, 11, 1},     {8.5, 11, 2},     {11, 17, 3},       {17, 11, 4},      {8.5, 14, 5},
    {5.5, 8.5, 6},    {7.25, 10.5, 7},  {11.69, 16.54, 8}, {8.27, 11.69, 9}, {8.27, 11.69, 10},
    {5.83, 8.27, 11}, {9.84, 13.9, 12}, {6.93, 9.84, 13},  {8.5, 13, 14},    {8.5, 10.83, 15},
};
// Codes run from 1 to this size without gaps, one above the index. PaperSizeFromOOXML computes the
// index from that instead of searching, so a row added to the table must continue the sequence.
constexpr int32_t PaperTableSize = static_cast<int32_t>(std::size(PaperTable));

int32_t AxisMax(TShiftAxis AAxis) noexcept { return AAxis == saRows ? MaxRows : MaxColumns; }

// A span over the whole axis (whole rows seen along the columns, whole columns along the rows)
// stays whole whatever is inserted, deleted or moved on that axis.
bool SpansWholeAxis(TCellRange R, TShiftAxis AAxis) noexcept {
  // The comparisons are loose, so a range reaching past the sheet's last row or column also counts
  // as whole. Title rows, for instance, run from column 1 to MaxColumns and are whole along the
  // columns.
  return AxisLo(R, AAxis) <= 1 && AxisHi(R, AAxis) >= AxisMax(AAxis);
}

// The range rule, kept inside the sheet: false when nothing of the range is left.
bool ShiftPrintRange(TCellRange& ARange, TShiftAxis AAxis, int32_t AStart, int32_t ADelta) noexcept {
  // Must come before the rule: otherwise an insertion would push the far end of a whole span, or a
  // deletion shrink it, and it would no longer be whole.
  if (SpansWholeAxis(ARange, AAxis)) return true;
  if (!ShiftRangeRule(ARange, AAxis, AStart, ADelta)) return false;
  if (AxisLo(ARange, AAxis) > AxisMax(AAxis)) return false;  // pushed off the sheet
  // The far end is cut at the sheet's edge: a range the rule leaves at MaxRows - 1 to MaxRows + 3
  // becomes MaxRows - 1 to MaxRows.
  AxisHi(ARange, AAxis) = std::min(AxisHi(ARange, AAxis), AxisMax(AAxis));
  return true;
}

void MovePrintRange(TCellRange& ARange, TShiftAxis AAxis, int32_t AStart, int32_t ACount,
                    int32_t AFinalStart) noexcept {
  if (!SpansWholeAxis(ARange, AAxis)) ARange = MoveRangeRule(ARange, AAxis, AStart, ACount, AFinalStart);
}

bool IsValidBreak(int32_t AIndex, TShiftAxis AAxis) noexcept { return AIndex >= 2 && AIndex <= AxisMax(AAxis); }

// The index rule on a break list; breaks pushed below 2 or off the sheet go as well.
void ShiftBreaks(std::vector<int32_t>& ABreaks, TShiftAxis AAxis, int32_t AStart, int32_t ADelta) {
  std::vector<int32_t> kept;
  // Each break is a copy that the rule changes in place, and it is kept only if it survives and
  // still lies on the sheet. The list is not sorted again here, because AddBreak's binary search
  // can rely on a shift leaving the survivors in ascending order.
  for (int32_t b : ABreaks)
    if (ShiftIndexRule(b, AStart, ADelta) && IsValidBreak(b, AAxis)) kept.push_back(b);
  ABreaks = std::move(kept);
}

void MoveBreaks(std::vector<int32_t>& ABreaks, TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  std::vector<int32_t> kept;
  for (int32_t b : ABreaks) {
    b = MoveIndexRule(b, AStart, ACount, AFinalStart);
    if (IsValidBreak(b, AAxis)) kept.push_back(b);
  }
  // A move can carry one break past another, so 4, 2 must become 2, 4 again for AddBreak's binary
  // search. Sorting also has to precede the next step, since std::unique drops only neighbouring
  // equals.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  ABreaks = std::move(kept);
}

void AddBreak(std::vector<int32_t>& ABreaks, int32_t AIndex) {
  if (AIndex < 2) return;
  // Keeps the list ascending and free of duplicates: with 3, 5, 9 present, 7 goes in before 9,
  // while 5 is found and not added again.
  auto it = std::lower_bound(ABreaks.begin(), ABreaks.end(), AIndex);
  if (it == ABreaks.end() || *it != AIndex) ABreaks.insert(it, AIndex);
}

// ---- Defined-name texts ----

std::u16string SheetPrefix(std::u16string_view ASheetName) { return QuoteSheetNameIfNeeded(ASheetName) + u"!"; }

// Splits at the commas that are not inside a quoted sheet name.
std::vector<std::u16string_view> SplitReferenceList(std::u16string_view AText) {
  // The parts are views into AText, which must outlive them. An empty text gives one empty part,
  // not an empty list.
  std::vector<std::u16string_view> parts;
  bool quoted = false;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    // A doubled quote inside a name flips the flag twice and so leaves it unchanged.
    // 'A,B'!$A$1,C!$B$2 therefore splits into two parts, at the second comma only.
    if (AText[i] == u'\'') quoted = !quoted;
    if (AText[i] == u',' && !quoted) {
      parts.push_back(AText.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  parts.push_back(AText.substr(begin));
  return parts;
}

// The position of the "!" that ends the sheet name: after a quoted name's closing quote when the
// text begins with one (so a quoted name may itself hold "!"), else the first "!".
std::size_t FindSheetBang(std::u16string_view AText) {
  if (!AText.empty() && AText[0] == u'\'') {
    for (std::size_t i = 1; i < AText.size(); ++i) {
      if (AText[i] != u'\'') continue;
      // Two quotes in a row stand for one quote within the name, so both are stepped over. In
      // 'It''s'!A1 the quotes at 3 and 4 are skipped, the one at 6 closes the name and 7 is
      // returned.
      if (i + 1 < AText.size() && AText[i + 1] == u'\'') {
        ++i;
        continue;
      }
      if (i + 1 < AText.size() && AText[i + 1] == u'!') return i + 1;
      // A closing quote without "!" right after it does not end a sheet name, so the plain search
      // below decides.
      break;
    }
  }
  return AText.find(u'!');
}

std::u16string UnquoteSheetName(std::u16string_view AName) {
  AName = TrimBlanks(AName);
  // A name not wrapped in quotes on both sides is returned as it stands, apart from the trimmed
  // blanks; the size test keeps a single quote from counting as both ends.
  if (AName.size() < 2 || AName.front() != u'\'' || AName.back() != u'\'') return std::u16string(AName);
  std::u16string result;
  AName = AName.substr(1, AName.size() - 2);
  for (std::size_t i = 0; i < AName.size(); ++i) {
    result += AName[i];
    // Skips the second of a doubled quote, the reverse of the quoting: It''s becomes It's.
    if (AName[i] == u'\'' && i + 1 < AName.size() && AName[i + 1] == u'\'') ++i;
  }
  return result;
}

bool IsAllLetters(std::u16string_view AText) noexcept {
  return !AText.empty() && std::all_of(AText.begin(), AText.end(),
                                       [](char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); });
}

bool TryParseRowNumber(std::u16string_view AText, int32_t& ARow) noexcept {
  return TryParseInt32(AText, ARow) && ARow >= 1 && ARow <= MaxRows;
}

// The reference part after the "!", with the "$" markers already removed.
bool TryParseReferencePart(std::u16string_view ARef, TCellRange& ARange) {
  const std::size_t colon = ARef.find(u':');
  // Without a colon both ends are the same text, so "B2" gives a single cell, "B" the whole column
  // and "5" the whole row.
  const std::u16string_view a = colon == std::u16string_view::npos ? ARef : ARef.substr(0, colon);
  const std::u16string_view b = colon == std::u16string_view::npos ? ARef : ARef.substr(colon + 1);
  // Tried in order: columns, rows, cells. "A:C" becomes columns 1 to 3 over all rows, and "1:3"
  // rows 1 to 3 over all columns. Both ends must be of the same kind, so "A:3" fails all three.
  if (IsAllLetters(a) && IsAllLetters(b) && LettersToCol(a) > 0 && LettersToCol(b) > 0) {
    ARange = TCellRange::Create(LettersToCol(a), 1, LettersToCol(b), MaxRows);
    return true;
  }
  int32_t rowA = 0, rowB = 0;
  if (TryParseRowNumber(a, rowA) && TryParseRowNumber(b, rowB)) {
    ARange = TCellRange::Create(1, rowA, MaxColumns, rowB);
    return true;
  }
  const TCellAddress cellA = TCellAddress::FromA1(a), cellB = TCellAddress::FromA1(b);
  if (!cellA.IsValid() || !cellB.IsValid()) return false;
  ARange = TCellRange::Create(cellA.Col, cellA.Row, cellB.Col, cellB.Row).Normalize();
  return true;
}

// Every readable part of a reference list that belongs to the sheet, as read.
std::vector<TCellRange> AcceptedRanges(std::u16string_view ASheetName, std::u16string_view AExpr) {
  std::vector<TCellRange> ranges;
  for (std::u16string_view part : SplitReferenceList(AExpr)) {
    std::u16string sheet;
    TCellRange range;
    if (!TPageSetupNamedRangeHelper::TryParseSheetRange(TrimBlanks(part), sheet, range)) continue;
    // An empty ASheetName accepts the ranges of any sheet. Parts that cannot be read or name
    // another sheet are skipped without failing the rest of the list.
    if (!ASheetName.empty() && !SameSheetName(sheet, ASheetName)) continue;
    ranges.push_back(range);
  }
  return ranges;
}

}  // namespace

// ---- Paper sizes ----

bool PaperSizeDimensionsInches(TPaperSize APaper, double& AWidth, double& AHeight) noexcept {
  const int32_t index = APaper;
  if (index >= PaperTableSize) {
    // Sizes outside the table still get usable dimensions, 8.5 by 11; the false result tells the
    // caller that they are only a fallback.
    AWidth = 8.5;
    AHeight = 11.0;
    return false;
  }
  AWidth = PaperTable[index].Width;
  AHeight = PaperTable[index].Height;
  return true;
}

int32_t PaperSizeToOOXML(TPaperSize APaper) noexcept {
  const int32_t index = APaper;
  return index < PaperTableSize ? PaperTable[index].Code : 0;
}

TPaperSize PaperSizeFromOOXML(int32_t ACode) noexcept {
  if (ACode < 1 || ACode > PaperTableSize) return psCustom;
  // Code 9, for example, gives index 8, the 8.27 by 11.69 entry.
  return static_cast<TPaperSize>(ACode - 1);
}

// ---- TPageSetup ----

void TPageSetup::Assign(const TPageSetup* ASource) {
  if (ASource == nullptr || ASource == this) return;
  *this = *ASource;
}

void TPageSetup::SetPaperSize(TPaperSize AValue) noexcept {
  FPaperSize = AValue;
  FPaperCode = PaperSizeToOOXML(AValue);
  double w = 0, h = 0;
  // For psCustom the stored width and height stay as they were, so choosing it does not lose
  // dimensions set earlier.
  if (AValue != psCustom && PaperSizeDimensionsInches(AValue, w, h)) {
    FPaperWidthInches = w;
    FPaperHeightInches = h;
  }
}

double TPageSetup::GetPaperWidthInches() const noexcept {
  double w = 0, h = 0;
  // A size in the table always answers from the table; the stored inches count only for psCustom
  // and sizes the table lacks.
  return FPaperSize != psCustom && PaperSizeDimensionsInches(FPaperSize, w, h) ? w : FPaperWidthInches;
}

double TPageSetup::GetPaperHeightInches() const noexcept {
  double w = 0, h = 0;
  return FPaperSize != psCustom && PaperSizeDimensionsInches(FPaperSize, w, h) ? h : FPaperHeightInches;
}

void TPageSetup::SetPrintArea(const TCellRange& ARange) noexcept {
  FPrintArea = ARange.Normalize();
  // A range whose first column or row is below 1 counts as no print area, whatever FPrintArea then
  // holds, so readers must check the flag first.
  FHasPrintArea = FPrintArea.StartCol >= 1 && FPrintArea.StartRow >= 1;
  FPrintAreaParts.clear();
}

void TPageSetup::SetPrintAreaParts(const std::vector<TCellRange>& ARanges) {
  std::vector<TCellRange> parts;
  for (const TCellRange& range : ARanges) {
    const TCellRange r = range.Normalize();
    if (r.StartCol >= 1 && r.StartRow >= 1) parts.push_back(r);
  }
  // No valid part left means no print area; ShiftAxis relies on this when a deletion removes every
  // part.
  if (parts.empty()) return ClearPrintArea();
  TCellRange bounds = parts.front();
  for (const TCellRange& r : parts)
    bounds = TCellRange::Create(std::min(bounds.StartCol, r.StartCol), std::min(bounds.StartRow, r.StartRow),
                                std::max(bounds.EndCol, r.EndCol), std::max(bounds.EndRow, r.EndRow));
  // Must run before the parts are stored, because SetPrintArea clears them. The area becomes the
  // box around all parts: A1:B2 and D5:E6 give A1:E6. A single part is held as the area alone, so
  // a non-empty part list means at least two.
  SetPrintArea(bounds);
  if (parts.size() > 1) FPrintAreaParts = std::move(parts);
}

void TPageSetup::ClearPrintArea() noexcept {
  FPrintAreaParts.clear();
  FHasPrintArea = false;
  FPrintArea = {};
}

TCellRange TPageSetup::PrintAreaOrUsed(int32_t AUsedMaxCol, int32_t AUsedMaxRow) const noexcept {
  if (FHasPrintArea) return FPrintArea.Normalize();
  // Without a print area the used extent counts from A1, and an empty sheet (0, 0) still gives the
  // one cell A1.
  return TCellRange::Create(1, 1, std::max(1, AUsedMaxCol), std::max(1, AUsedMaxRow));
}

void TPageSetup::SetTitleRows(int32_t AStartRow, int32_t AEndRow) noexcept {
  // A start below 1 or an end before the start switches the title rows off; the old range stays
  // stored but no longer counts.
  FHasTitleRows = AStartRow >= 1 && AEndRow >= AStartRow;
  if (FHasTitleRows) FTitleRows = TCellRange::Create(1, AStartRow, MaxColumns, AEndRow);
}

void TPageSetup::SetTitleCols(int32_t AStartCol, int32_t AEndCol) noexcept {
  FHasTitleCols = AStartCol >= 1 && AEndCol >= AStartCol;
  if (FHasTitleCols) FTitleCols = TCellRange::Create(AStartCol, 1, AEndCol, MaxRows);
}

void TPageSetup::ClearPrintTitles() noexcept {
  FHasTitleRows = false;
  FHasTitleCols = false;
  FTitleRows = {};
  FTitleCols = {};
}

void TPageSetup::AddRowBreak(int32_t ARow) { AddBreak(FRowBreaks, ARow); }
void TPageSetup::AddColBreak(int32_t ACol) { AddBreak(FColBreaks, ACol); }

void TPageSetup::ClearBreaks() noexcept {
  FRowBreaks.clear();
  FColBreaks.clear();
}

void TPageSetup::ShiftAxis(TShiftAxis AAxis, int32_t AStart, int32_t ADelta) {
  if (ADelta == 0) return;
  if (!FPrintAreaParts.empty()) {
    // Each part follows the edit; the parts left make the area again.
    std::vector<TCellRange> parts;
    // Works on copies because the shift changes the range in place. The bounding area is not
    // shifted itself but rebuilt from the surviving parts, so it shrinks when an outer part is
    // deleted.
    for (TCellRange r : FPrintAreaParts)
      if (ShiftPrintRange(r, AAxis, AStart, ADelta)) parts.push_back(r);
    SetPrintAreaParts(parts);
  } else if (FHasPrintArea && !ShiftPrintRange(FPrintArea, AAxis, AStart, ADelta)) {
    ClearPrintArea();
  }
  // Title rows span every column and title columns every row, so each follows one axis only.
  if (AAxis == saRows && FHasTitleRows && !ShiftPrintRange(FTitleRows, AAxis, AStart, ADelta)) {
    FHasTitleRows = false;
    FTitleRows = {};
  }
  if (AAxis == saColumns && FHasTitleCols && !ShiftPrintRange(FTitleCols, AAxis, AStart, ADelta)) {
    FHasTitleCols = false;
    FTitleCols = {};
  }
  ShiftBreaks(AAxis == saRows ? FRowBreaks : FColBreaks, AAxis, AStart, ADelta);
}

void TPageSetup::MoveAxis(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  if (!FPrintAreaParts.empty()) {
    std::vector<TCellRange> parts = FPrintAreaParts;
    for (TCellRange& r : parts) MovePrintRange(r, AAxis, AStart, ACount, AFinalStart);
    SetPrintAreaParts(parts);
  } else if (FHasPrintArea) {
    MovePrintRange(FPrintArea, AAxis, AStart, ACount, AFinalStart);
  }
  // No axis test is needed: title rows span all columns, so MovePrintRange leaves them alone when
  // columns move, and likewise title columns when rows move.
  if (FHasTitleRows) MovePrintRange(FTitleRows, AAxis, AStart, ACount, AFinalStart);
  if (FHasTitleCols) MovePrintRange(FTitleCols, AAxis, AStart, ACount, AFinalStart);
  MoveBreaks(AAxis == saRows ? FRowBreaks : FColBreaks, AAxis, AStart, ACount, AFinalStart);
}

void TPageSetup::ShiftRows(int32_t AStartRow, int32_t ADelta) { ShiftAxis(saRows, AStartRow, ADelta); }
void TPageSetup::ShiftColumns(int32_t AStartCol, int32_t ADelta) { ShiftAxis(saColumns, AStartCol, ADelta); }

void TPageSetup::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  MoveAxis(saRows, AStartRow, ACount, AFinalStart);
}

void TPageSetup::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  MoveAxis(saColumns, AStartCol, ACount, AFinalStart);
}

// ---- TPageSetupNamedRangeHelper ----

std::u16string TPageSetupNamedRangeHelper::FormatPrintAreaExpr(std::u16string_view ASheetName,
                                                               const TCellRange& ARange) {
  const TCellRange r = ARange.Normalize();
  return SheetPrefix(ASheetName) + u"$" + ColToLetters(r.StartCol) + u"$" + IntToText(r.StartRow) + u":$" +
         ColToLetters(r.EndCol) + u"$" + IntToText(r.EndRow);
}

std::u16string TPageSetupNamedRangeHelper::FormatPrintAreaExpr(std::u16string_view ASheetName,
                                                               const TPageSetup& APageSetup) {
  if (!APageSetup.HasPrintArea()) return u"";
  // The part list is empty for a one-range area, which is then written from the area itself;
  // otherwise each part carries its own sheet prefix, joined by commas.
  if (APageSetup.PrintAreaParts().empty()) return FormatPrintAreaExpr(ASheetName, APageSetup.PrintArea());
  std::u16string text;
  for (const TCellRange& r : APageSetup.PrintAreaParts()) {
    if (!text.empty()) text += u",";
    text += FormatPrintAreaExpr(ASheetName, r);
  }
  return text;
}

std::u16string TPageSetupNamedRangeHelper::FormatPrintTitlesExpr(std::u16string_view ASheetName, bool AHasTitleRows,
                                                                 const TCellRange& ATitleRows, bool AHasTitleCols,
                                                                 const TCellRange& ATitleCols) {
  std::u16string text;
  // Columns come first, then rows, as in Sheet1!$A:$B,Sheet1!$1:$3. With neither flag set the text
  // is empty.
  if (AHasTitleCols)
    text = SheetPrefix(ASheetName) + u"$" + ColToLetters(ATitleCols.StartCol) + u":$" + ColToLetters(ATitleCols.EndCol);
  if (AHasTitleRows) {
    if (!text.empty()) text += u",";
    text += SheetPrefix(ASheetName) + u"$" + IntToText(ATitleRows.StartRow) + u":$" + IntToText(ATitleRows.EndRow);
  }
  return text;
}

bool TPageSetupNamedRangeHelper::TryParseSheetRange(std::u16string_view AExpr, std::u16string& ASheetName,
                                                    TCellRange& ARange) {
  ASheetName.clear();
  ARange = {};
  const std::u16string_view text = TrimBlanks(AExpr);
  const std::size_t bang = FindSheetBang(text);
  if (text.empty() || bang == std::u16string_view::npos) return false;
  // The sheet name is filled in before the reference is parsed, so it may be set even when the
  // result is false.
  ASheetName = UnquoteSheetName(text.substr(0, bang));
  std::u16string ref(text.substr(bang + 1));
  std::erase(ref, u'$');
  return TryParseReferencePart(ref, ARange);
}

void TPageSetupNamedRangeHelper::ApplyPrintAreaExpr(TPageSetup* APageSetup, std::u16string_view ASheetName,
                                                    std::u16string_view AExpr) {
  if (APageSetup == nullptr) return;
  const std::vector<TCellRange> ranges = AcceptedRanges(ASheetName, AExpr);
  // An expression with nothing readable for this sheet leaves the current print area alone;
  // passing the empty list on would clear it.
  if (ranges.empty()) return;
  APageSetup->SetPrintAreaParts(ranges);
}

void TPageSetupNamedRangeHelper::ApplyPrintTitlesExpr(TPageSetup* APageSetup, std::u16string_view ASheetName,
                                                      std::u16string_view AExpr) {
  if (APageSetup == nullptr) return;
  for (const TCellRange& r : AcceptedRanges(ASheetName, AExpr)) {
    // The kind of title is told by which axis the range covers in full. Ranges covering neither
    // are ignored, a later range of the same kind replaces an earlier one, and a kind not
    // mentioned keeps its current setting.
    if (r.StartRow == 1 && r.EndRow == MaxRows) APageSetup->SetTitleCols(r.StartCol, r.EndCol);
    else if (r.StartCol == 1 && r.EndCol == MaxColumns) APageSetup->SetTitleRows(r.StartRow, r.EndRow);
  }
}

}  // namespace Quadrivon
