#pragma once
// IQuadrivonAIHost: the assistant's only road to a spreadsheet control. The core declares it
// and the two records that cross it; each front end implements it over its control (most
// operations forward to one exported workbook action and then repaint). Callers and
// implementations bind by the order of the operations below, which is fixed.
//
// Conventions of every operation:
// - sheets by 0-based index, rows and columns 1-based, cells and ranges as A1 text;
// - a text result is the tool result handed to the model unchanged; one beginning "Error: "
//   is a refusal or failure (a result, not an exception); operations without a result let
//   the dispatcher compose the text;
// - "repaints" means the operation ends with its own InvalidateUI, "recalculates" that it runs
//   the control's full recalculation before that;
// - everything runs on the UI thread; an exception travels to the caller, which reports
//   "Error: " + its message.
//
// Duties of every implementation beyond forwarding:
// - A host outlives nothing: when its control has been destroyed, every text operation answers
//   QuadrivonAINoHostText and every other one raises EQuadrivonAIError("no spreadsheet host")
//   (the permission operations answer false). It never touches the freed control; hold the
//   control through a reference that learns of its destruction.
// - The four permission operations answer from what the control really allows at that moment:
//   its behaviour option and also a read-only control, a protected sheet and a workbook opened
//   as a read-only snapshot.
// - AddSheet returns -1 when the control refuses to add a sheet.
// - DeleteSheet reports "Deleted sheet ..." only when the sheet is really gone.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.AI.Types.hpp"
#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.ChartModel.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

// The answer of every text operation of a host whose control is gone.
inline constexpr char16_t QuadrivonAINoHostText[] = u"Error: no spreadsheet host";

// One cell of a batch write.
struct TQuadrivonAICellWrite {
  std::u16string Address;    // A1 on the active sheet
  std::u16string ValueKind;  // "text", "number", "formula", "boolean" or "empty"; others are written as text
  std::u16string Text;       // the text, or the formula for "formula"
  double Number = 0;
  bool BooleanValue = false;
};

// Which attributes of the font and the alignment a request names (bits of
// TQuadrivonAIFormatSpec::Given); the formatting action changes only those and keeps the
// cells' other attributes. A record built by hand names them all.
enum TQuadrivonAIFormatPart : uint32_t {
  afpFontName = 1u << 0,
  afpFontSize = 1u << 1,
  afpFontBold = 1u << 2,
  afpFontItalic = 1u << 3,
  afpFontUnderline = 1u << 4,
  afpFontColor = 1u << 5,
  afpHAlign = 1u << 6,
  afpVAlign = 1u << 7,
  afpWrap = 1u << 8,
  afpAll = 0x1FFu,
};

// A partial cell format: each part applies only when its flag is set.
struct TQuadrivonAIFormatSpec {
  bool HasFont = false;
  TCellFontInfo Font;
  bool HasFill = false;
  TCellFillInfo Fill;
  bool HasBorder = false;
  TCellBorderInfo Border;
  bool HasAlignment = false;
  TCellAlignmentInfo Alignment;
  bool HasNumberFormat = false;
  std::u16string NumberFormat;
  uint32_t Given = afpAll;  // TQuadrivonAIFormatPart bits
};

using TText = std::u16string;

class IQuadrivonAIHost {
 public:
  virtual ~IQuadrivonAIHost() = default;

  // ---- reading the control (1-8) ----
  virtual TWorkbook* GetWorkbook() = 0;      // borrowed
  virtual TWorksheet* GetActiveSheet() = 0;  // null when there is none
  virtual int32_t GetActiveSheetIndex() = 0;
  virtual int32_t GetSheetCount() = 0;
  virtual TText GetSheetName(int32_t AIndex) = 0;  // raises for an index outside the sheets
  virtual TText GetSelectionA1() = 0;              // "A1" without a selection object
  virtual std::vector<TText> GetNamedRangeNames() = 0;
  virtual TText GetNamedRangeFormula(const TText& AName) = 0;

  // ---- permissions (9-12): what the control really allows now ----
  virtual bool AllowEdit() = 0;
  virtual bool AllowFormat() = 0;
  virtual bool AllowInsert() = 0;
  virtual bool AllowDelete() = 0;

  // ---- selection, sheets, cells (13-26) ----
  virtual void SelectRangeA1(const TText& ARangeA1) = 0;
  virtual void ActivateSheet(int32_t AIndex) = 0;
  // Appends through the control (an unnamed sheet becomes "Sheet" + count); the new sheet is
  // active on return. Returns its index, or -1 when the control refuses.
  virtual int32_t AddSheet(const TText& AName) = 0;
  virtual void RenameSheet(int32_t AIndex, const TText& AName) = 0;
  // One undoable batch; neither repaints nor recalculates (the caller calls Recalculate).
  virtual void SetCells(const std::vector<TQuadrivonAICellWrite>& ACells) = 0;
  virtual void FormatRange(const TText& ARangeA1, const TQuadrivonAIFormatSpec& ASpec) = 0;  // selects; repaints
  virtual void ClearRange(const TText& ARangeA1, bool AContents, bool AFormats) = 0;         // selects; repaints
  virtual void InsertRows(int32_t AStartRow, int32_t ACount) = 0;
  virtual void InsertColumns(int32_t AStartCol, int32_t ACount) = 0;
  virtual void DeleteRows(int32_t AStartRow, int32_t ACount) = 0;
  virtual void DeleteColumns(int32_t AStartCol, int32_t ACount) = 0;
  virtual void MergeRange(const TText& ARangeA1) = 0;                         // selects; repaints
  virtual void UnmergeRange(const TText& ARangeA1) = 0;                       // selects; repaints
  virtual void SetNamedRange(const TText& AName, const TText& AFormula) = 0;  // adds or replaces

  // ---- charts and drawings (27-32) ----
  virtual TText InsertChart(const TText& ATitle, TSheetChartType AChartType, const TText& AValuesFormula,
                            const TText& ACategoriesFormula, const TText& AAnchorA1, int32_t AWidthCols,
                            int32_t AHeightRows, bool AIs3D) = 0;  // recalculates; repaints
  virtual TText DescribeCharts() = 0;
  virtual TText ListDrawings() = 0;
  virtual TText DescribeDrawingsSummary() = 0;
  virtual TText DeleteChartAt(int32_t AChartIndex) = 0;  // repaints
  virtual TText DeleteAllCharts() = 0;                   // repaints

  // ---- columns, rows, panes, tables, pictures (33-40) ----
  virtual TText SetColumnWidths(int32_t AStartCol, int32_t AEndCol, double AWidthChars) = 0;  // repaints
  virtual TText SetRowHeights(int32_t AStartRow, int32_t AEndRow, double AHeightPt) = 0;      // repaints
  virtual TText AutoFitColumns(int32_t AStartCol, int32_t AEndCol) = 0;                       // repaints
  virtual TText FreezePanes(int32_t ARows, int32_t ACols) = 0;  // negative counts freeze 0; repaints
  virtual TText ListTables() = 0;
  virtual TText CreateTable(const TText& AName, const TText& ARangeA1, bool AHasHeader, bool AShowFilter) = 0;
  virtual TText DeleteTable(const TText& AName) = 0;
  virtual TText InsertPicture(const TText& AFilePath, const TText& AAnchorA1, int32_t AWidthPx, int32_t AHeightPx) = 0;

  // ---- chart update, sort, filter, find (41-46) ----
  // Each part changes only when its flag is set; AChartTypeName is a chart type word,
  // "keep3d" or "keep2d".
  virtual TText UpdateChart(int32_t AChartIndex, const TText& ATitle, const TText& AChartTypeName,
                            const TText& AValuesFormula, const TText& ACategoriesFormula, const TText& AAnchorA1,
                            int32_t AWidthCols, int32_t AHeightRows, bool AHasTitle, bool AHasType, bool AHasValues,
                            bool AHasCategories, bool AHasAnchor, bool AHasSize) = 0;
  virtual TText SortRange(const TText& ARangeA1, int32_t AKeyCol, bool AAscending,
                          bool AHasHeader) = 0;  // recalculates
  virtual TText FilterColumn(const TText& ARangeA1, int32_t ACol, const TText& AMatch, bool AContains,
                             bool AMatchCase) = 0;
  virtual TText ClearRowFilter() = 0;
  virtual TText FindCells(const TText& AText, const TText& ARangeA1, bool AMatchCase, bool ASearchFormulas) = 0;
  virtual TText ReplaceCells(const TText& AFind, const TText& AReplace, const TText& ARangeA1, bool AMatchCase,
                             bool ASearchFormulas) = 0;  // recalculates; repaints

  // ---- view (47-49) ----
  virtual TText SetZoom(int32_t APercent) = 0;  // "Zoom set to %d%%" with the zoom in force
  virtual TText SetSheetRtl(bool ARtl) = 0;     // "Sheet RTL=True" / "Sheet RTL=False"
  // Changes each flag whose has-flag is set; "View flags grid=%s headers=%s formulas=%s zeros=%s"
  // with the four values in force (True/False).
  virtual TText SetViewFlags(bool AGridLines, bool AHeaders, bool AFormulas, bool AZeros, bool AHasGrid,
                             bool AHasHeaders, bool AHasFormulas, bool AHasZeros) = 0;

  // ---- sheets and clipboard (50-56) ----
  // "Deleted sheet [%d] \"%s\"" only when the sheet is gone; the refusal text otherwise.
  virtual TText DeleteSheet(int32_t AIndex) = 0;
  virtual TText MoveSheet(int32_t AFromIndex, int32_t AToIndex) = 0;
  virtual TText DuplicateSheet(int32_t AIndex, const TText& ANewName) = 0;
  virtual TText CopyRange(const TText& ARangeA1) = 0;  // "Copied " + range
  virtual TText CutRange(const TText& ARangeA1) = 0;   // "Cut " + range
  // Mode trimmed and lower-cased: "values", "formulas", "formats"/"format", else everything;
  // "Pasted (" + mode + ")", "all" for an empty mode.
  virtual TText Paste(const TText& AMode) = 0;
  virtual TText FillRange(const TText& ARangeA1, const TText& ADirection) = 0;  // recalculates

  // ---- hiding, outline, validation, hyperlinks (57-65) ----
  virtual TText HideRows(int32_t AStartRow, int32_t AEndRow, bool AHidden) = 0;
  virtual TText HideColumns(int32_t AStartCol, int32_t AEndCol, bool AHidden) = 0;
  virtual TText SetOutlineLevel(bool AIsRows, int32_t AStart, int32_t AEnd, int32_t ALevel) = 0;
  virtual TText ShowOutlineLevel(bool AIsRows, int32_t ALevel) = 0;
  virtual TText ListValidations() = 0;
  virtual TText SetListValidation(const TText& ARangeA1, const TText& AListOrFormula, const TText& APrompt,
                                  const TText& AError) = 0;
  virtual TText ClearValidations(const TText& ARangeA1) = 0;
  virtual TText SetHyperlink(const TText& AAddress, const TText& ATarget) = 0;
  virtual TText ClearHyperlink(const TText& AAddress) = 0;

  // ---- printing, names, undo, protection, evaluation (66-75) ----
  virtual TText PrintPreview() = 0;                // "Opened print preview"
  virtual TText PrintSheet(bool AShowDialog) = 0;  // "Print started"
  virtual TText SetPrintArea(const TText& ARangeA1, bool AClear) = 0;
  virtual TText ListNamedRanges() = 0;
  // "Error: named range not found: " + name, or "Deleted named range " + name.
  virtual TText DeleteNamedRange(const TText& AName) = 0;
  virtual TText UndoEdit() = 0;                   // "Nothing to undo" (no repaint) or "Undid last edit"
  virtual TText RedoEdit() = 0;                   // "Nothing to redo" or "Redid last edit"
  virtual TText ProtectSheet(bool AProtect) = 0;  // "Sheet protected" / "Sheet unprotected"
  // "Error: formula required", "Error: evaluator unavailable", or "Evaluated =F => value";
  // writes no cell.
  virtual TText EvaluateFormula(const TText& AFormula) = 0;
  virtual TText ListFormulaErrors(const TText& ARangeA1) = 0;

  // ---- pictures, legends, conditional formats, comments, auto-filter (76-88) ----
  virtual TText ListPictures() = 0;
  virtual TText DeletePicture(int32_t APictureIndex) = 0;
  virtual TText SetChartLegend(int32_t AChartIndex, bool AShow, const TText& APosName, bool AHasShow, bool AHasPos) = 0;
  virtual TText AddConditionalFormat(const TText& ARangeA1, const TText& AOperator, const TText& AFormula1,
                                     const TText& AFormula2, const TText& AFillColor, const TText& AFontColor,
                                     bool ABold, bool AHasBold) = 0;
  virtual TText ClearConditionalFormats(const TText& ARangeA1) = 0;
  virtual TText ListConditionalFormats() = 0;
  virtual TText SetCellComment(const TText& AAddress, const TText& AText, const TText& AAuthor) = 0;
  virtual TText GetCellComment(const TText& AAddress) = 0;
  virtual TText ClearCellComment(const TText& AAddress) = 0;
  virtual TText ListCellComments() = 0;
  virtual TText SetAutoFilter(const TText& ARangeA1) = 0;
  virtual TText ClearAutoFilter() = 0;
  virtual TText SetAutoFilterColumn(int32_t ACol, const TText& AMatch, const TText& AValuesCsv, bool AContains,
                                    bool AMatchCase) = 0;

  // ---- multi-key sort, pictures from anywhere, clipboard picture (89-91) ----
  // AKeysJson: a JSON array of {col (default 1), ascending (default true)}; otherwise
  // "Error: keys must be a JSON array of {col, ascending}" or "Error: invalid sort key".
  virtual TText SortRangeKeys(const TText& ARangeA1, const TText& AKeysJson, bool AHasHeader) = 0;
  // ASource "url"/"http"/"https", "base64"/"data", or anything else for a file path.
  virtual TText InsertPictureEx(const TText& ASource, const TText& AData, const TText& AAnchorA1, int32_t AWidthPx,
                                int32_t AHeightPx) = 0;
  virtual TText PastePicture() = 0;  // "Pasted picture from clipboard" or "Error: no image on clipboard"

  // ---- recalculation and repaint (92-93) ----
  virtual void Recalculate() = 0;
  virtual void InvalidateUI() = 0;  // row heights refreshed, whole grid invalidated
};

using IQuadrivonAIHostPtr = std::shared_ptr<IQuadrivonAIHost>;

}  // namespace Quadrivon
