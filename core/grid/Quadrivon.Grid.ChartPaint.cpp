/*
 * Turns chart data and a drawing's settings into axis scales, colours and texts, and paints the
 * parts charts have in common: axes, labels, titles, legend keys, markers and hatched fills. A
 * paint context first merges theme defaults with the drawing's own settings into one style, which
 * the other functions read for fonts, colours and axis bounds. Values are reduced to a range, the
 * range becomes a list of ticks, and the ends of that list become the scale, so plotting and
 * labelling must use the same ticks. Measuring functions reserve space with the same paddings and
 * gaps that the painters apply later. Hatching works out which lines can reach the visible area
 * before it draws, which keeps its cost independent of the shape's size. The font availability
 * cache is the one piece of state kept between calls.
 */
#include "Quadrivon.Grid.ChartPaint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>

#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.Platform.FontLookup.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Red sits in the lowest byte and blue in the third, the order ColorLuminance unpacks. Rgb(68,
// 114, 196) gives 0xC47244. Nothing masks the components, so each must stay within 0..255 or it
// spills into its neighbour.
constexpr uint32_t Rgb(uint32_t ARed, uint32_t AGreen, uint32_t ABlue) { return ARed | (AGreen << 8) | (ABlue << 16); }

// Series colours from the seventh series on, when the chart's palette has none.
constexpr std::array<uint32_t, 12> SeriesColorRotation{
    Rgb(68, 114, 196), Rgb(237, 125, 49), Rgb(165, 165, 165), Rgb(255, 192, 0), Rgb(91, 155, 213), Rgb(112, 173, 71),
    Rgb(38, 68, 120),  Rgb(158, 72, 14),  Rgb(99, 99, 99),    Rgb(153, 115, 0), Rgb(47, 85, 151),  Rgb(84, 130, 53)};

// Distance in pixels along the axis on which the lines are counted. Diagonals are counted along x,
// so at 45 degrees their real distance is about 1.41 pixels.
constexpr float HatchStep = 2.0f;
// Must stay below the distance between lines, or the background colour disappears: horizontal
// lines leave 2 - 1.15 = 0.85 pixels free between them.
constexpr float HatchWidth = 1.15f;
// No canvas surface is larger than this many pixels from the origin in any direction; hatching
// never works beyond it, whatever the canvas can tell about its clip.
constexpr float SurfaceLimit = 32768.0f;

bool Plottable(double AValue) { return IsPlottableChartValue(AValue); }
// Replaces NaN, infinities and oversized numbers by 0, so that range arithmetic can go on with a
// bounded value.
double PlottableOrZero(double AValue) { return Plottable(AValue) ? AValue : 0.0; }

// A count from a computed double: NaN gives ALow, and the result stays within ALow..AHigh.
int64_t ClampCount(double AValue, int64_t ALow, int64_t AHigh) {
  // Written as a negated comparison because comparisons with NaN are false: NaN ends up here and
  // gives ALow.
  if (!(AValue >= static_cast<double>(ALow))) return ALow;
  // Tested before the cast, since converting a double that does not fit into int64_t is undefined.
  // The cast itself truncates, so callers apply floor, ceil or rounding first.
  if (AValue >= static_cast<double>(AHigh)) return AHigh;
  return static_cast<int64_t>(AValue);
}

// Nearest whole number, halves to even (the default rounding mode).
double RoundEven(double AValue) { return std::nearbyint(AValue); }

// Pixel snapping of the axis painters: trunc(v + 0.5), kept in floating point.
float SnapPixel(double AValue) { return static_cast<float>(std::trunc(AValue + 0.5)); }

// A DPI below 1, or NaN, falls back to 96, where one point is 4/3 of a pixel.
float StyleDpi(const TChartPaintStyle& AStyle) { return AStyle.DPI >= 1 ? AStyle.DPI : 96.0f; }

// Rectangles that do not overlap give an inverted result with Left beyond Right or Top beyond
// Bottom. Test it with HasArea before use.
TGridRect Intersect(const TGridRect& A, const TGridRect& B) {
  return TGridRect::Create(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                           std::min(A.Bottom, B.Bottom));
}

// False for empty and inverted rectangles, and also when an edge is NaN.
bool HasArea(const TGridRect& ARect) { return ARect.Right > ARect.Left && ARect.Bottom > ARect.Top; }

// The part of ARect that can show on the canvas: within its clip when it reports one, and never
// beyond the largest surface there is.
bool VisiblePart(IGridCanvas* ACanvas, const TGridRect& ARect, TGridRect& AVisible) {
  // The fixed square is the starting point. A canvas without IGridClipBounds, or one whose query
  // returns false, leaves it as the sole limit, so the number of hatch lines stays bounded even
  // for a huge shape.
  TGridRect bounds = TGridRect::Create(-SurfaceLimit, -SurfaceLimit, SurfaceLimit, SurfaceLimit);
  if (auto* query = dynamic_cast<IGridClipBounds*>(ACanvas)) {
    TGridRect clip;
    if (query->GetClipBounds(clip)) bounds = Intersect(bounds, clip);
  }
  AVisible = Intersect(ARect, bounds);
  return HasArea(AVisible);
}

// The indexes k of the lattice AStart + k × AStep that lie within ALow..AHigh, k from 0 to ALast.
// False when there are none.
bool LatticeRange(double AStart, double AStep, double ALow, double AHigh, int64_t ALast, int64_t& AFirstK,
                  int64_t& ALastK) {
  // Keeps the indexes far inside int64_t and below 2^53, where a double still holds whole numbers
  // exactly, so start + k × step is computed from the exact k.
  constexpr int64_t Limit = int64_t{1} << 40;
  // With start 0, step 2 and the span 5..11, the first index is ceil(2.5) = 3 and the last is
  // floor(5.5) = 5, which gives the positions 6, 8 and 10. AStep must be positive.
  AFirstK = std::max<int64_t>(0, ClampCount(std::ceil((ALow - AStart) / AStep), -Limit, Limit));
  ALastK = std::min(ALast, ClampCount(std::floor((AHigh - AStart) / AStep), -Limit, Limit));
  return AFirstK <= ALastK;
}

// The last k with AStart + k × AStep below AEnd (AInclusive: not above it).
int64_t LastLatticeIndex(double AStart, double AStep, double AEnd, bool AInclusive) {
  // From 0 in steps of 2 up to 10, the exclusive form gives ceil(5) - 1 = 4, position 8, and the
  // inclusive form gives 5, position 10. The lower limit of -1 means that there is no position,
  // and LatticeRange then returns false.
  constexpr int64_t Limit = int64_t{1} << 40;
  const double steps = (AEnd - AStart) / AStep;
  return AInclusive ? ClampCount(std::floor(steps), -1, Limit) : ClampCount(std::ceil(steps) - 1, -1, Limit);
}

// Measuring through a canvas that may be null.
float MeasureWidth(IGridCanvas* ACanvas, std::u16string_view AText, std::u16string_view AFont, float APt, bool ABold) {
  // Without a canvas texts count as 0 wide. Layout can still run, because callers add their own
  // margins and minimum sizes.
  return ACanvas ? ACanvas->TextWidth(AText, AFont, APt, ABold) : 0.0f;
}
float MeasureHeight(IGridCanvas* ACanvas, std::u16string_view AFont, float APt, bool ABold) {
  return ACanvas ? ACanvas->TextHeight(AFont, APt, ABold) : 0.0f;
}

// Ascent, descent and a plausible cap height of a font: fonts that report no cap height, or an
// implausibly small one, get one derived from the ascent.
void LabelFontMetrics(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, float APt, float& AAscent, float& ADescent,
                      float& ACap) {
  const std::u16string font = ChartFontName(ACtx);
  AAscent = 0;
  ADescent = 0;
  ACap = 0;
  // The outputs are zeroed first, so without a canvas the minimums below decide: ascent 6, descent
  // 0 and cap height 6.
  if (ACanvas) {
    ACanvas->TextMetrics(font, APt, false, AAscent, ADescent);
    ACap = ACanvas->TextCapHeight(font, APt, false);
  }
  AAscent = std::max(AAscent, 6.0f);
  // Two attempts. With ascent 10, descent 3 and no cap height, 10 - 3 = 7 passes the 5.5 threshold
  // and stays. With descent 5 the result 5 is still too small, and the next line uses 7.2.
  if (ACap < 0.55f * AAscent) ACap = AAscent - ADescent;
  if (ACap < 0.55f * AAscent) ACap = 0.72f * AAscent;
}

// Value in fixed notation with AMaxDecimals decimals, trailing zeros dropped down to AMinDecimals,
// optionally grouped in thousands, with the regional separators.
std::u16string FixedText(double AValue, int AMinDecimals, int AMaxDecimals, bool AGrouped,
                         const TFormatSettings& ASettings) {
  // NaN and infinities have no digits to split or group, so they take the general text instead.
  if (!std::isfinite(AValue)) return GeneralNumberText(AValue, ASettings.DecimalSeparator);
  // The first call writes nothing and returns the length needed. Fixed notation of a large double
  // can run to hundreds of digits, so no fixed buffer would do. One more character is reserved for
  // the terminator and cut off again afterwards.
  const int length = std::snprintf(nullptr, 0, "%.*f", AMaxDecimals, AValue);
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", AMaxDecimals, AValue);
  text.resize(static_cast<size_t>(std::max(length, 0)));
  // The sign is taken off so that grouping counts digits alone, and it is put back at the end.
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  const size_t dot = text.find('.');
  // Without a dot, find returns npos and substr takes the whole text, which leaves the fraction
  // empty.
  std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  while (static_cast<int>(fraction.size()) > AMinDecimals && fraction.back() == '0') fraction.pop_back();
  std::u16string result;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes before a digit when the number of digits from there to the end is a
    // multiple of three. For 1234567 that happens at i = 1 and i = 4, giving groups of 1, 3 and 3
    // digits.
    if (AGrouped && i > 0 && (whole.size() - i) % 3 == 0) result += ASettings.ThousandSeparator;
    result += static_cast<char16_t>(whole[i]);
  }
  if (!fraction.empty()) result += ASettings.DecimalSeparator + Utf8ToUtf16(fraction);
  // A small negative value can round to zeros, for example -0.001 with two decimals. Its minus
  // sign is then dropped, so the text is not "-0".
  const bool allZero =
      whole.find_first_not_of('0') == std::string::npos && fraction.find_first_not_of('0') == std::string::npos;
  return negative && !allZero ? u"-" + result : result;
}

// AHalf is the distance from the centre to a corner, and the corners run top, right, bottom, left.
// The canvas must not be null here.
void FillDiamond(IGridCanvas* ACanvas, float ACX, float ACY, float AHalf, uint32_t AColor) {
  const std::array<float, 4> xs{ACX, ACX + AHalf, ACX, ACX - AHalf};
  const std::array<float, 4> ys{ACY - AHalf, ACY, ACY + AHalf, ACY};
  ACanvas->FillPolygon(xs, ys, AColor);
}

// Pops the clip it pushed also when painting throws.
class TClipGuard {
 public:
  // If PushClip throws, the object was never constructed and its destructor does not run, so no
  // clip is popped that was not pushed.
  TClipGuard(IGridCanvas* ACanvas, float ALeft, float ATop, float ARight, float ABottom) : FCanvas(ACanvas) {
    FCanvas->PushClip(ALeft, ATop, ARight, ABottom);
  }
  ~TClipGuard() { FCanvas->PopClip(); }
  // A copy would pop the same clip a second time and so remove one that belongs to an outer
  // painter.
  TClipGuard(const TClipGuard&) = delete;
  TClipGuard& operator=(const TClipGuard&) = delete;

 private:
  // Not owned. The canvas must outlive the guard, as the destructor calls it.
  IGridCanvas* FCanvas;
};

// A pattern counts only on a solid fill with a pattern colour other than 0. Here 0 means that no
// colour was given, and such a fill gets no hatching.
bool IsPatternFill(const TSheetChartFill& AFill) {
  return AFill.Mode == cpmSolid && AFill.Pattern != scfpNone && AFill.Color != 0;
}

}  // namespace

// The limit is inclusive and holds for both signs. The range functions skip values that fail this
// test, so one broken number cannot stretch or spoil an axis.
bool IsPlottableChartValue(double AValue) noexcept {
  return std::isfinite(AValue) && std::abs(AValue) <= MaxChartAxisMagnitude;
}

// ---- Context and style ----

TChartPaintContext::TChartPaintContext(const TSheetDrawing* ADrawing, int32_t ADPI)
    : TChartPaintContext(ADrawing, ADPI, *ActiveUiTheme(), FormatSettings()) {}

// The address of the theme is kept, so the theme must outlive the context. The style is built once
// here, and later changes to the drawing do not reach it.
TChartPaintContext::TChartPaintContext(const TSheetDrawing* ADrawing, int32_t ADPI, const TQuadrivonUiTheme& ATheme,
                                       const TFormatSettings& ASettings)
    : FTheme(&ATheme), FSettings(ASettings) {
  BuildChartPaintStyle(ADrawing, ADPI, ATheme, Style);
}

namespace {

// Gives the fields a look that works without a drawing. Text colours are marked as not given
// instead of black, so that the later steps and the colour getters can tell a chosen colour from a
// missing one.
void ApplyThemeDefaults(const TQuadrivonUiTheme& ATheme, TChartPaintStyle& AStyle) {
  AStyle.FontName = ATheme.ChartFontName();
  AStyle.TitlePt = ATheme.ChartTitleSize();
  AStyle.LabelPt = ATheme.ChartLabelSize();
  AStyle.LegendPt = ATheme.ChartLabelSize();
  AStyle.TitleColor = ChartColorNotGiven;
  AStyle.LabelColor = ChartColorNotGiven;
  AStyle.LegendColor = ChartColorNotGiven;
  AStyle.HasGrid = true;
  AStyle.GridColor = ATheme.ChartGrid();
  AStyle.GridWidth = 1;
  AStyle.HasBaseline = true;
  AStyle.BaselineColor = 0;
  AStyle.BaselineWidth = 1;
  AStyle.AxisColor = 0;
  AStyle.ValTick = ctmOut;
  AStyle.CatTick = ctmOut;
  AStyle.AreaFill = ATheme.ChartPlotBackground();
  AStyle.HasAreaBorder = true;
  AStyle.AreaBorder = 0;
  AStyle.HolePct = 75;
}

// One FontName serves all the texts of the chart, while sizes and colours are kept apart for
// title, labels and legend. The order of the calls decides whose name wins.
void ApplyDrawingFonts(const TSheetDrawing& ADrawing, TChartPaintStyle& AStyle) {
  AStyle.TitleBold = false;
  ApplyChartFont(ADrawing.ChartTitleFont, AStyle.FontName, AStyle.TitlePt, AStyle.TitleColor, AStyle.TitleBold);
  // An axis font decides the label font (and, unless a title font overrides it, bold and name).
  if (ADrawing.ChartValueAxis.Font.Assigned)
    ApplyChartFont(ADrawing.ChartValueAxis.Font, AStyle.FontName, AStyle.LabelPt, AStyle.LabelColor, AStyle.TitleBold);
  else if (ADrawing.ChartCatAxis.Font.Assigned)
    ApplyChartFont(ADrawing.ChartCatAxis.Font, AStyle.FontName, AStyle.LabelPt, AStyle.LabelColor, AStyle.TitleBold);
  // Comes after the axis font because that call also writes FontName and TitleBold. Without this
  // step an axis font would decide the weight of the title even when the title has a font of its
  // own.
  ApplyChartFont(ADrawing.ChartTitleFont, AStyle.FontName, AStyle.TitlePt, AStyle.TitleColor, AStyle.TitleBold);
  AStyle.LegendPt = AStyle.LabelPt;
  AStyle.LegendColor = AStyle.LabelColor;
  // The legend starts from the final label size and colour, so this must follow the axis font. Its
  // own font can change size and colour but not the name, which stays the common one.
  const TSheetChartFont& legend = ADrawing.ChartLegendFont;
  if (legend.Assigned) {
    if (legend.SizePt > 0) AStyle.LegendPt = legend.SizePt;
    if (legend.Color != ChartColorNotGiven) AStyle.LegendColor = legend.Color;
  }
}

// At 96 DPI a stroke of 2.25 pt becomes 3 pixels and one of 0.75 pt becomes 1. Thinner strokes are
// raised to 1 pixel.
float StrokePx(float AWidthPt, float ADpi) { return std::max(1.0f, AWidthPt * ADpi / 72.0f); }

void ApplyDrawingAxes(const TSheetDrawing& ADrawing, TChartPaintStyle& AStyle) {
  const TSheetChartAxisInfo& value = ADrawing.ChartValueAxis;
  const TSheetChartAxisInfo& category = ADrawing.ChartCatAxis;
  AStyle.HasGrid = ChartValueAxisShowsGridlines(value);
  // The stroke details count only when the axis has major gridlines of its own. Otherwise the
  // theme colour and the width of 1 remain.
  if (value.MajorGridlines) {
    if (value.MajorGridStroke.Mode == cpmSolid) AStyle.GridColor = value.MajorGridStroke.Color;
    if (value.MajorGridStroke.WidthPt > 0) AStyle.GridWidth = StrokePx(value.MajorGridStroke.WidthPt, AStyle.DPI);
  }
  // A default mode keeps the baseline as the theme set it, solid shows it in the given colour, and
  // other modes hide it. The width is taken even for a hidden baseline, since AxisLineWidth uses
  // it for the value axis and the tick marks too.
  if (category.Line.Mode != cpmDefault) {
    AStyle.HasBaseline = category.Line.Mode == cpmSolid;
    if (AStyle.HasBaseline) AStyle.BaselineColor = category.Line.Color;
    if (category.Line.WidthPt > 0) AStyle.BaselineWidth = StrokePx(category.Line.WidthPt, AStyle.DPI);
  }
  AStyle.ValTick = value.MajorTickMark;
  AStyle.CatTick = category.MajorTickMark;
  if (value.Line.Mode == cpmSolid) AStyle.AxisColor = value.Line.Color;
  // Bounds that are not finite numbers of a sane size count as not given.
  AStyle.HasMin = value.HasMin && Plottable(value.MinVal);
  AStyle.HasMax = value.HasMax && Plottable(value.MaxVal);
  // The numbers are copied whatever the flags say. They mean something only together with HasMin,
  // HasMax and HasMajorUnit.
  AStyle.MinVal = value.MinVal;
  AStyle.MaxVal = value.MaxVal;
  AStyle.MajorUnitVal = value.MajorUnitVal;
  AStyle.HasMajorUnit = value.HasMajorUnit && value.MajorUnitVal > 0 && Plottable(value.MajorUnitVal);
  AStyle.HasCrossBetween = value.HasCrossBetween;
  AStyle.CrossBetweenMidCat = value.CrossBetweenMidCat;
  AStyle.HasVertGrid = category.MajorGridlines;
  AStyle.NumFmt = value.NumFmt;
}

// Runs after the theme defaults and replaces them where the drawing gives something. The font name
// is settled last, when title and axis fonts have had their say.
void ApplyDrawingStyle(const TSheetDrawing& ADrawing, const TQuadrivonUiTheme& ATheme, TChartPaintStyle& AStyle) {
  ApplyDrawingFonts(ADrawing, AStyle);
  ApplyDrawingAxes(ADrawing, AStyle);
  if (ADrawing.ChartAreaFill.Mode == cpmSolid) AStyle.AreaFill = ADrawing.ChartAreaFill.Color;
  if (ADrawing.ChartAreaLine.Mode != cpmDefault) {
    AStyle.HasAreaBorder = ADrawing.ChartAreaLine.Mode == cpmSolid;
    if (AStyle.HasAreaBorder) AStyle.AreaBorder = ADrawing.ChartAreaLine.Color;
  }
  AStyle.HolePct = ADrawing.DoughnutHolePct;
  AStyle.FirstSliceAng = ADrawing.FirstSliceAng;
  AStyle.Palette = ADrawing.ChartPalette;
  // Building a style clears the lock. Code that wants a fixed scale has to set LockValueAxis,
  // LockMin and LockMax on the finished style.
  AStyle.LockValueAxis = false;
  AStyle.RadarFilled = ADrawing.RadarStyle == crsFilled;
  // The name passes through a chain: the drawing's fonts, then the theme, then a fixed name, and
  // the result is finally exchanged for a face that is available.
  if (AStyle.FontName.empty()) AStyle.FontName = ATheme.ChartFontName();
  if (AStyle.FontName.empty()) AStyle.FontName = u"Calibri";
  AStyle.FontName = ResolveChartFontName(AStyle.FontName);
  // The UI font is not a chart font: charts use the office chart font where it exists.
  if (SameTextAscii(AStyle.FontName, u"Segoe UI") && IsFontFaceAvailable(u"Calibri")) AStyle.FontName = u"Calibri";
}

}  // namespace

void BuildChartPaintStyle(const TSheetDrawing* ADrawing, int32_t ADPI, const TQuadrivonUiTheme& ATheme,
                          TChartPaintStyle& AStyle) {
  // Starts from a fresh style so that nothing of an earlier drawing survives. The DPI has to be
  // set before the drawing is applied, because StrokePx converts widths with it. Without a drawing
  // the theme defaults stand as they are, and the font name is not checked for availability.
  AStyle = TChartPaintStyle{};
  AStyle.DPI = ADPI < 1 ? 96.0f : static_cast<float>(ADPI);
  ApplyThemeDefaults(ATheme, AStyle);
  if (ADrawing) ApplyDrawingStyle(*ADrawing, ATheme, AStyle);
}

// Merges a font into values that are already set: an empty name, a size of 0 or a colour not given
// leaves the old value. Bold has no such neutral state, so an assigned font overwrites it in
// either direction.
void ApplyChartFont(const TSheetChartFont& AFont, std::u16string& AName, float& ASizePt, uint32_t& AColor,
                    bool& ABold) {
  if (!AFont.Assigned) return;
  if (!AFont.Name.empty()) AName = AFont.Name;
  if (AFont.SizePt > 0) ASizePt = AFont.SizePt;
  if (AFont.Color != ChartColorNotGiven) AColor = AFont.Color;
  ABold = AFont.Bold;
}

bool IsFontFaceAvailable(std::u16string_view AFaceName) {
  if (AFaceName.empty()) return false;
  // Which fonts are installed does not change while we run; asking fontconfig is not cheap.
  static std::mutex lock;
  // The transparent comparison lets a string view be looked up without building a string for it
  // first.
  static std::map<std::u16string, bool, std::less<>> known;
  try {
    // Held during the font lookup as well, so two threads do not ask for the same face at once and
    // the map is not read while it changes.
    std::lock_guard<std::mutex> guard(lock);
    if (const auto it = known.find(AFaceName); it != known.end()) return it->second;
    const std::string name = Utf16ToUtf8(AFaceName);
    Platform::TFontFile file;
    // Finding a file is not enough, since the family of the file must also match the one that
    // SubstituteFontFamily gives for the request. A file of some unrelated family therefore counts
    // as not available.
    const bool available = Platform::FindFontFile(name, false, file) &&
                           SameTextAscii(Utf8ToUtf16(file.Family), Utf8ToUtf16(Platform::SubstituteFontFamily(name)));
    known.emplace(std::u16string(AFaceName), available);
    return available;
  } catch (...) {
    // A failed lookup counts as not available but is not stored, so the next call tries again.
    return false;
  }
}

// Tries the requested face, then two fixed ones. If none is available it still returns a name, so
// callers never get an empty one from here.
std::u16string ResolveChartFontName(std::u16string_view ARequested) {
  if (!ARequested.empty() && IsFontFaceAvailable(ARequested)) return std::u16string(ARequested);
  if (IsFontFaceAvailable(u"Calibri")) return u"Calibri";
  if (IsFontFaceAvailable(u"Aptos Narrow")) return u"Aptos Narrow";
  return u"Calibri";
}

// Covers a style whose name stayed empty, which can happen when it was built without a drawing
// from a theme that has no chart font.
std::u16string ChartFontName(const TChartPaintContext& ACtx) {
  return ACtx.Style.FontName.empty() ? std::u16string(u"Calibri") : ACtx.Style.FontName;
}

// 72 points make an inch, so 9 pt become 12 pixels at 96 DPI.
float ChartPtToPx(const TChartPaintContext& ACtx, float APt) { return APt * StyleDpi(ACtx.Style) / 72.0f; }

// The style decides first, then the theme, and 14 pt is the last resort when neither gives a
// positive size.
float ChartTitleFontPt(const TChartPaintContext& ACtx) {
  if (ACtx.Style.TitlePt > 0) return ACtx.Style.TitlePt;
  return ACtx.Theme().ChartTitleSize() > 0 ? ACtx.Theme().ChartTitleSize() : 14.0f;
}

// Same chain as for the title, ending at 9 pt. Legend and axis title sizes fall back to this
// result.
float ChartLabelFontPt(const TChartPaintContext& ACtx) {
  if (ACtx.Style.LabelPt > 0) return ACtx.Style.LabelPt;
  return ACtx.Theme().ChartLabelSize() > 0 ? ACtx.Theme().ChartLabelSize() : 9.0f;
}

float ChartLegendFontPt(const TChartPaintContext& ACtx) {
  return ACtx.Style.LegendPt > 0 ? ACtx.Style.LegendPt : ChartLabelFontPt(ACtx);
}

// A colour not given turns into black only here, when it is read. The style itself keeps the
// difference between black and nothing chosen.
uint32_t ChartTitleColor(const TChartPaintContext& ACtx) {
  return ACtx.Style.TitleColor == ChartColorNotGiven ? 0 : ACtx.Style.TitleColor;
}
uint32_t ChartLabelColor(const TChartPaintContext& ACtx) {
  return ACtx.Style.LabelColor == ChartColorNotGiven ? 0 : ACtx.Style.LabelColor;
}
uint32_t ChartLegendColor(const TChartPaintContext& ACtx) {
  return ACtx.Style.LegendColor == ChartColorNotGiven ? 0 : ACtx.Style.LegendColor;
}

// For fonts of single elements such as axis titles: the size of an unassigned font is ignored even
// when it is positive.
float ChartFontPtOrLabel(const TChartPaintContext& ACtx, const TSheetChartFont& AFont) {
  return AFont.Assigned && AFont.SizePt > 0 ? AFont.SizePt : ChartLabelFontPt(ACtx);
}

uint32_t ChartFontColorOrLabel(const TChartPaintContext& ACtx, const TSheetChartFont& AFont) {
  return AFont.Assigned && AFont.Color != ChartColorNotGiven ? AFont.Color : ChartLabelColor(ACtx);
}

// Space between the outer edge and the label, 4.8 pixels at 96 DPI. The gap below lies between the
// label and the axis line, 7.8 pixels at 96 DPI. Measuring and painting both use these two, so a
// change here moves both together.
float AxisLabelPaddingPx(const TChartPaintContext& ACtx) { return std::max(4.0f, ChartPtToPx(ACtx, 3.6f)); }
float AxisLabelGapPx(const TChartPaintContext& ACtx) { return std::max(6.0f, ChartPtToPx(ACtx, 5.85f)); }

// Without a canvas the minimum applies and gives 12 + 4 = 16 pixels.
float ChartLabelLineHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas) {
  return std::max(12.0f, MeasureHeight(ACanvas, ChartFontName(ACtx), ChartLabelFontPt(ACtx), false)) + 4;
}

// At least 16 + 12 = 28 pixels, the 12 being free space around the title.
float ChartTitleBandHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas) {
  return std::max(16.0f, MeasureHeight(ACanvas, ChartFontName(ACtx), ChartTitleFontPt(ACtx), false)) + 12;
}

void LegendTextMetrics(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, float ATop, float& ABaseline,
                       float& AMidY) {
  float ascent = 0, descent = 0, cap = 0;
  LabelFontMetrics(ACtx, ACanvas, ChartLegendFontPt(ACtx), ascent, descent, cap);
  // The middle lies half a cap height above the baseline, so legend keys line up with the capitals
  // and not with the full line. With top 10, ascent 12 and cap height 8, the baseline is 22 and
  // the middle 18.
  ABaseline = ATop + ascent;
  AMidY = ABaseline - cap / 2;
}

// ---- Series and point colours, markers ----

uint32_t ChartSeriesColor(const TChartPaintContext& ACtx, int32_t AIndex) {
  // A negative index is treated as the first series. The palette is asked first, and an entry of 0
  // there means that no colour is set.
  const int32_t index = std::max(AIndex, 0);
  const std::vector<uint32_t>& palette = ACtx.Style.Palette;
  if (static_cast<size_t>(index) < palette.size() && palette[static_cast<size_t>(index)] != 0)
    return palette[static_cast<size_t>(index)];
  // The rotation is indexed by the series number itself, so the seventh series (index 6) takes the
  // seventh entry and index 12 wraps round to the first. Indexes 0 to 5 get theme colours.
  if (index >= 6) return SeriesColorRotation[static_cast<size_t>(index % 12)];
  return ACtx.Theme().ChartSeriesColor(index);
}

// A series with just a line colour is filled with that colour, so both parts of it match.
// SeriesLineColor asks in the opposite order, and the two differ when fill and line are both
// solid.
uint32_t SeriesFillColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t AIndex) {
  if (ASeries.Style.Fill.Mode == cpmSolid) return ASeries.Style.Fill.Color;
  if (ASeries.Style.Line.Mode == cpmSolid) return ASeries.Style.Line.Color;
  return ChartSeriesColor(ACtx, AIndex);
}

// The colour that lies under a hatch. FillSeriesRect paints it first and draws the pattern over
// it. A background of 0 counts as not given and falls back to the fill colour.
uint32_t SeriesBackColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t AIndex) {
  const TSheetChartFill& fill = ASeries.Style.Fill;
  if (fill.Mode == cpmSolid && fill.Pattern != scfpNone && fill.BackColor != 0) return fill.BackColor;
  return SeriesFillColor(ACtx, ASeries, AIndex);
}

uint32_t SeriesLineColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t AIndex) {
  if (ASeries.Style.Line.Mode == cpmSolid) return ASeries.Style.Line.Color;
  if (ASeries.Style.Fill.Mode == cpmSolid) return ASeries.Style.Fill.Color;
  return ChartSeriesColor(ACtx, AIndex);
}

// The default of 2.25 pt is 3 pixels wide at 96 DPI.
float SeriesLineWidthPt(const TSheetChartSeries& ASeries) {
  return ASeries.Style.Line.WidthPt > 0 ? ASeries.Style.Line.WidthPt : 2.25f;
}

// Only an explicit "none" hides the line. A default mode counts as visible.
bool SeriesLineVisible(const TSheetChartSeries& ASeries) { return ASeries.Style.Line.Mode != cpmNone; }

// For charts that colour by point. A solid fill of the point wins over the point colour list, in
// which 0 means not given. After that the point index is used like a series index, so points run
// through the palette.
uint32_t SeriesPointColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t APointIndex) {
  if (APointIndex >= 0) {
    const auto point = static_cast<size_t>(APointIndex);
    if (point < ASeries.Style.PointFills.size() && ASeries.Style.PointFills[point].Mode == cpmSolid)
      return ASeries.Style.PointFills[point].Color;
    if (point < ASeries.PointColors.size() && ASeries.PointColors[point] != 0) return ASeries.PointColors[point];
  }
  return ChartSeriesColor(ACtx, APointIndex);
}

bool SeriesPointStroke(const TSheetChartSeries& ASeries, int32_t APointIndex, uint32_t& AColor, float& AWidthPt) {
  const std::vector<TSheetChartStroke>& points = ASeries.Style.PointStrokes;
  // An entry for the point replaces the series line altogether. If that entry is not solid the
  // point has no stroke, even when the series line is solid. On false the two outputs are left
  // untouched.
  const bool ownStroke = APointIndex >= 0 && static_cast<size_t>(APointIndex) < points.size();
  const TSheetChartStroke& stroke = ownStroke ? points[static_cast<size_t>(APointIndex)] : ASeries.Style.Line;
  if (stroke.Mode != cpmSolid) return false;
  AColor = stroke.Color;
  AWidthPt = stroke.WidthPt > 0 ? stroke.WidthPt : 0.75f;
  return true;
}

// An automatic marker is a diamond in line charts and for line series inside other charts, and a
// circle elsewhere.
TSheetChartMarkerSymbol SeriesMarkerSymbol(const TSheetChartSeries& ASeries, TSheetChartType AChartType) {
  if (ASeries.Style.Marker != cmsAuto) return ASeries.Style.Marker;
  return AChartType == sctLine || ASeries.PlotKind == sctLine ? cmsDiamond : cmsCircle;
}

// Half the marker size, so the default of 7 pt gives 3.5. The result is 0 when there is no marker.
// AForceAuto brings automatic markers back but has no effect on a series whose marker is switched
// off.
float SeriesMarkerRadiusPt(const TSheetChartSeries& ASeries, bool AForceAuto) {
  const TSheetChartMarkerSymbol symbol = ASeries.Style.Marker;
  if (symbol == cmsNone || (symbol == cmsAuto && !AForceAuto)) return 0;
  return (ASeries.Style.MarkerSizePt > 0 ? ASeries.Style.MarkerSizePt : 7.0f) / 2;
}

uint32_t SeriesMarkerFillColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t AIndex) {
  if (ASeries.Style.MarkerFill.Mode == cpmSolid) return ASeries.Style.MarkerFill.Color;
  return SeriesLineColor(ACtx, ASeries, AIndex);
}

void PaintMarker(IGridCanvas* ACanvas, float ACX, float ACY, float ARadius, uint32_t AColor,
                 TSheetChartMarkerSymbol ASymbol) {
  if (!ACanvas) return;
  switch (ASymbol) {
    case cmsSquare: ACanvas->FillRect(ACX - ARadius, ACY - ARadius, ACX + ARadius, ACY + ARadius, AColor); break;
    // A diamond looks smaller than a circle of the same radius, so it is enlarged. Radius 3.5
    // becomes 4.25 through the added 0.75, and from radius 5 on the factor gives more: 10 becomes
    // 11.5.
    case cmsDiamond: FillDiamond(ACanvas, ACX, ACY, std::max(1.15f * ARadius, ARadius + 0.75f), AColor); break;
    case cmsTriangle: {
      const std::array<float, 3> xs{ACX, ACX + ARadius, ACX - ARadius};
      // The canvas has y growing downwards, so the smaller y is the tip and the triangle points
      // up.
      const std::array<float, 3> ys{ACY - ARadius, ACY + ARadius, ACY + ARadius};
      ACanvas->FillPolygon(xs, ys, AColor);
      break;
    }
    // Symbols without a shape of their own become circles. That includes cmsAuto and cmsNone, so
    // callers have to decide beforehand whether a marker is wanted.
    default: ACanvas->FillEllipse(ACX - ARadius, ACY - ARadius, ACX + ARadius, ACY + ARadius, AColor);
  }
}

// ---- Pattern fills and line clipping ----

namespace {

// Diagonal hatch lines of the rectangle R, from (x, Top) to (x + H, Bottom) (or from (x, Bottom)
// to (x + H, Top) when AUp) for x = Left - H + 2k below Right: only those that cross V are drawn,
// cut to V.
void HatchDiagonals(IGridCanvas* ACanvas, const TGridRect& R, const TGridRect& V, bool AUp, uint32_t AColor) {
  const double h = static_cast<double>(R.Bottom) - R.Top;
  // Lines are counted from R and not from the visible part, so the pattern stays in place when a
  // different part of the same shape is repainted.
  const double start = R.Left - h;
  // On a line, x grows by one pixel per pixel of y (downward lines) or shrinks (upward lines).
  const double low =
      AUp ? V.Left - (R.Bottom - static_cast<double>(V.Top)) : V.Left - (V.Bottom - static_cast<double>(R.Top));
  // The outermost lines that touch V pass through two opposite corners of it. For R = 0..100 and V
  // = 40..60 in both directions, downward lines have low = 40 - 60 = -20 and high = 60 - 40 = 20.
  // Starting at -100 this gives k = 40..60, so 21 lines are drawn instead of 100.
  const double high =
      AUp ? V.Right - (R.Bottom - static_cast<double>(V.Bottom)) : V.Right - (V.Top - static_cast<double>(R.Top));
  int64_t first = 0, last = 0;
  if (!LatticeRange(start, HatchStep, low, high, LastLatticeIndex(start, HatchStep, R.Right, false), first, last))
    return;
  for (int64_t k = first; k <= last; ++k) {
    // Computed from k each time rather than by adding up steps, so rounding errors do not build up
    // across a wide shape.
    const auto x = static_cast<float>(start + static_cast<double>(k) * HatchStep);
    const auto x2 = static_cast<float>(x + h);
    if (AUp) DrawClippedLine(ACanvas, x, R.Bottom, x2, R.Top, V.Left, V.Top, V.Right, V.Bottom, AColor, HatchWidth);
    else DrawClippedLine(ACanvas, x, R.Top, x2, R.Bottom, V.Left, V.Top, V.Right, V.Bottom, AColor, HatchWidth);
  }
}

void HatchHorizontal(IGridCanvas* ACanvas, const TGridRect& R, const TGridRect& V, uint32_t AColor) {
  int64_t first = 0, last = 0;
  // The bottom edge is included: a rectangle 10 pixels high has lines at offsets 0, 2, 4, 6, 8 and
  // 10. The visible span then narrows the index range.
  if (!LatticeRange(R.Top, HatchStep, V.Top, V.Bottom, LastLatticeIndex(R.Top, HatchStep, R.Bottom, true), first, last))
    return;
  for (int64_t k = first; k <= last; ++k) {
    const auto y = static_cast<float>(R.Top + static_cast<double>(k) * HatchStep);
    DrawClippedLine(ACanvas, R.Left, y, R.Right, y, V.Left, V.Top, V.Right, V.Bottom, AColor, HatchWidth);
  }
}

void HatchVertical(IGridCanvas* ACanvas, const TGridRect& R, const TGridRect& V, uint32_t AColor) {
  int64_t first = 0, last = 0;
  // Same scheme as the horizontal lines, counted along x and with the right edge included.
  if (!LatticeRange(R.Left, HatchStep, V.Left, V.Right, LastLatticeIndex(R.Left, HatchStep, R.Right, true), first,
                    last))
    return;
  for (int64_t k = first; k <= last; ++k) {
    const auto x = static_cast<float>(R.Left + static_cast<double>(k) * HatchStep);
    DrawClippedLine(ACanvas, x, R.Top, x, R.Bottom, V.Left, V.Top, V.Right, V.Bottom, AColor, HatchWidth);
  }
}

// A checkerboard of 2-pixel squares, every other row shifted by one square.
void HatchPercent50(IGridCanvas* ACanvas, const TGridRect& R, const TGridRect& V, uint32_t AColor) {
  int64_t firstRow = 0, lastRow = 0;
  // The span starts 2 pixels above V because a square that begins there can still reach into it.
  // The columns below are widened to the left for the same reason.
  if (!LatticeRange(R.Top, 2, V.Top - 2.0, V.Bottom, LastLatticeIndex(R.Top, 2, R.Bottom, false), firstRow, lastRow))
    return;
  for (int64_t row = firstRow; row <= lastRow; ++row) {
    const auto y = static_cast<float>(R.Top + 2.0 * static_cast<double>(row));
    // Odd rows start one square further right. The parity comes from the row number within R, so
    // the checkerboard does not flip when the visible part moves. Squares in a row are 4 pixels
    // apart, 2 filled and 2 free.
    const double start = R.Left + 2.0 * static_cast<double>(row % 2);
    int64_t first = 0, last = 0;
    // A row can be empty while its neighbours are not. In a rectangle 2 pixels wide the shifted
    // rows would start at the right edge, so they are skipped and the loop goes on.
    if (!LatticeRange(start, 4, V.Left - 2.0, V.Right, LastLatticeIndex(start, 4, R.Right, false), first, last))
      continue;
    for (int64_t k = first; k <= last; ++k) {
      const auto x = static_cast<float>(start + 4.0 * static_cast<double>(k));
      // Squares at the right and bottom edges are cut to R. Parts outside the visible area are
      // left to the canvas clip.
      ACanvas->FillRect(x, y, std::min(x + 2, R.Right), std::min(y + 2, R.Bottom), AColor);
    }
  }
}

}  // namespace

void PaintFillPattern(IGridCanvas* ACanvas, float ALeft, float ATop, float ARight, float ABottom,
                      const TSheetChartFill& AFill) {
  // The sizes are tested in negated form so that NaN coordinates also return here. Shapes thinner
  // than one pixel get no hatching.
  if (!ACanvas || !IsPatternFill(AFill) || !(ARight - ALeft >= 1) || !(ABottom - ATop >= 1)) return;
  const TGridRect rect = TGridRect::Create(ALeft, ATop, ARight, ABottom);
  // Lines are cut at their centre, so half of a stroke, about 0.58 pixels, could still spill over
  // the edge. This clip removes it and is popped on each way out of the function.
  TClipGuard clip(ACanvas, ALeft, ATop, ARight, ABottom);
  TGridRect visible;
  if (!VisiblePart(ACanvas, rect, visible)) return;
  switch (AFill.Pattern) {
    case scfpLtUpDiag: HatchDiagonals(ACanvas, rect, visible, true, AFill.Color); break;
    case scfpHorz: HatchHorizontal(ACanvas, rect, visible, AFill.Color); break;
    case scfpVert: HatchVertical(ACanvas, rect, visible, AFill.Color); break;
    case scfpCross:
      HatchHorizontal(ACanvas, rect, visible, AFill.Color);
      HatchVertical(ACanvas, rect, visible, AFill.Color);
      break;
    case scfpDiagCross:
      HatchDiagonals(ACanvas, rect, visible, false, AFill.Color);
      HatchDiagonals(ACanvas, rect, visible, true, AFill.Color);
      break;
    case scfpPct50: HatchPercent50(ACanvas, rect, visible, AFill.Color); break;
    // Patterns without a case of their own are drawn as downward diagonals. scfpNone cannot arrive
    // here, since IsPatternFill refuses it.
    default: HatchDiagonals(ACanvas, rect, visible, false, AFill.Color); break;
  }
}

void PaintQuadFillPattern(IGridCanvas* ACanvas, float AX1, float AY1, float AX2, float AY2, float AX3, float AY3,
                          float AX4, float AY4, const TSheetChartFill& AFill) {
  // Hatches a four-cornered shape with diagonals alone: scfpLtUpDiag rises and the other patterns
  // fall. No canvas clip is pushed, as the lines are cut to the shape by calculation.
  if (!ACanvas || !IsPatternFill(AFill)) return;
  const TGridRect box = TGridRect::Create(std::min({AX1, AX2, AX3, AX4}), std::min({AY1, AY2, AY3, AY4}),
                                          std::max({AX1, AX2, AX3, AX4}), std::max({AY1, AY2, AY3, AY4}));
  const double width = static_cast<double>(box.Right) - box.Left, height = static_cast<double>(box.Bottom) - box.Top;
  if (!(width >= 1) || !(height >= 1)) return;
  TGridRect visible;
  if (!VisiblePart(ACanvas, box, visible)) return;
  const bool up = AFill.Pattern == scfpLtUpDiag;
  // Lines run from the top to the bottom of the bounding box and move sideways by its longer side.
  // A box 20 wide and 100 high has slope 1, which is 45 degrees, and one 100 wide and 20 high has
  // slope 5 and much flatter lines.
  const double span = std::max(width, height);
  const double slope = span / height;  // x per pixel of y along a hatch line
  const double start = box.Left - span;
  // The same corner reasoning as in HatchDiagonals, with the sideways shift multiplied by the
  // slope. For a fully visible box 100 × 20 at the origin, low is 0 - 5 × 20 = -100 and high is
  // 100.
  const double low = up ? visible.Left - slope * (box.Bottom - static_cast<double>(visible.Top))
                        : visible.Left - slope * (visible.Bottom - static_cast<double>(box.Top));
  const double high = up ? visible.Right - slope * (box.Bottom - static_cast<double>(visible.Bottom))
                         : visible.Right - slope * (visible.Top - static_cast<double>(box.Top));
  int64_t first = 0, last = 0;
  if (!LatticeRange(start, HatchStep, low, high, LastLatticeIndex(start, HatchStep, box.Right + span, false), first,
                    last))
    return;
  for (int64_t k = first; k <= last; ++k) {
    auto x1 = static_cast<float>(start + static_cast<double>(k) * HatchStep);
    auto x2 = static_cast<float>(x1 + span);
    float y1 = up ? box.Bottom : box.Top, y2 = up ? box.Top : box.Bottom;
    // Moves the ends to the border of the shape, and a line that misses it is skipped. The visible
    // part is applied afterwards to what is left.
    if (!ClipSegmentToQuad(x1, y1, x2, y2, AX1, AY1, AX2, AY2, AX3, AY3, AX4, AY4)) continue;
    DrawClippedLine(ACanvas, x1, y1, x2, y2, visible.Left, visible.Top, visible.Right, visible.Bottom, AFill.Color,
                    HatchWidth);
  }
}

void FillSeriesRect(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, float ALeft, float ATop, float ARight,
                    float ABottom, const TSheetChartSeries& ASeries, int32_t AIndex) {
  if (!ACanvas) return;
  // The background goes first, because the pattern consists of separate lines and leaves the space
  // between them unpainted. For a plain fill the second call draws nothing.
  ACanvas->FillRect(ALeft, ATop, ARight, ABottom, SeriesBackColor(ACtx, ASeries, AIndex));
  PaintFillPattern(ACanvas, ALeft, ATop, ARight, ABottom, ASeries.Style.Fill);
}

bool ClipSegmentToRect(float& AX1, float& AY1, float& AX2, float& AY2, float AClipLeft, float AClipTop,
                       float AClipRight, float AClipBottom) {
  // An empty, inverted or NaN clip rectangle shows nothing. Whenever the result is false, the four
  // coordinates keep their values.
  if (!(AClipLeft < AClipRight) || !(AClipTop < AClipBottom)) return false;
  const double dx = static_cast<double>(AX2) - AX1, dy = static_cast<double>(AY2) - AY1;
  // Liang-Barsky clipping: points of the segment are start + t × (dx, dy) with t in 0..1. In each
  // pair p tells how fast the segment moves out across an edge, and q how far inside that edge the
  // start lies.
  const std::array<std::pair<double, double>, 4> edges{{{-dx, static_cast<double>(AX1) - AClipLeft},
                                                        {dx, static_cast<double>(AClipRight) - AX1},
                                                        {-dy, static_cast<double>(AY1) - AClipTop},
                                                        {dy, static_cast<double>(AClipBottom) - AY1}}};
  double t0 = 0, t1 = 1;
  for (const auto& [p, q] : edges) {
    // A segment parallel to the edge does not cross it, and dividing by such a small p would give
    // a meaningless t.
    if (std::abs(p) < 1e-6) {
      if (q < 0) return false;  // parallel to this edge and outside it
      continue;
    }
    const double r = q / p;
    // A negative p enters through this edge and raises t0, and a positive p leaves and lowers t1.
    // From x = -10 to 10 with a clip of 0..8, the left edge gives t0 = -10 / -20 = 0.5 and the
    // right edge t1 = 18 / 20 = 0.9, so x runs from 0 to 8. Once the two cross, nothing is left.
    if (p < 0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
  }
  if (!std::isfinite(t0) || !std::isfinite(t1)) return false;
  // Both new ends are measured from the original start, so it is saved before the parameters are
  // overwritten.
  const double x1 = AX1, y1 = AY1;
  AX2 = static_cast<float>(x1 + t1 * dx);
  AY2 = static_cast<float>(y1 + t1 * dy);
  AX1 = static_cast<float>(x1 + t0 * dx);
  AY1 = static_cast<float>(y1 + t0 * dy);
  return true;
}

// Takes the ends by value, so the caller's coordinates do not change. Nothing is drawn without a
// canvas or when the line misses the rectangle.
void DrawClippedLine(IGridCanvas* ACanvas, float AX1, float AY1, float AX2, float AY2, float AClipLeft, float AClipTop,
                     float AClipRight, float AClipBottom, uint32_t AColor, float AWidth) {
  if (ACanvas && ClipSegmentToRect(AX1, AY1, AX2, AY2, AClipLeft, AClipTop, AClipRight, AClipBottom))
    ACanvas->DrawLine(AX1, AY1, AX2, AY2, AColor, AWidth);
}

namespace {
// Keeps the part of the segment on the inner side of the edge A→B; false when none is left.
bool ClipSegmentToEdge(float& AX1, float& AY1, float& AX2, float& AY2, double AAX, double AAY, double ABX, double ABY) {
  const double ex = ABX - AAX, ey = ABY - AAY;
  // The sign tells on which side of the edge a point lies. With y growing downwards, positive is
  // to the right of the direction A→B, so for an edge running left to right the inner side is
  // below it.
  const auto side = [&](double APX, double APY) { return ex * (APY - AAY) - ey * (APX - AAX); };
  const double s1 = side(AX1, AY1), s2 = side(AX2, AY2);
  // The tolerance keeps ends that lie on the edge despite rounding. An edge of length 0 gives 0
  // for both ends and cuts nothing, so a quad with two equal corners still works as a triangle.
  const bool in1 = s1 >= -0.05, in2 = s2 >= -0.05;
  if (in1 && in2) return true;
  if (!in1 && !in2) return false;
  const double dx = static_cast<double>(AX2) - AX1, dy = static_cast<double>(AY2) - AY1;
  const double denominator = ex * dy - ey * dx;
  // A segment almost parallel to the edge is kept whole, as the crossing point could not be
  // computed reliably.
  if (std::abs(denominator) < 1e-6) return true;
  // The side value changes evenly from s1 to s2 along the segment, and this is the t where it is
  // zero. With s1 = -10 and s2 = 30 the denominator is 40 and t is 0.25.
  const double t = -s1 / denominator;
  const auto x = static_cast<float>(AX1 + t * dx), y = static_cast<float>(AY1 + t * dy);
  // The end that lies outside moves to the crossing point, and the inner end stays.
  if (in1) {
    AX2 = x;
    AY2 = y;
  } else {
    AX1 = x;
    AY1 = y;
  }
  return true;
}
}  // namespace

bool ClipSegmentToQuad(float& AX1, float& AY1, float& AX2, float& AY2, float AQX1, float AQY1, float AQX2, float AQY2,
                       float AQX3, float AQY3, float AQX4, float AQY4) {
  // Each edge cuts what the one before it left over, and the last one leads back to the first
  // corner. This needs a convex quad with its corners clockwise on screen. In the opposite order
  // the interior counts as outside. When the result is false, the ends may already have been moved
  // by an earlier edge.
  return ClipSegmentToEdge(AX1, AY1, AX2, AY2, AQX1, AQY1, AQX2, AQY2) &&
         ClipSegmentToEdge(AX1, AY1, AX2, AY2, AQX2, AQY2, AQX3, AQY3) &&
         ClipSegmentToEdge(AX1, AY1, AX2, AY2, AQX3, AQY3, AQX4, AQY4) &&
         ClipSegmentToEdge(AX1, AY1, AX2, AY2, AQX4, AQY4, AQX1, AQY1);
}

// ---- Legend keys and small helpers ----

bool LegendKeyIsLine(const TSheetChartSeries& ASeries, TSheetChartType AChartType) {
  // The chart type is asked before the series: pies and doughnuts have square keys whatever kind
  // the series reports, while in other charts a line or radar series gets a line key of its own.
  if (AChartType == sctPie || AChartType == sctDoughnut) return false;
  if (AChartType == sctLine || AChartType == sctRadar) return true;
  return ASeries.PlotKind == sctLine || ASeries.PlotKind == sctRadar;
}

float LegendKeyWidth(const TSheetChartSeries& ASeries, TSheetChartType AChartType) {
  return LegendKeyIsLine(ASeries, AChartType) ? 18.0f : 8.0f;
}

// The codes are read by PaintLegendKey: 2 is a circle, 1 a line without a diamond, and 0 a line
// with a diamond or, for keys that are not lines, a square. The order of the tests matters, since
// scatter and bubble charts get circles even for line series.
int32_t LegendKeyKind(const TSheetChartSeries& ASeries, TSheetChartType AChartType) {
  if (AChartType == sctScatter || AChartType == sctBubble) return 2;
  if (AChartType == sctRadar || ASeries.PlotKind == sctRadar) return 1;
  if (LegendKeyIsLine(ASeries, AChartType) && ASeries.Style.Marker == cmsNone) return 1;
  return 0;
}

void PaintLegendKey(IGridCanvas* ACanvas, float AX, float ACY, float ASize, uint32_t AColor, bool AIsLine,
                    float ALineWidth, int32_t AKind) {
  if (!ACanvas) return;
  const float cx = AX + ASize / 2;
  // Keeps the radius within 4..5 pixels: a key 8 wide would give 3.6 and gets 4, and one 18 wide
  // would give 8.1 and gets 5.
  const float r = std::min(5.0f, std::max(4.0f, 0.45f * ASize));
  if (AKind == 2) {
    ACanvas->FillEllipse(cx - r, ACY - r, cx + r, ACY + r, AColor);
  } else if (AKind == 3) {
    FillDiamond(ACanvas, cx, ACY, r, AColor);
  } else if (AIsLine) {
    ACanvas->DrawLine(AX, ACY, AX + ASize, ACY, AColor, ALineWidth > 0 ? ALineWidth : 2.0f);
    if (AKind != 1) FillDiamond(ACanvas, cx, ACY, std::max(2.5f, ALineWidth + 1), AColor);
  } else {
    // The square stays between 7 and 8 pixels and starts at AX, whereas circles and diamonds are
    // centred in the key.
    const float s = std::min(8.0f, std::max(7.0f, ASize));
    ACanvas->FillRect(AX, ACY - s / 2, AX + s, ACY + s / 2, AColor);
  }
}

bool IsXYChartType(TSheetChartType AChartType) { return AChartType == sctScatter || AChartType == sctBubble; }

void Inset3DPlotRect(TGridRect& ARect) {
  const float width = ARect.Width();
  const float margin = std::max(8.0f, 0.05f * width);
  // The margin is 5 percent of the width but at least 8 pixels, and it is applied only when more
  // than 24 pixels remain. A plot 200 wide shrinks to 180, and one 40 wide stays as it is because
  // 40 is not above 2 × 8 + 24.
  if (width > 2 * margin + 24) {
    ARect.Left += margin;
    ARect.Right -= margin;
  }
}

int32_t ColorLuminance(uint32_t AColor) {
  const int32_t red = AColor & 0xFF, green = (AColor >> 8) & 0xFF, blue = (AColor >> 16) & 0xFF;
  // Green weighs most because the eye is most sensitive to it. The weights add up to 1000, so the
  // result stays within 0..255. Rgb(255, 192, 0) gives 188.
  return (red * 299 + green * 587 + blue * 114) / 1000;
}

// ---- Number texts ----

std::u16string FormatAxisValue(const TChartPaintContext& ACtx, double AValue, double) {
  // Rounding residue from the tick arithmetic would otherwise show up as a tiny number where the
  // axis means 0.
  const double value = std::abs(AValue) < 1e-12 ? 0.0 : AValue;
  const std::u16string_view format = TrimBlanks(ACtx.Style.NumFmt);
  // A blank format and "General" both count as no format.
  if (!format.empty() && !SameTextAscii(format, u"General")) return FormatNumber(value, format, ACtx.Settings());
  // Without a format the chart does not know what its numbers are: counts, temperatures or money
  // all show as plain numbers.
  return GeneralNumberText(value, ACtx.Settings().DecimalSeparator);
}

std::u16string FormatPlainAxisNumber(const TChartPaintContext& ACtx, double AValue) {
  // Precision follows the size: from 100 on grouped with exactly two decimals, from 1 on up to
  // two, and below that up to four. With comma and dot as separators, 1234.5 becomes 1,234.50
  // while 12.5 stays 12.5.
  const double magnitude = std::abs(AValue);
  if (magnitude < 1e-12) return u"0";
  if (magnitude >= 100) return FixedText(AValue, 2, 2, true, ACtx.Settings());
  if (magnitude >= 1) return FixedText(AValue, 0, 2, false, ACtx.Settings());
  return FixedText(AValue, 0, 4, false, ACtx.Settings());
}

std::u16string FormatCurrencyLabel(const TChartPaintContext& ACtx, double AValue) {
  // Amounts within 0.05 of a whole number lose their decimals: 19.97 becomes $20, while 19.5
  // becomes $19.50.
  const bool whole = std::abs(AValue - RoundEven(AValue)) < 0.05;
  return u"$" + FixedText(AValue, whole ? 0 : 2, whole ? 0 : 2, true, ACtx.Settings());
}

bool IsPercentFormat(std::u16string_view AFormat) { return AFormat.find(u'%') != std::u16string_view::npos; }

void PaintDrawingPlaceholder(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TGridRect& ARect,
                             std::u16string_view ACaption) {
  if (!ACanvas) return;
  const TQuadrivonUiTheme& theme = ACtx.Theme();
  // The background is painted before border and caption, which would otherwise be covered. The
  // caption keeps 4 pixels of distance from the frame.
  ACanvas->FillRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, theme.ChartPlaceholderBg());
  ACanvas->DrawRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, theme.ChartPlaceholderBorder(), 1);
  ACanvas->DrawText(ACaption, ARect.Left + 4, ARect.Top + 4, ARect.Right - 4, ARect.Bottom - 4, theme.ChartLabel(),
                    ChartFontName(ACtx), 11, true, false, 1, 1, false, 0, false, 255);
}

// ---- Axis ranges and ticks ----

namespace {

// The style's axis overrides that can be used: finite, of a sane size, and a positive unit.
struct TAxisOverrides {
  bool HasMin = false;
  bool HasMax = false;
  bool HasMajorUnit = false;
  bool Any() const { return HasMin || HasMax || HasMajorUnit; }
};

TAxisOverrides UsableOverrides(const TChartPaintStyle& AStyle) {
  // The bounds are checked again although building the style checked them, because the style's
  // fields can be changed afterwards. Tick functions should take the flags from here and not from
  // the style.
  TAxisOverrides overrides;
  overrides.HasMin = AStyle.HasMin && Plottable(AStyle.MinVal);
  overrides.HasMax = AStyle.HasMax && Plottable(AStyle.MaxVal);
  overrides.HasMajorUnit = AStyle.HasMajorUnit && Plottable(AStyle.MajorUnitVal) && AStyle.MajorUnitVal > 0;
  return overrides;
}

// Lo, Hi snapped outwards to the step.
void SnapToStep(double AMin, double AMax, double AStep, double& ALo, double& AHi) {
  // With step 10 the range -3..47 becomes -10..50. The step must be positive and finite, which
  // UsableStep ensures beforehand.
  ALo = std::floor(AMin / AStep) * AStep;
  AHi = std::ceil(AMax / AStep) * AStep;
}

// Room above the highest value: a maximum that nearly touches the top gets one more step.
void AddHeadroom(double AMax, double AStep, double& AHi) {
  // With a maximum of 47 and a top of 50 the ratio is 0.94, so step 10 moves the top to 60. At 45
  // the ratio is 0.90 and the top stays. Ranges without positive values get no extra room.
  if (AMax > 0 && AHi > 0 && AMax / AHi > 0.92) AHi += AStep;
}

void FillTicks(double ALo, double AStep, int64_t ACount, TChartTicks& ATicks) {
  ATicks.clear();
  for (int64_t i = 0; i < ACount; ++i) {
    const double tick = ALo + static_cast<double>(i) * AStep;
    // A tick that should be 0 can come out as a tiny residue, as in -0.3 + 3 × 0.1. It is set to
    // exactly 0, judged relative to the step so that scales with very small values keep their
    // ticks.
    ATicks.push_back(std::abs(tick) < AStep * 1e-9 ? 0.0 : tick);
  }
}

// A step of 0, NaN or infinity would break the divisions that follow, so it is replaced by 1.
double UsableStep(double AStep) { return AStep > 0 && std::isfinite(AStep) ? AStep : 1.0; }

}  // namespace

void SeriesValueRange(const std::vector<TSheetChartSeries>& ASeries, double& AMin, double& AMax) {
  AMin = 1e300;
  AMax = -1e300;
  // This flag, and not the extreme start values, tells whether a usable number was found.
  bool any = false;
  for (const TSheetChartSeries& series : ASeries)
    for (double value : series.Values) {
      if (!Plottable(value)) continue;
      any = true;
      AMin = std::min(AMin, value);
      AMax = std::max(AMax, value);
    }
  if (!any) {  // nothing to show: a unit range from 0
    AMin = 0;
    AMax = 1;
  } else if (!(AMin < AMax)) {
    // A single distinct value gets one unit on both sides, so 5 gives 4..6. The maximum has to be
    // set first, as it is computed from the unchanged minimum.
    AMax = AMin + 1;
    AMin = AMin - 1;
  }
}

void SeriesXYRanges(const std::vector<TSheetChartSeries>& ASeries, double& AXMin, double& AXMax, double& AYMin,
                    double& AYMax) {
  // The y range follows the common rule, and the x range is worked out below from XValues.
  SeriesValueRange(ASeries, AYMin, AYMax);
  AXMin = 1e300;
  AXMax = -1e300;
  bool any = false;
  for (const TSheetChartSeries& series : ASeries)
    for (double value : series.XValues) {
      if (!Plottable(value)) continue;
      any = true;
      AXMin = std::min(AXMin, value);
      AXMax = std::max(AXMax, value);
    }
  if (!any) {  // points are numbered 0, 1, 2, ...
    AXMin = 0;
    // Without x values the number of points comes from the first series: five values give 0..4,
    // and a single one gives 0..1 so that the range is not empty.
    AXMax = ASeries.empty() ? 1.0 : std::max(1.0, static_cast<double>(ASeries.front().Values.size()) - 1);
  }
  if (!(AXMin < AXMax)) {
    AXMax = AXMin + 1;
    AXMin = AXMin - 1;
  }
}

void IncludeZero(double& AMin, double& AMax) {
  // Bounds that cannot be plotted count as 0. After that 20..80 becomes 0..80 and -5..-1 becomes
  // -5..0. If both bounds end up at 0, the result is -1..1, so callers can divide by the range.
  AMin = PlottableOrZero(AMin);
  AMax = PlottableOrZero(AMax);
  if (AMin > 0) AMin = 0;
  if (AMax < 0) AMax = 0;
  if (AMin >= AMax) {
    AMax = AMin + 1;
    AMin = AMin - 1;
  }
}

double NiceNumber(double AX, bool ARoundIt) {
  // The logarithm needs a positive finite number, so anything else gives 1.
  if (!(AX > 0) || !std::isfinite(AX)) return 1;
  const double exponent = std::floor(std::log10(AX));
  const double power = std::pow(10.0, exponent);
  const double fraction = AX / power;
  double nice = 10;
  // Rounds the leading part to 1, 2, 5 or 10: 0.37 is 3.7 × 0.1 and gives 0.5. When not rounding,
  // the next value that is not smaller is taken, so 2.4 gives 2 here and 5 in the branch below.
  if (ARoundIt) nice = fraction < 1.5 ? 1 : fraction < 3 ? 2 : fraction < 7 ? 5 : 10;
  else nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
  const double result = nice * power;
  return result > 0 && std::isfinite(result) ? result : 1;
}

void AutoValueTicks(const TChartPaintContext& ACtx, double AMin, double AMax, int32_t ATickCount, TChartTicks& ATicks) {
  // For 0..47 without a tick count, three ticks are wanted, so 47 / 2 = 23.5 gives step 20. The
  // range snaps to 0..60, 47 / 60 needs no headroom, and the ticks are 0, 20, 40 and 60.
  IncludeZero(AMin, AMax);
  const double range = AMax - AMin;
  int32_t count = ATickCount;
  // A count below 1 means automatic. Percent axes ask for 7, and other axes for more ticks the
  // larger the range is.
  if (count < 1) count = IsPercentFormat(ACtx.Style.NumFmt) ? 7 : range >= 1000 ? 8 : range >= 100 ? 5 : 3;
  // One less than the number of ticks is the number of intervals. The clamp keeps the divisor
  // between 2 and 9, so it is never 0.
  double step = UsableStep(NiceNumber(range / (std::clamp(count, 3, 10) - 1), true));
  double lo = 0, hi = 0;
  SnapToStep(AMin, AMax, step, lo, hi);
  if (std::abs(hi - lo) < step / 2) hi = lo + step;
  AddHeadroom(AMax, step, hi);
  double n = std::max(RoundEven((hi - lo) / step) + 1, 2.0);
  if (n > 12) {  // too many: about eight steps over the snapped range
    // For 0..13 with 10 ticks wanted, step 1 plus headroom gives 15 ticks. The second attempt uses
    // 14 / 8 = 1.75, so step 2, and ends with headroom at 16, which makes 9 ticks.
    step = UsableStep(NiceNumber((hi - lo) / 8, true));
    SnapToStep(AMin, AMax, step, lo, hi);
    AddHeadroom(AMax, step, hi);
    n = RoundEven((hi - lo) / step) + 1;
  }
  FillTicks(lo, step, ClampCount(n, 2, MaxChartAxisTicks), ATicks);
}

void ValueAxisTicks(const TChartPaintContext& ACtx, double AMin, double AMax, int32_t ATickCount, TChartTicks& ATicks) {
  // Without a usable override the automatic scale applies. With one, the ticks start exactly at
  // the lower bound and are not snapped to multiples of the step.
  const TAxisOverrides overrides = UsableOverrides(ACtx.Style);
  if (!overrides.Any()) {
    AutoValueTicks(ACtx, AMin, AMax, ATickCount, ATicks);
    return;
  }
  IncludeZero(AMin, AMax);
  const double lo = overrides.HasMin ? ACtx.Style.MinVal : AMin;
  double hi = overrides.HasMax ? ACtx.Style.MaxVal : AMax;
  // Bounds can contradict each other, for example a fixed minimum above the largest value. The
  // axis then covers one unit from the lower bound.
  if (lo >= hi) hi = lo + 1;
  const double range = hi - lo;
  double step = 0;
  if (overrides.HasMajorUnit) step = ACtx.Style.MajorUnitVal;
  else step = NiceNumber(range / std::max(1, (ATickCount < 1 ? 5 : ATickCount) - 1), true);
  if (!(step > 0)) step = range;
  step = UsableStep(step);
  // An automatic maximum takes one more step when the steps from a fixed minimum stop short of
  // the largest value: every value stays on the scale whichever bound is fixed.
  const double steps = overrides.HasMax ? std::trunc(range / step + 1e-9) : std::ceil(range / step - 1e-9);
  FillTicks(lo, step, ClampCount(steps + 1, 2, MaxChartAxisTicks), ATicks);
  // A fixed maximum between two steps gets a tick of its own. With 0..95 and unit 20 the ticks are
  // 0, 20, 40, 60, 80 and 95. The tolerance prevents a second tick where the last step already
  // meets the maximum.
  if (overrides.HasMax && hi - step * 1e-6 > ATicks.back()) ATicks.push_back(hi);
}

void RadarAxisTicks(const TChartPaintContext& ACtx, double AMin, double AMax, TChartTicks& ATicks) {
  if (UsableOverrides(ACtx.Style).Any()) {
    ValueAxisTicks(ACtx, AMin, AMax, 5, ATicks);
    return;
  }
  IncludeZero(AMin, AMax);
  // Aims at about four rings and adds no headroom, unlike the automatic value axis. For 0..47 the
  // step is 10 and the rings run from 0 to 50.
  const double step = UsableStep(NiceNumber((AMax - AMin) / 4, true));
  double lo = 0, hi = 0;
  SnapToStep(AMin, AMax, step, lo, hi);
  if (std::abs(hi - lo) < step / 2) hi = lo + step;
  FillTicks(lo, step, ClampCount(RoundEven((hi - lo) / step) + 1, 2, MaxChartAxisTicks), ATicks);
}

void ComputeValueAxis(const TChartPaintContext& ACtx, const std::vector<TSheetChartSeries>& ASeries, bool AStacked,
                      TChartTicks& ATicks, double& AMin, double& AMax) {
  if (AStacked) {
    StackedValueRange(ASeries, AMin, AMax);
  } else {
    SeriesValueRange(ASeries, AMin, AMax);
  }
  // A count of 0 lets the range choose the number of ticks. The outputs are then replaced by the
  // first and last tick, so that what is plotted with them matches the labels.
  ValueAxisTicks(ACtx, AMin, AMax, 0, ATicks);
  if (ATicks.size() >= 2) {
    AMin = ATicks.front();
    AMax = ATicks.back();
  }
}

void StackedValueRange(const std::vector<TSheetChartSeries>& ASeries, double& AMin, double& AMax) {
  // Positive and negative values are stacked separately, away from zero. The values 5, -3 and 4 at
  // one point reach up to 9 and down to -3, where their plain sum of 6 would make the axis too
  // short.
  std::vector<double> above, below;  // per point position
  for (const TSheetChartSeries& series : ASeries) {
    // Series may differ in length. Both lists grow together and new places start at 0, so a
    // shorter series adds nothing to the later points.
    if (series.Values.size() > above.size()) {
      above.resize(series.Values.size(), 0.0);
      below.resize(series.Values.size(), 0.0);
    }
    for (size_t i = 0; i < series.Values.size(); ++i) {
      const double value = series.Values[i];
      if (!Plottable(value)) continue;
      (value > 0 ? above[i] : below[i]) += value;
    }
  }
  // Starting from 0 keeps zero inside the range. Without values the result is 0..0, which
  // IncludeZero widens before the ticks are made.
  AMin = 0;
  AMax = 0;
  for (size_t i = 0; i < above.size(); ++i) {
    AMax = std::max(AMax, above[i]);
    AMin = std::min(AMin, below[i]);
  }
}

// ---- Categories ----

std::vector<std::u16string> ChartCategoryLabels(const TSheetDrawing& ADrawing) {
  std::vector<std::u16string> labels;
  if (ADrawing.Series().empty()) return labels;
  // The first series names the categories for the whole chart.
  const TSheetChartSeries& first = ADrawing.Series().front();
  const size_t count = first.Categories.empty() ? first.Values.size() : first.Categories.size();
  labels.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // A missing or empty name is replaced by the position counted from 1: "A", "" and "C" give A,
    // 2 and C. Without names there is one number for each value.
    const bool given = i < first.Categories.size() && !first.Categories[i].empty();
    labels.push_back(given ? first.Categories[i] : IntToText(static_cast<int64_t>(i) + 1));
  }
  return labels;
}

bool CategoriesOnTicks(const TChartPaintContext& ACtx, TSheetChartType AChartType) {
  // Points can sit on the ticks only in line, area and radar charts. Other types need a slot
  // around each category. If the drawing does not say which, these three types sit on the ticks.
  if (AChartType != sctLine && AChartType != sctArea && AChartType != sctRadar) return false;
  return ACtx.Style.HasCrossBetween ? ACtx.Style.CrossBetweenMidCat : true;
}

float CategorySlotWidth(const TChartPaintContext& ACtx, const TSheetDrawing& ADrawing, const TGridRect& APlot,
                        int32_t ACount) {
  const float width = APlot.Width();
  if (ACount < 1) return width;
  // On ticks the first and last category lie on the edges of the plot, which leaves one interval
  // fewer than categories: 4 of them in 300 pixels are 100 apart, against 75 in slots.
  if (ACount >= 2 && CategoriesOnTicks(ACtx, ADrawing.ChartType)) return width / static_cast<float>(ACount - 1);
  return width / static_cast<float>(ACount);
}

float CategoryPosition(const TGridRect& ARect, int32_t AIndex, int32_t ACount, bool AOnTicks) {
  // A single category is centred. This also keeps the divisions below from dividing by zero.
  if (ACount <= 1) return (ARect.Left + ARect.Right) / 2;
  const double width = ARect.Width();
  if (AOnTicks) return static_cast<float>(ARect.Left + AIndex * width / (ACount - 1));
  // The half step puts the point in the middle of its slot: the first of 4 categories in a plot
  // 300 wide lies at 37.5.
  return static_cast<float>(ARect.Left + (AIndex + 0.5) * width / ACount);
}

bool CategoryLabelsCrowded(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                           const TGridRect& APlot) {
  if (!ACanvas) return false;
  const std::vector<std::u16string> labels = ChartCategoryLabels(ADrawing);
  if (labels.size() < 2) return false;
  const auto count = static_cast<int32_t>(std::min<size_t>(labels.size(), INT32_MAX));
  const float slot = CategorySlotWidth(ACtx, ADrawing, APlot, count);
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartLabelFontPt(ACtx);
  // One label wider than 92 percent of its slot is enough. In a slot of 50 pixels that is anything
  // above 46, which leaves a little space between neighbours.
  return std::any_of(labels.begin(), labels.end(), [&](const std::u16string& label) {
    return ACanvas->TextWidth(label, font, pt, false) > 0.92f * slot;
  });
}

int32_t CategoryLabelRotation(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                              const TSheetChartAxisInfo& AAxis, const TGridRect& APlot, bool AAllowAuto) {
  // A rotation given by the axis wins, even when it is 0. The automatic 45 degrees come in only
  // when the caller allows them and the labels do not fit side by side.
  if (AAxis.HasTickLabelRotation) return AAxis.TickLabelRotation;
  return AAllowAuto && CategoryLabelsCrowded(ACtx, ACanvas, ADrawing, APlot) ? 45 : 0;
}

int32_t AxisTitleRotation(const TSheetChartAxisInfo& AAxis, bool AVertical) {
  if (AAxis.HasTitleRotation) return AAxis.TitleRotation;
  return AVertical ? 90 : 0;
}

// ---- Measuring ----

namespace {

float WidestValueLabel(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TChartTicks& ATicks) {
  // Measures the same texts that the painters draw, through FormatAxisValue, so the reserved width
  // fits them. An empty tick list gives 0.
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartLabelFontPt(ACtx);
  float widest = 0;
  for (double tick : ATicks)
    widest = std::max(widest, MeasureWidth(ACanvas, FormatAxisValue(ACtx, tick, ATicks.back()), font, pt, false));
  return widest;
}

// Padding, gap and one pixel of reserve: 1 + 4.8 + 7.8 = 13.6 pixels at 96 DPI.
float LabelMargins(const TChartPaintContext& ACtx) { return 1 + AxisLabelPaddingPx(ACtx) + AxisLabelGapPx(ACtx); }

float AxisTitleGapPx(const TChartPaintContext& ACtx) { return std::max(12.0f, ChartPtToPx(ACtx, 16)); }
float AxisTitlePadPx(const TChartPaintContext& ACtx) { return std::max(3.0f, ChartPtToPx(ACtx, 3)); }
// Rotations outside 1..180 are treated as horizontal when space is measured.
bool IsTurned(int32_t ARotation) { return ARotation >= 1 && ARotation <= 180; }

}  // namespace

float ValueAxisLabelWidth(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TChartTicks& ATicks) {
  if (ATicks.empty()) return 0;
  return WidestValueLabel(ACtx, ACanvas, ATicks) + LabelMargins(ACtx);
}

float CategoryAxisLabelWidth(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing) {
  if (ADrawing.Series().empty()) return 0;
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartLabelFontPt(ACtx);
  float widest = 0;
  bool any = false;
  for (const std::u16string& label : ADrawing.Series().front().Categories) {
    if (label.empty()) continue;
    any = true;
    widest = std::max(widest, MeasureWidth(ACanvas, label, font, pt, false));
  }
  // Without names the labels are running numbers, for which two digits of width are reserved.
  if (!any) widest = MeasureWidth(ACanvas, u"00", font, pt, false);
  return widest + LabelMargins(ACtx);
}

float ValueAxisEndOverhang(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TChartTicks& ATicks) {
  const float base = ChartPtToPx(ACtx, 8);
  if (!ACanvas || ATicks.empty()) return base;
  // The label at the end of a horizontal axis is centred on its tick, so half of it reaches beyond
  // the plot. At least 8 pt are kept free in any case.
  return std::max(base, WidestValueLabel(ACtx, ACanvas, ATicks) / 2) + 1;
}

float CategoryAxisBandHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                             int32_t ARotation) {
  float band = ChartLabelLineHeight(ACtx, ACanvas);
  if (ARotation > 0 && ARotation < 181 && !ADrawing.Series().empty()) {
    const std::u16string font = ChartFontName(ACtx);
    const float pt = ChartLabelFontPt(ACtx);
    const double h = std::max(10.0f, MeasureHeight(ACanvas, font, pt, false));
    const bool upward = ARotation <= 90;
    // The angle is split at 90 degrees, but both branches below give the same measure, |w × sin r|
    // + |h × cos r| for the full rotation r, because sin(θ + 90°) equals cos θ.
    const double theta = (upward ? ARotation : ARotation - 90) * std::numbers::pi / 180;
    for (const std::u16string& label : ChartCategoryLabels(ADrawing)) {
      const double w = MeasureWidth(ACanvas, label, font, pt, false);
      // Height of the box around the turned text. A label 60 wide and 14 high at 45 degrees needs
      // 42.4 + 9.9 = 52.3 pixels, and 6 more are added as a margin. The largest label decides the
      // band.
      const double extent = upward ? std::abs(w * std::sin(theta)) + std::abs(h * std::cos(theta))
                                   : std::abs(w * std::cos(theta)) + std::abs(h * std::sin(theta));
      band = std::max(band, static_cast<float>(extent + 6));
    }
  }
  return band + CategoryTickBandPx(ACtx);
}

float AxisTickLengthPx(const TChartPaintContext& ACtx) { return std::max(4.0f, ChartPtToPx(ACtx, 2.5f)); }

// At 96 DPI this is 5.3 + 4 = 9.3 pixels: the tick mark itself and some air between it and the
// labels.
float CategoryTickBandPx(const TChartPaintContext& ACtx) {
  return std::max(6.0f, ChartPtToPx(ACtx, 4) + AxisTickLengthPx(ACtx));
}

// The width of the category axis line serves both axes and their tick marks, with 1.25 pixels as
// the minimum.
float AxisLineWidth(const TChartPaintContext& ACtx) { return std::max(1.25f, ACtx.Style.BaselineWidth); }

float VerticalAxisTitleWidth(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetChartAxisInfo& AAxis,
                             bool AVertical) {
  if (AAxis.Title.empty() || !ACanvas) return 0;
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartFontPtOrLabel(ACtx, AAxis.TitleFont);
  const bool bold = AAxis.TitleFont.Bold;
  const float height = std::max(10.0f, ACanvas->TextHeight(font, pt, bold)) + ChartPtToPx(ACtx, 2);
  // Turned text stands on end, so its line height takes up width. Otherwise the full text width is
  // needed. Pad and gap are the ones PaintAxisTitle takes off again.
  if (IsTurned(AxisTitleRotation(AAxis, AVertical))) return AxisTitlePadPx(ACtx) + height + AxisTitleGapPx(ACtx);
  return AxisTitlePadPx(ACtx) + ACanvas->TextWidth(AAxis.Title, font, pt, bold) + AxisTitleGapPx(ACtx);
}

float HorizontalAxisTitleHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetChartAxisInfo& AAxis,
                                bool AVertical) {
  if (AAxis.Title.empty() || !ACanvas) return 0;
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartFontPtOrLabel(ACtx, AAxis.TitleFont);
  const bool bold = AAxis.TitleFont.Bold;
  const float height = std::max(10.0f, ACanvas->TextHeight(font, pt, bold));
  // The reverse of the vertical case: turned text takes up height with its length, and level text
  // needs its line height plus half a gap above it.
  if (IsTurned(AxisTitleRotation(AAxis, AVertical)))
    return ACanvas->TextWidth(AAxis.Title, font, pt, bold) + AxisTitleGapPx(ACtx);
  return AxisTitleGapPx(ACtx) / 2 + height + ChartPtToPx(ACtx, 2);
}

// ---- Painting ----

void PaintAxisTitle(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetChartAxisInfo& AAxis,
                    const TGridRect& ARect, bool AVertical) {
  // The size test is negated so that NaN sizes are refused along with rectangles under 4 pixels.
  if (AAxis.Title.empty() || !ACanvas || !(ARect.Width() >= 4) || !(ARect.Height() >= 4)) return;
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartFontPtOrLabel(ACtx, AAxis.TitleFont);
  const bool bold = AAxis.TitleFont.Assigned && AAxis.TitleFont.Bold;
  const int32_t rotation = AxisTitleRotation(AAxis, AVertical);
  const float gap = AxisTitleGapPx(ACtx), pad = AxisTitlePadPx(ACtx);
  TGridRect text = ARect;
  if (AVertical && IsTurned(rotation)) {
    // The pad goes to the outer side and the gap to the side of the plot. Each is taken off only
    // when more than 4 pixels remain, so a narrow rectangle still shows its title.
    if (text.Width() > pad + 4) text.Left += pad;
    if (text.Width() > gap + 4) text.Right -= gap;
    const float length = std::max(8.0f, ACanvas->TextWidth(AAxis.Title, font, pt, bold));
    // Shrinks the box to the length of the title around the middle of the axis. If the title is
    // too long, the full height is used.
    if (ARect.Height() > length + 4) {
      const float middle = (ARect.Top + ARect.Bottom) / 2;
      text.Top = middle - length / 2;
      text.Bottom = middle + length / 2;
    }
  } else if (!AVertical && text.Height() > gap / 2 + 4) {
    // Moves the text away from the labels above by the half gap that HorizontalAxisTitleHeight
    // reserved.
    text.Top += gap / 2;
  }
  ACanvas->DrawText(AAxis.Title, text.Left, text.Top, text.Right, text.Bottom,
                    ChartFontColorOrLabel(ACtx, AAxis.TitleFont), font, pt, bold, false, 1, 1, false, rotation, false,
                    255);
}

void PaintVerticalAxisTick(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, float AX, float AY, float ALength,
                           TSheetChartTickMark AMark, uint32_t AColor) {
  if (!ACanvas || AMark == ctmNone || !(ALength >= 1)) return;
  const float width = AxisLineWidth(ACtx);
  // Outside is to the left of a vertical axis and inside is towards the plot on the right. A
  // crossing mark draws both halves.
  if (AMark == ctmOut || AMark == ctmCross) ACanvas->DrawLine(AX - ALength, AY, AX, AY, AColor, width);
  if (AMark == ctmIn || AMark == ctmCross) ACanvas->DrawLine(AX, AY, AX + ALength, AY, AColor, width);
}

void PaintHorizontalAxisTick(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, float AX, float AY, float ALength,
                             TSheetChartTickMark AMark, uint32_t AColor) {
  if (!ACanvas || AMark == ctmNone || !(ALength >= 1)) return;
  const float width = AxisLineWidth(ACtx);
  // Outside is below a horizontal axis, as y grows downwards.
  if (AMark == ctmOut || AMark == ctmCross) ACanvas->DrawLine(AX, AY, AX, AY + ALength, AColor, width);
  if (AMark == ctmIn || AMark == ctmCross) ACanvas->DrawLine(AX, AY - ALength, AX, AY, AColor, width);
}

void PaintValueAxis(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, TGridRect& APlot, double& AMin,
                    double& AMax) {
  const TChartPaintStyle& style = ACtx.Style;
  // A locked scale is handed back as it is, and nothing is painted or moved. Otherwise the two
  // parameters bring in the data range and take away the range of the axis.
  if (style.LockValueAxis) {
    AMin = style.LockMin;
    AMax = style.LockMax;
    return;
  }
  TChartTicks ticks;
  ValueAxisTicks(ACtx, AMin, AMax, 0, ticks);
  if (ticks.size() < 2) return;
  // Set before painting, so the caller gets the scale of the ticks even when the plot turns out
  // too narrow for labels.
  AMin = ticks.front();
  AMax = ticks.back();
  PaintValueAxisTicks(ACtx, ACanvas, APlot, ticks);
}

void PaintValueAxisTicks(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, TGridRect& APlot,
                         const TChartTicks& ATicks) {
  if (ATicks.size() < 2) return;
  const TChartPaintStyle& style = ACtx.Style;
  const TChartTicks& ticks = ATicks;
  const double high = ticks.back();
  // Stands in as a divisor when all the ticks coincide.
  const double range = high - ticks.front() > 0 ? high - ticks.front() : 1.0;
  // Labels may take at most 42 percent of the plot. If fewer than 24 pixels would remain beside
  // them, nothing is drawn and APlot stays unchanged.
  const float labelWidth = std::min(ValueAxisLabelWidth(ACtx, ACanvas, ticks), 0.42f * APlot.Width());
  if (!ACanvas || !(APlot.Width() - labelWidth >= 24)) return;
  float ascent = 0, descent = 0, cap = 0;
  LabelFontMetrics(ACtx, ACanvas, ChartLabelFontPt(ACtx), ascent, descent, cap);
  const float axisX = APlot.Left + labelWidth;
  const float lineWidth = AxisLineWidth(ACtx);
  ACanvas->DrawLine(axisX, APlot.Top, axisX, APlot.Bottom, style.AxisColor, lineWidth);
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartLabelFontPt(ACtx);
  const float padding = AxisLabelPaddingPx(ACtx), gap = AxisLabelGapPx(ACtx);
  // Labels never overlap: on a plot too short for one per tick, every stride-th tick from the
  // lowest one is labelled (gridlines and tick marks stay on every tick).
  const double spacing = APlot.Height() / static_cast<double>(ticks.size() - 1);
  // Height of one line of text plus 2 pixels of distance. On a plot 100 high with 11 ticks the
  // spacing is 10, so text 15 high needs 17 and every second tick is labelled.
  const double needed = static_cast<double>(ascent + descent) + 2.0;
  const size_t stride =
      spacing > 0 && std::isfinite(spacing) ? static_cast<size_t>(std::max(1.0, std::ceil(needed / spacing))) : 1;
  for (auto it = ticks.rbegin(); it != ticks.rend(); ++it) {
    // The highest tick lies at the top edge and lower ones further down. Gridline, tick mark and
    // label share the snapped position and therefore stay aligned.
    const float y = SnapPixel(APlot.Top + APlot.Height() * (high - *it) / range);
    if (style.HasGrid) ACanvas->DrawLine(axisX, y, APlot.Right, y, style.GridColor, style.GridWidth);
    PaintVerticalAxisTick(ACtx, ACanvas, axisX, y, AxisTickLengthPx(ACtx), style.ValTick, style.AxisColor);
    // The loop runs from the top, so this turns the iterator back into the index counted from the
    // lowest tick. That tick has index 0 and keeps its label with any stride.
    if (static_cast<size_t>(ticks.rend() - it - 1) % stride != 0) continue;
    const std::u16string text = FormatAxisValue(ACtx, *it, high);
    const float width = ACanvas->TextWidth(text, font, pt, false);
    // Right-aligned, one gap away from the axis. The baseline lies half a cap height below the
    // gridline, which centres the digits on it.
    ACanvas->DrawTextBaseline(text, axisX - gap - width, y + cap / 2, ChartLabelColor(ACtx), font, pt, false, false,
                              APlot.Left + padding - 2, y - ascent - 2, axisX + 2, y + ascent + descent + 2, false);
  }
  // The plot now begins at the axis, and what the caller paints next has to use the changed
  // rectangle. This comes last because the label positions above still need the old left edge.
  APlot.Left = axisX;
}

void PaintVerticalGridlines(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TGridRect& APlot, double AMin,
                            double AMax, const TChartTicks& ATicks) {
  const TChartPaintStyle& style = ACtx.Style;
  // The range must be positive because the tick positions are divided by it. NaN bounds fail this
  // test as well.
  if (!ACanvas || !style.HasGrid || !(AMax > AMin)) return;
  for (double tick : ATicks) {
    // With a plot from 100 to 300 and a range of 0..50, tick 20 lands at 100 + 200 × 20 / 50 =
    // 180. PaintHorizontalValueLabels uses the same formula, so labels sit under their lines.
    const float x = SnapPixel(APlot.Left + APlot.Width() * (tick - AMin) / (AMax - AMin));
    if (std::isfinite(x)) ACanvas->DrawLine(x, APlot.Top, x, APlot.Bottom, style.GridColor, style.GridWidth);
  }
}

void PaintHorizontalValueLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TGridRect& APlot,
                                double AMin, double AMax, const TChartTicks& ATicks, float ALabelTop,
                                float ALabelBottom) {
  if (!ACanvas || !(AMax > AMin) || ATicks.size() < 2) return;
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartLabelFontPt(ACtx);
  // Labels never overlap: a label that would reach into the one drawn before it is left out.
  float lastRight = -std::numeric_limits<float>::infinity();
  for (double tick : ATicks) {
    const std::u16string text = FormatAxisValue(ACtx, tick, AMax);
    const float x = SnapPixel(APlot.Left + APlot.Width() * (tick - AMin) / (AMax - AMin));
    if (!std::isfinite(x)) continue;
    // Half the text width plus 2 pixels, so neighbouring labels keep a small distance.
    const float half = std::max(6.0f, ACanvas->TextWidth(text, font, pt, false) / 2 + 2);
    // A label left out does not move lastRight. With half-widths of 15 and ticks at 0, 20 and 40,
    // the label at 20 is dropped and the one at 40 is drawn.
    if (x - half < lastRight) continue;
    lastRight = x + half;
    ACanvas->DrawText(text, x - half, ALabelTop, x + half, ALabelBottom, ChartLabelColor(ACtx), font, pt, false, false,
                      1, 1, false, 0, false, 255);
  }
}

void PaintHorizontalValueAxis(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                              const TGridRect& APlot, float ALabelTop, float ALabelBottom) {
  if (ADrawing.Series().empty()) return;
  TChartTicks ticks;
  double low = 0, high = 0;
  // The ticks are worked out afresh from the drawing. The plot above matches these labels as long
  // as its scale comes from ComputeValueAxis with the same series and stacking.
  ComputeValueAxis(ACtx, ADrawing.Series(), ADrawing.Stacked, ticks, low, high);
  PaintHorizontalValueLabels(ACtx, ACanvas, APlot, low, high, ticks, ALabelTop, ALabelBottom);
}

void PaintVerticalCategoryLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                                 const TGridRect& APlot, const TGridRect& ALabelRect) {
  if (!ACanvas) return;
  const std::vector<std::u16string> labels = ChartCategoryLabels(ADrawing);
  if (labels.empty()) return;
  // The plot height is shared out evenly, one slot for each label. In a plot 120 high, four labels
  // get 30 pixels each.
  const double slot = APlot.Height() / static_cast<double>(labels.size());
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartLabelFontPt(ACtx);
  // Takes off the padding and the gap that CategoryAxisLabelWidth added to the widest label.
  const float left = ALabelRect.Left + AxisLabelPaddingPx(ACtx), right = ALabelRect.Right - AxisLabelGapPx(ACtx);
  for (size_t i = 0; i < labels.size(); ++i) {
    // Counted upwards from the bottom edge, so the first category is the lowest one.
    const auto top = static_cast<float>(APlot.Bottom - static_cast<double>(i + 1) * slot);
    const auto bottom = static_cast<float>(APlot.Bottom - static_cast<double>(i) * slot);
    ACanvas->DrawText(labels[i], left, top, right, bottom, ChartLabelColor(ACtx), font, pt, false, false, 2, 1, false,
                      0, false, 255);
  }
}

}  // namespace Quadrivon
