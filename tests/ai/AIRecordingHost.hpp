/*
 * Implements the host interface as a test double that turns each operation call into one line of
 * text, such as RenameSheet(0,'X'), and appends it to a shared log. An operation that returns text
 * then looks for a replacement answer, next asks the inner host, and without one falls back to its
 * own name in angle brackets. Void operations and AddSheet are logged and forwarded but have no
 * replacement answer. Plain queries about the workbook, selection, names and permissions leave no
 * trace in the log. A test sets up the inner host and the replacements first, runs the code under
 * test, and then compares the log.
 */
#pragma once
// A host that writes down every operation the dispatcher calls, with its arguments, and then
// hands it to an inner host (the headless host over a workbook) or answers a canned text.
// Override replaces the answer of a text operation.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Quadrivon.AI.Host.hpp"
#include "Quadrivon.Strings.hpp"

namespace QdvTest {

using namespace Quadrivon;

// The order inside an operation matters: log first, replacement second, inner host last. A call
// therefore stays in the log even if the inner host throws, and a replaced operation never reaches
// the inner host, so the workbook keeps its state. A new text operation should follow the same
// three steps and use the same name in the log text, the replacement key and the canned answer.
class TRecordingHost final : public IQuadrivonAIHost {
 public:
  // With no argument the host runs on its own and gives canned or neutral answers. The constructor
  // is explicit, so a bare host pointer doesn't silently turn into a recorder.
  explicit TRecordingHost(IQuadrivonAIHost* AInner = nullptr) : Inner(AInner) {}

  // Not owned: nothing here deletes it, so it must outlive the calls made through this object. It
  // is tested for null on each call, so a test may set or clear it between calls. Calls that the
  // inner host makes on itself don't pass through here and are not logged.
  IQuadrivonAIHost* Inner;
  // Entries are in call order and repeated calls are kept as separate entries. No method here
  // empties the list, so a test that reuses the object for a second step clears it itself or looks
  // only at the new tail.
  std::vector<std::u16string> Calls;
  // The key is the bare method name without arguments, for example SetZoom, so one entry answers
  // every call of that method whatever its arguments, until it is removed. Only the presence of
  // the key counts: an empty text is a valid replacement and still keeps the inner host from being
  // called. Keys for void operations, AddSheet, GetNamedRangeNames and the permission queries are
  // never looked up.
  std::map<std::u16string, std::u16string> Override;

  // The check for an empty list is needed because back() on an empty vector is undefined. A test
  // that expects no call can thus compare with an empty text.
  std::u16string LastCall() const { return Calls.empty() ? std::u16string() : Calls.back(); }
  // Joins the log with single spaces for comparison with a narrow string literal; an AddSheet of X
  // followed by Recalculate gives AddSheet('X') Recalculate(). The separator depends on out being
  // empty, so there is no leading space. Entries can hold spaces themselves, as FormatRange does,
  // so compare the whole text and don't split it at spaces.
  std::string CallsUtf8() const {
    std::string out;
    for (const std::u16string& call : Calls) out += (out.empty() ? "" : " ") + Utf16ToUtf8(call);
    return out;
  }

  // The quotes make an empty text visible as '' and keep it apart from a missing argument. The
  // content goes in as it is, with no escaping, so expected strings must hold the raw text.
  static std::u16string Q(const std::u16string& AText) { return u"'" + AText + u"'"; }
  // One letter keeps calls with many flags short; expected strings in tests depend on exactly T
  // and F.
  static std::u16string B(bool AValue) { return AValue ? u"T" : u"F"; }
  // Goes through the shared shortest-form conversion, so expected strings depend on how that
  // function writes a number.
  static std::u16string D(double AValue) { return Widen(DoubleToShortest(AValue)); }
  // Takes 64 bits, which is why the callers widen their 32-bit and enum arguments with a cast
  // first.
  static std::u16string I(int64_t AValue) { return IntToText(AValue); }
  // Writes each cell as address:kind:text:number:flag, with semicolons between cells and brackets
  // around the list. All five fields are written whatever the kind is, so fields the kind doesn't
  // use show their current values too. An empty list gives [].
  static std::u16string Cells(const std::vector<TQuadrivonAICellWrite>& ACells) {
    std::u16string out = u"[";
    // The text starts as a lone bracket of length 1, so a length above 1 means a cell has already
    // been written. The first cell gets no semicolon and each later one gets exactly one in front.
    for (const TQuadrivonAICellWrite& c : ACells)
      out += (out.size() > 1 ? u";" : u"") + c.Address + u":" + c.ValueKind + u":" + c.Text + u":" + D(c.Number) +
             u":" + B(c.BooleanValue);
    return out + u"]";
  }
  // Shows which parts of a format are set, and gives details only for bold and the number format.
  // A spec with just a bold font becomes fontT+bold fillF borderF alignF nfF; one with just the
  // number format 0.00 becomes fontF fillF borderF alignF nfT=0.00. Two specs that differ only in
  // fill colour give the same text, so a test on such details has to look at the resulting
  // workbook.
  static std::u16string FormatText(const TQuadrivonAIFormatSpec& ASpec) {
    // Bold and the number format are added only when their own flag is set, so leftover values in
    // an unset part don't show up in the log.
    return u"font" + B(ASpec.HasFont) + (ASpec.HasFont && ASpec.Font.Bold ? u"+bold" : u"") + u" fill" +
           B(ASpec.HasFill) + u" border" + B(ASpec.HasBorder) + u" align" + B(ASpec.HasAlignment) + u" nf" +
           B(ASpec.HasNumberFormat) + (ASpec.HasNumberFormat ? u"=" + ASpec.NumberFormat : u"");
  }

  // Without an inner host this is null, and so is the active sheet below. Code that needs a real
  // workbook or sheet must be tested with an inner host.
  TWorkbook* GetWorkbook() override { return Inner ? Inner->GetWorkbook() : nullptr; }
  TWorksheet* GetActiveSheet() override { return Inner ? Inner->GetActiveSheet() : nullptr; }
  // The stand-alone answer is index 0 although the sheet count is then 0 as well, so the index
  // alone doesn't show that a sheet exists.
  int32_t GetActiveSheetIndex() override { return Inner ? Inner->GetActiveSheetIndex() : 0; }
  int32_t GetSheetCount() override { return Inner ? Inner->GetSheetCount() : 0; }
  // A query that can be replaced but isn't logged: the number of times the caller asks for a sheet
  // name doesn't affect the expected log. The replacement ignores AIndex, so every sheet reports
  // the same name while it is set.
  TText GetSheetName(int32_t AIndex) override {
    if (Override.count(u"GetSheetName")) return Override.at(u"GetSheetName");
    return Inner ? Inner->GetSheetName(AIndex) : Canned(u"GetSheetName");
  }
  TText GetSelectionA1() override {
    if (Override.count(u"GetSelectionA1")) return Override.at(u"GetSelectionA1");
    return Inner ? Inner->GetSelectionA1() : Canned(u"GetSelectionA1");
  }
  // Has no replacement, since the map holds single texts and this returns a list. To supply names,
  // use an inner host whose workbook defines them.
  std::vector<TText> GetNamedRangeNames() override {
    return Inner ? Inner->GetNamedRangeNames() : std::vector<TText>{};
  }
  // The answer can be replaced for all names at once, but the list of names above can't, so a
  // replaced formula is returned even for a name that the list doesn't contain.
  TText GetNamedRangeFormula(const TText& AName) override {
    if (Override.count(u"GetNamedRangeFormula")) return Override.at(u"GetNamedRangeFormula");
    return Inner ? Inner->GetNamedRangeFormula(AName) : Canned(u"GetNamedRangeFormula");
  }
  // Without an inner host all four permissions are granted, so the caller's own permission checks
  // let operations through to the log. With one, its answer counts. The operations below don't
  // consult these methods: they log and forward whatever the permission is, so a refusal has to
  // come from the caller or from the inner host.
  bool AllowEdit() override { return Inner ? Inner->AllowEdit() : true; }
  bool AllowFormat() override { return Inner ? Inner->AllowFormat() : true; }
  bool AllowInsert() override { return Inner ? Inner->AllowInsert() : true; }
  bool AllowDelete() override { return Inner ? Inner->AllowDelete() : true; }
  // First of the void operations: there is no answer to replace, so an entry in the replacement
  // map has no effect here and the call goes on to the inner host if there is one.
  void SelectRangeA1(const TText& ARangeA1) override {
    Record(u"SelectRangeA1(" + Q(ARangeA1) + u")");
    if (Inner) Inner->SelectRangeA1(ARangeA1);
  }
  void ActivateSheet(int32_t AIndex) override {
    // Indexes are logged exactly as received, with no shift between counting from 0 and from 1.
    // The log thus shows any conversion the caller has already made.
    Record(u"ActivateSheet(" + I(static_cast<int64_t>(AIndex)) + u")");
    if (Inner) Inner->ActivateSheet(AIndex);
  }
  // Returns a number, so the text replacements don't apply. Without an inner host each call
  // returns 0, even after several sheets were added, so a test that relies on the new index needs
  // an inner host.
  int32_t AddSheet(const TText& AName) override {
    Record(u"AddSheet(" + Q(AName) + u")");
    return Inner ? Inner->AddSheet(AName) : 0;
  }
  void RenameSheet(int32_t AIndex, const TText& AName) override {
    Record(u"RenameSheet(" + I(static_cast<int64_t>(AIndex)) + u"," + Q(AName) + u")");
    if (Inner) Inner->RenameSheet(AIndex, AName);
  }
  // The whole batch becomes one log entry, so the log also shows whether the caller wrote cells
  // together or in separate calls.
  void SetCells(const std::vector<TQuadrivonAICellWrite>& ACells) override {
    Record(u"SetCells(" + Cells(ACells) + u")");
    if (Inner) Inner->SetCells(ACells);
  }
  void FormatRange(const TText& ARangeA1, const TQuadrivonAIFormatSpec& ASpec) override {
    Record(u"FormatRange(" + Q(ARangeA1) + u"," + FormatText(ASpec) + u")");
    if (Inner) Inner->FormatRange(ARangeA1, ASpec);
  }
  // The first flag stands for contents and the second for formats: clearing only the contents of
  // A1:B2 is logged as ClearRange('A1:B2',T,F).
  void ClearRange(const TText& ARangeA1, bool AContents, bool AFormats) override {
    Record(u"ClearRange(" + Q(ARangeA1) + u"," + B(AContents) + u"," + B(AFormats) + u")");
    if (Inner) Inner->ClearRange(ARangeA1, AContents, AFormats);
  }
  // The second number is a count, not an end row: InsertRows(3,2) means two rows starting at 3.
  // The width, height and hide operations further down take a start and an end instead.
  void InsertRows(int32_t AStartRow, int32_t ACount) override {
    Record(u"InsertRows(" + I(static_cast<int64_t>(AStartRow)) + u"," + I(static_cast<int64_t>(ACount)) + u")");
    if (Inner) Inner->InsertRows(AStartRow, ACount);
  }
  void InsertColumns(int32_t AStartCol, int32_t ACount) override {
    Record(u"InsertColumns(" + I(static_cast<int64_t>(AStartCol)) + u"," + I(static_cast<int64_t>(ACount)) + u")");
    if (Inner) Inner->InsertColumns(AStartCol, ACount);
  }
  void DeleteRows(int32_t AStartRow, int32_t ACount) override {
    Record(u"DeleteRows(" + I(static_cast<int64_t>(AStartRow)) + u"," + I(static_cast<int64_t>(ACount)) + u")");
    if (Inner) Inner->DeleteRows(AStartRow, ACount);
  }
  void DeleteColumns(int32_t AStartCol, int32_t ACount) override {
    Record(u"DeleteColumns(" + I(static_cast<int64_t>(AStartCol)) + u"," + I(static_cast<int64_t>(ACount)) + u")");
    if (Inner) Inner->DeleteColumns(AStartCol, ACount);
  }
  void MergeRange(const TText& ARangeA1) override {
    Record(u"MergeRange(" + Q(ARangeA1) + u")");
    if (Inner) Inner->MergeRange(ARangeA1);
  }
  void UnmergeRange(const TText& ARangeA1) override {
    Record(u"UnmergeRange(" + Q(ARangeA1) + u")");
    if (Inner) Inner->UnmergeRange(ARangeA1);
  }
  void SetNamedRange(const TText& AName, const TText& AFormula) override {
    Record(u"SetNamedRange(" + Q(AName) + u"," + Q(AFormula) + u")");
    if (Inner) Inner->SetNamedRange(AName, AFormula);
  }
  // The chart type is logged as the number of its enumerator, so reordering that enum changes the
  // expected strings. UpdateChart takes the type as a text and logs it in quotes.
  TText InsertChart(const TText& ATitle, TSheetChartType AChartType, const TText& AValuesFormula,
                    const TText& ACategoriesFormula, const TText& AAnchorA1, int32_t AWidthCols, int32_t AHeightRows,
                    bool AIs3D) override {
    Record(u"InsertChart(" + Q(ATitle) + u"," + I(static_cast<int64_t>(AChartType)) + u"," + Q(AValuesFormula) + u"," +
           Q(ACategoriesFormula) + u"," + Q(AAnchorA1) + u"," + I(static_cast<int64_t>(AWidthCols)) + u"," +
           I(static_cast<int64_t>(AHeightRows)) + u"," + B(AIs3D) + u")");
    // Tests the key with count before reading it with at, which throws on a missing key. Indexing
    // with brackets would insert an empty entry, and that entry would then count as a replacement
    // on the next call.
    if (Override.count(u"InsertChart")) return Override.at(u"InsertChart");
    return Inner ? Inner->InsertChart(ATitle, AChartType, AValuesFormula, ACategoriesFormula, AAnchorA1, AWidthCols,
                                      AHeightRows, AIs3D)
                 : Canned(u"InsertChart");
  }
  TText DescribeCharts() override {
    // The empty string object between the two literals is needed for the code to compile: two
    // literals are plain character arrays and can't be joined with a plus. The entry reads
    // DescribeCharts(), and the other operations without arguments use the same form.
    Record(u"DescribeCharts(" + std::u16string() + u")");
    if (Override.count(u"DescribeCharts")) return Override.at(u"DescribeCharts");
    return Inner ? Inner->DescribeCharts() : Canned(u"DescribeCharts");
  }
  // Unlike the queries near the top, the listing and describing operations are logged although
  // they only ask for text. They therefore count in the log and can be what LastCall returns.
  TText ListDrawings() override {
    Record(u"ListDrawings(" + std::u16string() + u")");
    if (Override.count(u"ListDrawings")) return Override.at(u"ListDrawings");
    return Inner ? Inner->ListDrawings() : Canned(u"ListDrawings");
  }
  TText DescribeDrawingsSummary() override {
    Record(u"DescribeDrawingsSummary(" + std::u16string() + u")");
    if (Override.count(u"DescribeDrawingsSummary")) return Override.at(u"DescribeDrawingsSummary");
    return Inner ? Inner->DescribeDrawingsSummary() : Canned(u"DescribeDrawingsSummary");
  }
  TText DeleteChartAt(int32_t AChartIndex) override {
    Record(u"DeleteChartAt(" + I(static_cast<int64_t>(AChartIndex)) + u")");
    if (Override.count(u"DeleteChartAt")) return Override.at(u"DeleteChartAt");
    return Inner ? Inner->DeleteChartAt(AChartIndex) : Canned(u"DeleteChartAt");
  }
  TText DeleteAllCharts() override {
    Record(u"DeleteAllCharts(" + std::u16string() + u")");
    if (Override.count(u"DeleteAllCharts")) return Override.at(u"DeleteAllCharts");
    return Inner ? Inner->DeleteAllCharts() : Canned(u"DeleteAllCharts");
  }
  // The width is a floating-point value and uses the number conversion for doubles, while the
  // column bounds use the integer one. Row heights below work the same way.
  TText SetColumnWidths(int32_t AStartCol, int32_t AEndCol, double AWidthChars) override {
    Record(u"SetColumnWidths(" + I(static_cast<int64_t>(AStartCol)) + u"," + I(static_cast<int64_t>(AEndCol)) + u"," +
           D(AWidthChars) + u")");
    if (Override.count(u"SetColumnWidths")) return Override.at(u"SetColumnWidths");
    return Inner ? Inner->SetColumnWidths(AStartCol, AEndCol, AWidthChars) : Canned(u"SetColumnWidths");
  }
  TText SetRowHeights(int32_t AStartRow, int32_t AEndRow, double AHeightPt) override {
    Record(u"SetRowHeights(" + I(static_cast<int64_t>(AStartRow)) + u"," + I(static_cast<int64_t>(AEndRow)) + u"," +
           D(AHeightPt) + u")");
    if (Override.count(u"SetRowHeights")) return Override.at(u"SetRowHeights");
    return Inner ? Inner->SetRowHeights(AStartRow, AEndRow, AHeightPt) : Canned(u"SetRowHeights");
  }
  TText AutoFitColumns(int32_t AStartCol, int32_t AEndCol) override {
    Record(u"AutoFitColumns(" + I(static_cast<int64_t>(AStartCol)) + u"," + I(static_cast<int64_t>(AEndCol)) + u")");
    if (Override.count(u"AutoFitColumns")) return Override.at(u"AutoFitColumns");
    return Inner ? Inner->AutoFitColumns(AStartCol, AEndCol) : Canned(u"AutoFitColumns");
  }
  TText FreezePanes(int32_t ARows, int32_t ACols) override {
    Record(u"FreezePanes(" + I(static_cast<int64_t>(ARows)) + u"," + I(static_cast<int64_t>(ACols)) + u")");
    if (Override.count(u"FreezePanes")) return Override.at(u"FreezePanes");
    return Inner ? Inner->FreezePanes(ARows, ACols) : Canned(u"FreezePanes");
  }
  TText ListTables() override {
    Record(u"ListTables(" + std::u16string() + u")");
    if (Override.count(u"ListTables")) return Override.at(u"ListTables");
    return Inner ? Inner->ListTables() : Canned(u"ListTables");
  }
  TText CreateTable(const TText& AName, const TText& ARangeA1, bool AHasHeader, bool AShowFilter) override {
    Record(u"CreateTable(" + Q(AName) + u"," + Q(ARangeA1) + u"," + B(AHasHeader) + u"," + B(AShowFilter) + u")");
    if (Override.count(u"CreateTable")) return Override.at(u"CreateTable");
    return Inner ? Inner->CreateTable(AName, ARangeA1, AHasHeader, AShowFilter) : Canned(u"CreateTable");
  }
  TText DeleteTable(const TText& AName) override {
    Record(u"DeleteTable(" + Q(AName) + u")");
    if (Override.count(u"DeleteTable")) return Override.at(u"DeleteTable");
    return Inner ? Inner->DeleteTable(AName) : Canned(u"DeleteTable");
  }
  // The path is only logged and passed on; nothing here opens the file. Without an inner host a
  // test can therefore use a path that doesn't exist.
  TText InsertPicture(const TText& AFilePath, const TText& AAnchorA1, int32_t AWidthPx, int32_t AHeightPx) override {
    Record(u"InsertPicture(" + Q(AFilePath) + u"," + Q(AAnchorA1) + u"," + I(static_cast<int64_t>(AWidthPx)) + u"," +
           I(static_cast<int64_t>(AHeightPx)) + u")");
    if (Override.count(u"InsertPicture")) return Override.at(u"InsertPicture");
    return Inner ? Inner->InsertPicture(AFilePath, AAnchorA1, AWidthPx, AHeightPx) : Canned(u"InsertPicture");
  }
  // The values come first and the six flags last, in the order title, type, values, categories,
  // anchor, size. Values are logged even when their flag is false, so a caller that changes only
  // the title of chart 0 to T and leaves the rest empty or zero gives
  // UpdateChart(0,'T','','','','',0,0,T,F,F,F,F,F).
  TText UpdateChart(int32_t AChartIndex, const TText& ATitle, const TText& AChartTypeName, const TText& AValuesFormula,
                    const TText& ACategoriesFormula, const TText& AAnchorA1, int32_t AWidthCols, int32_t AHeightRows,
                    bool AHasTitle, bool AHasType, bool AHasValues, bool AHasCategories, bool AHasAnchor,
                    bool AHasSize) override {
    Record(u"UpdateChart(" + I(static_cast<int64_t>(AChartIndex)) + u"," + Q(ATitle) + u"," + Q(AChartTypeName) + u"," +
           Q(AValuesFormula) + u"," + Q(ACategoriesFormula) + u"," + Q(AAnchorA1) + u"," +
           I(static_cast<int64_t>(AWidthCols)) + u"," + I(static_cast<int64_t>(AHeightRows)) + u"," + B(AHasTitle) +
           u"," + B(AHasType) + u"," + B(AHasValues) + u"," + B(AHasCategories) + u"," + B(AHasAnchor) + u"," +
           B(AHasSize) + u")");
    if (Override.count(u"UpdateChart")) return Override.at(u"UpdateChart");
    return Inner ? Inner->UpdateChart(AChartIndex, ATitle, AChartTypeName, AValuesFormula, ACategoriesFormula,
                                      AAnchorA1, AWidthCols, AHeightRows, AHasTitle, AHasType, AHasValues,
                                      AHasCategories, AHasAnchor, AHasSize)
                 : Canned(u"UpdateChart");
  }
  // The flags are ascending, then header: a descending sort of A1:C9 by key column 2 with a header
  // row is logged as SortRange('A1:C9',2,F,T).
  TText SortRange(const TText& ARangeA1, int32_t AKeyCol, bool AAscending, bool AHasHeader) override {
    Record(u"SortRange(" + Q(ARangeA1) + u"," + I(static_cast<int64_t>(AKeyCol)) + u"," + B(AAscending) + u"," +
           B(AHasHeader) + u")");
    if (Override.count(u"SortRange")) return Override.at(u"SortRange");
    return Inner ? Inner->SortRange(ARangeA1, AKeyCol, AAscending, AHasHeader) : Canned(u"SortRange");
  }
  TText FilterColumn(const TText& ARangeA1, int32_t ACol, const TText& AMatch, bool AContains,
                     bool AMatchCase) override {
    Record(u"FilterColumn(" + Q(ARangeA1) + u"," + I(static_cast<int64_t>(ACol)) + u"," + Q(AMatch) + u"," +
           B(AContains) + u"," + B(AMatchCase) + u")");
    if (Override.count(u"FilterColumn")) return Override.at(u"FilterColumn");
    return Inner ? Inner->FilterColumn(ARangeA1, ACol, AMatch, AContains, AMatchCase) : Canned(u"FilterColumn");
  }
  TText ClearRowFilter() override {
    Record(u"ClearRowFilter(" + std::u16string() + u")");
    if (Override.count(u"ClearRowFilter")) return Override.at(u"ClearRowFilter");
    return Inner ? Inner->ClearRowFilter() : Canned(u"ClearRowFilter");
  }
  // The search text comes before the range here, and in ReplaceCells the find and replace texts do
  // too, whereas most range operations start with the range. Keep this order when writing expected
  // strings.
  TText FindCells(const TText& AText, const TText& ARangeA1, bool AMatchCase, bool ASearchFormulas) override {
    Record(u"FindCells(" + Q(AText) + u"," + Q(ARangeA1) + u"," + B(AMatchCase) + u"," + B(ASearchFormulas) + u")");
    if (Override.count(u"FindCells")) return Override.at(u"FindCells");
    return Inner ? Inner->FindCells(AText, ARangeA1, AMatchCase, ASearchFormulas) : Canned(u"FindCells");
  }
  TText ReplaceCells(const TText& AFind, const TText& AReplace, const TText& ARangeA1, bool AMatchCase,
                     bool ASearchFormulas) override {
    Record(u"ReplaceCells(" + Q(AFind) + u"," + Q(AReplace) + u"," + Q(ARangeA1) + u"," + B(AMatchCase) + u"," +
           B(ASearchFormulas) + u")");
    if (Override.count(u"ReplaceCells")) return Override.at(u"ReplaceCells");
    return Inner ? Inner->ReplaceCells(AFind, AReplace, ARangeA1, AMatchCase, ASearchFormulas)
                 : Canned(u"ReplaceCells");
  }
  TText SetZoom(int32_t APercent) override {
    Record(u"SetZoom(" + I(static_cast<int64_t>(APercent)) + u")");
    if (Override.count(u"SetZoom")) return Override.at(u"SetZoom");
    return Inner ? Inner->SetZoom(APercent) : Canned(u"SetZoom");
  }
  TText SetSheetRtl(bool ARtl) override {
    Record(u"SetSheetRtl(" + B(ARtl) + u")");
    if (Override.count(u"SetSheetRtl")) return Override.at(u"SetSheetRtl");
    return Inner ? Inner->SetSheetRtl(ARtl) : Canned(u"SetSheetRtl");
  }
  // The four settings come first and their four presence flags after them, in the same order.
  // Turning off only the grid lines, with the other values false, is logged as
  // SetViewFlags(F,F,F,F,T,F,F,F); the fifth letter shows that the first one was given.
  TText SetViewFlags(bool AGridLines, bool AHeaders, bool AFormulas, bool AZeros, bool AHasGrid, bool AHasHeaders,
                     bool AHasFormulas, bool AHasZeros) override {
    Record(u"SetViewFlags(" + B(AGridLines) + u"," + B(AHeaders) + u"," + B(AFormulas) + u"," + B(AZeros) + u"," +
           B(AHasGrid) + u"," + B(AHasHeaders) + u"," + B(AHasFormulas) + u"," + B(AHasZeros) + u")");
    if (Override.count(u"SetViewFlags")) return Override.at(u"SetViewFlags");
    return Inner ? Inner->SetViewFlags(AGridLines, AHeaders, AFormulas, AZeros, AHasGrid, AHasHeaders, AHasFormulas,
                                       AHasZeros)
                 : Canned(u"SetViewFlags");
  }
  // A replacement here lets a test feed the caller a refusal or an error text without deleting
  // anything, as the inner host isn't reached. The log still shows the attempt.
  TText DeleteSheet(int32_t AIndex) override {
    Record(u"DeleteSheet(" + I(static_cast<int64_t>(AIndex)) + u")");
    if (Override.count(u"DeleteSheet")) return Override.at(u"DeleteSheet");
    return Inner ? Inner->DeleteSheet(AIndex) : Canned(u"DeleteSheet");
  }
  TText MoveSheet(int32_t AFromIndex, int32_t AToIndex) override {
    Record(u"MoveSheet(" + I(static_cast<int64_t>(AFromIndex)) + u"," + I(static_cast<int64_t>(AToIndex)) + u")");
    if (Override.count(u"MoveSheet")) return Override.at(u"MoveSheet");
    return Inner ? Inner->MoveSheet(AFromIndex, AToIndex) : Canned(u"MoveSheet");
  }
  TText DuplicateSheet(int32_t AIndex, const TText& ANewName) override {
    Record(u"DuplicateSheet(" + I(static_cast<int64_t>(AIndex)) + u"," + Q(ANewName) + u")");
    if (Override.count(u"DuplicateSheet")) return Override.at(u"DuplicateSheet");
    return Inner ? Inner->DuplicateSheet(AIndex, ANewName) : Canned(u"DuplicateSheet");
  }
  TText CopyRange(const TText& ARangeA1) override {
    Record(u"CopyRange(" + Q(ARangeA1) + u")");
    if (Override.count(u"CopyRange")) return Override.at(u"CopyRange");
    return Inner ? Inner->CopyRange(ARangeA1) : Canned(u"CopyRange");
  }
  TText CutRange(const TText& ARangeA1) override {
    Record(u"CutRange(" + Q(ARangeA1) + u")");
    if (Override.count(u"CutRange")) return Override.at(u"CutRange");
    return Inner ? Inner->CutRange(ARangeA1) : Canned(u"CutRange");
  }
  // The mode is logged as the caller passed it, in quotes, so an empty mode shows as Paste('') and
  // differences in case remain visible.
  TText Paste(const TText& AMode) override {
    Record(u"Paste(" + Q(AMode) + u")");
    if (Override.count(u"Paste")) return Override.at(u"Paste");
    return Inner ? Inner->Paste(AMode) : Canned(u"Paste");
  }
  TText FillRange(const TText& ARangeA1, const TText& ADirection) override {
    Record(u"FillRange(" + Q(ARangeA1) + u"," + Q(ADirection) + u")");
    if (Override.count(u"FillRange")) return Override.at(u"FillRange");
    return Inner ? Inner->FillRange(ARangeA1, ADirection) : Canned(u"FillRange");
  }
  // Hiding and showing share this operation: the last letter is T to hide and F to show.
  // HideColumns does the same.
  TText HideRows(int32_t AStartRow, int32_t AEndRow, bool AHidden) override {
    Record(u"HideRows(" + I(static_cast<int64_t>(AStartRow)) + u"," + I(static_cast<int64_t>(AEndRow)) + u"," +
           B(AHidden) + u")");
    if (Override.count(u"HideRows")) return Override.at(u"HideRows");
    return Inner ? Inner->HideRows(AStartRow, AEndRow, AHidden) : Canned(u"HideRows");
  }
  TText HideColumns(int32_t AStartCol, int32_t AEndCol, bool AHidden) override {
    Record(u"HideColumns(" + I(static_cast<int64_t>(AStartCol)) + u"," + I(static_cast<int64_t>(AEndCol)) + u"," +
           B(AHidden) + u")");
    if (Override.count(u"HideColumns")) return Override.at(u"HideColumns");
    return Inner ? Inner->HideColumns(AStartCol, AEndCol, AHidden) : Canned(u"HideColumns");
  }
  // The leading flag picks the axis, T for rows and F for columns, so SetOutlineLevel(T,2,5,1)
  // sets level 1 on rows 2 to 5.
  TText SetOutlineLevel(bool AIsRows, int32_t AStart, int32_t AEnd, int32_t ALevel) override {
    Record(u"SetOutlineLevel(" + B(AIsRows) + u"," + I(static_cast<int64_t>(AStart)) + u"," +
           I(static_cast<int64_t>(AEnd)) + u"," + I(static_cast<int64_t>(ALevel)) + u")");
    if (Override.count(u"SetOutlineLevel")) return Override.at(u"SetOutlineLevel");
    return Inner ? Inner->SetOutlineLevel(AIsRows, AStart, AEnd, ALevel) : Canned(u"SetOutlineLevel");
  }
  TText ShowOutlineLevel(bool AIsRows, int32_t ALevel) override {
    Record(u"ShowOutlineLevel(" + B(AIsRows) + u"," + I(static_cast<int64_t>(ALevel)) + u")");
    if (Override.count(u"ShowOutlineLevel")) return Override.at(u"ShowOutlineLevel");
    return Inner ? Inner->ShowOutlineLevel(AIsRows, ALevel) : Canned(u"ShowOutlineLevel");
  }
  TText ListValidations() override {
    Record(u"ListValidations(" + std::u16string() + u")");
    if (Override.count(u"ListValidations")) return Override.at(u"ListValidations");
    return Inner ? Inner->ListValidations() : Canned(u"ListValidations");
  }
  TText SetListValidation(const TText& ARangeA1, const TText& AListOrFormula, const TText& APrompt,
                          const TText& AError) override {
    Record(u"SetListValidation(" + Q(ARangeA1) + u"," + Q(AListOrFormula) + u"," + Q(APrompt) + u"," + Q(AError) +
           u")");
    if (Override.count(u"SetListValidation")) return Override.at(u"SetListValidation");
    return Inner ? Inner->SetListValidation(ARangeA1, AListOrFormula, APrompt, AError) : Canned(u"SetListValidation");
  }
  TText ClearValidations(const TText& ARangeA1) override {
    Record(u"ClearValidations(" + Q(ARangeA1) + u")");
    if (Override.count(u"ClearValidations")) return Override.at(u"ClearValidations");
    return Inner ? Inner->ClearValidations(ARangeA1) : Canned(u"ClearValidations");
  }
  TText SetHyperlink(const TText& AAddress, const TText& ATarget) override {
    Record(u"SetHyperlink(" + Q(AAddress) + u"," + Q(ATarget) + u")");
    if (Override.count(u"SetHyperlink")) return Override.at(u"SetHyperlink");
    return Inner ? Inner->SetHyperlink(AAddress, ATarget) : Canned(u"SetHyperlink");
  }
  TText ClearHyperlink(const TText& AAddress) override {
    Record(u"ClearHyperlink(" + Q(AAddress) + u")");
    if (Override.count(u"ClearHyperlink")) return Override.at(u"ClearHyperlink");
    return Inner ? Inner->ClearHyperlink(AAddress) : Canned(u"ClearHyperlink");
  }
  TText PrintPreview() override {
    Record(u"PrintPreview(" + std::u16string() + u")");
    if (Override.count(u"PrintPreview")) return Override.at(u"PrintPreview");
    return Inner ? Inner->PrintPreview() : Canned(u"PrintPreview");
  }
  TText PrintSheet(bool AShowDialog) override {
    Record(u"PrintSheet(" + B(AShowDialog) + u")");
    if (Override.count(u"PrintSheet")) return Override.at(u"PrintSheet");
    return Inner ? Inner->PrintSheet(AShowDialog) : Canned(u"PrintSheet");
  }
  TText SetPrintArea(const TText& ARangeA1, bool AClear) override {
    Record(u"SetPrintArea(" + Q(ARangeA1) + u"," + B(AClear) + u")");
    if (Override.count(u"SetPrintArea")) return Override.at(u"SetPrintArea");
    return Inner ? Inner->SetPrintArea(ARangeA1, AClear) : Canned(u"SetPrintArea");
  }
  TText ListNamedRanges() override {
    Record(u"ListNamedRanges(" + std::u16string() + u")");
    if (Override.count(u"ListNamedRanges")) return Override.at(u"ListNamedRanges");
    return Inner ? Inner->ListNamedRanges() : Canned(u"ListNamedRanges");
  }
  TText DeleteNamedRange(const TText& AName) override {
    Record(u"DeleteNamedRange(" + Q(AName) + u")");
    if (Override.count(u"DeleteNamedRange")) return Override.at(u"DeleteNamedRange");
    return Inner ? Inner->DeleteNamedRange(AName) : Canned(u"DeleteNamedRange");
  }
  // Undo and redo are ordinary entries in the log. They don't take earlier entries out, so the log
  // remains a full history of calls and not a picture of the current workbook.
  TText UndoEdit() override {
    Record(u"UndoEdit(" + std::u16string() + u")");
    if (Override.count(u"UndoEdit")) return Override.at(u"UndoEdit");
    return Inner ? Inner->UndoEdit() : Canned(u"UndoEdit");
  }
  TText RedoEdit() override {
    Record(u"RedoEdit(" + std::u16string() + u")");
    if (Override.count(u"RedoEdit")) return Override.at(u"RedoEdit");
    return Inner ? Inner->RedoEdit() : Canned(u"RedoEdit");
  }
  TText ProtectSheet(bool AProtect) override {
    Record(u"ProtectSheet(" + B(AProtect) + u")");
    if (Override.count(u"ProtectSheet")) return Override.at(u"ProtectSheet");
    return Inner ? Inner->ProtectSheet(AProtect) : Canned(u"ProtectSheet");
  }
  TText EvaluateFormula(const TText& AFormula) override {
    Record(u"EvaluateFormula(" + Q(AFormula) + u")");
    if (Override.count(u"EvaluateFormula")) return Override.at(u"EvaluateFormula");
    return Inner ? Inner->EvaluateFormula(AFormula) : Canned(u"EvaluateFormula");
  }
  TText ListFormulaErrors(const TText& ARangeA1) override {
    Record(u"ListFormulaErrors(" + Q(ARangeA1) + u")");
    if (Override.count(u"ListFormulaErrors")) return Override.at(u"ListFormulaErrors");
    return Inner ? Inner->ListFormulaErrors(ARangeA1) : Canned(u"ListFormulaErrors");
  }
  TText ListPictures() override {
    Record(u"ListPictures(" + std::u16string() + u")");
    if (Override.count(u"ListPictures")) return Override.at(u"ListPictures");
    return Inner ? Inner->ListPictures() : Canned(u"ListPictures");
  }
  TText DeletePicture(int32_t APictureIndex) override {
    Record(u"DeletePicture(" + I(static_cast<int64_t>(APictureIndex)) + u")");
    if (Override.count(u"DeletePicture")) return Override.at(u"DeletePicture");
    return Inner ? Inner->DeletePicture(APictureIndex) : Canned(u"DeletePicture");
  }
  // As in UpdateChart, the presence flags close the list: AHasShow belongs to AShow and AHasPos to
  // APosName. A false AShow therefore appears in the log both when it was given and when it was
  // left out, and only the fourth argument tells the two apart.
  TText SetChartLegend(int32_t AChartIndex, bool AShow, const TText& APosName, bool AHasShow, bool AHasPos) override {
    Record(u"SetChartLegend(" + I(static_cast<int64_t>(AChartIndex)) + u"," + B(AShow) + u"," + Q(APosName) + u"," +
           B(AHasShow) + u"," + B(AHasPos) + u")");
    if (Override.count(u"SetChartLegend")) return Override.at(u"SetChartLegend");
    return Inner ? Inner->SetChartLegend(AChartIndex, AShow, APosName, AHasShow, AHasPos) : Canned(u"SetChartLegend");
  }
  // ABold and AHasBold are the last two letters: F,T means that bold was given as false, and F,F
  // that it wasn't given. Both formulas and both colours are always logged, so unused ones show as
  // ''.
  TText AddConditionalFormat(const TText& ARangeA1, const TText& AOperator, const TText& AFormula1,
                             const TText& AFormula2, const TText& AFillColor, const TText& AFontColor, bool ABold,
                             bool AHasBold) override {
    Record(u"AddConditionalFormat(" + Q(ARangeA1) + u"," + Q(AOperator) + u"," + Q(AFormula1) + u"," + Q(AFormula2) +
           u"," + Q(AFillColor) + u"," + Q(AFontColor) + u"," + B(ABold) + u"," + B(AHasBold) + u")");
    if (Override.count(u"AddConditionalFormat")) return Override.at(u"AddConditionalFormat");
    return Inner ? Inner->AddConditionalFormat(ARangeA1, AOperator, AFormula1, AFormula2, AFillColor, AFontColor, ABold,
                                               AHasBold)
                 : Canned(u"AddConditionalFormat");
  }
  TText ClearConditionalFormats(const TText& ARangeA1) override {
    Record(u"ClearConditionalFormats(" + Q(ARangeA1) + u")");
    if (Override.count(u"ClearConditionalFormats")) return Override.at(u"ClearConditionalFormats");
    return Inner ? Inner->ClearConditionalFormats(ARangeA1) : Canned(u"ClearConditionalFormats");
  }
  TText ListConditionalFormats() override {
    Record(u"ListConditionalFormats(" + std::u16string() + u")");
    if (Override.count(u"ListConditionalFormats")) return Override.at(u"ListConditionalFormats");
    return Inner ? Inner->ListConditionalFormats() : Canned(u"ListConditionalFormats");
  }
  TText SetCellComment(const TText& AAddress, const TText& AText, const TText& AAuthor) override {
    Record(u"SetCellComment(" + Q(AAddress) + u"," + Q(AText) + u"," + Q(AAuthor) + u")");
    if (Override.count(u"SetCellComment")) return Override.at(u"SetCellComment");
    return Inner ? Inner->SetCellComment(AAddress, AText, AAuthor) : Canned(u"SetCellComment");
  }
  TText GetCellComment(const TText& AAddress) override {
    Record(u"GetCellComment(" + Q(AAddress) + u")");
    if (Override.count(u"GetCellComment")) return Override.at(u"GetCellComment");
    return Inner ? Inner->GetCellComment(AAddress) : Canned(u"GetCellComment");
  }
  TText ClearCellComment(const TText& AAddress) override {
    Record(u"ClearCellComment(" + Q(AAddress) + u")");
    if (Override.count(u"ClearCellComment")) return Override.at(u"ClearCellComment");
    return Inner ? Inner->ClearCellComment(AAddress) : Canned(u"ClearCellComment");
  }
  TText ListCellComments() override {
    Record(u"ListCellComments(" + std::u16string() + u")");
    if (Override.count(u"ListCellComments")) return Override.at(u"ListCellComments");
    return Inner ? Inner->ListCellComments() : Canned(u"ListCellComments");
  }
  TText SetAutoFilter(const TText& ARangeA1) override {
    Record(u"SetAutoFilter(" + Q(ARangeA1) + u")");
    if (Override.count(u"SetAutoFilter")) return Override.at(u"SetAutoFilter");
    return Inner ? Inner->SetAutoFilter(ARangeA1) : Canned(u"SetAutoFilter");
  }
  TText ClearAutoFilter() override {
    Record(u"ClearAutoFilter(" + std::u16string() + u")");
    if (Override.count(u"ClearAutoFilter")) return Override.at(u"ClearAutoFilter");
    return Inner ? Inner->ClearAutoFilter() : Canned(u"ClearAutoFilter");
  }
  // The list of values is logged as one quoted text and isn't split, so its commas look like
  // argument separators: SetAutoFilterColumn(1,'','a,b',F,F) has five arguments, not six.
  TText SetAutoFilterColumn(int32_t ACol, const TText& AMatch, const TText& AValuesCsv, bool AContains,
                            bool AMatchCase) override {
    Record(u"SetAutoFilterColumn(" + I(static_cast<int64_t>(ACol)) + u"," + Q(AMatch) + u"," + Q(AValuesCsv) + u"," +
           B(AContains) + u"," + B(AMatchCase) + u")");
    if (Override.count(u"SetAutoFilterColumn")) return Override.at(u"SetAutoFilterColumn");
    return Inner ? Inner->SetAutoFilterColumn(ACol, AMatch, AValuesCsv, AContains, AMatchCase)
                 : Canned(u"SetAutoFilterColumn");
  }
  // The keys are logged as the raw JSON text, without parsing or reformatting. Spacing and
  // property order from the caller must therefore match in the expected string.
  TText SortRangeKeys(const TText& ARangeA1, const TText& AKeysJson, bool AHasHeader) override {
    Record(u"SortRangeKeys(" + Q(ARangeA1) + u"," + Q(AKeysJson) + u"," + B(AHasHeader) + u")");
    if (Override.count(u"SortRangeKeys")) return Override.at(u"SortRangeKeys");
    return Inner ? Inner->SortRangeKeys(ARangeA1, AKeysJson, AHasHeader) : Canned(u"SortRangeKeys");
  }
  // AData is logged in full whatever its length, so a test that passes a large picture gets an
  // equally large log entry.
  TText InsertPictureEx(const TText& ASource, const TText& AData, const TText& AAnchorA1, int32_t AWidthPx,
                        int32_t AHeightPx) override {
    Record(u"InsertPictureEx(" + Q(ASource) + u"," + Q(AData) + u"," + Q(AAnchorA1) + u"," +
           I(static_cast<int64_t>(AWidthPx)) + u"," + I(static_cast<int64_t>(AHeightPx)) + u")");
    if (Override.count(u"InsertPictureEx")) return Override.at(u"InsertPictureEx");
    return Inner ? Inner->InsertPictureEx(ASource, AData, AAnchorA1, AWidthPx, AHeightPx) : Canned(u"InsertPictureEx");
  }
  TText PastePicture() override {
    Record(u"PastePicture(" + std::u16string() + u")");
    if (Override.count(u"PastePicture")) return Override.at(u"PastePicture");
    return Inner ? Inner->PastePicture() : Canned(u"PastePicture");
  }
  // Logged like any other operation, so a test can check that a recalculation follows an edit. If
  // the caller finishes with this or with InvalidateUI, that is the entry LastCall returns, and
  // the edit itself has to be looked up in the full list.
  void Recalculate() override {
    Record(u"Recalculate(" + std::u16string() + u")");
    if (Inner) Inner->Recalculate();
  }
  void InvalidateUI() override {
    Record(u"InvalidateUI(" + std::u16string() + u")");
    if (Inner) Inner->InvalidateUI();
  }

 private:
  // Takes the text by value and moves it into the list, so the temporary string built by each
  // caller isn't copied again.
  void Record(std::u16string ACall) { Calls.push_back(std::move(ACall)); }
  // Gives an answer that names its operation, for example <SetZoom>, so a test without an inner
  // host can see in the caller's output which operation's text was passed through.
  static std::u16string Canned(const char16_t* AName) { return std::u16string(u"<") + AName + u">"; }
};

}  // namespace QdvTest
