/*
 * Splits a text into positioned lines, measures them and draws them with cairo. The measuring and
 * drawing methods go through Update, which compares the inputs with FKey and FText and does work
 * only when they differ. Update lays out paragraphs with LayParagraph, copies their lines into
 * FLines with offsets into Text, and trims those copies where asked. The shaping calls measure in
 * device pixels; the factor 96 / DPI turns these into the logical units stored in the lines.
 * Alignment and box position are applied later, by LineLeft and TextRect.
 */
#include "FMX.TextLayout.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Platform.CairoFonts.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Platform.Unicode.hpp"

namespace Fmx {

namespace P = Quadrivon::Platform;

namespace {

// Font sizes platform/text accepts; beyond these a font is measured at the nearest.
constexpr float MinFontSize = 0.5f;
constexpr float MaxFontSize = 4096;

struct TParagraph {
  int32_t Start;
  int32_t Length;
};

// Paragraphs split at CR LF, LF and CR.
std::vector<TParagraph> SplitParagraphs(std::u16string_view AText) {
  std::vector<TParagraph> out;
  int32_t start = 0;
  const auto n = static_cast<int32_t>(AText.size());
  for (int32_t i = 0; i < n; ++i) {
    if (AText[i] != u'\r' && AText[i] != u'\n') continue;
    out.push_back({start, i - start});
    // CR LF counts as one break: "a", CR, LF, "b" gives the paragraphs {0, 1} and {3, 1}.
    if (AText[i] == u'\r' && i + 1 < n && AText[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // The rest is added even when empty, so an empty text still has one line and a text ending in a
  // break has an empty last line.
  out.push_back({start, n - start});
  return out;
}

}  // namespace

// Scale 1.25 gives 120. A zero, negative or non-finite scale counts as 1, and the result stays
// within 1 to 6144, so dividing by it is possible.
int32_t DpiOfScale(float AScale) noexcept {
  if (!std::isfinite(AScale) || AScale <= 0) return 96;
  return std::clamp(static_cast<int32_t>(std::lround(96.0 * AScale)), 1, 96 * 64);
}

P::TShapingFont ShapingFontOf(const TFont& AFont, float AScale) {
  P::TShapingFont font;
  // The same family comes again and again: its UTF-8 name is kept.
  thread_local std::u16string lastFamily;
  // Both are per thread, so the cached pair needs no lock.
  thread_local std::string lastName;
  const std::u16string_view family = AFont.Family.empty() ? std::u16string_view(u"Segoe UI") : AFont.Family;
  if (family != lastFamily || lastName.empty()) {
    lastFamily = family;
    lastName = P::ToUtf8(family);
  }
  font.Name = lastName;
  // The finite check comes before the clamp because a NaN would pass through std::clamp unchanged.
  const float size = std::isfinite(AFont.Size) ? std::clamp(AFont.Size, MinFontSize, MaxFontSize) : 12.0f;
  // Font sizes are in logical units of 1/96 inch, while shaping takes points: size 12 becomes 9
  // pt.
  font.SizePt = size * 72.0 / 96.0;
  font.Bold = AFont.IsBold();
  font.Italic = AFont.IsItalic();
  font.DPI = DpiOfScale(AScale);
  return font;
}

TTextLayout::TTextLayout(const TCanvas* ACanvas) : Scale(ACanvas ? ACanvas->Scale() : 1.0f) {}

void TTextLayout::Update() {
  const bool trims = Trimming != TTextTrimming::None && !WordWrap && std::isfinite(MaxSize.X);
  // Inputs without effect go in as neutral values: without wrapping or trimming, a new MaxSize.X
  // leaves the key equal and the lines stand. An input added later that affects line breaks or
  // widths must join the key, or stale lines would be returned.
  TKey key{Font,
           WordWrap ? MaxSize.X : 0,
           WordWrap,
           RightToLeft,
           Scale,
           trims ? Trimming : TTextTrimming::None,
           trims ? MaxSize.X : 0};
  if (FValid && key == FKey && Text == FText) return;
  // Paragraphs already laid out keep their lines unless what shapes them changed.
  if (!FValid || key.Font != FKey.Font || key.MaxWidth != FKey.MaxWidth || key.WordWrap != FKey.WordWrap ||
      key.RightToLeft != FKey.RightToLeft || key.Scale != FKey.Scale)
    FParagraphs.clear();
  FKey = std::move(key);
  FText = Text;
  FValid = true;
  FLines.clear();
  FTextWidth = 0;

  const P::TShapingFont font = ShapingFontOf(Font, Scale);
  const double unit = 96.0 / font.DPI;  // logical units per device pixel
  P::TFontMetricsPx metrics;
  if (P::FontMetricsPx(font.Name, font.SizePt, font.Bold, font.DPI, metrics) && metrics.LineHeight > 0) {
    FLineHeight = static_cast<float>(metrics.LineHeight * unit);
    FAscent = static_cast<float>(metrics.Ascent * unit);
  } else {
    // Without usable metrics the line height is 1.2 times the size: size 12 gives 14.4, with the
    // ascent at 11.52.
    FLineHeight = static_cast<float>(font.SizePt * 96.0 / 72.0 * 1.2);
    FAscent = FLineHeight * 0.8f;
  }

  const std::u16string_view text = Text;
  // The limit is put in device pixels to match the shaped widths: 100 units at scale 1.5 are 150
  // pixels. A negative width counts as 0.
  const double maxWidth = WordWrap && std::isfinite(MaxSize.X) ? std::max(0.0f, MaxSize.X) / unit : 0;
  const std::vector<TParagraph> paragraphs = SplitParagraphs(text);
  const auto pieceOf = [&](size_t AIndex) {
    return text.substr(static_cast<size_t>(paragraphs[AIndex].Start), static_cast<size_t>(paragraphs[AIndex].Length));
  };
  // The unchanged paragraphs at the start and at the end are taken over; the rest is laid out.
  std::vector<TParagraphLines> laid(paragraphs.size());
  const size_t count = paragraphs.size(), had = FParagraphs.size();
  size_t front = 0;
  while (front < count && front < had && FParagraphs[front].Text == pieceOf(front)) {
    laid[front] = std::move(FParagraphs[front]);
    ++front;
  }
  size_t back = 0;
  // Both bounds leave out what the front loop took, as those entries have been moved from. When
  // "a" becomes two paragraphs "a", the front takes the only old one, had - front is 0, and the
  // second is laid out anew.
  while (back < count - front && back < had - front && FParagraphs[had - 1 - back].Text == pieceOf(count - 1 - back)) {
    laid[count - 1 - back] = std::move(FParagraphs[had - 1 - back]);
    ++back;
  }
  for (size_t i = front; i < count - back; ++i) laid[i] = LayParagraph(pieceOf(i), font, maxWidth);
  FParagraphs = std::move(laid);

  float top = 0;
  for (size_t i = 0; i < count; ++i)
    for (const TLine& line : FParagraphs[i].Lines) {
      // Cached lines count from their paragraph and have no Top; both are settled here. A line at
      // 4 in a paragraph starting at 10 gets Start 14.
      FLines.push_back({paragraphs[i].Start + line.Start, line.Length, line.Width, top, {}});
      FTextWidth = std::max(FTextWidth, line.Width);
      top += FLineHeight;
    }
  // Only the copies in FLines are trimmed. FParagraphs keeps the full lines, so a change of
  // trimming alone lays out no paragraph again. The widest width is taken afresh because trimming
  // may have shortened the widest line.
  if (trims) {
    FTextWidth = 0;
    for (TLine& line : FLines) {
      Trim(line, std::max(0.0f, MaxSize.X) / unit, unit);
      FTextWidth = std::max(FTextWidth, line.Width);
    }
  }
}

// Offsets in the result count from the start of APiece, which lets Update reuse it after the
// paragraph has moved within the text. A paragraph that fits, is empty or must not wrap becomes
// one line; otherwise lines are filled greedily from the start.
TTextLayout::TParagraphLines TTextLayout::LayParagraph(std::u16string_view APiece, const P::TShapingFont& AFont,
                                                       double AMaxWidth) const {
  const P::TShapingFont& font = AFont;
  const std::u16string_view piece = APiece;
  const double unit = 96.0 / font.DPI;
  TParagraphLines out;
  out.Text = piece;
  // The whole paragraph's width first; the width of every prefix only when it has to wrap.
  std::vector<double> widths;
  std::vector<bool> breaks, graphemes;
  const double whole = P::TextAdvancePx(font.Name, font.SizePt, font.Bold, font.DPI, piece);
  const auto width = [&](int32_t AFrom, int32_t ATo) {  // device pixels of piece[AFrom, ATo)
    if (ATo <= AFrom) return 0.0;
    if (widths.empty()) {
      if (AFrom == 0 && ATo == static_cast<int32_t>(piece.size())) return whole;
      return P::TextAdvancePx(font.Name, font.SizePt, font.Bold, font.DPI,
                              piece.substr(static_cast<size_t>(AFrom), static_cast<size_t>(ATo - AFrom)));
    }
    // widths[i] is the advance of the first i + 1 units, so a range is a difference: with prefixes
    // 5, 11 and 18, the range [1, 3) is 18 - 5 = 13.
    return widths[static_cast<size_t>(ATo - 1)] - (AFrom > 0 ? widths[static_cast<size_t>(AFrom - 1)] : 0.0);
  };
  const auto emit = [&](int32_t AFrom, int32_t ATo) {
    // Blanks at the end of a wrapped line take no room.
    int32_t end = ATo;
    while (end > AFrom && (piece[static_cast<size_t>(end - 1)] == u' ' || piece[static_cast<size_t>(end - 1)] == u'\t'))
      --end;
    // Trailing blanks are left out of the width only. Length still covers them, so the lines of a
    // paragraph together hold all its characters.
    const double w = WordWrap ? width(AFrom, end) : width(AFrom, ATo);
    out.Lines.push_back({AFrom, ATo - AFrom, static_cast<float>(w * unit), 0, {}});
  };
  const auto n = static_cast<int32_t>(piece.size());
  if (!WordWrap || n == 0 || width(0, n) <= AMaxWidth) {
    emit(0, n);
    return out;
  }
  // Filling widths switches the width lambda from shaping each range to subtracting prefixes,
  // which keeps the loops below cheap.
  P::TextPrefixAdvancesPx(font.Name, font.SizePt, font.Bold, font.DPI, piece, widths);
  P::LineBreakOpportunities(piece, breaks);
  P::GraphemeBoundaries(piece, graphemes);
  int32_t start = 0;
  // Each pass ends with best greater than start, so the loop advances and finishes at n.
  while (start < n) {
    // The furthest break that fits (trailing blanks may hang over the edge).
    int32_t best = -1;
    for (int32_t i = start + 1; i <= n; ++i) {
      if (!breaks[static_cast<size_t>(i)]) continue;
      int32_t visible = i;
      while (visible > start &&
             (piece[static_cast<size_t>(visible - 1)] == u' ' || piece[static_cast<size_t>(visible - 1)] == u'\t'))
        --visible;
      // If every character is 10 wide and the limit is 55, "ab cd ef" can break at 3, 6 and 8. The
      // visible widths are 20, 50 and 80, so the line ends at 6 with width 50.
      if (width(start, visible) <= AMaxWidth) best = i;
      else break;
    }
    if (best < 0) {
      // A word longer than the line: as many grapheme clusters as fit, at least one.
      int32_t cut = -1;
      for (int32_t i = start + 1; i <= n; ++i) {
        if (!graphemes[static_cast<size_t>(i)]) continue;
        // The first cluster is taken even when it is too wide; otherwise a very narrow box would
        // stop the loop from advancing.
        if (cut < 0 || width(start, i) <= AMaxWidth) cut = i;
        else break;
      }
      best = cut < 0 ? n : cut;
    }
    emit(start, best);
    start = best;
  }
  return out;
}

void TTextLayout::Trim(TLine& ALine, double AMaxPx, double AUnit) {
  // The small tolerance absorbs rounding, as Width is a float in logical units turned back into
  // pixels here.
  if (ALine.Width / AUnit <= AMaxPx + 0.01) return;
  const P::TShapingFont font = ShapingFontOf(Font, Scale);
  const std::u16string_view line =
      std::u16string_view(Text).substr(static_cast<size_t>(ALine.Start), static_cast<size_t>(ALine.Length));
  const std::u16string_view ellipsis = u"\u2026";
  // In a box narrower than the ellipsis this is negative; no start fits then, and the ellipsis
  // alone is left.
  const double room = AMaxPx - P::TextAdvancePx(font.Name, font.SizePt, font.Bold, font.DPI, ellipsis);
  std::vector<double> widths;
  std::vector<bool> cuts;
  P::TextPrefixAdvancesPx(font.Name, font.SizePt, font.Bold, font.DPI, line, widths);
  if (Trimming == TTextTrimming::Word) P::LineBreakOpportunities(line, cuts);
  else P::GraphemeBoundaries(line, cuts);
  // The longest start that fits with the ellipsis (nothing of the line when none does).
  int32_t keep = 0;
  // Position i lies after i units, whose advance is widths[i - 1]. With clusters of 10, an
  // ellipsis of 8 and a limit of 45, the room is 37 and three characters are kept.
  for (int32_t i = 1; i <= ALine.Length; ++i)
    if (cuts[static_cast<size_t>(i)] && widths[static_cast<size_t>(i - 1)] <= room) keep = i;
  while (keep > 0 && (line[static_cast<size_t>(keep - 1)] == u' ' || line[static_cast<size_t>(keep - 1)] == u'\t'))
    --keep;
  ALine.Trimmed = std::u16string(line.substr(0, static_cast<size_t>(keep))) + std::u16string(ellipsis);
  // The shortened text is measured as a whole, since shaping it with the ellipsis need not give
  // the sum of the parts. Start and Length still describe the full line.
  ALine.Width =
      static_cast<float>(P::TextAdvancePx(font.Name, font.SizePt, font.Bold, font.DPI, ALine.Trimmed) * AUnit);
}

const std::vector<TTextLayout::TLine>& TTextLayout::Lines() {
  Update();
  return FLines;
}

float TTextLayout::LineHeight() {
  Update();
  return FLineHeight;
}

float TTextLayout::Ascent() {
  Update();
  return FAscent;
}

float TTextLayout::TextWidth() {
  Update();
  return FTextWidth;
}

float TTextLayout::TextHeight() {
  Update();
  return FLineHeight * static_cast<float>(FLines.size());
}

float TTextLayout::LineLeft(const TLine& ALine) const {
  const float boxWidth = std::isfinite(MaxSize.X) ? MaxSize.X : 0;
  TTextAlign align = HorizontalAlign;
  if (RightToLeft && align != TTextAlign::Center)
    align = align == TTextAlign::Leading ? TTextAlign::Trailing : TTextAlign::Leading;
  switch (align) {
    case TTextAlign::Center: return TopLeft.X + (boxWidth - ALine.Width) / 2;
    case TTextAlign::Trailing: return TopLeft.X + boxWidth - ALine.Width;
    default: return TopLeft.X;
  }
}

TRectF TTextLayout::TextRect() {
  Update();
  const float height = TextHeight();
  const float boxHeight = std::isfinite(MaxSize.Y) ? MaxSize.Y : 0;
  float top = TopLeft.Y;
  // A text taller than its box sticks out evenly when centred: 30 in a box of 20 starts 5 above
  // it.
  if (VerticalAlign == TTextAlign::Center) top += (boxHeight - height) / 2;
  else if (VerticalAlign == TTextAlign::Trailing) top += boxHeight - height;
  float left = TopLeft.X, right = TopLeft.X;
  bool first = true;
  for (const TLine& line : FLines) {
    const float l = LineLeft(line);
    // The first line sets both edges by itself. Starting from TopLeft.X would stretch the
    // rectangle of a centred text to the box's left side.
    left = first ? l : std::min(left, l);
    right = first ? l + line.Width : std::max(right, l + line.Width);
    first = false;
  }
  return {left, top, right, top + height};
}

int32_t TTextLayout::PositionAtPoint(TPointF APoint) {
  Update();
  if (Text.empty() || FLines.empty()) return Text.empty() ? -1 : 0;
  const TRectF rect = TextRect();
  // Points above the text count as on the first line and points below as on the last. The minimum
  // of 0.01 keeps a zero line height from dividing.
  const auto index = static_cast<size_t>(
      std::clamp<int64_t>(static_cast<int64_t>(std::floor((APoint.Y - rect.Top) / std::max(FLineHeight, 0.01f))), 0,
                          static_cast<int64_t>(FLines.size()) - 1));
  const TLine& line = FLines[index];
  const P::TShapingFont font = ShapingFontOf(Font, Scale);
  const double unit = 96.0 / font.DPI;
  std::vector<double> widths;
  const std::u16string_view piece =
      std::u16string_view(Text).substr(static_cast<size_t>(line.Start), static_cast<size_t>(line.Length));
  P::TextPrefixAdvancesPx(font.Name, font.SizePt, font.Bold, font.DPI, piece, widths);
  double x = (APoint.X - LineLeft(line)) / unit;
  if (RightToLeft) x = line.Width / unit - x;
  int32_t best = 0;
  double before = 0;
  for (int32_t i = 0; i < line.Length; ++i) {
    const double after = widths[static_cast<size_t>(i)];
    // The middle of a character decides: for one from 10 to 20, x = 14 gives the index before it
    // and 16 the one after. The result can thus be one past the line's last character.
    if (x >= (before + after) / 2) best = i + 1;
    before = after;
  }
  return line.Start + best;
}

void TTextLayout::RenderLayout(TCanvas& ACanvas) {
  cairo_t* cr = ACanvas.Handle();
  if (!cr || Text.empty()) return;
  // Set before Update, so that the text is shaped for the canvas it is drawn on; a different scale
  // lays it out again and stays in Scale afterwards.
  Scale = ACanvas.Scale();
  Update();
  const P::TShapingFont font = ShapingFontOf(Font, Scale);
  const double unit = 96.0 / font.DPI;
  const TRectF rect = TextRect();
  // The colour's top byte is its alpha: 0x80 at Opacity 0.5 gives about 0.25. A non-finite opacity
  // counts as 0 and draws nothing.
  const double alpha = ((Color >> 24) / 255.0) * std::clamp(std::isfinite(Opacity) ? Opacity : 0.0f, 0.0f, 1.0f);
  if (alpha <= 0) return;
  cairo_save(cr);
  cairo_set_source_rgba(cr, ((Color >> 16) & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0, (Color & 0xFF) / 255.0,
                        alpha);
  P::SetCairoTextOptions(cr);
  const bool underline = (Font.StyleExt.SimpleStyle & fsUnderline) != 0;
  const bool strikeOut = (Font.StyleExt.SimpleStyle & fsStrikeOut) != 0;
  const float stroke = std::max(1.0f, Font.Size / 14.0f);
  // Lines outside the clip (with a line's room for glyphs that reach beyond their line) are not
  // drawn: a long text in a small box costs the lines shown.
  double clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
  cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
  for (const TLine& line : FLines) {
    if (line.Length == 0) continue;
    const double lineTop = rect.Top + line.Top;
    if (lineTop + 2 * FLineHeight < clipTop || lineTop - FLineHeight > clipBottom) continue;
    const std::u16string_view piece =
        !line.Trimmed.empty()
            ? std::u16string_view(line.Trimmed)
            : std::u16string_view(Text).substr(static_cast<size_t>(line.Start), static_cast<size_t>(line.Length));
    const double x = LineLeft(line), baseline = rect.Top + line.Top + FAscent;
    cairo_save(cr);
    cairo_translate(cr, x, baseline);
    // Glyphs are sized in device pixels, so they are scaled back to logical units around the
    // baseline origin: at 192 DPI by one half.
    cairo_scale(cr, unit, unit);
    cairo_new_path(cr);
    // A negative result means the shaped drawing did not succeed, and cairo's own simple text call
    // takes over. Its size is in device pixels as well: 9 pt at 192 DPI is 24, which the scale
    // above brings to 12 units.
    if (P::DrawShapedText(cr, piece, font, RightToLeft, 0, 0) < 0) {
      cairo_move_to(cr, 0, 0);
      cairo_set_font_size(cr, font.SizePt * font.DPI / 72.0);
      cairo_show_text(cr, P::ToUtf8(piece).c_str());
    }
    // Leaving the glyph scale first puts the underline and strike-out below in logical units, like
    // x, baseline and line.Width.
    cairo_restore(cr);
    if (underline || strikeOut) {
      cairo_new_path(cr);
      if (underline) cairo_rectangle(cr, x, baseline + stroke, line.Width, stroke);
      if (strikeOut) cairo_rectangle(cr, x, baseline - FAscent * 0.3, line.Width, stroke);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

}  // namespace Fmx
