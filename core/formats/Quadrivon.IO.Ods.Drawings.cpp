/*
 * Turns the frames, shapes and groups below a cell or a table's shapes into drawings on the
 * worksheet. Walk visits the nodes and hands each to the reader for charts, pictures or shapes,
 * which fetches parts through AParts, anchors the drawing and gives it to the sheet. ACol and ARow
 * count from 1; an ACol below 1 places the drawing on the sheet itself. Charts keep their series
 * as range formulas and are listed in ACharts, so ResolveOdsCharts has to run after all sheets are
 * read, while the listed drawings still belong to their sheets.
 */
#include "Quadrivon.IO.Ods.Drawings.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.IO.Ods.Common.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.IO.Ods.Internal.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// A length attribute in EMU; 0 when missing, not a length, or beyond a sheet's size.
int64_t LengthEmu(TXmlNode ANode, std::string_view ALocal) {
  const double cm = OdsParseLengthCm(Utf8ToUtf16(Attr(ANode, ALocal)));
  // Negative lengths give 0 as well, offsets included. The upper limit keeps the product below far
  // inside 64 bits.
  if (!std::isfinite(cm) || cm <= 0 || cm > 1e6) return 0;
  // "2.54cm" is one inch and gives EmuPerInch; "5.08cm" gives twice that.
  return static_cast<int64_t>(std::llround(cm / 2.54 * EmuPerInch));
}

// "./Object 1", "Pictures/a.png" as a package path.
std::string PackagePath(std::string_view AHref) {
  std::string path(AHref);
  while (!path.empty() && static_cast<unsigned char>(path.front()) <= ' ') path.erase(0, 1);
  while (!path.empty() && static_cast<unsigned char>(path.back()) <= ' ') path.pop_back();
  // Done after trimming, so that " ./Object 1" also becomes "Object 1". ZIP entry names use "/"
  // and have none in front, hence the two steps that follow.
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  std::replace(path.begin(), path.end(), '\\', '/');
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return path;
}

// Expects the class with or without its prefix and in any case: "chart:Bar" is lowered first, then
// cut to "bar". A class not listed gives sctUnknown, and the chart is still read.
TSheetChartType ChartTypeOf(std::string_view AClass, bool AVertical) {
  std::string c = std::string(AClass);
  for (char& ch : c)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  if (c.rfind("chart:", 0) == 0) c.erase(0, 6);
  if (c == "ring" || c == "donut" || c == "doughnut") return sctDoughnut;
  if (c == "circle" || c == "pie") return sctPie;
  if (c == "bar") return AVertical ? sctBar : sctColumn;  // ODF bars stand upright unless turned
  if (c == "line") return sctLine;
  if (c == "area") return sctArea;
  if (c == "scatter") return sctScatter;
  if (c == "bubble") return sctBubble;
  if (c == "radar" || c == "filled-radar") return sctRadar;
  if (c == "stock") return sctStock;
  return sctUnknown;
}

// The data labels a series' chart properties show; not Assigned when they show none.
TSheetChartDataLabels DataLabelsOf(TXmlNode AProps) {
  TSheetChartDataLabels labels;
  const std::string_view number = Attr(AProps, "data-label-number");
  // "value-and-percentage" switches on both the value and the percentage.
  labels.ShowVal = OdsSameText(number, "value") || OdsSameText(number, "value-and-percentage");
  labels.ShowPercent = OdsSameText(number, "percentage") || OdsSameText(number, "value-and-percentage");
  labels.ShowCatName = OdsSameText(Attr(AProps, "data-label-text"), "true");
  labels.ShowSerName = OdsSameText(Attr(AProps, "data-label-series"), "true");
  labels.Assigned = labels.ShowVal || labels.ShowPercent || labels.ShowCatName || labels.ShowSerName;
  // The legend key and the placement only qualify labels that exist, so a symbol on its own does
  // not switch labels on.
  if (!labels.Assigned) return labels;
  labels.ShowLegendKey = OdsSameText(Attr(AProps, "data-label-symbol"), "true");
  const std::string_view placement = Attr(AProps, "label-position");
  // A placement word that is not in the table leaves Position at its default.
  for (const auto& [position, word] : OdsLabelPlacements)
    if (OdsSameText(placement, word)) labels.Position = position;
  return labels;
}

// Picks one of three anchors: absolute for a drawing on the sheet, one-cell for a drawing in a
// cell, two-cell when the frame also names a valid end cell. The default size replaces a width or
// height that is missing or unusable, each on its own.
void AnchorFrame(TSheetDrawing& ADrawing, TXmlNode AFrame, int32_t ACol, int32_t ARow, int64_t ADefaultCx,
                 int64_t ADefaultCy) {
  TDrawingAnchor anchor = TDrawingAnchor::Empty();
  if (ACol < 1) {  // among the table's shapes: placed on the sheet itself
    anchor.Kind = dakAbsolute;
    anchor.PosXEmu = LengthEmu(AFrame, "x");
    anchor.PosYEmu = LengthEmu(AFrame, "y");
    anchor.ExtCxEmu = LengthEmu(AFrame, "width");
    anchor.ExtCyEmu = LengthEmu(AFrame, "height");
    if (anchor.ExtCxEmu <= 0) anchor.ExtCxEmu = ADefaultCx;
    if (anchor.ExtCyEmu <= 0) anchor.ExtCyEmu = ADefaultCy;
    ADrawing.Anchor = anchor;
    return;
  }
  anchor.Kind = dakOneCell;
  anchor.FromCol = ACol;
  anchor.FromRow = ARow;
  anchor.FromColOffEmu = LengthEmu(AFrame, "x");  // from the cell's corner
  anchor.FromRowOffEmu = LengthEmu(AFrame, "y");
  anchor.ExtCxEmu = LengthEmu(AFrame, "width");
  anchor.ExtCyEmu = LengthEmu(AFrame, "height");
  if (anchor.ExtCxEmu <= 0) anchor.ExtCxEmu = ADefaultCx;
  if (anchor.ExtCyEmu <= 0) anchor.ExtCyEmu = ADefaultCy;
  // A frame that names the cell where it ends is held by both cells.
  std::u16string endSheet;
  TCellRange end;
  const std::string_view endCell = Attr(AFrame, "end-cell-address");
  // An end address that does not parse leaves the one-cell anchor, whose extent is already set.
  if (!endCell.empty() && OdsParseSheetRangeAddress(Utf8ToUtf16(endCell), endSheet, end)) {
    anchor.Kind = dakTwoCell;
    // The end never lies before the start: a frame in column 5 that names an end in column 3 gets
    // ToCol 5. ACol and ARow must themselves be within MaxColumns and MaxRows, because std::clamp
    // needs its lower bound not to exceed the upper.
    anchor.ToCol = std::clamp(end.StartCol, ACol, MaxColumns);
    anchor.ToRow = std::clamp(end.StartRow, ARow, MaxRows);
    anchor.ToColOffEmu = LengthEmu(AFrame, "end-x");
    anchor.ToRowOffEmu = LengthEmu(AFrame, "end-y");
  }
  ADrawing.Anchor = anchor;
}

// The sheet and ACharts are touched only at the very end, so each early return leaves no half-read
// chart behind.
void ReadChart(TXmlNode AFrame, TXmlNode AObject, int32_t ACol, int32_t ARow, TWorksheet& ASheet,
               const TOdsPartSource& AParts, std::vector<TOdsChartRead>& ACharts) {
  std::string path = PackagePath(Attr(AObject, "href"));
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) return;
  // "/content.xml" has 12 characters. "Object 1" becomes "Object 1/content.xml", and a path that
  // already ends so is kept.
  if (!(path.size() >= 12 && OdsSameText(std::string_view(path).substr(path.size() - 12), "/content.xml")))
    path += "/content.xml";
  std::vector<uint8_t> bytes;
  TXmlDocument doc;
  try {
    bytes = AParts(path);
    if (bytes.empty()) return;
    // The chart, style and axis nodes used below point into this document, so it has to live to
    // the end of the function.
    doc = LoadXmlDocument(bytes);
  } catch (const EXmlParseError&) {
    return;  // a damaged chart object is left out
  } catch (const EXlsxPackageError&) {
    return;
  }
  // The chart element: office:chart holds chart:chart.
  TXmlNode chart;
  // The wrapping office:chart has the same local name but no class, so it is entered and not
  // taken. The first match ends the walk.
  XmlWalkDescendants(doc->document_element(), [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (ElementIs(n, "chart") && !Attr(n, "class").empty()) {
      chart = n;
      return xwsStop;
    }
    return xwsEnterChildren;
  });
  if (!chart) return;
  // Styles of the chart document: whether bars lie, fill colours.
  std::map<std::string, TXmlNode> styles;
  // Nodes by style name, for the lookups of chartProps. When a name occurs twice, the later style
  // wins.
  if (const TXmlNode automatic = ChildElement(doc->document_element(), "automatic-styles"))
    for (TXmlNode s : automatic.children())
      if (ElementIs(s, "style") && !Attr(s, "name").empty()) styles[std::string(Attr(s, "name"))] = s;
  // Gives a null node when the style is not among the automatic ones or has no chart properties.
  auto chartProps = [&](TXmlNode ANode) -> TXmlNode {
    const auto it = styles.find(std::string(Attr(ANode, "style-name")));
    return it == styles.end() ? TXmlNode() : ChildElement(it->second, "chart-properties");
  };
  const TXmlNode plot = ChildElement(chart, "plot-area");
  // Needed before any class is translated, as it decides between lying bars and columns for the
  // chart and for its series.
  const bool vertical = plot && OdsSameText(Attr(chartProps(plot), "vertical"), "true");
  const TSheetChartType type = ChartTypeOf(Attr(chart, "class"), vertical);
  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkChart;
  drawing->Name = Utf8ToUtf16(Attr(AFrame, "name"));
  if (drawing->Name.empty()) drawing->Name = u"Chart";
  drawing->ChartType = type;
  if (const TXmlNode title = ChildElement(chart, "title")) drawing->Title = OdsNodeText(title);
  if (const TXmlNode legend = ChildElement(chart, "legend")) {
    drawing->ShowLegend = true;
    // An absent or unlisted position puts the legend at the right.
    const std::string_view at = Attr(legend, "legend-position");
    drawing->LegendPos = OdsSameText(at, "start")     ? clpLeft
                         : OdsSameText(at, "top")     ? clpTop
                         : OdsSameText(at, "bottom")  ? clpBottom
                         : OdsSameText(at, "top-end") ? clpTopRight
                                                      : clpRight;
  } else {
    drawing->ShowLegend = false;
  }
  drawing->Stacked = plot && OdsSameText(Attr(chartProps(plot), "stacked"), "true");
  drawing->ChartIs3D = plot && OdsSameText(Attr(chartProps(plot), "three-dimensional"), "true");
  // Four by three inches when the frame gives no size.
  AnchorFrame(*drawing, AFrame, ACol, ARow, 4 * EmuPerInch, 3 * EmuPerInch);
  // Series: their values and categories stay cell ranges, read when every sheet is there.
  std::u16string categories;
  std::vector<TSheetChartSeries> series;
  if (plot) {
    // The axes: their titles, major gridlines and fixed bounds and steps.
    for (TXmlNode axis : plot.children()) {
      if (!ElementIs(axis, "axis")) continue;
      const std::string_view dimension = Attr(axis, "dimension");
      // Secondary axes are passed over, so they cannot overwrite the primary ones; an axis without
      // a name is accepted by its dimension alone.
      if (!OdsSameText(Attr(axis, "name"), "primary-x") && !OdsSameText(Attr(axis, "name"), "primary-y") &&
          !Attr(axis, "name").empty())
        continue;
      // Points into the drawing, so the settings below take effect directly. Any dimension but x
      // and y is skipped.
      TSheetChartAxisInfo* info = OdsSameText(dimension, "x")   ? &drawing->ChartCatAxis
                                  : OdsSameText(dimension, "y") ? &drawing->ChartValueAxis
                                                                : nullptr;
      if (!info) continue;
      if (const TXmlNode title = ChildElement(axis, "title")) info->Title = OdsNodeText(title);
      for (TXmlNode grid : axis.children())
        if (ElementIs(grid, "grid")) {
          // A grid without a class counts as major.
          if (OdsSameText(Attr(grid, "class"), "minor")) info->MinorGridlines = true;
          else info->MajorGridlines = true;
        }
      if (const TXmlNode props = chartProps(axis)) {
        double value = 0;
        // Each flag is set only together with a number that was read; otherwise the bound stays
        // automatic. The step must also be positive.
        if (OdsParseNumber(Attr(props, "minimum"), value)) info->HasMin = true, info->MinVal = value;
        if (OdsParseNumber(Attr(props, "maximum"), value)) info->HasMax = true, info->MaxVal = value;
        if (OdsParseNumber(Attr(props, "interval-major"), value) && value > 0)
          info->HasMajorUnit = true, info->MajorUnitVal = value;
      }
    }
    // A pass of its own, before the series, because every series takes the categories. It looks at
    // the axes skipped above too, and the first one with a range wins.
    for (TXmlNode axis : plot.children()) {
      if (!ElementIs(axis, "axis")) continue;
      const TXmlNode cats = ChildElement(axis, "categories");
      if (cats && !Attr(cats, "cell-range-address").empty()) {
        categories = ChartRangeFormulaFromOdsAddress(Utf8ToUtf16(Attr(cats, "cell-range-address")));
        break;
      }
    }
    for (TXmlNode s : plot.children()) {
      if (!ElementIs(s, "series")) continue;
      const std::string_view values = Attr(s, "values-cell-range-address");
      // "local-table" means data held inside the chart object, for which the workbook has no cells
      // to refer to.
      if (values.empty() || Utf8ToUtf16(values).find(u"local-table") != std::u16string::npos) continue;
      TSheetChartSeries one;
      one.ValuesFormula = ChartRangeFormulaFromOdsAddress(Utf8ToUtf16(values));
      one.CategoriesFormula = categories;
      const std::string_view seriesClass = Attr(s, "class");
      // A series may have its own class, as in a chart mixing columns and lines; without one it
      // takes the chart's type.
      one.PlotKind = seriesClass.empty() ? type : ChartTypeOf(seriesClass, vertical);
      const std::string_view label = Attr(s, "label-cell-address");
      if (!label.empty()) {
        one.TitleFormula = ChartRangeFormulaFromOdsAddress(Utf8ToUtf16(label));  // its text is read below
      } else if (const TXmlAttribute literal = XmlFindAttribute(s, "label-string")) {
        // A name of its own, written as a text literal ("Sales ""A""").
        std::u16string text = Utf8ToUtf16(literal.value());
        if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') {
          std::u16string inner;
          // Runs between the outer quotes and writes each doubled quote once, skipping its twin:
          // "Sales ""A""" becomes Sales "A". The test on i + 2 keeps the closing quote from being
          // taken for a twin.
          for (size_t i = 1; i + 1 < text.size(); ++i) {
            inner += text[i];
            if (text[i] == u'"' && i + 2 < text.size() && text[i + 1] == u'"') ++i;
          }
          text = std::move(inner);
        }
        one.Title = std::move(text);
      }
      // A bubble series' values are its sizes; its domains hold the Y values, then the X values.
      if (one.PlotKind == sctBubble) {
        std::vector<std::u16string> domains;
        for (TXmlNode d : s.children())
          if (ElementIs(d, "domain") && !Attr(d, "cell-range-address").empty())
            domains.push_back(ChartRangeFormulaFromOdsAddress(Utf8ToUtf16(Attr(d, "cell-range-address"))));
        if (!domains.empty()) {
          // Moved out first, since the next line puts the Y range in its place. A bubble series
          // without domains keeps its range as values.
          one.SizesFormula = std::move(one.ValuesFormula);
          one.ValuesFormula = domains[0];
          // The series being read is not in the list yet, so back() is the one before it, whose X
          // values are shared when this one names none.
          if (domains.size() > 1) one.XValuesFormula = domains[1];
          else if (!series.empty()) one.XValuesFormula = series.back().XValuesFormula;
          one.CategoriesFormula.clear();
        }
      }
      // The X values of a scatter series: its first domain, else those of the series before it.
      if (one.PlotKind == sctScatter) {
        if (const TXmlNode domain = ChildElement(s, "domain"); domain && !Attr(domain, "cell-range-address").empty())
          one.XValuesFormula = ChartRangeFormulaFromOdsAddress(Utf8ToUtf16(Attr(domain, "cell-range-address")));
        else if (!series.empty()) one.XValuesFormula = series.back().XValuesFormula;
        // The categories give way only when X values were found; a scatter series without them
        // keeps the category range.
        if (!one.XValuesFormula.empty()) one.CategoriesFormula.clear();
      }
      one.Labels = DataLabelsOf(chartProps(s));
      one.ShowDataLabels = one.Labels.Assigned;
      series.push_back(std::move(one));
    }
  }
  // A chart without one usable series is left out altogether.
  if (series.empty()) return;
  drawing->SetSeries(series);
  // Without a z-index the drawing goes above those already on the sheet, which keeps document
  // order: the third one gets 3. The limits make the cast to 32 bits lossless.
  drawing->ZOrder = static_cast<int32_t>(
      std::clamp<int64_t>(OdsParseInt(Attr(AFrame, "z-index"), ASheet.Drawings().Count() + 1), 0, 1 << 30));
  // Taken before the move, after which the sheet owns the drawing. ACharts holds only this plain
  // pointer.
  TSheetDrawing* raw = drawing.get();
  ASheet.Drawings().Add(std::move(drawing));
  ACharts.push_back({raw});
}

void ReadPicture(TXmlNode AFrame, TXmlNode AImage, int32_t ACol, int32_t ARow, TWorksheet& ASheet,
                 const TOdsPartSource& AParts) {
  const std::string path = PackagePath(Attr(AImage, "href"));
  if (path.empty()) return;
  std::vector<uint8_t> bytes;
  try {
    bytes = AParts(path);
  } catch (const EXlsxPackageError&) {
    return;
  }
  // An absent or empty part adds no drawing.
  if (bytes.empty()) return;
  // From the last dot on, or empty when there is none.
  std::string ext = path.substr(path.rfind('.') == std::string::npos ? path.size() : path.rfind('.'));
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  // Goes by the extension, not by the bytes: "Pictures/A.JPG" is lowered to ".jpg" and gives
  // image/jpeg. Anything unlisted is taken for PNG.
  const char16_t* type = ext == ".jpg" || ext == ".jpeg"   ? u"image/jpeg"
                         : ext == ".gif"                   ? u"image/gif"
                         : ext == ".bmp"                   ? u"image/bmp"
                         : ext == ".svg"                   ? u"image/svg+xml"
                         : ext == ".tif" || ext == ".tiff" ? u"image/tiff"
                                                           : u"image/png";
  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkPicture;
  drawing->Name = Utf8ToUtf16(Attr(AFrame, "name"));
  if (drawing->Name.empty()) drawing->Name = u"Picture";
  drawing->SetImage(bytes, type);
  // One inch square when the frame gives no size.
  AnchorFrame(*drawing, AFrame, ACol, ARow, EmuPerInch, EmuPerInch);
  drawing->ZOrder = static_cast<int32_t>(
      std::clamp<int64_t>(OdsParseInt(Attr(AFrame, "z-index"), ASheet.Drawings().Count() + 1), 0, 1 << 30));
  ASheet.Drawings().Add(std::move(drawing));
}

// ODF "#RRGGBB" (read as ARGB) as a drawing colour, 0x00BBGGRR.
TChartColor DrawingColor(uint32_t AArgb) { return ((AArgb & 0xFF) << 16) | (AArgb & 0xFF00) | ((AArgb >> 16) & 0xFF); }

// Reduces the shape to one of five presets and takes its colours, rotation, text and place.
// Outlines without a matching preset, such as polygons and paths, become rectangles.
void ReadShape(TXmlNode AShape, int32_t ACol, int32_t ARow, TWorksheet& ASheet, const TOdsStyleRegistry& AStyles) {
  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkShape;
  drawing->Name = Utf8ToUtf16(Attr(AShape, "name"));
  const std::string_view local = XmlLocalName(AShape.name());
  const TXmlNode geometry = ChildElement(AShape, "enhanced-geometry");
  if (OdsSameText(local, "rect")) {
    drawing->PresetGeom = u"rect";
  } else if (OdsSameText(local, "ellipse") || OdsSameText(local, "circle")) {
    drawing->PresetGeom = u"ellipse";
  } else if (OdsSameText(local, "line")) {
    drawing->PresetGeom = u"line";
  } else {
    std::string type(Attr(geometry, "type"));
    for (char& ch : type)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    // Right triangles are tested first, because "right-triangle" also contains "triangle" and
    // would end up as the plain one.
    drawing->PresetGeom =
        type.find("right-triangle") != std::string::npos || type.find("rttriangle") != std::string::npos ? u"rttriangle"
        : type.find("triangle") != std::string::npos                                                     ? u"triangle"
        : type.find("ellipse") != std::string::npos || type.find("circle") != std::string::npos          ? u"ellipse"
                                                                                                         : u"rect";
  }
  if (geometry) {
    drawing->FlipH = OdsSameText(Attr(geometry, "mirror-horizontal"), "true");
    drawing->FlipV = OdsSameText(Attr(geometry, "mirror-vertical"), "true");
  }
  TOdsGraphicStyle style;
  // When the style is not found, the fill and line of the new drawing stay as they were created.
  if (AStyles.TryGetGraphicStyle(Attr(AShape, "style-name"), style)) {
    drawing->HasFill = style.HasFill;
    // Red and blue change places: 0xFFFF8000 becomes 0x000080FF, and the alpha is dropped.
    drawing->FillColor = DrawingColor(style.FillColor);
    drawing->HasLine = style.HasLine;
    if (style.HasLine) drawing->LineColor = DrawingColor(style.LineColor);
  }
  // A rotation is the transform's rotate(), in radians.
  const std::string_view transform = Attr(AShape, "transform");
  const size_t rotate = transform.find("rotate");
  if (rotate != std::string_view::npos) {
    // Both brackets are sought from "rotate" on, so those of a function before it do not count.
    const size_t open = transform.find('(', rotate), close = transform.find(')', rotate);
    double radians = 0;
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
      std::string text(transform.substr(open + 1, close - open - 1));
      std::replace(text.begin(), text.end(), ',', '.');
      while (!text.empty() && text.front() == ' ') text.erase(0, 1);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // The sign is turned and the result brought into 0 to 359: 1.5708 radians give -90, then
      // 270. The limit on the angle keeps the rounded degrees within 32 bits. Text that is not a
      // number leaves the rotation unset.
      if (TryParseDouble(text, radians) && std::isfinite(radians) && std::fabs(radians) < 1e4)
        drawing->Rotation = (static_cast<int32_t>(std::lround(-radians * 180 / 3.141592653589793)) % 360 + 360) % 360;
    }
  }
  TXmlNode text = ChildElement(AShape, "p");
  // Reads from the shape and not from the first paragraph, so that all paragraphs are joined. The
  // test before it matters: without paragraphs OdsNodeText would collect whatever text lies below
  // the shape.
  if (text) drawing->Text = OdsNodeText(AShape);
  if (OdsSameText(local, "line")) {
    // A line runs from (x1, y1) to (x2, y2).
    const int64_t x1 = LengthEmu(AShape, "x1"), y1 = LengthEmu(AShape, "y1");
    const int64_t x2 = LengthEmu(AShape, "x2"), y2 = LengthEmu(AShape, "y2");
    TDrawingAnchor anchor = TDrawingAnchor::Empty();
    anchor.Kind = ACol < 1 ? dakAbsolute : dakOneCell;
    anchor.FromCol = std::max(ACol, 1);
    anchor.FromRow = std::max(ARow, 1);
    (ACol < 1 ? anchor.PosXEmu : anchor.FromColOffEmu) = std::min(x1, x2);
    (ACol < 1 ? anchor.PosYEmu : anchor.FromRowOffEmu) = std::min(y1, y2);
    // At least 1 EMU, so a level or upright line never has an extent of zero.
    anchor.ExtCxEmu = std::max<int64_t>(std::llabs(x2 - x1), 1);
    anchor.ExtCyEmu = std::max<int64_t>(std::llabs(y2 - y1), 1);
    drawing->Anchor = anchor;
  } else {
    // Falls back to a fifth of an inch each way.
    AnchorFrame(*drawing, AShape, ACol, ARow, EmuPerInch / 5, EmuPerInch / 5);
  }
  drawing->ZOrder = static_cast<int32_t>(
      std::clamp<int64_t>(OdsParseInt(Attr(AShape, "z-index"), ASheet.Drawings().Count() + 1), 0, 1 << 30));
  ASheet.Drawings().Add(std::move(drawing));
}

// Groups are walked with a stack of the next child at each level, so that nesting never
// reaches the call stack; each drawing takes the chain of groups around it.
void Walk(TXmlNode AContainer, int32_t ACol, int32_t ARow, TWorksheet& ASheet, const TOdsPartSource& AParts,
          const TOdsStyleRegistry& AStyles, std::vector<TOdsChartRead>& ACharts, TOdsGroupsRead& AGroups) {
  // One open container on the stack: the child to visit next, and whether entering it added a
  // group to the chain.
  struct TLevel {
    TXmlNode Next;
    bool Kept;  // the level's group is the last of the chain
  };
  std::vector<TDrawingGroup> chain;
  std::vector<TLevel> levels{{AContainer.first_child(), false}};
  while (!levels.empty()) {
    // A copy, because the push further down may move the stack's elements.
    const TXmlNode c = levels.back().Next;
    if (!c) {
      // Removes a group only where one was added, so chain and stack stay in step. The first level
      // is the container itself and added none.
      if (levels.back().Kept) chain.pop_back();
      levels.pop_back();
      continue;
    }
    // Advanced before any descent, so that after a group is finished its parent goes on with the
    // following sibling.
    levels.back().Next = c.next_sibling();
    if (c.type() != pugi::node_element) continue;
    // The drawings added in this step are those from this index on.
    const int32_t before = ASheet.Drawings().Count();
    if (ElementIs(c, "frame")) {
      const TXmlNode object = ChildElement(c, "object");
      const TXmlNode image = ChildElement(c, "image");
      // The object goes before the image, which in such a frame is commonly just a replacement
      // picture of the object.
      if (object && !Attr(object, "href").empty()) ReadChart(c, object, ACol, ARow, ASheet, AParts, ACharts);
      else if (image && !Attr(image, "href").empty()) ReadPicture(c, image, ACol, ARow, ASheet, AParts);
    } else if (ElementIs(c, "g")) {
      // Groups beyond the allowed depth are still walked, but not recorded: their drawings belong
      // to the last group kept, and Folded reports it.
      const bool kept = static_cast<int32_t>(chain.size()) < MaxDrawingGroupDepth;
      if (kept) {
        TDrawingGroup group;
        // The counter belongs to the caller, so ids go on rising over calls that share the same
        // AGroups.
        group.Id = ++AGroups.Count;
        group.Name = Utf8ToUtf16(Attr(c, "name"));
        chain.push_back(std::move(group));
      } else {
        AGroups.Folded = true;
      }
      levels.push_back({c.first_child(), kept});
    } else if (ElementIs(c, "custom-shape") || ElementIs(c, "rect") || ElementIs(c, "ellipse") ||
               ElementIs(c, "circle") || ElementIs(c, "line") || ElementIs(c, "polygon") || ElementIs(c, "polyline") ||
               ElementIs(c, "path")) {
      ReadShape(c, ACol, ARow, ASheet, AStyles);
    }
    // Gives each new drawing its own copy of the chain, outermost group first. A step that added
    // nothing, such as entering a group, passes through without effect.
    if (!chain.empty())
      for (int32_t k = before; k < ASheet.Drawings().Count(); ++k) ASheet.Drawings().GetItem(k)->Groups = chain;
  }
}

}  // namespace

// Adds to ACharts and AGroups without clearing them, so one pair can collect over many cells and
// sheets.
void ReadOdsDrawings(TXmlNode AContainer, int32_t ACol, int32_t ARow, TWorksheet& ASheet, const TOdsPartSource& AParts,
                     const TOdsStyleRegistry& AStyles, std::vector<TOdsChartRead>& ACharts, TOdsGroupsRead& AGroups) {
  Walk(AContainer, ACol, ARow, ASheet, AParts, AStyles, ACharts, AGroups);
}

// Series may refer to cells of any sheet, so this belongs after the last sheet is loaded. A
// drawing removed from its sheet before then would leave its entry here pointing at nothing.
void ResolveOdsCharts(TWorkbook& AWorkbook, const std::vector<TOdsChartRead>& ACharts) {
  for (const TOdsChartRead& read : ACharts) {
    TSheetDrawing* chart = read.Chart;
    // Values, categories and the names of series named by a cell.
    if (chart) RefreshDrawingCharts(chart, &AWorkbook);
  }
}

}  // namespace Quadrivon
