// The sheet's drawings with the whole chart model ("drawings") and its raw XLSX drawing part
// ("drawingBag") in the native document. Records read from an absent or non-object value are
// all-zero (every number 0, every flag false, every text and array empty) unless noted.

#include <algorithm>
#include <set>

#include "Quadrivon.IO.Native.Internal.hpp"

namespace Quadrivon {

namespace {

// Gives null both for a missing member and for one that is not an object, so callers treat the two
// cases as one. A null owner is accepted too; ReadSeriesStyle(nullptr) relies on that to fill its
// nested records.
const TJson* Obj(const TJson* AObject, std::string_view AKey) { return AsJsonObject(Member(AObject, AKey)); }
// Null for anything but an array, so a "series" member holding a string is read like a missing
// one, as no series at all.
const TJson* Arr(const TJson* AObject, std::string_view AKey) { return AsJsonArray(Member(AObject, AKey)); }
TChartColor GetColor(const TJson* AObject, std::string_view AKey, TChartColor ADefault) {
  return ColorFromValue(Member(AObject, AKey), ADefault);
}
float GetFloat(const TJson* AObject, std::string_view AKey, float ADefault) {
  // The fallback widens to double exactly. The number read is narrowed at the end, so a value with
  // more digits than a float can hold is rounded here.
  return static_cast<float>(GetNum(AObject, AKey, ADefault));
}
// EMU lengths are read as numbers and truncated toward zero.
int64_t GetEmu(const TJson* AObject, std::string_view AKey, int64_t ADefault) {
  return GetInt64(AObject, AKey, ADefault);
}

TSheetChartFill ZeroFill() {
  TSheetChartFill f;
  // Alpha is set by hand so that the result does not depend on the default of TSheetChartFill.
  // ReadChartFill starts from this record, so a fill missing from the document comes out with
  // alpha 0.
  f.Alpha = 0;
  return f;
}
TSheetChartFont ZeroFont() {
  TSheetChartFont f;
  // Fixes the colour at 0 whatever TSheetChartFont starts with; ReadChartFont and ZeroAxis build
  // on this record.
  f.Color = 0;
  return f;
}
TSheetChartAxisInfo ZeroAxis() {
  TSheetChartAxisInfo a;
  // Both fonts are replaced because a default-built axis would bring in the default font colour
  // instead of 0.
  a.Font = ZeroFont();
  a.TitleFont = ZeroFont();
  return a;
}

// ---- fills, strokes, fonts, runs, layouts, labels ----

constexpr auto ChartFillFields = [](auto& AVisit, auto& F) {
  // One field list serves both directions: WriteFieldsJson visits it with a const record,
  // ReadFieldsJson with a record to fill. A field added here is therefore saved and loaded
  // together, and changing a key string means that files already saved no longer supply that
  // field.
  AVisit.Enum("mode", F.Mode, cpmDefault, cpmSolid);
  AVisit.ChartColor("color", F.Color);
  AVisit.Byte("alpha", F.Alpha, 0);
  AVisit.Enum("pattern", F.Pattern, scfpNone, scfpOther);
  AVisit.ChartColor("backColor", F.BackColor);
};

void WriteChartFill(TJsonWriter& W, const TSheetChartFill& F) { WriteFieldsJson(W, F, ChartFillFields); }

TSheetChartFill ReadChartFill(const TJson* O) { return ReadFieldsJson(O, ZeroFill(), ChartFillFields); }

constexpr auto ChartStrokeFields = [](auto& AVisit, auto& S) {
  AVisit.Enum("mode", S.Mode, cpmDefault, cpmSolid);
  AVisit.ChartColor("color", S.Color);
  AVisit.Num("widthPt", S.WidthPt, 0.0);
};

void WriteChartStroke(TJsonWriter& W, const TSheetChartStroke& S) { WriteFieldsJson(W, S, ChartStrokeFields); }

TSheetChartStroke ReadChartStroke(const TJson* O) { return ReadFieldsJson(O, TSheetChartStroke(), ChartStrokeFields); }

constexpr auto ChartFontFields = [](auto& AVisit, auto& F) {
  AVisit.Bool("assigned", F.Assigned, false);
  AVisit.Str("name", F.Name, u"");
  AVisit.Str("themeFace", F.ThemeFace, u"");
  AVisit.Str("themeFaceName", F.ThemeFaceName, u"");
  AVisit.Num("sizePt", F.SizePt, 0.0);
  AVisit.ChartColor("color", F.Color);
  AVisit.Bool("bold", F.Bold, false);
  AVisit.Bool("italic", F.Italic, false);
  // The outline is a nested stroke, so the visitor is handed the stroke writer and reader as a
  // pair. Both have to be declared above this list, and they must agree on the layout of the
  // nested object.
  AVisit.Object("outline", F.Outline, WriteChartStroke, ReadChartStroke);
  AVisit.ChartColor("shadowColor", F.ShadowColor);
  AVisit.Num("shadowDistPt", F.ShadowDistPt, 0.0);
  AVisit.Enum("fillPattern", F.FillPattern, scfpNone, scfpOther);
  AVisit.ChartColor("fillBackColor", F.FillBackColor);
};

void WriteChartFont(TJsonWriter& W, const TSheetChartFont& F) { WriteFieldsJson(W, F, ChartFontFields); }

TSheetChartFont ReadChartFont(const TJson* O) { return ReadFieldsJson(O, ZeroFont(), ChartFontFields); }

constexpr auto ManualLayoutFields = [](auto& AVisit, auto& L) {
  // Each flag is stored beside its number, and the number goes through the list whatever the flag
  // says. An x of 0 with hasX true thus stays distinct from an x of 0 with hasX false.
  AVisit.Bool("overlay", L.Overlay, false);
  AVisit.Bool("hasX", L.HasX, false);
  AVisit.Bool("hasY", L.HasY, false);
  AVisit.Bool("hasW", L.HasW, false);
  AVisit.Bool("hasH", L.HasH, false);
  AVisit.Num("x", L.X, 0.0);
  AVisit.Num("y", L.Y, 0.0);
  AVisit.Num("w", L.W, 0.0);
  AVisit.Num("h", L.H, 0.0);
  AVisit.Enum("xMode", L.XMode, clmFactor, clmEdge);
  AVisit.Enum("yMode", L.YMode, clmFactor, clmEdge);
  AVisit.Enum("wMode", L.WMode, clmFactor, clmEdge);
  AVisit.Enum("hMode", L.HMode, clmFactor, clmEdge);
  AVisit.Enum("target", L.Target, cltOuter, cltInner);
};

void WriteManualLayout(TJsonWriter& W, const TSheetChartManualLayout& L) { WriteFieldsJson(W, L, ManualLayoutFields); }

TSheetChartManualLayout ReadManualLayout(const TJson* O) {
  return ReadFieldsJson(O, TSheetChartManualLayout(), ManualLayoutFields);
}

constexpr auto DataLabelsFields = [](auto& AVisit, auto& L) {
  AVisit.Bool("assigned", L.Assigned, false);
  AVisit.Bool("showLegendKey", L.ShowLegendKey, false);
  AVisit.Bool("showVal", L.ShowVal, false);
  AVisit.Bool("showCatName", L.ShowCatName, false);
  AVisit.Bool("showSerName", L.ShowSerName, false);
  AVisit.Bool("showPercent", L.ShowPercent, false);
  AVisit.Bool("showBubbleSize", L.ShowBubbleSize, false);
  AVisit.Bool("showLeaderLines", L.ShowLeaderLines, false);
};

// The position and the font are members of their own in the owner, written only when given.
void WriteDataLabels(TJsonWriter& W, std::string_view AKey, const TSheetChartDataLabels& L) {
  W.Key(AKey);
  WriteFieldsJson(W, L, DataLabelsFields);
  // With AKey "labels" the extra members are "labelsPosition" and "labelsFont", beside the flags
  // object and not inside it. Leaving out the default position loses nothing, because
  // ReadDataLabels falls back to cdlpDefault.
  if (L.Position != cdlpDefault) W.MemberInt(std::string(AKey) + "Position", L.Position);
  if (L.Font.Assigned) {
    W.Key(std::string(AKey) + "Font");
    WriteChartFont(W, L.Font);
  }
}

TSheetChartDataLabels ReadDataLabels(const TJson* AOwner, std::string_view AKey) {
  // The flags come from the nested object, but the position and the font are looked up in the
  // owner, which is why the owner is passed in. Those two are read even when the nested object is
  // missing.
  TSheetChartDataLabels labels = ReadFieldsJson(Obj(AOwner, AKey), TSheetChartDataLabels(), DataLabelsFields);
  labels.Position = GetEnum(AOwner, std::string(AKey) + "Position", cdlpDefault, cdlpBottom);
  // Without the member the labels keep their default-built font, not the all-zero one that
  // ReadChartFont(nullptr) would give.
  if (const TJson* font = Obj(AOwner, std::string(AKey) + "Font")) labels.Font = ReadChartFont(font);
  return labels;
}

// ---- axes ----

void WriteAxis(TJsonWriter& W, const TSheetChartAxisInfo& A) {
  W.BeginObject();
  W.MemberBool("deleted", A.Deleted);
  W.Key("line");
  WriteChartStroke(W, A.Line);
  W.MemberBool("majorGridlines", A.MajorGridlines);
  W.Key("majorGridStroke");
  WriteChartStroke(W, A.MajorGridStroke);
  W.MemberBool("minorGridlines", A.MinorGridlines);
  W.Key("minorGridStroke");
  WriteChartStroke(W, A.MinorGridStroke);
  // Enums are stored as their numbers, here and in the rest of the drawing, so renumbering the
  // enumerators changes the meaning of files already saved.
  W.MemberInt("majorTickMark", A.MajorTickMark);
  W.MemberInt("minorTickMark", A.MinorTickMark);
  // The limits and the unit are written even when their flags are off, so flag and number come
  // back as they were. A minimum of 0 is told from no minimum by hasMin alone.
  W.MemberBool("hasMin", A.HasMin);
  W.MemberBool("hasMax", A.HasMax);
  W.MemberBool("hasMajorUnit", A.HasMajorUnit);
  W.MemberNum("minVal", A.MinVal);
  W.MemberNum("maxVal", A.MaxVal);
  W.MemberNum("majorUnitVal", A.MajorUnitVal);
  W.Key("font");
  WriteChartFont(W, A.Font);
  W.MemberStr("numFmt", A.NumFmt);
  W.MemberBool("hasCrossBetween", A.HasCrossBetween);
  W.MemberBool("crossBetweenMidCat", A.CrossBetweenMidCat);
  W.MemberStr("title", A.Title);
  // This flag and the next are written only when true. ReadAxis falls back to false for both, so a
  // missing member and a false one mean the same.
  if (A.TitleAuto) W.MemberBool("titleAuto", true);
  if (A.HasEmptyTitle) W.MemberBool("hasEmptyTitle", true);
  W.Key("titleFont");
  WriteChartFont(W, A.TitleFont);
  W.MemberBool("hasTitleRotation", A.HasTitleRotation);
  W.MemberInt("titleRotation", A.TitleRotation);
  W.MemberBool("hasTickLabelRotation", A.HasTickLabelRotation);
  W.MemberInt("tickLabelRotation", A.TickLabelRotation);
  W.MemberInt("tickLblPos", A.TickLblPos);
  W.MemberStr("axPos", A.AxPos);
  W.MemberStr("crosses", A.Crosses);
  W.MemberBool("hasMinorUnit", A.HasMinorUnit);
  W.MemberNum("minorUnitVal", A.MinorUnitVal);
  W.Key("layout");
  WriteManualLayout(W, A.Layout);
  W.MemberBool("orientationMaxMin", A.OrientationMaxMin);
  W.EndObject();
}

// An absent axis leaves the drawing's axis as it is; a present one sets every field.
void ReadAxis(const TJson* O, TSheetChartAxisInfo& A) {
  if (!O) return;
  // The old contents are dropped first, so an axis field that has no line below cannot keep a
  // value from before the load.
  A = ZeroAxis();
  A.Deleted = GetBool(O, "deleted", false);
  A.Line = ReadChartStroke(Obj(O, "line"));
  A.MajorGridlines = GetBool(O, "majorGridlines", false);
  A.MajorGridStroke = ReadChartStroke(Obj(O, "majorGridStroke"));
  A.MinorGridlines = GetBool(O, "minorGridlines", false);
  A.MinorGridStroke = ReadChartStroke(Obj(O, "minorGridStroke"));
  // The two tick marks have different fallbacks, ctmOut for the major one and ctmNone for the
  // minor one, so the lines are not interchangeable.
  A.MajorTickMark = GetEnum(O, "majorTickMark", ctmOut, ctmCross);
  A.MinorTickMark = GetEnum(O, "minorTickMark", ctmNone, ctmCross);
  A.HasMin = GetBool(O, "hasMin", false);
  A.HasMax = GetBool(O, "hasMax", false);
  A.HasMajorUnit = GetBool(O, "hasMajorUnit", false);
  A.MinVal = GetNum(O, "minVal", 0.0);
  A.MaxVal = GetNum(O, "maxVal", 0.0);
  A.MajorUnitVal = GetNum(O, "majorUnitVal", 0.0);
  A.Font = ReadChartFont(Obj(O, "font"));
  A.NumFmt = GetStr(O, "numFmt", u"");
  A.HasCrossBetween = GetBool(O, "hasCrossBetween", false);
  A.CrossBetweenMidCat = GetBool(O, "crossBetweenMidCat", false);
  A.Title = GetStr(O, "title", u"");
  A.TitleAuto = GetBool(O, "titleAuto", false);
  A.HasEmptyTitle = GetBool(O, "hasEmptyTitle", false);
  A.TitleFont = ReadChartFont(Obj(O, "titleFont"));
  A.HasTitleRotation = GetBool(O, "hasTitleRotation", false);
  A.TitleRotation = GetInt(O, "titleRotation", 0);
  A.HasTickLabelRotation = GetBool(O, "hasTickLabelRotation", false);
  A.TickLabelRotation = GetInt(O, "tickLabelRotation", 0);
  A.TickLblPos = GetEnum(O, "tickLblPos", ctlpNextTo, ctlpNone);
  A.AxPos = GetStr(O, "axPos", u"");
  A.Crosses = GetStr(O, "crosses", u"");
  A.HasMinorUnit = GetBool(O, "hasMinorUnit", false);
  A.MinorUnitVal = GetNum(O, "minorUnitVal", 0.0);
  A.Layout = ReadManualLayout(Obj(O, "layout"));
  A.OrientationMaxMin = GetBool(O, "orientationMaxMin", false);
}

// ---- series and subplots ----

void WriteSeriesStyle(TJsonWriter& W, const TSheetChartSeriesStyle& S) {
  W.BeginObject();
  W.Key("fill");
  WriteChartFill(W, S.Fill);
  W.Key("line");
  WriteChartStroke(W, S.Line);
  W.MemberInt("marker", S.Marker);
  // Widening a float to double is exact: 7.5 is passed on as 7.5, and GetFloat narrows it again on
  // load.
  W.MemberNum("markerSizePt", static_cast<double>(S.MarkerSizePt));
  W.Key("markerFill");
  WriteChartFill(W, S.MarkerFill);
  W.Key("markerLine");
  WriteChartStroke(W, S.MarkerLine);
  W.MemberBool("smooth", S.Smooth);
  // The entries of both point arrays carry no index, so the place in the array is all that
  // identifies them and the order has to be kept.
  W.Key("pointFills");
  W.BeginArray();
  for (const TSheetChartFill& f : S.PointFills) WriteChartFill(W, f);
  W.EndArray();
  W.Key("pointStrokes");
  W.BeginArray();
  for (const TSheetChartStroke& s : S.PointStrokes) WriteChartStroke(W, s);
  W.EndArray();
  W.EndObject();
}

TSheetChartSeriesStyle ReadSeriesStyle(const TJson* O) {
  TSheetChartSeriesStyle S;
  // O may be null. Each getter below then returns its fallback, which gives zero fills and strokes
  // and empty point lists; ReadSeries uses this for an element that is not an object.
  S.Fill = ReadChartFill(Obj(O, "fill"));
  S.Line = ReadChartStroke(Obj(O, "line"));
  S.Marker = GetEnum(O, "marker", cmsAuto, cmsDash);
  S.MarkerSizePt = GetFloat(O, "markerSizePt", 0.0f);
  S.MarkerFill = ReadChartFill(Obj(O, "markerFill"));
  S.MarkerLine = ReadChartStroke(Obj(O, "markerLine"));
  S.Smooth = GetBool(O, "smooth", false);
  // An entry that is not an object still adds an all-zero fill. Skipping it would shift the later
  // ones: in an array of fill, null, fill the third has to stay at index 2. The strokes below
  // follow the same rule.
  if (const TJson* fills = Arr(O, "pointFills"))
    for (const TJson& e : *fills) S.PointFills.push_back(ReadChartFill(AsJsonObject(&e)));
  if (const TJson* strokes = Arr(O, "pointStrokes"))
    for (const TJson& e : *strokes) S.PointStrokes.push_back(ReadChartStroke(AsJsonObject(&e)));
  return S;
}

void WriteSeries(TJsonWriter& W, const TSheetChartSeries& S) {
  W.BeginObject();
  W.MemberStr("title", S.Title);
  // The formula and the invented flag are left out when empty or false, which is what ReadSeries
  // assumes for a missing member.
  if (!S.TitleFormula.empty()) W.MemberStr("titleFormula", S.TitleFormula);
  if (S.TitleInvented) W.MemberBool("titleInvented", true);
  W.Key("categories");
  WriteStringArrayJson(W, S.Categories);
  W.Key("values");
  WriteNumberArrayJson(W, S.Values);
  W.Key("xValues");
  WriteNumberArrayJson(W, S.XValues);
  W.Key("sizes");
  WriteNumberArrayJson(W, S.Sizes);
  W.Key("pointColors");
  WriteColorArrayJson(W, S.PointColors);
  W.MemberBool("showDataLabels", S.ShowDataLabels);
  // Adds "labels" to the series object and, where set, "labelsPosition" and "labelsFont", so no
  // other series member may take those names.
  WriteDataLabels(W, "labels", S.Labels);
  W.MemberInt("plotKind", S.PlotKind);
  W.MemberStr("valuesFormula", S.ValuesFormula);
  W.MemberStr("categoriesFormula", S.CategoriesFormula);
  W.MemberStr("xValuesFormula", S.XValuesFormula);
  W.MemberStr("sizesFormula", S.SizesFormula);
  W.Key("style");
  WriteSeriesStyle(W, S.Style);
  W.MemberInt("explosion", S.Explosion);
  W.MemberBool("invertIfNegative", S.InvertIfNegative);
  W.MemberInt("axisGroup", S.AxisGroup);
  // Idx and Order are saved as numbers of their own and not derived from the place in the array,
  // so moving a series within the vector leaves both as they were.
  W.MemberInt("idx", S.Idx);
  W.MemberInt("order", S.Order);
  W.MemberBool("hasTrendline", S.HasTrendline);
  W.MemberStr("trendlineType", S.TrendlineType);
  W.MemberBool("hasErrorBars", S.HasErrorBars);
  W.EndObject();
}

TSheetChartSeries ReadSeries(const TJson* O) {
  TSheetChartSeries S;
  if (!O) {
    // Reading a null style puts ZeroFill into the fill and the marker fill. A default-built style
    // would carry the defaults of TSheetChartFill instead, and the series would not be all-zero.
    S.Style = ReadSeriesStyle(nullptr);
    return S;
  }
  S.Title = GetStr(O, "title", u"");
  S.TitleFormula = GetStr(O, "titleFormula", u"");
  S.TitleInvented = GetBool(O, "titleInvented", false);
  // The array readers get the raw member without a check by Arr, so a missing or wrongly typed
  // value is left to them and comes back as an empty list.
  S.Categories = ReadStringArrayJson(Member(O, "categories"));
  S.Values = ReadNumberArrayJson(Member(O, "values"));
  S.XValues = ReadNumberArrayJson(Member(O, "xValues"));
  S.Sizes = ReadNumberArrayJson(Member(O, "sizes"));
  S.PointColors = ReadColorArrayJson(Member(O, "pointColors"));
  S.ShowDataLabels = GetBool(O, "showDataLabels", false);
  // The series object itself is passed, because the label position and font are members of the
  // series and not of "labels".
  S.Labels = ReadDataLabels(O, "labels");
  S.PlotKind = GetEnum(O, "plotKind", sctUnknown, sctSurface);
  S.ValuesFormula = GetStr(O, "valuesFormula", u"");
  S.CategoriesFormula = GetStr(O, "categoriesFormula", u"");
  S.XValuesFormula = GetStr(O, "xValuesFormula", u"");
  S.SizesFormula = GetStr(O, "sizesFormula", u"");
  S.Style = ReadSeriesStyle(Obj(O, "style"));
  S.Explosion = GetInt(O, "explosion", 0);
  S.InvertIfNegative = GetBool(O, "invertIfNegative", false);
  S.AxisGroup = GetInt(O, "axisGroup", 0);
  S.Idx = GetInt(O, "idx", 0);
  S.Order = GetInt(O, "order", 0);
  S.HasTrendline = GetBool(O, "hasTrendline", false);
  S.TrendlineType = GetStr(O, "trendlineType", u"");
  S.HasErrorBars = GetBool(O, "hasErrorBars", false);
  return S;
}

void WriteSeriesArray(TJsonWriter& W, const std::vector<TSheetChartSeries>& ASeries) {
  W.BeginArray();
  for (const TSheetChartSeries& s : ASeries) WriteSeries(W, s);
  W.EndArray();
}

std::vector<TSheetChartSeries> ReadSeriesArray(const TJson* AArray) {
  std::vector<TSheetChartSeries> out;
  // A null array gives an empty vector. An element that is not an object becomes an all-zero
  // series instead of being dropped, so the count stays that of the array.
  if (AArray)
    for (const TJson& e : *AArray) out.push_back(ReadSeries(AsJsonObject(&e)));
  return out;
}

void WriteSubplot(TJsonWriter& W, const TSheetChartSubplot& P) {
  W.BeginObject();
  W.MemberInt("chartType", P.ChartType);
  W.MemberBool("stacked", P.Stacked);
  W.MemberBool("percentStacked", P.PercentStacked);
  // A subplot holds a series list of its own, in the same layout as the drawing's "series" because
  // both go through WriteSeriesArray. A change to the series layout affects both places.
  W.Key("series");
  WriteSeriesArray(W, P.Series);
  W.MemberInt("gapWidth", P.GapWidth);
  W.MemberInt("overlap", P.Overlap);
  W.MemberBool("varyColors", P.VaryColors);
  W.MemberInt("radarStyle", P.RadarStyle);
  W.MemberInt("scatterStyle", P.ScatterStyle);
  W.MemberInt("grouping", P.Grouping);
  W.MemberBool("hasDropLines", P.HasDropLines);
  W.MemberBool("hasHiLowLines", P.HasHiLowLines);
  W.MemberBool("hasUpDownBars", P.HasUpDownBars);
  W.EndObject();
}

// An element that is not an object gives the all-zero subplot (gap width 0, not 150).
TSheetChartSubplot ReadSubplot(const TJson* O) {
  TSheetChartSubplot P;
  if (!O) return P;
  P.ChartType = GetEnum(O, "chartType", sctUnknown, sctSurface);
  P.Stacked = GetBool(O, "stacked", false);
  P.PercentStacked = GetBool(O, "percentStacked", false);
  P.Series = ReadSeriesArray(Arr(O, "series"));
  // The 150 is for a subplot object that merely lacks the member; a stored 0 stays 0.
  P.GapWidth = GetInt(O, "gapWidth", 150);
  P.Overlap = GetInt(O, "overlap", 0);
  P.VaryColors = GetBool(O, "varyColors", false);
  P.RadarStyle = GetEnum(O, "radarStyle", crsMarker, crsFilled);
  P.ScatterStyle = GetEnum(O, "scatterStyle", cssLineMarker, cssSmoothMarker);
  P.Grouping = GetEnum(O, "grouping", cgrpClustered, cgrpStandard);
  P.HasDropLines = GetBool(O, "hasDropLines", false);
  P.HasHiLowLines = GetBool(O, "hasHiLowLines", false);
  P.HasUpDownBars = GetBool(O, "hasUpDownBars", false);
  return P;
}

// ---- anchors and drawings ----

constexpr auto AnchorFields = [](auto& AVisit, auto& A) {
  AVisit.Enum("kind", A.Kind, dakTwoCell, dakAbsolute);
  // The cell fallbacks run from column 1, row 1 to column 2, row 2, so an anchor object without
  // cell members still spans an area. An anchor missing altogether starts from
  // TDrawingAnchor::Empty() instead.
  AVisit.Int("fromCol", A.FromCol, 1);
  AVisit.Int("fromRow", A.FromRow, 1);
  AVisit.Int("fromColOffEmu", A.FromColOffEmu, 0);
  AVisit.Int("fromRowOffEmu", A.FromRowOffEmu, 0);
  AVisit.Int("toCol", A.ToCol, 2);
  AVisit.Int("toRow", A.ToRow, 2);
  AVisit.Int("toColOffEmu", A.ToColOffEmu, 0);
  AVisit.Int("toRowOffEmu", A.ToRowOffEmu, 0);
  AVisit.Int("extCxEmu", A.ExtCxEmu, 0);
  AVisit.Int("extCyEmu", A.ExtCyEmu, 0);
  AVisit.Int("posXEmu", A.PosXEmu, 0);
  AVisit.Int("posYEmu", A.PosYEmu, 0);
};

// A cell anchor's cells are kept inside the sheet both ways: a cell past the last column would be
// written as no cell at all by the other formats. Offsets stay as they are; each writer holds
// them to what its format carries.
TDrawingAnchor CellsInSheet(TDrawingAnchor A) {
  if (A.Kind == dakAbsolute) return A;  // placed by its position; its cells are not read
  // Only the four cell numbers are copied from the clamped anchor. Offsets, extents and position
  // stay those of A, and as A is passed by value the caller's anchor does not change.
  const TDrawingAnchor clamped = A.ClampedToSheet();
  A.FromCol = clamped.FromCol;
  A.FromRow = clamped.FromRow;
  A.ToCol = clamped.ToCol;
  A.ToRow = clamped.ToRow;
  return A;
}

// Clamping here as well as on load means that an anchor whose cells left the sheet while in memory
// is still saved with cells inside it. The drawing itself keeps its numbers.
void WriteAnchor(TJsonWriter& W, const TDrawingAnchor& A) { WriteFieldsJson(W, CellsInSheet(A), AnchorFields); }

TDrawingAnchor ReadAnchor(const TJson* O) {
  // The fields have to be read before the clamping, since CellsInSheet looks at Kind and returns
  // an absolute anchor untouched. Cells outside the sheet are moved in here and not reported as an
  // error.
  return CellsInSheet(ReadFieldsJson(O, TDrawingAnchor::Empty(), AnchorFields));
}

constexpr auto GroupFields = [](auto& AVisit, auto& G) {
  // A group object without an id gets 0, and ReadGroups drops it for that reason.
  AVisit.Int("id", G.Id, 0);
  AVisit.Str("name", G.Name, u"");
  AVisit.Bool("hasTransform", G.HasTransform, false);
  AVisit.Int("offXEmu", G.OffXEmu, 0);
  AVisit.Int("offYEmu", G.OffYEmu, 0);
  AVisit.Int("extCxEmu", G.ExtCxEmu, 0);
  AVisit.Int("extCyEmu", G.ExtCyEmu, 0);
  AVisit.Int("childOffXEmu", G.ChildOffXEmu, 0);
  AVisit.Int("childOffYEmu", G.ChildOffYEmu, 0);
  AVisit.Int("childExtCxEmu", G.ChildExtCxEmu, 0);
  AVisit.Int("childExtCyEmu", G.ChildExtCyEmu, 0);
  AVisit.Int("rotation", G.Rotation, 0);
  AVisit.Bool("flipH", G.FlipH, false);
  AVisit.Bool("flipV", G.FlipV, false);
};

// The outermost group also goes into "groupId" and "groupName", as files without the chain have
// it, so that older readers still see the drawing in its group.
void WriteGroups(TJsonWriter& W, const TSheetDrawing& D) {
  // Without groups none of the three members is written; ReadGroups then finds neither an array
  // nor an id above 0 and returns an empty chain.
  if (D.Groups.empty()) return;
  W.MemberInt("groupId", D.GroupId());
  W.MemberStr("groupName", D.GroupName());
  W.Key("groups");
  W.BeginArray();
  for (const TDrawingGroup& g : D.Groups) WriteFieldsJson(W, g, GroupFields);
  W.EndArray();
}

// Groups without a number above 0 are left out, and those past the depth a drawing keeps.
std::vector<TDrawingGroup> ReadGroups(const TJson* O) {
  std::vector<TDrawingGroup> groups;
  // When the array is present it alone counts. An empty "groups" gives no groups even if "groupId"
  // is 7, because the single id is a fallback for files without the array.
  if (const TJson* list = Arr(O, "groups")) {
    for (const TJson& e : *list) {
      // The limit counts the groups kept, not the elements read, so a dropped element uses up no
      // depth. Ids 4, 0 and 9 give the chain 4, 9 when the limit is at least 2.
      if (static_cast<int32_t>(groups.size()) >= MaxDrawingGroupDepth) break;
      TDrawingGroup g = ReadFieldsJson(AsJsonObject(&e), TDrawingGroup(), GroupFields);
      if (g.Id > 0) groups.push_back(std::move(g));
    }
    return groups;
  }
  // A file without the array names just one group, which becomes a chain of one with only its id
  // and name filled in.
  TDrawingGroup outermost;
  outermost.Id = GetInt(O, "groupId", 0);
  outermost.Name = GetStr(O, "groupName", u"");
  if (outermost.Id > 0) groups.push_back(std::move(outermost));
  return groups;
}

void WriteBytesMemberIfAny(TJsonWriter& W, std::string_view AKey, const TBytes& ABytes) {
  // Empty bytes write no key at all, and a missing key is read back as empty bytes, so nothing is
  // lost by leaving it out.
  if (ABytes.empty()) return;
  W.Key(AKey);
  WriteBytesJson(W, ABytes);
}

void WriteChartScalars(TJsonWriter& W, const TSheetDrawing& D) {
  // These members go straight into the object that WriteDrawing has opened, which the formatting
  // and shape members share. A key added here must not occur in the other two writers: "title"
  // belongs to the chart, "text" to the shape.
  W.MemberInt("chartType", D.ChartType);
  W.MemberBool("stacked", D.Stacked);
  W.MemberStr("title", D.Title);
  W.MemberBool("showLegend", D.ShowLegend);
  W.MemberInt("legendPos", D.LegendPos);
  W.MemberInt("gapWidth", D.GapWidth);
  W.MemberInt("overlap", D.Overlap);
  W.MemberBool("chartIs3D", D.ChartIs3D);
  W.MemberInt("viewRotX", D.ViewRotX);
  W.MemberInt("viewRotY", D.ViewRotY);
  W.MemberInt("viewPerspective", D.ViewPerspective);
  W.MemberBool("viewRightAngleAxes", D.ViewRightAngleAxes);
  W.Key("series");
  // The series and the subplots are saved as two separate lists. Neither is derived from the
  // other, and ReadChartScalars sets both.
  WriteSeriesArray(W, D.Series());
  W.Key("subplots");
  W.BeginArray();
  for (const TSheetChartSubplot& p : D.Subplots()) WriteSubplot(W, p);
  W.EndArray();
  W.MemberBool("roundedCorners", D.RoundedCorners);
  W.MemberInt("chartStyleId", D.ChartStyleId);
  W.MemberInt("doughnutHolePct", D.DoughnutHolePct);
  W.MemberInt("firstSliceAng", D.FirstSliceAng);
  W.MemberStr("dispBlanksAs", D.DispBlanksAs);
  W.MemberBool("plotVisOnly", D.PlotVisOnly);
  W.MemberBool("plotVaryColors", D.PlotVaryColors);
  W.MemberInt("radarStyle", D.RadarStyle);
  W.MemberInt("scatterStyle", D.ScatterStyle);
  W.MemberBool("percentStacked", D.PercentStacked);
  W.MemberBool("hasDropLines", D.HasDropLines);
  W.MemberBool("hasHiLowLines", D.HasHiLowLines);
  W.MemberBool("hasUpDownBars", D.HasUpDownBars);
  W.MemberInt("styleMarker", D.StyleMarker);
  W.MemberNum("styleMarkerSizePt", static_cast<double>(D.StyleMarkerSizePt));
  W.MemberBool("hasSecondaryValueAxis", D.HasSecondaryValueAxis);
  // Three states are kept by presence: no member when the setting was not given, else true or
  // false. Writing false in the first case would turn "not given" into "given as false" on load.
  if (D.HasAutoTitleDeleted) W.MemberBool("autoTitleDeleted", D.AutoTitleDeleted);
  W.Key("chartPalette");
  WriteColorArrayJson(W, D.ChartPalette);
}

void WriteChartFormatting(TJsonWriter& W, const TSheetDrawing& D) {
  W.Key("chartAreaFill");
  WriteChartFill(W, D.ChartAreaFill);
  W.Key("chartAreaLine");
  WriteChartStroke(W, D.ChartAreaLine);
  W.Key("plotAreaFill");
  WriteChartFill(W, D.PlotAreaFill);
  W.Key("plotAreaLine");
  WriteChartStroke(W, D.PlotAreaLine);
  W.Key("titleFont");
  // The axes use the key "titleFont" as well, but inside their own nested objects, so it does not
  // clash with this one.
  WriteChartFont(W, D.ChartTitleFont);
  W.Key("titleRuns");
  W.BeginArray();
  // The array order is the only record of how the pieces of the title follow one another, so runs
  // are written one by one without sorting or skipping empty ones.
  for (const TSheetChartTextRun& r : D.ChartTitleRuns) {
    W.BeginObject();
    W.MemberStr("text", r.Text);
    W.Key("font");
    WriteChartFont(W, r.Font);
    W.EndObject();
  }
  W.EndArray();
  W.Key("legendFont");
  WriteChartFont(W, D.ChartLegendFont);
  W.Key("valueAxis");
  WriteAxis(W, D.ChartValueAxis);
  W.Key("catAxis");
  WriteAxis(W, D.ChartCatAxis);
  W.Key("valueAxis2");
  WriteAxis(W, D.ChartValueAxis2);
  W.Key("titleLayout");
  WriteManualLayout(W, D.TitleLayout);
  W.Key("legendLayout");
  WriteManualLayout(W, D.LegendLayout);
  W.Key("plotLayout");
  WriteManualLayout(W, D.PlotLayout);
  // Adds "plotLabels" and, where set, "plotLabelsPosition" and "plotLabelsFont" to the drawing's
  // object.
  WriteDataLabels(W, "plotLabels", D.PlotLabels);
  // These three are byte arrays and are saved as Base64, hence the key suffix. The XML held in
  // UTF-8 strings further down is converted to UTF-16 and saved as plain text. ReadChartFormatting
  // undoes each form in its own way, so a member can change form only if writer and reader change
  // together.
  WriteBytesMemberIfAny(W, "chartSpaceXmlBase64", D.ChartSpaceXml);
  WriteBytesMemberIfAny(W, "chartStyleXmlBase64", D.ChartStyleXml);
  WriteBytesMemberIfAny(W, "chartColorsXmlBase64", D.ChartColorsXml);
  if (!D.ChartTextPropsXml.empty()) W.MemberStr("chartTextPropsXml", Utf8ToUtf16(D.ChartTextPropsXml));
  if (!D.KeptObjectXml.empty()) W.MemberStr("keptObjectXml", Utf8ToUtf16(D.KeptObjectXml));
  if (!D.ChartTitleFormula.empty()) W.MemberStr("titleFormula", D.ChartTitleFormula);
  if (D.ChartTitleAuto) W.MemberBool("titleAuto", true);
  // Elements as an XLSX chart part had them, for the next XLSX save.
  for (const auto& [key, xml] :
       {std::pair{"titleTextPropsXml", &D.ChartTitleTextPropsXml}, std::pair{"pivotSourceXml", &D.PivotSourceXml},
        std::pair{"pivotFormatsXml", &D.PivotFormatsXml}})
    if (!xml->empty()) W.MemberStr(key, Utf8ToUtf16(*xml));
}

void WriteShapeScalars(TJsonWriter& W, const TSheetDrawing& D) {
  W.MemberStr("presetGeom", D.PresetGeom);
  // Shape colours are written as plain unsigned numbers and come back through GetColor, which
  // supplies a separate fallback for each.
  W.MemberUInt("fillColor", D.FillColor);
  W.MemberBool("hasFill", D.HasFill);
  W.MemberUInt("lineColor", D.LineColor);
  W.MemberBool("hasLine", D.HasLine);
  W.MemberInt("lineWidthEmu", D.LineWidthEmu);
  W.MemberInt("rotation", D.Rotation);
  W.MemberBool("flipH", D.FlipH);
  W.MemberBool("flipV", D.FlipV);
  W.MemberStr("text", D.Text);
  W.MemberBool("textBold", D.TextBold);
  W.MemberNum("textSize", static_cast<double>(D.TextSize));
  W.MemberUInt("textColor", D.TextColor);
  W.MemberInt("textHAlign", D.TextHAlign);
  W.MemberInt("textVAlign", D.TextVAlign);
  W.MemberBool("textWrap", D.TextWrap);
  W.MemberBool("isTextBox", D.IsTextBox);
  W.MemberInt("textInsetLeftEmu", D.TextInsetLeftEmu);
  W.MemberInt("textInsetTopEmu", D.TextInsetTopEmu);
  W.MemberInt("textInsetRightEmu", D.TextInsetRightEmu);
  W.MemberInt("textInsetBottomEmu", D.TextInsetBottomEmu);
  W.MemberInt("geomAdj1", D.GeomAdj1);
  // The text body as an XLSX part had it, for the next XLSX save.
  if (!D.TextBodyXml.empty()) {
    // The key is saved together with the body it accompanies, so this writer emits no
    // "textBodyKey" when the body is empty.
    W.MemberStr("textBodyXml", Utf8ToUtf16(D.TextBodyXml));
    W.MemberStr("textBodyKey", Utf8ToUtf16(D.TextBodyKey));
  }
}

void WriteDrawing(TJsonWriter& W, const TSheetDrawing& D) {
  W.BeginObject();
  W.MemberInt("kind", D.Kind);
  W.MemberStr("name", D.Name);
  W.MemberBool("hidden", D.Hidden);
  W.MemberInt("zOrder", D.ZOrder);
  // The macro and link the object runs or follows when clicked.
  if (!D.Macro.empty()) W.MemberStr("macro", D.Macro);
  // LinkXml decides for all three members: while it is empty, neither the target nor the external
  // flag is written.
  if (!D.LinkXml.empty()) {
    W.MemberStr("linkTarget", D.LinkTarget);
    W.MemberBool("linkExternal", D.LinkExternal);
    W.MemberStr("linkXml", Utf8ToUtf16(D.LinkXml));
  }
  WriteGroups(W, D);
  W.Key("anchor");
  WriteAnchor(W, D.Anchor);
  // The content type is written only next to image bytes, which is also the one case in which
  // ReadDrawing looks at it.
  if (!D.ImageBytes().empty()) {
    W.Key("imageBase64");
    WriteBytesJson(W, D.ImageBytes());
    W.MemberStr("contentType", D.ContentType());
  }
  W.MemberInt("imageOpacity", D.ImageOpacity);
  WriteBytesMemberIfAny(W, "inkMlBase64", D.InkMlBytes());
  W.MemberNum("inkTipWidthCm", D.InkTipWidthCm);
  W.MemberNum("inkTipHeightCm", D.InkTipHeightCm);
  // All three groups are written whatever Kind says, and ReadDrawing reads them in the same way. A
  // picture thus carries chart and shape members too, and no reader has to know the kind before it
  // can load the rest.
  WriteChartScalars(W, D);
  WriteChartFormatting(W, D);
  WriteShapeScalars(W, D);
  W.EndObject();
}

void ReadChartScalars(const TJson* O, TSheetDrawing& D) {
  D.ChartType = GetEnum(O, "chartType", sctUnknown, sctSurface);
  D.Stacked = GetBool(O, "stacked", false);
  D.Title = GetStr(O, "title", u"");
  // Several fallbacks from here on are not zero: the legend is shown, the gap width is 150, and
  // the view has rotations 15 and 20 and perspective 30. They apply when a drawing object lacks
  // the member; a stored false or 0 is kept.
  D.ShowLegend = GetBool(O, "showLegend", true);
  D.LegendPos = GetEnum(O, "legendPos", clpBottom, clpTopRight);
  D.GapWidth = GetInt(O, "gapWidth", 150);
  D.Overlap = GetInt(O, "overlap", 0);
  D.ChartIs3D = GetBool(O, "chartIs3D", false);
  D.ViewRotX = GetInt(O, "viewRotX", 15);
  D.ViewRotY = GetInt(O, "viewRotY", 20);
  D.ViewPerspective = GetInt(O, "viewPerspective", 30);
  D.ViewRightAngleAxes = GetBool(O, "viewRightAngleAxes", true);
  D.SetSeries(ReadSeriesArray(Arr(O, "series")));
  // The subplots are built in a local vector and handed over in one call, even when the member is
  // missing and the list is empty. An element that is not an object adds an all-zero subplot.
  std::vector<TSheetChartSubplot> subplots;
  if (const TJson* list = Arr(O, "subplots"))
    for (const TJson& e : *list) subplots.push_back(ReadSubplot(AsJsonObject(&e)));
  D.SetSubplots(subplots);
  D.RoundedCorners = GetBool(O, "roundedCorners", false);
  D.ChartStyleId = GetInt(O, "chartStyleId", 2);
  D.DoughnutHolePct = GetInt(O, "doughnutHolePct", 75);
  D.FirstSliceAng = GetInt(O, "firstSliceAng", 0);
  D.DispBlanksAs = GetStr(O, "dispBlanksAs", u"gap");
  D.PlotVisOnly = GetBool(O, "plotVisOnly", true);
  D.PlotVaryColors = GetBool(O, "plotVaryColors", false);
  D.RadarStyle = GetEnum(O, "radarStyle", crsMarker, crsFilled);
  D.ScatterStyle = GetEnum(O, "scatterStyle", cssLineMarker, cssSmoothMarker);
  D.PercentStacked = GetBool(O, "percentStacked", false);
  D.HasDropLines = GetBool(O, "hasDropLines", false);
  D.HasHiLowLines = GetBool(O, "hasHiLowLines", false);
  D.HasUpDownBars = GetBool(O, "hasUpDownBars", false);
  // The drawing's own marker falls back to cmsDiamond at 5 points, whereas a series style without
  // the member falls back to cmsAuto.
  D.StyleMarker = GetEnum(O, "styleMarker", cmsDiamond, cmsDash);
  D.StyleMarkerSizePt = GetFloat(O, "styleMarkerSizePt", 5.0f);
  D.HasSecondaryValueAxis = GetBool(O, "hasSecondaryValueAxis", false);
  // Presence is tested apart from the value. A stored false gives HasAutoTitleDeleted true and
  // AutoTitleDeleted false; a missing member gives false for both.
  D.HasAutoTitleDeleted = Member(O, "autoTitleDeleted") != nullptr;
  D.AutoTitleDeleted = GetBool(O, "autoTitleDeleted", false);
  D.ChartPalette = ReadColorArrayJson(Member(O, "chartPalette"));
}

void ReadChartFormatting(const TJson* O, TSheetDrawing& D) {
  // A missing fill, stroke, font or layout becomes an all-zero record here and replaces whatever
  // the drawing was constructed with.
  D.ChartAreaFill = ReadChartFill(Obj(O, "chartAreaFill"));
  D.ChartAreaLine = ReadChartStroke(Obj(O, "chartAreaLine"));
  D.PlotAreaFill = ReadChartFill(Obj(O, "plotAreaFill"));
  D.PlotAreaLine = ReadChartStroke(Obj(O, "plotAreaLine"));
  D.ChartTitleFont = ReadChartFont(Obj(O, "titleFont"));
  // The loop below only appends, so runs that the drawing already holds have to go first.
  D.ChartTitleRuns.clear();
  if (const TJson* runs = Arr(O, "titleRuns"))
    for (const TJson& e : *runs) {
      // For an element that is not an object r is null, and the run is still added, with empty
      // text and an all-zero font.
      const TJson* r = AsJsonObject(&e);
      D.ChartTitleRuns.push_back({GetStr(r, "text", u""), ReadChartFont(Obj(r, "font"))});
    }
  D.ChartLegendFont = ReadChartFont(Obj(O, "legendFont"));
  // The three axes are passed by reference because ReadAxis leaves its target alone when the
  // member is missing. Such an axis keeps what the drawing's constructor gave it, unlike the fills
  // and fonts above.
  ReadAxis(Obj(O, "valueAxis"), D.ChartValueAxis);
  ReadAxis(Obj(O, "catAxis"), D.ChartCatAxis);
  ReadAxis(Obj(O, "valueAxis2"), D.ChartValueAxis2);
  D.TitleLayout = ReadManualLayout(Obj(O, "titleLayout"));
  D.LegendLayout = ReadManualLayout(Obj(O, "legendLayout"));
  D.PlotLayout = ReadManualLayout(Obj(O, "plotLayout"));
  D.PlotLabels = ReadDataLabels(O, "plotLabels");
  D.ChartSpaceXml = ReadBytesJson(Member(O, "chartSpaceXmlBase64"));
  D.ChartStyleXml = ReadBytesJson(Member(O, "chartStyleXmlBase64"));
  D.ChartColorsXml = ReadBytesJson(Member(O, "chartColorsXmlBase64"));
  // The XML strings are UTF-8 in memory while the getter returns UTF-16, so each is converted
  // back. A missing member becomes an empty string, which the writers leave out again.
  D.ChartTextPropsXml = Utf16ToUtf8(GetStr(O, "chartTextPropsXml", u""));
  D.KeptObjectXml = Utf16ToUtf8(GetStr(O, "keptObjectXml", u""));
  D.ChartTitleFormula = GetStr(O, "titleFormula", u"");
  D.ChartTitleAuto = GetBool(O, "titleAuto", false);
  D.ChartTitleTextPropsXml = Utf16ToUtf8(GetStr(O, "titleTextPropsXml", u""));
  D.PivotSourceXml = Utf16ToUtf8(GetStr(O, "pivotSourceXml", u""));
  D.PivotFormatsXml = Utf16ToUtf8(GetStr(O, "pivotFormatsXml", u""));
}

void ReadShapeScalars(const TJson* O, TSheetDrawing& D) {
  // A drawing without shape members gets the geometry "rect", fill colour 0xFFFFFF and line colour
  // 0, with both fill and line switched on. A drawing saved without a fill therefore depends on
  // its explicit "hasFill" of false.
  D.PresetGeom = GetStr(O, "presetGeom", u"rect");
  D.FillColor = GetColor(O, "fillColor", 0xFFFFFF);
  D.HasFill = GetBool(O, "hasFill", true);
  D.LineColor = GetColor(O, "lineColor", 0);
  D.HasLine = GetBool(O, "hasLine", true);
  // An inch has 914400 EMU and 72 points, so the fallback of 12700 EMU is a line one point wide.
  D.LineWidthEmu = GetEmu(O, "lineWidthEmu", 12700);
  D.Rotation = GetInt(O, "rotation", 0);
  D.FlipH = GetBool(O, "flipH", false);
  D.FlipV = GetBool(O, "flipV", false);
  D.Text = GetStr(O, "text", u"");
  D.TextBold = GetBool(O, "textBold", false);
  D.TextSize = GetFloat(O, "textSize", 11.0f);
  D.TextColor = GetColor(O, "textColor", 0);
  D.TextHAlign = GetInt(O, "textHAlign", 0);
  D.TextVAlign = GetInt(O, "textVAlign", 0);
  D.TextWrap = GetBool(O, "textWrap", true);
  D.IsTextBox = GetBool(O, "isTextBox", false);
  // The side insets fall back to 91440 EMU, a tenth of an inch, and the top and bottom ones to
  // half of that. A stored 0 is kept as 0.
  D.TextInsetLeftEmu = GetEmu(O, "textInsetLeftEmu", 91440);
  D.TextInsetTopEmu = GetEmu(O, "textInsetTopEmu", 45720);
  D.TextInsetRightEmu = GetEmu(O, "textInsetRightEmu", 91440);
  D.TextInsetBottomEmu = GetEmu(O, "textInsetBottomEmu", 45720);
  D.GeomAdj1 = GetInt(O, "geomAdj1", 0);
  D.TextBodyXml = Utf16ToUtf8(GetStr(O, "textBodyXml", u""));
  D.TextBodyKey = Utf16ToUtf8(GetStr(O, "textBodyKey", u""));
}

// O is not null here, because ReadSheetDrawingsJson makes this call for objects only. D arrives
// freshly built, so what is not assigned below keeps its constructor's value.
void ReadDrawing(const TJson* O, TSheetDrawing& D) {
  D.Kind = GetEnum(O, "kind", sdkUnknown, sdkUnknown);
  D.Name = GetStr(O, "name", u"");
  D.Hidden = GetBool(O, "hidden", false);
  D.ZOrder = GetInt(O, "zOrder", 0);
  D.Macro = GetStr(O, "macro", u"");
  D.LinkTarget = GetStr(O, "linkTarget", u"");
  D.LinkExternal = GetBool(O, "linkExternal", false);
  D.LinkXml = Utf16ToUtf8(GetStr(O, "linkXml", u""));
  D.Groups = ReadGroups(O);
  D.Anchor = ReadAnchor(Obj(O, "anchor"));
  const TBytes image = ReadBytesJson(Member(O, "imageBase64"));
  // The setter is skipped for empty bytes, so a stored content type without an image is ignored.
  // Image bytes without a type are taken as PNG.
  if (!image.empty()) D.SetImage(image, GetStr(O, "contentType", u"image/png"));
  const int32_t opacity = GetInt(O, "imageOpacity", 255);
  // The range is checked before the cast, since a uint8_t would wrap: 300 would turn into 44.
  // Anything outside 0 to 255 becomes 255, so both 300 and -1 give 255, while 128 stays 128.
  D.ImageOpacity = opacity >= 0 && opacity <= 255 ? static_cast<uint8_t>(opacity) : 255;
  const TBytes ink = ReadBytesJson(Member(O, "inkMlBase64"));
  if (!ink.empty()) D.SetInkMl(ink);
  D.InkTipWidthCm = GetNum(O, "inkTipWidthCm", 0.0);
  D.InkTipHeightCm = GetNum(O, "inkTipHeightCm", 0.0);
  ReadChartScalars(O, D);
  ReadChartFormatting(O, D);
  ReadShapeScalars(O, D);
}

// ---- drawing bag ----

void WriteDrawingBag(TJsonWriter& W, const TSheetDrawingBag& B) {
  W.Key("drawingBag");
  W.BeginObject();
  // Paths and bytes are written even when empty, for instance when the bag holds nothing but extra
  // parts. ReadDrawingBag ignores a pair with an empty half, so the blanks are read back as no
  // part.
  W.MemberStr("sheetRelId", B.SheetRelId);
  W.MemberStr("drawingPartPath", B.DrawingPartPath());
  W.Key("drawingXmlBase64");
  WriteBytesJson(W, B.DrawingXml());
  W.MemberStr("drawingRelsPath", B.DrawingRelsPath());
  W.Key("drawingRelsXmlBase64");
  WriteBytesJson(W, B.DrawingRelsXml());
  W.Key("parts");
  W.BeginObject();
  // The part's path is the key and its Base64 text the value, so the reader needs no separate name
  // member. Paths are UTF-16 here, and the reader gets them back from UTF-8 keys.
  for (const auto& [path, bytes] : B.Parts()) {
    W.Key(std::u16string_view(path));
    WriteBytesJson(W, bytes);
  }
  W.EndObject();
  W.EndObject();
}

// Part names compare ignoring ASCII case, as inside a package.
class TPartNameSet {
 public:
  void Claim(std::u16string_view AName) {
    // The name's form is checked before it is recorded. Either failure throws, and since
    // ReadDrawingBag claims a name before it stores the part, a refused part does not reach the
    // bag.
    if (!IsSafePackagePartName(AName))
      throw EQdvFormatError("Drawing bag part name is not a safe package name: \"" + Utf16ToUtf8(AName) + "\"");
    // The second value of insert is false when the lower-cased name is already in the set. After
    // "xl/media/A.png" the name "XL/media/a.png" is refused, as both are kept as "xl/media/a.png".
    if (!FNames.insert(AsciiLowerCase(AName)).second)
      throw EQdvFormatError("Drawing bag part name appears twice: \"" + Utf16ToUtf8(AName) + "\"");
  }

 private:
  std::set<std::u16string> FNames;
};

void ReadDrawingBag(const TJson* O, TSheetDrawingBag& B) {
  // The bag is emptied before anything is read, so parts from before the load do not mix with
  // those of the document.
  B.Clear();
  // One set covers the drawing part, its relationships part and the extra parts, so a name used
  // for one of them cannot come back for another.
  TPartNameSet names;
  B.SheetRelId = GetStr(O, "sheetRelId", u"");
  const std::u16string partPath = GetStr(O, "drawingPartPath", u"");
  const TBytes partXml = ReadBytesJson(Member(O, "drawingXmlBase64"));
  // Path and bytes are needed together. When either is empty the part is left out and its name is
  // not claimed, so the same name may still occur under "parts".
  if (!partPath.empty() && !partXml.empty()) {
    names.Claim(partPath);
    B.SetDrawingPart(partPath, partXml);
  }
  const std::u16string relsPath = GetStr(O, "drawingRelsPath", u"");
  const TBytes relsXml = ReadBytesJson(Member(O, "drawingRelsXmlBase64"));
  if (!relsPath.empty() && !relsXml.empty()) {
    names.Claim(relsPath);
    B.SetDrawingRels(relsPath, relsXml);
  }
  if (const TJson* parts = Obj(O, "parts"))
    for (const auto& [name, value] : parts->items()) {
      // Entries without a name or with a value other than a string are passed over, whereas a
      // malformed or repeated name throws. The type test also has to come before get_ref, which
      // throws when the value is not a string.
      if (!value.is_string() || name.empty()) continue;
      const std::u16string path = Utf8ToUtf16(name);
      names.Claim(path);
      // Bytes are decoded only after the claim has succeeded. An empty string is not skipped as it
      // is for the two parts above; the entry is still added under its name.
      B.AddPart(path, Base64ToBytes(value.get_ref<const std::string&>()));
    }
}

}  // namespace

// Accepts a relative path whose segments are parted by single slashes: "xl/media/image1.png"
// passes, while "/xl/a", "xl//a", "xl/" and "xl/../a" do not. Letter case is left to TPartNameSet.
bool IsSafePackagePartName(std::u16string_view AName) noexcept {
  if (AName.empty()) return false;
  std::size_t segmentStart = 0;
  // The index runs one past the last character so that the end of the name closes a segment just
  // as a slash does. Stopping earlier would leave the last segment unchecked, and "xl/.." would
  // pass.
  for (std::size_t i = 0; i <= AName.size(); ++i) {
    // Guards the read of AName[i], as the final round has no character to look at and goes
    // straight to the segment test.
    if (i < AName.size()) {
      const char16_t c = AName[i];
      if (c < 0x20 || c == 0x7F || c == u'\\' || c == u':') return false;
      if (c != u'/') continue;
    }
    const std::u16string_view segment = AName.substr(segmentStart, i - segmentStart);
    // The dots are compared with the whole segment, so "a..b" passes and ".." alone does not. An
    // empty segment comes from a leading, doubled or trailing slash.
    if (segment.empty() || segment == u"." || segment == u"..") return false;
    // The next segment begins after the slash: in "xl/media" the slash is at index 2, so the start
    // moves to 3.
    segmentStart = i + 1;
  }
  return true;
}

void WriteSheetDrawingsJson(TJsonWriter& W, const TSheetDrawingList& ADrawings) {
  // An empty list writes no "drawings" member. ReadSheetDrawingsJson clears the list before it
  // looks for the member, so the sheet still comes back without drawings.
  if (ADrawings.Count() > 0) {
    W.Key("drawings");
    W.BeginArray();
    for (int32_t i = 0; i < ADrawings.Count(); ++i) WriteDrawing(W, *ADrawings.GetItem(i));
    W.EndArray();
  }
  const TSheetDrawingBag& bag = ADrawings.Bag();
  // The bag is also written when it has extra parts but no drawing part. A relationship id alone
  // is not enough to get it saved.
  if (bag.HasDrawing() || !bag.Parts().empty()) WriteDrawingBag(W, bag);
}

void ReadSheetDrawingsJson(const TJson* ASheetObject, TSheetDrawingList& ADrawings) {
  // Without a sheet object the list is left untouched, whereas an object that has no "drawings"
  // member empties it.
  if (!ASheetObject) return;
  ADrawings.Clear();
  if (const TJson* list = Arr(ASheetObject, "drawings"))
    for (const TJson& e : *list) {
      auto d = std::make_unique<TSheetDrawing>();
      // An element that is not an object still becomes a default-built drawing, so the list has as
      // many entries as the array and later drawings keep their index.
      if (const TJson* o = AsJsonObject(&e)) ReadDrawing(o, *d);
      // The unique_ptr is moved into the list, so d is empty after this line and must not be used
      // again.
      ADrawings.Add(std::move(d));
    }
  // Read separately from the list, so a sheet may have a bag without drawings. When the member is
  // missing, ReadDrawingBag and the clearing it does are skipped.
  if (const TJson* bag = Obj(ASheetObject, "drawingBag")) ReadDrawingBag(bag, ADrawings.Bag());
}

}  // namespace Quadrivon
