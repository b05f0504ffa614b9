// The elements of a chart other than its plot: chart area, title, legend, data table and the
// category labels under the plot.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Quadrivon.Grid.ChartPaint.Internal.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

using ChartPaintDetail::ToPixel;

// The fill is the style's own colour unless that holds the ChartColorNotGiven marker, in which
// case the theme's plot background is used. Square corners take the early return and draw a border
// when the style has one. The rounded path below needs a radius that suits the rectangle first.
void PaintChartArea(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TGridRect& ARect, bool ARounded) {
  if (!ACanvas) return;
  const TChartPaintStyle& style = ACtx.Style;
  const uint32_t fill = style.AreaFill == ChartColorNotGiven ? ACtx.Theme().ChartPlotBackground() : style.AreaFill;
  if (!ARounded) {
    ACanvas->FillRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, fill);
    if (style.HasAreaBorder) ACanvas->DrawRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, style.AreaBorder, 1);
    return;
  }
  const float shorter = std::min(ARect.Width(), ARect.Height());
  // The radius is 8 points but not under 6 pixels. If two corners would not fit along the shorter
  // side, it drops to 12% of that side: with a shorter side of 10 and a radius of 6, 12 > 10 gives
  // 1.2.
  float radius = std::max(ChartPtToPx(ACtx, 8), 6.0f);
  if (2 * radius > shorter) radius = 0.12f * shorter;
  ACanvas->FillRoundRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, radius, fill);
  // Unlike the square path, the outline call is made with or without a border; having none is
  // expressed as colour 0.
  ACanvas->StrokeRoundRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, radius,
                           style.HasAreaBorder ? style.AreaBorder : 0, 1);
}

// Draws one piece of text up to two times through DrawTextOutlined: the shadow first, so that the
// text proper lies over it. The name, size, colour and weight passed in are defaults that AFont
// may replace when it is assigned. The canvas alignment codes are passed straight through; the
// title code uses 0 for left and 1 for centre.
void DrawChartText(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, std::u16string_view AText, float ALeft,
                   float ATop, float ARight, float ABottom, const TSheetChartFont& AFont, uint32_t AColor,
                   std::u16string_view AFontName, float ASizePt, bool ABold, int32_t AHAlign, int32_t AVAlign) {
  if (!ACanvas) return;
  std::u16string name(AFontName);
  int32_t pattern = scfpNone;
  uint32_t back = 0;
  if (AFont.Assigned) {
    ApplyChartFont(AFont, name, ASizePt, AColor, ABold);
    if (AFont.FillPattern != scfpNone) {
      pattern = AFont.FillPattern;
      // A back colour of 0 counts as not given and falls back to the text colour. This has to come
      // after ApplyChartFont, so that the fallback is the colour the text is really drawn in.
      back = AFont.FillBackColor != 0 ? AFont.FillBackColor : AColor;
    }
  }
  if (AFont.ShadowColor != 0 && AFont.ShadowDistPt > 0) {
    // The shadow moves right and down by the same amount, and 0.7 of the distance on both axes
    // comes to about the full distance on the diagonal: 4 pixels give 2.8 and 2.8, roughly 3.96
    // diagonally. Distances under one pixel are raised to one before scaling.
    const float d = 0.7f * std::max(ChartPtToPx(ACtx, AFont.ShadowDistPt), 1.0f);
    ACanvas->DrawTextOutlined(AText, ALeft + d, ATop + d, ARight + d, ABottom + d, AFont.ShadowColor, 0, 0, name,
                              ASizePt, ABold, false, AHAlign, AVAlign, scfpNone, 0);
  }
  const bool outlined = AFont.Outline.Mode == cpmSolid;
  const uint32_t outlineColor = outlined ? AFont.Outline.Color : 0;
  // A solid outline is at least one pixel wide, so thin ones stay visible at low resolution. Other
  // outline modes pass colour 0 and width 0.
  const float outlineWidth = outlined ? std::max(ChartPtToPx(ACtx, AFont.Outline.WidthPt), 1.0f) : 0.0f;
  ACanvas->DrawTextOutlined(AText, ALeft, ATop, ARight, ABottom, AColor, outlineColor, outlineWidth, name, ASizePt,
                            ABold, false, AHAlign, AVAlign, pattern, back);
}

// Without runs, the plain title is centred in ARect with the title font. With runs, two passes are
// needed: the starting x depends on the total width and the shared row on the tallest run, and
// neither is known until the last run has been measured.
void PaintChartTitle(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                     const TGridRect& ARect) {
  if (!ACanvas) return;
  if (ADrawing.ChartTitleRuns.empty()) {
    DrawChartText(ACtx, ACanvas, ADrawing.Title, ARect.Left, ARect.Top, ARect.Right, ARect.Bottom,
                  ADrawing.ChartTitleFont, ChartTitleColor(ACtx), ChartFontName(ACtx), ChartTitleFontPt(ACtx),
                  ACtx.Style.TitleBold, 1, 1);
    return;
  }
  // The runs make one centred line: measured first, then drawn side by side.
  struct TRunFont {
    std::u16string Name;
    float Size = 0;
    uint32_t Color = 0;
    bool Bold = false;
    float Width = 0;
  };
  std::vector<TRunFont> fonts;
  float total = 0, tallest = 0;
  for (const TSheetChartTextRun& run : ADrawing.ChartTitleRuns) {
    // A run starts from the chart's title defaults, not from the run before it, so one run's
    // formatting does not carry over to the next. The font is resolved here because the measured
    // width depends on name, size and weight.
    TRunFont font{ChartFontName(ACtx), ChartTitleFontPt(ACtx), ChartTitleColor(ACtx), ACtx.Style.TitleBold, 0};
    ApplyChartFont(run.Font, font.Name, font.Size, font.Color, font.Bold);
    font.Width = ACanvas->TextWidth(run.Text, font.Name, font.Size, font.Bold);
    total += font.Width;
    tallest = std::max(tallest, ACanvas->TextHeight(font.Name, font.Size, font.Bold));
    fonts.push_back(std::move(font));
  }
  // A line wider than the rectangle starts at its left edge and runs over on the right. In a width
  // of 200, a total of 120 starts 40 pixels in, while a total of 260 starts at 0.
  float x = ARect.Left + std::max(0.0f, (ARect.Width() - total) / 2);
  const float y = ARect.Top + std::max(0.0f, (ARect.Height() - tallest) / 2);
  for (size_t i = 0; i < fonts.size(); ++i) {
    const TRunFont& font = fonts[i];
    // The box is at least one pixel wide and high even for an empty run, but x moves on by the
    // measured width, so the minimum does not shift later runs. The runs share one row height and
    // are centred in it vertically.
    DrawChartText(ACtx, ACanvas, ADrawing.ChartTitleRuns[i].Text, x, y, x + std::max(1.0f, font.Width),
                  y + std::max(1.0f, tallest), ADrawing.ChartTitleRuns[i].Font, font.Color, font.Name, font.Size,
                  font.Bold, 0, 1);
    x += font.Width;
  }
}

// Gives the opaque colour that AColor has over white at opacity AAlpha, channel by channel with
// integer division. At alpha 191 a channel of 64 becomes (64 * 191 + 64 * 255) / 255 = 111, and
// alpha 0 gives white. The top byte of the result is 0, except at alpha 255, where the input comes
// back untouched.
uint32_t BlendWithWhite(uint32_t AColor, uint8_t AAlpha) noexcept {
  if (AAlpha == 255) return AColor;
  uint32_t result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = (AColor >> shift) & 0xFF;
    result |= ((c * AAlpha + (255u - AAlpha) * 255u) / 255u) << shift;
  }
  return result;
}

namespace {

// One legend entry as it is painted.
struct TLegendEntry {
  std::u16string Text;
  uint32_t Color = 0;
  // Category entries keep these defaults, because LegendEntry returns before setting the key
  // fields for them. The 8 must agree with LegendKeyWidthOf in the layout code, or measured and
  // painted widths would drift apart.
  float KeyWidth = 8;
  int32_t KeyKind = 0;
  bool LineKey = false;
  const TSheetChartSeries* Series = nullptr;  // null for a category entry
};

// Picks the colour that matches how the series is drawn, with the chart type deciding before the
// key shape. Bubbles are tested first because their key has to show the colour lightened by
// transparency.
uint32_t LegendSeriesColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t AIndex,
                           TSheetChartType AType, bool ALineKey) {
  if (AType == sctBubble) {
    // An alpha of 0 is read as not set and becomes 191, about 75% opacity, so the key does not
    // turn white.
    const uint8_t alpha = ASeries.Style.Fill.Alpha == 0 ? 191 : ASeries.Style.Fill.Alpha;
    return BlendWithWhite(SeriesFillColor(ACtx, ASeries, AIndex), alpha);
  }
  if (IsXYChartType(AType)) return SeriesMarkerFillColor(ACtx, ASeries, AIndex);
  if (ALineKey) return SeriesLineColor(ACtx, ASeries, AIndex);
  return SeriesBackColor(ACtx, ASeries, AIndex);
}

// Collects what one legend row needs. AIndex must lie below LegendEntryCount for the same
// AUseCategories: the text lookup tolerates a bad index, but the access to the series does not.
// The entry keeps a pointer into the drawing's series, so it must not outlive them or a change to
// that list.
TLegendEntry LegendEntry(const TChartPaintContext& ACtx, const TSheetDrawing& ADrawing, int32_t AIndex,
                         bool AUseCategories) {
  TLegendEntry entry;
  entry.Text = LegendEntryText(ADrawing, AIndex, AUseCategories);
  if (AUseCategories) {
    entry.Color = SeriesPointColor(ACtx, ADrawing.Series().front(), AIndex);
    return entry;
  }
  const TSheetChartSeries& series = ADrawing.Series()[static_cast<size_t>(AIndex)];
  const TSheetChartType type = ADrawing.ChartType;
  entry.Series = &series;
  entry.KeyWidth = LegendKeyWidth(series, type);
  entry.KeyKind = LegendKeyKind(series, type);
  entry.LineKey = LegendKeyIsLine(series, type);
  entry.Color = LegendSeriesColor(ACtx, series, AIndex, type, entry.LineKey);
  return entry;
}

// Paints an entry whose key starts at AX in the row whose top is AY; the text is clipped to
// AClipLeft..AClipRight (AClipLeft relative to where the text starts) and the row's height.
void PaintLegendEntry(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TLegendEntry& AEntry, float AX,
                      float AY, float AKeyLineWidth, float AClipLeftFromText, float AClipRight) {
  float baseline = 0, middle = 0;
  LegendTextMetrics(ACtx, ACanvas, AY, baseline, middle);
  PaintLegendKey(ACanvas, AX, middle, AEntry.KeyWidth, AEntry.Color, AEntry.LineKey, AKeyLineWidth, AEntry.KeyKind);
  // The pattern goes over the key already painted, in an 8 by 8 pixel square around the row's
  // middle. Category entries have no series and so are left out by the null test.
  if (AEntry.Series && !AEntry.LineKey)
    PaintFillPattern(ACanvas, AX, middle - 4, AX + 8, middle + 4, AEntry.Series->Style.Fill);
  const float textX = AX + AEntry.KeyWidth + LegendTextGap(ACtx);
  const float rowHeight = LegendRowHeight(ACtx, ACanvas);
  ACanvas->DrawTextBaseline(AEntry.Text, textX, baseline, ChartLegendColor(ACtx), ChartFontName(ACtx),
                            ChartLegendFontPt(ACtx), false, false, textX + AClipLeftFromText, AY - 2, AClipRight,
                            AY + rowHeight + 2, false);
}

// Paints one entry per row from top to bottom. ATop and ABottom set the vertical range, while
// ARect supplies just the left and right limits.
void PaintVerticalLegend(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                         const TGridRect& ARect, float ATop, float ABottom, bool AUseCategories, int32_t ACount) {
  const float rowHeight = LegendRowHeight(ACtx, ACanvas);
  const float x = ARect.Left + 16 > ARect.Right ? ARect.Left : ARect.Left + 4;
  const double needed = static_cast<double>(ACount) * rowHeight;
  // The block is centred when more than 8 pixels are to spare, otherwise it starts 4 pixels down.
  // In a band of 100 with rows of 15, 4 entries need 60 and start at 20, but 7 need 105 and start
  // at 4.
  double y = ABottom - ATop > needed + 8 ? ATop + ((ABottom - ATop) - needed) / 2 : ATop + 4.0;
  // Painting stops at the first row with less than 8 pixels left. In the band of 100 with 7 rows,
  // the last would start at 94, and 102 > 100 leaves it out.
  for (int32_t i = 0; i < ACount && !(y + 8 > ABottom); ++i, y += rowHeight) {
    const TLegendEntry entry = LegendEntry(ACtx, ADrawing, i, AUseCategories);
    PaintLegendEntry(ACtx, ACanvas, entry, x, static_cast<float>(y), 2, -1, ARect.Right - 2);
  }
}

void PaintHorizontalLegend(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                           const TGridRect& ARect, float ATop, float ABottom, bool AUseCategories, int32_t ACount) {
  std::vector<float> widths;
  MeasureLegendEntries(ACtx, ACanvas, ADrawing, AUseCategories, ACount, widths);
  std::vector<int32_t> starts, counts;
  int32_t rows = 0;
  const float gap = LegendEntryGap(ACtx);
  // The rows are broken again against the box really given, which a manual layout may have changed
  // since the band was measured. Using the same functions and the same 8 pixel allowance keeps
  // both results alike when the box has not changed.
  BreakLegendRows(widths, ACount, std::max(0.0f, ARect.Width() - 8), gap, starts, counts, rows);
  const float rowHeight = LegendRowHeight(ACtx, ACanvas);
  for (int32_t r = 0; r < rows; ++r) {
    const float y = ATop + 2 + static_cast<float>(r) * rowHeight;
    if (y + 8 > ABottom) break;
    const auto first = static_cast<size_t>(starts[static_cast<size_t>(r)]);
    const auto last = first + static_cast<size_t>(counts[static_cast<size_t>(r)]);
    // BreakLegendRows puts at least one entry in a row, so the unsigned subtraction cannot wrap.
    // Widths of 50, 60 and 40 with a gap of 12 make a run of 174, which starts 63 pixels into a
    // box 300 wide.
    double run = gap * static_cast<double>(last - first - 1);
    for (size_t i = first; i < last; ++i) run += widths[i];
    auto x = static_cast<float>(ARect.Left + (ARect.Width() - run) / 2);
    for (size_t i = first; i < last; ++i) {
      const TLegendEntry entry = LegendEntry(ACtx, ADrawing, static_cast<int32_t>(i), AUseCategories);
      const float lineWidth = entry.Series ? ChartPtToPx(ACtx, SeriesLineWidthPt(*entry.Series)) : 2.0f;
      const float textX = x + entry.KeyWidth + LegendTextGap(ACtx);
      // The measured width covers key, gap and text, and textX has already passed key and gap.
      // Taking off the key width leaves the clip edge one text gap plus 2 pixels beyond the
      // measured text, so slight differences in text width do not cut the last letter.
      PaintLegendEntry(ACtx, ACanvas, entry, x, y, lineWidth, 0, textX + widths[i] - entry.KeyWidth + 2);
      x += widths[i] + gap;
    }
  }
}

}  // namespace

// The vertical range comes apart from ALegendRect because the caller may recentre it, as it does
// for pies. A missing canvas, a hidden legend, no series or no entries paint nothing, so the
// helpers can rely on at least one series.
void PaintChartLegend(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                      const TGridRect& ALegendRect, float ATop, float ABottom, bool AHorizontal) {
  if (!ACanvas || !ADrawing.ShowLegend || ADrawing.Series().empty()) return;
  const bool useCategories = LegendUsesCategories(ADrawing);
  const int32_t count = LegendEntryCount(ADrawing, useCategories);
  if (count < 1) return;
  if (AHorizontal) PaintHorizontalLegend(ACtx, ACanvas, ADrawing, ALegendRect, ATop, ABottom, useCategories, count);
  else PaintVerticalLegend(ACtx, ACanvas, ADrawing, ALegendRect, ATop, ABottom, useCategories, count);
}

namespace {

// Keeps the label font, size and colour of the data table in one place. It does not test the
// canvas; its callers have done so.
void DrawLabelText(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, std::u16string_view AText, float ALeft,
                   float ATop, float ARight, float ABottom, int32_t AHAlign) {
  ACanvas->DrawText(AText, ALeft, ATop, ARight, ABottom, ChartLabelColor(ACtx), ChartFontName(ACtx),
                    ChartLabelFontPt(ACtx), false, false, AHAlign, 1, false, 0, false, 255);
}

void PaintDataTableKey(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                       const TGridRect& ATable, float AMidY, float AKeyWidth) {
  const TSheetChartSeries& first = ADrawing.Series().front();
  const float cy = (AMidY + ATable.Bottom) / 2;
  // The key takes 55% of half the table's height, up to 10 pixels: a table 30 high gives 8.25, one
  // 40 high is held at 10.
  const float key = std::min(10.0f, 0.55f * ATable.Height() / 2);
  const float left = ATable.Left + 4;
  PaintLegendKey(ACanvas, left, cy, key, SeriesBackColor(ACtx, first, 0), false, 2, 0);
  PaintFillPattern(ACanvas, left, cy - key / 2, left + key, cy + key / 2, first.Style.Fill);
  DrawLabelText(ACtx, ACanvas, LegendEntryText(ADrawing, 0, false), left + key + LegendTextGap(ACtx), AMidY,
                ATable.Left + AKeyWidth - 2, ATable.Bottom, 0);
}

}  // namespace

// Paints two rows, categories above and values below, for the first series alone. The columns
// divide the plot's width and not the table's, so the cells stand under their categories, while
// what sticks out on the left becomes the key column.
void PaintChartDataTable(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                         const TGridRect& APlotRect, const TGridRect& ATableRect) {
  if (!ACanvas || ADrawing.Series().empty() || ADrawing.Series().front().Values.empty()) return;
  const TSheetChartSeries& first = ADrawing.Series().front();
  const size_t count = first.Values.size();
  const float midY = ATableRect.Top + ATableRect.Height() / 2;
  const float keyWidth = ADrawing.DataTableShowKeys ? std::max(4.0f, APlotRect.Left - ATableRect.Left) : 0.0f;
  const uint32_t grid = ACtx.Style.GridColor != 0 ? ACtx.Style.GridColor : 0xB0B0B0;
  const float gridWidth = std::max(1.0f, ACtx.Style.GridWidth);
  ACanvas->DrawRect(ATableRect.Left, ATableRect.Top, ATableRect.Right, ATableRect.Bottom, grid, gridWidth);
  ACanvas->DrawLine(ATableRect.Left, midY, ATableRect.Right, midY, grid, gridWidth);
  if (keyWidth > 1)
    ACanvas->DrawLine(ATableRect.Left + keyWidth, ATableRect.Top, ATableRect.Left + keyWidth, ATableRect.Bottom, grid,
                      gridWidth);
  const double width = APlotRect.Width();
  for (size_t i = 0; i < count; ++i) {
    // Both edges are worked out from the index and not by adding up a rounded width. A cell's
    // right edge is therefore exactly the next one's left edge, and rounding does not build up: 4
    // values across 300 pixels give edges at 0, 75, 150, 225 and 300.
    const float x0 = ToPixel(APlotRect.Left + width * static_cast<double>(i) / static_cast<double>(count));
    const float x1 = ToPixel(APlotRect.Left + width * static_cast<double>(i + 1) / static_cast<double>(count));
    if (i > 0) ACanvas->DrawLine(x0, ATableRect.Top, x0, ATableRect.Bottom, grid, gridWidth);
    // A series may have fewer categories than values; the surplus values get an empty heading
    // cell.
    const std::u16string category = i < first.Categories.size() ? first.Categories[i] : std::u16string();
    DrawLabelText(ACtx, ACanvas, category, x0, ATableRect.Top, x1, midY, 1);
    DrawLabelText(ACtx, ACanvas, FormatPlainAxisNumber(ACtx, first.Values[i]), x0, midY, x1, ATableRect.Bottom, 1);
  }
  if (keyWidth > 1 && ADrawing.DataTableShowKeys)
    PaintDataTableKey(ACtx, ACanvas, ADrawing, ATableRect, midY, keyWidth);
}

namespace {

// The box a label of width AWidth and line height ALine takes when turned by ARotation degrees
// (1..90 counter-clockwise, 91..180 clockwise by ARotation - 90).
void TurnedLabelBox(float AWidth, float ALine, int32_t ARotation, float& ABoxWidth, float& ABoxHeight) {
  const bool upward = ARotation <= 90;
  const double theta = (upward ? ARotation : ARotation - 90) * std::numbers::pi / 180;
  const double c = std::abs(std::cos(theta)), s = std::abs(std::sin(theta));
  const double along = AWidth * (upward ? c : s) + ALine * (upward ? s : c);
  const double across = AWidth * (upward ? s : c) + ALine * (upward ? c : s);
  // Neither side goes under 8 pixels, so even an empty label has a box to be drawn in. A label 60
  // wide and 12 high at rotation 90 gives a box of 12 by 60.
  ABoxWidth = std::max(8.0f, static_cast<float>(along));
  ABoxHeight = std::max(8.0f, static_cast<float>(across));
}

// Every how many'th of items AStep pixels apart to show so that they are at least APitch apart.
size_t SkipForPitch(double AStep, double APitch) {
  // Written as a negated test so that a step that is zero, negative or not a number also ends
  // here, before the division.
  if (!(AStep > 0) || AStep >= APitch) return 1;
  // A step of 5 with a pitch of 12 gives ceil(2.4) = 3, so items stand 15 pixels apart. The cap
  // keeps the conversion to an integer within range, and the result is at least 1, which the
  // modulo in the caller depends on.
  return static_cast<size_t>(std::min(std::ceil(APitch / AStep), 1e9));
}

}  // namespace

void PaintCategoryAxisLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                             const TGridRect& APlotRect, float ABandTop, float ABandBottom) {
  if (!ACanvas || ADrawing.Series().empty()) return;
  const std::vector<std::u16string> labels = ChartCategoryLabels(ADrawing);
  const size_t count = labels.size();
  if (count < 1) return;
  const bool onEdges = CategoriesOnTicks(ACtx, ADrawing.ChartType);
  // Categories on the ticks span the plot from edge to edge, the others sit in the middle of equal
  // bands. With 4 categories on 300 pixels the first case steps by 100 from 0 to 300, the second
  // by 75 from 37.5. A single category uses the second divisor, which avoids dividing by zero.
  const double step = APlotRect.Width() / static_cast<double>(onEdges && count >= 2 ? count - 1 : count);
  const int32_t rotation = CategoryLabelRotation(ACtx, ACanvas, ADrawing, ADrawing.ChartCatAxis, APlotRect, true);
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartLabelFontPt(ACtx);
  const float line = std::max(ACanvas->TextHeight(font, pt, false), 10.0f);
  const float labelTop = ABandTop + CategoryTickBandPx(ACtx);
  const bool turned = rotation >= 1 && rotation <= 180;
  // More categories than the axis can show: every tick at most once per two pixels, and every
  // label at most once per line height (closer labels would only print over one another).
  const size_t tickSkip = SkipForPitch(step, 2), labelSkip = SkipForPitch(step, line);
  for (size_t i = 0; i < count; ++i) {
    if (i % tickSkip != 0 && i % labelSkip != 0) continue;
    const double position = onEdges ? static_cast<double>(i) * step : (static_cast<double>(i) + 0.5) * step;
    const float x = ToPixel(APlotRect.Left + position);
    if (i % tickSkip == 0)
      PaintHorizontalAxisTick(ACtx, ACanvas, std::trunc(x + 0.5f), APlotRect.Bottom, AxisTickLengthPx(ACtx),
                              ACtx.Style.CatTick, ACtx.Style.AxisColor);
    // Skipped labels leave before the text is measured, which keeps a very long category list
    // cheap to paint.
    if (i % labelSkip != 0) continue;
    const float width = ACanvas->TextWidth(labels[i], font, pt, false);
    float boxWidth = 0, boxHeight = 0;
    if (turned) {
      TurnedLabelBox(width, line, rotation, boxWidth, boxHeight);
    } else {
      // An upright label gets 3 pixels on either side and at least 16 in total: a width of 40
      // makes a box of 46, centred on the tick position.
      boxWidth = 2 * std::max(width / 2 + 3, 8.0f);
      boxHeight = ABandBottom - labelTop - 2;
    }
    ACanvas->DrawText(labels[i], x - boxWidth / 2, labelTop, x + boxWidth / 2,
                      std::min(ABandBottom, labelTop + boxHeight + 2), ChartLabelColor(ACtx), font, pt, false, false, 1,
                      0, false, turned ? rotation : 0, false, 255);
  }
}

}  // namespace Quadrivon
