#include "Quadrivon.IO.Xlsx.Worksheet.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xlsx.KeptParts.hpp"
#include "Quadrivon.IO.Xlsx.SheetParts.hpp"
#include "Quadrivon.IO.Xlsx.Worksheet.Internal.hpp"
#include "Quadrivon.OrderedWork.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

// A count of frozen rows or columns from a split position, kept inside the sheet.
int32_t SplitCount(TXmlNode APane, std::u16string_view AName, int32_t ALimit) {
  const double v = XlsxAttrFloat(APane, AName, 0);
  if (!(v > 0)) return 0;
  return v >= ALimit ? ALimit : static_cast<int32_t>(std::trunc(v));
}

void ReadSheetView(TXmlNode AView, TWorksheet& ASheet) {
  auto flag = [&](std::u16string_view AName, bool ACurrent) {
    if (!HasAttr(AView, Utf16ToUtf8(AName))) return ACurrent;
    const std::u16string v = XlsxAttr(AView, AName, u"");
    return !(v == u"0" || SameTextAscii(v, u"false"));
  };
  ASheet.SetShowGridLines(flag(u"showGridLines", ASheet.ShowGridLines()));
  ASheet.SetShowHeaders(flag(u"showRowColHeaders", ASheet.ShowHeaders()));
  if (HasAttr(AView, "zoomScale")) ASheet.SetZoom(XlsxAttrInt(AView, u"zoomScale", ASheet.Zoom()));
  if (HasAttr(AView, "rightToLeft")) ASheet.SetRightToLeft(AttrIsTrue(AView, u"rightToLeft"));
  const bool tabSelected = AttrIsTrue(AView, u"tabSelected");
  TSheetSavedView& saved = ASheet.SavedView();
  if (tabSelected) saved.SetTabSelected(true);
  const std::u16string mode = XlsxAttr(AView, u"view", u"");
  if (SameTextAscii(mode, u"pageLayout")) saved.SetViewMode(svmPageLayout);
  else if (SameTextAscii(mode, u"pageBreakPreview")) saved.SetViewMode(svmPageBreakPreview);
  // The view's first shown cell; a frozen pane's own first cell stands in for it, as the writer
  // keeps them.
  TCellAddress topLeft;
  if (HasAttr(AView, "topLeftCell")) topLeft = TCellAddress::FromA1(XlsxAttr(AView, u"topLeftCell", u""));
  if (TXmlNode pane = XlsxFindChild(AView, u"pane")) {
    const std::u16string state = XlsxAttr(pane, u"state", u"");
    const TCellAddress paneTopLeft =
        HasAttr(pane, "topLeftCell") ? TCellAddress::FromA1(XlsxAttr(pane, u"topLeftCell", u"")) : TCellAddress();
    if (SameTextAscii(state, u"frozen") || SameTextAscii(state, u"frozenSplit")) {
      if (HasAttr(pane, "topLeftCell")) topLeft = paneTopLeft;
      ASheet.SetFrozenCols(SplitCount(pane, u"xSplit", MaxColumns));
      ASheet.SetFrozenRows(SplitCount(pane, u"ySplit", MaxRows));
    } else {
      // A plain split (the state's default): its position in twentieths of a point. A negative
      // or unreadable position is no split that way.
      TSheetSplit split;
      const auto position = [&](std::u16string_view AName) {
        const double v = XlsxAttrFloat(pane, AName, 0);
        return std::isfinite(v) && v > 0 ? std::min(v, 1.0e9) : 0.0;
      };
      split.X = position(u"xSplit");
      split.Y = position(u"ySplit");
      if (paneTopLeft.Col >= 1 && paneTopLeft.Row >= 1 && paneTopLeft.Col <= MaxColumns && paneTopLeft.Row <= MaxRows) {
        split.TopLeftCol = paneTopLeft.Col;
        split.TopLeftRow = paneTopLeft.Row;
      }
      const std::u16string activePane = XlsxAttr(pane, u"activePane", u"");
      for (std::u16string_view known : {u"bottomRight", u"topRight", u"bottomLeft", u"topLeft"})
        if (SameTextAscii(activePane, known)) split.ActivePane = known;
      if (split.Active()) saved.SetSplit(split);
    }
  }
  std::vector<TCellRange> ranges;
  TCellAddress active;
  ForEachChildNamed(AView, "selection", [&](TXmlNode ASelection) {
    if (HasAttr(ASelection, "sqref")) ranges = TSheetSavedView::ParseSqref(XlsxAttr(ASelection, u"sqref", u""));
    if (HasAttr(ASelection, "activeCell")) active = TCellAddress::FromA1(XlsxAttr(ASelection, u"activeCell", u""));
  });
  if (active.Col < 1 || active.Row < 1)
    active = ranges.empty() ? TCellAddress::Create(1, 1) : TCellAddress::Create(ranges[0].StartCol, ranges[0].StartRow);
  if (ranges.empty() && topLeft.Col < 1 && topLeft.Row < 1 && !tabSelected) return;
  saved.AssignFrom(ranges, active.Col, active.Row, topLeft.Col, topLeft.Row, saved.TabSelected());
}

void ReadSheetProperties(TXmlNode ARoot, TWorksheet& ASheet, TXlsxPalette APalette) {
  const TXmlNode properties = XlsxFindChild(ARoot, u"sheetPr");
  if (HasAttr(properties, "enableFormatConditionsCalculation"))
    ASheet.SetFormatConditionsCalculated(AttrIsTrue(properties, u"enableFormatConditionsCalculation"));
  if (const TXmlNode tab = XlsxFindChild(properties, u"tabColor")) ASheet.SetTabColor(XlsxParseColor(tab, APalette));
  const TXmlNode outline = XlsxFindChild(properties, u"outlinePr");
  if (!outline) return;
  auto summary = [&](std::u16string_view AName) {
    const std::u16string v = AsciiLowerCase(XlsxAttr(outline, AName, u"true"));
    return !(v == u"0" || v == u"false" || v == u"off");
  };
  ASheet.Sizing().SetOutlineSummaryBelow(summary(u"summaryBelow"));
  ASheet.Sizing().SetOutlineSummaryRight(summary(u"summaryRight"));
}

void ReadDefaultSizes(TXmlNode ARoot, TWorksheet& ASheet, std::vector<std::string>* AMessages) {
  const TXmlNode format = XlsxFindChild(ARoot, u"sheetFormatPr");
  ASheet.Sizing().SetFileLackedDefaults(!format);
  if (!format) return;
  // A size below 0 is read as 0, and said so.
  const auto size = [&](const char* AName, double ADefault, double AMax, const char* AWhat) {
    const double given = XlsxAttrFloat(format, Utf8ToUtf16(AName), ADefault);
    const double held = ClampReadSize(given, ADefault, AMax);
    if (given < 0 && AMessages)
      AMessages->push_back("Sheet \"" + Utf16ToUtf8(ASheet.Name()) + "\": the default " + AWhat + " " +
                           Utf16ToUtf8(XlsxAttr(format, Utf8ToUtf16(AName), u"")) + " is negative; it is set to 0");
    return held;
  };
  if (HasAttr(format, "defaultColWidth"))
    ASheet.Sizing().SetDefaultColWidth(size("defaultColWidth", 8.43, MaxColWidthChars, "column width"));
  // Without a default width of its own the sheet's default follows its base width.
  if (HasAttr(format, "baseColWidth"))
    ASheet.Sizing().SetBaseColWidth(XlsxAttrInt(format, u"baseColWidth", 8), !HasAttr(format, "defaultColWidth"));
  if (HasAttr(format, "defaultRowHeight"))
    ASheet.Sizing().SetDefaultRowHeight(size("defaultRowHeight", 15.0, MaxRowHeightPt, "row height"));
  // Rows hidden by default: only the rows the part lists, and does not hide, show.
  if (AttrIsTrue(format, u"zeroHeight")) ASheet.Sizing().SetRowsHiddenByDefault(true);
}

// The columns that the spans read so far gave, as disjoint ranges, to find spans that overlap.
class TColumnSpansSeen {
 public:
  // Records a span; true when it shares a column with one recorded before.
  bool Add(int32_t AFirst, int32_t ALast) {
    auto it = FRanges.upper_bound(AFirst);
    if (it != FRanges.begin() && std::prev(it)->second >= AFirst) --it;
    bool overlaps = false;
    int32_t first = AFirst, last = ALast;
    while (it != FRanges.end() && it->first <= ALast) {
      overlaps = true;
      first = std::min(first, it->first);
      last = std::max(last, it->second);
      it = FRanges.erase(it);
    }
    FRanges.emplace(first, last);
    return overlaps;
  }

 private:
  std::map<int32_t, int32_t> FRanges;  // first column to last column
};

// Spans are cut to the sheet: max="2147483647" means every column, not two billion of them. A
// part that keeps widening whole ranges is read until a million columns have been set. A span
// without a width keeps the sheet's default width; its style and best-fit mark are kept as one run.
// Reversed spans are left out, spans that overlap earlier ones win for the shared columns, and a
// style the style sheet does not have reads as the default format; each is said once per sheet.
void ReadColumns(TXmlNode ARoot, TWorksheet& ASheet, int32_t AStyleCount, std::vector<std::string>* AMessages) {
  TRowColSizing& sizing = ASheet.Sizing();
  int64_t budget = 1'000'000;
  int32_t reversed = 0, beyond = 0, overlapping = 0, strayStyles = 0;
  TColumnSpansSeen seen;
  std::vector<TColumnFormatRun> formats;  // settled once, after the last span
  for (TXmlNode col : XlsxFindChild(ARoot, u"cols").children()) {
    if (col.type() != pugi::node_element) continue;
    const int32_t min = XlsxAttrInt(col, u"min", 1);
    const int32_t max = XlsxAttrInt(col, u"max", min);
    if (max < min) {
      ++reversed;
      continue;
    }
    const int32_t first = std::max(min, 1);
    const int32_t last = std::min(max, MaxColumns);
    if (max > MaxColumns) ++beyond;
    if (last < first) continue;
    if ((budget -= last - first + 1) < 0) break;
    if (seen.Add(first, last)) ++overlapping;
    int32_t style = XlsxAttrInt(col, u"style", 0);
    if (style < 0 || style >= AStyleCount) {
      ++strayStyles;
      style = 0;
    }
    formats.push_back({first, last, style, AttrIsTrue(col, u"bestFit")});
    const bool hasWidth = HasAttr(col, "width");
    const double width = ClampReadSize(XlsxAttrFloat(col, u"width", 8.43), 8.43, MaxColWidthChars);
    const bool hidden = AttrIsTrue(col, u"hidden");
    const int32_t level = XlsxAttrInt(col, u"outlineLevel", 0);
    const bool collapsed = AttrIsTrue(col, u"collapsed");
    for (int32_t c = first; c <= last; ++c) {
      if (hasWidth) sizing.SetColWidthChars(c, width);
      if (hidden) sizing.SetColHidden(c, true);
      if (level > 0) sizing.SetColOutlineLevel(c, level);
      if (collapsed) sizing.SetColCollapsed(c, true);
    }
  }
  sizing.SetColumnFormats(formats);
  if (!AMessages) return;
  const std::string sheet = "Sheet \"" + Utf16ToUtf8(ASheet.Name()) + "\": ";
  if (reversed > 0)
    AMessages->push_back(sheet + std::to_string(reversed) + " column spans end before they start; they are left out");
  if (beyond > 0)
    AMessages->push_back(sheet + std::to_string(beyond) + " column spans reach past column " +
                         std::to_string(MaxColumns) + "; the columns past it are left out");
  if (overlapping > 0)
    AMessages->push_back(sheet + std::to_string(overlapping) +
                         " column spans overlap earlier ones; the later span is taken for the shared columns");
  if (strayStyles > 0)
    AMessages->push_back(sheet + std::to_string(strayStyles) +
                         " column spans name a style the workbook does not have; they take the default format");
  if (budget < 0)
    AMessages->push_back(sheet + "the column spans give more than a million columns; the rest are left out");
}

// Ranges with a corner outside the sheet are left out: the model never holds such a merge.
void ReadMerges(TXmlNode ARoot, TWorksheet& ASheet) {
  ForEachChildNamed(XlsxFindChild(ARoot, u"mergeCells"), "mergeCell", [&](TXmlNode AMerge) {
    const std::u16string ref = XlsxAttr(AMerge, u"ref", u"");
    if (ref.empty()) return;
    const std::size_t colon = ref.find(u':');
    const TCellAddress a = TCellAddress::FromA1(std::u16string_view(ref).substr(0, colon));
    const TCellAddress b =
        colon == std::u16string::npos ? a : TCellAddress::FromA1(std::u16string_view(ref).substr(colon + 1));
    if (a.IsValid() && b.IsValid()) ASheet.Merges().Add(TMergedRange::Create(a.Col, a.Row, b.Col, b.Row));
  });
  ASheet.Merges().DropOverlapping();  // overlapping merges cannot both be shown
}

void ReadAutoFilter(TXmlNode ARoot, TWorksheet& ASheet, std::vector<std::string>* AMessages,
                    const std::vector<TXlsxDxf>* ADxfs) {
  const TXmlNode node = XlsxFindChild(ARoot, u"autoFilter");
  const std::u16string ref = XlsxAttr(node, u"ref", u"");
  if (ref.empty()) return;
  const TCellRange range = TCellRange::FromA1(ref).Normalize();
  TSheetAutoFilter& filter = ASheet.AutoFilter();
  filter.Enable(range);
  ReadFilterColumns(node, range, filter, AMessages, "Sheet \"" + Utf16ToUtf8(ASheet.Name()) + '"', ADxfs);
}

// The flag from "sheet"; every other attribute, the password hash among them, kept as written.
void ReadSheetProtection(TXmlNode ARoot, TWorksheet& ASheet) {
  const TXmlNode protection = XlsxFindChild(ARoot, u"sheetProtection");
  if (!protection) return;
  TProtectionOptions options;
  for (TXmlAttribute a : protection.attributes()) {
    const std::u16string name = Utf8ToUtf16(a.name());
    if (SameTextAscii(name, u"sheet")) continue;
    options.emplace_back(name, Utf8ToUtf16(a.value()));
  }
  ASheet.SetProtected(AttrIsTrue(protection, u"sheet"));
  ASheet.SetProtectionOptions(std::move(options));
}

// Everything of the part but its cells, in the order the sheet wants it.
// ASizesRead and AColumnsRead: the default sizes and the columns were read before the cells
// (ReadSizesBeforeCells), and are not read again.
void ReadSheetElements(TXmlNode ARoot, TWorksheet& ASheet, const TXlsxRelationshipMap& ARelationships,
                       const std::vector<TXlsxDxf>* ADxfs, const TQuadrivonStyleSheet& AStyles,
                       std::vector<std::string>* AMessages, bool ASizesRead, bool AColumnsRead) {
  const auto styleCount = static_cast<int32_t>(AStyles.CellXfs().size());
  ForEachChildNamed(XlsxFindChild(ARoot, u"sheetViews"), "sheetView",
                    [&](TXmlNode AView) { ReadSheetView(AView, ASheet); });
  ASheet.SavedView().SetFileLackedView(!XlsxFindChild(XlsxFindChild(ARoot, u"sheetViews"), u"sheetView"));
  ReadSheetProperties(ARoot, ASheet, AStyles.IndexedColors());
  if (!ASizesRead) ReadDefaultSizes(ARoot, ASheet, AMessages);
  if (!AColumnsRead) ReadColumns(ARoot, ASheet, styleCount, AMessages);
  ReadMerges(ARoot, ASheet);
  ReadDataValidations(ARoot, ASheet);
  ReadPageSetup(ARoot, ASheet);
  ReadHyperlinks(ARoot, ASheet, ARelationships);
  ReadAutoFilter(ARoot, ASheet, AMessages, ADxfs);
  ReadSheetProtection(ARoot, ASheet);
  static const std::vector<TXlsxDxf> NoDxfs;
  ReadConditionalFormats(ARoot, ADxfs ? *ADxfs : NoDxfs, ASheet.ConditionalFormats());
  ReadXlsxKeptSheetElements(ARoot, ASheet.KeptParts());
}

constexpr std::size_t MaxSheetElementsBytes = std::size_t(64) << 20;

// The default sizes and the columns that stand before the cells, as the format orders them, are
// read before the cells: a row's height is then taken against the sheet's own default height, and
// an empty cell of the default format knows whether its column has a format. ASheetRest: the
// part's elements so far, closed with ARootEnd. Says which of the two it read.
void ReadSizesBeforeCells(const std::string& ASheetRest, const std::string& ARootEnd, TWorksheet& ASheet,
                          int32_t AStyleCount, std::vector<std::string>* AMessages, bool& ASizesRead,
                          bool& AColumnsRead) {
  if (ASheetRest.find("sheetFormatPr") == std::string::npos && ASheetRest.find("cols") == std::string::npos) return;
  const TXmlDocument doc = LoadXmlDocument(std::string_view(ASheetRest + ARootEnd));
  const TXmlNode root = doc->document_element();
  if (XlsxFindChild(root, u"sheetFormatPr")) {
    ReadDefaultSizes(root, ASheet, AMessages);
    ASizesRead = true;
  }
  if (XlsxFindChild(root, u"cols")) {
    ReadColumns(root, ASheet, AStyleCount, AMessages);
    AColumnsRead = true;
  }
}

std::string EndTagFor(std::string_view AName) { return "</" + std::string(AName) + ">"; }

}  // namespace

void ReadWorksheetPart(const TXmlScanner::TSource& ASource, TWorksheet& ASheet, const TSharedStringTable& AStrings,
                       const TQuadrivonStyleSheet& AStyles, const TXlsxRelationshipMap& ARelationships,
                       const std::vector<TXlsxDxf>* ADxfs, const TXlsxCellMetadata* AMetadata,
                       const TRangeNames* ARangeNames, std::vector<std::string>* AMessages) {
  TXmlScanner scanner(ASource);
  TSheetDataReader cells(ASheet, AStrings, AStyles);
  cells.SetMetadata(AMetadata);
  cells.SetRangeNames(ARangeNames);
  // The root's start tag, then every child but the cells, as written: a small document.
  std::string rest;
  std::string rootEnd;
  const auto styleCount = static_cast<int32_t>(AStyles.CellXfs().size());
  bool sizesRead = false, columnsRead = false;
  for (;;) {
    const TXmlScanEvent event = scanner.Next();
    if (event == xseEnd) break;
    if (event != xseStartElement) continue;
    if (scanner.Depth() == 1) {
      rest.append(scanner.Raw());
      if (rest.ends_with("/>")) rest.resize(rest.size() - 2), rest += '>';
      rootEnd = EndTagFor(scanner.Name());
    } else if (scanner.LocalNameIs("sheetData")) {
      if (!sizesRead && !columnsRead)
        ReadSizesBeforeCells(rest, rootEnd, ASheet, styleCount, AMessages, sizesRead, columnsRead);
      cells.ReadInParallel(scanner, PartReadingHelpers());
      cells.SettleLateRowFormats();
    } else {
      SkipXmlElement(scanner, &rest);
      // Column widths, merges, links, formats... of a sheet at its limits stay far below this.
      if (rest.size() > MaxSheetElementsBytes)
        throw EXmlParseError("The worksheet's elements besides its cells take more than " +
                             std::to_string(MaxSheetElementsBytes >> 20) + " MB");
    }
  }
  if (AMessages && cells.StrayStyles() > 0)
    AMessages->push_back("Sheet \"" + Utf16ToUtf8(ASheet.Name()) + "\": " + std::to_string(cells.StrayStyles()) +
                         " cells name a style the workbook does not have; they take the default format");
  if (AMessages && cells.StrayRowStyles() > 0)
    AMessages->push_back("Sheet \"" + Utf16ToUtf8(ASheet.Name()) + "\": " + std::to_string(cells.StrayRowStyles()) +
                         " rows name a style the workbook does not have; they take no format of their own");
  rest += rootEnd;
  const TXmlDocument doc = LoadXmlDocument(std::string_view(rest));
  ReadSheetElements(doc->document_element(), ASheet, ARelationships, ADxfs, AStyles, AMessages, sizesRead, columnsRead);
}

void ReadWorksheetPart(std::span<const uint8_t> ABytes, TWorksheet& ASheet, const TSharedStringTable& AStrings,
                       const TQuadrivonStyleSheet& AStyles, const TXlsxRelationshipMap& ARelationships,
                       const std::vector<TXlsxDxf>* ADxfs) {
  if (ABytes.empty()) return;
  ReadWorksheetPart(XmlMemorySource(ABytes), ASheet, AStrings, AStyles, ARelationships, ADxfs);
}

}  // namespace Quadrivon
