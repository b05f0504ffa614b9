#pragma once
// The sheet authoring façade: short, typed records that name one cell (TSheetCellRef), one range
// (TSheetRangeRef) or one sheet of a workbook (TAuthoringSheet), the three routines that add a
// chart, add a picture and sort a range as one undo step, and the entry points on worksheets and
// workbooks, as free functions taking the sheet or workbook first. Records hold non-owning
// pointers and cache no cell content: every read fetches the cell, every write stores it back.
//
// Properties are getter and setter pairs (GetFontBold, SetFontBold) and also assignable members
// (C.FontBold = true), so that the source text the code export writes compiles against this
// header unchanged; narrow string literals are read as UTF-8. The export's parameter type is
// TSourceSheet (named TWorksheet inside namespace SheetAPI::Source).
//
// Failures raise ESheetAPIError carrying an English message. The façade never recalculates.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.ChartModel.hpp"
#include "Quadrivon.ConditionalFormat.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Pivot.Olap.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.RichTextRun.hpp"
#include "Quadrivon.SheetAPI.Colors.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Slicer.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;
class TRowColSizing;

namespace SheetAPI {

class ESheetAPIError : public std::runtime_error {
 public:
  explicit ESheetAPIError(const std::string& AMessage) : std::runtime_error(AMessage) {}
};

enum TRichFlag : uint8_t { rfBold = 0, rfItalic = 1, rfUnderline = 2, rfStrikeout = 3 };
// A set of TRichFlag: bit n is ordinal n.
using TRichFlags = uint8_t;
constexpr TRichFlags RichFlags(std::initializer_list<TRichFlag> AFlags) noexcept {
  TRichFlags result = 0;
  for (TRichFlag flag : AFlags) result = static_cast<TRichFlags>(result | (1u << flag));
  return result;
}

enum TBorderSideKind : uint8_t { bsLeft = 0, bsTop = 1, bsRight = 2, bsBottom = 3 };

struct TSheetSortKey {
  int32_t Col = 0;  // inside the range's columns: used as it is; 1..width: the n-th column of the range
  bool Ascending = true;
};

// The façade's variant: empty, Boolean, number or text.
enum TSheetVariantKind : uint8_t { svkNull, svkBoolean, svkNumber, svkText };

struct TSheetVariant {
  TSheetVariantKind Kind = svkNull;
  bool Boolean = false;
  double Number = 0.0;
  std::u16string Text;

  TSheetVariant() = default;
  TSheetVariant(bool AValue) noexcept : Kind(svkBoolean), Boolean(AValue) {}
  template <class T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
           !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>)
      TSheetVariant(T AValue)
  noexcept : Kind(svkNumber), Number(static_cast<double>(AValue)) {}
  TSheetVariant(const char* AUtf8) : Kind(svkText), Text(Utf8ToUtf16(AUtf8 ? AUtf8 : "")) {}
  TSheetVariant(std::string_view AUtf8) : Kind(svkText), Text(Utf8ToUtf16(AUtf8)) {}
  TSheetVariant(const std::string& AUtf8) : Kind(svkText), Text(Utf8ToUtf16(AUtf8)) {}
  TSheetVariant(const char16_t* AText) : Kind(svkText), Text(AText ? AText : u"") {}
  TSheetVariant(std::u16string_view AText) : Kind(svkText), Text(AText) {}
  TSheetVariant(const std::u16string& AText) : Kind(svkText), Text(AText) {}
  TSheetVariant(std::u16string&& AText) noexcept : Kind(svkText), Text(std::move(AText)) {}

  static TSheetVariant Null() noexcept { return {}; }
  bool IsNull() const noexcept { return Kind == svkNull; }
  friend bool operator==(const TSheetVariant&, const TSheetVariant&) = default;
};

// An unassigned variant gives the empty value; a text beginning with "=" stays text.
TCellValue VariantToCellValue(const TSheetVariant& AValue);
// A formula's cached result when it has one; errors as their text; a formula without a result
// as its formula text.
TSheetVariant CellToVariant(const TCell& ACell);

// ---- assignable members ----

namespace Detail {
template <class T, class U>
T PropertyArgument(U&& AValue) {
  if constexpr (std::is_same_v<T, std::u16string> && std::is_convertible_v<U&&, std::string_view>)
    return Utf8ToUtf16(std::string_view(std::forward<U>(AValue)));
  else return static_cast<T>(std::forward<U>(AValue));
}
}  // namespace Detail

// A member of a façade record that reads through the record's getter and writes through its
// setter. It points back at its record; the records re-seat it when they are copied.
template <class TOwner, class T, auto Getter, auto Setter>
class TSheetProperty {
 public:
  explicit TSheetProperty(TOwner* AOwner) noexcept : FOwner(AOwner) {}
  TSheetProperty(const TSheetProperty&) = delete;
  TSheetProperty& operator=(const TSheetProperty& AOther) {
    (FOwner->*Setter)(AOther.Get());
    return *this;
  }
  template <class U>
  requires requires(U&& AValue) { Detail::PropertyArgument<T>(std::forward<U>(AValue)); }
  TSheetProperty& operator=(U&& AValue) {
    (FOwner->*Setter)(Detail::PropertyArgument<T>(std::forward<U>(AValue)));
    return *this;
  }
  T Get() const { return (FOwner->*Getter)(); }
  operator T() const { return Get(); }

 private:
  TOwner* FOwner;
};

class TSourceSheet;

// ---- one cell ----

class TSheetCellRef {
 public:
  // AStyles: the style sheet whose format seeds a cell's first own format (may be null: the
  // default format then).
  static TSheetCellRef Create(TWorksheet* ASheet, std::u16string_view AA1,
                              const TQuadrivonStyleSheet* AStyles = nullptr);
  static TSheetCellRef Create(TSourceSheet* ASheet, std::string_view AA1Utf8);
  static TSheetCellRef CreateAddr(TWorksheet* ASheet, const TCellAddress& AAddr,
                                  const TQuadrivonStyleSheet* AStyles = nullptr) noexcept;

  TSheetCellRef(const TSheetCellRef& AOther) noexcept
      : FSheet(AOther.FSheet), FStyles(AOther.FStyles), FAddr(AOther.FAddr) {}
  TSheetCellRef& operator=(const TSheetCellRef& AOther) noexcept {
    FSheet = AOther.FSheet;
    FStyles = AOther.FStyles;
    FAddr = AOther.FAddr;
    return *this;
  }

  TWorksheet* Sheet() const noexcept { return FSheet; }
  const TCellAddress& Address() const noexcept { return FAddr; }

  TSheetVariant GetValue() const;
  void SetValue(const TSheetVariant& AValue) const;
  std::u16string GetFormula() const;
  void SetFormula(const std::u16string& AValue) const;
  std::u16string GetText() const { return GetPlainText(); }
  void SetText(const std::u16string& AValue) const { SetValue(TSheetVariant(AValue)); }
  double GetAsNumber() const;
  void SetAsNumber(double AValue) const { SetValue(TSheetVariant(AValue)); }
  bool GetAsBoolean() const;
  void SetAsBoolean(bool AValue) const { SetValue(TSheetVariant(AValue)); }
  std::u16string GetPlainText() const;
  bool GetHasRichText() const;
  int32_t GetStyleIndex() const;
  void SetStyleIndex(int32_t AValue) const;
  std::u16string GetHtml() const;
  void SetHtml(const std::u16string& AHtml) const;
  std::u16string GetNumberFormat() const;
  void SetNumberFormat(const std::u16string& AValue) const;
  std::u16string GetFontName() const;
  void SetFontName(const std::u16string& AValue) const;
  float GetFontSize() const;
  void SetFontSize(float AValue) const;
  bool GetFontBold() const;
  void SetFontBold(bool AValue) const;
  bool GetFontItalic() const;
  void SetFontItalic(bool AValue) const;
  bool GetFontUnderline() const;
  void SetFontUnderline(bool AValue) const;
  TColor GetFontColor() const;
  void SetFontColor(TColor AValue) const;
  // The default colour when the cell has no solid fill.
  TColor GetFillColor() const;
  // The default colour clears the fill.
  void SetFillColor(TColor AValue) const;
  THorizontalAlignment GetHAlign() const;
  void SetHAlign(THorizontalAlignment AValue) const;
  TVerticalAlignment GetVAlign() const;
  void SetVAlign(TVerticalAlignment AValue) const;
  bool GetWrapText() const;
  void SetWrapText(bool AValue) const;

  void Clear() const;
  void ClearContents() const;
  void ClearFormats() const;
  void ApplyFormat(const TCellFormat& AFormat) const;
  void ClearFill() const;
  void SetBorder(TBorderSideKind ASide, TBorderLineStyle AStyle, TColor AColor) const;
  void BorderAround(TBorderLineStyle AStyle, TColor AColor) const;
  void FontColorTheme(int32_t AThemeIndex, double ATint) const;
  void FillThemeColor(int32_t AThemeIndex, double ATint) const;
  void SetRichText(const TRichTextRuns& ARuns) const;
  void AddRun(const std::u16string& AText, TRichFlags AFlags, TColor AColor = clDefault,
              const std::u16string& AFontName = {}, float ASize = 0.0f) const;
  void AddRun(const std::u16string& AText, const TCellFontInfo& AFont) const;
  void ClearRichText() const;

  // The format the formatting getters read and the first formatting write starts from: the
  // cell's own format, else its style's format.
  TCellFormat CurrentFormat() const;

  TSheetProperty<TSheetCellRef, TSheetVariant, &TSheetCellRef::GetValue, &TSheetCellRef::SetValue> Value{this};
  TSheetProperty<TSheetCellRef, std::u16string, &TSheetCellRef::GetFormula, &TSheetCellRef::SetFormula> Formula{this};
  TSheetProperty<TSheetCellRef, std::u16string, &TSheetCellRef::GetText, &TSheetCellRef::SetText> Text{this};
  TSheetProperty<TSheetCellRef, double, &TSheetCellRef::GetAsNumber, &TSheetCellRef::SetAsNumber> AsNumber{this};
  TSheetProperty<TSheetCellRef, bool, &TSheetCellRef::GetAsBoolean, &TSheetCellRef::SetAsBoolean> AsBoolean{this};
  TSheetProperty<TSheetCellRef, int32_t, &TSheetCellRef::GetStyleIndex, &TSheetCellRef::SetStyleIndex> StyleIndex{this};
  TSheetProperty<TSheetCellRef, std::u16string, &TSheetCellRef::GetHtml, &TSheetCellRef::SetHtml> Html{this};
  TSheetProperty<TSheetCellRef, std::u16string, &TSheetCellRef::GetNumberFormat, &TSheetCellRef::SetNumberFormat>
      NumberFormat{this};
  TSheetProperty<TSheetCellRef, std::u16string, &TSheetCellRef::GetFontName, &TSheetCellRef::SetFontName> FontName{
      this};
  TSheetProperty<TSheetCellRef, float, &TSheetCellRef::GetFontSize, &TSheetCellRef::SetFontSize> FontSize{this};
  TSheetProperty<TSheetCellRef, bool, &TSheetCellRef::GetFontBold, &TSheetCellRef::SetFontBold> FontBold{this};
  TSheetProperty<TSheetCellRef, bool, &TSheetCellRef::GetFontItalic, &TSheetCellRef::SetFontItalic> FontItalic{this};
  TSheetProperty<TSheetCellRef, bool, &TSheetCellRef::GetFontUnderline, &TSheetCellRef::SetFontUnderline> FontUnderline{
      this};
  TSheetProperty<TSheetCellRef, TColor, &TSheetCellRef::GetFontColor, &TSheetCellRef::SetFontColor> FontColor{this};
  TSheetProperty<TSheetCellRef, TColor, &TSheetCellRef::GetFillColor, &TSheetCellRef::SetFillColor> FillColor{this};
  TSheetProperty<TSheetCellRef, THorizontalAlignment, &TSheetCellRef::GetHAlign, &TSheetCellRef::SetHAlign>
      HorizontalAlignment{this};
  TSheetProperty<TSheetCellRef, TVerticalAlignment, &TSheetCellRef::GetVAlign, &TSheetCellRef::SetVAlign>
      VerticalAlignment{this};
  TSheetProperty<TSheetCellRef, bool, &TSheetCellRef::GetWrapText, &TSheetCellRef::SetWrapText> WrapText{this};

 private:
  TSheetCellRef(TWorksheet* ASheet, const TQuadrivonStyleSheet* AStyles, const TCellAddress& AAddr) noexcept
      : FSheet(ASheet), FStyles(AStyles), FAddr(AAddr) {}
  TCell Load() const;
  void Store(const TCell& ACell) const;
  // Gives the cell its own format, seeded from its style's format, when it has none.
  void EnsureFormat(TCell& ACell) const;
  void EditFormat(const std::function<void(TCellFormat&)>& AEdit) const;

  TWorksheet* FSheet = nullptr;
  const TQuadrivonStyleSheet* FStyles = nullptr;
  TCellAddress FAddr;
};

// ---- one range ----

// Rows of variants (or formula texts); rows may differ in length.
using TSheetValueBlock = std::vector<std::vector<TSheetVariant>>;
using TSheetFormulaBlock = std::vector<std::vector<std::u16string>>;

class TSheetRangeRef {
 public:
  static TSheetRangeRef Create(TWorksheet* ASheet, std::u16string_view AA1,
                               const TQuadrivonStyleSheet* AStyles = nullptr);
  static TSheetRangeRef Create(TSourceSheet* ASheet, std::string_view AA1Utf8);

  TSheetRangeRef(const TSheetRangeRef& AOther) noexcept
      : FSheet(AOther.FSheet), FStyles(AOther.FStyles), FRange(AOther.FRange) {}
  TSheetRangeRef& operator=(const TSheetRangeRef& AOther) noexcept {
    FSheet = AOther.FSheet;
    FStyles = AOther.FStyles;
    FRange = AOther.FRange;
    return *this;
  }

  TWorksheet* Sheet() const noexcept { return FSheet; }
  const TCellRange& Range() const noexcept { return FRange; }
  // Rows top to bottom, each left to right.
  void ForEachCell(const std::function<void(const TSheetCellRef&)>& AProc) const;

  TSheetVariant GetValue() const { return TopLeft().GetValue(); }
  void SetValue(const TSheetVariant& AValue) const;
  std::u16string GetFormula() const { return TopLeft().GetFormula(); }
  void SetFormula(const std::u16string& AValue) const;
  std::u16string GetNumberFormat() const { return TopLeft().GetNumberFormat(); }
  void SetNumberFormat(const std::u16string& AValue) const;
  std::u16string GetFontName() const { return TopLeft().GetFontName(); }
  void SetFontName(const std::u16string& AValue) const;
  float GetFontSize() const { return TopLeft().GetFontSize(); }
  void SetFontSize(float AValue) const;
  bool GetFontBold() const { return TopLeft().GetFontBold(); }
  void SetFontBold(bool AValue) const;
  bool GetFontItalic() const { return TopLeft().GetFontItalic(); }
  void SetFontItalic(bool AValue) const;
  bool GetFontUnderline() const { return TopLeft().GetFontUnderline(); }
  void SetFontUnderline(bool AValue) const;
  TColor GetFontColor() const { return TopLeft().GetFontColor(); }
  void SetFontColor(TColor AValue) const;
  TColor GetFillColor() const { return TopLeft().GetFillColor(); }
  void SetFillColor(TColor AValue) const;
  THorizontalAlignment GetHAlign() const { return TopLeft().GetHAlign(); }
  void SetHAlign(THorizontalAlignment AValue) const;
  TVerticalAlignment GetVAlign() const { return TopLeft().GetVAlign(); }
  void SetVAlign(TVerticalAlignment AValue) const;
  bool GetWrapText() const { return TopLeft().GetWrapText(); }
  void SetWrapText(bool AValue) const;

  void SetValues(const TSheetValueBlock& AValues) const;
  void SetFormulas(const TSheetFormulaBlock& AFormulas) const;
  void Clear() const;
  void ClearContents() const;
  void ClearFormats() const;
  void ApplyFormat(const TCellFormat& AFormat) const;
  void SetBorder(TBorderSideKind ASide, TBorderLineStyle AStyle, TColor AColor) const;
  void BorderAround(TBorderLineStyle AStyle, TColor AColor) const;
  void BorderInside(TBorderLineStyle AStyle, TColor AColor) const;
  void FontColorTheme(int32_t AThemeIndex, double ATint) const;
  void FillThemeColor(int32_t AThemeIndex, double ATint) const;
  void Merge() const;
  void Unmerge() const;

  TSheetProperty<TSheetRangeRef, TSheetVariant, &TSheetRangeRef::GetValue, &TSheetRangeRef::SetValue> Value{this};
  TSheetProperty<TSheetRangeRef, std::u16string, &TSheetRangeRef::GetFormula, &TSheetRangeRef::SetFormula> Formula{
      this};
  TSheetProperty<TSheetRangeRef, std::u16string, &TSheetRangeRef::GetNumberFormat, &TSheetRangeRef::SetNumberFormat>
      NumberFormat{this};
  TSheetProperty<TSheetRangeRef, std::u16string, &TSheetRangeRef::GetFontName, &TSheetRangeRef::SetFontName> FontName{
      this};
  TSheetProperty<TSheetRangeRef, float, &TSheetRangeRef::GetFontSize, &TSheetRangeRef::SetFontSize> FontSize{this};
  TSheetProperty<TSheetRangeRef, bool, &TSheetRangeRef::GetFontBold, &TSheetRangeRef::SetFontBold> FontBold{this};
  TSheetProperty<TSheetRangeRef, bool, &TSheetRangeRef::GetFontItalic, &TSheetRangeRef::SetFontItalic> FontItalic{this};
  TSheetProperty<TSheetRangeRef, bool, &TSheetRangeRef::GetFontUnderline, &TSheetRangeRef::SetFontUnderline>
      FontUnderline{this};
  TSheetProperty<TSheetRangeRef, TColor, &TSheetRangeRef::GetFontColor, &TSheetRangeRef::SetFontColor> FontColor{this};
  TSheetProperty<TSheetRangeRef, TColor, &TSheetRangeRef::GetFillColor, &TSheetRangeRef::SetFillColor> FillColor{this};
  TSheetProperty<TSheetRangeRef, THorizontalAlignment, &TSheetRangeRef::GetHAlign, &TSheetRangeRef::SetHAlign>
      HorizontalAlignment{this};
  TSheetProperty<TSheetRangeRef, TVerticalAlignment, &TSheetRangeRef::GetVAlign, &TSheetRangeRef::SetVAlign>
      VerticalAlignment{this};
  TSheetProperty<TSheetRangeRef, bool, &TSheetRangeRef::GetWrapText, &TSheetRangeRef::SetWrapText> WrapText{this};

 private:
  TSheetRangeRef(TWorksheet* ASheet, const TQuadrivonStyleSheet* AStyles, const TCellRange& ARange) noexcept
      : FSheet(ASheet), FStyles(AStyles), FRange(ARange) {}
  TSheetCellRef TopLeft() const noexcept {
    return TSheetCellRef::CreateAddr(FSheet, {FRange.StartCol, FRange.StartRow}, FStyles);
  }
  template <class TBlock, class TWrite>
  void WriteBlock(const TBlock& ABlock, const TWrite& AWrite) const;

  TWorksheet* FSheet = nullptr;
  const TQuadrivonStyleSheet* FStyles = nullptr;
  TCellRange FRange;
};

// ---- free functions ----

// The 0-based position of the sheet among the workbook's sheets; -1 when either is null or the
// sheet is not one of them.
int32_t QuadrivonSheetIndexOf(const TWorkbook* AWorkbook, const TWorksheet* ASheet) noexcept;
TCellFontInfo RichFont(const std::u16string& AName, float ASize, bool ABold, bool AItalic, TColor AColor = clDefault);
TRichTextRun RichRun(const std::u16string& AText, TRichFlags AFlags, TColor AColor = clDefault,
                     const std::u16string& AFontName = {}, float ASize = 0.0f);
TRichTextRun RichRun(const std::u16string& AText, const TCellFontInfo& AFont);
// The grid engine's conversions, offered here under the façade's names.
TRichTextRuns HtmlToRichText(std::u16string_view AHtml);
TRichTextRuns HtmlToRichText(std::u16string_view AHtml, const TCellFontInfo& ABaseFont);
std::u16string RichTextToHtml(const TRichTextRuns& ARuns);
// A range text (with ":") formats every cell of the range; otherwise one cell.
void ApplyNumberFormat(TWorksheet* ASheet, std::u16string_view AAddress, const std::u16string& AFormat);
void ApplyCellAlignment(TWorksheet* ASheet, std::u16string_view ACellA1, THorizontalAlignment AHAlign,
                        TVerticalAlignment AVAlign);
void SetCellWrapText(TWorksheet* ASheet, std::u16string_view ACellA1, bool AValue);

// ---- undoable routines: each is one step of the workbook's undo manager ----

// At least 4 columns by 8 rows; a blank anchor puts the chart one column right of the used area
// in row 2, an anchor naming no cell at F2.
TSheetDrawing* QuadrivonAddChart(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& ATitle,
                                 TSheetChartType AChartType, const std::vector<TSheetChartSeries>& ASeries,
                                 const std::u16string& AAnchorA1, int32_t AWidthCols, int32_t AHeightRows);
// 9525 EMU a pixel; sizes below 1 give 240 by 180 pixels; an anchor naming no cell gives A1.
TSheetDrawing* QuadrivonAddPictureBytes(TWorkbook* AWorkbook, TWorksheet* ASheet, const TBytes& ABytes,
                                        const std::u16string& AContentType, const std::u16string& AAnchorA1,
                                        int32_t AWidthPx, int32_t AHeightPx);
// Numbers compare as numbers, everything else by display text ignoring ASCII case; ties keep
// their order. Rows already in order add no step.
void QuadrivonSortRange(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& ARangeA1,
                        const std::vector<TSheetSortKey>& AKeys, bool AHasHeader);

// ---- one sheet of a workbook ----

class TAuthoringSheet {
 public:
  static TAuthoringSheet Create(TWorkbook* AWorkbook, TWorksheet* ASheet);

  TWorkbook* Workbook() const noexcept { return FWorkbook; }
  TWorksheet* Sheet() const noexcept { return FSheet; }
  TSheetCellRef Cell(std::u16string_view AA1) const;
  TSheetRangeRef Range(std::u16string_view AA1) const;

  // Charts, pictures, shapes and ink.
  TSheetDrawing* AddChart(const std::u16string& ATitle, TSheetChartType AChartType,
                          const std::vector<TSheetChartSeries>& ASeries, const std::u16string& AAnchorA1 = {},
                          int32_t AWidthCols = 8, int32_t AHeightRows = 15) const;
  TSheetDrawing* AddChart(const std::u16string& ATitle, TSheetChartType AChartType,
                          const std::u16string& AValuesFormula, const std::u16string& ACategoriesFormula,
                          const std::u16string& AAnchorA1 = {}, int32_t AWidthCols = 8, int32_t AHeightRows = 15) const;
  int32_t ChartCount() const;
  TSheetDrawing* GetChart(int32_t AIndex) const;
  void DeleteChart(int32_t AIndex) const;
  TSheetDrawing* AddPictureFromFile(const std::u16string& AFilePath, const std::u16string& AAnchorA1 = {},
                                    int32_t AWidthPx = 0, int32_t AHeightPx = 0) const;
  TSheetDrawing* AddPictureFromBytes(const TBytes& ABytes, const std::u16string& AContentType,
                                     const std::u16string& AAnchorA1 = {}, int32_t AWidthPx = 0,
                                     int32_t AHeightPx = 0) const;
  // Shape colours are stored as given (the model reads them as 0x00BBGGRR).
  TSheetDrawing* AddShape(const std::u16string& APresetGeom, const std::u16string& AAnchorA1, int32_t AWidthPx,
                          int32_t AHeightPx, TColor AFill = clDefault, TColor ALine = clDefault) const;
  TSheetDrawing* AddInkFromInkML(const TBytes& ABytes, const std::u16string& AAnchorA1, int32_t AWidthPx,
                                 int32_t AHeightPx) const;
  int32_t PictureCount() const;
  TSheetDrawing* GetPicture(int32_t AIndex) const;
  void DeletePicture(int32_t AIndex) const;

  // Tables, filters and sorting.
  TSheetTable* AddTable(const std::u16string& AName, const std::u16string& ARangeA1, bool AHasHeader = true,
                        bool AShowFilter = true) const;
  TSheetTable* MaterializeSpillAsTable(const std::u16string& AAnchorA1, const std::u16string& ATableName,
                                       bool AHasHeader = true) const;
  void DeleteTable(const std::u16string& AName) const;

  // Pivot tables, OLAP connections, slicers and timelines. A new pivot table places no field and
  // writes no output until it is refreshed.
  TPivotTable* AddPivotTable(const std::u16string& AName, const std::u16string& ASourceRangeA1,
                             const std::u16string& ADestA1) const;
  TPivotTable* AddPivotTableMulti(const std::u16string& AName, const std::vector<std::u16string>& ARanges,
                                  const std::u16string& ADestA1) const;
  TPivotTable* AddPivotTableOlap(const std::u16string& AName, const std::u16string& AConnectionId,
                                 const std::u16string& ADestA1) const;
  void RefreshPivotTable(const std::u16string& AName) const;
  void DeletePivotTable(const std::u16string& AName) const;
  TSheetDrawing* AddPivotChart(const std::u16string& APivotName, const std::u16string& AAnchorA1 = {},
                               int32_t AWidthCols = 8, int32_t AHeightRows = 15) const;
  void SetPivotFieldShowAs(const std::u16string& APivotName, int32_t AValueFieldIndex, TPivotShowAs AShowAs) const;
  void AddPivotCalculatedField(const std::u16string& APivotName, const std::u16string& AFieldName,
                               const std::u16string& AFormula) const;
  TOlapConnection* AddOlapConnection(const std::u16string& AId) const;
  TSheetSlicer* AddSlicer(const std::u16string& AName, const std::u16string& APivotName,
                          const std::u16string& AFieldName, const std::u16string& AAnchorA1) const;
  TSheetSlicer* AddTimeline(const std::u16string& AName, const std::u16string& APivotName,
                            const std::u16string& AFieldName, const std::u16string& AAnchorA1) const;
  void SetSlicerSelection(const std::u16string& ASlicerName, const std::vector<std::u16string>& AItems) const;
  void ToggleSlicerItem(const std::u16string& ASlicerName, const std::u16string& AItem) const;
  void ClearSlicerSelection(const std::u16string& ASlicerName) const;

  void EnableAutoFilter(const std::u16string& ARangeA1) const;
  void ClearAutoFilter() const;
  void Sort(const std::u16string& ARangeA1, int32_t AKeyCol, bool AAscending = true, bool AHasHeader = false) const;
  void Sort(const std::u16string& ARangeA1, const std::vector<TSheetSortKey>& AKeys, bool AHasHeader = false) const;

  // Rules and notes.
  void AddConditionalFormat(const std::u16string& ARangeA1, TCfOperator AOp, const std::u16string& AFormula1,
                            const std::u16string& AFormula2 = {}, TColor AFill = clDefault, TColor AFont = clDefault,
                            bool ABold = false) const;
  void ClearConditionalFormats(const std::u16string& ARangeA1) const;
  void AddListValidation(const std::u16string& ARangeA1, const std::u16string& AListOrFormula,
                         const std::u16string& APrompt = {}, const std::u16string& AError = {}) const;
  void AddWholeValidation(const std::u16string& ARangeA1, TDataValidationOperator AOp, const std::u16string& AFormula1,
                          const std::u16string& AFormula2 = {}) const;
  // A blank text removes every rule; otherwise the rules with a range overlapping ARangeA1.
  void ClearValidations(const std::u16string& ARangeA1) const;
  void SetHyperlink(const std::u16string& ACellA1, const std::u16string& ATarget) const;
  void ClearHyperlink(const std::u16string& ACellA1) const;
  bool TryGetHyperlink(const std::u16string& ACellA1, std::u16string& ATarget) const;
  void SetComment(const std::u16string& ACellA1, const std::u16string& AText, const std::u16string& AAuthor) const;
  void ClearComment(const std::u16string& ACellA1) const;

  // View, print area, rows and columns.
  void Freeze(int32_t ARows, int32_t ACols) const;
  void SetZoom(int32_t APercent) const;
  void SetRtl(bool AValue) const;
  void SetVisibility(TSheetVisibility AValue) const;
  void Hide(bool AVeryHidden = false) const;
  void Unhide() const;
  TSheetVisibility Visibility() const;
  bool IsVisible() const;
  void SetPrintArea(const std::u16string& ARangeA1) const;
  void ClearPrintArea() const;
  void InsertRows(int32_t AStartRow, int32_t ACount) const;
  void DeleteRows(int32_t AStartRow, int32_t ACount) const;
  void InsertColumns(int32_t AStartCol, int32_t ACount) const;
  void DeleteColumns(int32_t AStartCol, int32_t ACount) const;
  void HideRows(int32_t AStartRow, int32_t AEndRow, bool AHidden) const;
  void HideColumns(int32_t AStartCol, int32_t AEndCol, bool AHidden) const;
  void SetRowOutlineLevel(int32_t AStartRow, int32_t AEndRow, int32_t ALevel) const;
  void SetColOutlineLevel(int32_t AStartCol, int32_t AEndCol, int32_t ALevel) const;
  void SetColWidthChars(int32_t AStartCol, int32_t AEndCol, double AWidth) const;
  void SetRowHeightPt(int32_t AStartRow, int32_t AEndRow, double AHeight) const;
  double GetColWidthChars(int32_t ACol) const;
  double GetRowHeightPt(int32_t ARow) const;
  void AutoFitColumn(int32_t ACol) const;
  void AutoFitColumns(int32_t AStartCol, int32_t AEndCol) const;
  void AutoFitRow(int32_t ARow) const;
  void AutoFitRows(int32_t AStartRow, int32_t AEndRow) const;

 private:
  TAuthoringSheet(TWorkbook* AWorkbook, TWorksheet* ASheet) noexcept : FWorkbook(AWorkbook), FSheet(ASheet) {}
  int32_t SheetIndex() const noexcept;
  TSheetDrawing* AddDrawing(std::unique_ptr<TSheetDrawing> ADrawing, const char* AWhat) const;
  TSheetDrawing* NthDrawing(TSheetDrawingKind AKind, int32_t AIndex, int32_t* AListIndex) const;
  void DeleteNthDrawing(TSheetDrawingKind AKind, int32_t AIndex) const;
  void MarkModified() const;
  TPivotTable* FindPivot(const std::u16string& AName) const;
  TPivotTable* NewPivot(const std::u16string& AName, TPivotCache* ACache, const TCellAddress& ADest) const;
  TSheetSlicer* FindSlicer(const std::u16string& AName) const;

  TWorkbook* FWorkbook = nullptr;
  TWorksheet* FSheet = nullptr;
};

// ---- entry points on worksheets and workbooks ----

class TWorkbookNamesFacade {
 public:
  static TWorkbookNamesFacade Create(TWorkbook* AWorkbook) noexcept { return TWorkbookNamesFacade(AWorkbook); }
  void Define(const std::u16string& AName, const std::u16string& AFormula) const;
  void Delete(const std::u16string& AName) const;
  bool TryGet(const std::u16string& AName, std::u16string& AFormula) const;

 private:
  explicit TWorkbookNamesFacade(TWorkbook* AWorkbook) noexcept : FWorkbook(AWorkbook) {}
  TWorkbook* FWorkbook;
};

class TWorkbookStylesFacade {
 public:
  static TWorkbookStylesFacade Create(TWorkbook* AWorkbook) noexcept { return TWorkbookStylesFacade(AWorkbook); }
  // Appends a copy (no search for an equal entry) and returns its index.
  int32_t Add(const TCellFormat& AFormat) const;
  TCellFormat Resolve(int32_t AStyleIndex) const;

 private:
  explicit TWorkbookStylesFacade(TWorkbook* AWorkbook) noexcept : FWorkbook(AWorkbook) {}
  TWorkbook* FWorkbook;
};

// A worksheet alone knows no style sheet: cells reached this way seed their first own format from
// the default format. The workbook's entry points (UseSheet, UseActiveSheet) know it.
TSheetCellRef Cell(TWorksheet* ASheet, std::u16string_view AA1);
TSheetRangeRef Range(TWorksheet* ASheet, std::u16string_view AA1);
TWorksheet* AddWorksheet(TWorkbook* AWorkbook, std::u16string_view AName);
TAuthoringSheet UseSheet(TWorkbook* AWorkbook, std::u16string_view AName);
TAuthoringSheet UseSheet(TWorkbook* AWorkbook, int32_t AIndex);
TAuthoringSheet UseActiveSheet(TWorkbook* AWorkbook);
TWorkbookNamesFacade Names(TWorkbook* AWorkbook) noexcept;
TWorkbookStylesFacade Styles(TWorkbook* AWorkbook) noexcept;

// ---- the sheet the exported source text works on ----

// What the exported text reaches through its Sheet parameter: the name, the direction and the
// column widths of one worksheet, as assignable members.
class TSourceSheet {
 public:
  explicit TSourceSheet(TWorksheet* ASheet, const TQuadrivonStyleSheet* AStyles = nullptr) noexcept;
  TSourceSheet(const TSourceSheet&) = delete;
  TSourceSheet& operator=(const TSourceSheet&) = delete;

  class TSizing {
   public:
    explicit TSizing(TWorksheet* ASheet) noexcept : FSheet(ASheet) {}
    void SetColWidthChars(int32_t ACol, double AWidth) const;

   private:
    TWorksheet* FSheet;
  };

  TWorksheet* Worksheet() const noexcept { return FSheet; }
  const TQuadrivonStyleSheet* Styles() const noexcept { return FStyles; }
  std::u16string GetName() const;
  void SetName(const std::u16string& AValue);
  bool GetRightToLeft() const;
  void SetRightToLeft(bool AValue);

  TSheetProperty<TSourceSheet, std::u16string, &TSourceSheet::GetName, &TSourceSheet::SetName> Name{this};
  TSheetProperty<TSourceSheet, bool, &TSourceSheet::GetRightToLeft, &TSourceSheet::SetRightToLeft> RightToLeft{this};
  TSizing* const Sizing;

 private:
  TWorksheet* FSheet;
  const TQuadrivonStyleSheet* FStyles;
  TSizing FSizing;
};

// The names the exported text uses, and nothing else: a file that holds an exported routine
// says "using namespace Quadrivon::SheetAPI::Source;" before it.
namespace Source {
using TWorksheet = TSourceSheet;
using SheetAPI::TSheetCellRef;
using SheetAPI::TSheetRangeRef;
using enum TBorderSideKind;
using enum THorizontalAlignment;
using enum TVerticalAlignment;
using enum TBorderLineStyle;
}  // namespace Source

}  // namespace SheetAPI
}  // namespace Quadrivon
