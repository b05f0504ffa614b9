/*
 * Draws the spreadsheet grid on a FireMonkey canvas: text, lines, pictures, shapes and clips.
 * Coordinates from the caller are shifted by the stored offsets, and straight lines become filled
 * strips snapped to device pixels. Text drawing first puts the scaled font on the canvas, then
 * measures, lays out and paints; the measuring and painting helpers use whatever font is there, so
 * the font has to be applied before them. Brushes are likewise set on the shared canvas before
 * each drawing call. PushClip and PopClip work as a stack of saved canvas states, and the
 * destructor undoes what is still on it.
 */
#include "Quadrivon.FmxCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "FMX.Platform.hpp"

namespace Quadrivon::Fmx {

using ::Fmx::TBrushKind;
using ::Fmx::TCanvas;
using ::Fmx::TCanvasSaveState;
using ::Fmx::TFont;
using ::Fmx::TFontWeight;
using ::Fmx::TPathData;
using ::Fmx::TPointF;
using ::Fmx::TRectF;
using ::Fmx::TTextAlign;

namespace {

// Folds ASCII letters only, 'A' (65) to 'a' (97), which is enough for the suffix table; other
// characters compare as they are.
char16_t LowerAscii(char16_t C) noexcept { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; }

bool EndsWithNoCase(std::u16string_view AText, std::u16string_view ASuffix) noexcept {
  if (AText.size() < ASuffix.size()) return false;
  const std::u16string_view tail = AText.substr(AText.size() - ASuffix.size());
  for (size_t i = 0; i < tail.size(); ++i)
    if (LowerAscii(tail[i]) != LowerAscii(ASuffix[i])) return false;
  return true;
}

// Cuts all code units up to U+0020 from both ends, control characters included. The result is a
// view into the argument and lives no longer than its text.
std::u16string_view TrimBlanks(std::u16string_view AText) noexcept {
  while (!AText.empty() && AText.front() <= u' ') AText.remove_prefix(1);
  while (!AText.empty() && AText.back() <= u' ') AText.remove_suffix(1);
  return AText;
}

// Tried in this order: " Semi Light" before " Light", " Extra Light" before " Light".
struct TWeightSuffix {
  const char16_t* Suffix;
  TFontWeight Weight;
};
// The leading blank belongs to the match: "Sans Light" is split, while a family called "Starlight"
// keeps its name whole.
constexpr TWeightSuffix FamilyWeightSuffixes[] = {
    {u" Extra Light", TFontWeight::UltraLight},
    {u" Ultra Light", TFontWeight::UltraLight},
    {u" UltraLight", TFontWeight::UltraLight},
    {u" ExtraLight", TFontWeight::UltraLight},
    {u" Semi Light", TFontWeight::SemiLight},
    {u" Semilight", TFontWeight::SemiLight},
    {u" SemiLight", TFontWeight::SemiLight},
    {u" Semi Bold", TFontWeight::Semibold},
    {u" Semibold", TFontWeight::Semibold},
    {u" SemiBold", TFontWeight::Semibold},
    {u" Light", TFontWeight::Light},
    {u" Thin", TFontWeight::Thin},
    {u" Medium", TFontWeight::Medium},
    {u" Black", TFontWeight::Black},
};

// The scale the platform's screen service reports; 0 when there is no such service.
float ScreenServiceScale() {
  std::shared_ptr<::Fmx::IFMXScreenService> screen;
  if (::Fmx::TPlatformServices* services = ::Fmx::TPlatformServices::Current();
      services && services->SupportsPlatformService(screen))
    return screen->GetScreenScale();
  return 0.0f;
}

// Needed beside the std::max calls in this code, since std::max(1.0f, x) alone would let an
// infinite x through.
float FiniteOr(float AValue, float AFallback) noexcept { return std::isfinite(AValue) ? AValue : AFallback; }

// Saves the canvas state for one operation and restores it on every way out.
class TStateGuard {
 public:
  // Declare the guard before changing the clip or the matrix, as the state is saved here. A null
  // canvas makes both ends do nothing. Copying is deleted because two guards would restore the
  // same state twice.
  explicit TStateGuard(TCanvas* ACanvas) : FCanvas(ACanvas), FState(ACanvas ? ACanvas->SaveState() : nullptr) {}
  ~TStateGuard() {
    if (FCanvas && FState) FCanvas->RestoreState(FState);
  }
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

 private:
  TCanvas* FCanvas;
  TCanvasSaveState* FState;
};

::Fmx::TMatrix TurnAbout(float ACx, float ACy, float ADegrees) {
  // Moves the centre to the origin, turns, and moves it back, so the point (ACx, ACy) stays where
  // it is. In another order the drawing would swing about the canvas origin.
  return ::Fmx::TMatrix::CreateTranslation(-ACx, -ACy) * ::Fmx::TMatrix::CreateRotation(::Fmx::DegToRad(ADegrees)) *
         ::Fmx::TMatrix::CreateTranslation(ACx, ACy);
}

// Reads the first point without a test and indexes AYs by the count of AXs, so callers must pass
// at least one point and no fewer Y than X values.
TPathData PathOf(std::span<const float> AXs, std::span<const float> AYs, float AOffsetX, float AOffsetY, bool AClose) {
  TPathData path;
  path.MoveTo({AXs[0] + AOffsetX, AYs[0] + AOffsetY});
  for (size_t i = 1; i < AXs.size(); ++i) path.LineTo({AXs[i] + AOffsetX, AYs[i] + AOffsetY});
  if (AClose) path.ClosePath();
  return path;
}

}  // namespace

// ---- fonts ----

float FmxFontDipBoost(TCanvas* ACanvas) {
  if (!ACanvas) return 1;
  // The result is the screen scale over the canvas scale. A canvas at 1 on a screen at 1.5 gives
  // 1.5; where both are 1.5 it gives 1. A canvas scale of 0.1 or less counts as 1, and without a
  // usable screen scale the canvas scale stands for both, giving 1.
  const float a = ACanvas->Scale() > 0.1f ? ACanvas->Scale() : 1.0f;
  float b = a;
  if (const float screen = ScreenServiceScale(); screen > 0.1f) b = screen;
  return b / a;
}

// A point is 1/72 inch and a font unit 1/96 inch, hence the factor 4/3: 11 pt gives about 14.67 at
// scale 1 and 22 at scale 1.5. The lower limits keep a zero, negative or non-finite input from
// producing a font without size.
float ExcelPtToFmxFontSize(float APt, float AScale, float ABoost) noexcept {
  return std::max(1.0f, FiniteOr(APt, 1)) * 1.3333333333333333f * std::max(0.1f, FiniteOr(AScale, 1)) *
         std::max(0.1f, FiniteOr(ABoost, 1));
}

float ExcelPtToFmxFontSize(float APt, float AScale, TCanvas* ACanvas) {
  return ExcelPtToFmxFontSize(APt, AScale, FmxFontDipBoost(ACanvas));
}

// Turns a name with a weight in it into family and weight: "Sans Semibold" becomes "Sans" with
// Semibold. The first matching row wins. A blank name falls back to Calibri, and a name without a
// known suffix is kept with the regular weight.
TFmxFamilyWeight SplitFamilyWeight(std::u16string_view AName) {
  const std::u16string_view name = TrimBlanks(AName);
  if (name.empty()) return {u"Calibri", TFontWeight::Regular};
  for (const TWeightSuffix& row : FamilyWeightSuffixes) {
    if (!EndsWithNoCase(name, row.Suffix)) continue;
    const std::u16string_view family =
        TrimBlanks(name.substr(0, name.size() - std::char_traits<char16_t>::length(row.Suffix)));
    return {std::u16string(family.empty() ? name : family), row.Weight};
  }
  return {std::u16string(name), TFontWeight::Regular};
}

void ApplyFmxCellFont(TFont* AFont, std::u16string_view AName, float ASize, bool ABold, bool AItalic,
                      ::Fmx::TFontStyles AStyles) {
  if (!AFont) return;
  TFmxFamilyWeight split = SplitFamilyWeight(AName);
  // Bold replaces the weight found in the name, so "Sans Light" in bold is the family "Sans" at
  // Bold, not a bolder Light.
  if (ABold) split.Weight = TFontWeight::Bold;
  AFont->Family = std::move(split.Family);
  AFont->Size = std::max(1.0f, FiniteOr(ASize, 1));
  AFont->StyleExt =
      ::Fmx::TFontStyleExt::Create(split.Weight, AItalic ? ::Fmx::TFontSlant::Italic : ::Fmx::TFontSlant::Regular,
                                   ::Fmx::TFontStretch::Regular, AStyles);
}

// ---- arithmetic ----

void RotatedTextBounds(float ATextWidth, float ALineHeight, int32_t ARotation, float& AWidth, float& AHeight) noexcept {
  const double tw = ATextWidth, th = ALineHeight;
  // Values to 90 are the angle itself, larger ones the angle plus 90, so 45 and 135 both give 45
  // degrees. Text 100 wide and 20 high then needs a box of about 84.9 by 84.9; at 90 it needs 20
  // by 100.
  const double a = (ARotation <= 90 ? ARotation : ARotation - 90) * std::numbers::pi / 180.0;
  // A rise and a fall by the same angle take the same box.
  const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
  AWidth = static_cast<float>(tw * c + th * s);
  AHeight = static_cast<float>(tw * s + th * c);
}

float SnapDip(float AValue, float APhysicalScale) noexcept {
  if (!std::isfinite(AValue)) return AValue;
  return static_cast<float>(std::nearbyint(static_cast<double>(AValue) * APhysicalScale) / APhysicalScale);
}

float DeviceThickness(float AWidth, float APhysicalScale) noexcept {
  // The width is taken as a count of device pixels: 2 at scale 1.5 gives 1.33 canvas units, and
  // widths to 1.25 give one pixel. The negated comparison sends NaN to one pixel as well, and the
  // cap bounds an infinite width.
  const float n = !(AWidth > 1.25f) ? 1.0f : std::max(1.0f, std::nearbyint(std::min(AWidth, 1.0e4f)));
  return n / APhysicalScale;
}

// CR, LF and the pair CR LF each end one line. There is always at least one line, and a break at
// the end adds an empty one: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::u16string> SplitHardLines(std::u16string_view AText) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] != u'\r' && AText[i] != u'\n') continue;
    lines.emplace_back(AText.substr(start, i - start));
    if (AText[i] == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  lines.emplace_back(AText.substr(start));
  return lines;
}

// Fills lines greedily with words, paragraph by paragraph, and puts one space between words
// whatever blanks stood there. With a limit of 5 and characters 1 wide, "ab cd efghijk" gives "ab
// cd", "efghi" and "jk". AMeasure has to measure in the font the text will be painted with.
std::vector<std::u16string> WrapLines(std::u16string_view AText, float AMaxWidth, const TFmxMeasure& AMeasure) {
  const float maxW = AMaxWidth < 1 || !std::isfinite(AMaxWidth) ? 1.0f : AMaxWidth;
  std::vector<std::u16string> lines;
  for (const std::u16string& paragraph : SplitHardLines(AText)) {
    // An empty paragraph still takes a line, so blank lines in the text keep their height.
    if (paragraph.empty()) {
      lines.emplace_back();
      continue;
    }
    std::u16string line;
    size_t pos = 0;
    while (pos < paragraph.size()) {
      while (pos < paragraph.size() && (paragraph[pos] == u' ' || paragraph[pos] == u'\t')) ++pos;
      size_t end = pos;
      while (end < paragraph.size() && paragraph[end] != u' ' && paragraph[end] != u'\t') ++end;
      // Reached when just blanks were left; they are dropped from the end of the line.
      if (end == pos) break;
      std::u16string rest = paragraph.substr(pos, end - pos);
      pos = end;
      while (!rest.empty()) {
        if (!line.empty()) {
          const std::u16string joined = line + u" " + rest;
          if (AMeasure(joined) <= maxW) {
            line = joined;
            rest.clear();
          } else {
            // The word stays in rest, so the next turn tries it again at the start of an empty
            // line.
            lines.push_back(std::move(line));
            line.clear();
          }
          continue;
        }
        if (AMeasure(rest) <= maxW) {
          line = std::move(rest);
          rest.clear();
          continue;
        }
        // A piece of at least one character, grown while the next character still fits.
        size_t take = 1;
        while (take < rest.size() && AMeasure(std::u16string_view(rest).substr(0, take + 1)) <= maxW) ++take;
        // Taking at least one character makes rest shorter on each turn, so the loop ends even
        // where a single character is wider than the limit.
        lines.push_back(rest.substr(0, take));
        rest.erase(0, take);
      }
    }
    lines.push_back(std::move(line));
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// ---- the canvas ----

TFmxGridCanvas::TFmxGridCanvas(TCanvas* ACanvas, float AScale, float AOffsetX, float AOffsetY,
                               bool AApplyScreenFontBoost)
    : FCanvas(ACanvas),
      FScale(AScale > 0 && std::isfinite(AScale) ? AScale : 1),
      FFontBoost(AApplyScreenFontBoost ? FmxFontDipBoost(ACanvas) : 1),
      FOffsetX(FiniteOr(AOffsetX, 0)),
      FOffsetY(FiniteOr(AOffsetY, 0)) {}

TFmxGridCanvas::~TFmxGridCanvas() {
  // The oldest save dates from before the first clip still open, so restoring it undoes all the
  // remaining ones at once.
  if (FCanvas && !FClipSaves.empty()) FCanvas->RestoreState(FClipSaves.front());
}

float TFmxGridCanvas::CanvasScale() const noexcept {
  return FCanvas && FCanvas->Scale() > 0.1f ? FCanvas->Scale() : 1.0f;
}

// Device pixels per canvas unit: a canvas at 1 with a font boost of 1.5 gives 1.5. An unusable
// product becomes 1, so the result can be divided by without a test.
float TFmxGridCanvas::PhysicalScale() const noexcept {
  const float p = CanvasScale() * FFontBoost;
  return p < 0.1f || !std::isfinite(p) ? 1.0f : p;
}

float TFmxGridCanvas::DevicePx(float APixels) {
  const float p = PhysicalScale();
  // Not less than one device pixel: at scale 1.5 a request for 2 gives 1.33, and a request for 0
  // gives 0.67.
  return std::max(APixels / p, 1 / p);
}

// Takes coordinates with the offsets already added and the ends in either order. The canvas is not
// tested here; DrawLine and DrawRect do that before they call.
void TFmxGridCanvas::FillStripH(float AY, float AX1, float AX2, float AThickness, uint32_t AColor) {
  const float p = PhysicalScale();
  // The strip keeps its thickness: top and bottom snapped on their own could round apart (a line
  // of one pixel on a half pixel would take two, and a double underline's two lines would meet).
  const float top = SnapDip(AY, p);
  const float bottom = top + std::max(SnapDip(AThickness, p), 1 / p);
  const float left = SnapDip(std::min(AX1, AX2), p);
  float right = SnapDip(std::max(AX1, AX2), p);
  // A strip shorter than it is thick is lengthened to a square, so a line of no length still shows
  // as a dot.
  if (bottom - top > right - left) right = left + (bottom - top);
  FCanvas->Fill.Kind = TBrushKind::Solid;
  FCanvas->Stroke.Kind = TBrushKind::None;
  FCanvas->Fill.Color = ColorRefToAlpha(AColor, 255);
  FCanvas->FillRect(TRectF(left, top, right, bottom), 0, 0, 0, 1);
}

void TFmxGridCanvas::FillStripV(float AX, float AY1, float AY2, float AThickness, uint32_t AColor) {
  const float p = PhysicalScale();
  const float left = SnapDip(AX, p);
  // One device pixel is the least thickness, as a thinner value could snap to zero and the strip
  // would vanish.
  const float right = left + std::max(SnapDip(AThickness, p), 1 / p);
  const float top = SnapDip(std::min(AY1, AY2), p);
  float bottom = SnapDip(std::max(AY1, AY2), p);
  if (right - left > bottom - top) bottom = top + (right - left);
  FCanvas->Fill.Kind = TBrushKind::Solid;
  FCanvas->Stroke.Kind = TBrushKind::None;
  FCanvas->Fill.Color = ColorRefToAlpha(AColor, 255);
  FCanvas->FillRect(TRectF(left, top, right, bottom), 0, 0, 0, 1);
}

void TFmxGridCanvas::FillRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) {
  FillRectAlpha(ALeft, ATop, ARight, ABottom, AColor, 255);
}

void TFmxGridCanvas::FillRectAlpha(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor,
                                   uint8_t AAlpha) {
  if (!FCanvas || AAlpha == 0) return;
  FCanvas->Fill.Kind = TBrushKind::Solid;
  FCanvas->Fill.Color = ColorRefToAlpha(AColor, AAlpha);
  // The edges are passed on unsnapped, unlike those of the strips.
  FCanvas->FillRect(TRectF(OX(ALeft), OY(ATop), OX(ARight), OY(ABottom)), 0, 0, 0, 1);
}

void TFmxGridCanvas::DrawLine(float AX1, float AY1, float AX2, float AY2, uint32_t AColor, float AWidth) {
  if (!FCanvas) return;
  const float w = std::max(1.0f, FiniteOr(AWidth, 1));
  const float x1 = OX(AX1), y1 = OY(AY1), x2 = OX(AX2), y2 = OY(AY2);
  const float p = PhysicalScale();
  // A line within half a unit of vertical or horizontal is drawn straight at its first coordinate,
  // as a strip that grows right or down from there. Other lines are stroked, with the width in
  // canvas units rather than device pixels.
  if (std::abs(x1 - x2) < 0.5f) {
    FillStripV(x1, y1, y2, DeviceThickness(w, p), AColor);
  } else if (std::abs(y1 - y2) < 0.5f) {
    FillStripH(y1, x1, x2, DeviceThickness(w, p), AColor);
  } else {
    FCanvas->Fill.Kind = TBrushKind::None;
    FCanvas->Stroke.Kind = TBrushKind::Solid;
    FCanvas->Stroke.Color = ColorRefToAlpha(AColor, 255);
    FCanvas->Stroke.Thickness = w;
    FCanvas->DrawLine({x1, y1}, {x2, y2}, 1);
  }
}

void TFmxGridCanvas::DrawRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, float AWidth) {
  if (!FCanvas) return;
  const float w = std::max(1.0f, FiniteOr(AWidth, 1));
  const float p = PhysicalScale();
  const float t = DeviceThickness(w, p);
  const float l = SnapDip(OX(ALeft), p), tp = SnapDip(OY(ATop), p);
  // The right and bottom edges are kept at least one thickness from the left and top, so a
  // collapsed rectangle still has a visible frame.
  const float r = std::max(SnapDip(OX(ARight), p), l + t), b = std::max(SnapDip(OY(ABottom), p), tp + t);
  // A thick frame lies inside the rectangle, a thin one has its right and bottom strips start on
  // the edge. For 10 to 20 at scale 1, width 2 puts the right strip at 18 to 20, width 1 at 20 to
  // 21.
  if (w > 1.25f) {
    FillStripH(tp, l, r, t, AColor);
    FillStripH(b - t, l, r, t, AColor);
    FillStripV(l, tp, b, t, AColor);
    FillStripV(r - t, tp, b, t, AColor);
  } else {
    FillStripH(tp, l, r, t, AColor);
    FillStripH(b, l, r, t, AColor);
    FillStripV(l, tp, b, t, AColor);
    FillStripV(r, tp, b, t, AColor);
  }
}

// ---- text ----

void TFmxGridCanvas::ApplyFont(std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic) {
  // Leaves the font on the canvas, where the measuring and painting helpers below pick it up; a
  // later call for another font changes what they measure.
  ApplyFmxCellFont(&FCanvas->Font, AFontName, ExcelPtToFmxFontSize(AFontSize, FScale, FFontBoost), ABold, AItalic);
}

float TFmxGridCanvas::MeasureLineWidth(std::u16string_view AText) { return FCanvas->TextWidth(AText); }

float TFmxGridCanvas::MeasureLineHeight() {
  // A fixed sample with a capital and a descender gives all lines of one font the same height,
  // whatever their text. The font size stands in for an unusable height, so that line steps do not
  // become zero.
  const float h = FCanvas->TextHeight(u"Ag");
  return h < 1 ? FCanvas->Font.Size : h;
}

void TFmxGridCanvas::PaintTextLine(std::u16string_view AText, float AX, float AY, uint32_t AColor, uint8_t AAlpha,
                                   bool ARTL) {
  if (AText.empty()) return;
  const float w = MeasureLineWidth(AText);
  const float h = MeasureLineHeight();
  FCanvas->Fill.Kind = TBrushKind::Solid;
  FCanvas->Fill.Color = ColorRefToAlpha(AColor, AAlpha);
  FCanvas->FillText(TRectF(AX, AY, AX + w + 2, AY + h), AText, false, AAlpha / 255.0f, ARTL ? ::Fmx::ftRightToLeft : 0,
                    TTextAlign::Leading, TTextAlign::Leading);
}

void TFmxGridCanvas::PaintLines(const std::vector<std::u16string>& ALines, const TRectF& ARect, float AMaxWidth,
                                uint32_t AColor, int32_t AHAlign, int32_t AVAlign, bool ARTL, uint8_t AAlpha) {
  const float lh = MeasureLineHeight();
  const float total = lh * static_cast<float>(ALines.size());
  const float h = ARect.Height();
  float y = ARect.Top;
  // Vertical alignment applies only to text that fits. Three lines of 20 in a height of 100,
  // centred, start 20 below the top; taller text starts at the top, so its first lines show and
  // the rest is clipped.
  if (total < h) {
    if (AVAlign == 1) y = ARect.Top + (h - total) / 2;
    else if (AVAlign == 2) y = ARect.Bottom - total;
  }
  TStateGuard state(FCanvas);
  FCanvas->IntersectClipRect(ARect);
  for (const std::u16string& line : ALines) {
    if (!(y < ARect.Bottom)) break;
    const float w = MeasureLineWidth(line);
    float x = ARect.Left;
    // A centred line wider than the space starts at the left edge, while a right-aligned one runs
    // out on the left and loses its beginning to the clip.
    if (AHAlign == 1) x = ARect.Left + std::max(0.0f, (AMaxWidth - w) / 2);
    else if (AHAlign == 2) x = ARect.Right - w;
    PaintTextLine(line, x, y, AColor, AAlpha, ARTL);
    y += lh;
  }
}

void TFmxGridCanvas::DrawText(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                              uint32_t AColor, std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                              int32_t AHAlign, int32_t AVAlign, bool AWrap, int32_t ARotation, bool ARTL,
                              uint8_t AAlpha) {
  if (!FCanvas || AText.empty() || AAlpha == 0) return;
  const TRectF r(OX(ALeft), OY(ATop), OX(ARight), OY(ABottom));
  const float W = r.Width(), H = r.Height();
  if (!std::isfinite(W) || !std::isfinite(H) || (W <= 1 && H <= 1)) return;
  const int32_t rotation = FmxTextRotation(ARotation);
  // The font must be on the canvas before the line height is taken, and all four layouts below
  // rely on both.
  ApplyFont(AFontName, AFontSize, ABold, AItalic);
  FCanvas->Fill.Kind = TBrushKind::Solid;
  FCanvas->Fill.Color = ColorRefToAlpha(AColor, AAlpha);
  const float th = MeasureLineHeight();

  // Tested ahead of the general rotation, which would otherwise read 255 as a fall of 165 degrees.
  if (rotation == 255) {
    // Stacked: one character a line.
    const float total = th * static_cast<float>(AText.size());
    float y = r.Top;
    if (total < H) {
      if (AVAlign == 1) y = r.Top + (H - total) / 2;
      else if (AVAlign == 2) y = r.Bottom - total;
    }
    TStateGuard state(FCanvas);
    FCanvas->IntersectClipRect(r);
    for (size_t i = 0; i < AText.size() && y < r.Bottom; ++i) {
      const std::u16string_view ch = AText.substr(i, 1);
      const float cw = MeasureLineWidth(ch);
      float x = r.Left;
      if (AHAlign == 1) x = r.Left + std::max(0.0f, (W - cw) / 2);
      else if (AHAlign == 2) x = r.Right - cw;
      PaintTextLine(ch, x, y, AColor, AAlpha, ARTL);
      y += th;
    }
    return;
  }

  const float tw = MeasureLineWidth(AText);
  if (rotation != 0) {
    float bw = 0, bh = 0;
    // Alignment works with the box of the turned text, not with its plain width and height. Text
    // 100 by 20 at 90 has a box of 20 by 100, so centred in a width of 60 it starts 20 from the
    // left and turns about a point 30 from the left.
    RotatedTextBounds(tw, th, rotation, bw, bh);
    // Here alignment values other than 0 and 2 centre the text, whereas the unrotated layouts
    // centre for 1 alone.
    const float x = AHAlign == 0 ? r.Left : AHAlign == 2 ? r.Right - bw : r.Left + std::max(0.0f, (W - bw) / 2);
    const float y = AVAlign == 0 ? r.Top : AVAlign == 2 ? r.Bottom - bh : r.Top + std::max(0.0f, (H - bh) / 2);
    const float cx = x + bw / 2, cy = y + bh / 2;
    TStateGuard state(FCanvas);
    // Up to 90 the text rises (counter-clockwise on screen), beyond it falls.
    FCanvas->MultiplyMatrix(
        TurnAbout(cx, cy, rotation <= 90 ? -static_cast<float>(rotation) : static_cast<float>(rotation - 90)));
    FCanvas->FillText(TRectF(cx - bw / 2, cy - bh / 2, cx + bw / 2, cy + bh / 2), AText, false, AAlpha / 255.0f,
                      ARTL ? ::Fmx::ftRightToLeft : 0, TTextAlign::Center, TTextAlign::Center);
    return;
  }

  // A hard break sends the text to the layout of several lines even with wrapping off.
  const bool hardBreaks = AText.find_first_of(u"\r\n") != std::u16string_view::npos;
  if (!AWrap && !hardBreaks) {
    TStateGuard state(FCanvas);
    FCanvas->IntersectClipRect(r);
    // Right-to-left text begins at the right edge by default; an explicit centre or right
    // alignment replaces this.
    float x = ARTL ? r.Right - tw : r.Left;
    if (AHAlign == 1) x = r.Left + std::max(0.0f, (W - tw) / 2);
    else if (AHAlign == 2) x = r.Right - tw;
    float y = r.Top;
    if (AVAlign == 1) y = r.Top + std::max(0.0f, (H - th) / 2);
    else if (AVAlign == 2) y = r.Bottom - th;
    PaintTextLine(AText, x, y, AColor, AAlpha, ARTL);
    return;
  }
  const float maxW = std::max(1.0f, W);
  const std::vector<std::u16string> lines =
      AWrap ? WrapLines(AText, maxW, [this](std::u16string_view S) { return MeasureLineWidth(S); })
            : SplitHardLines(AText);
  PaintLines(lines, r, maxW, AColor, AHAlign, AVAlign, ARTL, AAlpha);
}

void TFmxGridCanvas::DrawTextOutlined(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                                      uint32_t AFillColor, uint32_t AOutlineColor, float AOutlineWidthPx,
                                      std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                      int32_t AHAlign, int32_t AVAlign, int32_t AFillPattern, uint32_t AFillBackColor) {
  if (AText.empty()) return;
  if (AOutlineWidthPx > 0 && std::isfinite(AOutlineWidthPx)) {
    // The outline is the text drawn 16 times, shifted around a circle in steps of 22.5 degrees.
    // With a width of 2 the first copy is shifted by (2, 0) and the fifth by (0, 2). The radius is
    // held between 1 and 100.
    const float rr = std::max(1.0f, std::min(AOutlineWidthPx, 100.0f));
    for (int i = 0; i < 16; ++i) {
      const float dx = rr * static_cast<float>(std::cos(i * std::numbers::pi / 8));
      const float dy = rr * static_cast<float>(std::sin(i * std::numbers::pi / 8));
      DrawText(AText, ALeft + dx, ATop + dy, ARight + dx, ABottom + dy, AOutlineColor, AFontName, AFontSize, ABold,
               AItalic, AHAlign, AVAlign, false, 0, false, 255);
    }
  }
  // With a pattern set, the back colour paints the face, and a value of 0 counts as no back
  // colour. The face is drawn last, or the outline copies would cover it.
  const uint32_t face = AFillPattern > 0 && AFillBackColor != 0 ? AFillBackColor : AFillColor;
  DrawText(AText, ALeft, ATop, ARight, ABottom, face, AFontName, AFontSize, ABold, AItalic, AHAlign, AVAlign, false, 0,
           false, 255);
}

void TFmxGridCanvas::DrawTextBaseline(std::u16string_view AText, float AX, float ABaselineY, uint32_t AColor,
                                      std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                      float AClipLeft, float AClipTop, float AClipRight, float AClipBottom, bool ARTL) {
  if (!FCanvas || AText.empty()) return;
  float ascent = 0, descent = 0;
  TextMetrics(AFontName, AFontSize, ABold, ascent, descent);
  // Has to follow TextMetrics, which puts the upright font on the canvas; the other way round
  // italic text would be painted upright.
  ApplyFont(AFontName, AFontSize, ABold, AItalic);
  TStateGuard state(FCanvas);
  FCanvas->IntersectClipRect(TRectF(OX(AClipLeft), OY(AClipTop), OX(AClipRight), OY(AClipBottom)));
  PaintTextLine(AText, OX(AX), OY(ABaselineY) - ascent, AColor, 255, ARTL);
}

float TFmxGridCanvas::TextWidth(std::u16string_view AText, std::u16string_view AFontName, float AFontSize, bool ABold) {
  if (!FCanvas) return 0;
  ApplyFont(AFontName, AFontSize, ABold, false);
  return MeasureLineWidth(AText);
}

// The ascent and descent are a fixed split of the measured line height, not values read from the
// font: a height of 20 gives 16 and 4. Both are zero without a canvas. The upright font stays on
// the canvas afterwards.
void TFmxGridCanvas::TextMetrics(std::u16string_view AFontName, float AFontSize, bool ABold, float& AAscent,
                                 float& ADescent) {
  AAscent = ADescent = 0;
  if (!FCanvas) return;
  ApplyFont(AFontName, AFontSize, ABold, false);
  float h = FCanvas->TextHeight(u"Mg");
  if (h < 1) h = FCanvas->Font.Size;
  AAscent = 0.8f * h;
  ADescent = 0.2f * h;
}

float TFmxGridCanvas::TextHeight(std::u16string_view AFontName, float AFontSize, bool ABold) {
  float ascent = 0, descent = 0;
  TextMetrics(AFontName, AFontSize, ABold, ascent, descent);
  return ascent + descent;
}

float TFmxGridCanvas::TextCapHeight(std::u16string_view AFontName, float AFontSize, bool ABold) {
  float ascent = 0, descent = 0;
  TextMetrics(AFontName, AFontSize, ABold, ascent, descent);
  // Follows from the same split: a line height of 20 gives 16 less 4, a capital height of 12.
  const float cap = ascent - descent;
  return cap < 0.55f * ascent ? 0.72f * ascent : cap;
}

// ---- pictures and shapes ----

void TFmxGridCanvas::DrawBitmap(std::span<const uint8_t> ABytes, float ALeft, float ATop, float ARight, float ABottom,
                                int32_t ARotation, uint8_t AOpacity) {
  // The negated comparisons also turn away NaN edges, along with empty and reversed rectangles.
  if (!FCanvas || ABytes.empty() || AOpacity == 0 || !(ALeft < ARight) || !(ATop < ABottom)) return;
  const TRectF r(OX(ALeft), OY(ATop), OX(ARight), OY(ABottom));
  ::Fmx::TBitmap bitmap;
  if (!bitmap.LoadFromBytes(ABytes) || bitmap.Width() < 1 || bitmap.Height() < 1) return;
  const TRectF source(0, 0, static_cast<float>(bitmap.Width()), static_cast<float>(bitmap.Height()));
  int32_t rot = ARotation % 360;
  // The remainder keeps the sign of the angle in C++, so -90 is brought to 270 and the
  // quarter-turn test below sees it.
  if (rot < 0) rot += 360;
  const TPointF centre = r.CenterPoint();
  TRectF dest = r;
  // For a quarter turn the sides are swapped about the centre, so that the turned picture fills
  // the given rectangle: for 100 by 40 it is laid out as 40 by 100 and then turned.
  if (rot == 90 || rot == 270)
    dest = TRectF(centre.X - r.Height() / 2, centre.Y - r.Width() / 2, centre.X + r.Height() / 2,
                  centre.Y + r.Width() / 2);
  if (rot == 0) {
    FCanvas->DrawBitmap(bitmap, source, dest, AOpacity / 255.0f, false);
    return;
  }
  TStateGuard state(FCanvas);
  FCanvas->MultiplyMatrix(TurnAbout(centre.X, centre.Y, static_cast<float>(rot)));
  FCanvas->DrawBitmap(bitmap, source, dest, AOpacity / 255.0f, false);
}

void TFmxGridCanvas::FillPolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor) {
  // Three points are the least that enclose an area. AYs may be longer than AXs, and its surplus
  // is ignored, but it may not be shorter because PathOf indexes both alike.
  if (!FCanvas || AXs.size() < 3 || AYs.size() < AXs.size()) return;
  FCanvas->Fill.Kind = TBrushKind::Solid;
  FCanvas->Fill.Color = ColorRefToAlpha(AColor, 255);
  FCanvas->FillPath(PathOf(AXs, AYs, FOffsetX, FOffsetY, true), 1);
}

void TFmxGridCanvas::StrokePolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor,
                                   float AWidth) {
  if (!FCanvas || AXs.size() < 2 || AYs.size() < AXs.size()) return;
  FCanvas->Fill.Kind = TBrushKind::None;
  FCanvas->Stroke.Kind = TBrushKind::Solid;
  FCanvas->Stroke.Color = ColorRefToAlpha(AColor, 255);
  FCanvas->Stroke.Thickness = std::max(1.0f, FiniteOr(AWidth, 1));
  FCanvas->DrawPath(PathOf(AXs, AYs, FOffsetX, FOffsetY, true), 1);
}

void TFmxGridCanvas::DrawPolyline(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor, float AWidth,
                                  uint8_t AAlpha, TInkBlendMode ABlend) {
  if (!FCanvas || AXs.size() < 2 || AYs.size() < AXs.size() || AAlpha == 0) return;
  // Multiply is drawn as an ordinary stroke with its alpha held to 160, so what lies beneath shows
  // through: 255 becomes 160, while 100 stays 100.
  const uint8_t alpha = ABlend == ibmMultiply ? std::min<uint8_t>(AAlpha, 160) : AAlpha;
  FCanvas->Fill.Kind = TBrushKind::None;
  FCanvas->Stroke.Kind = TBrushKind::Solid;
  FCanvas->Stroke.Color = ColorRefToAlpha(AColor, alpha);
  FCanvas->Stroke.Thickness = std::max(1.0f, FiniteOr(AWidth, 1));
  FCanvas->Stroke.Join = ::Fmx::TStrokeJoin::Round;
  FCanvas->Stroke.Cap = ::Fmx::TStrokeCap::Round;
  FCanvas->DrawPath(PathOf(AXs, AYs, FOffsetX, FOffsetY, false), 1);
}

namespace {

float RoundRadius(float ALeft, float ATop, float ARight, float ABottom, float ARadius) noexcept {
  const float side = std::min(ARight - ALeft, ABottom - ATop);
  const float r = FiniteOr(ARadius, 0);
  return side < 2 * r ? side / 2 : r;
}

}  // namespace

void TFmxGridCanvas::FillRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius,
                                   uint32_t AColor) {
  if (!FCanvas || !(ALeft < ARight) || !(ATop < ABottom)) return;
  const float r = RoundRadius(ALeft, ATop, ARight, ABottom, ARadius);
  FCanvas->Fill.Kind = TBrushKind::Solid;
  FCanvas->Fill.Color = ColorRefToAlpha(AColor, 255);
  const TRectF rect(OX(ALeft), OY(ATop), OX(ARight), OY(ABottom));
  if (r >= 0.5f) FCanvas->FillRect(rect, r, r, ::Fmx::AllCorners, 1);
  else FCanvas->FillRect(rect, 0, 0, 0, 1);
}

void TFmxGridCanvas::StrokeRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius,
                                     uint32_t AColor, float AWidth) {
  if (!FCanvas || !(ALeft < ARight) || !(ATop < ABottom)) return;
  const float r = RoundRadius(ALeft, ATop, ARight, ABottom, ARadius);
  FCanvas->Fill.Kind = TBrushKind::None;
  FCanvas->Stroke.Kind = TBrushKind::Solid;
  FCanvas->Stroke.Color = ColorRefToAlpha(AColor, 255);
  FCanvas->Stroke.Thickness = std::max(1.0f, FiniteOr(AWidth, 1));
  const float radius = r >= 0.5f ? r : 0;
  FCanvas->DrawRect(TRectF(OX(ALeft), OY(ATop), OX(ARight), OY(ABottom)), radius, radius, ::Fmx::AllCorners, 1);
}

void TFmxGridCanvas::DrawEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, float AWidth) {
  if (!FCanvas) return;
  FCanvas->Fill.Kind = TBrushKind::None;
  FCanvas->Stroke.Kind = TBrushKind::Solid;
  FCanvas->Stroke.Color = ColorRefToAlpha(AColor, 255);
  FCanvas->Stroke.Thickness = std::max(1.0f, FiniteOr(AWidth, 1));
  FCanvas->DrawEllipse(TRectF(OX(ALeft), OY(ATop), OX(ARight), OY(ABottom)), 1);
}

void TFmxGridCanvas::FillEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) {
  if (!FCanvas) return;
  FCanvas->Fill.Kind = TBrushKind::Solid;
  FCanvas->Fill.Color = ColorRefToAlpha(AColor, 255);
  FCanvas->FillEllipse(TRectF(OX(ALeft), OY(ATop), OX(ARight), OY(ABottom)), 1);
}

// ---- clip ----

void TFmxGridCanvas::PushClip(float ALeft, float ATop, float ARight, float ABottom) {
  if (!FCanvas) return;
  // The state is saved before the clip is narrowed, so PopClip returns to the wider one. Nested
  // clips intersect, and an inner one cannot reach beyond the outer.
  FClipSaves.push_back(FCanvas->SaveState());
  FCanvas->IntersectClipRect(TRectF(OX(ALeft), OY(ATop), OX(ARight), OY(ABottom)));
}

void TFmxGridCanvas::PopClip() {
  if (!FCanvas || FClipSaves.empty()) return;
  TCanvasSaveState* state = FClipSaves.back();
  // Taken off the stack as it is restored, so the destructor does not restore it again. A call
  // without a matching PushClip does nothing.
  FClipSaves.pop_back();
  FCanvas->RestoreState(state);
}

}  // namespace Quadrivon::Fmx
