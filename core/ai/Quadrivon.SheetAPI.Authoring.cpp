// The authoring sheet: drawings, tables, filters, sorting, rules, notes, view settings, print
// area, rows and columns of one sheet of a workbook.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Quadrivon.Grid.AutoRowHeight.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::SheetAPI {

namespace {

// Resolution behind both the pixel to EMU conversion in OneCellAnchor and the content measuring of
// the auto-fit methods. At 96 DPI one pixel is 9525 EMU (914400 / 96).
constexpr int32_t ScreenDpi = 96;

// Shapes and ink: the anchor text's cell, A1 for a blank text or one naming no cell.
TDrawingAnchor OneCellAnchor(const std::u16string& AAnchorA1, int32_t AWidthPx, int32_t AHeightPx) {
  TCellAddress from{1, 1};
  if (!TrimBlanks(AAnchorA1).empty()) {
    const TCellAddress addr = TCellAddress::FromA1(AAnchorA1);
    if (addr.IsValid()) from = addr;
  }
  TDrawingAnchor anchor = TDrawingAnchor::Empty();
  anchor.Kind = dakOneCell;
  anchor.FromCol = from.Col;
  anchor.FromRow = from.Row;
  // The extent is held to at least one pixel per side, so a width of 0 or -20 gives a drawing one
  // pixel wide instead of an empty or negative extent.
  anchor.ExtCxEmu = PixelsToEmu(static_cast<float>(std::max(1, AWidthPx)), ScreenDpi);
  anchor.ExtCyEmu = PixelsToEmu(static_cast<float>(std::max(1, AHeightPx)), ScreenDpi);
  return anchor;
}

// ACount is the number of items already present, so the new one gets the next number: prefix
// "Shape " with 2 drawings gives "Shape 3". The sum is done in 64 bits, so the largest int32_t
// count does not overflow.
std::u16string NumberedName(std::u16string_view APrefix, int32_t ACount) {
  return std::u16string(APrefix) + IntToText(int64_t{ACount} + 1);
}

// Makes no validity test of its own. AddTable follows it with IsValidRange before it uses the
// result.
TCellRange ParseRange(const std::u16string& AA1) { return TCellRange::FromA1(AA1).Normalize(); }

// Testing the two corners is enough for a normalized range, since its other cells lie between
// them.
bool IsValidRange(const TCellRange& ARange) noexcept {
  return TCellAddress{ARange.StartCol, ARange.StartRow}.IsValid() &&
         TCellAddress{ARange.EndCol, ARange.EndRow}.IsValid();
}

// Walks AStart..AEnd (nothing when AStart > AEnd), keeping the loop inside the sheet.
template <class TProc>
void ForEachIndex(int32_t AStart, int32_t AEnd, int32_t AMax, const TProc& AProc) {
  // Both ends are clamped, so -3..2 visits 1 and 2. Because the upper end is at most AMax, a huge
  // AEnd costs no extra passes and the counter cannot overflow on its last increment.
  for (int32_t i = std::max(AStart, 1); i <= std::min(AEnd, AMax); ++i) AProc(i);
}

}  // namespace

// The one place where the two pointers are tested; the methods below dereference them without a
// check. Whether the sheet belongs to the workbook is not tested here: that shows later as a
// negative SheetIndex.
TAuthoringSheet TAuthoringSheet::Create(TWorkbook* AWorkbook, TWorksheet* ASheet) {
  if (!AWorkbook || !ASheet) throw ESheetAPIError("AuthoringSheet: missing workbook/sheet");
  return TAuthoringSheet(AWorkbook, ASheet);
}

// Looked up on each call and not stored, because a sheet's position can change while this object
// exists. A negative result means the sheet is not in the workbook, and callers differ in their
// answer: AddDrawing throws, SetVisibility does nothing, and deleting a drawing or auto-fitting
// changes the sheet directly without an undo step.
int32_t TAuthoringSheet::SheetIndex() const noexcept { return QuadrivonSheetIndexOf(FWorkbook, FSheet); }
void TAuthoringSheet::MarkModified() const { FWorkbook->MarkModified(); }

TSheetCellRef TAuthoringSheet::Cell(std::u16string_view AA1) const {
  return TSheetCellRef::Create(FSheet, AA1, &FWorkbook->StyleSheet());
}

TSheetRangeRef TAuthoringSheet::Range(std::u16string_view AA1) const {
  return TSheetRangeRef::Create(FSheet, AA1, &FWorkbook->StyleSheet());
}

// ---- drawings ----

TSheetDrawing* TAuthoringSheet::AddChart(const std::u16string& ATitle, TSheetChartType AChartType,
                                         const std::vector<TSheetChartSeries>& ASeries, const std::u16string& AAnchorA1,
                                         int32_t AWidthCols, int32_t AHeightRows) const {
  return QuadrivonAddChart(FWorkbook, FSheet, ATitle, AChartType, ASeries, AAnchorA1, AWidthCols, AHeightRows);
}

TSheetDrawing* TAuthoringSheet::AddChart(const std::u16string& ATitle, TSheetChartType AChartType,
                                         const std::u16string& AValuesFormula, const std::u16string& ACategoriesFormula,
                                         const std::u16string& AAnchorA1, int32_t AWidthCols,
                                         int32_t AHeightRows) const {
  // A single-series chart is built as the one-element case of the overload above. The title serves
  // both the chart and its series, and PlotKind repeats the chart type so that the two agree.
  TSheetChartSeries series;
  series.Title = ATitle;
  series.ValuesFormula = AValuesFormula;
  series.CategoriesFormula = ACategoriesFormula;
  series.PlotKind = AChartType;
  return AddChart(ATitle, AChartType, std::vector<TSheetChartSeries>{series}, AAnchorA1, AWidthCols, AHeightRows);
}

// AIndex is zero-based and counts only drawings of AKind, while AListIndex receives the position
// in the whole list. With a picture, a chart and a chart in the list, chart 1 is found at list
// position 2. On a miss the result is null and AListIndex is left untouched.
TSheetDrawing* TAuthoringSheet::NthDrawing(TSheetDrawingKind AKind, int32_t AIndex, int32_t* AListIndex) const {
  const TSheetDrawingList& list = FSheet->Drawings();
  int32_t seen = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    TSheetDrawing* drawing = list.GetItem(i);
    if (!drawing || drawing->Kind != AKind) continue;
    // The counter moves on for each drawing of the kind, whether or not it is the wanted one. A
    // negative AIndex matches nothing, since counting starts at 0.
    if (seen++ == AIndex) {
      if (AListIndex) *AListIndex = i;
      return drawing;
    }
  }
  return nullptr;
}

int32_t TAuthoringSheet::ChartCount() const {
  // Asks for index 0, 1, 2 and so on until NthDrawing finds nothing; the first index that fails
  // equals the count.
  int32_t n = 0;
  while (NthDrawing(sdkChart, n, nullptr)) ++n;
  return n;
}

TSheetDrawing* TAuthoringSheet::GetChart(int32_t AIndex) const { return NthDrawing(sdkChart, AIndex, nullptr); }

void TAuthoringSheet::DeleteNthDrawing(TSheetDrawingKind AKind, int32_t AIndex) const {
  // The delete command and the list both address a drawing by its list position, so the index
  // within the kind has to be translated first.
  int32_t listIndex = -1;
  // An index outside the drawings of this kind is ignored silently, and the workbook is not marked
  // modified.
  if (!NthDrawing(AKind, AIndex, &listIndex)) return;
  const int32_t sheetIndex = SheetIndex();
  // The undo command needs a sheet index to find its sheet, so a sheet outside the workbook has
  // its drawing removed directly, with no step to undo.
  if (sheetIndex >= 0)
    FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDrawingDeleteCommand>(FWorkbook, sheetIndex, listIndex));
  else FSheet->Drawings().Delete(listIndex);
  MarkModified();
}

void TAuthoringSheet::DeleteChart(int32_t AIndex) const { DeleteNthDrawing(sdkChart, AIndex); }

TSheetDrawing* TAuthoringSheet::AddPictureFromFile(const std::u16string& AFilePath, const std::u16string& AAnchorA1,
                                                   int32_t AWidthPx, int32_t AHeightPx) const {
  const std::filesystem::path path(Utf16ToUtf8(AFilePath));
  // The overload taking an error code returns false where the other would throw a filesystem
  // exception, so callers see ESheetAPIError for a missing path as well as for a directory.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) throw ESheetAPIError("File not found: " + Utf16ToUtf8(AFilePath));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ESheetAPIError("Cannot read file: " + Utf16ToUtf8(AFilePath));
  // The stream buffer iterators copy raw bytes without skipping white space. The extra parentheses
  // around the first argument keep this line from being parsed as a function declaration.
  const TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::u16string ext = AsciiLowerCase(Utf8ToUtf16(path.extension().string()));
  // The content type comes from the extension alone, compared in lower case, and the bytes are not
  // examined: "Photo.JPG" gives image/jpeg. An unlisted or absent extension keeps image/png.
  std::u16string type = u"image/png";
  if (ext == u".jpg" || ext == u".jpeg") type = u"image/jpeg";
  else if (ext == u".gif") type = u"image/gif";
  else if (ext == u".bmp") type = u"image/bmp";
  return AddPictureFromBytes(bytes, type, AAnchorA1, AWidthPx, AHeightPx);
}

TSheetDrawing* TAuthoringSheet::AddPictureFromBytes(const TBytes& ABytes, const std::u16string& AContentType,
                                                    const std::u16string& AAnchorA1, int32_t AWidthPx,
                                                    int32_t AHeightPx) const {
  return QuadrivonAddPictureBytes(FWorkbook, FSheet, ABytes, AContentType, AAnchorA1, AWidthPx, AHeightPx);
}

TSheetDrawing* TAuthoringSheet::AddDrawing(std::unique_ptr<TSheetDrawing> ADrawing, const char* AWhat) const {
  // Checked before the command is built, because the command refers to the sheet by index. AWhat
  // names the calling operation in the error text.
  const int32_t sheetIndex = SheetIndex();
  if (sheetIndex < 0) throw ESheetAPIError(std::string(AWhat) + ": sheet not in workbook");
  // The raw pointer is taken first, since ADrawing is null once it has been moved into the
  // command. The caller gets it to adjust the drawing, not to own or delete it.
  TSheetDrawing* result = ADrawing.get();
  FWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TDrawingAddCommand>(FWorkbook, sheetIndex, std::move(ADrawing)));
  MarkModified();
  return result;
}

TSheetDrawing* TAuthoringSheet::AddShape(const std::u16string& APresetGeom, const std::u16string& AAnchorA1,
                                         int32_t AWidthPx, int32_t AHeightPx, TColor AFill, TColor ALine) const {
  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkShape;
  // The number counts drawings of all kinds on the sheet, so the first shape beside one chart is
  // "Shape 2".
  drawing->Name = NumberedName(u"Shape ", FSheet->Drawings().Count());
  drawing->PresetGeom = APresetGeom.empty() ? u"rect" : APresetGeom;
  drawing->HasFill = true;
  // clDefault stands for "not given" and becomes a white fill here and a black line below; other
  // colours are converted to BGR order.
  drawing->FillColor = AFill == clDefault ? 0xFFFFFFu : SheetColorToBGR(AFill);
  drawing->HasLine = true;
  drawing->LineColor = ALine == clDefault ? 0u : SheetColorToBGR(ALine);
  drawing->Anchor = OneCellAnchor(AAnchorA1, AWidthPx, AHeightPx);
  return AddDrawing(std::move(drawing), "AddShape");
}

TSheetDrawing* TAuthoringSheet::AddInkFromInkML(const TBytes& ABytes, const std::u16string& AAnchorA1, int32_t AWidthPx,
                                                int32_t AHeightPx) const {
  auto drawing = std::make_unique<TSheetDrawing>();
  // Ink is stored as a picture that carries InkML data, so PictureCount includes it and the
  // indexes of GetPicture and DeletePicture run over ink and ordinary pictures together.
  drawing->Kind = sdkPicture;
  drawing->Name = NumberedName(u"Ink ", FSheet->Drawings().Count());
  drawing->SetInkMl(ABytes);
  drawing->Anchor = OneCellAnchor(AAnchorA1, AWidthPx, AHeightPx);
  return AddDrawing(std::move(drawing), "AddInk");
}

int32_t TAuthoringSheet::PictureCount() const {
  int32_t n = 0;
  while (NthDrawing(sdkPicture, n, nullptr)) ++n;
  return n;
}

TSheetDrawing* TAuthoringSheet::GetPicture(int32_t AIndex) const { return NthDrawing(sdkPicture, AIndex, nullptr); }
void TAuthoringSheet::DeletePicture(int32_t AIndex) const { DeleteNthDrawing(sdkPicture, AIndex); }

// ---- tables, filters, sorting ----

TSheetTable* TAuthoringSheet::AddTable(const std::u16string& AName, const std::u16string& ARangeA1, bool AHasHeader,
                                       bool AShowFilter) const {
  const TCellRange range = ParseRange(ARangeA1);
  if (!IsValidRange(range)) throw ESheetAPIError("Invalid range: " + Utf16ToUtf8(ARangeA1));
  TSheetTableList& tables = FSheet->Tables();
  // The name is trimmed before the duplicate test, so " Sales " and "Sales" count as the same
  // name. A blank one becomes "Table" plus the number of tables on this sheet plus one.
  std::u16string name(TrimBlanks(AName));
  if (name.empty()) name = NumberedName(u"Table", tables.Count());
  for (int32_t i = 0; i < tables.Count(); ++i) {
    const TSheetTable* table = tables.GetItem(i);
    // Either stored name may collide, and ASCII case is ignored: "sales" is refused when a table
    // is called or displayed as "Sales". DeleteTable matches the same way, so a name accepted here
    // finds one table of this sheet there.
    if (table && (SameTextAscii(table->Name(), name) || SameTextAscii(table->DisplayName(), name)))
      throw ESheetAPIError("Table name already exists: " + Utf16ToUtf8(name));
  }
  auto table = std::make_unique<TSheetTable>(name, range);
  table->SetDisplayName(name);
  table->SetHasHeaderRow(AHasHeader);
  table->SetShowAutoFilter(AShowFilter);
  TSheetTable* result = table.get();
  tables.Add(std::move(table));
  // The refresh takes no table as argument, so it must run after the new table has joined the
  // sheet's list.
  FSheet->RefreshTableColumnNames();
  MarkModified();
  return result;
}

// Turns the result of a spilling formula into plain values and lays a table over them. The spill
// is read into a local, its anchor is cleared, the values are written into the cells, and AddTable
// then covers the same block.
TSheetTable* TAuthoringSheet::MaterializeSpillAsTable(const std::u16string& AAnchorA1, const std::u16string& ATableName,
                                                      bool AHasHeader) const {
  const TCellAddress anchor = TCellAddress::FromA1(AAnchorA1);
  if (!anchor.IsValid()) throw ESheetAPIError("Invalid cell address: " + Utf16ToUtf8(AAnchorA1));
  TSpillRange spill;
  const bool hasSpill = FSheet->Spills().TryGetSpill(anchor.Col, anchor.Row, spill);
  // Without a spill the block is the anchor cell alone. A spill from B2 over three rows and two
  // columns gives B2:C4, and with a blank table name the table is called "Import_B2".
  const TCellRange block = hasSpill ? spill.AsRange() : TCellRange{anchor.Col, anchor.Row, anchor.Col, anchor.Row};
  std::u16string name(TrimBlanks(ATableName));
  if (name.empty()) name = u"Import_" + anchor.ToA1();
  // Cleared before the cells are written, so the block no longer counts as spill output when it
  // gets its own values. The loop still has its source, as it reads the local copy.
  FSheet->Spills().ClearAnchor(anchor.Col, anchor.Row);
  for (int32_t row = block.StartRow; row <= block.EndRow; ++row)
    for (int32_t col = block.StartCol; col <= block.EndCol; ++col) {
      // Starts from an empty cell, so the old formula is not carried over; only the value is
      // filled in below.
      TCell fresh = TCell::CreateEmpty();
      if (hasSpill) {
        fresh.Value = spill.ValueAt(col, row);
      } else {
        const TCell old = FSheet->GetCell({col, row});
        // For a formula cell the cached result is what the user sees, so it is preferred to the
        // stored value.
        fresh.Value = old.HasCachedValue ? old.CachedValue : old.Value;
      }
      // A formula with no cached result would otherwise be written back as a formula. It becomes
      // an empty cell, which keeps the block free of formulas.
      if (fresh.Value.Kind == cvkFormula) fresh.Value = TCellValue::Empty();
      FSheet->SetCell({col, row}, fresh);
    }
  // AddTable throws on a name in use, so an earlier table of that name is removed first. This lets
  // the same import be repeated under one name.
  if (FSheet->Tables().FindByName(name)) DeleteTable(name);
  return AddTable(name, block.ToA1(), AHasHeader, true);
}

void TAuthoringSheet::DeleteTable(const std::u16string& AName) const {
  TSheetTableList& tables = FSheet->Tables();
  for (int32_t i = 0; i < tables.Count(); ++i) {
    const TSheetTable* table = tables.GetItem(i);
    if (table && (SameTextAscii(table->Name(), AName) || SameTextAscii(table->DisplayName(), AName))) {
      // The loop must end here, as deleting shifts the later tables down by one position.
      tables.Delete(i);
      MarkModified();
      return;
    }
  }
  // Unlike deleting a chart or picture by an index that does not exist, an unknown table name is
  // an error.
  throw ESheetAPIError("Table not found: " + Utf16ToUtf8(AName));
}

void TAuthoringSheet::EnableAutoFilter(const std::u16string& ARangeA1) const {
  FSheet->EnableFilter(ParseRange(ARangeA1));
  MarkModified();
}

void TAuthoringSheet::ClearAutoFilter() const {
  FSheet->ClearFilters();
  MarkModified();
}

void TAuthoringSheet::Sort(const std::u16string& ARangeA1, int32_t AKeyCol, bool AAscending, bool AHasHeader) const {
  // A single key is sorted as a list of one, through the same action as the overload for several
  // keys.
  QuadrivonSortRange(FWorkbook, FSheet, ARangeA1, {TSheetSortKey{AKeyCol, AAscending}}, AHasHeader);
}

void TAuthoringSheet::Sort(const std::u16string& ARangeA1, const std::vector<TSheetSortKey>& AKeys,
                           bool AHasHeader) const {
  QuadrivonSortRange(FWorkbook, FSheet, ARangeA1, AKeys, AHasHeader);
}

// ---- rules and notes ----

void TAuthoringSheet::AddConditionalFormat(const std::u16string& ARangeA1, TCfOperator AOp,
                                           const std::u16string& AFormula1, const std::u16string& AFormula2,
                                           TColor AFill, TColor AFont, bool ABold) const {
  TConditionalFormatRule rule;
  rule.Ranges = {ParseRange(ARangeA1)};
  rule.Operator_ = AOp;
  rule.Formula1 = AFormula1;
  rule.Formula2 = AFormula2;
  // Set on each rule added here: where the rule applies to a cell, rules of lower priority are not
  // evaluated for it.
  rule.StopIfTrue = true;
  // clDefault means the caller gave no fill. The flag stays off, so the rule leaves the cell's own
  // fill alone; the font colour below works the same way.
  if (AFill != clDefault) {
    rule.HasFill = true;
    rule.Fill = TCellFillInfo::Solid(SheetColorToRef(AFill));
  }
  if (AFont != clDefault) {
    rule.HasFontColor = true;
    rule.FontColor = SheetColorToRef(AFont);
  }
  if (ABold) {
    rule.HasBold = true;
    rule.Bold = true;
  }
  // A rule without any formatting would match and show nothing, so one given no fill, font colour
  // or bold gets a solid yellow fill.
  if (!rule.HasFill && !rule.HasFontColor && !rule.HasBold) {
    rule.HasFill = true;
    rule.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFFF00u));
  }
  FSheet->ConditionalFormats().AddRule(std::move(rule));
  MarkModified();
}

void TAuthoringSheet::ClearConditionalFormats(const std::u16string& ARangeA1) const {
  // Blank text means the whole sheet, so all rules go; ClearValidations below follows the same
  // convention.
  if (TrimBlanks(ARangeA1).empty()) FSheet->ConditionalFormats().Clear();
  else FSheet->ConditionalFormats().ClearOverlapping(ParseRange(ARangeA1));
  MarkModified();
}

void TAuthoringSheet::AddListValidation(const std::u16string& ARangeA1, const std::u16string& AListOrFormula,
                                        const std::u16string& APrompt, const std::u16string& AError) const {
  TDataValidationRule rule;
  rule.Ranges = {ParseRange(ARangeA1)};
  rule.ValidationType = dvtList;
  rule.Formula1 = AListOrFormula;
  rule.AllowBlank = true;
  // The message flags follow the texts: an empty prompt or error text leaves its flag off.
  // AddWholeValidation differs, as it has no text parameters and turns the error message on
  // regardless.
  rule.ShowInputMessage = !APrompt.empty();
  rule.Prompt = APrompt;
  rule.ShowErrorMessage = !AError.empty();
  rule.Error = AError;
  rule.ErrorStyle = dvesStop;
  FSheet->Validations().AddRule(rule);
  MarkModified();
}

void TAuthoringSheet::AddWholeValidation(const std::u16string& ARangeA1, TDataValidationOperator AOp,
                                         const std::u16string& AFormula1, const std::u16string& AFormula2) const {
  TDataValidationRule rule;
  rule.Ranges = {ParseRange(ARangeA1)};
  rule.ValidationType = dvtWhole;
  rule.Operator_ = AOp;
  rule.Formula1 = AFormula1;
  // Passed on for any operator; it matters for those with two bounds, such as between.
  rule.Formula2 = AFormula2;
  rule.AllowBlank = true;
  rule.ShowErrorMessage = true;
  rule.ErrorStyle = dvesStop;
  FSheet->Validations().AddRule(rule);
  MarkModified();
}

void TAuthoringSheet::ClearValidations(const std::u16string& ARangeA1) const {
  TDataValidationList& list = FSheet->Validations();
  if (TrimBlanks(ARangeA1).empty()) {
    list.Clear();
  } else {
    const TCellRange range = ParseRange(ARangeA1);
    // The list is rebuilt instead of edited in place: the rules to keep are collected, the list is
    // emptied, and they are added back in their former order.
    std::vector<TDataValidationRule> kept;
    for (int32_t i = 0; i < list.Count(); ++i) {
      TDataValidationRule rule = list.GetRule(i);
      const bool overlaps =
          std::any_of(rule.Ranges.begin(), rule.Ranges.end(), [&](const TCellRange& R) { return R.Intersects(range); });
      // A rule is dropped whole as soon as one of its ranges overlaps. Clearing C5 also ends a
      // rule over A1:A10 and C1:C10 for the cells in column A.
      if (!overlaps) kept.push_back(std::move(rule));
    }
    list.Clear();
    for (const TDataValidationRule& rule : kept) list.AddRule(rule);
  }
  MarkModified();
}

void TAuthoringSheet::SetHyperlink(const std::u16string& ACellA1, const std::u16string& ATarget) const {
  const TCellAddress a = TCellAddress::FromA1(ACellA1);
  FSheet->SetHyperlink(a.Col, a.Row, ATarget);
  MarkModified();
}

void TAuthoringSheet::ClearHyperlink(const std::u16string& ACellA1) const {
  const TCellAddress a = TCellAddress::FromA1(ACellA1);
  FSheet->ClearHyperlink(a.Col, a.Row);
  MarkModified();
}

bool TAuthoringSheet::TryGetHyperlink(const std::u16string& ACellA1, std::u16string& ATarget) const {
  // Emptied first, so a target left over from an earlier call cannot be taken for this cell's when
  // nothing is found.
  ATarget.clear();
  const TCellAddress a = TCellAddress::FromA1(ACellA1);
  return FSheet->FindHyperlink(a.Col, a.Row, ATarget);
}

void TAuthoringSheet::SetComment(const std::u16string& ACellA1, const std::u16string& AText,
                                 const std::u16string& AAuthor) const {
  const TCellAddress a = TCellAddress::FromA1(ACellA1);
  FSheet->Comments().SetComment(a.Col, a.Row, AAuthor, AText);
  MarkModified();
}

void TAuthoringSheet::ClearComment(const std::u16string& ACellA1) const {
  const TCellAddress a = TCellAddress::FromA1(ACellA1);
  FSheet->Comments().ClearComment(a.Col, a.Row);
  MarkModified();
}

// ---- view and print area ----

void TAuthoringSheet::Freeze(int32_t ARows, int32_t ACols) const {
  // Zero means no frozen rows, and a negative count is treated as zero. Rows and columns are set
  // together, so a caller changing one must pass the current value of the other.
  FSheet->SetFrozenRows(std::clamp(ARows, 0, MaxRows));
  FSheet->SetFrozenCols(std::clamp(ACols, 0, MaxColumns));
  MarkModified();
}

void TAuthoringSheet::SetZoom(int32_t APercent) const {
  // Out-of-range values are clamped, not refused: 5 becomes 10 and 1000 becomes 400.
  FSheet->SetZoom(std::clamp(APercent, 10, 400));
  MarkModified();
}

void TAuthoringSheet::SetRtl(bool AValue) const {
  FSheet->SetRightToLeft(AValue);
  MarkModified();
}

void TAuthoringSheet::SetVisibility(TSheetVisibility AValue) const {
  const int32_t index = SheetIndex();
  // The change goes through the workbook by index, not through the sheet, so for a sheet outside
  // the workbook the call has no effect.
  if (index >= 0) FWorkbook->SetSheetVisibility(index, AValue);
}

void TAuthoringSheet::Hide(bool AVeryHidden) const { SetVisibility(AVeryHidden ? svVeryHidden : svHidden); }
void TAuthoringSheet::Unhide() const { SetVisibility(svVisible); }
TSheetVisibility TAuthoringSheet::Visibility() const { return FSheet->Visibility(); }
bool TAuthoringSheet::IsVisible() const { return FSheet->IsVisible(); }

void TAuthoringSheet::SetPrintArea(const std::u16string& ARangeA1) const {
  FSheet->PageSetup().SetPrintArea(ParseRange(ARangeA1));
  MarkModified();
}

void TAuthoringSheet::ClearPrintArea() const {
  FSheet->PageSetup().ClearPrintArea();
  MarkModified();
}

// ---- rows and columns ----

void TAuthoringSheet::InsertRows(int32_t AStartRow, int32_t ACount) const {
  // The four insert and delete methods hand the workbook the position and count exactly as given,
  // with no clamping here, unlike the row and column setters below.
  FWorkbook->InsertRows(SheetIndex(), AStartRow, ACount);
}
void TAuthoringSheet::DeleteRows(int32_t AStartRow, int32_t ACount) const {
  FWorkbook->DeleteRows(SheetIndex(), AStartRow, ACount);
}
void TAuthoringSheet::InsertColumns(int32_t AStartCol, int32_t ACount) const {
  FWorkbook->InsertColumns(SheetIndex(), AStartCol, ACount);
}
void TAuthoringSheet::DeleteColumns(int32_t AStartCol, int32_t ACount) const {
  FWorkbook->DeleteColumns(SheetIndex(), AStartCol, ACount);
}

void TAuthoringSheet::HideRows(int32_t AStartRow, int32_t AEndRow, bool AHidden) const {
  // Rows outside the sheet are skipped, and a reversed pair such as 5..3 changes no row. This
  // method and the similar setters down to SetRowHeightPt write to the sizing directly, whereas
  // the auto-fit methods record an undo command.
  ForEachIndex(AStartRow, AEndRow, MaxRows, [&](int32_t R) { FSheet->Sizing().SetRowHidden(R, AHidden); });
  MarkModified();
}
void TAuthoringSheet::HideColumns(int32_t AStartCol, int32_t AEndCol, bool AHidden) const {
  ForEachIndex(AStartCol, AEndCol, MaxColumns, [&](int32_t C) { FSheet->Sizing().SetColHidden(C, AHidden); });
  MarkModified();
}
void TAuthoringSheet::SetRowOutlineLevel(int32_t AStartRow, int32_t AEndRow, int32_t ALevel) const {
  ForEachIndex(AStartRow, AEndRow, MaxRows, [&](int32_t R) { FSheet->Sizing().SetRowOutlineLevel(R, ALevel); });
  MarkModified();
}
void TAuthoringSheet::SetColOutlineLevel(int32_t AStartCol, int32_t AEndCol, int32_t ALevel) const {
  ForEachIndex(AStartCol, AEndCol, MaxColumns, [&](int32_t C) { FSheet->Sizing().SetColOutlineLevel(C, ALevel); });
  MarkModified();
}
void TAuthoringSheet::SetColWidthChars(int32_t AStartCol, int32_t AEndCol, double AWidth) const {
  ForEachIndex(AStartCol, AEndCol, MaxColumns, [&](int32_t C) { FSheet->Sizing().SetColWidthChars(C, AWidth); });
  MarkModified();
}
void TAuthoringSheet::SetRowHeightPt(int32_t AStartRow, int32_t AEndRow, double AHeight) const {
  ForEachIndex(AStartRow, AEndRow, MaxRows, [&](int32_t R) { FSheet->Sizing().SetRowHeightPt(R, AHeight); });
  MarkModified();
}
double TAuthoringSheet::GetColWidthChars(int32_t ACol) const { return FSheet->Sizing().GetColWidthChars(ACol); }
double TAuthoringSheet::GetRowHeightPt(int32_t ARow) const { return FSheet->Sizing().GetRowHeightPt(ARow); }

void TAuthoringSheet::AutoFitColumn(int32_t ACol) const {
  if (ACol < 1 || ACol > MaxColumns) return;
  // Read before the change because the resize command needs both widths: the new one to apply and
  // the old one to restore on undo.
  const double oldWidth = FSheet->Sizing().GetColWidthChars(ACol);
  const double newWidth = TGridAutoRowHeight::ComputeColContentWidthChars(FSheet, FWorkbook, ACol, ScreenDpi);
  // Changes under 0.05 characters are ignored, so fitting an already fitted column adds no undo
  // step and does not mark the workbook: 8.43 to 8.46 is skipped. Written as a negated comparison,
  // the test also returns when the computed width is not a number.
  if (!(std::fabs(newWidth - oldWidth) >= 0.05)) return;
  const int32_t index = SheetIndex();
  if (index >= 0)
    FWorkbook->UndoManager().ExecuteCommand(
        std::make_shared<TColResizeCommand>(FWorkbook, index, ACol, oldWidth, newWidth));
  else FSheet->Sizing().SetColWidthChars(ACol, newWidth);
  MarkModified();
}

void TAuthoringSheet::AutoFitColumns(int32_t AStartCol, int32_t AEndCol) const {
  // The ends are put in order first, so E..C fits C to E, where HideColumns would do nothing. Each
  // column that changes executes its own resize command, up to three in this example.
  ForEachIndex(std::min(AStartCol, AEndCol), std::max(AStartCol, AEndCol), MaxColumns,
               [&](int32_t C) { AutoFitColumn(C); });
}

void TAuthoringSheet::AutoFitRow(int32_t ARow) const {
  if (ARow < 1 || ARow > MaxRows) return;
  const double oldHeight = FSheet->Sizing().GetRowHeightPt(ARow);
  const double newHeight = TGridAutoRowHeight::ComputeRowContentHeightPt(FSheet, FWorkbook, ARow, ScreenDpi);
  // The same threshold and handling of a non-number as in AutoFitColumn, here in points: 15 to
  // 15.04 is left alone, 15 to 15.5 is applied.
  if (!(std::fabs(newHeight - oldHeight) >= 0.05)) return;
  const int32_t index = SheetIndex();
  if (index >= 0)
    FWorkbook->UndoManager().ExecuteCommand(
        std::make_shared<TRowResizeCommand>(FWorkbook, index, ARow, oldHeight, newHeight));
  else FSheet->Sizing().SetRowHeightPt(ARow, newHeight);
  MarkModified();
}

void TAuthoringSheet::AutoFitRows(int32_t AStartRow, int32_t AEndRow) const {
  // Accepts its ends in either order, as AutoFitColumns does. The clamping in ForEachIndex means
  // AutoFitRow's own range test matters only for direct calls.
  ForEachIndex(std::min(AStartRow, AEndRow), std::max(AStartRow, AEndRow), MaxRows, [&](int32_t R) { AutoFitRow(R); });
}

}  // namespace Quadrivon::SheetAPI
