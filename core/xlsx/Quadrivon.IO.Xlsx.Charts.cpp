/*
 * Moves chart data between chart XML and the fields of a TSheetDrawing, in both directions.
 * Reading starts in ParseChartSpace, which fills the areas, title, legend and 3-D view, then hands
 * the plot area to the axis and series parsers; the series of one chart share one point budget.
 * ParseChartStyleParts has to run after it, because it fills gaps in the fonts and replaces the
 * palette that the first pass assigns. In the other direction, SameChartButSeriesData tells
 * whether series data are the sole difference, and ChartXmlWithSeriesData refills the caches of
 * existing XML, pairing series by position.
 */
#include "Quadrivon.IO.Xlsx.Charts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xlsx.KeptParts.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

// Marks a font colour the file did not give. ParseRunFont stores it, MergeStyleFont treats it like
// 0 as a gap to fill, and the title's font is taken from the first run whose colour differs from
// it.
constexpr TChartColor AutoColor = ChartColorNotGiven;

// The theme as the parsers need it, built by MakeContext. Theme is borrowed and may be null; the
// two font names are then empty, and so is a font name resolved from a theme face.
struct TThemeContext {
  const TQuadrivonTheme* Theme = nullptr;
  std::u16string MinorFont;
  std::u16string MajorFont;
};

// What one chart may still cache, shared by all its series.
struct TPointBudget {
  // Counted down by the length of each vector read, not by the points present: a cache with a
  // single point at index 999 costs 1000. ReadPlotArea makes one budget for the whole chart, so
  // many series cannot each claim the full allowance.
  int64_t Left = ChartMaxTotalPoints;
};

// The default is lower-cased too, so callers must compare with lower-case words: a missing
// tickLblPos with the default "nextTo" comes back as "nextto".
std::u16string ValLower(TXmlNode ANode, std::u16string_view ADefault) {
  return AsciiLowerCase(XlsxAttr(ANode, u"val", ADefault));
}

// The flag rule: missing gives the default; present is true for a missing or empty val, "1" or "true".
bool FlagRule(TXmlNode AParent, std::u16string_view AName, bool ADefault) {
  const TXmlNode n = Child(AParent, AName);
  if (!n) return ADefault;
  // Once the element is there, ADefault no longer counts: "0", "false" or an unknown word gives
  // false even where the default is true.
  const std::u16string v = AsciiLowerCase(TrimBlanks(XlsxAttr(n, u"val", u"")));
  return v.empty() || v == u"1" || v == u"true";
}

// The integer rule: val as an integer (the default when missing or not a number), true when not 0.
bool IntRule(TXmlNode ANode, std::u16string_view AAttr, int32_t ADefault) {
  return XlsxAttrInt(ANode, AAttr, ADefault) != 0;
}

// Texts of every descendant named AName, pre-order, matches not searched inside; for "t" an empty
// text counts as one space.
std::u16string CollectTexts(TXmlNode ANode, std::u16string_view AName) {
  // Matches are joined without a separator, so the runs "Net " and "sales" give "Net sales".
  // Skipping the children of a match keeps nested text from being added twice.
  std::u16string out;
  const std::string name = Utf16ToUtf8(AName);
  const bool isT = AName == u"t";
  XmlWalkDescendants(ANode, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (!XmlLocalNameIs(n, name)) return xwsEnterChildren;
    const std::u16string text = XlsxNodeText(n);
    out += text.empty() && isT ? u" " : text;
    return xwsSkipChildren;
  });
  return out;
}

bool IsBlank(std::u16string_view AText) { return TrimBlanks(AText).empty(); }

// AFound must be tested by callers that need to know whether a colour was given: the default they
// pass is 0, which is also a possible colour value.
uint32_t ColorOf(TXmlNode ANode, const TThemeContext& ACtx, uint32_t ADefault, bool& AFound) {
  return XlsxParseDrawingMlColorEx(ANode, ACtx.Theme, ADefault, AFound);
}

// ---- formatting ----

TSheetChartFillPattern PatternFromPreset(std::u16string_view AName) {
  // Folds the preset names into the few patterns the model has, so weight and density are lost:
  // "wdUpDiag" and "ltUpDiag" both give scfpLtUpDiag, "pct5" and "pct90" both give scfpPct50. A
  // blank name gives scfpNone and an unknown one scfpOther.
  const std::u16string n = AsciiLowerCase(TrimBlanks(AName));
  if (n.empty()) return scfpNone;
  auto in = [&n](std::initializer_list<std::u16string_view> AList) {
    return std::find(AList.begin(), AList.end(), std::u16string_view(n)) != AList.end();
  };
  if (in({u"ltdndiag", u"dndiag", u"dkdndiag", u"wddndiag", u"dashdndiag"})) return scfpLtDnDiag;
  if (in({u"ltupdiag", u"updiag", u"dkupdiag", u"wdupdiag", u"dashupdiag"})) return scfpLtUpDiag;
  if (in({u"lthorz", u"horz", u"dkhorz", u"narhorz", u"dashhorz"})) return scfpHorz;
  if (in({u"ltvert", u"vert", u"dkvert", u"narvert", u"dashvert"})) return scfpVert;
  if (in({u"ltcross", u"cross", u"dkcross"})) return scfpCross;
  if (in({u"ltdiagcross", u"diagcross", u"dkdiagcross"})) return scfpDiagCross;
  if (in({u"pct5", u"pct10", u"pct20", u"pct25", u"pct30", u"pct40", u"pct50", u"pct60", u"pct70", u"pct75", u"pct80",
          u"pct90"}))
    return scfpPct50;
  return scfpOther;
}

TSheetChartFill ParseChartFill(TXmlNode ASpPr, const TThemeContext& ACtx) {
  // The first kind found wins, in the order none, solid, gradient, pattern. With no fill element,
  // or with one whose colour cannot be found, Mode stays as constructed, so that "not given"
  // remains distinct from cpmNone.
  TSheetChartFill fill;
  if (!ASpPr) return fill;
  if (Child(ASpPr, u"noFill")) {
    fill.Mode = cpmNone;
    return fill;
  }
  TXmlNode solid = Child(ASpPr, u"solidFill");
  // The model has no gradient here: a gradient fill is reduced to the single colour ColorOf finds
  // in it and then treated as a solid one.
  if (!solid) solid = Child(ASpPr, u"gradFill");
  if (solid) {
    bool found = false;
    fill.Color = ColorOf(solid, ACtx, 0, found);
    if (found) fill.Mode = cpmSolid;
    if (const TXmlNode alpha = Desc(solid, u"alpha")) {
      // DrawingML writes alpha in thousandths of a percent. 50000 becomes 50000 * 255 / 100000 =
      // 127.5 and is rounded to 128. The clamp keeps the result within 0..255, without which the
      // cast to uint8_t could wrap.
      const int32_t v = std::clamp(XlsxAttrInt(alpha, u"val", 100000), 0, 100000);
      fill.Alpha = static_cast<uint8_t>(std::nearbyint(v * 255.0 / 100000.0));
    }
    return fill;
  }
  if (const TXmlNode patt = Child(ASpPr, u"pattFill")) {
    fill.Pattern = PatternFromPreset(XlsxAttr(patt, u"prst", u""));
    const TXmlNode fg = Child(patt, u"fgClr");
    bool fgFound = false, bgFound = false;
    // Without an fgClr the colour is looked for in the pattern element itself.
    fill.Color = ColorOf(fg ? fg : patt, ACtx, 0, fgFound);
    fill.BackColor = ColorOf(Child(patt, u"bgClr"), ACtx, 0, bgFound);
    if (fgFound || bgFound) {
      fill.Mode = cpmSolid;
      // One known colour stands in for the missing one, so a pattern never pairs a given colour
      // with the placeholder 0. A blank preset becomes scfpOther, because ParseRunFont takes
      // scfpNone to mean that there is no pattern to paint the text with.
      if (!fgFound) fill.Color = fill.BackColor;
      if (!bgFound) fill.BackColor = fill.Color;
      if (fill.Pattern == scfpNone) fill.Pattern = scfpOther;
    }
  }
  return fill;
}

TSheetChartStroke ParseStroke(TXmlNode ASpPr, const TThemeContext& ACtx) {
  TSheetChartStroke stroke;
  const TXmlNode ln = Child(ASpPr, u"ln");
  if (!ln) return stroke;
  const int32_t w = XlsxAttrInt(ln, u"w", 0);
  // Line widths are in EMU, 12700 to the point: 9525 gives 0.75 pt. A missing, zero or negative
  // width leaves the constructed value, which is separate from the mode: a line can have a width
  // and no colour, or the reverse.
  if (w > 0) stroke.WidthPt = static_cast<float>(w / 12700.0);
  if (Child(ln, u"noFill")) {
    stroke.Mode = cpmNone;
  } else if (const TXmlNode solid = Child(ln, u"solidFill")) {
    bool found = false;
    stroke.Color = ColorOf(solid, ACtx, 0, found);
    if (found) stroke.Mode = cpmSolid;
  }
  return stroke;
}

std::u16string ThemeFontName(std::u16string_view AFace, const TThemeContext& ACtx) {
  // A face starting with "+" is a reference into the theme: "+mj-lt" gives the major font, and any
  // other, such as "+mn-lt", the minor one. Names without the plus pass through unchanged.
  if (AFace.empty() || AFace.front() != u'+') return std::u16string(AFace);
  return StartsWithAscii(AFace, u"+mj") ? ACtx.MajorFont : ACtx.MinorFont;
}

TSheetChartFont ParseRunFont(TXmlNode ARPr, const TThemeContext& ACtx) {
  TSheetChartFont font;
  if (!ARPr) return font;
  // Set as soon as the element exists, even if it has no attributes. The fallbacks in
  // ParseTitleRuns, ParseAxis and ParseChartSpace test this flag, so an empty rPr stops them from
  // looking further.
  font.Assigned = true;
  const int32_t sz = XlsxAttrInt(ARPr, u"sz", 0);
  // Sizes are in hundredths of a point: 1400 gives 14 pt. Without a positive size SizePt keeps its
  // constructed value, and MergeStyleFont reads a value of 0 or less as "no size given".
  if (sz > 0) font.SizePt = static_cast<float>(sz / 100.0);
  font.Bold = IntRule(ARPr, u"b", 0);
  font.Italic = IntRule(ARPr, u"i", 0);
  bool found = false;
  const TXmlNode solid = Child(ARPr, u"solidFill");
  const uint32_t c = solid ? ColorOf(solid, ACtx, 0, found) : 0;
  if (found) {
    font.Color = c;
  } else {
    // Reached when no direct solid fill gave a colour. A pattern fill supplies two colours and a
    // pattern for the text; a result without a pattern is not used, and the colour stays
    // automatic.
    const TSheetChartFill fill = ParseChartFill(ARPr, ACtx);
    if (fill.Mode == cpmSolid && fill.Pattern != scfpNone) {
      font.Color = fill.Color;
      font.FillPattern = fill.Pattern;
      font.FillBackColor = fill.BackColor;
    } else {
      font.Color = AutoColor;
    }
  }
  if (const TXmlNode latin = Child(ARPr, u"latin")) {
    const std::u16string face(TrimBlanks(XlsxAttr(latin, u"typeface", u"")));
    font.Name = ThemeFontName(face, ACtx);
    // The reference and the name it resolved to are both kept, since Name alone no longer shows
    // that the face came from the theme.
    if (!face.empty() && face.front() == u'+') {
      font.ThemeFace = face;
      font.ThemeFaceName = font.Name;
    }
  }
  font.Outline = ParseStroke(ARPr, ACtx);
  if (const TXmlNode shadow = Child(Child(ARPr, u"effectLst"), u"outerShdw")) {
    bool shadowFound = false;
    font.ShadowColor = ColorOf(shadow, ACtx, 0, shadowFound);
    const int32_t dist = XlsxAttrInt(shadow, u"dist", 0);
    if (dist > 0) font.ShadowDistPt = static_cast<float>(dist / 12700.0);
  }
  return font;
}

TSheetChartFont ParseTextFont(TXmlNode AText, const TThemeContext& ACtx) {
  if (!AText) return {};
  // The first run's properties in document order stand for the whole text; the paragraph defaults
  // are used only if there is no rPr anywhere below AText. With neither, the font comes back with
  // Assigned false.
  TXmlNode r = Desc(AText, u"rPr");
  if (!r) r = Desc(AText, u"defRPr");
  return ParseRunFont(r, ACtx);
}

std::vector<TSheetChartTextRun> ParseTitleRuns(TXmlNode ARich, const TThemeContext& ACtx) {
  std::vector<TSheetChartTextRun> runs;
  if (!ARich) return runs;
  // Reads runs that are direct children of a paragraph and have a "t"; other paragraph content
  // gives no run. Paragraphs are joined into one list with no mark between them.
  for (TXmlNode p : ARich.children()) {
    if (p.type() != pugi::node_element || !XmlLocalNameIs(p, "p")) continue;
    const TXmlNode pPr = Child(p, u"pPr");
    for (TXmlNode r : p.children()) {
      if (r.type() != pugi::node_element || !XmlLocalNameIs(r, "r")) continue;
      const TXmlNode t = Child(r, u"t");
      if (!t) continue;
      TSheetChartTextRun run;
      run.Text = XlsxNodeText(t);
      // An empty run counts as one space, as in CollectTexts, so the title text comes out the same
      // by either route.
      if (run.Text.empty()) run.Text = u" ";
      run.Font = ParseRunFont(Child(r, u"rPr"), ACtx);
      // A run without its own rPr takes the defaults of its paragraph, not those of the run before
      // it.
      if (!run.Font.Assigned) run.Font = ParseRunFont(Desc(pPr, u"defRPr"), ACtx);
      runs.push_back(std::move(run));
    }
  }
  return runs;
}

int32_t NormalizeRotation(int64_t AAngle) {
  // These two values count as no rotation and must be caught before the arithmetic: 60000000 /
  // 60000 is 1000 degrees, which would reduce to 280, then -80, and come out as 80 instead of 0.
  if (AAngle == 60000000 || AAngle == -60000000) return 0;
  int64_t d = static_cast<int64_t>(std::nearbyint(static_cast<double>(AAngle) / 60000.0));
  d %= 360;
  while (d > 180) d -= 360;
  while (d < -180) d += 360;
  // Turns signed degrees into the 0..180 scale used for cell text: 1..90 for text turned
  // counter-clockwise (negative input), 91..180 for clockwise. -2700000 is -45 degrees and gives
  // 45; 2700000 is 45 degrees and gives 135. Steeper angles are held at the end of their side: 120
  // degrees would be 210 and becomes 180.
  if (d == 0) return 0;
  if (d > 0) return static_cast<int32_t>(std::min<int64_t>(d + 90, 180));
  return static_cast<int32_t>(std::min<int64_t>(-d, 90));
}

// The result tells whether a rotation was written at all, which AAngle cannot, since an explicit 0
// is valid. A text that is not an integer counts as written and gives 0.
bool ReadTextRotation(TXmlNode AText, int32_t& AAngle) {
  AAngle = 0;
  const std::u16string rot(TrimBlanks(XlsxAttr(Desc(AText, u"bodyPr"), u"rot", u"")));
  if (rot.empty()) return false;
  int64_t v = 0;
  if (!TryParseInt64(rot, v)) v = 0;
  AAngle = NormalizeRotation(v);
  return true;
}

// A manual layout's value held to -1..1; false for a text that is no finite number.
bool LayoutValue(std::u16string_view AText, double& AValue) {
  double v = 0;
  const std::u16string_view text = TrimBlanks(AText);
  if (!TryParseDouble(text, v)) {
    // A number too large for a double ("1E400") still says which end it stands beyond.
    const std::string narrow = Utf16ToUtf8(text);
    char* end = nullptr;
    // strtod gives an infinity for a number too large for a double, and the clamp below turns that
    // into the nearest end: "1E400" becomes 1, "-1E400" becomes -1.
    v = narrow.empty() ? 0 : std::strtod(narrow.c_str(), &end);
    // The whole text must have been consumed and the result must be infinite; "abc" or "1E400x" is
    // therefore refused.
    if (narrow.empty() || end != narrow.c_str() + narrow.size() || !std::isinf(v)) return false;
  }
  // std::clamp would hand a NaN through unchanged, so it has to be refused before.
  if (std::isnan(v)) return false;
  AValue = std::clamp(v, -1.0, 1.0);
  return true;
}

TSheetChartManualLayout ParseLayout(TXmlNode AOwner) {
  TSheetChartManualLayout layout;
  // Overlay belongs to the owner (title, legend, plot area), not to the manual layout, so it is
  // read before the early return.
  layout.Overlay = FlagRule(AOwner, u"overlay", false);
  const TXmlNode manual = Child(Child(AOwner, u"layout"), u"manualLayout");
  if (!manual) return layout;
  // Anything but the exact words "inner" and, for the modes below, "edge" falls back to outer and
  // factor, whether the element is missing or holds an unknown word.
  layout.Target = SameTextAscii(XlsxAttr(Child(manual, u"layoutTarget"), u"val", u""), u"inner") ? cltInner : cltOuter;
  auto mode = [&](std::u16string_view AName) {
    return SameTextAscii(XlsxAttr(Child(manual, AName), u"val", u""), u"edge") ? clmEdge : clmFactor;
  };
  layout.XMode = mode(u"xMode");
  layout.YMode = mode(u"yMode");
  layout.WMode = mode(u"wMode");
  layout.HMode = mode(u"hMode");
  // Other programs refuse a file whose layout values stand outside -1..1: they are held there.
  auto value = [&](std::u16string_view AName, bool& AHas, double& AValue) {
    if (const TXmlNode n = Child(manual, AName)) {
      double v = 0;
      // An unreadable value leaves its Has flag false, as if the element were missing.
      // ChartXmlWithLayoutsInRange removes the same elements from the XML, so model and text
      // agree.
      if (!LayoutValue(XlsxAttr(n, u"val", u""), v)) return;
      AHas = true;
      AValue = v;
    }
  };
  value(u"x", layout.HasX, layout.X);
  value(u"y", layout.HasY, layout.Y);
  value(u"w", layout.HasW, layout.W);
  value(u"h", layout.HasH, layout.H);
  return layout;
}

TSheetChartMarkerSymbol MarkerFromName(std::u16string_view AName) {
  const std::u16string n = AsciiLowerCase(TrimBlanks(AName));
  static const std::pair<std::u16string_view, TSheetChartMarkerSymbol> Names[] = {
      {u"none", cmsNone},         {u"circle", cmsCircle}, {u"square", cmsSquare}, {u"diamond", cmsDiamond},
      {u"triangle", cmsTriangle}, {u"x", cmsX},           {u"star", cmsStar},     {u"plus", cmsPlus},
      {u"dot", cmsDot},           {u"dash", cmsDash}};
  for (const auto& [name, symbol] : Names)
    if (n == name) return symbol;
  // Unknown names, an empty one included, leave the choice of symbol to the painter.
  return cmsAuto;
}

TSheetChartSeriesStyle ParseSeriesStyle(TXmlNode ASer, const TThemeContext& ACtx, int32_t AMaxPoints) {
  // PointFills and PointStrokes are dense vectors indexed by point, which is why AMaxPoints
  // matters: one dPt with a huge idx would otherwise make them as long as that index.
  TSheetChartSeriesStyle style;
  const TXmlNode spPr = Child(ASer, u"spPr");
  style.Fill = ParseChartFill(spPr, ACtx);
  style.Line = ParseStroke(spPr, ACtx);
  if (const TXmlNode marker = Child(ASer, u"marker")) {
    if (const TXmlNode symbol = Child(marker, u"symbol")) style.Marker = MarkerFromName(XlsxAttr(symbol, u"val", u""));
    if (const TXmlNode size = Child(marker, u"size")) {
      const double v = XlsxAttrFloat(size, u"val", 0);
      // The bound keeps the conversion to float within range; an infinite, NaN or absurdly large
      // size becomes 0.
      style.MarkerSizePt = std::isfinite(v) && std::fabs(v) < 1e6 ? static_cast<float>(v) : 0.0f;
    }
    const TXmlNode mSpPr = Child(marker, u"spPr");
    style.MarkerFill = ParseChartFill(mSpPr, ACtx);
    style.MarkerLine = ParseStroke(mSpPr, ACtx);
  }
  // Sorted by index so that the last key gives the length. A second dPt with the same idx replaces
  // the first.
  std::map<int32_t, std::pair<TSheetChartFill, TSheetChartStroke>> points;
  for (TXmlNode dPt : ASer.children()) {
    if (dPt.type() != pugi::node_element || !XmlLocalNameIs(dPt, "dPt")) continue;
    // A dPt without an idx reads as -1 and is skipped below, since there is no point to attach its
    // style to.
    const int32_t idx = XlsxAttrInt(Child(dPt, u"idx"), u"val", -1);
    const TXmlNode pSpPr = Child(dPt, u"spPr");
    // A point beyond what the series can hold has nothing to style.
    if (idx < 0 || idx >= AMaxPoints || !pSpPr) continue;
    points[idx] = {ParseChartFill(pSpPr, ACtx), ParseStroke(pSpPr, ACtx)};
  }
  if (!points.empty()) {
    // Points at 2 and 5 give vectors of length 6, in which entries 0, 1, 3 and 4 stay
    // default-constructed, meaning no style of their own.
    const std::size_t length = static_cast<std::size_t>(points.rbegin()->first) + 1;
    style.PointFills.resize(length);
    style.PointStrokes.resize(length);
    for (const auto& [idx, entry] : points) {
      style.PointFills[static_cast<std::size_t>(idx)] = entry.first;
      style.PointStrokes[static_cast<std::size_t>(idx)] = entry.second;
    }
  }
  // A smooth element without a val means true, hence the default 1; with no element at all Smooth
  // keeps its constructed value.
  if (const TXmlNode smooth = Child(ASer, u"smooth")) style.Smooth = IntRule(smooth, u"val", 1);
  return style;
}

// ---- data ----

std::u16string FormulaOf(TXmlNode AData) {
  // An empty result tells callers that the data do not come from cells. The search goes to any
  // depth, so the caller may pass the outer element ("cat", "val") or the reference inside it.
  const TXmlNode f = Desc(AData, u"f");
  if (!f) return {};
  std::u16string text(TrimBlanks(XlsxNodeText(f)));
  if (text.empty()) text = std::u16string(TrimBlanks(CollectTexts(AData, u"f")));
  return text;
}

// The value text of one point: its "v" children, else its own text.
std::u16string PointText(TXmlNode APt) {
  // The usual point has a single "v", read directly. If anything follows it, the "v" texts are
  // collected and joined; a point with no "v" at all gives its own text.
  const TXmlNode v = Child(APt, u"v");
  if (v && !v.next_sibling()) return XlsxNodeText(v);
  return Desc(APt, u"v") ? CollectTexts(APt, u"v") : XlsxNodeText(APt);
}

// Each "pt" of the cache by its index, bounded by the budget and ChartMaxPoints; caches written
// in index order (nearly all) are filled directly, others through a sorted map.
template <class T, class F>
std::vector<T> ReadCache(TXmlNode ACache, TPointBudget& ABudget, F&& AConvert) {
  std::vector<T> out;
  if (!ACache) return out;
  // An index at or beyond the cap is dropped, not moved: with 10 points left, a pt with idx 12 is
  // ignored. The cache's ptCount is not consulted, so the result ends at the highest index read.
  const int64_t cap = std::min<int64_t>(ChartMaxPoints, std::max<int64_t>(ABudget.Left, 0));
  std::map<int32_t, T> unordered;
  int32_t distinct = 0;
  for (TXmlNode pt : ACache.children()) {
    if (pt.type() != pugi::node_element || !XmlLocalNameIs(pt, "pt")) continue;
    // A pt without an idx takes the next place: after points 0 and 1 it becomes 2.
    const int32_t idx = XlsxAttrInt(pt, u"idx", distinct);
    if (idx < 0 || idx >= cap) continue;
    T value = AConvert(PointText(pt));
    // The quick path, for an index beyond everything read so far. Indexes 0, 1, 3 give four
    // entries, with entry 2 a default value (0 or an empty text). The first accepted point always
    // lands here, so out is not empty when the map below is filled.
    if (unordered.empty() && static_cast<std::size_t>(idx) >= out.size()) {
      out.resize(static_cast<std::size_t>(idx) + 1);
      out[static_cast<std::size_t>(idx)] = std::move(value);
      ++distinct;
      continue;
    }
    // An index that is not beyond the end switches to the map for good. The entries of out are
    // moved into it, so out must not be read again until it is rebuilt after the loop; a non-empty
    // map is the sign that the switch was made. A repeated index overwrites the earlier value and
    // does not raise the count.
    if (unordered.empty())
      for (std::size_t i = 0; i < out.size(); ++i) unordered.emplace(static_cast<int32_t>(i), std::move(out[i]));
    if (unordered.insert_or_assign(idx, std::move(value)).second) ++distinct;
  }
  if (!unordered.empty()) {
    out.assign(static_cast<std::size_t>(unordered.rbegin()->first) + 1, T{});
    for (auto& [idx, value] : unordered) out[static_cast<std::size_t>(idx)] = std::move(value);
  }
  // Gaps are charged as well, since they take memory like real points.
  ABudget.Left -= static_cast<int64_t>(out.size());
  return out;
}

TXmlNode CacheOf(TXmlNode AData, std::u16string_view ACache, std::u16string_view ALiteral) {
  // The cache of a cell reference is preferred; literal data typed into the chart is the fallback.
  // If neither exists, ReadCache returns an empty vector and charges nothing.
  const TXmlNode c = Desc(AData, ACache);
  return c ? c : Desc(AData, ALiteral);
}

double NumberOf(const std::u16string& AText) {
  double v = 0;
  // An error text such as "#N/A", an empty text or an infinite value counts as 0, so the vector
  // keeps one number for each index and stays aligned with the categories.
  if (!TryParseDouble(TrimBlanks(AText), v) || !std::isfinite(v)) return 0;
  return v;
}

std::vector<double> ReadNumCache(TXmlNode AData, TPointBudget& ABudget) {
  return ReadCache<double>(CacheOf(AData, u"numCache", u"numLit"), ABudget, NumberOf);
}

std::vector<std::u16string> ReadStrCache(TXmlNode AData, TPointBudget& ABudget) {
  return ReadCache<std::u16string>(CacheOf(AData, u"strCache", u"strLit"), ABudget,
                                   [](const std::u16string& AText) { return AText; });
}

std::u16string GeneralNumberText(double AValue) {
  char buf[40];
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3". Even with sign and
  // exponent the text is far shorter than the buffer.
  std::snprintf(buf, sizeof buf, "%.15G", AValue);
  return Widen(buf);
}

// A dLblPos word; an unknown word leaves the position to the painter.
TSheetChartDataLabelPos LabelPosFromWord(std::u16string_view AWord) {
  static const std::pair<std::u16string_view, TSheetChartDataLabelPos> Words[] = {
      {u"bestfit", cdlpBestFit},   {u"ctr", cdlpCenter},       {u"inend", cdlpInsideEnd},
      {u"inbase", cdlpInsideBase}, {u"outend", cdlpOutsideEnd}, {u"l", cdlpLeft},
      {u"r", cdlpRight},           {u"t", cdlpTop},             {u"b", cdlpBottom}};
  for (const auto& [word, pos] : Words)
    if (AWord == word) return pos;
  return cdlpDefault;
}

TSheetChartDataLabels ParseLabels(TXmlNode AElement, const TThemeContext& ACtx) {
  TSheetChartDataLabels labels;
  const TXmlNode d = Child(AElement, u"dLbls");
  if (!d) return labels;
  // Assigned means that the element exists, even if every flag in it is false. ReadPlotArea relies
  // on that to take the labels of the first plot that has the element.
  labels.Assigned = true;
  labels.ShowLegendKey = FlagRule(d, u"showLegendKey", false);
  labels.ShowVal = FlagRule(d, u"showVal", false);
  labels.ShowCatName = FlagRule(d, u"showCatName", false);
  labels.ShowSerName = FlagRule(d, u"showSerName", false);
  labels.ShowPercent = FlagRule(d, u"showPercent", false);
  labels.ShowBubbleSize = FlagRule(d, u"showBubbleSize", false);
  labels.ShowLeaderLines = FlagRule(d, u"showLeaderLines", false);
  labels.Position = LabelPosFromWord(ValLower(Child(d, u"dLblPos"), u""));
  labels.Font = ParseTextFont(Child(d, u"txPr"), ACtx);
  return labels;
}

std::vector<TSheetChartSeries> ParseSeriesList(TXmlNode APlot, TSheetChartType AType, const TThemeContext& ACtx,
                                               TPointBudget& ABudget) {
  std::vector<TSheetChartSeries> list;
  for (TXmlNode ser : APlot.children()) {
    if (ser.type() != pugi::node_element || !XmlLocalNameIs(ser, "ser")) continue;
    TSheetChartSeries s;
    s.PlotKind = AType;
    s.Labels = ParseLabels(ser, ACtx);
    // A legend key or leader lines alone do not make labels visible: they go with a text, and none
    // of the text flags is set.
    s.ShowDataLabels = s.Labels.Assigned && (s.Labels.ShowVal || s.Labels.ShowCatName || s.Labels.ShowSerName ||
                                             s.Labels.ShowPercent || s.Labels.ShowBubbleSize);
    s.Idx = XlsxAttrInt(Child(ser, u"idx"), u"val", 0);
    // The order falls back to the index, so series that give only an idx still have a defined
    // order.
    s.Order = XlsxAttrInt(Child(ser, u"order"), u"val", s.Idx);
    s.Explosion = XlsxAttrInt(Child(ser, u"explosion"), u"val", 0);
    s.InvertIfNegative = FlagRule(ser, u"invertIfNegative", false);
    if (const TXmlNode trend = Child(ser, u"trendline")) {
      s.HasTrendline = true;
      s.TrendlineType = ValLower(Child(trend, u"trendlineType"), u"linear");
    }
    s.HasErrorBars = static_cast<bool>(Child(ser, u"errBars"));
    if (const TXmlNode tx = Child(ser, u"tx")) {
      // A name from cells keeps them; its cache, the texts joined by blanks, is the name shown.
      if (const TXmlNode ref = Child(tx, u"strRef")) {
        s.TitleFormula = FormulaOf(ref);
        for (const std::u16string& t : ReadStrCache(ref, ABudget)) {
          if (t.empty()) continue;
          if (!s.Title.empty()) s.Title += u' ';
          s.Title += t;
        }
      }
      // With no cell reference the name is literal: first the "v" texts, then the "t" texts of a
      // rich name. When a formula exists this is skipped, so an empty cache leaves an empty title
      // beside its formula.
      if (s.TitleFormula.empty()) {
        s.Title = CollectTexts(tx, u"v");
        if (s.Title.empty()) s.Title = CollectTexts(tx, u"t");
      }
    }
    if (s.TitleFormula.empty() && IsBlank(s.Title)) {
      // Numbered by position within this plot element: the second series of a bar plot without a
      // name becomes "Series2", and counting starts again in the next plot. TitleInvented records
      // that the text is not from the file.
      s.Title = u"Series" + IntToText(static_cast<int64_t>(list.size()) + 1);
      s.TitleInvented = true;
    }
    if (const TXmlNode cat = Child(ser, u"cat")) {
      s.CategoriesFormula = FormulaOf(cat);
      // Text labels first. Numeric categories are read only if there are none, and are turned into
      // text, since the model keeps categories as text; RenewSeries has to parse them back.
      s.Categories = ReadStrCache(cat, ABudget);
      if (s.Categories.empty())
        for (double v : ReadNumCache(cat, ABudget)) s.Categories.push_back(GeneralNumberText(v));
    }
    if (const TXmlNode x = Child(ser, u"xVal")) {
      s.XValuesFormula = FormulaOf(x);
      s.XValues = ReadNumCache(x, ABudget);
      // X values given as texts become numbers through NumberOf, so a text that is no number
      // stands at 0.
      if (s.XValues.empty())
        for (const std::u16string& t : ReadStrCache(x, ABudget)) s.XValues.push_back(NumberOf(t));
    }
    // Scatter and bubble charts name their values "yVal" instead of "val"; both end up in the same
    // model fields.
    TXmlNode val = Child(ser, u"val");
    if (!val) val = Child(ser, u"yVal");
    if (val) {
      s.ValuesFormula = FormulaOf(val);
      s.Values = ReadNumCache(val, ABudget);
    }
    if (const TXmlNode size = Child(ser, u"bubbleSize")) {
      s.SizesFormula = FormulaOf(size);
      s.Sizes = ReadNumCache(size, ABudget);
    }
    const std::size_t points =
        std::max({s.Values.size(), s.Categories.size(), s.XValues.size(), s.Sizes.size(), std::size_t(1)});
    // Per-point styles reach no further than the points, nor than the chart's budget.
    const int64_t styleCap =
        std::min<int64_t>({static_cast<int64_t>(points) + 256, ChartMaxPoints, std::max<int64_t>(ABudget.Left, 0)});
    // With 3 values and ample budget the cap is 3 + 256 = 259, so a dPt at index 258 is still read
    // and one at 259 is not. This must follow the caches, whose sizes give the number of points
    // and have already reduced the budget.
    s.Style = ParseSeriesStyle(ser, ACtx, static_cast<int32_t>(styleCap));
    // PointFills and PointStrokes have the same length; the pair is charged once.
    ABudget.Left -= static_cast<int64_t>(s.Style.PointFills.size());
    list.push_back(std::move(s));
  }
  return list;
}

TSheetChartAxisInfo ParseAxis(TXmlNode AAxis, const TThemeContext& ACtx) {
  TSheetChartAxisInfo a{};
  a.MajorTickMark = ctmOut;
  a.MinorTickMark = ctmNone;
  a.Deleted = IntRule(Child(AAxis, u"delete"), u"val", 0);
  a.Line = ParseStroke(Child(AAxis, u"spPr"), ACtx);
  if (const TXmlNode g = Child(AAxis, u"majorGridlines")) {
    a.MajorGridlines = true;
    a.MajorGridStroke = ParseStroke(Child(g, u"spPr"), ACtx);
  }
  if (const TXmlNode g = Child(AAxis, u"minorGridlines")) {
    a.MinorGridlines = true;
    a.MinorGridStroke = ParseStroke(Child(g, u"spPr"), ACtx);
  }
  // The word has to be one of the four known ones; a missing or unknown word gives the default,
  // outside for major marks and none for minor ones.
  auto tick = [&](std::u16string_view AName, TSheetChartTickMark ADefault) {
    const std::u16string v = ValLower(Child(AAxis, AName), u"");
    return v == u"none" ? ctmNone : v == u"in" ? ctmIn : v == u"out" ? ctmOut : v == u"cross" ? ctmCross : ADefault;
  };
  a.MajorTickMark = tick(u"majorTickMark", ctmOut);
  a.MinorTickMark = tick(u"minorTickMark", ctmNone);
  const TXmlNode txPr = Child(AAxis, u"txPr");
  a.Font = ParseTextFont(txPr, ACtx);
  a.HasTickLabelRotation = ReadTextRotation(txPr, a.TickLabelRotation);
  const TXmlNode scaling = Child(AAxis, u"scaling");
  auto number = [](TXmlNode ANode, bool& AHas, double& AValue) {
    if (!ANode) return;
    // The flag follows the element, not its value: a limit or unit that cannot be read as a finite
    // number still counts as given, with 0.
    AHas = true;
    AValue = XlsxAttrFloat(ANode, u"val", 0);
    if (!std::isfinite(AValue)) AValue = 0;
  };
  number(Child(scaling, u"min"), a.HasMin, a.MinVal);
  number(Child(scaling, u"max"), a.HasMax, a.MaxVal);
  number(Child(AAxis, u"majorUnit"), a.HasMajorUnit, a.MajorUnitVal);
  number(Child(AAxis, u"minorUnit"), a.HasMinorUnit, a.MinorUnitVal);
  a.OrientationMaxMin = SameTextAscii(XlsxAttr(Child(scaling, u"orientation"), u"val", u""), u"maxMin");
  const std::u16string fmt = XlsxAttr(Child(AAxis, u"numFmt"), u"formatCode", u"");
  // An empty NumFmt stands for both a missing format and "General".
  if (!SameTextAscii(fmt, u"General")) a.NumFmt = fmt;
  if (const TXmlNode cb = Child(AAxis, u"crossBetween")) {
    a.HasCrossBetween = true;
    a.CrossBetweenMidCat = SameTextAscii(XlsxAttr(cb, u"val", u"between"), u"midCat");
  }
  const std::u16string pos = ValLower(Child(AAxis, u"tickLblPos"), u"nextTo");
  a.TickLblPos = pos == u"low" ? ctlpLow : pos == u"high" ? ctlpHigh : pos == u"none" ? ctlpNone : ctlpNextTo;
  a.AxPos = ValLower(Child(AAxis, u"axPos"), u"");
  // Stored in lower case, so "autoZero" becomes "autozero". The next line covers a crosses element
  // whose val is present but empty, where the default does not apply.
  a.Crosses = ValLower(Child(AAxis, u"crosses"), u"autoZero");
  if (a.Crosses.empty()) a.Crosses = u"autozero";
  a.Layout = ParseLayout(AAxis);
  if (const TXmlNode title = Child(AAxis, u"title")) {
    a.Title = CollectTexts(title, u"v");
    if (a.Title.empty()) a.Title = CollectTexts(title, u"t");
    // A title without text of its own shows the words of the program showing it; one whose text
    // is empty shows none.
    a.TitleAuto = !Child(title, u"tx");
    if (IsBlank(a.Title) && a.TitleAuto) a.Title = u"Axis Title";
    if (IsBlank(a.Title) && !a.TitleAuto) {
      a.Title.clear();
      a.HasEmptyTitle = true;
    }
    const TXmlNode rich = Desc(title, u"rich");
    a.TitleFont = ParseTextFont(rich, ACtx);
    if (!a.TitleFont.Assigned) a.TitleFont = ParseTextFont(Child(title, u"txPr"), ACtx);
    a.HasTitleRotation = ReadTextRotation(rich, a.TitleRotation);
    // Called only if the rich text gave no rotation, because ReadTextRotation sets the angle to 0
    // first and would wipe out one already found.
    if (!a.HasTitleRotation) a.HasTitleRotation = ReadTextRotation(Child(title, u"txPr"), a.TitleRotation);
  }
  return a;
}

// Expects a lower-case name. The sctUnknown at the end also serves as a filter: it is how
// ReadPlotArea and ChartXmlWithSeriesData tell plots from the other children of the plot area,
// such as axes and layout. ABarDir matters for the bar elements alone.
TSheetChartType TypeFromPlotElement(std::u16string_view ALowerName, std::u16string_view ABarDir) {
  if (ALowerName == u"barchart" || ALowerName == u"bar3dchart") return ABarDir == u"bar" ? sctBar : sctColumn;
  if (ALowerName == u"linechart" || ALowerName == u"line3dchart") return sctLine;
  if (ALowerName == u"piechart" || ALowerName == u"pie3dchart") return sctPie;
  if (ALowerName == u"doughnutchart") return sctDoughnut;
  if (ALowerName == u"areachart" || ALowerName == u"area3dchart") return sctArea;
  if (ALowerName == u"scatterchart") return sctScatter;
  if (ALowerName == u"radarchart") return sctRadar;
  if (ALowerName == u"bubblechart") return sctBubble;
  if (ALowerName == u"stockchart") return sctStock;
  if (ALowerName == u"ofpiechart") return sctOfPie;
  if (ALowerName == u"surfacechart" || ALowerName == u"surface3dchart") return sctSurface;
  return sctUnknown;
}

void ReadAxes(TXmlNode APlotArea, TSheetDrawing& D, const TThemeContext& ACtx) {
  bool catTaken = false;
  for (TXmlNode n : APlotArea.children()) {
    if (n.type() != pugi::node_element) continue;
    const std::u16string name = AsciiLowerCase(XlsxLocalNameOf(n));
    // The series (depth) axis of a 3-D chart stands in for a category axis only where there is none.
    if (name == u"catax" || name == u"dateax" || (name == u"serax" && !catTaken)) {
      // A category or date axis is always taken, so it replaces a depth axis that stood in
      // earlier.
      D.ChartCatAxis = ParseAxis(n, ACtx);
      catTaken = true;
    } else if (name == u"valax") {
      const std::u16string pos = ValLower(Child(n, u"axPos"), u"");
      if (pos == u"b" || pos == u"t") {
        if (!catTaken) {
          // Scatter and bubble charts have two value axes and no category axis; the horizontal one
          // then takes the category axis's place in the model.
          D.ChartCatAxis = ParseAxis(n, ACtx);
          catTaken = true;
        }
      } else if (pos == u"r") {
        D.ChartValueAxis2 = ParseAxis(n, ACtx);
        D.HasSecondaryValueAxis = true;
      } else {
        D.ChartValueAxis = ParseAxis(n, ACtx);
      }
    }
  }
}

void ReadPlotArea(TXmlNode APlotArea, TSheetDrawing& D, const TThemeContext& ACtx) {
  const TXmlNode spPr = Child(APlotArea, u"spPr");
  D.PlotAreaFill = ParseChartFill(spPr, ACtx);
  D.PlotAreaLine = ParseStroke(spPr, ACtx);
  D.PlotLayout = ParseLayout(APlotArea);
  ReadAxes(APlotArea, D, ACtx);
  const TXmlNode dTable = Child(APlotArea, u"dTable");
  D.ShowDataTable = static_cast<bool>(dTable);
  D.DataTableShowKeys = dTable ? FlagRule(dTable, u"showKeys", true) : true;
  std::vector<TSheetChartSubplot> subplots;
  std::vector<TSheetChartSeries> all;
  // Declared outside the loop so that the plots of a combination chart draw on the same allowance.
  TPointBudget budget;
  for (TXmlNode el : APlotArea.children()) {
    if (el.type() != pugi::node_element) continue;
    const std::u16string name = AsciiLowerCase(XlsxLocalNameOf(el));
    const std::u16string barDir = ValLower(Child(el, u"barDir"), u"col");
    const TSheetChartType type = TypeFromPlotElement(name, barDir);
    if (type == sctUnknown) continue;
    // The plain surface chart has no "3d" in its name but is drawn in three dimensions, so it is
    // named separately.
    if (name.find(u"3d") != std::u16string::npos || name == u"surfacechart") D.ChartIs3D = true;
    const std::u16string grouping = ValLower(Child(el, u"grouping"), u"");
    TSheetChartSubplot sub;
    sub.ChartType = type;
    // A percent-stacked plot sets both flags; the grouping below must therefore test
    // PercentStacked first.
    sub.Stacked = grouping == u"stacked" || grouping == u"percentstacked";
    sub.PercentStacked = grouping == u"percentstacked";
    sub.Grouping = sub.PercentStacked        ? cgrpPercentStacked
                   : sub.Stacked             ? cgrpStacked
                   : grouping == u"standard" ? cgrpStandard
                                             : cgrpClustered;
    sub.Series = ParseSeriesList(el, type, ACtx, budget);
    sub.GapWidth = XlsxAttrInt(Child(el, u"gapWidth"), u"val", 150);
    sub.Overlap = XlsxAttrInt(Child(el, u"overlap"), u"val", 0);
    sub.VaryColors = FlagRule(el, u"varyColors", false);
    sub.HasDropLines = static_cast<bool>(Child(el, u"dropLines"));
    sub.HasHiLowLines = static_cast<bool>(Child(el, u"hiLowLines"));
    sub.HasUpDownBars = static_cast<bool>(Child(el, u"upDownBars"));
    const std::u16string radar = ValLower(Child(el, u"radarStyle"), u"marker");
    sub.RadarStyle = radar == u"filled" ? crsFilled : radar == u"standard" ? crsStandard : crsMarker;
    const std::u16string scatter = ValLower(Child(el, u"scatterStyle"), u"lineMarker");
    sub.ScatterStyle = scatter == u"marker"                                 ? cssMarker
                       : scatter == u"line"                                 ? cssLine
                       : scatter == u"smooth" || scatter == u"smoothmarker" ? cssSmoothMarker
                                                                            : cssLineMarker;
    // These chart-wide copies are overwritten by each plot, so in a combination the last plot
    // decides them. The subplots hold the values of each plot.
    D.PlotVaryColors = sub.VaryColors;
    D.PercentStacked = sub.PercentStacked;
    D.RadarStyle = sub.RadarStyle;
    D.ScatterStyle = sub.ScatterStyle;
    D.HasDropLines = sub.HasDropLines;
    D.HasHiLowLines = sub.HasHiLowLines;
    D.HasUpDownBars = sub.HasUpDownBars;
    // A combination's labels are those of the first plot that has any.
    if (!D.PlotLabels.Assigned) D.PlotLabels = ParseLabels(el, ACtx);
    // Gap and overlap are taken from a bar or column plot that comes first; later ones keep theirs
    // in their subplot.
    if (subplots.empty() && (type == sctBar || type == sctColumn)) {
      D.GapWidth = sub.GapWidth;
      D.Overlap = sub.Overlap;
    }
    if (type == sctPie || type == sctDoughnut) {
      if (const TXmlNode a = Child(el, u"firstSliceAng")) D.FirstSliceAng = XlsxAttrInt(a, u"val", 0);
      if (const TXmlNode h = Child(el, u"holeSize")) D.DoughnutHolePct = XlsxAttrInt(h, u"val", 75);
    }
    // The flat list holds the series of the plots in document order, and ChartXmlWithSeriesData
    // pairs by the same order. It copies from sub and so must come before sub is moved away.
    all.insert(all.end(), sub.Series.begin(), sub.Series.end());
    subplots.push_back(std::move(sub));
  }
  if (subplots.empty()) {
    D.ChartType = sctUnknown;
    return;
  }
  // Two plot elements make a combination even if their kinds are equal. Stacked is then false for
  // the chart as a whole, since each subplot says for itself.
  if (subplots.size() == 1) {
    D.ChartType = subplots.front().ChartType;
    D.Stacked = subplots.front().Stacked;
  } else {
    D.ChartType = sctCombo;
    D.Stacked = false;
  }
  D.SetSeries(all);
  D.SetSubplots(subplots);
  // Six entries in any case: the theme's accent colours, which start at index 4, or 0 where there
  // is no theme or it has too few colours. ParseChartStyleParts may replace them.
  D.ChartPalette.assign(6, 0);
  if (ACtx.Theme)
    for (std::size_t i = 0; i < 6; ++i)
      if (4 + i < ACtx.Theme->Colors().size()) D.ChartPalette[i] = XlsxArgbToBgr(ACtx.Theme->Colors()[4 + i]);
}

// An element kept as written (theme fonts and colours included), namespaces declared on itself;
// empty for none or one that does not stand alone.
std::string KeptElementXml(TXmlNode AElement) {
  if (!AElement) return {};
  std::size_t leftOut = 0;
  return XlsxWellFormedElements(XlsxStandaloneElementXml(AElement), leftOut);
}

TThemeContext MakeContext(const TQuadrivonTheme* ATheme) {
  TThemeContext ctx;
  ctx.Theme = ATheme;
  if (ATheme) {
    ctx.MinorFont = ATheme->MinorFont();
    ctx.MajorFont = ATheme->MajorFont();
  }
  return ctx;
}

void MergeStyleFont(TSheetChartFont& ATarget, const TSheetChartFont& AStyle) {
  if (!AStyle.Assigned) return;
  // Must be worked out before SizePt is filled below. Bold and italic have no "not given" state,
  // so a missing size serves as the sign that the chart left the font open: a target without a
  // size takes size, bold and italic from the style, while one set to 12 pt keeps its own bold and
  // italic.
  const bool unsized = !ATarget.Assigned || ATarget.SizePt <= 0;
  if (ATarget.Name.empty()) {
    // The theme reference travels with the name; taking the name alone would pair it with a
    // reference to some other face.
    ATarget.Name = AStyle.Name;
    ATarget.ThemeFace = AStyle.ThemeFace;
    ATarget.ThemeFaceName = AStyle.ThemeFaceName;
  }
  if (ATarget.SizePt <= 0) ATarget.SizePt = AStyle.SizePt;
  // Both 0 and AutoColor count as unset, on either side, so an unset style colour never replaces
  // anything.
  if ((ATarget.Color == 0 || ATarget.Color == AutoColor) && AStyle.Color != 0 && AStyle.Color != AutoColor)
    ATarget.Color = AStyle.Color;
  if (unsized) {
    ATarget.Bold = AStyle.Bold;
    ATarget.Italic = AStyle.Italic;
  }
  if (ATarget.Outline.Mode == cpmDefault) ATarget.Outline = AStyle.Outline;
  // Colour and distance are taken together, so that the distance always belongs to the shadow
  // colour it came with.
  if (ATarget.ShadowColor == 0) {
    ATarget.ShadowColor = AStyle.ShadowColor;
    ATarget.ShadowDistPt = AStyle.ShadowDistPt;
  }
  ATarget.Assigned = true;
}

}  // namespace

void ParseChartSpace(std::span<const uint8_t> AChartXml, TSheetDrawing* ADrawing, const TQuadrivonTheme* ATheme) {
  // With no drawing, no bytes or no chart element the function returns with the drawing untouched.
  // Errors from LoadXmlDocument are not caught here.
  if (!ADrawing || AChartXml.empty()) return;
  const TXmlDocument doc = LoadXmlDocument(AChartXml);
  const TXmlNode space = doc->document_element();
  if (!space) return;
  const TXmlNode chart = ChildElseDesc(space, u"chart");
  if (!chart) return;
  TSheetDrawing& D = *ADrawing;
  const TThemeContext ctx = MakeContext(ATheme);
  const TXmlNode spPr = Child(space, u"spPr");
  // The chart-wide text properties are kept as written: theme fonts and colours included.
  D.ChartTextPropsXml = KeptElementXml(Child(space, u"txPr"));
  D.PivotSourceXml = KeptElementXml(Child(space, u"pivotSource"));
  D.PivotFormatsXml = KeptElementXml(Child(chart, u"pivotFmts"));
  D.ChartAreaFill = ParseChartFill(spPr, ctx);
  D.ChartAreaLine = ParseStroke(spPr, ctx);
  D.RoundedCorners = FlagRule(space, u"roundedCorners", false);
  if (const TXmlNode style = Desc(space, u"style")) D.ChartStyleId = XlsxAttrInt(style, u"val", 2);
  D.PlotVisOnly = FlagRule(chart, u"plotVisOnly", true);
  if (const TXmlNode blanks = Child(chart, u"dispBlanksAs")) D.DispBlanksAs = ValLower(blanks, u"gap");
  // The drawing may already hold a chart, and the fields below are set only if the title exists;
  // clearing them keeps an older title from showing through.
  D.ChartTitleRuns.clear();
  D.ChartTitleFormula.clear();
  D.ChartTitleTextPropsXml.clear();
  D.ChartTitleAuto = false;
  std::u16string title;
  if (const TXmlNode t = Child(chart, u"title")) {
    const TXmlNode tx = Child(t, u"tx");
    D.ChartTitleAuto = !tx;
    if (const TXmlNode ref = Child(tx, u"strRef")) D.ChartTitleFormula = FormulaOf(ref);
    D.ChartTitleTextPropsXml = KeptElementXml(Child(t, u"txPr"));
    title = CollectTexts(t, u"v");
    if (title.empty()) title = CollectTexts(t, u"t");
    const TXmlNode rich = Desc(t, u"rich");
    D.ChartTitleRuns = ParseTitleRuns(rich, ctx);
    if (D.ChartTitleRuns.empty()) {
      D.ChartTitleFont = ParseTextFont(rich, ctx);
      if (!D.ChartTitleFont.Assigned) D.ChartTitleFont = ParseTextFont(Child(t, u"txPr"), ctx);
    } else {
      // The text is rebuilt from the runs so that Title and ChartTitleRuns say the same; text
      // outside the runs is dropped from both.
      title.clear();
      for (const TSheetChartTextRun& run : D.ChartTitleRuns) title += run.Text;
      // The first run speaks for the title unless it has no colour of its own: then the first run
      // with one supplies the whole font, size and style included. With an automatic run followed
      // by a red one, the red run's font is used.
      D.ChartTitleFont = D.ChartTitleRuns.front().Font;
      for (const TSheetChartTextRun& run : D.ChartTitleRuns)
        if (run.Font.Color != AutoColor) {
          D.ChartTitleFont = run.Font;
          break;
        }
    }
    D.TitleLayout = ParseLayout(t);
  }
  D.Title = title;
  const TXmlNode titleDeleted = Child(chart, u"autoTitleDeleted");
  // Presence is kept apart from the value, since the flag below reads false both for a missing
  // element and for an explicit 0.
  D.HasAutoTitleDeleted = static_cast<bool>(titleDeleted);
  D.AutoTitleDeleted = FlagRule(chart, u"autoTitleDeleted", false);
  const TXmlNode legend = Child(chart, u"legend");
  D.ShowLegend = static_cast<bool>(legend);
  D.LegendPos = clpBottom;
  if (legend) {
    const std::u16string pos = ValLower(Child(legend, u"legendPos"), u"b");
    D.LegendPos = pos == u"t"    ? clpTop
                  : pos == u"l"  ? clpLeft
                  : pos == u"r"  ? clpRight
                  : pos == u"tr" ? clpTopRight
                                 : clpBottom;
    D.ChartLegendFont = ParseTextFont(Child(legend, u"txPr"), ctx);
    D.LegendLayout = ParseLayout(legend);
  }
  D.Kind = sdkChart;
  if (const TXmlNode view = Child(chart, u"view3D")) {
    // The drawing's present values serve as defaults, so angles missing from the view keep what
    // the drawing already had.
    D.ViewRotX = XlsxAttrInt(Child(view, u"rotX"), u"val", D.ViewRotX);
    D.ViewRotY = XlsxAttrInt(Child(view, u"rotY"), u"val", D.ViewRotY);
    D.ViewPerspective = XlsxAttrInt(Child(view, u"perspective"), u"val", D.ViewPerspective);
    if (const TXmlNode r = Child(view, u"rAngAx")) D.ViewRightAngleAxes = IntRule(r, u"val", 1);
  }
  if (const TXmlNode plotArea = Child(chart, u"plotArea")) ReadPlotArea(plotArea, D, ctx);
}

void ParseChartStyleParts(std::span<const uint8_t> AStyleXml, std::span<const uint8_t> AColorsXml,
                          TSheetDrawing* ADrawing, const TQuadrivonTheme* ATheme) {
  if (!ADrawing) return;
  TSheetDrawing& D = *ADrawing;
  if (!AColorsXml.empty()) {
    const TXmlDocument doc = LoadXmlDocument(AColorsXml);
    std::vector<TChartColor> colors;
    for (TXmlNode n : doc->document_element().children()) {
      // Further colours are ignored once six are there, matching the size of the palette
      // ReadPlotArea sets up.
      if (n.type() != pugi::node_element || colors.size() >= 6) continue;
      const std::u16string name = AsciiLowerCase(XlsxLocalNameOf(n));
      if (name == u"srgbclr") {
        const std::u16string val(TrimBlanks(XlsxAttr(n, u"val", u"")));
        if (val.size() != 6) continue;
        uint32_t rgb = 0;
        for (std::size_t i = 0; i < 6; i += 2) {
          int32_t pair = 0;
          for (std::size_t k = i; k < i + 2; ++k) {
            const char16_t c = val[k];
            const int d = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
            // A bad digit makes its pair -1, and the pair is stored as 0 below; the others are
            // unaffected. "12GG34" reads as 120034.
            pair = d < 0 || pair < 0 ? -1 : pair * 16 + d;
          }
          rgb = rgb * 256 + static_cast<uint32_t>(std::max(pair, 0));
        }
        // Transforms are child elements of the colour, so the node is passed along with the opaque
        // ARGB value. They are applied before the conversion to the model's byte order.
        colors.push_back(XlsxArgbToBgr(XlsxApplyDrawingMlTransforms(0xFF000000u | rgb, n)));
      } else if (name == u"schemeclr") {
        const int32_t index = XlsxSchemeNameToThemeIndex(XlsxAttr(n, u"val", u""));
        if (index < 0) continue;
        // The fallback for a theme that is missing or too short: white for index 1, black for the
        // others, both opaque.
        uint32_t argb = index == 1 ? 0xFFFFFFFFu : 0xFF000000u;
        if (ATheme && static_cast<std::size_t>(index) < ATheme->Colors().size())
          argb = ATheme->Colors()[static_cast<std::size_t>(index)];
        colors.push_back(XlsxArgbToBgr(XlsxApplyDrawingMlTransforms(argb, n)));
      }
    }
    // Replaces the whole palette, which may then have fewer than six entries. If no colour was
    // usable, the one from the theme stays.
    if (!colors.empty()) D.ChartPalette = colors;
  }
  if (AStyleXml.empty()) return;
  const TXmlDocument doc = LoadXmlDocument(AStyleXml);
  const TXmlNode root = doc->document_element();
  if (!root) return;
  if (const TXmlNode marker = Desc(root, u"dataPointMarkerLayout")) {
    D.StyleMarker = MarkerFromName(XlsxAttr(marker, u"symbol", u"circle"));
    const double size = XlsxAttrFloat(marker, u"size", 5);
    D.StyleMarkerSizePt = std::isfinite(size) && std::fabs(size) < 1e6 ? static_cast<float>(size) : 5.0f;
  }
  const TThemeContext ctx = MakeContext(ATheme);
  // Fonts from the style part only fill gaps, so what the chart's own XML says takes precedence.
  // This works only after ParseChartSpace, which assigns these fonts outright.
  if (const TXmlNode t = Desc(root, u"title")) MergeStyleFont(D.ChartTitleFont, ParseTextFont(t, ctx));
  if (const TXmlNode l = Desc(root, u"legend")) MergeStyleFont(D.ChartLegendFont, ParseTextFont(l, ctx));
  // One style entry serves both main axes, the value axis's if there is one. Their own fonts are
  // merged separately, so each keeps what it had given itself.
  TXmlNode axis = Desc(root, u"valueAxis");
  if (!axis) axis = Desc(root, u"categoryAxis");
  if (axis) {
    const TSheetChartFont font = ParseTextFont(axis, ctx);
    MergeStyleFont(D.ChartValueAxis.Font, font);
    MergeStyleFont(D.ChartCatAxis.Font, font);
  }
}

bool SameChartModel(const TSheetDrawing& A, const TSheetDrawing& B) {
  // Exact comparison, floating-point fields included. A field missing from this list cannot make
  // two charts differ, so a new chart field that should count as a change must be added here.
  return A.ChartType == B.ChartType && A.Stacked == B.Stacked && A.Title == B.Title && A.ShowLegend == B.ShowLegend &&
         A.ShowDataTable == B.ShowDataTable && A.DataTableShowKeys == B.DataTableShowKeys &&
         A.LegendPos == B.LegendPos && A.GapWidth == B.GapWidth && A.Overlap == B.Overlap &&
         A.ChartIs3D == B.ChartIs3D && A.ViewRotX == B.ViewRotX && A.ViewRotY == B.ViewRotY &&
         A.ViewPerspective == B.ViewPerspective && A.ViewRightAngleAxes == B.ViewRightAngleAxes &&
         A.Series() == B.Series() && A.Subplots() == B.Subplots() && A.ChartAreaFill == B.ChartAreaFill &&
         A.ChartAreaLine == B.ChartAreaLine && A.PlotAreaFill == B.PlotAreaFill && A.PlotAreaLine == B.PlotAreaLine &&
         A.ChartTitleFont == B.ChartTitleFont && A.ChartTitleRuns == B.ChartTitleRuns &&
         A.ChartLegendFont == B.ChartLegendFont && A.ChartValueAxis == B.ChartValueAxis &&
         A.ChartCatAxis == B.ChartCatAxis && A.DoughnutHolePct == B.DoughnutHolePct &&
         A.FirstSliceAng == B.FirstSliceAng && A.ChartPalette == B.ChartPalette && A.TitleLayout == B.TitleLayout &&
         A.LegendLayout == B.LegendLayout && A.PlotLayout == B.PlotLayout && A.RoundedCorners == B.RoundedCorners &&
         A.DispBlanksAs == B.DispBlanksAs && A.PlotVisOnly == B.PlotVisOnly && A.ChartStyleId == B.ChartStyleId &&
         A.ChartValueAxis2 == B.ChartValueAxis2 && A.HasSecondaryValueAxis == B.HasSecondaryValueAxis &&
         A.PlotVaryColors == B.PlotVaryColors && A.RadarStyle == B.RadarStyle && A.ScatterStyle == B.ScatterStyle &&
         A.PercentStacked == B.PercentStacked && A.HasDropLines == B.HasDropLines &&
         A.HasHiLowLines == B.HasHiLowLines && A.HasUpDownBars == B.HasUpDownBars && A.StyleMarker == B.StyleMarker &&
         A.StyleMarkerSizePt == B.StyleMarkerSizePt && A.PlotLabels == B.PlotLabels &&
         A.ChartTextPropsXml == B.ChartTextPropsXml && A.ChartTitleFormula == B.ChartTitleFormula &&
         A.ChartTitleTextPropsXml == B.ChartTitleTextPropsXml && A.ChartTitleAuto == B.ChartTitleAuto &&
         A.PivotSourceXml == B.PivotSourceXml && A.PivotFormatsXml == B.PivotFormatsXml;
}

namespace {

// The series data that cells give, taken from AFrom; false when the lists do not pair up.
bool TakeSeriesData(std::vector<TSheetChartSeries>& ATo, const std::vector<TSheetChartSeries>& AFrom) {
  // Checked before anything is copied, so a false result leaves ATo as it was.
  if (ATo.size() != AFrom.size()) return false;
  for (std::size_t i = 0; i < ATo.size(); ++i) {
    TSheetChartSeries& to = ATo[i];
    const TSheetChartSeries& from = AFrom[i];
    // A literal name is left alone, so that a changed one still shows up as a difference. Formulas
    // are not copied either: a series pointing at other cells is more than new data.
    if (!to.TitleFormula.empty()) to.Title = from.Title;
    to.Categories = from.Categories;
    to.Values = from.Values;
    to.XValues = from.XValues;
    to.Sizes = from.Sizes;
  }
  return true;
}

// The cache of a source element that names cells ("c:numRef" or "c:strRef" with a "c:f"), else null.
TXmlNode CellCache(TXmlNode AData, std::u16string_view ARef, std::u16string_view ACache) {
  const TXmlNode ref = Child(AData, ARef);
  // The formula is required because a cache without one has no cells to be refilled from; such an
  // element is left as written.
  return ref && Child(ref, u"f") ? Child(ref, ACache) : TXmlNode();
}

// The points of a cache: how many (the cells of its source) and, by their index, the texts of
// those that show a value.
struct TCachePoints {
  // May exceed the size of Points. Three cells 5, blank, 7 give Count 3 and the points (0, "5")
  // and (2, "7"), which is how a cache records a blank cell.
  std::size_t Count = 0;
  std::vector<std::pair<std::size_t, std::string>> Points;
};

TCachePoints PointsOfTexts(const std::vector<std::string>& ATexts) {
  TCachePoints out;
  out.Count = ATexts.size();
  // Empty texts get a point too, so here Count and Points have the same size; an empty list gives
  // a cache with no points.
  for (std::size_t i = 0; i < ATexts.size(); ++i) out.Points.emplace_back(i, ATexts[i]);
  return out;
}

// The cache's points replaced by APoints: its other children (a format code, extensions) stay.
void RenewCache(TXmlNode ACache, const TCachePoints& APoints) {
  // Collected first and removed afterwards, since removing a node while iterating would break the
  // loop over its siblings.
  std::vector<TXmlNode> doomed;
  for (TXmlNode n : ACache.children())
    if (n.type() == pugi::node_element && (XmlLocalNameIs(n, "ptCount") || XmlLocalNameIs(n, "pt")))
      doomed.push_back(n);
  for (TXmlNode n : doomed) ACache.remove_child(n);
  const std::string_view name = ACache.name();
  // New elements must carry the cache's own namespace prefix: "c:numCache" gives "c:", and a name
  // without a colon gives an empty prefix.
  const std::string prefix(name.substr(0, name.find(':') == std::string_view::npos ? 0 : name.find(':') + 1));
  // The schema wants the format code, then the count, then the points, then extensions. Inserting
  // after the format code (or at the front) and chaining each pt to the one before keeps that
  // order even if extensions follow.
  TXmlNode after = Child(ACache, u"formatCode");
  TXmlNode count = after ? ACache.insert_child_after((prefix + "ptCount").c_str(), after)
                         : ACache.prepend_child((prefix + "ptCount").c_str());
  count.append_attribute("val").set_value(std::to_string(APoints.Count).c_str());
  TXmlNode last = count;
  for (const auto& [index, text] : APoints.Points) {
    last = ACache.insert_child_after((prefix + "pt").c_str(), last);
    last.append_attribute("idx").set_value(std::to_string(index).c_str());
    last.append_child((prefix + "v").c_str()).append_child(pugi::node_pcdata).set_value(text.c_str());
  }
}

std::vector<std::string> NumberTexts(const std::vector<double>& ANumbers) {
  std::vector<std::string> out;
  out.reserve(ANumbers.size());
  for (double v : ANumbers) out.push_back(DoubleToShortest(v));
  return out;
}

std::vector<std::string> Utf8Texts(const std::vector<std::u16string>& ATexts) {
  std::vector<std::string> out;
  out.reserve(ATexts.size());
  for (const std::u16string& t : ATexts) out.push_back(Utf16ToUtf8(t));
  return out;
}

// Where the caches are refilled from: the workbook's cells, read from the sheet that holds the
// chart; for a pivot chart the pivot table's grand totals, which the chart does not show.
struct TCacheCells {
  // The pointers are borrowed and must outlive this object. With Book null, Points returns false
  // and the series data of the model are used; with PivotSheet null no cell counts as a grand
  // total.
  const TWorkbook* Book = nullptr;
  const TWorksheet* Home = nullptr;
  const TWorksheet* PivotSheet = nullptr;
  TCellRange PivotBody;
  int32_t GrandFirstRow = 0, GrandLastRow = 0;  // 0: none
  int32_t GrandFirstCol = 0, GrandLastCol = 0;

  bool IsGrandTotal(const TWorksheet* ASheet, int32_t ACol, int32_t ARow) const {
    if (!PivotSheet || ASheet != PivotSheet || !PivotBody.Contains(ACol, ARow)) return false;
    return (GrandFirstRow > 0 && ARow >= GrandFirstRow && ARow <= GrandLastRow) ||
           (GrandFirstCol > 0 && ACol >= GrandFirstCol && ACol <= GrandLastCol);
  }

  // The pivot table that the chart's "c:pivotSource" names ("[Book.xlsx]Sheet 1!PivotTable1"),
  // as the workbook now lays it out.
  void FindPivot(TXmlNode AChartSpace) {
    const TXmlNode name = Child(Child(AChartSpace, u"pivotSource"), u"name");
    if (!Book || !name) return;
    std::u16string text(TrimBlanks(XlsxNodeText(name)));
    // Traced for "[Book.xlsx]Sheet 1!PivotTable1": the bracketed book is cut, leaving "Sheet
    // 1!PivotTable1", and the last "!" splits sheet from pivot table. Searching from the end lets
    // a sheet name contain a "!" itself.
    if (!text.empty() && text.front() == u'[')
      if (const std::size_t close = text.find(u']'); close != std::u16string::npos) text.erase(0, close + 1);
    const std::size_t bang = text.rfind(u'!');
    if (bang == std::u16string::npos) return;
    const TWorksheet* sheet = Book->FindSheet(OdsUnquoteSheetName(text.substr(0, bang)));
    if (!sheet) return;
    const std::u16string pivotName = text.substr(bang + 1);
    for (int32_t i = 0; i < sheet->PivotTables().Count(); ++i) {
      const TPivotTable& pivot = *sheet->PivotTables().GetItem(i);
      if (!SameTextAscii(pivot.Name(), pivotName)) continue;
      PivotSheet = sheet;
      PivotBody = pivot.LastBody().Normalize();
      // At least 1, so that a pivot table without value fields still has a total one row or column
      // wide.
      const auto values = static_cast<int32_t>(std::max<std::size_t>(1, pivot.FieldsFor(pfrValue).size()));
      // With the values on rows the grand total is a row for each value.
      bool valuesOnRows = false;
      for (const auto& [attribute, value] : pivot.Kept().Table)
        if (attribute == "dataOnRows") valuesOnRows = value == "1" || value == "true";
      if (pivot.RowGrandTotals()) {
        GrandLastRow = PivotBody.EndRow;
        // With a body ending at row 20 and two values on rows, rows 19 and 20 are totals;
        // otherwise just row 20. The lower bound keeps the range inside the body.
        GrandFirstRow = std::max(PivotBody.StartRow, GrandLastRow - (valuesOnRows ? values - 1 : 0));
      }
      // With the values on columns the grand total is a column for each value.
      if (pivot.ColGrandTotals() && !pivot.FieldsFor(pfrColumn).empty()) {
        // The same for columns: three values on columns and a body ending at column 8 give 6 to 8.
        // Without column fields this is skipped, as the last column then holds ordinary values.
        GrandFirstCol = std::max(PivotBody.StartCol, PivotBody.EndCol - (valuesOnRows ? 0 : values - 1));
        GrandLastCol = PivotBody.EndCol;
      }
      return;
    }
  }

  // The points of a source that names cells: one for each cell (but grand totals), with the
  // number (ANumbers) or the label each shows; false for a source that reads no range here.
  bool Points(TXmlNode ARef, bool ANumbers, TCachePoints& APoints) const {
    const TWorksheet* sheet = nullptr;
    TCellRange range;
    std::vector<TCellValue> values;
    // Returning here leaves APoints empty, so the caller can fall back to the model.
    if (!Book || !ReadChartSourceCells(*Book, Home, FormulaOf(ARef), sheet, range, values)) return false;
    std::size_t at = 0;
    for (int32_t row = range.StartRow; row <= range.EndRow; ++row)
      for (int32_t col = range.StartCol; col <= range.EndCol; ++col) {
        // The values are read row by row, one for each cell. The counter has to advance before
        // grand totals are skipped, or the later cells would get their neighbours' values.
        const TCellValue& value = values[at++];
        if (IsGrandTotal(sheet, col, row)) continue;
        // Skipped totals use no index, while blanks, errors in a number source and empty labels
        // do: cells 5, blank, 7 and a total of 12 give a count of 3 with points at 0 and 2.
        const std::size_t index = APoints.Count++;
        if (ANumbers) {
          if (value.Kind == cvkNumber && std::isfinite(value.Number))
            APoints.Points.emplace_back(index, DoubleToShortest(value.Number));
        } else if (value.Kind != cvkEmpty) {
          if (const std::u16string label = ChartCellLabel(value); !label.empty())
            APoints.Points.emplace_back(index, Utf16ToUtf8(label));
        }
      }
    return true;
  }
};

// A source's cache refilled from its cells; from the model's series data (AModelTexts; none:
// the cache stays) where the cells cannot be read here.
void RenewFromCells(TXmlNode AData, std::u16string_view ARef, const TCacheCells& ACells,
                    const std::vector<std::string>* AModelTexts) {
  const bool numbers = ARef == u"numRef";
  const TXmlNode cache = CellCache(AData, ARef, numbers ? u"numCache" : u"strCache");
  if (!cache) return;
  TCachePoints points;
  // The cells come first because they know about blanks and the full range; the model's vectors
  // are the second choice. If neither is available the cache keeps its old points.
  if (!ACells.Points(Child(AData, ARef), numbers, points)) {
    if (!AModelTexts) return;
    points = PointsOfTexts(*AModelTexts);
  }
  RenewCache(cache, points);
}

void RenewSeries(TXmlNode ASer, const TSheetChartSeries& S, const TCacheCells& ACells) {
  if (const TXmlNode cache = CellCache(Child(ASer, u"tx"), u"strRef", u"strCache")) {
    // Builds the name the way ParseSeriesList does, joining the texts with blanks. While it equals
    // the model's title the cache stays, so a name from two cells keeps both points; otherwise a
    // single point holds the new title.
    std::u16string shown;
    for (TXmlNode pt : cache.children())
      if (pt.type() == pugi::node_element && XmlLocalNameIs(pt, "pt")) {
        const std::u16string text = PointText(pt);
        if (text.empty()) continue;
        if (!shown.empty()) shown += u' ';
        shown += text;
      }
    if (shown != S.Title)
      RenewCache(cache, PointsOfTexts(S.Title.empty() ? std::vector<std::string>{} : Utf8Texts({S.Title})));
  }
  const TXmlNode cat = Child(ASer, u"cat");
  const std::vector<std::string> labels = Utf8Texts(S.Categories);
  // Does nothing if the categories refer to numbers, just as the block below does nothing if they
  // refer to texts, so at most one of the two caches is renewed.
  RenewFromCells(cat, u"strRef", ACells, &labels);
  if (CellCache(cat, u"numRef", u"numCache")) {
    std::vector<double> numbers;
    bool allNumbers = true;
    for (const std::u16string& text : S.Categories) {
      double v = 0;
      // The model holds categories as text, so a numeric cache needs them parsed back. One label
      // that is no number rules out the whole list; the cache then changes only if the cells can
      // be read.
      allNumbers = allNumbers && TryParseDouble(TrimBlanks(text), v) && std::isfinite(v);
      numbers.push_back(v);
    }
    const std::vector<std::string> texts = NumberTexts(numbers);
    RenewFromCells(cat, u"numRef", ACells, allNumbers ? &texts : nullptr);
  }
  TXmlNode val = Child(ASer, u"val");
  if (!val) val = Child(ASer, u"yVal");
  for (const auto& [element, numbers] : {std::pair{val, &S.Values}, std::pair{Child(ASer, u"xVal"), &S.XValues},
                                         std::pair{Child(ASer, u"bubbleSize"), &S.Sizes}}) {
    const std::vector<std::string> texts = NumberTexts(*numbers);
    RenewFromCells(element, u"numRef", ACells, &texts);
  }
}

}  // namespace

bool SameChartButSeriesData(TSheetDrawing& AFresh, const TSheetDrawing& AModel) {
  // Works on copies, so lists that do not pair up leave AFresh unchanged. After that AFresh takes
  // over AModel's series data, even if the final comparison then finds another difference and
  // returns false.
  std::vector<TSheetChartSeries> series = AFresh.Series();
  std::vector<TSheetChartSubplot> subplots = AFresh.Subplots();
  if (!TakeSeriesData(series, AModel.Series()) || subplots.size() != AModel.Subplots().size()) return false;
  for (std::size_t i = 0; i < subplots.size(); ++i)
    if (!TakeSeriesData(subplots[i].Series, AModel.Subplots()[i].Series)) return false;
  AFresh.SetSeries(series);
  AFresh.SetSubplots(subplots);
  return SameChartModel(AFresh, AModel);
}

std::string ChartXmlWithSeriesData(std::span<const uint8_t> AChartXml, const TSheetDrawing& AModel,
                                   const TWorkbook* ABook, const TWorksheet* AHomeSheet) {
  const TXmlDocument doc = LoadXmlDocument(AChartXml);
  TCacheCells cells;
  cells.Book = ABook;
  cells.Home = AHomeSheet;
  cells.FindPivot(doc->document_element());
  const TXmlNode plotArea = Child(ChildElseDesc(doc->document_element(), u"chart"), u"plotArea");
  // Runs on across plots, matching the flat series list that ReadPlotArea builds. Both must skip
  // the same elements: if one accepted a plot the other ignores, the data would go to the wrong
  // series.
  std::size_t next = 0;
  for (TXmlNode plot : plotArea.children()) {
    if (plot.type() != pugi::node_element) continue;
    // Only whether the plot is known matters here, so a fixed bar direction will do.
    if (TypeFromPlotElement(AsciiLowerCase(XlsxLocalNameOf(plot)), u"col") == sctUnknown) continue;
    // Series beyond the model's count keep their caches as written.
    for (TXmlNode ser : plot.children())
      if (ser.type() == pugi::node_element && XmlLocalNameIs(ser, "ser") && next < AModel.Series().size())
        RenewSeries(ser, AModel.Series()[next++], cells);
  }
  std::ostringstream out;
  // Raw output adds no indentation, which could otherwise turn up as text. The declaration is
  // suppressed because it is put in front by hand on the next line.
  doc->save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + out.str();
}

std::string ChartXmlWithLayoutsInRange(std::string_view AChartXml, bool* AChanged) {
  if (AChanged) *AChanged = false;
  // A cheap test that spares parsing for the charts without any manual layout.
  if (AChartXml.find("manualLayout") == std::string_view::npos) return std::string(AChartXml);
  pugi::xml_document doc;
  if (!doc.load_buffer(AChartXml.data(), AChartXml.size(), pugi::parse_default | pugi::parse_declaration,
                       pugi::encoding_utf8))
    return std::string(AChartXml);
  std::vector<TXmlNode> layouts;
  XmlWalkDescendants(doc, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (XmlLocalNameIs(n, "manualLayout")) {
      layouts.push_back(n);
      return xwsSkipChildren;
    }
    return xwsEnterChildren;
  });
  bool changed = false;
  for (TXmlNode layout : layouts) {
    std::vector<TXmlNode> doomed;
    for (TXmlNode n : layout.children()) {
      if (n.type() != pugi::node_element) continue;
      if (!XmlLocalNameIs(n, "x") && !XmlLocalNameIs(n, "y") && !XmlLocalNameIs(n, "w") && !XmlLocalNameIs(n, "h"))
        continue;
      pugi::xml_attribute val = n.attribute("val");
      // A missing val reads as an empty text, which LayoutValue refuses, so the element is removed
      // and set_value below is never reached without an attribute.
      const std::string written = val ? val.value() : "";
      double v = 0;
      if (!LayoutValue(Utf8ToUtf16(written), v)) {
        doomed.push_back(n);
        continue;
      }
      double asWritten = 0;
      // Rewrites a value only if its number changes: "0.250" stays as spelled, "1.5" becomes "1",
      // and "1E400", which does not parse as a double, becomes "1" as well.
      if (!TryParseDouble(TrimBlanks(Utf8ToUtf16(written)), asWritten) || asWritten != v) {
        val.set_value(DoubleToShortest(v).c_str());
        changed = true;
      }
    }
    for (TXmlNode n : doomed) layout.remove_child(n);
    changed = changed || !doomed.empty();
  }
  // With nothing to correct, the input is returned byte for byte instead of being written anew
  // from the document.
  if (!changed) return std::string(AChartXml);
  if (AChanged) *AChanged = true;
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + out.str();
}

std::string ChartXmlWithoutPartReferences(std::span<const uint8_t> AChartXml) {
  const std::string text(reinterpret_cast<const char*>(AChartXml.data()), AChartXml.size());
  constexpr std::string_view RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // A part that never names the namespace cannot bind a prefix to it, so it is returned without
  // being parsed.
  if (text.find(RelNs) == std::string::npos) return text;
  const TXmlDocument doc = LoadXmlDocument(AChartXml);
  // The prefixes bound to the relationships namespace anywhere in the part.
  std::vector<std::string> prefixes;
  std::vector<TXmlNode> doomed;
  auto scan = [&](TXmlNode ANode) {
    for (TXmlAttribute a : ANode.attributes()) {
      const std::string_view name = a.name();
      if (name.starts_with("xmlns:") && std::string_view(a.value()) == RelNs) prefixes.emplace_back(name.substr(6));
    }
  };
  // The root is scanned on its own, because the walk covers the elements below it and prefixes are
  // usually declared there.
  scan(doc->document_element());
  XmlWalkDescendants(doc->document_element(), [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    // Must come before the attribute test: an element may declare the prefix and use it in the
    // same tag.
    scan(n);
    for (TXmlAttribute a : n.attributes()) {
      const std::string_view name = a.name();
      const std::size_t colon = name.find(':');
      if (colon == std::string_view::npos || name.substr(0, colon) == "xmlns") continue;
      if (std::find(prefixes.begin(), prefixes.end(), name.substr(0, colon)) != prefixes.end()) {
        // The whole element goes, content included, since its attribute points to a relationship:
        // an element like externalData with r:id="rId1" is removed. Its children are not visited,
        // so no node on the list lies inside another and the removals below cannot touch a node
        // already gone.
        doomed.push_back(n);
        return xwsSkipChildren;
      }
    }
    return xwsEnterChildren;
  });
  if (doomed.empty()) return text;
  for (TXmlNode n : doomed) n.parent().remove_child(n);
  std::ostringstream out;
  doc->save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + out.str();
}

}  // namespace Quadrivon
