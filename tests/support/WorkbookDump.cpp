// The workbook dump, compiled once with the libraries' optimisation: the suites that compare
// large workbooks spend most of their time here.
#include "WorkbookDump.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Strings.hpp"

namespace QdvTest {

namespace DumpDetail {

using namespace Quadrivon;

// The quotes keep an empty text visible as "" and show blanks at either end.
std::string Txt(std::u16string_view AText) { return '"' + Utf16ToUtf8(AText) + '"'; }
// Columns come before rows, as numbers: A1:C6 gives [1,1:3,6].
std::string Rng(const TCellRange& R) {
  std::ostringstream s;
  s << '[' << R.StartCol << ',' << R.StartRow << ':' << R.EndCol << ',' << R.EndRow << ']';
  return s.str();
}
std::string Addr(const TCellAddress& A) { return '(' + std::to_string(A.Col) + ',' + std::to_string(A.Row) + ')'; }
// Seventeen significant digits tell any two different finite doubles apart, so a change in the
// last bit still shows: 0.1 gives 0.10000000000000001 while 1.5 stays 1.5.
std::string Num(double AValue) {
  // What an ostream at precision 17 writes, without building one per number.
  char text[40];
  // The longest result has 24 characters (sign, digit, point, 16 digits, e, sign, three exponent
  // digits), so it fits the buffer and n is the true length.
  const int n = std::snprintf(text, sizeof text, "%.17g", AValue);
  return std::string(text, size_t(n));
}
// Each item ends with a comma, the last one too, so an empty list {} differs from a list holding
// one empty text {"",}.
std::string Texts(const std::vector<std::u16string>& AItems) {
  std::string s = "{";
  for (const auto& t : AItems) s += Txt(t) + ',';
  return s + '}';
}
// The brackets of Rng separate the ranges. The order counts: the same ranges listed another way
// round give another dump.
std::string Ranges(const std::vector<TCellRange>& AItems) {
  std::string s;
  for (const auto& r : AItems) s += Rng(r);
  return s;
}

// Number, text, formula, boolean and error code are written whatever Kind says, so a text left
// behind in a number value makes two dumps differ.
std::string Value(const TCellValue& V) {
  std::string s = "k" + std::to_string(int(V.Kind)) + " e" + std::to_string(int(V.ErrorCode)) + " b" +
                  (V.BooleanValue ? '1' : '0') + " n" + Num(V.Number) + " t";
  s += Txt(V.Text.View());
  s += " f";
  s += Txt(V.Formula.View());
  return s;
}
// The stored members are written without resolving the theme, so a theme colour and a fixed colour
// differ even if they would look the same.
std::string Color(const TColorRef& C) {
  return std::to_string(C.ARGB) + '/' + std::to_string(C.ThemeIndex) + '/' + Num(C.Tint);
}
// Flags and enum numbers run together, with booleans as 0 or 1: bold alone, with zero for
// underline and script, gives 10000.
std::string Font(const TCellFontInfo& F) {
  std::ostringstream s;
  s << Txt(F.Name) << ' ' << Num(F.Size) << ' ' << F.Bold << F.Italic << int(F.Underline) << F.Strikethrough
    << int(F.Script) << ' ' << Color(F.Color);
  return s.str();
}
std::string Border(const TBorderSide& B) { return std::to_string(int(B.Style)) + ':' + Color(B.Color); }
// Fields are told apart by their place in the text, and a new member of the format takes part in
// comparisons only once it is written here.
std::string Format(const TCellFormat& F) {
  std::ostringstream s;
  const TCellAlignmentInfo& a = F.Alignment;
  s << "font{" << Font(F.Font) << "} fill{" << F.Fill.PatternType << ' ' << Color(F.Fill.ForegroundColor) << ' '
    << Color(F.Fill.BackgroundColor) << ' ' << F.Fill.GradientAngle << "} border{" << Border(F.Border.Left) << ' '
    << Border(F.Border.Top) << ' ' << Border(F.Border.Right) << ' ' << Border(F.Border.Bottom) << ' '
    << Border(F.Border.Diagonal) << ' ' << F.Border.DiagonalUp << F.Border.DiagonalDown << "} align{"
    << int(a.Horizontal) << int(a.Vertical) << a.WrapText << a.ShrinkToFit << ' ' << a.Indent << ' ' << a.TextRotation
    << ' ' << int(a.ReadingOrder) << ' ' << Num(a.MarginLeftCm) << ' ' << Num(a.MarginRightCm) << ' '
    << Num(a.PaddingLeftCm) << ' ' << Num(a.PaddingRightCm) << "} nf" << Txt(F.NumberFormat) << ' ' << F.Locked
    << F.Hidden;
  return s.str();
}
// Runs once per cell, so a cell with nothing but a value and a style returns early, before a
// stream is built. What FormatOverride or CachedValue holds while its flag is off is not written
// and does not count as a difference.
std::string Cell(const TCell& C) {
  std::string plain = Value(C.Value) + " style" + std::to_string(C.StyleIndex);
  const TSparklineData& k = C.Sparkline;
  // Looks at the sparkline's data as well as its kind, so values left behind under spkNone still
  // reach the dump instead of taking the short way out.
  const bool spark = k.Kind != spkNone || !k.Values.empty() || k.Value != 0 || k.MaxVal != 0 || k.Color != 0;
  if (!C.HasFormatOverride && C.RichText.empty() && !C.HasCachedValue && !spark) return plain;
  std::ostringstream s;
  s << plain;
  if (C.HasFormatOverride) s << " own{" << Format(C.FormatOverride) << '}';
  for (const TRichTextRun& r : C.RichText) s << " run{" << Txt(r.Text) << ' ' << Font(r.Font) << '}';
  if (C.HasCachedValue) s << " cached{" << Value(C.CachedValue) << '}';
  if (spark) {
    s << " spark{" << int(k.Kind) << ' ' << Num(k.Value) << ' ' << Num(k.MaxVal) << ' ' << k.Color;
    for (double v : k.Values) s << ' ' << Num(v);
    s << '}';
  }
  return s.str();
}

// Lines follow the map's own iteration order. Keys and values are streamed as they are, so this
// suits flags and levels; sizes go through Num in Sizing.
template <class TMap>
void MapLines(std::ostringstream& S, const char* AName, const TMap& AMap) {
  for (const auto& [key, value] : AMap) S << "  " << AName << ' ' << key << '=' << value << '\n';
}

void Sizing(std::ostringstream& S, const TRowColSizing& Z) {
  S << "  sizes default " << Num(Z.DefaultColWidth()) << ' ' << Num(Z.DefaultRowHeight()) << ' '
    << Num(Z.MaxDigitWidth()) << ' ' << Z.OutlineSummaryBelow() << Z.OutlineSummaryRight() << '\n';
  // Plain streaming would round to six significant digits and print 8.4300001 and 8.43 alike,
  // which is why sizes use Num.
  for (const auto& [k, v] : Z.ColWidths()) S << "  colwidth " << k << '=' << Num(v) << '\n';
  for (const auto& [k, v] : Z.RowHeights()) S << "  rowheight " << k << '=' << Num(v) << '\n';
  MapLines(S, "hiddencol", Z.HiddenCols());
  MapLines(S, "hiddenrow", Z.HiddenRows());
  MapLines(S, "rowlevel", Z.RowOutlineLevels());
  MapLines(S, "rowcollapsed", Z.RowCollapsed());
  MapLines(S, "collevel", Z.ColOutlineLevels());
  MapLines(S, "colcollapsed", Z.ColCollapsed());
}

// Serves both a drawing's own series and those of its subplots. Values are written in full after
// their count, categories by their count alone.
std::string Series(const TSheetChartSeries& R) {
  std::ostringstream s;
  s << Txt(R.Title) << " v" << Txt(R.ValuesFormula) << " c" << Txt(R.CategoriesFormula) << " x" << Txt(R.XValuesFormula)
    << " z" << Txt(R.SizesFormula) << " n" << R.Values.size() << '/' << R.Categories.size() << " kind"
    << int(R.PlotKind) << " idx" << R.Idx << '/' << R.Order;
  for (double v : R.Values) s << ' ' << Num(v);
  return s.str();
}

// Cell anchors, extents and absolute positions are all written whatever the anchor's kind, so a
// leftover in an unused one shows. A picture is represented by its number of bytes.
void Drawings(std::ostringstream& S, const TSheetDrawingList& L) {
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TSheetDrawing& d = *L.GetItem(i);
    const TDrawingAnchor& a = d.Anchor;
    S << "  drawing " << i << " kind" << int(d.Kind) << ' ' << Txt(d.Name) << " anchor" << int(a.Kind) << ' '
      << a.FromCol << ',' << a.FromRow << '+' << a.FromColOffEmu << ',' << a.FromRowOffEmu << ' ' << a.ToCol << ','
      << a.ToRow << '+' << a.ToColOffEmu << ',' << a.ToRowOffEmu << " ext" << a.ExtCxEmu << ',' << a.ExtCyEmu << " pos"
      << a.PosXEmu << ',' << a.PosYEmu << " title" << Txt(d.Title) << " chart" << int(d.ChartType) << d.ChartIs3D
      << d.Stacked << " legend" << d.ShowLegend << int(d.LegendPos) << " hidden" << d.Hidden << " z" << d.ZOrder
      << " image" << d.ImageBytes().size() << " text" << Txt(d.Text) << '\n';
    // Three spaces mark the drawing's own series and four those of a subplot, so a series that
    // moves between the two changes its line.
    for (const TSheetChartSeries& r : d.Series()) S << "   series " << Series(r) << '\n';
    for (const TSheetChartSubplot& p : d.Subplots()) {
      S << "   subplot " << int(p.ChartType) << '\n';
      for (const TSheetChartSeries& r : p.Series) S << "    series " << Series(r) << '\n';
    }
  }
}

// Used for each table's filter and for the sheet's own. Both carry the same label, so the place in
// the dump tells them apart: a table's filter follows directly after its table line. An inactive
// filter is written too.
void Filter(std::ostringstream& S, const TSheetAutoFilter& F) {
  S << "  autofilter " << F.Active() << ' ' << Rng(F.Range()) << (F.HasForeignCriteria() ? " foreign" : "") << '\n';
  // The map key and the column stored in the entry are both written, so a mismatch between them
  // shows. Key 2 with Col 2 and Active set begins "2 21".
  for (const auto& [col, f] : F.Columns())
    S << "   column " << col << ' ' << f.Col << f.Active << ' ' << Texts(f.Values) << ' ' << Txt(f.Contains) << ' '
      << f.MatchCase << f.ExcludeBlanks << f.HiddenButton << '\n';
}

void Tables(std::ostringstream& S, const TSheetTableList& L) {
  for (const auto& t : L.Items()) {
    S << "  table " << Txt(t->Name()) << ' ' << Txt(t->DisplayName()) << ' ' << Rng(t->Ref()) << ' '
      << t->HasHeaderRow() << t->HasTotalsRow() << t->ShowAutoFilter() << t->ShowRowStripes() << t->ShowColumnStripes()
      << ' ' << Txt(t->StyleName()) << ' ' << Texts(t->ColumnNames()) << '\n';
    Filter(S, t->Filter());
  }
}

void Pivots(std::ostringstream& S, const TSheetPivotTableList& L) {
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TPivotTable& p = *L.GetItem(i);
    S << "  pivot " << Txt(p.Name()) << " cache" << p.CacheId() << " dest" << Addr(p.Dest()) << " body"
      << Rng(p.LastBody()) << " fields" << p.Fields().size() << " sort" << p.SortFieldIndex() << '/'
      << p.SortValueOrdinal() << p.SortAscending() << " style" << Txt(p.StyleName());
    // Filter selections are appended to the pivot's line, so the line break has to wait until
    // after this loop.
    for (const auto& [field, items] : p.FilterSelections()) S << " filter" << field << Texts(items);
    S << '\n';
  }
}

// Selected items and pivot names keep their stored order, so the same selection made in another
// order reads as a difference.
void Slicers(std::ostringstream& S, const TSheetSlicerList& L) {
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TSheetSlicer& s = *L.GetItem(i);
    S << "  slicer " << Txt(s.Name()) << " cache" << s.CacheId() << " field" << s.FieldIndex() << " at"
      << Addr(s.Anchor()) << ' ' << s.WidthCols() << 'x' << s.HeightRows() << " sel" << Texts(s.Selected()) << " pivots"
      << Texts(s.PivotNames()) << '\n';
  }
}

// Rules are numbered by their place in the list, not by a printed index: swapping two of them
// swaps their lines and shows as a difference.
void Rules(std::ostringstream& S, const TWorksheet& W) {
  const TDataValidationList& v = W.Validations();
  for (int32_t i = 0; i < v.Count(); ++i) {
    const TDataValidationRule r = v.GetRule(i);
    S << "  validation " << Txt(r.Name) << ' ' << Ranges(r.Ranges) << " type" << int(r.ValidationType) << " op"
      << int(r.Operator_) << ' ' << Txt(r.Formula1) << ' ' << Txt(r.Formula2) << ' ' << r.AllowBlank
      << r.ShowInputMessage << r.ShowErrorMessage << int(r.ErrorStyle) << ' ' << Txt(r.PromptTitle) << Txt(r.Prompt)
      << Txt(r.ErrorTitle) << Txt(r.Error) << '\n';
  }
  const TConditionalFormatList& c = W.ConditionalFormats();
  for (int32_t i = 0; i < c.Count(); ++i) {
    const TConditionalFormatRule r = c.GetRule(i);
    // Each Has flag stands beside its value, so bold left unset (00) differs from bold explicitly
    // turned off (10).
    S << "  condformat " << Ranges(r.Ranges) << " op" << int(r.Operator_) << ' ' << Txt(r.Formula1) << ' '
      << Txt(r.Formula2) << ' ' << r.StopIfTrue << r.HasFill << r.HasFontColor << r.HasBold << r.Bold << r.HasItalic
      << r.Italic << ' ' << Color(r.FontColor) << ' ' << r.Fill.PatternType << Color(r.Fill.ForegroundColor) << ' '
      << Color(r.Fill.BackgroundColor) << ' ' << r.Fill.GradientAngle << " other" << Txt(r.OtherType)
      << Txt(r.OtherAttributes) << Txt(r.OtherContent) << '\n';
  }
}

// The ranges are written even when their Has flags are off, so a range left behind by a cleared
// print area still counts.
void Page(std::ostringstream& S, const TPageSetup& P) {
  S << "  page " << int(P.Orientation()) << ' ' << int(P.PaperSize()) << ' ' << P.ScalePercent() << " area"
    << P.HasPrintArea() << Rng(P.PrintArea()) << " titles" << P.HasTitleRows() << Rng(P.TitleRows()) << P.HasTitleCols()
    << Rng(P.TitleCols()) << " breaks";
  for (int32_t b : P.RowBreaks()) S << " r" << b;
  for (int32_t b : P.ColBreaks()) S << " c" << b;
  S << '\n';
}

void Sheet(std::ostringstream& S, const TWorksheet& W) {
  S << "sheet " << Txt(W.Name()) << " vis" << int(W.Visibility()) << " flags" << W.ShowGridLines() << W.ShowHeaders()
    << W.ShowFormulas() << W.ShowZeros() << W.R1C1() << W.RightToLeft() << W.Protected() << " frozen" << W.FrozenRows()
    << ',' << W.FrozenCols() << " zoom" << W.Zoom() << '\n';
  for (const auto& [name, value] : W.ProtectionOptions())
    S << "  protection " << Txt(name) << '=' << Txt(value) << '\n';
  for (const auto& [key, local] : W.LocalNames())
    S << "  localname " << Txt(key) << ' ' << Txt(local.Name) << ' ' << Txt(local.Formula) << ' ' << local.Hidden
      << '\n';
  // One buffer serves all cells and keeps its capacity, which saves an allocation per line on
  // large sheets.
  std::string line;
  // Cell lines come in the order ForEachCell visits them, so comparing two dumps relies on equal
  // sheets being visited in the same order.
  W.ForEachCell([&S, &line](const TCellAddress& A, const TCell& C) {
    line.assign("  cell ").append(Addr(A)).append(1, ' ').append(Cell(C)).append(1, '\n');
    S.write(line.data(), std::streamsize(line.size()));
  });
  for (const TMergedRange& m : W.Merges().Items()) S << "  merge " << Rng(m.AsRange()) << '\n';
  for (const auto& [key, spill] : W.Spills().Items()) {
    S << "  spill " << Rng(spill.AsRange());
    for (const TCellValue& v : spill.Values) S << " {" << Value(v) << '}';
    S << '\n';
  }
  Sizing(S, W.Sizing());
  Tables(S, W.Tables());
  Pivots(S, W.PivotTables());
  Slicers(S, W.Slicers());
  Drawings(S, W.Drawings());
  Rules(S, W);
  for (const std::u16string& key : W.Comments().GetKeys()) {
    // Declared inside the loop so that nothing carries over from one comment to the next.
    TCellComment c;
    W.Comments().GetCommentByKey(key, c);
    S << "  comment " << Txt(key) << ' ' << Txt(c.Author) << ' ' << Txt(c.Text) << '\n';
  }
  Filter(S, W.AutoFilter());
  for (const auto& [key, target] : W.Hyperlinks()) S << "  link " << Txt(key) << ' ' << Txt(target) << '\n';
  Page(S, W.PageSetup());
}

}  // namespace DumpDetail

// The whole workbook as text; equal dumps mean equal workbooks for every member listed above.
std::string DumpWorkbook(const Quadrivon::TWorkbook& ABook) {
  std::ostringstream s;
  s << "sheets " << ABook.SheetCount() << " active " << ABook.ActiveSheetIndex() << '\n';
  for (const auto& [name, formula] : ABook.NamedFormulas())
    s << "name " << DumpDetail::Txt(name) << ' ' << DumpDetail::Txt(formula) << ' ' << ABook.IsNameHidden(name) << '\n';
  s << "structure " << ABook.StructureProtected() << '\n';
  for (const auto& [name, value] : ABook.ProtectionOptions())
    s << "protection " << DumpDetail::Txt(name) << '=' << DumpDetail::Txt(value) << '\n';
  // Links are reduced to the sizes of both parts and a hash of the XML. std::hash promises equal
  // results only within one run of a program, so compare dumps made in the same process and do not
  // store them as expected text.
  for (const Quadrivon::TExternalLinkPart& link : ABook.ExternalLinks())
    s << "link " << link.Xml.size() << ' ' << link.RelsXml.size() << ' '
      << std::hash<std::string_view>()(
             std::string_view(reinterpret_cast<const char*>(link.Xml.data()), link.Xml.size()))
      << '\n';
  for (const auto& sheet : ABook.Sheets()) DumpDetail::Sheet(s, *sheet);
  return s.str();
}

// For dumps too large to compare as whole strings (a failing EXPECT_EQ would diff megabytes): the
// first line where A and B differ, with its number, or empty when they are equal.
std::string FirstDifference(std::string_view A, std::string_view B) {
  std::size_t line = 1, at = 0;
  while (at < A.size() || at < B.size()) {
    // find gives npos when no line break is left, and min turns that into the text's end, so a
    // last line without a break is compared too.
    const std::size_t endA = std::min(A.find('\n', at), A.size()), endB = std::min(B.find('\n', at), B.size());
    // After a last line without a break the offset is one past the size, where substr would throw;
    // the test avoids that and puts "<end>" for the text that ran out.
    const std::string_view a = at < A.size() ? A.substr(at, endA - at) : std::string_view("<end>");
    const std::string_view b = at < B.size() ? B.substr(at, endB - at) : std::string_view("<end>");
    // Comparing the ends as well tells a text that has run out from one whose line really reads
    // "<end>". Each quoted line is cut to 300 characters to keep the message short.
    if (a != b || endA != endB)
      return "line " + std::to_string(line) + ":\n  " + std::string(a.substr(0, 300)) + "\n  " +
             std::string(b.substr(0, 300));
    at = endA + 1;
    ++line;
  }
  return "";
}

}  // namespace QdvTest
