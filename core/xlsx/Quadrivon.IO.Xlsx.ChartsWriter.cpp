// The chart part written from the chart model: one plot element per plot group, the series with
// their references and caches, one horizontal and one vertical axis (and the series axis of a 3-D
// line or area chart), the title and the legend with their places and fonts.
// Every element stands in the order the chart schema gives, so strict readers accept the part.

#include <algorithm>
#include <cmath>

#include "Quadrivon.IO.Xlsx.Charts.hpp"
#include "Quadrivon.IO.Xlsx.KeptParts.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr int HorizontalAxisId = 100;
constexpr int VerticalAxisId = 200;
constexpr int SeriesAxisId = 300;  // the depth axis of a 3-D line or area chart

// Elements kept as a file wrote them, less any that does not stand alone (a native file may
// carry any text there).
std::string Kept(const std::string& AXml) {
  std::size_t leftOut = 0;
  return AXml.empty() ? std::string() : XlsxWellFormedElements(AXml, leftOut);
}

struct TChartText {
  std::string X;
  void Raw(std::string_view AText) { X += AText; }
  void Val(std::string_view AElement, std::string_view AValue) {
    X += "<c:";
    X += AElement;
    X += " val=\"";
    X += AValue;
    X += "\"/>";
  }
  void Val(std::string_view AElement, int64_t AValue) { Val(AElement, std::to_string(AValue)); }
  void Text(std::u16string_view AText) { AppendXlsxEscaped(X, AText, false); }
};

std::string Hex(TChartColor AColor) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string out;
  for (int shift : {0, 8, 16}) {
    const uint32_t b = (AColor >> shift) & 0xFF;
    out += Digits[b >> 4];
    out += Digits[b & 15];
  }
  return out;
}

std::string ColorXml(TChartColor AColor, uint8_t AAlpha = 255) {
  std::string x = "<a:srgbClr val=\"" + Hex(AColor) + "\"";
  if (AAlpha == 255) return x + "/>";
  return x + "><a:alpha val=\"" + std::to_string(AAlpha * 100000 / 255) + "\"/></a:srgbClr>";
}

std::string_view PatternPreset(TSheetChartFillPattern APattern) {
  switch (APattern) {
    case scfpLtDnDiag: return "ltDnDiag";
    case scfpLtUpDiag: return "ltUpDiag";
    case scfpHorz: return "ltHorz";
    case scfpVert: return "ltVert";
    case scfpCross: return "cross";
    case scfpDiagCross: return "diagCross";
    case scfpPct50: return "pct50";
    default: return "smGrid";
  }
}

// The fill element of a model fill; nothing for the painter's default.
std::string FillXml(const TSheetChartFill& AFill) {
  if (AFill.Mode == cpmNone) return "<a:noFill/>";
  if (AFill.Mode != cpmSolid) return {};
  if (AFill.Pattern != scfpNone)
    return "<a:pattFill prst=\"" + std::string(PatternPreset(AFill.Pattern)) + "\"><a:fgClr>" + ColorXml(AFill.Color) +
           "</a:fgClr><a:bgClr>" + ColorXml(AFill.BackColor) + "</a:bgClr></a:pattFill>";
  return "<a:solidFill>" + ColorXml(AFill.Color, AFill.Alpha) + "</a:solidFill>";
}

std::string LineXml(const TSheetChartStroke& AStroke) {
  if (AStroke.Mode == cpmDefault && !(AStroke.WidthPt > 0)) return {};
  std::string x = "<a:ln";
  if (AStroke.WidthPt > 0 && AStroke.WidthPt < 2000)
    x += " w=\"" + std::to_string(static_cast<int64_t>(std::nearbyint(AStroke.WidthPt * 12700.0))) + "\"";
  x += '>';
  if (AStroke.Mode == cpmNone) x += "<a:noFill/>";
  else if (AStroke.Mode == cpmSolid) x += "<a:solidFill>" + ColorXml(AStroke.Color) + "</a:solidFill>";
  return x + "</a:ln>";
}

// "c:spPr" with the fill and line, or nothing when both are the painter's.
std::string ShapePropertiesXml(const TSheetChartFill& AFill, const TSheetChartStroke& AStroke) {
  const std::string inner = FillXml(AFill) + LineXml(AStroke);
  return inner.empty() ? std::string() : "<c:spPr>" + inner + "</c:spPr>";
}

std::string_view MarkerWord(TSheetChartMarkerSymbol ASymbol) {
  switch (ASymbol) {
    case cmsNone: return "none";
    case cmsCircle: return "circle";
    case cmsSquare: return "square";
    case cmsDiamond: return "diamond";
    case cmsTriangle: return "triangle";
    case cmsX: return "x";
    case cmsStar: return "star";
    case cmsPlus: return "plus";
    case cmsDot: return "dot";
    case cmsDash: return "dash";
    default: return "";
  }
}

// Run properties of a font (a:rPr, or a:defRPr for the text of an element); nothing for a font
// that is not given.
std::string RunPropertiesXml(const TSheetChartFont& AFont, std::string_view AElement = "a:rPr") {
  if (!AFont.Assigned) return {};
  std::string x = "<" + std::string(AElement);
  if (AFont.SizePt > 0 && AFont.SizePt < 4000)
    x += " sz=\"" + std::to_string(static_cast<int64_t>(std::nearbyint(AFont.SizePt * 100.0))) + "\"";
  x += AFont.Bold ? " b=\"1\"" : " b=\"0\"";
  if (AFont.Italic) x += " i=\"1\"";
  x += '>';
  if (AFont.Color != ChartColorNotGiven) x += "<a:solidFill>" + ColorXml(AFont.Color) + "</a:solidFill>";
  // A theme font read as such is named so again while the font still is that one.
  const std::u16string& face =
      !AFont.ThemeFace.empty() && AFont.Name == AFont.ThemeFaceName ? AFont.ThemeFace : AFont.Name;
  if (!face.empty()) {
    x += "<a:latin typeface=\"";
    AppendXlsxEscaped(x, face, true);
    x += "\"/>";
  }
  return x + "</" + std::string(AElement) + ">";
}

// The DrawingML angle of a text rotation held as 0..90 (counter-clockwise) or 91..180 (90 plus a
// clockwise angle).
int64_t DrawingMlRotation(int32_t ARotation) {
  const int32_t r = std::clamp(ARotation, 0, 180);
  return r > 90 ? static_cast<int64_t>(r - 90) * 60000 : -static_cast<int64_t>(r) * 60000;
}

// "c:txPr" giving the text of an element its font and rotation; nothing when neither is given.
std::string TextPropertiesXml(const TSheetChartFont& AFont, bool AHasRotation = false, int32_t ARotation = 0) {
  if (!AFont.Assigned && !AHasRotation) return {};
  std::string x = "<c:txPr><a:bodyPr";
  if (AHasRotation) x += " rot=\"" + std::to_string(DrawingMlRotation(ARotation)) + "\"";
  x += "/><a:lstStyle/><a:p><a:pPr>";
  x += AFont.Assigned ? RunPropertiesXml(AFont, "a:defRPr") : "<a:defRPr/>";
  return x + "</a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
}

// "c:layout" with the manual layout of a title, legend or plot area; nothing when it is automatic.
std::string ManualLayoutXml(const TSheetChartManualLayout& L) {
  if (!L.HasManual()) return {};
  std::string x = "<c:layout><c:manualLayout>";
  if (L.Target == cltInner) x += "<c:layoutTarget val=\"inner\"/>";
  auto mode = [&](std::string_view AName, TSheetChartLayoutMode AMode, bool AHas) {
    if (AHas || AMode == clmEdge)
      x += "<c:" + std::string(AName) + " val=\"" + (AMode == clmEdge ? "edge" : "factor") + "\"/>";
  };
  mode("xMode", L.XMode, L.HasX);
  mode("yMode", L.YMode, L.HasY);
  mode("wMode", L.WMode, L.HasW);
  mode("hMode", L.HMode, L.HasH);
  auto value = [&](std::string_view AName, double AValue, bool AHas) {
    if (AHas)
      x += "<c:" + std::string(AName) + " val=\"" +
           DoubleToShortest(std::isfinite(AValue) ? std::clamp(AValue, -1.0, 1.0) : 0) + "\"/>";
  };
  value("x", L.X, L.HasX);
  value("y", L.Y, L.HasY);
  value("w", L.W, L.HasW);
  value("h", L.H, L.HasH);
  return x + "</c:manualLayout></c:layout>";
}

bool IsAxisKind(TSheetChartType AKind) {
  switch (AKind) {
    case sctBar:
    case sctColumn:
    case sctLine:
    case sctArea:
    case sctScatter:
    case sctRadar:
    case sctBubble:
    case sctStock: return true;
    default: return false;
  }
}

void WriteStrRef(TChartText& W, const std::vector<std::u16string>& ATexts, std::u16string_view AFormula) {
  W.Raw("<c:strRef>");
  if (!AFormula.empty()) {
    W.Raw("<c:f>");
    W.Text(AFormula.front() == u'=' ? AFormula.substr(1) : AFormula);
    W.Raw("</c:f>");
  }
  W.Raw("<c:strCache>");
  W.Val("ptCount", static_cast<int64_t>(ATexts.size()));
  for (std::size_t i = 0; i < ATexts.size(); ++i) {
    W.Raw("<c:pt idx=\"" + std::to_string(i) + "\"><c:v>");
    W.Text(ATexts[i]);
    W.Raw("</c:v></c:pt>");
  }
  W.Raw("</c:strCache></c:strRef>");
}

// "c:tx" of a name read from cells: their reference and the text they gave, as last read.
void WriteLinkedText(TChartText& W, const std::u16string& AText, std::u16string_view AFormula) {
  W.Raw("<c:tx>");
  WriteStrRef(W, AText.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{AText}, AFormula);
  W.Raw("</c:tx>");
}

void WriteNumRef(TChartText& W, const std::vector<double>& ANumbers, std::u16string_view AFormula) {
  W.Raw("<c:numRef>");
  if (!AFormula.empty()) {
    W.Raw("<c:f>");
    W.Text(AFormula.front() == u'=' ? AFormula.substr(1) : AFormula);
    W.Raw("</c:f>");
  }
  W.Raw("<c:numCache><c:formatCode>General</c:formatCode>");
  W.Val("ptCount", static_cast<int64_t>(ANumbers.size()));
  for (std::size_t i = 0; i < ANumbers.size(); ++i)
    W.Raw("<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + DoubleToShortest(ANumbers[i]) + "</c:v></c:pt>");
  W.Raw("</c:numCache></c:numRef>");
}

// The dLblPos word of a position where labels of that kind of plot may stand; empty elsewhere
// (strict readers refuse a file whose labels stand where the plot has no such place).
std::string_view LabelPosWord(TSheetChartDataLabelPos APos, TSheetChartType AKind, bool AStacked) {
  switch (APos) {
    case cdlpBestFit: return AKind == sctPie ? "bestFit" : "";
    case cdlpCenter:
      return AKind == sctPie || AKind == sctBar || AKind == sctColumn || AKind == sctLine || AKind == sctScatter ||
                     AKind == sctBubble
                 ? "ctr"
                 : "";
    case cdlpInsideEnd: return AKind == sctPie || AKind == sctBar || AKind == sctColumn ? "inEnd" : "";
    case cdlpInsideBase: return AKind == sctBar || AKind == sctColumn ? "inBase" : "";
    case cdlpOutsideEnd:
      return AKind == sctPie || ((AKind == sctBar || AKind == sctColumn) && !AStacked) ? "outEnd" : "";
    case cdlpLeft:
    case cdlpRight:
    case cdlpTop:
    case cdlpBottom: {
      if (AKind != sctLine && AKind != sctScatter && AKind != sctBubble) return "";
      return APos == cdlpLeft ? "l" : APos == cdlpRight ? "r" : APos == cdlpTop ? "t" : "b";
    }
    default: return "";
  }
}

// The parts each label shows and where it stands; nothing for labels never given or showing nothing.
void WriteDataLabels(TChartText& W, const TSheetChartDataLabels& L, TSheetChartType AKind, bool AStacked) {
  if (!L.Assigned || !(L.ShowVal || L.ShowCatName || L.ShowSerName || L.ShowPercent || L.ShowBubbleSize)) return;
  W.Raw("<c:dLbls>");
  W.Raw(TextPropertiesXml(L.Font));
  const std::string_view pos = LabelPosWord(L.Position, AKind, AStacked);
  if (!pos.empty()) W.Val("dLblPos", pos);
  W.Val("showLegendKey", L.ShowLegendKey ? 1 : 0);
  W.Val("showVal", L.ShowVal ? 1 : 0);
  W.Val("showCatName", L.ShowCatName ? 1 : 0);
  W.Val("showSerName", L.ShowSerName ? 1 : 0);
  W.Val("showPercent", L.ShowPercent ? 1 : 0);
  W.Val("showBubbleSize", L.ShowBubbleSize ? 1 : 0);
  if (L.ShowLeaderLines) W.Val("showLeaderLines", 1);
  W.Raw("</c:dLbls>");
}

void WriteSeries(TChartText& W, const TSheetChartSeries& S, int64_t APosition, TSheetChartType AKind, bool AStacked) {
  W.Raw("<c:ser>");
  W.Val("idx", APosition);
  W.Val("order", APosition);
  if (!S.TitleFormula.empty()) {
    WriteLinkedText(W, S.Title, S.TitleFormula);
  } else if (!S.Title.empty() && !S.TitleInvented) {
    W.Raw("<c:tx><c:v>");
    W.Text(S.Title);
    W.Raw("</c:v></c:tx>");
  }
  const TSheetChartSeriesStyle& style = S.Style;
  W.Raw(ShapePropertiesXml(style.Fill, style.Line));
  if (AKind == sctBar || AKind == sctColumn || AKind == sctBubble)
    W.Val("invertIfNegative", S.InvertIfNegative ? 1 : 0);
  if (AKind == sctStock) {
    // Stock series are drawn by their high-low lines alone.
    W.Raw("<c:marker><c:symbol val=\"none\"/></c:marker>");
  } else if (AKind == sctLine || AKind == sctScatter || AKind == sctRadar) {
    const std::string markerSp = ShapePropertiesXml(style.MarkerFill, style.MarkerLine);
    const std::string_view symbol = MarkerWord(style.Marker);
    const bool sized = style.MarkerSizePt >= 2 && style.MarkerSizePt <= 72;
    if (!symbol.empty() || sized || !markerSp.empty()) {
      W.Raw("<c:marker>");
      if (!symbol.empty()) W.Val("symbol", symbol);
      if (sized) W.Val("size", static_cast<int64_t>(std::nearbyint(style.MarkerSizePt)));
      W.Raw(markerSp);
      W.Raw("</c:marker>");
    }
  }
  if ((AKind == sctPie || AKind == sctDoughnut) && S.Explosion > 0) W.Val("explosion", S.Explosion);
  const std::size_t points = std::max(style.PointFills.size(), style.PointStrokes.size());
  for (std::size_t i = 0; i < points; ++i) {
    const std::string sp =
        ShapePropertiesXml(i < style.PointFills.size() ? style.PointFills[i] : TSheetChartFill{},
                           i < style.PointStrokes.size() ? style.PointStrokes[i] : TSheetChartStroke{});
    if (sp.empty()) continue;
    W.Raw("<c:dPt>");
    W.Val("idx", static_cast<int64_t>(i));
    if (AKind == sctBar || AKind == sctColumn || AKind == sctBubble) W.Val("invertIfNegative", 0);
    if (AKind == sctBubble) W.Val("bubble3D", 0);
    W.Raw(sp);
    W.Raw("</c:dPt>");
  }
  if (S.ShowDataLabels) {
    // Labels switched on without saying what they show show the values.
    TSheetChartDataLabels labels = S.Labels;
    if (!labels.Assigned ||
        !(labels.ShowVal || labels.ShowCatName || labels.ShowSerName || labels.ShowPercent || labels.ShowBubbleSize)) {
      labels = {};
      labels.Assigned = labels.ShowVal = true;
    }
    WriteDataLabels(W, labels, AKind, AStacked);
  }
  auto numbers = [&](std::string_view AElement, const std::vector<double>& AValues, const std::u16string& AFormula) {
    if (AValues.empty() && AFormula.empty()) return;
    W.Raw("<c:" + std::string(AElement) + ">");
    WriteNumRef(W, AValues, AFormula);
    W.Raw("</c:" + std::string(AElement) + ">");
  };
  if (AKind == sctScatter || AKind == sctBubble) {
    numbers("xVal", S.XValues, S.XValuesFormula);
    numbers("yVal", S.Values, S.ValuesFormula);
    if (AKind == sctBubble) numbers("bubbleSize", S.Sizes, S.SizesFormula);
  } else {
    if (!S.Categories.empty() || !S.CategoriesFormula.empty()) {
      W.Raw("<c:cat>");
      WriteStrRef(W, S.Categories, S.CategoriesFormula);
      W.Raw("</c:cat>");
    }
    numbers("val", S.Values, S.ValuesFormula);
  }
  if (AKind == sctLine || AKind == sctScatter) W.Val("smooth", S.Style.Smooth ? 1 : 0);
  if (AKind == sctBubble) W.Val("bubble3D", 0);
  W.Raw("</c:ser>");
}

struct TPlotSpec {
  TSheetChartType Kind;
  bool Stacked;
  bool PercentStacked;
  const std::vector<TSheetChartSeries>* Series;
  bool First = true;    // the first plot of the chart, which carries the chart's own data labels
  bool ThreeD = false;  // drawn in 3-D (pie3DChart, bar3DChart, line3DChart, area3DChart)
};

// The kind as written: kinds without a plot element of their own become clustered columns; a
// stock chart needs three or four series (high, low, close, with open first), else it is a line chart.
TSheetChartType WrittenKind(const TPlotSpec& APlot) {
  switch (APlot.Kind) {
    case sctBar:
    case sctColumn:
    case sctLine:
    case sctPie:
    case sctArea:
    case sctScatter:
    case sctDoughnut:
    case sctRadar:
    case sctBubble: return APlot.Kind;
    case sctStock: return APlot.Series->size() == 3 || APlot.Series->size() == 4 ? sctStock : sctLine;
    default: return sctColumn;
  }
}

TSheetChartType WritePlotElement(TChartText& W, const TPlotSpec& APlot, const TSheetDrawing* D) {
  const TSheetChartType kind = WrittenKind(APlot);
  const bool substituted = kind != APlot.Kind && kind == sctColumn;
  const bool stacked = APlot.Stacked && !substituted;
  const std::string_view grouping = APlot.PercentStacked && stacked ? "percentStacked" : stacked ? "stacked" : "";
  std::string element;
  switch (kind) {
    case sctBar:
    case sctColumn:
      element = APlot.ThreeD ? "bar3DChart" : "barChart";
      W.Raw("<c:" + element + ">");
      W.Val("barDir", kind == sctBar ? "bar" : "col");
      W.Val("grouping", grouping.empty() ? "clustered" : grouping);
      W.Val("varyColors", 0);
      break;
    case sctLine:
    case sctArea:
      element =
          kind == sctLine ? (APlot.ThreeD ? "line3DChart" : "lineChart") : (APlot.ThreeD ? "area3DChart" : "areaChart");
      W.Raw("<c:" + element + ">");
      W.Val("grouping", grouping.empty() ? "standard" : grouping);
      W.Val("varyColors", 0);
      break;
    case sctPie:
    case sctDoughnut:
      element = kind == sctDoughnut ? "doughnutChart" : APlot.ThreeD ? "pie3DChart" : "pieChart";
      W.Raw("<c:" + element + ">");
      W.Val("varyColors", 1);
      break;
    case sctScatter:
      element = "scatterChart";
      W.Raw("<c:scatterChart>");
      W.Val("scatterStyle", !D                                   ? "lineMarker"
                            : D->ScatterStyle == cssMarker       ? "marker"
                            : D->ScatterStyle == cssLine         ? "line"
                            : D->ScatterStyle == cssSmooth       ? "smooth"
                            : D->ScatterStyle == cssSmoothMarker ? "smoothMarker"
                                                                 : "lineMarker");
      W.Val("varyColors", 0);
      break;
    case sctRadar:
      element = "radarChart";
      W.Raw("<c:radarChart>");
      W.Val("radarStyle", !D                             ? "marker"
                          : D->RadarStyle == crsFilled   ? "filled"
                          : D->RadarStyle == crsStandard ? "standard"
                                                         : "marker");
      W.Val("varyColors", 0);
      break;
    case sctBubble:
      element = "bubbleChart";
      W.Raw("<c:bubbleChart>");
      W.Val("varyColors", 0);
      break;
    default:
      element = "stockChart";
      W.Raw("<c:stockChart>");
      break;
  }
  for (std::size_t i = 0; i < APlot.Series->size(); ++i)
    WriteSeries(W, (*APlot.Series)[i], static_cast<int64_t>(i), kind, stacked);
  if (D && APlot.First) WriteDataLabels(W, D->PlotLabels, kind, stacked);  // the labels of every series of the plot
  const int32_t gap = D ? D->GapWidth : 150;
  const int32_t overlap = D ? D->Overlap : 0;
  if (kind == sctBar || kind == sctColumn) {
    W.Val("gapWidth", gap);
    // Stacked bars must overlap fully, or the stacks stand beside each other. A 3-D bar chart
    // has no overlap: its stacks stand in one another by their grouping.
    if (!APlot.ThreeD) W.Val("overlap", stacked && overlap == 0 ? 100 : overlap);
  }
  if (kind == sctStock) W.Raw("<c:hiLowLines/>");
  if ((kind == sctPie && !APlot.ThreeD) || kind == sctDoughnut) W.Val("firstSliceAng", D ? D->FirstSliceAng : 0);
  if (kind == sctDoughnut) W.Val("holeSize", D ? D->DoughnutHolePct : 75);
  if (kind == sctBubble) W.Val("bubbleScale", 100);
  if (IsAxisKind(kind)) {
    W.Val("axId", HorizontalAxisId);
    W.Val("axId", VerticalAxisId);
    if (APlot.ThreeD && (kind == sctLine || kind == sctArea)) W.Val("axId", SeriesAxisId);
  }
  W.Raw("</c:" + element + ">");
  return kind;
}

// A title without text of its own stays so (with its font and rotation), as does an empty one.
void WriteAxisTitle(TChartText& W, const TSheetChartAxisInfo& A) {
  if (A.TitleAuto && A.Title == u"Axis Title") {
    W.Raw("<c:title><c:overlay val=\"0\"/>" + TextPropertiesXml(A.TitleFont, A.HasTitleRotation, A.TitleRotation) +
          "</c:title>");
    return;
  }
  if (A.Title.empty() && !A.HasEmptyTitle) return;
  W.Raw("<c:title><c:tx><c:rich><a:bodyPr");
  if (A.HasTitleRotation) W.Raw(" rot=\"" + std::to_string(DrawingMlRotation(A.TitleRotation)) + "\"");
  W.Raw("/><a:lstStyle/><a:p>");
  if (A.Title.empty()) {
    W.Raw("<a:pPr>" + (A.TitleFont.Assigned ? RunPropertiesXml(A.TitleFont, "a:defRPr") : "<a:defRPr/>") +
          "</a:pPr><a:endParaRPr lang=\"en-US\"/>");
  } else {
    W.Raw("<a:r>" + RunPropertiesXml(A.TitleFont) + "<a:t>");
    W.Text(A.Title);
    W.Raw("</a:t></a:r>");
  }
  W.Raw("</a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>");
}

void WriteScaling(TChartText& W, const TSheetChartAxisInfo* A) {
  W.Raw("<c:scaling>");
  W.Val("orientation", A && A->OrientationMaxMin ? "maxMin" : "minMax");
  if (A && A->HasMax) W.Val("max", DoubleToShortest(A->MaxVal));
  if (A && A->HasMin) W.Val("min", DoubleToShortest(A->MinVal));
  W.Raw("</c:scaling>");
}

void WriteGridlines(TChartText& W, std::string_view AElement, bool AShown, const TSheetChartStroke& AStroke) {
  if (!AShown) return;
  const std::string line = LineXml(AStroke);
  if (line.empty()) return W.Raw("<c:" + std::string(AElement) + "/>");
  W.Raw("<c:" + std::string(AElement) + "><c:spPr>" + line + "</c:spPr></c:" + std::string(AElement) + ">");
}

std::string_view TickMarkWord(TSheetChartTickMark AMark) {
  switch (AMark) {
    case ctmIn: return "in";
    case ctmOut: return "out";
    case ctmCross: return "cross";
    default: return "none";
  }
}

// An axis's tick marks, tick label position, line and label font, in the schema's order around tickLblPos.
void WriteAxisMarksAndLine(TChartText& W, const TSheetChartAxisInfo* A) {
  if (A) {
    W.Val("majorTickMark", TickMarkWord(A->MajorTickMark));
    W.Val("minorTickMark", TickMarkWord(A->MinorTickMark));
  }
  W.Val("tickLblPos", "nextTo");
  if (A) {
    const std::string line = LineXml(A->Line);
    if (!line.empty()) W.Raw("<c:spPr>" + line + "</c:spPr>");
    W.Raw(TextPropertiesXml(A->Font, A->HasTickLabelRotation, A->TickLabelRotation));
  }
}

// Axis ids 100 (horizontal) and 200 (vertical); scatter and bubble charts have a value axis on
// both sides. Gridlines stand where the model has them: on the value axis of a chart made here,
// the gridlines it starts with. A 3-D line or area chart adds its series axis (300), crossing the
// value axis; the series stand along it side by side, or in one row when stacked.
void WriteAxes(TChartText& W, bool AHorizontalValue, bool AMidCat, const TSheetDrawing* D, bool ASeriesAxis,
               bool AStacked) {
  const TSheetChartAxisInfo* cat = D ? &D->ChartCatAxis : nullptr;
  const TSheetChartAxisInfo* val = D ? &D->ChartValueAxis : nullptr;
  W.Raw(AHorizontalValue ? "<c:valAx>" : "<c:catAx>");
  W.Val("axId", HorizontalAxisId);
  WriteScaling(W, AHorizontalValue ? cat : nullptr);
  W.Val("delete", cat && cat->Deleted ? 1 : 0);
  W.Val("axPos", "b");
  if (cat) {
    WriteGridlines(W, "majorGridlines", cat->MajorGridlines, cat->MajorGridStroke);
    WriteGridlines(W, "minorGridlines", cat->MinorGridlines, cat->MinorGridStroke);
    WriteAxisTitle(W, *cat);
  }
  WriteAxisMarksAndLine(W, cat);
  W.Val("crossAx", VerticalAxisId);
  W.Val("crosses", "autoZero");
  if (AHorizontalValue) {
    W.Val("crossBetween", "midCat");
    W.Raw("</c:valAx>");
  } else {
    W.Val("auto", 1);
    W.Raw("</c:catAx>");
  }
  W.Raw("<c:valAx>");
  W.Val("axId", VerticalAxisId);
  WriteScaling(W, val);
  W.Val("delete", val && val->Deleted ? 1 : 0);
  W.Val("axPos", "l");
  if (val) {
    WriteGridlines(W, "majorGridlines", ChartValueAxisShowsGridlines(*val), val->MajorGridStroke);
    WriteGridlines(W, "minorGridlines", val->MinorGridlines, val->MinorGridStroke);
    WriteAxisTitle(W, *val);
  } else {
    W.Raw("<c:majorGridlines/>");
  }
  if (val && !val->NumFmt.empty()) {
    W.Raw("<c:numFmt formatCode=\"");
    AppendXlsxEscaped(W.X, val->NumFmt, true);
    W.Raw("\" sourceLinked=\"0\"/>");
  }
  WriteAxisMarksAndLine(W, val);
  W.Val("crossAx", HorizontalAxisId);
  W.Val("crosses", "autoZero");
  W.Val("crossBetween", AMidCat ? "midCat" : "between");
  if (val && val->HasMajorUnit && val->MajorUnitVal > 0) W.Val("majorUnit", DoubleToShortest(val->MajorUnitVal));
  W.Raw("</c:valAx>");
  if (!ASeriesAxis) return;
  W.Raw("<c:serAx>");
  W.Val("axId", SeriesAxisId);
  WriteScaling(W, nullptr);
  W.Val("delete", AStacked ? 1 : 0);
  W.Val("axPos", "b");
  W.Val("majorTickMark", "out");
  W.Val("minorTickMark", "none");
  W.Val("tickLblPos", "nextTo");
  W.Val("crossAx", VerticalAxisId);
  W.Val("crosses", "autoZero");
  W.Raw("</c:serAx>");
}

// The chart's title: linked to its cells, in its runs, or without text of its own, with its text
// properties as read.
void WriteChartTitle(TChartText& W, const TSheetDrawing& D) {
  if (D.Title.empty() && !D.ChartTitleAuto) return;
  W.Raw("<c:title>");
  if (!D.ChartTitleFormula.empty()) {
    WriteLinkedText(W, D.Title, D.ChartTitleFormula);
  } else if (!D.Title.empty()) {
    W.Raw("<c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p>");
    // The runs as read, each in its font, while they still spell the title; else one run.
    std::u16string spelled;
    for (const TSheetChartTextRun& run : D.ChartTitleRuns) spelled += run.Text;
    if (!D.ChartTitleRuns.empty() && spelled == D.Title) {
      for (const TSheetChartTextRun& run : D.ChartTitleRuns) {
        W.Raw("<a:r>" + RunPropertiesXml(run.Font) + "<a:t>");
        W.Text(run.Text);
        W.Raw("</a:t></a:r>");
      }
    } else {
      W.Raw("<a:r>" + RunPropertiesXml(D.ChartTitleFont) + "<a:t>");
      W.Text(D.Title);
      W.Raw("</a:t></a:r>");
    }
    W.Raw("</a:p></c:rich></c:tx>");
  }
  W.Raw(ManualLayoutXml(D.TitleLayout));
  W.Val("overlay", D.TitleLayout.Overlay ? 1 : 0);
  // A title without runs of its own carries its font in its text properties.
  const bool runs = D.ChartTitleFormula.empty() && !D.Title.empty();
  W.Raw(!D.ChartTitleTextPropsXml.empty() ? Kept(D.ChartTitleTextPropsXml)
        : runs                            ? std::string()
                                          : TextPropertiesXml(D.ChartTitleFont));
  W.Raw("</c:title>");
}

std::string_view LegendPosWord(TSheetChartLegendPos APos) {
  switch (APos) {
    case clpTop: return "t";
    case clpLeft: return "l";
    case clpRight: return "r";
    case clpTopRight: return "tr";
    default: return "b";
  }
}

}  // namespace

std::string BuildChartSpaceXml(const TSheetDrawing* D) {
  TChartText W;
  W.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
  W.Raw(
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">");
  W.Val("roundedCorners", D && D->RoundedCorners ? 1 : 0);
  if (D) W.Raw(Kept(D->PivotSourceXml));
  W.Raw("<c:chart>");
  if (D) WriteChartTitle(W, *D);
  // The mark as read; without one, a chart without a title shows none in other programs either.
  const bool titled = D && (!D->Title.empty() || D->ChartTitleAuto);
  W.Val("autoTitleDeleted", !D || (D->HasAutoTitleDeleted ? D->AutoTitleDeleted : !titled) ? 1 : 0);
  if (D) W.Raw(Kept(D->PivotFormatsXml));
  // A pie, bar, column, line or area chart read or made in 3-D stays so, with its view; other
  // kinds are written flat.
  const bool threeD = D && D->ChartIs3D && D->ChartType != sctCombo &&
                      (D->ChartType == sctPie || D->ChartType == sctBar || D->ChartType == sctColumn ||
                       D->ChartType == sctLine || D->ChartType == sctArea);
  if (threeD) {
    W.Raw("<c:view3D>");
    W.Val("rotX", std::clamp(D->ViewRotX, -90, 90));
    W.Val("rotY", std::clamp(D->ViewRotY, 0, 360));
    W.Val("rAngAx", D->ChartType != sctPie && D->ViewRightAngleAxes ? 1 : 0);
    W.Val("perspective", std::clamp(D->ViewPerspective, 0, 240));
    W.Raw("</c:view3D>");
  }
  W.Raw("<c:plotArea>");
  const std::string plotLayout = D ? ManualLayoutXml(D->PlotLayout) : std::string();
  W.Raw(plotLayout.empty() ? "<c:layout/>" : plotLayout);
  static const std::vector<TSheetChartSeries> NoSeries;
  std::vector<TPlotSpec> plots;
  if (!D) {
    plots.push_back({sctColumn, false, false, &NoSeries});
  } else if (D->ChartType == sctCombo && !D->Subplots().empty()) {
    for (const TSheetChartSubplot& s : D->Subplots())
      plots.push_back({s.ChartType, s.Stacked, s.PercentStacked, &s.Series, plots.empty()});
  } else {
    plots.push_back({D->ChartType, D->Stacked, D->PercentStacked, &D->Series(), true, threeD});
  }
  bool anyAxis = false, horizontalValue = false, midCat = false;
  for (const TPlotSpec& plot : plots) {
    const TSheetChartType kind = WritePlotElement(W, plot, D);
    anyAxis = anyAxis || IsAxisKind(kind);
    horizontalValue = horizontalValue || kind == sctScatter || kind == sctBubble;
  }
  midCat = horizontalValue;
  const bool seriesAxis = threeD && (D->ChartType == sctLine || D->ChartType == sctArea);
  if (anyAxis) WriteAxes(W, horizontalValue, midCat, D, seriesAxis, seriesAxis && D->Stacked);
  if (D) W.Raw(ShapePropertiesXml(D->PlotAreaFill, D->PlotAreaLine));
  W.Raw("</c:plotArea>");
  if (D && D->ShowLegend) {
    W.Raw("<c:legend>");
    W.Val("legendPos", LegendPosWord(D->LegendPos));
    W.Raw(ManualLayoutXml(D->LegendLayout));
    W.Val("overlay", D->LegendLayout.Overlay ? 1 : 0);
    W.Raw(TextPropertiesXml(D->ChartLegendFont));
    W.Raw("</c:legend>");
  }
  W.Val("plotVisOnly", 1);
  W.Val("dispBlanksAs", "gap");
  W.Raw("</c:chart>");
  if (D) W.Raw(ShapePropertiesXml(D->ChartAreaFill, D->ChartAreaLine));
  if (D) W.Raw(D->ChartTextPropsXml);
  W.Raw("</c:chartSpace>");
  return std::move(W.X);
}

}  // namespace Quadrivon
