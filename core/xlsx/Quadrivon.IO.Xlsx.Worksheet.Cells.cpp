// The rows and cells of a worksheet part, read from the scanner as the part inflates.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xlsx.Worksheet.Internal.hpp"
#include "Quadrivon.LargeBlocks.hpp"
#include "Quadrivon.OrderedWork.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Structure.hpp"

namespace Quadrivon {

namespace {

// Thrown while a block is parsed apart when it holds more than plain rows.
struct TNotPlainRows {};

bool SameAscii(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if ((static_cast<unsigned char>(A[i]) | 0x20) != (static_cast<unsigned char>(B[i]) | 0x20)) return false;
  return true;
}

bool ParseInt(std::string_view AText, int64_t& AValue) noexcept {
  if (!AText.empty() && AText.front() == '+') AText.remove_prefix(1);
  const auto [ptr, ec] = std::from_chars(AText.data(), AText.data() + AText.size(), AValue);
  return ec == std::errc() && ptr == AText.data() + AText.size() && !AText.empty();
}

int32_t ParseInt32(std::string_view AText, int32_t ADefault) noexcept {
  int64_t v = 0;
  if (!ParseInt(AText, v) || v < INT32_MIN || v > INT32_MAX) return ADefault;
  return static_cast<int32_t>(v);
}

// A cell-metadata index as written: 0 for none (or blanks), -1 for one that is no number.
int32_t CellMetadataIndex(std::string_view AText) noexcept {
  while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t')) AText.remove_prefix(1);
  while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t')) AText.remove_suffix(1);
  return AText.empty() ? 0 : std::max(ParseInt32(AText, -1), -1);
}

// "B12" the quick way; anything unusual goes through the model's own reading.
TCellAddress ParseCellRef(std::string_view AText) {
  std::size_t i = 0;
  int32_t col = 0;
  while (i < AText.size() && i < 3 && AText[i] >= 'A' && AText[i] <= 'Z') col = col * 26 + (AText[i++] - 'A' + 1);
  int64_t row = 0;
  const std::size_t digits = i;
  while (i < AText.size() && AText[i] >= '0' && AText[i] <= '9' && i - digits < 9) row = row * 10 + (AText[i++] - '0');
  if (i == AText.size() && digits > 0 && i > digits)
    return TCellAddress::Create(col, row <= MaxRows ? static_cast<int32_t>(row) : 0);
  return TCellAddress::FromA1(Utf8ToUtf16(AText));
}

std::u16string CellText(std::string_view AUtf8) {
  std::u16string text = Utf8ToUtf16(AUtf8);
  return text.find_first_of(u"_\r") == std::u16string::npos ? text : XlsxUnescapeText(text, true);
}

bool ErrorFromText(std::u16string_view AText, TCellErrorCode& ACode) {
  for (int c = ceDiv0; c <= ceLastError; ++c)
    if (SameTextAscii(AText, ErrorCodeToString(static_cast<TCellErrorCode>(c)))) {
      ACode = static_cast<TCellErrorCode>(c);
      return true;
    }
  return false;
}

// The value a typed text stands for: an error for "e", a date serial for "d" (as text when it
// does not read), a number otherwise (false when it is none).
bool TypedValue(std::string_view AType, std::string_view AText, TDateSystem ADates, TCellValue& AValue) {
  if (SameAscii(AType, "str") || SameAscii(AType, "inlineStr")) {
    AValue = TCellValue::FromText(CellText(AText));
    return true;
  }
  if (SameAscii(AType, "b")) {
    AValue = TCellValue::FromBoolean(AText == "1");
    return true;
  }
  if (SameAscii(AType, "e") || SameAscii(AType, "d")) {
    const std::u16string text = CellText(AText);
    TCellErrorCode code = ceNone;
    double serial = 0;
    if (SameAscii(AType, "e") && ErrorFromText(text, code)) AValue = TCellValue::FromError(code);
    else if (SameAscii(AType, "d") && OdsParseDateValue(text, serial, ADates)) AValue = TCellValue::FromNumber(serial);
    else AValue = TCellValue::FromText(text);
    return true;
  }
  double number = 0;
  if (!TryParseDouble(AText, number)) return false;
  AValue = TCellValue::FromNumber(number);
  return true;
}

// "[0]Sheet1!A1" names this workbook's own sheet and loses its prefix, and "[0]!Total" a name of
// this workbook, which loses "[0]!". Other indexes ("[1]", "'[2]My Sheet'") point into linked
// workbooks and stay: dropping them would make the formula read a local sheet of the same name.
// Texts in quotes stay as written.
std::u16string RemoveExternalPrefixes(std::u16string AText) {
  auto beforeOperand = [](char16_t C) {
    return std::u16string_view(u"'(,=+-*/^&<>:;{@ ").find(C) != std::u16string_view::npos;
  };
  // The result is built once, a character at a time: erasing in place cost the rest of the text
  // per prefix. A prefix is looked for after the last character kept, as the erasing did.
  if (AText.find(u"[0]") == std::u16string::npos) return AText;
  std::u16string out;
  out.reserve(AText.size());
  bool inText = false;
  for (std::size_t i = 0; i < AText.size();) {
    if (!inText)
      while (i + 2 < AText.size() && AText[i] == u'[' && AText[i + 1] == u'0' && AText[i + 2] == u']' &&
             (out.empty() || beforeOperand(out.back())))
        i += i + 3 < AText.size() && AText[i + 3] == u'!' ? 4 : 3;
    if (i >= AText.size()) break;
    if (AText[i] == u'"') inText = !inText;
    out.push_back(AText[i++]);
  }
  return out;
}

// Back to an empty value; texts are released only when held, as most cells hold none.
void ResetValue(TCellValue& AValue) noexcept {
  AValue.Kind = cvkEmpty;
  AValue.ErrorCode = ceNone;
  AValue.BooleanValue = false;
  AValue.Number = 0.0;
  if (!AValue.Text.empty()) AValue.Text = TSharedText();
  if (!AValue.Formula.empty()) AValue.Formula = TSharedText();
}

// A run with properties of its own takes the others from the cell's font, except the vertical
// position: without its own the run sits on the baseline, as other programs read and show it, so
// that a save writes the run as it was read and not in the cell's superscript.
TCellFontInfo OverlayRunFont(TCellFontInfo ABase, const TRichStringRun& ARun) {
  if (!ARun.HasFont) return ABase;
  ABase.Script = ARun.Font.Script;
  if (ARun.HasName) RenameFont(ABase, ARun.Font.Name);
  if (ARun.Font.Family >= 0) ABase.Family = ARun.Font.Family;
  if (ARun.Font.Charset >= 0) ABase.Charset = ARun.Font.Charset;
  if (ARun.Font.Scheme != fschNone) ABase.Scheme = ARun.Font.Scheme;
  if (ARun.HasSize) ABase.Size = ARun.Font.Size;
  if (ARun.HasBold) ABase.Bold = ARun.Font.Bold;
  if (ARun.HasItalic) ABase.Italic = ARun.Font.Italic;
  if (ARun.HasUnderline) ABase.Underline = ARun.Font.Underline;
  if (ARun.HasStrike) ABase.Strikethrough = ARun.Font.Strikethrough;
  if (ARun.HasColor) ABase.Color = ARun.Font.Color;
  if (ARun.HasOutline) ABase.Outline = ARun.Font.Outline;
  if (ARun.HasShadow) ABase.Shadow = ARun.Font.Shadow;
  if (ARun.HasCondense) ABase.Condense = ARun.Font.Condense;
  if (ARun.HasExtend) ABase.Extend = ARun.Font.Extend;
  return ABase;
}

}  // namespace

void TSheetDataReader::Read(TXmlScanner& AScanner) {
  const int32_t base = AScanner.Depth();
  for (;;) {
    const TXmlScanEvent event = AScanner.Next();
    const int32_t level = AScanner.Depth() - base;
    if (event == xseStartElement) {
      if (level == 1 && AScanner.LocalNameIs("row")) {
        StartRow(AScanner);
        if (FRow < 1 || FRow > MaxRows) SkipXmlElement(AScanner, nullptr);  // nothing of it is kept
      } else if (level == 2 && AScanner.LocalNameIs("c")) StartCell(AScanner);
      else if (level == 3) StartCellChild(AScanner);
      else SkipXmlElement(AScanner, nullptr);
    } else if (event == xseText) {
      if (FCapture == capValue) FValue += AScanner.Text();
      else if (FCapture == capFormula) FFormula += AScanner.Text();
    } else if (event == xseEndElement) {
      if (level < 0) return;
      if (level == 2) FCapture = capNone;
      else if (level == 1) FinishCell();
    } else {
      return;
    }
  }
}

TSheetRowAttributes TSheetDataReader::ReadRowAttributes(const TXmlScanner& AScanner, bool& ANumbered) {
  std::string scratch;
  auto attr = [&](std::string_view AName) -> std::string_view {
    const TXmlScanAttribute* a = AScanner.FindAttribute(AName);
    return a ? TXmlScanner::DecodeValue(a->RawValue, scratch) : std::string_view();
  };
  TSheetRowAttributes row;
  // A row without a number follows the one before it.
  const int32_t number = ParseInt32(attr("r"), INT32_MIN);
  ANumbered = number != INT32_MIN;
  row.Row = ANumbered ? number : FRow < INT32_MAX ? FRow + 1 : FRow;
  if (row.Row < 1 || row.Row > MaxRows) return row;
  if (const std::string_view ht = attr("ht"); !ht.empty()) {
    // A height that is not a number, or not finite, gives the row no height of its own.
    row.HasHeight = TryParseDouble(ht, row.Height) && std::isfinite(row.Height);
    row.Height = ClampReadSize(row.Height, 15.0, MaxRowHeightPt);
  }
  auto isTrue = [&](std::string_view AName) {
    const std::string_view v = attr(AName);
    return v == "1" || SameAscii(v, "true");
  };
  row.CustomHeight = isTrue("customHeight");
  row.Hidden = isTrue("hidden");
  row.OutlineLevel = ParseInt32(attr("outlineLevel"), 0);
  row.Collapsed = isTrue("collapsed");
  // The row's s counts only with customFormat; an index the style sheet does not have gives the
  // row no format; the load says so.
  if (isTrue("customFormat")) {
    const int32_t style = ParseInt32(attr("s"), 0);
    if (style < 0 || static_cast<std::size_t>(style) >= FStyles.CellXfs().size()) ++FStrayRowStyles;
    else row.Style = style;
  }
  return row;
}

void TSheetDataReader::ApplyRow(const TSheetRowAttributes& ARow) {
  FRow = ARow.Row;
  FLastCol = 0;
  if (FRow < 1 || FRow > MaxRows) return;
  TRowColSizing& sizing = FSheet.Sizing();
  // A height without customHeight is what the row's contents needed where the file was written:
  // a taller one stays automatic, the default height is no height of the row's own. Automatic
  // heights here never go below the default, so a lower one is kept as the row's own.
  if (ARow.HasHeight) {
    const double defaultHeight = sizing.DefaultRowHeight();
    if (ARow.CustomHeight || ARow.Height < defaultHeight - 0.01) sizing.SetRowHeightPt(FRow, ARow.Height);
    else sizing.SetAutoRowHeightPt(FRow, ARow.Height);
  }
  if (ARow.Hidden) sizing.SetRowHidden(FRow, true);
  else if (sizing.RowsHiddenByDefault()) sizing.SetRowHidden(FRow, false);
  if (ARow.OutlineLevel > 0) sizing.SetRowOutlineLevel(FRow, ARow.OutlineLevel);
  if (ARow.Collapsed) sizing.SetRowCollapsed(FRow, true);
  if (ARow.Style > 0) {
    // Rows come in order: each format joins the runs' end. A row before the last one (a file
    // written out of order) waits, so that such rows settle together, not one cut at a time.
    const std::vector<TRowFormatRun>& runs = sizing.RowFormats();
    if (runs.empty() || runs.back().Last < FRow) sizing.SetRowFormat(FRow, FRow, ARow.Style);
    else FLateRowFormats.push_back({FRow, FRow, ARow.Style});
  }
}

void TSheetDataReader::SettleLateRowFormats() {
  if (FLateRowFormats.empty()) return;
  FSheet.Sizing().SetRowFormats(FLateRowFormats);
  FLateRowFormats.clear();
}

void TSheetDataReader::StartRow(const TXmlScanner& AScanner) {
  // A sheet has no more rows and a row no more cells than the sheet's edges allow: past them the
  // elements could only be dropped one by one, however many there are.
  if (++FRowElements > MaxRows)
    throw EXmlParseError("the sheet data holds more than " + std::to_string(MaxRows) + " rows");
  FRowCells = 0;
  bool numbered = false;
  const TSheetRowAttributes row = ReadRowAttributes(AScanner, numbered);
  if (!FRecordTo) {
    ApplyRow(row);
    return;
  }
  // A block parsed apart does not know the row before it.
  if (!numbered) throw TNotPlainRows();
  FRow = row.Row;
  FLastCol = 0;
  FRecordTo->Rows.push_back({row, static_cast<uint32_t>(FRecordTo->Cells.size())});
  if (row.Style > 0) FRecordTo->RowFormats = true;
}

void TSheetDataReader::StartCell(const TXmlScanner& AScanner) {
  if (++FRowCells > MaxColumns)
    throw EXmlParseError("row " + std::to_string(FRow) + " holds more than " + std::to_string(MaxColumns) + " cells");
  FType.clear();
  FHasValue = FHasFormula = FHasInline = false;
  FCellMetadata = FValueMetadata = 0;
  FCell.ArrayArea = TArrayFormulaArea();
  FCell.FileForm = fffChosen;
  FCapture = capNone;
  int32_t style = 0;
  std::string_view ref;
  for (const TXmlScanAttribute& a : AScanner.Attributes()) {
    const std::string_view name = a.Name.size() == 1 ? a.Name : XmlLocalName(a.Name);
    if (name == "r" || name == "R") ref = TXmlScanner::DecodeValue(a.RawValue, FScratch);
    else if (name == "s" || name == "S") style = ParseInt32(a.RawValue, 0);
    else if (name == "t" || name == "T") FType.assign(a.RawValue);
    else if (name == "cm") FCellMetadata = CellMetadataIndex(a.RawValue);
    else if (name == "vm") FValueMetadata = ParseInt32(a.RawValue, 0);
  }
  // A block parsed apart knows no value metadata.
  if (FRecordTo && FValueMetadata > 0 && FMetadata && !FMetadata->ValueErrors.empty()) throw TNotPlainRows();
  // A cell without a reference follows the one before it in its row.
  const TCellAddress address = ref.empty() ? TCellAddress::Create(FLastCol + 1, FRow) : ParseCellRef(ref);
  FCol = address.Col;
  FCellRow = address.Row;
  FLastCol = FCol;
  // A style index the style sheet does not have reads as the default format; the load says so.
  if (style < 0 || static_cast<std::size_t>(style) >= FStyles.CellXfs().size()) {
    style = 0;
    ++FStrayStyles;
  }
  FCell.StyleIndex = style;
}

void TSheetDataReader::StartCellChild(TXmlScanner& AScanner) {
  if (FRecordTo && !AScanner.LocalNameIs("v") && !AScanner.LocalNameIs("f")) throw TNotPlainRows();
  if (AScanner.LocalNameIs("v")) {
    FHasValue = true;
    FValue.clear();
    FCapture = capValue;
  } else if (AScanner.LocalNameIs("f")) {
    FHasFormula = true;
    FFormula.clear();
    std::string scratch;
    const TXmlScanAttribute* t = AScanner.FindAttribute("t");
    FFormulaType = t ? std::string(TXmlScanner::DecodeValue(t->RawValue, scratch)) : std::string();
    for (char& c : FFormulaType) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const TXmlScanAttribute* si = AScanner.FindAttribute("si");
    FSharedIndex = si ? ParseInt32(si->RawValue, -1) : -1;
    const TXmlScanAttribute* cm = AScanner.FindAttribute("cm");
    const int32_t marked = FCellMetadata != 0 ? FCellMetadata : cm ? CellMetadataIndex(cm->RawValue) : 0;
    // Only a record that is the dynamic-array mark makes a dynamic-array formula; any other (or
    // one the package does not have) leaves a plain formula of the file.
    FDynamicArray = FMetadata && FMetadata->IsDynamicArray(marked);
    // A block parsed apart takes only formulas of their own: shared ones and arrays carry state
    // from cell to cell.
    if (FRecordTo && ((!FFormulaType.empty() && FFormulaType != "normal") || marked != 0)) throw TNotPlainRows();
    if (FFormulaType == "array") {
      TCellRange area = TCellRange::Create(FCol, FCellRow, FCol, FCellRow);
      if (const TXmlScanAttribute* ref = AScanner.FindAttribute("ref")) {
        const TCellRange given =
            TCellRange::FromA1(Utf8ToUtf16(TXmlScanner::DecodeValue(ref->RawValue, scratch))).Normalize();
        if (given.StartCol == FCol && given.StartRow == FCellRow && given.EndCol <= MaxColumns &&
            given.EndRow <= MaxRows)
          area = given;
      }
      if ((area.EndCol > area.StartCol || area.EndRow > area.StartRow) && FArrayAreas.size() < 4096)
        FArrayAreas.push_back(area);
      // Without the dynamic-array mark the formula is a legacy array formula, whatever it calls:
      // its block is fixed and every cell of it shows its element of the result.
      if (!FDynamicArray) FCell.ArrayArea = {area.EndRow - area.StartRow + 1, area.EndCol - area.StartCol + 1};
      // A dynamic-array formula stays one, though it may stay in its cell and mean the same plain.
      else FCell.FileForm = fffDynamicArray;
    }
    FCapture = capFormula;
  } else if (AScanner.LocalNameIs("is")) {
    FHasInline = true;
    FInline.clear();
    SkipXmlElement(AScanner, &FInline);
  } else {
    SkipXmlElement(AScanner, nullptr);
  }
}

void TSheetDataReader::FinishCell() {
  FCapture = capNone;
  ResetValue(FCell.Value);
  FCell.RichText.clear();
  ResetValue(FCell.CachedValue);
  FCell.HasCachedValue = false;
  if (FRecordTo) {
    RecordCell();
    return;
  }
  const std::u16string formula = FHasFormula ? FormulaText() : std::u16string();
  ApplyValue(formula);
  StoreCell();
}

void TSheetDataReader::RecordCell() {
  TSheetDataBlock::TCell cell;
  cell.Col = FCol;
  cell.Row = FCellRow;
  cell.Style = FCell.StyleIndex;
  cell.Number = 0;
  // As ApplyValue reads the cell: a shared string before a formula, a formula before a value.
  std::u16string formula;
  if (FHasFormula && !(FHasValue && FType == "s")) formula = FormulaText();
  // A block holds no formula's file form.
  if (FCell.FileForm != fffChosen) throw TNotPlainRows();
  if (!formula.empty()) {
    cell.Kind = TSheetDataBlock::bckFormula;
    cell.Index = static_cast<int32_t>(FRecordTo->Others.size());
    FRecordTo->Others.push_back(TCellValue::FromFormula(formula));
    if (FHasValue && !FValue.empty()) {
      ApplyCachedResult();
      if (FCell.HasCachedValue) {
        cell.Kind = TSheetDataBlock::bckFormulaCached;
        FRecordTo->Others.push_back(FCell.CachedValue);
      }
    }
  } else if (FHasValue && FType == "s") {
    cell.Kind = TSheetDataBlock::bckSharedString;
    cell.Index = ParseInt32(FValue, -1);
    if (cell.Index >= 0 && cell.Index < FStrings.Count()) {
      const std::vector<TRichStringRun>* runs = FStrings.RichRuns(cell.Index);
      if (!runs || runs->empty()) {
        cell.Kind = TSheetDataBlock::bckSharedText;
        cell.Text = FStrings.Text(cell.Index).Handle();
      }
    }
  } else if (FHasValue) {
    ApplyPlainValue();
    if (FCell.Value.Kind == cvkNumber) {
      cell.Kind = TSheetDataBlock::bckNumber;
      cell.Number = FCell.Value.Number;
    } else if (FCell.Value.Kind != cvkEmpty) {
      cell.Kind = TSheetDataBlock::bckOther;
      cell.Index = static_cast<int32_t>(FRecordTo->Others.size());
      FRecordTo->Others.push_back(FCell.Value);
    }
  }
  FRecordTo->Cells.push_back(cell);
  FRecordTo->Rows.back().CellEnd = static_cast<uint32_t>(FRecordTo->Cells.size());
}

void TSheetDataReader::StoreCell() {
  if (!FHasFormula && !FArrayAreas.empty()) {
    std::erase_if(FArrayAreas, [&](const TCellRange& A) { return A.EndRow < FCellRow; });
    for (const TCellRange& area : FArrayAreas)
      if (area.Contains(FCol, FCellRow)) {
        ResetValue(FCell.Value);
        FCell.RichText.clear();
        break;
      }
  }
  if (FCell.ArrayArea.IsSet() && FCell.Value.Kind != cvkFormula) FCell.ArrayArea = TArrayFormulaArea();
  const TCellAddress address = TCellAddress::Create(FCol, FCellRow);
  // An empty cell of the default format under a row's or column's format keeps the default
  // format: stored with it as its own format, where it would otherwise not be stored and show
  // the row's or column's.
  if (FCell.Value.Kind == cvkEmpty && FCell.StyleIndex == 0 && !FCell.HasCachedValue &&
      FSheet.InheritedStyle(FCol, FCellRow) != 0) {
    TCell plain;
    plain.HasFormatOverride = true;
    plain.FormatOverride = FStyles.GetCellXf(0);
    FSheet.StoreCellQuietly(address, plain);
    return;
  }
  // Nearly every cell is a bare value, and none has a format of its own (only a style): stored
  // without the general cell's format comparisons.
  if (FCell.Value.Kind != cvkFormula && FCell.RichText.empty() && !FCell.HasCachedValue)
    FSheet.StoreValueQuietly(address, FCell.Value, FCell.StyleIndex);
  else FSheet.StoreStyledCellQuietly(address, FCell);
}

std::u16string TSheetDataReader::FormulaText() {
  std::u16string text = CellText(FFormula);
  if (FFormulaType == "shared") {
    if (!text.empty()) {
      if (FSharedIndex >= 0) FSharedFormulas[FSharedIndex] = {text, FCol, FCellRow};
    } else if (const auto it = FSharedFormulas.find(FSharedIndex); FSharedIndex >= 0 && it != FSharedFormulas.end()) {
      const TSharedFormulaMaster& m = it->second;
      text = OffsetSharedFormula(m.Formula, FCol - m.MasterCol, FCellRow - m.MasterRow);
    }
  }
  text = UnwrapXlUdfDummyFunction(RemoveExternalPrefixes(std::move(text)));
  const std::size_t written = text.size();
  text = SingleCallsAsAt(std::move(text));
  // The "@" the file wrote itself, as calls of SINGLE; each one shortens the text.
  const bool writtenAt = text.size() != written;
  text = StripFileFormulaPrefixes(std::move(text));
  // A plain formula of the file is evaluated with implicit intersection where arrays would arise.
  if (!text.empty() && FFormulaType != "array" && !FDynamicArray) {
    const std::size_t before = text.size();
    FIntersections.Apply(text);
    // Where the file's "@" are all there are, a save writes them back as the file had them.
    if (writtenAt && text.size() == before) FCell.FileForm = fffWrittenIntersections;
  }
  return text;
}

// A formula whose text cannot be worked out (a shared-formula member without its master) keeps
// the value the file stored, rather than an empty formula.
bool TSheetDataReader::ApplyValue(std::u16string_view AFormula) {
  if (FHasValue && FType == "s") {
    ApplySharedString(ParseInt32(FValue, -1));
  } else if (!AFormula.empty()) {
    FCell.Value = TCellValue::FromFormula(AFormula);
    if (FHasValue && !FValue.empty()) ApplyCachedResult();
  } else if (FHasValue) {
    ApplyPlainValue();
  } else if (FHasInline) {
    ApplyInlineString();
  } else {
    return false;
  }
  return true;
}

void TSheetDataReader::ApplyPlainValue() {
  if (FType == "b") {
    FCell.Value = TCellValue::FromBoolean(FValue == "1");
    return;
  }
  TCellValue value;
  if (TypedValue(FType, FValue, FSheet.DateSystem(), value)) FCell.Value = std::move(value);
  else if (!FValue.empty()) FCell.Value = TCellValue::FromNumber(0);
  ApplyValueMetadataError(FCell.Value);
}

void TSheetDataReader::ApplyCachedResult() {
  TCellValue value;
  if (TypedValue(FType, FValue, FSheet.DateSystem(), value)) {
    ApplyValueMetadataError(value);
    FCell.SetCachedResult(value);
  }
}

// An error stored with value metadata is the error the metadata names.
void TSheetDataReader::ApplyValueMetadataError(TCellValue& AValue) const {
  if (AValue.Kind != cvkError || FValueMetadata <= 0 || !FMetadata) return;
  const std::vector<TCellErrorCode>& errors = FMetadata->ValueErrors;
  const std::size_t at = static_cast<std::size_t>(FValueMetadata - 1);
  if (at < errors.size() && errors[at] != ceNone) AValue = TCellValue::FromError(errors[at]);
}

void TSheetDataReader::ApplySharedString(int32_t AIndex) {
  // An index the table does not have, an empty one or one that is not a number leaves the cell
  // without a value.
  if (AIndex < 0 || AIndex >= FStrings.Count()) return;
  FCell.Value.Kind = cvkText;
  FCell.Value.Text = FStrings.Text(AIndex);
  const std::vector<TRichStringRun>* runs = FStrings.RichRuns(AIndex);
  if (!runs || runs->empty()) return;
  const TCellFontInfo base = FStyles.ResolveFormat(FCell.StyleIndex).Font;
  for (const TRichStringRun& run : *runs) FCell.RichText.push_back({run.Text, OverlayRunFont(base, run)});
}

void TSheetDataReader::ApplyInlineString() {
  const TXmlDocument doc = LoadXmlDocument(std::string_view(FInline));
  const TXmlNode is = doc->document_element();
  const TCellFontInfo base = FStyles.ResolveFormat(FCell.StyleIndex).Font;
  std::u16string text;
  bool anyProperties = false;
  for (TXmlNode child : is.children()) {
    if (child.type() != pugi::node_element) continue;
    if (XmlLocalNameIs(child, "t")) {
      text = XlsxNodeText(child, true);
      break;
    }
    if (!XmlLocalNameIs(child, "r")) continue;
    const TXmlNode props = XlsxFindChild(child, u"rPr");
    anyProperties = anyProperties || props;
    const TXmlNode t = XlsxFindChild(child, u"t");
    std::u16string runText = t ? XlsxNodeText(t, true) : XlsxCollectLocalText(child, u"t", true);
    if (runText.empty()) continue;
    text += runText;
    TCellFontInfo font = base;
    if (props) {
      font = XlsxParseFontNode(props, base, FStyles.IndexedColors());
      if (!XlsxFindChild(props, u"vertAlign")) font.Script = spNormal;  // as for shared strings
    }
    FCell.RichText.push_back({std::move(runText), font});
  }
  if (text.empty()) text = XlsxCollectLocalText(is, u"t", true);
  FCell.Value = TCellValue::FromText(text);
  if (!anyProperties) FCell.RichText.clear();
}

// ---- Plain rows in parallel ----

namespace {

constexpr std::size_t BlockBytes = std::size_t(256) << 10;

}  // namespace

bool TSheetDataReader::ParseBlock(std::string_view AQualifiedName, std::string_view AXml, TSheetDataBlock& ABlock) {
  FRecordTo = &ABlock;
  FStrayStyles = FStrayRowStyles = 0;
  const bool plain = ScanXmlFragment(AQualifiedName, AXml, [this](TXmlScanner& AScanner) { Read(AScanner); });
  ABlock.StrayStyles = FStrayStyles;
  ABlock.StrayRowStyles = FStrayRowStyles;
  return plain;
}

void TSheetDataBlock::Clear() noexcept {
  Rows.clear();
  Cells.clear();
  Others.clear();
  Batch.Clear();
  Batched = false;
  StrayStyles = StrayRowStyles = 0;
  RowFormats = false;
}

void TSheetDataReader::BatchBlock(TSheetDataBlock& ABlock) const {
  TCellStore::TBatch& batch = ABlock.Batch;
  ABlock.Batched = false;
  for (const TSheetDataBlock::TCell& cell : ABlock.Cells) {
    const TCellAddress address = TCellAddress::Create(cell.Col, cell.Row);
    if (!address.IsValid()) continue;  // the sheet ignores it
    const uint64_t key = address.Packed();
    bool added = false;
    switch (cell.Kind) {
      case TSheetDataBlock::bckNumber: added = batch.AddNumber(key, cell.Number, cell.Style); break;
      case TSheetDataBlock::bckSharedText: added = batch.AddText(key, cell.Text, cell.Style); break;
      case TSheetDataBlock::bckOther:
        added = batch.Add(key, ABlock.Others[static_cast<std::size_t>(cell.Index)], cell.Style);
        break;
      case TSheetDataBlock::bckSharedString:  // rich texts take the cell's font: stored one by one
        added = (cell.Index < 0 || cell.Index >= FStrings.Count()) && batch.Add(key, TCellValue(), cell.Style);
        break;
      case TSheetDataBlock::bckEmpty:
        // One of the default format under a row or column format is stored one by one (StoreCell).
        added =
            (cell.Style != 0 || (!FColumnFormats && !ABlock.RowFormats)) && batch.Add(key, TCellValue(), cell.Style);
        break;
      case TSheetDataBlock::bckFormula:
      case TSheetDataBlock::bckFormulaCached: {
        // Copied, not moved: a block the batch cannot take is stored cell by cell from the same values.
        TCell formula;
        formula.StyleIndex = cell.Style;
        formula.Value = ABlock.Others[static_cast<std::size_t>(cell.Index)];
        if (cell.Kind == TSheetDataBlock::bckFormulaCached)
          formula.SetCachedResult(ABlock.Others[static_cast<std::size_t>(cell.Index) + 1]);
        added = batch.AddCell(key, formula);
        break;
      }
    }
    if (!added) {
      batch.Clear();
      return;
    }
  }
  batch.CountTexts();
  ABlock.Batched = true;
}

void TSheetDataReader::StoreBlock(TSheetDataBlock& ABlock) {
  FHasFormula = false;
  FCell.HasCachedValue = false;
  ResetValue(FCell.CachedValue);
  FStrayStyles += ABlock.StrayStyles;
  FStrayRowStyles += ABlock.StrayRowStyles;
  if (ABlock.Batched && FSheet.AppendCellsQuietly(ABlock.Batch)) {
    uint32_t c = 0;
    for (const TSheetDataBlock::TRow& row : ABlock.Rows) {
      ApplyRow(row.Attributes);
      if (row.CellEnd > c) {
        c = row.CellEnd;
        const TSheetDataBlock::TCell& last = ABlock.Cells[c - 1];
        FCol = FLastCol = last.Col;
        FCellRow = last.Row;
      }
    }
    return;
  }
  ABlock.Batch.Clear();
  std::size_t c = 0;
  for (const TSheetDataBlock::TRow& row : ABlock.Rows) {
    ApplyRow(row.Attributes);
    for (; c < row.CellEnd; ++c) {
      // The texts are spread over the heap: ask for them a few cells ahead.
      if (c + 12 < ABlock.Cells.size() && ABlock.Cells[c + 12].Kind == TSheetDataBlock::bckSharedText)
        Prefetch(ABlock.Cells[c + 12].Text);
      const TSheetDataBlock::TCell& cell = ABlock.Cells[c];
      FCol = FLastCol = cell.Col;
      FCellRow = cell.Row;
      FCell.StyleIndex = cell.Style;
      ResetValue(FCell.Value);
      FCell.RichText.clear();
      switch (cell.Kind) {
        case TSheetDataBlock::bckNumber: FCell.Value = TCellValue::FromNumber(cell.Number); break;
        case TSheetDataBlock::bckSharedText:
          FCell.Value.Kind = cvkText;
          FCell.Value.Text = TSharedText::FromHandle(cell.Text);
          break;
        case TSheetDataBlock::bckSharedString: ApplySharedString(cell.Index); break;
        case TSheetDataBlock::bckOther: FCell.Value = ABlock.Others[static_cast<std::size_t>(cell.Index)]; break;
        case TSheetDataBlock::bckFormula:
        case TSheetDataBlock::bckFormulaCached:
          FHasFormula = true;
          FCell.Value = std::move(ABlock.Others[static_cast<std::size_t>(cell.Index)]);
          if (cell.Kind == TSheetDataBlock::bckFormulaCached)
            FCell.SetCachedResult(std::move(ABlock.Others[static_cast<std::size_t>(cell.Index) + 1]));
          break;
        case TSheetDataBlock::bckEmpty: break;
      }
      StoreCell();
      if (FHasFormula) {
        FHasFormula = false;
        FCell.HasCachedValue = false;
        ResetValue(FCell.CachedValue);
      }
    }
  }
}

// The main thread cuts the part after row ends into blocks of about a megabyte, helpers parse
// them, and the main thread stores them in order. A cut is trusted only once its block parsed
// as whole plain rows; the first block that does not (formulas, inline texts, unnumbered rows,
// a cut inside a comment, the end of the cells) and everything after it go back to the scanner.
void TSheetDataReader::ReadInParallel(TXmlScanner& AScanner, unsigned AWorkers) {
  if (AWorkers == 0 || AScanner.Raw().ends_with("/>")) {
    Read(AScanner);
    return;
  }
  const std::string qualified(AScanner.Name());
  TXmlStretchCutter cutter(
      AScanner, "</" + qualified.substr(0, qualified.size() - AScanner.LocalName().size()) + "row>", BlockBytes);
  if (!cutter.Large()) {  // a small part: not worth the threads
    cutter.GiveBack({});
    Read(AScanner);
    return;
  }
  struct TJob {
    std::string Xml;
    TSheetDataBlock Block;
    bool Plain = false;
  };
  std::string rest;
  // The columns are read before the cells, and the helpers must not look at the sheet.
  FColumnFormats = !FSheet.Sizing().ColumnFormats().empty();
  // A sheet of formulas wastes little: one block goes ahead until the first proves the rows plain.
  for (const std::unique_ptr<TJob>& job : TakeStretchesInOrder<TJob>(
           AWorkers,
           [&](TJob& AJob) {
             TSheetDataReader reader(FSheet, FStrings, FStyles);
             reader.SetMetadata(FMetadata);
             reader.SetRangeNames(FRangeNames);
             reader.FColumnFormats = FColumnFormats;
             AJob.Plain = reader.ParseBlock(qualified, AJob.Xml, AJob.Block);
             if (AJob.Plain) reader.BatchBlock(AJob.Block);
           },
           [&](TJob& AJob) { return cutter.Cut(AJob.Xml); },
           [&](TJob& AJob) {
             if (!AJob.Plain) return false;
             StoreBlock(AJob.Block);
             AJob.Block.Clear();
             return true;
           }))
    rest += job->Xml;
  cutter.GiveBack(std::move(rest));
  Read(AScanner);
}

}  // namespace Quadrivon
