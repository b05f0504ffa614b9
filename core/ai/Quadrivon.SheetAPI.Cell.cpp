// The cell record, the value conversions and the free functions of the façade.

#include <cmath>

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::SheetAPI {

namespace {

// Gives the plain text that is stored as the cell's value next to its runs, so that code reading
// only the value sees the same words.
std::u16string JoinRuns(const TRichTextRuns& ARuns) { return RichTextToPlain(ARuns); }

}  // namespace

// ---- value conversions ----

TCellValue VariantToCellValue(const TSheetVariant& AValue) {
  switch (AValue.Kind) {
    // Null empties the cell; it is not stored as an empty text.
    case svkNull: return TCellValue::Empty();
    case svkBoolean: return TCellValue::FromBoolean(AValue.Boolean);
    case svkNumber:
      // A cell never holds NaN or an infinity: they become #NUM! as a formula's result does.
      return FiniteOrNum(AValue.Number);
    // Text leaves the switch and is handled by the return below, which also gives the function a
    // result on every path.
    case svkText: break;
  }
  return TCellValue::FromText(AValue.Text);
}

TSheetVariant CellToVariant(const TCell& ACell) {
  // A formula counts as its cached result when there is one. With =1+1 and a cached 2 the caller
  // gets the number 2; without a cache the value stays a formula and its source text is returned
  // at the end.
  const TCellValue& value = ACell.Value.Kind == cvkFormula && ACell.HasCachedValue ? ACell.CachedValue : ACell.Value;
  switch (value.Kind) {
    case cvkEmpty: return TSheetVariant::Null();
    case cvkText: return TSheetVariant(value.Text.Str());
    case cvkNumber: return TSheetVariant(value.Number);
    case cvkBoolean: return TSheetVariant(value.BooleanValue);
    // An error is handed out as its text, so the caller cannot tell it by kind from a cell that
    // holds the same characters.
    case cvkError: return TSheetVariant(ErrorCodeToString(value.ErrorCode));
    case cvkFormula: break;
  }
  return TSheetVariant(value.Formula.Str());
}

// ---- creation ----

TSheetCellRef TSheetCellRef::Create(TWorksheet* ASheet, std::u16string_view AA1, const TQuadrivonStyleSheet* AStyles) {
  // Only the address is checked here. A null sheet is accepted and shows up as an exception at the
  // first Load.
  const TCellAddress addr = TCellAddress::FromA1(AA1);
  if (!addr.IsValid()) throw ESheetAPIError("Invalid cell address: " + Utf16ToUtf8(AA1));
  return TSheetCellRef(ASheet, AStyles, addr);
}

TSheetCellRef TSheetCellRef::Create(TSourceSheet* ASheet, std::string_view AA1Utf8) {
  // A null source sheet gives a reference with neither worksheet nor styles; the address text is
  // still checked.
  return Create(ASheet ? ASheet->Worksheet() : nullptr, Utf8ToUtf16(AA1Utf8), ASheet ? ASheet->Styles() : nullptr);
}

// Takes the address as it stands, without the validity check of Create, so the caller must pass a
// valid one.
TSheetCellRef TSheetCellRef::CreateAddr(TWorksheet* ASheet, const TCellAddress& AAddr,
                                        const TQuadrivonStyleSheet* AStyles) noexcept {
  return TSheetCellRef(ASheet, AStyles, AAddr);
}

// ---- load and store ----

TCell TSheetCellRef::Load() const {
  // This is the only null check in the load and store pair. Methods that write call Load first and
  // rely on it to throw before they reach Store.
  if (!FSheet) throw ESheetAPIError("SheetCellRef: missing sheet");
  return FSheet->GetCell(FAddr);
}

// Needs a sheet that is not null, which a preceding Load has established. The whole cell is
// written back, so a caller must start from a loaded cell or lose the parts it did not set.
void TSheetCellRef::Store(const TCell& ACell) const { FSheet->SetCell(FAddr, ACell); }

void TSheetCellRef::EnsureFormat(TCell& ACell) const {
  // An existing override is the full format already and is left alone. Otherwise the override
  // starts from the cell's style, so that changing one property, say bold, keeps the number format
  // and fill the style gave. Index 0 or a reference without styles starts from the default format.
  if (ACell.HasFormatOverride) return;
  ACell.FormatOverride =
      FStyles && ACell.StyleIndex > 0 ? FStyles->ResolveFormat(ACell.StyleIndex) : TCellFormat::Default();
  ACell.HasFormatOverride = true;
}

TCellFormat TSheetCellRef::CurrentFormat() const {
  TCell cell = Load();
  // The override is filled in on a local copy that is not stored, so reading a format does not
  // leave an override in the sheet.
  EnsureFormat(cell);
  return cell.FormatOverride;
}

// The common path of the property setters: load, make sure there is a full override, change it,
// store. Each call is a complete round trip, so successive setters build on what the one before
// stored. If AEdit throws, nothing is written.
void TSheetCellRef::EditFormat(const std::function<void(TCellFormat&)>& AEdit) const {
  TCell cell = Load();
  EnsureFormat(cell);
  AEdit(cell.FormatOverride);
  Store(cell);
}

// ---- values ----

TSheetVariant TSheetCellRef::GetValue() const { return CellToVariant(Load()); }

void TSheetCellRef::SetValue(const TSheetVariant& AValue) const {
  TCell cell = Load();
  cell.Value = VariantToCellValue(AValue);
  // Runs and cached result belong to the old value. Left in place, the runs would still be
  // returned by GetPlainText and an old cached number by GetAsNumber. The format is not touched.
  cell.RichText.clear();
  cell.ClearCachedResult();
  Store(cell);
}

std::u16string TSheetCellRef::GetFormula() const {
  const TCell cell = Load();
  // Gives the source text, not the result; a cell of any other kind gives an empty string.
  return cell.Value.Kind == cvkFormula ? cell.Value.Formula.Str() : std::u16string();
}

void TSheetCellRef::SetFormula(const std::u16string& AValue) const {
  std::u16string text(TrimBlanks(AValue));
  // The equals sign is optional for the caller: " SUM(A1:A3) " is stored as "=SUM(A1:A3)", and
  // "=A1" stays as it is. The test for empty text must come first, because front() on an empty
  // string is undefined.
  if (!text.empty() && text.front() != u'=') text.insert(text.begin(), u'=');
  TCell cell = Load();
  cell.Value = TCellValue::FromFormula(text);
  cell.RichText.clear();
  cell.ClearCachedResult();
  Store(cell);
}

double TSheetCellRef::GetAsNumber() const {
  const TCell cell = Load();
  // A stored number wins, then a numeric cached result. Everything else gives 0, including the
  // text "12", which is not parsed, so 0 does not prove that the cell holds a number.
  if (cell.Value.Kind == cvkNumber) return cell.Value.Number;
  if (cell.HasCachedValue && cell.CachedValue.Kind == cvkNumber) return cell.CachedValue.Number;
  return 0.0;
}

bool TSheetCellRef::GetAsBoolean() const {
  const TCell cell = Load();
  // Only a stored boolean counts; the number 1 or the text "TRUE" gives false.
  return cell.Value.Kind == cvkBoolean && cell.Value.BooleanValue;
}

std::u16string TSheetCellRef::GetPlainText() const {
  const TCell cell = Load();
  // Runs take precedence over the value. Below, a formula gives its source text rather than its
  // cached result, and empty and error cells give an empty string.
  if (!cell.RichText.empty()) return JoinRuns(cell.RichText);
  switch (cell.Value.Kind) {
    case cvkText: return cell.Value.Text.Str();
    case cvkNumber: return GeneralNumberText(cell.Value.Number);
    case cvkBoolean: return cell.Value.BooleanValue ? u"TRUE" : u"FALSE";
    case cvkFormula: return cell.Value.Formula.Str();
    default: return {};
  }
}

bool TSheetCellRef::GetHasRichText() const { return !Load().RichText.empty(); }

int32_t TSheetCellRef::GetStyleIndex() const { return Load().StyleIndex; }

void TSheetCellRef::SetStyleIndex(int32_t AValue) const {
  TCell cell = Load();
  // An override already on the cell is kept, and EnsureFormat prefers it, so for such a cell the
  // new index does not change what the format getters return.
  cell.StyleIndex = AValue;
  Store(cell);
}

std::u16string TSheetCellRef::GetHtml() const {
  const TCell cell = Load();
  if (!cell.RichText.empty()) return Quadrivon::RichTextToHtml(cell.RichText);
  // Text without runs is escaped, so characters such as < and & come out as text and not as
  // markup.
  return HtmlEscape(GetPlainText());
}

void TSheetCellRef::SetHtml(const std::u16string& AHtml) const {
  const TCell cell = Load();
  // The base font is both the starting point for the parsed runs and the yardstick for deciding
  // whether they carry formatting of their own.
  const TCellFontInfo base = cell.HasFormatOverride ? cell.FormatOverride.Font : TCellFontInfo::Default();
  const TRichTextRuns runs = Quadrivon::HtmlToRichText(AHtml, base);
  // Runs that add nothing to the base font are joined and stored as ordinary text, so simple HTML
  // does not turn the cell into a rich text cell.
  if (RichTextHasFormatting(runs, base)) SetRichText(runs);
  else SetText(JoinRuns(runs));
}

// ---- formats ----

std::u16string TSheetCellRef::GetNumberFormat() const { return CurrentFormat().NumberFormat; }
void TSheetCellRef::SetNumberFormat(const std::u16string& AValue) const {
  EditFormat([&](TCellFormat& F) { F.NumberFormat = AValue; });
}
std::u16string TSheetCellRef::GetFontName() const { return CurrentFormat().Font.Name; }
void TSheetCellRef::SetFontName(const std::u16string& AValue) const {
  EditFormat([&](TCellFormat& F) { RenameFont(F.Font, AValue); });
}
float TSheetCellRef::GetFontSize() const { return CurrentFormat().Font.Size; }
void TSheetCellRef::SetFontSize(float AValue) const {
  EditFormat([&](TCellFormat& F) { F.Font.Size = AValue; });
}
bool TSheetCellRef::GetFontBold() const { return CurrentFormat().Font.Bold; }
void TSheetCellRef::SetFontBold(bool AValue) const {
  EditFormat([&](TCellFormat& F) { F.Font.Bold = AValue; });
}
bool TSheetCellRef::GetFontItalic() const { return CurrentFormat().Font.Italic; }
void TSheetCellRef::SetFontItalic(bool AValue) const {
  EditFormat([&](TCellFormat& F) { F.Font.Italic = AValue; });
}
// Every underline kind other than none reads as true, while the setter can write only single or
// none. Writing true therefore replaces any other kind with single.
bool TSheetCellRef::GetFontUnderline() const { return CurrentFormat().Font.Underline != usNone; }
void TSheetCellRef::SetFontUnderline(bool AValue) const {
  EditFormat([&](TCellFormat& F) { F.Font.Underline = AValue ? usSingle : usNone; });
}
TColor TSheetCellRef::GetFontColor() const { return SheetRefToColor(CurrentFormat().Font.Color); }
void TSheetCellRef::SetFontColor(TColor AValue) const {
  EditFormat([&](TCellFormat& F) { F.Font.Color = SheetColorToRef(AValue); });
}
TColor TSheetCellRef::GetFillColor() const {
  const TCellFormat format = CurrentFormat();
  // Fills with any other pattern type read as clDefault, the same value that SetFillColor takes to
  // mean no fill.
  return format.Fill.PatternType == 1 ? SheetRefToColor(format.Fill.ForegroundColor) : clDefault;
}
void TSheetCellRef::SetFillColor(TColor AValue) const {
  EditFormat([&](TCellFormat& F) {
    // The default colour has to be caught here: SheetColorToRef would turn it into the default
    // font colour, and the cell would get a solid fill instead of none.
    F.Fill = AValue == clDefault ? TCellFillInfo::None() : TCellFillInfo::Solid(SheetColorToRef(AValue));
  });
}
THorizontalAlignment TSheetCellRef::GetHAlign() const { return CurrentFormat().Alignment.Horizontal; }
void TSheetCellRef::SetHAlign(THorizontalAlignment AValue) const {
  EditFormat([&](TCellFormat& F) { F.Alignment.Horizontal = AValue; });
}
TVerticalAlignment TSheetCellRef::GetVAlign() const { return CurrentFormat().Alignment.Vertical; }
void TSheetCellRef::SetVAlign(TVerticalAlignment AValue) const {
  EditFormat([&](TCellFormat& F) { F.Alignment.Vertical = AValue; });
}
bool TSheetCellRef::GetWrapText() const { return CurrentFormat().Alignment.WrapText; }
void TSheetCellRef::SetWrapText(bool AValue) const {
  EditFormat([&](TCellFormat& F) { F.Alignment.WrapText = AValue; });
}

// ---- methods ----

void TSheetCellRef::Clear() const {
  // Called only for its exception on a missing sheet; the loaded cell is dropped. Without it the
  // next line would go through a null pointer.
  Load();
  FSheet->ClearCell(FAddr);
}

void TSheetCellRef::ClearContents() const {
  TCell cell = Load();
  // Only the content goes: style index and format override are stored back unchanged.
  cell.Value = TCellValue::Empty();
  cell.RichText.clear();
  cell.ClearCachedResult();
  Store(cell);
}

void TSheetCellRef::ClearFormats() const {
  TCell cell = Load();
  cell.HasFormatOverride = false;
  cell.FormatOverride = TCellFormat::Default();
  // The style index must be reset together with the override. Otherwise the next EnsureFormat
  // would find no override and bring the old style back.
  cell.StyleIndex = 0;
  Store(cell);
}

void TSheetCellRef::ApplyFormat(const TCellFormat& AFormat) const {
  TCell cell = Load();
  // The new format replaces the old one as a whole, so there is no need to resolve the cell's
  // style first as EditFormat does.
  cell.FormatOverride = AFormat;
  cell.HasFormatOverride = true;
  Store(cell);
}

void TSheetCellRef::ClearFill() const {
  EditFormat([](TCellFormat& F) { F.Fill = TCellFillInfo::None(); });
}

void TSheetCellRef::SetBorder(TBorderSideKind ASide, TBorderLineStyle AStyle, TColor AColor) const {
  // Without a colour of its own the line becomes opaque black, alpha FF and all three channels 0.
  // Style and colour of the chosen side are replaced together, and the other sides keep theirs.
  const TBorderSide side{AStyle, AColor == clDefault ? TColorRef::FromARGB(0xFF000000u) : SheetColorToRef(AColor)};
  EditFormat([&](TCellFormat& F) {
    switch (ASide) {
      case bsLeft: F.Border.Left = side; break;
      case bsTop: F.Border.Top = side; break;
      case bsRight: F.Border.Right = side; break;
      case bsBottom: F.Border.Bottom = side; break;
    }
  });
}

void TSheetCellRef::BorderAround(TBorderLineStyle AStyle, TColor AColor) const {
  // Each side is a separate load and store through SetBorder, so four sides cost four round trips.
  for (TBorderSideKind side : {bsLeft, bsTop, bsRight, bsBottom}) SetBorder(side, AStyle, AColor);
}

void TSheetCellRef::FontColorTheme(int32_t AThemeIndex, double ATint) const {
  EditFormat([&](TCellFormat& F) { F.Font.Color = TColorRef::FromTheme(AThemeIndex, ATint); });
}

void TSheetCellRef::FillThemeColor(int32_t AThemeIndex, double ATint) const {
  EditFormat([&](TCellFormat& F) { F.Fill = TCellFillInfo::Solid(TColorRef::FromTheme(AThemeIndex, ATint)); });
}

void TSheetCellRef::SetRichText(const TRichTextRuns& ARuns) const {
  TCell cell = Load();
  cell.RichText = ARuns;
  // Value and runs are set together. The joined text keeps readers of the value, such as GetValue,
  // in step with the formatted text.
  cell.Value = TCellValue::FromText(JoinRuns(ARuns));
  cell.ClearCachedResult();
  Store(cell);
}

void TSheetCellRef::AddRun(const std::u16string& AText, TRichFlags AFlags, TColor AColor,
                           const std::u16string& AFontName, float ASize) const {
  // The run is built only to turn flags, colour, name and size into a font; the other overload
  // does the appending.
  AddRun(AText, RichRun(AText, AFlags, AColor, AFontName, ASize).Font);
}

void TSheetCellRef::AddRun(const std::u16string& AText, const TCellFontInfo& AFont) const {
  TCell cell = Load();
  cell.RichText.push_back(TRichTextRun{AText, AFont});
  // The value is rebuilt from the runs alone. Adding "b" to a cell with the run "a" gives "ab",
  // but plain text in a cell that had no runs is replaced by the first run's text.
  cell.Value = TCellValue::FromText(JoinRuns(cell.RichText));
  cell.ClearCachedResult();
  Store(cell);
}

void TSheetCellRef::ClearRichText() const {
  TCell cell = Load();
  // The value stays, so the cell keeps its words and loses only their formatting.
  cell.RichText.clear();
  Store(cell);
}

// ---- free functions ----

int32_t QuadrivonSheetIndexOf(const TWorkbook* AWorkbook, const TWorksheet* ASheet) noexcept {
  if (!AWorkbook || !ASheet) return -1;
  return AWorkbook->IndexOfSheet(ASheet);
}

TCellFontInfo RichFont(const std::u16string& AName, float ASize, bool ABold, bool AItalic, TColor AColor) {
  TCellFontInfo font = TCellFontInfo::Default();
  // Name and size are taken exactly as given, even an empty name or a size of 0. RichRun below
  // treats those as a request for the default.
  font.Name = AName;
  font.Size = ASize;
  font.Bold = ABold;
  font.Italic = AItalic;
  if (AColor != clDefault) font.Color = SheetColorToRef(AColor);
  return font;
}

TRichTextRun RichRun(const std::u16string& AText, TRichFlags AFlags, TColor AColor, const std::u16string& AFontName,
                     float ASize) {
  TRichTextRun run{AText, TCellFontInfo::Default()};
  // Each argument left at its neutral value, an empty name, a size of 0 or less or clDefault,
  // keeps the default font's setting.
  if (!AFontName.empty()) run.Font.Name = AFontName;
  if (ASize > 0.0f) run.Font.Size = ASize;
  // A TRichFlag is a bit position and not a mask. Bold with italic is therefore (1u << rfBold) |
  // (1u << rfItalic), and passing rfBold itself as the flags would test the wrong bits.
  auto has = [AFlags](TRichFlag AFlag) { return (AFlags & (1u << AFlag)) != 0; };
  run.Font.Bold = has(rfBold);
  run.Font.Italic = has(rfItalic);
  run.Font.Strikethrough = has(rfStrikeout);
  if (has(rfUnderline)) run.Font.Underline = usSingle;
  if (AColor != clDefault) run.Font.Color = SheetColorToRef(AColor);
  return run;
}

TRichTextRun RichRun(const std::u16string& AText, const TCellFontInfo& AFont) { return TRichTextRun{AText, AFont}; }

// The outer namespace must be named: an unqualified call would find this function first and
// recurse without end.
TRichTextRuns HtmlToRichText(std::u16string_view AHtml) { return Quadrivon::HtmlToRichText(AHtml); }
TRichTextRuns HtmlToRichText(std::u16string_view AHtml, const TCellFontInfo& ABaseFont) {
  return Quadrivon::HtmlToRichText(AHtml, ABaseFont);
}
std::u16string RichTextToHtml(const TRichTextRuns& ARuns) { return Quadrivon::RichTextToHtml(ARuns); }

void ApplyNumberFormat(TWorksheet* ASheet, std::u16string_view AAddress, const std::u16string& AFormat) {
  // The colon decides: "B2:C5" is formatted as a range and "B2" as a single cell. Each path checks
  // the address in its own Create.
  if (AAddress.find(u':') != std::u16string_view::npos)
    TSheetRangeRef::Create(ASheet, AAddress).SetNumberFormat(AFormat);
  else TSheetCellRef::Create(ASheet, AAddress).SetNumberFormat(AFormat);
}

void ApplyCellAlignment(TWorksheet* ASheet, std::u16string_view ACellA1, THorizontalAlignment AHAlign,
                        TVerticalAlignment AVAlign) {
  // The address is parsed once and the reference used twice. The second setter loads the cell
  // again, so it keeps the horizontal alignment just stored.
  const TSheetCellRef cell = TSheetCellRef::Create(ASheet, ACellA1);
  cell.SetHAlign(AHAlign);
  cell.SetVAlign(AVAlign);
}

void SetCellWrapText(TWorksheet* ASheet, std::u16string_view ACellA1, bool AValue) {
  TSheetCellRef::Create(ASheet, ACellA1).SetWrapText(AValue);
}

}  // namespace Quadrivon::SheetAPI
