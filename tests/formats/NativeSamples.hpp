/*
 * Builds one densely filled workbook and offers the means to send it through the native format and
 * compare the result. BuildFullWorkbook resets the workbook it is given, has FillCells,
 * FillLayout, FillParts and FillDrawings fill its first sheet, then adds the other sheets and the
 * workbook-wide tables. SaveToString and LoadFromString move a workbook to text and back. FullDump
 * turns a workbook into comparable text, while SameDrawings compares drawings field by field, so a
 * full check needs both. Several parts refer to each other by plain names, ids and indices, and
 * these have to be changed together.
 */
#pragma once
// A workbook that uses every feature the native format carries, and the comparisons the format
// tests need beyond the shared workbook dump (theme, cell-format table, caches, connections,
// saved views, whole page setups and every field of every drawing).

#include <cmath>
#include <sstream>
#include <string>

#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.Workbook.hpp"
#include "WorkbookDump.hpp"

namespace QdvNativeSamples {

using namespace Quadrivon;

// Used twice: as the override of cell B3 and as an entry of the cell-format table, so the same
// fields pass through both places. Each border side has its own style and colour, which makes
// swapped sides show up.
inline TCellFormat ColourfulFormat() {
  TCellFormat f;
  f.NumberFormat = u"#,##0.00;[Red]-#,##0.00";
  // These values are matched to the font's members by position, so a member added in the middle of
  // that type shifts the ones after it.
  f.Font = {u"Cambria", 10.5f, true, true, usDouble, true, spSuperscript, TColorRef::FromTheme(4, -0.25)};
  // The second colour starts with 0x80 where the other ARGB values here start with 0xFF, so a lost
  // top byte would be noticed.
  f.Fill = TCellFillInfo::Gradient(TColorRef::FromARGB(0xFF112233u), TColorRef::FromARGB(0x80445566u), 45);
  f.Border.Left = {blsThin, TColorRef::FromARGB(0xFF0000FFu)};
  f.Border.Top = {blsDashed, TColorRef::FromTheme(1, 0.5)};
  f.Border.Right = {blsDouble, TColorRef::FromARGB(0xFF00FF00u)};
  f.Border.Bottom = {blsHair, TColorRef::FromARGB(0xFFFF0000u)};
  f.Border.Diagonal = {blsMedium, TColorRef::FromARGB(0xFF123456u)};
  f.Border.DiagonalUp = true;
  // The four fractions differ from each other and are exact in binary, so they can be compared
  // without a tolerance.
  f.Alignment = {haCenter, vaTop, true, true, 2, 45, roRTL, 0.25, 0.5, 0.125, 1.5};
  f.Locked = false;
  f.Hidden = true;
  return f;
}

inline void SetCell(TWorksheet& S, const char16_t* AKey, const TCell& ACell) {
  S.SetCell(TCellAddress::FromA1(AKey), ACell);
}

// Sets the value alone; style, override and rich text keep what a new TCell has, and callers
// change them afterwards.
inline TCell ValueCell(const TCellValue& AValue) {
  TCell c;
  c.Value = AValue;
  return c;
}

// The style indices 1 to 3 used here are bare numbers for now: BuildFullWorkbook adds its cell
// formats only after this has run. Adding or removing formats there means checking the indices
// here.
inline void FillCells(TWorksheet& S) {
  // Quote, backslash, tab and line feed must be escaped in JSON. U+1F600 is a surrogate pair in
  // UTF-16 and four bytes in UTF-8, and U+2028 is a line separator that JSON allows unescaped.
  SetCell(S, u"A1", ValueCell(TCellValue::FromText(u"Caf\u00e9 \"quoted\" \\ back\ttab\nline \U0001F600 \u2028")));
  // 0.1 has no exact binary form, so it returns unchanged only if enough digits are written.
  SetCell(S, u"B1", ValueCell(TCellValue::FromNumber(0.1)));
  SetCell(S, u"C1", ValueCell(TCellValue::FromNumber(-1.5e300)));
  // Sixteen digits, still below 2^53 and therefore exact in a double; a writer that stopped at
  // fifteen digits would change it.
  SetCell(S, u"D1", ValueCell(TCellValue::FromNumber(4111111111111111.0)));
  SetCell(S, u"E1", ValueCell(TCellValue::FromBoolean(true)));
  SetCell(S, u"F1", ValueCell(TCellValue::FromError(ceSpill)));
  // The three formulas carry a number, a text and an error as cached result, so each kind has to
  // be stored beside the formula text.
  TCell formula = ValueCell(TCellValue::FromFormula(u"=SUM(B1:D1)*2"));
  formula.SetCachedResult(TCellValue::FromNumber(8.22222e15));
  SetCell(S, u"A2", formula);
  TCell textFormula = ValueCell(TCellValue::FromFormula(u"=\"a\"&\"b\""));
  textFormula.SetCachedResult(TCellValue::FromText(u"ab"));
  textFormula.StyleIndex = 2;
  SetCell(S, u"B2", textFormula);
  TCell errFormula = ValueCell(TCellValue::FromFormula(u"=1/0"));
  errFormula.SetCachedResult(TCellValue::FromError(ceDiv0));
  SetCell(S, u"C2", errFormula);
  TCell styled = ValueCell(TCellValue::FromNumber(45000.75));
  styled.StyleIndex = 1;
  SetCell(S, u"A3", styled);
  TCell own = ValueCell(TCellValue::FromText(u"own"));
  own.FormatOverride = ColourfulFormat();
  // The override and its flag are separate fields, so both are set.
  own.HasFormatOverride = true;
  SetCell(S, u"B3", own);
  TCell rich = ValueCell(TCellValue::FromText(u"bold plain"));
  TCellFontInfo boldFont;
  boldFont.Bold = true;
  boldFont.Color = TColorRef::FromARGB(0xFFC00000u);
  // The runs joined together give the cell's text, "bold " and "plain"; change one and the other
  // has to follow.
  rich.RichText = {{u"bold ", boldFont}, {u"plain", TCellFontInfo::Default()}};
  SetCell(S, u"C3", rich);
  TCell styleOnly;
  styleOnly.StyleIndex = 3;
  // The last cell of the sheet, column 16384 and row 1048576. It has a style but no value, so a
  // writer that skipped cells without a value would lose it.
  SetCell(S, u"XFD1048576", styleOnly);
}

inline void FillLayout(TWorksheet& S) {
  S.SetShowGridLines(false);
  S.SetShowHeaders(false);
  S.SetShowFormulas(true);
  S.SetShowZeros(false);
  S.SetR1C1(true);
  S.SetProtected(true);
  S.SetFrozenRows(2);
  S.SetFrozenCols(1);
  S.SetZoom(125);
  S.SetRightToLeft(true);
  // Ranges are given as first column, first row, last column, last row: this is D4:F5, and the
  // next one is A10:A12.
  S.MergeRange(TCellRange::Create(4, 4, 6, 5));
  S.MergeRange(TCellRange::Create(1, 10, 1, 12));
  TRowColSizing& z = S.Sizing();
  z.SetDefaultColWidth(9.5);
  z.SetDefaultRowHeight(16.5);
  z.SetOutlineSummaryBelow(false);
  z.SetColWidthChars(3, 12.5);
  // The last possible column, with a width below one character, so both the far index and the
  // small fraction must survive.
  z.SetColWidthChars(16384, 0.75);
  z.SetRowHeightPt(2, 30.25);
  z.SetColHidden(5, true);
  z.SetRowHidden(7, true);
  z.SetRowOutlineLevel(8, 2);
  z.SetRowCollapsed(9, true);
  z.SetColOutlineLevel(6, 7);
  z.SetColCollapsed(7, true);
  // Two separate areas, B2:C4 and G7, so the selection has to be kept as a list and not as a
  // single range.
  S.SavedView().AssignFrom({TCellRange::Create(2, 2, 3, 4), TCellRange::Create(7, 7, 7, 7)}, 2, 3, 1, 5, true);
  TPageSetup& p = S.PageSetup();
  p.SetOrientation(poLandscape);
  // A custom size says nothing about its dimensions, so width and height are given as well.
  p.SetPaperSize(psCustom);
  p.SetPaperWidthInches(7.25);
  p.SetPaperHeightInches(10.5);
  p.SetScalePercent(85);
  p.SetFitToPage(true);
  p.SetFitToWidth(2);
  // Zero is a real setting here and must not be read back as if the member were absent.
  p.SetFitToHeight(0);
  p.SetFirstPageNumber(3);
  p.SetBlackAndWhite(true);
  p.SetDraftQuality(true);
  // All six margins differ, so two of them exchanged by the writer or the reader would show.
  p.SetMarginLeft(0.5);
  p.SetMarginRight(0.6);
  p.SetMarginTop(0.8);
  p.SetMarginBottom(0.9);
  p.SetMarginHeader(0.2);
  p.SetMarginFooter(0.25);
  p.SetCenterHorizontally(true);
  p.SetCenterVertically(true);
  // Header and footer leave different sections empty. An empty section must keep its place, or the
  // text beside it would move to another side of the page.
  p.SetHeader({u"&L left", u"&P of &N", u""});
  p.SetFooter({u"", u"", u"&D"});
  p.SetPrintArea(TCellRange::Create(1, 1, 6, 20));
  p.SetTitleRows(1, 2);
  p.SetTitleCols(1, 1);
  p.SetPrintGridlines(true);
  p.SetPrintHeadings(true);
  p.SetPageOrder(poOverThenDown);
  p.SetCommentsMode(pcmAtEnd);
  p.SetErrorsMode(pemNA);
  p.AddRowBreak(10);
  p.AddRowBreak(25);
  p.AddColBreak(4);
}

// Relies on names and ids that BuildFullWorkbook supplies only later: "Sheet2" as a link target
// and pivot cache 2. Nothing here adds them, so renaming or renumbering has to be done in both
// functions.
inline void FillParts(TWorksheet& S) {
  S.SetHyperlink(1, 1, u"https://example.com/a?b=c&d");
  S.SetHyperlink(2, 5, u"#Sheet2!A1");
  S.Comments().SetComment(2, 2, u"Ann", u"Check this\nplease");
  // The second comment has an empty author, which must come back as empty along with its text.
  S.Comments().SetComment(1, 9, u"", u"anonymous");
  // One column filters by a list of values and the other by contained text, so both forms of
  // criteria are stored. Columns 2 and 3 lie inside the filter range A1:D30.
  TAutoFilterColumn values;
  values.Col = 2;
  values.Active = true;
  values.Values = {u"x", u"y"};
  values.MatchCase = true;
  TAutoFilterColumn contains;
  contains.Col = 3;
  contains.Contains = u"abc";
  contains.ExcludeBlanks = true;
  S.AutoFilter().RestoreState(true, TCellRange::Create(1, 1, 4, 30), {values, contains});
  auto table = std::make_unique<TSheetTable>(u"Sales", TCellRange::Create(8, 1, 10, 6));
  table->SetDisplayName(u"SalesShown");
  table->SetHasTotalsRow(true);
  table->SetShowAutoFilter(false);
  table->SetShowRowStripes(false);
  table->SetShowColumnStripes(true);
  table->SetStyleName(u"TableStyleMedium9");
  // The table covers columns 8 to 10, so it takes exactly three names.
  table->SetColumnNames({u"Region", u"Units", u"Price"});
  S.Tables().Add(std::move(table));
  auto pivot = std::make_unique<TPivotTable>(u"Pivot A", 2, TCellAddress::Create(12, 3));
  pivot->SetRowGrandTotals(false);
  pivot->SetLayoutForm(plfTabular);
  pivot->SetStyleName(u"PivotStyleLight16");
  pivot->SetHeaderRowCount(2);
  // Field indices count from zero in the cache's names: 1 is "Units" and 0 is "Region" below.
  TPivotFieldRef field = TPivotFieldRef::Create(1, pfrValue, paAverage);
  field.ShowAs = psaPercentOfRow;
  field.CustomName = u"Avg units";
  field.NumberFormat = u"0.0%";
  pivot->AddField(field);
  pivot->AddField(TPivotFieldRef::Create(0, pfrRow, paSum));
  // The output areas are set by hand since no refresh runs here. The body L3:M8 starts at the
  // pivot's destination and the filter area L1:M1 lies above it.
  pivot->SetLastBody(TCellRange::Create(12, 3, 13, 8));
  pivot->SetLastFilterArea(TCellRange::Create(12, 1, 13, 1));
  S.PivotTables().Add(std::move(pivot));
  auto slicer = std::make_unique<TSheetSlicer>(u"Region slicer", skTimeline, 2, 1, TCellAddress::Create(15, 2));
  slicer->SetWidthCols(4);
  slicer->SetHeightRows(9);
  slicer->SetTimelineLevel(stlQuarters);
  slicer->SetSelected({u"North", u"South"});
  // Must match the name of the pivot table added above, as the slicer refers to it by text.
  slicer->SetPivotNames({u"Pivot A"});
  S.Slicers().Add(std::move(slicer));
  TDataValidationRule rule;
  rule.Name = u"Units";
  // I2:I6 are the data rows and the totals row under "Units", the second column of the table at
  // H1:J6.
  rule.Ranges = {TCellRange::Create(9, 2, 9, 6)};
  rule.PromptTitle = u"Units";
  rule.Prompt = u"Whole number";
  rule.ShowInputMessage = true;
  rule.ValidationType = dvtWhole;
  rule.Operator_ = dvoNotBetween;
  // One formula is written without an equals sign and the other with it; each has to come back as
  // it was given.
  rule.Formula1 = u"1";
  rule.Formula2 = u"=$A$1";
  rule.AllowBlank = true;
  rule.ShowErrorMessage = true;
  rule.ErrorTitle = u"Bad";
  rule.Error = u"Out of range";
  rule.ErrorStyle = dvesWarning;
  S.Validations().AddRule(rule);
  // A rule with nothing set must still be saved as a rule, or the count and order of the list
  // would change.
  S.Validations().AddRule(TDataValidationRule{});
  TConditionalFormatRule cf;
  cf.Ranges = {TCellRange::Create(2, 1, 2, 30), TCellRange::Create(4, 1, 4, 3)};
  cf.Operator_ = cfoBetween;
  cf.Formula1 = u"1";
  cf.Formula2 = u"10";
  cf.StopIfTrue = true;
  cf.HasFill = true;
  cf.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFEB9Cu));
  cf.HasFontColor = true;
  cf.FontColor = TColorRef::FromTheme(5, 0.4);
  cf.HasBold = true;
  cf.Bold = true;
  // Only the flag is set, not the italic value itself, so the flag must be stored in its own right
  // and not derived from the value.
  cf.HasItalic = true;
  S.ConditionalFormats().AddRule(cf);
  TConditionalFormatRule plain;
  plain.Ranges = {TCellRange::Create(1, 1, 1, 1)};
  plain.Operator_ = cfoEndsWith;
  plain.Formula1 = u"z";
  S.ConditionalFormats().AddRule(plain);
}

// Name, size and colour come from the caller and the rest is fixed, so the fonts made here differ
// only in those three.
inline TSheetChartFont ChartFont(const char16_t* AName, float ASize, TChartColor AColor) {
  TSheetChartFont f;
  f.Assigned = true;
  f.Name = AName;
  f.SizePt = ASize;
  f.Color = AColor;
  f.Bold = true;
  f.Outline = {cpmSolid, 0x102030, 0.75f};
  f.ShadowColor = 0x404040;
  f.ShadowDistPt = 1.5f;
  f.FillPattern = scfpCross;
  f.FillBackColor = 0x00FF00;
  return f;
}

// The index goes into the title, Idx and Order and nothing else: 1 gives "Series 1", Idx 1 and
// Order 2. Keeping Order one ahead of Idx reveals the two being mixed up.
inline TSheetChartSeries ChartSeries(int32_t AIndex) {
  TSheetChartSeries s;
  s.Title = u"Series " + IntToText(AIndex);
  s.Categories = {u"Q1", u"Q2", u"Q3"};
  s.Values = {1.5, -2.25, 1e-7};
  s.XValues = {1, 2, 3};
  s.Sizes = {0.5, 0.75, 1};
  // Two colours for three values: the list may be shorter than the data and must keep its own
  // length.
  s.PointColors = {0x0000FF, 0xFFFFFFFFu};
  s.ShowDataLabels = true;
  s.Labels = {true, true, true, false, true, false, true, true};
  s.PlotKind = sctColumn;
  s.ValuesFormula = u"='Data sheet'!$B$2:$B$4";
  s.CategoriesFormula = u"=Sheet1!$A$2:$A$4";
  s.XValuesFormula = u"=Sheet1!$C$2:$C$4";
  s.SizesFormula = u"=Sheet1!$D$2:$D$4";
  s.Style.Fill = {cpmSolid, 0x3366CC, 200, scfpLtDnDiag, 0xFFFFFF};
  s.Style.Line = {cpmNone, 0, 2.25f};
  s.Style.Marker = cmsTriangle;
  s.Style.MarkerSizePt = 7;
  s.Style.MarkerFill = TSheetChartFill::Solid(0x00AA00);
  s.Style.MarkerLine = {cpmSolid, 0x111111, 0.5f};
  s.Style.Smooth = true;
  // The second fill is a default one that only holds its place in the list. Dropping it as empty
  // would shorten the list and fail the comparison.
  s.Style.PointFills = {TSheetChartFill::Solid(0xFF0000), TSheetChartFill{}};
  s.Style.PointStrokes = {TSheetChartStroke{cpmSolid, 0x222222, 1}};
  s.Explosion = 12;
  s.InvertIfNegative = true;
  s.AxisGroup = 1;
  s.Idx = AIndex;
  s.Order = AIndex + 1;
  s.HasTrendline = true;
  s.TrendlineType = u"linear";
  s.HasErrorBars = true;
  return s;
}

// Gives nearly every chart field a value of its own, because DrawingsEqual can notice a lost field
// only if it differs from what a new drawing already holds. The caller owns the result until it is
// moved into a drawing list.
inline std::unique_ptr<TSheetDrawing> Chart() {
  auto d = std::make_unique<TSheetDrawing>();
  d->Kind = sdkChart;
  d->Name = u"Chart 1";
  d->ZOrder = 2;
  // The second offset is negative, so signs have to be kept.
  d->Anchor = {dakOneCell, 2, 3, 1000, -2000, 6, 12, 300, 400, 3657600, 2743200, 0, 0};
  d->ChartType = sctCombo;
  d->Stacked = true;
  d->Title = u"Sales \u20ac";
  d->ShowLegend = false;
  d->LegendPos = clpTopRight;
  d->GapWidth = 80;
  d->Overlap = -20;
  d->ChartIs3D = true;
  d->ViewRotX = 30;
  d->ViewRotY = 40;
  d->ViewPerspective = 10;
  d->ViewRightAngleAxes = false;
  d->SetSeries({ChartSeries(0), ChartSeries(1)});
  // The subplots hold their own series, built by the same calls as the chart's. They compare equal
  // to those but are stored separately.
  TSheetChartSubplot bars;
  bars.ChartType = sctBar;
  bars.Stacked = true;
  bars.PercentStacked = true;
  bars.Series = {ChartSeries(0)};
  bars.GapWidth = 60;
  bars.Overlap = 100;
  bars.VaryColors = true;
  bars.RadarStyle = crsFilled;
  bars.ScatterStyle = cssSmoothMarker;
  bars.Grouping = cgrpPercentStacked;
  bars.HasDropLines = true;
  bars.HasHiLowLines = true;
  bars.HasUpDownBars = true;
  TSheetChartSubplot lines;
  lines.ChartType = sctLine;
  lines.Series = {ChartSeries(1)};
  d->SetSubplots({bars, lines});
  d->RoundedCorners = true;
  d->ChartStyleId = 42;
  d->DoughnutHolePct = 50;
  d->FirstSliceAng = 90;
  d->DispBlanksAs = u"zero";
  d->PlotVisOnly = false;
  d->PlotVaryColors = true;
  d->RadarStyle = crsStandard;
  d->ScatterStyle = cssSmooth;
  d->PercentStacked = true;
  d->HasDropLines = true;
  d->HasHiLowLines = true;
  d->HasUpDownBars = true;
  d->StyleMarker = cmsStar;
  d->StyleMarkerSizePt = 6.5f;
  d->HasSecondaryValueAxis = true;
  // The final 0 is an ordinary entry, not an end mark, and must be kept.
  d->ChartPalette = {0x112233, 0x445566, 0};
  d->ChartAreaFill = {cpmSolid, 0xF0F0F0, 128, scfpPct50, 0x000000};
  d->ChartAreaLine = {cpmSolid, 0x808080, 1.25f};
  d->PlotAreaFill = TSheetChartFill::Solid(0xFFFFFF);
  d->PlotAreaLine = {cpmNone, 0, 0};
  d->ChartTitleFont = ChartFont(u"Calibri", 14, 0x000080);
  // The runs spell a different text from Title, so neither may be rebuilt from the other.
  d->ChartTitleRuns = {{u"Sales ", ChartFont(u"Calibri", 14, 0x000080)}, {u"2024", ChartFont(u"Arial", 12, 0xFF)}};
  // The marker for a colour not given must itself survive, and not turn into a real colour.
  d->ChartLegendFont = ChartFont(u"Arial", 9, ChartColorNotGiven);
  TSheetChartAxisInfo axis = DefaultChartAxisInfo();
  axis.Deleted = true;
  axis.Line = {cpmSolid, 0x333333, 0.5f};
  axis.MajorGridlines = true;
  axis.MajorGridStroke = {cpmSolid, 0xDDDDDD, 0.25f};
  axis.MinorGridlines = true;
  axis.MinorGridStroke = {cpmDefault, 0xEEEEEE, 0};
  axis.MajorTickMark = ctmCross;
  axis.MinorTickMark = ctmIn;
  // Each of these flags says that the number set below it counts, so flag and number are stored
  // together.
  axis.HasMin = axis.HasMax = axis.HasMajorUnit = axis.HasMinorUnit = true;
  axis.MinVal = -10;
  axis.MaxVal = 110.5;
  axis.MajorUnitVal = 20;
  axis.MinorUnitVal = 5;
  axis.Font = ChartFont(u"Calibri", 8, 0x404040);
  axis.NumFmt = u"0%";
  axis.HasCrossBetween = true;
  axis.CrossBetweenMidCat = true;
  axis.Title = u"Units";
  axis.TitleFont = ChartFont(u"Calibri", 10, 0);
  axis.HasTitleRotation = true;
  axis.TitleRotation = -90;
  axis.HasTickLabelRotation = true;
  axis.TickLabelRotation = 45;
  axis.TickLblPos = ctlpHigh;
  axis.AxPos = u"l";
  axis.Crosses = u"max";
  // Filled by position. The second to fifth flags go with the four numbers: true, false, true,
  // false beside 0.1, 0, 0.5, 0.
  axis.Layout = {true, true, false, true, false, 0.1, 0, 0.5, 0, clmEdge, clmFactor, clmEdge, clmFactor, cltInner};
  axis.OrientationMaxMin = true;
  d->ChartValueAxis = axis;
  d->ChartCatAxis.Title = u"Quarter";
  // A copy of the value axis; only AxPos then changes to "r", so reading one axis into the place
  // of the other would be seen.
  d->ChartValueAxis2 = axis;
  d->ChartValueAxis2.AxPos = u"r";
  d->TitleLayout = {false, true, true,    false,   false,     0.25,      0.05,
                    0,     0,    clmEdge, clmEdge, clmFactor, clmFactor, cltOuter};
  d->LegendLayout.Overlay = true;
  d->PlotLayout = {false, true, true,    true,    true,      0.1,       0.15,
                   0.8,   0.7,  clmEdge, clmEdge, clmFactor, clmFactor, cltInner};
  d->PlotLabels = {true, false, true, true, false, true, false, false};
  // Three short byte strings that differ in one letter, so exchanging the stored parts would be
  // noticed.
  d->ChartSpaceXml = {'<', 'c', '/', '>'};
  d->ChartStyleXml = {'<', 's', '/', '>'};
  d->ChartColorsXml = {'<', 'k', '/', '>'};
  return d;
}

// Adds a picture, the chart, a text box and an ink drawing in this order, then fills the list's
// bag. SameDrawings compares by position, so the order must survive too.
inline void FillDrawings(TWorksheet& S) {
  auto picture = std::make_unique<TSheetDrawing>();
  picture->Kind = sdkPicture;
  picture->Name = u"Logo";
  picture->Hidden = true;
  picture->ZOrder = 1;
  picture->Anchor = {dakTwoCell, 1, 1, 0, 0, 3, 4, 190500, 95250, 0, 0, 0, 0};
  TBytes png(100);
  // The bytes wrap at 256, as in 7 * 37 = 259, which gives 3. As 37 is odd, all 100 bytes differ,
  // and they include zero and values above 127.
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<uint8_t>(i * 37);
  // The bytes are no real image, so the content type must come back as given and not be worked out
  // from them. They are passed without std::move because the bag below uses them again.
  picture->SetImage(png, u"image/jpeg");
  picture->ImageOpacity = 128;
  S.Drawings().Add(std::move(picture));
  S.Drawings().Add(Chart());
  auto shape = std::make_unique<TSheetDrawing>();
  shape->Kind = sdkShape;
  shape->Name = u"Note box";
  shape->Anchor = {dakAbsolute, 0, 0, 0, 0, 0, 0, 0, 0, 1828800, 914400, 457200, 228600};
  shape->PresetGeom = u"roundRect";
  shape->FillColor = 0xCCFFCC;
  shape->HasFill = false;
  shape->LineColor = 0x0000FF;
  shape->HasLine = false;
  shape->LineWidthEmu = 25400;
  shape->Rotation = 15;
  shape->FlipH = shape->FlipV = true;
  // Both characters of the line break have to survive, not just the line feed.
  shape->Text = u"Remember\r\nthis";
  shape->TextBold = true;
  shape->TextSize = 13.5f;
  shape->TextColor = 0x202020;
  shape->TextHAlign = 1;
  shape->TextVAlign = 2;
  shape->TextWrap = false;
  shape->IsTextBox = true;
  // Four different insets, so that exchanged sides are noticed.
  shape->TextInsetLeftEmu = 1;
  shape->TextInsetTopEmu = 2;
  shape->TextInsetRightEmu = 3;
  shape->TextInsetBottomEmu = 4;
  shape->GeomAdj1 = 16667;
  S.Drawings().Add(std::move(shape));
  auto ink = std::make_unique<TSheetDrawing>();
  ink->Kind = sdkPicture;
  ink->Name = u"Ink";
  const std::string inkMl = "<ink><trace>0 0, 10 10</trace></ink>";
  // Ink is stored as bytes, so the text is copied character by character. This drawing is of the
  // picture kind but gets no image.
  ink->SetInkMl(TBytes(inkMl.begin(), inkMl.end()));
  ink->InkTipWidthCm = 0.05;
  ink->InkTipHeightCm = 0.1;
  S.Drawings().Add(std::move(ink));
  TSheetDrawingBag& bag = S.Drawings().Bag();
  bag.SheetRelId = u"rId3";
  bag.SetDrawingPart(u"xl/drawings/drawing1.xml", {'<', 'd', '/', '>'});
  bag.SetDrawingRels(u"xl/drawings/_rels/drawing1.xml.rels", {'<', 'r', '/', '>'});
  bag.AddPart(u"xl/charts/chart1.xml", {'<', 'c', '/', '>'});
  bag.AddPart(u"xl/media/image1.png", png);
}

// NewWorkbook comes first, so whatever B held before does not matter and sheet 0 is there to fill.
// ClearModified comes last, because the changes before it could otherwise leave the workbook
// marked as modified.
inline void BuildFullWorkbook(TWorkbook& B) {
  B.NewWorkbook();
  TWorksheet& first = *B.GetSheet(0);
  first.SetName(u"Data sheet");
  FillCells(first);
  FillLayout(first);
  FillParts(first);
  FillDrawings(first);
  TWorksheet& second = *B.AddSheet(u"Sheet2");
  second.SetCell(TCellAddress::Create(1, 1), ValueCell(TCellValue::FromText(u"second")));
  TWorksheet& hidden = *B.AddSheet(u"Very hidden");
  hidden.SetVisibility(svVeryHidden);
  B.AddSheet(u"Hidden")->SetVisibility(svHidden);
  // Index 1 is "Sheet2", one of the two sheets left visible, so the active sheet is neither the
  // first nor a hidden one.
  B.SetActiveSheetIndex(1);
  B.SetStructureProtected(true);
  B.SetNamedFormula(u"Total", u"SUM('Data sheet'!$B$1:$D$1)");
  B.SetNamedFormula(u"Rate", u"=0.19");
  B.Theme().SetMajorFont(u"Georgia");
  B.Theme().SetMinorFont(u"Verdana");
  B.Theme().AddColor(0x12345678u);
  TCellFormat money;
  money.NumberFormat = u"$#,##0.00";
  // The order of these three calls decides which format each style index in FillCells stands for.
  B.StyleSheet().AddCellXf(money);
  B.StyleSheet().AddCellXf(ColourfulFormat());
  B.StyleSheet().AddCellXf(money);  // equal entries stay apart
  // The id 2 is used although no cache 1 exists, so a reader that numbered caches by position
  // would break the link from the pivot table.
  auto cache = std::make_unique<TPivotCache>(2);
  cache->SetSourceKind(pcsMultiConsolidation);
  cache->SetSourceSheet(u"Data sheet");
  cache->SetSourceRange(TCellRange::Create(8, 1, 10, 6));
  // The same text as the id of the connection added below; the two are linked by it alone.
  cache->SetConnectionId(u"Olap1");
  cache->SetFieldNames({u"Region", u"Units"});
  cache->SetMultiRanges({u"Sheet2!A1:B4", u"Sheet2!D1:E4"});
  B.PivotCaches().Add(std::move(cache));
  auto conn = std::make_unique<TOlapConnection>(u"Olap1");
  conn->SetProvider(u"msolap");
  conn->SetConnectionString(u"Data Source=x;Catalog=y");
  conn->SetCatalog(u"y");
  conn->SetCube(u"Sales");
  B.Connections().Add(std::move(conn));
  B.ClearModified();
}

// ---- comparisons beyond the shared dump ----

inline bool DrawingsEqual(const TSheetDrawing& A, const TSheetDrawing& B) {
  // Numbers are compared with ==, so a value must come back exactly and not just closely. A field
  // added to TSheetDrawing has to be added here as well, or losing it would go unnoticed.
  return A.Anchor == B.Anchor && A.Kind == B.Kind && A.Name == B.Name && A.Hidden == B.Hidden && A.ZOrder == B.ZOrder &&
         A.Groups == B.Groups && A.ImageBytes() == B.ImageBytes() && A.ContentType() == B.ContentType() &&
         A.ImageOpacity == B.ImageOpacity && A.ChartType == B.ChartType && A.Stacked == B.Stacked &&
         A.Title == B.Title && A.ShowLegend == B.ShowLegend && A.LegendPos == B.LegendPos && A.GapWidth == B.GapWidth &&
         A.Overlap == B.Overlap && A.ChartIs3D == B.ChartIs3D && A.ViewRotX == B.ViewRotX && A.ViewRotY == B.ViewRotY &&
         A.ViewPerspective == B.ViewPerspective && A.ViewRightAngleAxes == B.ViewRightAngleAxes &&
         A.Series() == B.Series() && A.Subplots() == B.Subplots() && A.PresetGeom == B.PresetGeom &&
         A.FillColor == B.FillColor && A.HasFill == B.HasFill && A.LineColor == B.LineColor && A.HasLine == B.HasLine &&
         A.LineWidthEmu == B.LineWidthEmu && A.Rotation == B.Rotation && A.FlipH == B.FlipH && A.FlipV == B.FlipV &&
         A.Text == B.Text && A.TextBold == B.TextBold && A.TextSize == B.TextSize && A.TextColor == B.TextColor &&
         A.TextHAlign == B.TextHAlign && A.TextVAlign == B.TextVAlign && A.TextWrap == B.TextWrap &&
         A.IsTextBox == B.IsTextBox && A.TextInsetLeftEmu == B.TextInsetLeftEmu &&
         A.TextInsetTopEmu == B.TextInsetTopEmu && A.TextInsetRightEmu == B.TextInsetRightEmu &&
         A.TextInsetBottomEmu == B.TextInsetBottomEmu && A.GeomAdj1 == B.GeomAdj1 && A.InkMlBytes() == B.InkMlBytes() &&
         A.InkTipWidthCm == B.InkTipWidthCm && A.InkTipHeightCm == B.InkTipHeightCm &&
         A.ChartAreaFill == B.ChartAreaFill && A.ChartAreaLine == B.ChartAreaLine && A.PlotAreaFill == B.PlotAreaFill &&
         A.PlotAreaLine == B.PlotAreaLine && A.ChartTitleFont == B.ChartTitleFont &&
         A.ChartTitleRuns == B.ChartTitleRuns && A.ChartLegendFont == B.ChartLegendFont &&
         A.ChartValueAxis == B.ChartValueAxis && A.ChartCatAxis == B.ChartCatAxis &&
         A.DoughnutHolePct == B.DoughnutHolePct && A.FirstSliceAng == B.FirstSliceAng &&
         A.ChartPalette == B.ChartPalette && A.TitleLayout == B.TitleLayout && A.LegendLayout == B.LegendLayout &&
         A.PlotLayout == B.PlotLayout && A.RoundedCorners == B.RoundedCorners && A.DispBlanksAs == B.DispBlanksAs &&
         A.PlotVisOnly == B.PlotVisOnly && A.ChartStyleId == B.ChartStyleId && A.ChartSpaceXml == B.ChartSpaceXml &&
         A.ChartStyleXml == B.ChartStyleXml && A.ChartColorsXml == B.ChartColorsXml &&
         A.ChartValueAxis2 == B.ChartValueAxis2 && A.HasSecondaryValueAxis == B.HasSecondaryValueAxis &&
         A.PlotVaryColors == B.PlotVaryColors && A.RadarStyle == B.RadarStyle && A.ScatterStyle == B.ScatterStyle &&
         A.PercentStacked == B.PercentStacked && A.HasDropLines == B.HasDropLines &&
         A.HasHiLowLines == B.HasHiLowLines && A.HasUpDownBars == B.HasUpDownBars && A.StyleMarker == B.StyleMarker &&
         A.StyleMarkerSizePt == B.StyleMarkerSizePt && A.PlotLabels == B.PlotLabels;
}

// Paths and raw bytes must both match, and the parts are compared as a whole collection.
inline bool BagsEqual(const TSheetDrawingBag& A, const TSheetDrawingBag& B) {
  return A.SheetRelId == B.SheetRelId && A.DrawingPartPath() == B.DrawingPartPath() &&
         A.DrawingXml() == B.DrawingXml() && A.DrawingRelsPath() == B.DrawingRelsPath() &&
         A.DrawingRelsXml() == B.DrawingRelsXml() && A.Parts() == B.Parts();
}

// What WorkbookDump leaves out: theme, cell formats, caches, connections, saved views and the
// rest of each page setup.
inline std::string ExtraDump(const TWorkbook& B) {
  using namespace QdvTest::DumpDetail;
  // Builds plain text so that a failed comparison shows the differing line. Enums are cast to int,
  // so a value appears as its number.
  std::ostringstream s;
  s << "theme " << Txt(B.Theme().MajorFont()) << Txt(B.Theme().MinorFont());
  for (uint32_t c : B.Theme().Colors()) s << ' ' << c;
  s << "\nprotected " << B.StructureProtected() << '\n';
  for (const TCellFormat& f : B.StyleSheet().CellXfs()) s << "xf " << Format(f) << '\n';
  for (int32_t i = 0; i < B.PivotCaches().Count(); ++i) {
    const TPivotCache& c = *B.PivotCaches().GetItem(i);
    s << "cache " << c.Id() << ' ' << int(c.SourceKind()) << Txt(c.SourceSheet()) << Rng(c.SourceRange())
      << Txt(c.ConnectionId()) << Texts(c.FieldNames()) << Texts(c.MultiRanges()) << '\n';
  }
  // The counter is included because a loaded workbook must go on numbering where the saved one
  // stopped, or a new cache could get an id already in use.
  s << "next cache id " << B.PivotCaches().NextId() << '\n';
  for (int32_t i = 0; i < B.Connections().Count(); ++i) {
    const TOlapConnection& c = *B.Connections().GetItem(i);
    s << "conn " << Txt(c.Id()) << Txt(c.Provider()) << Txt(c.ConnectionString()) << Txt(c.Catalog()) << Txt(c.Cube())
      << '\n';
  }
  for (const auto& sheet : B.Sheets()) {
    const TSheetSavedView& v = sheet->SavedView();
    s << "view " << v.HasView() << ' ' << v.ActiveCol() << ',' << v.ActiveRow() << ' ' << v.TopLeftCol() << ','
      << v.TopLeftRow() << ' ' << v.TabSelected() << Ranges(v.SelectionRanges()) << '\n';
    const TPageSetup& p = sheet->PageSetup();
    s << "page " << Num(p.GetPaperWidthInches()) << 'x' << Num(p.GetPaperHeightInches()) << ' ' << p.FitToPage()
      << p.FitToWidth() << ',' << p.FitToHeight() << ' ' << p.FirstPageNumber() << p.BlackAndWhite() << p.DraftQuality()
      << ' ' << Num(p.MarginLeft()) << ' ' << Num(p.MarginRight()) << ' ' << Num(p.MarginTop()) << ' '
      << Num(p.MarginBottom()) << ' ' << Num(p.MarginHeader()) << ' ' << Num(p.MarginFooter()) << ' '
      << p.CenterHorizontally() << p.CenterVertically() << Txt(p.Header().Left) << Txt(p.Header().Center)
      << Txt(p.Header().Right) << Txt(p.Footer().Left) << Txt(p.Footer().Center) << Txt(p.Footer().Right) << ' '
      << p.PrintGridlines() << p.PrintHeadings() << int(p.PageOrder()) << int(p.CommentsMode()) << int(p.ErrorsMode())
      << '\n';
    for (const auto& t : sheet->Tables().Items()) s << "table " << Txt(t->Name()) << '\n';
    // Pivot lines hold the options, the filter area and each field in order, so fields that change
    // places also change the text.
    const TSheetPivotTableList& pivots = sheet->PivotTables();
    for (int32_t i = 0; i < pivots.Count(); ++i) {
      const TPivotTable& pt = *pivots.GetItem(i);
      s << "pivot " << pt.RowGrandTotals() << pt.ColGrandTotals() << int(pt.LayoutForm()) << pt.HeaderRowCount()
        << " filters " << Rng(pt.LastFilterArea());
      for (const TPivotFieldRef& f : pt.Fields())
        s << " {" << f.CacheFieldIndex << int(f.Role) << int(f.Agg) << int(f.ShowAs) << Txt(f.CustomName)
          << Txt(f.NumberFormat) << '}';
      s << '\n';
    }
    for (int32_t i = 0; i < sheet->Slicers().Count(); ++i)
      s << "slicer " << int(sheet->Slicers().GetItem(i)->Kind()) << int(sheet->Slicers().GetItem(i)->TimelineLevel())
        << '\n';
  }
  return s.str();
}

// The shared dump comes first and the extra lines follow. Equal texts do not stand in for
// SameDrawings.
inline std::string FullDump(const TWorkbook& B) { return QdvTest::DumpWorkbook(B) + ExtraDump(B); }

// Every drawing and bag equal, sheet by sheet.
inline ::testing::AssertionResult SameDrawings(const TWorkbook& A, const TWorkbook& B) {
  // The counts are checked before the loop, so each index taken from A is also valid in B. The
  // drawing counts below are checked for the same reason.
  if (A.SheetCount() != B.SheetCount()) return ::testing::AssertionFailure() << "sheet counts differ";
  for (int32_t s = 0; s < A.SheetCount(); ++s) {
    const TSheetDrawingList& a = A.GetSheet(s)->Drawings();
    const TSheetDrawingList& b = B.GetSheet(s)->Drawings();
    if (a.Count() != b.Count()) return ::testing::AssertionFailure() << "drawing counts differ on sheet " << s;
    for (int32_t i = 0; i < a.Count(); ++i)
      if (!DrawingsEqual(*a.GetItem(i), *b.GetItem(i)))
        return ::testing::AssertionFailure() << "drawing " << i << " of sheet " << s << " differs";
    // The bag belongs to the list and not to a single drawing, so it is compared once per sheet.
    if (!BagsEqual(a.Bag(), b.Bag())) return ::testing::AssertionFailure() << "bags differ on sheet " << s;
  }
  return ::testing::AssertionSuccess();
}

inline std::string SaveToString(const TWorkbook& B) {
  std::ostringstream out;
  TQdvIO::SaveToStream(B, out);
  return out.str();
}

// Passes no message list, so a test that wants to see what the reader reports has to call
// LoadFromStream itself.
inline void LoadFromString(TWorkbook& B, const std::string& AText) {
  std::istringstream in(AText);
  TQdvIO::LoadFromStream(B, in);
}

}  // namespace QdvNativeSamples
