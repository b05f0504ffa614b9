/*
 * Lays out the text of a rich text document in lines and answers caret, mouse and scroll questions
 * about the result. Rebuild comes first: it fills the lines and the caret positions that the rest
 * reads. Left-to-right text is measured character by character with each run's font; right-to-left
 * text goes through a shaper when one is set, which yields clusters in visual order. Both paths
 * fill lines with provisional heights, then recompute heights and tops from the runs. Where
 * writing directions meet, one text index can have two places on screen, and FCaretTrailing tells
 * which one the caret has.
 */
#include "Quadrivon.RichText.Layout.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace Quadrivon {

namespace {
// Stands for "no limit": code that asks whether wrapping is on tests Limit < NoWrapLimit, so a
// wrap width this large also counts as no wrapping.
constexpr float NoWrapLimit = 1e9f;
// Widths asked of the prefix callback at once while wrapping; doubled while a line needs more.
constexpr size_t WrapPrefixChunk = 256;

// CR and LF each end a line by themselves; neither is ever measured or shaped, and both still take
// one text index.
bool IsLineEnd(char16_t AChar) noexcept { return AChar == 10 || AChar == 13; }

// True for an empty text too. Line ends, tabs and other control characters count as blank.
bool IsBlankText(std::u16string_view AText) noexcept {
  return std::all_of(AText.begin(), AText.end(), [](char16_t c) { return c <= 32; });
}

// 0..1, and 0 for a NaN that an infinite width can produce.
float Clamp01(float AValue) noexcept { return AValue >= 0 ? std::min(AValue, 1.0f) : 0.0f; }

// Takes 64 bits so that callers can add an index and a delta without overflow. ALow must not
// exceed AHigh, as std::clamp requires; callers check for empty arrays first.
int32_t ClampIndexBetween(int64_t AValue, int32_t ALow, int32_t AHigh) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(AValue, ALow, AHigh));
}
}  // namespace

// The running state of line filling, shared by both paths.
struct TRichTextLayout::TLineBuilder {
  // Pen position on the line being filled, which becomes the line's width when it is finished.
  float X = 0;
  float Top = 0;
  // Provisional, as is Top: RecalcLineMetrics sets the final values from the runs on each line.
  float H = 0;  // height of the line being filled
  float DefaultHeight = 0;
  float Limit = NoWrapLimit;
  int32_t Line = 0;
  // Text index where the line being filled begins; the character that ended the line before is not
  // part of it.
  int32_t LineStart = 0;
  int32_t Placed = 0;       // characters placed so far (per-character path), end of placed text (shaped)
  int32_t ClusterMark = 0;  // first cluster not yet given to a finished line
};

// ---- fonts ----

TCellFontInfo TRichTextLayout::ResolvedFont(const TCellFontInfo& AFont) const {
  // With FUniformFont the run's font is ignored as a whole, bold and italic included. Otherwise
  // only a missing name or size is taken from the default font.
  const TCellFontInfo defaultFont = FDoc ? FDoc->DefaultFont() : TCellFontInfo{};
  TCellFontInfo font = FUniformFont ? defaultFont : AFont;
  if (font.Name.empty()) font.Name = defaultFont.Name;
  // Written as a negation so that a NaN size is replaced too.
  if (!(font.Size > 0)) font.Size = defaultFont.Size;
  return font;
}

// Without a callback the height is 1.35 times the size and at least 12: size 11 gives 14.85, while
// size 8 would give 10.8 and so gets 12.
float TRichTextLayout::LineHeightForFont(const TCellFontInfo& AFont) const {
  const TCellFontInfo font = ResolvedFont(AFont);
  if (FLineHeightMeasure) return FLineHeightMeasure(font.Name, font.Size, font.Bold, font.Italic);
  return std::max(12.0f, 1.35f * font.Size);
}

// Without a callback the ascent is 80 % of the line height, so it follows a height callback when
// only that one is set.
float TRichTextLayout::AscentForFont(const TCellFontInfo& AFont) const {
  const TCellFontInfo font = ResolvedFont(AFont);
  if (FAscentMeasure) return FAscentMeasure(font.Name, font.Size, font.Bold, font.Italic);
  return 0.8f * LineHeightForFont(font);
}

float TRichTextLayout::DefaultLineHeight() const {
  return LineHeightForFont(FDoc ? FDoc->DefaultFont() : TCellFontInfo{});
}

// A wrap width of 0 or below means no wrapping, even with FWrap on.
float TRichTextLayout::WrapLimit() const noexcept { return FWrap && FWrapWidth > 0 ? FWrapWidth : NoWrapLimit; }

// ---- rebuild ----

void TRichTextLayout::Rebuild() {
  // Cluster data must go before either path runs: FinishLine counts from the end of FLineClusters,
  // so leftovers would shift the cluster range of every new line.
  FClusters.clear();
  FLineClusters.clear();
  FCharCluster.clear();
  FUsesShaper = false;
  // The caret's side is forgotten by each rebuild and starts again on the trailing side.
  FCaretTrailing = true;
  // The plain measure callback is required even when a shaper or a prefix callback is set, because
  // the per-character path is the fallback for a shaper that fails.
  if (!FMeasure) throw ERichTextLayoutError("TRichTextLayout: measure callback not set");
  FText = FDoc ? FDoc->GetPlainText() : std::u16string();
  // The shaped path sets the whole text in one font, so text without right-to-left characters
  // stays on the path that honours each run's font.
  if (FShaper && !FText.empty() && (FRTL || TextHasStrongRtl(FText))) {
    if (RebuildShaped()) return;
    // A shaper that fails at a later paragraph has already left clusters of the earlier ones.
    // Lines and positions need no clearing here, since RebuildPerCharacter resets them.
    FClusters.clear();
    FLineClusters.clear();
    FCharCluster.clear();
  }
  RebuildPerCharacter();
}

// Keeps FLineClusters parallel to FLines: each entry is the half-open range of clusters added
// since the last finished line. A line's clusters must therefore be in FClusters before it is
// finished. On the per-character path all ranges are empty.
void TRichTextLayout::FinishLine(int32_t AStart, int32_t AEnd, float AWidth, float ATop, float AHeight) {
  FLines.push_back({AStart, AEnd, AWidth, ATop, AHeight, 0});
  FTotalWidth = std::max(FTotalWidth, AWidth);
  const int32_t first = FLineClusters.empty() ? 0 : FLineClusters.back().second;
  FLineClusters.emplace_back(first, static_cast<int32_t>(FClusters.size()));
}

// Builds n + 1 caret positions for n characters, position p lying before character p. The run
// texts must add up to the plain text, because MeasureRun indexes FPositions and FText by the
// number of characters placed.
void TRichTextLayout::RebuildPerCharacter() {
  const int32_t n = TextLength();
  FPositions.assign(static_cast<size_t>(n) + 1, {});
  for (int32_t i = 0; i <= n; ++i) FPositions[static_cast<size_t>(i)].Index = i;
  FLines.clear();
  TLineBuilder b;
  b.DefaultHeight = DefaultLineHeight();
  b.H = b.DefaultHeight;
  FLineHeight = b.H;
  b.Limit = WrapLimit();
  FTotalWidth = 0;
  if (FDoc)
    for (const TRichTextRun& run : FDoc->Runs()) MeasureRun(run, ResolvedFont(run.Font), b);
  // The last line is still open after the runs; finishing it here also gives an empty text its one
  // line.
  FinishLine(b.LineStart, b.Placed, b.X, b.Top, b.H);
  FTotalHeight = b.Top + b.H;
  // The order matters: mirroring needs the widths of finished lines, and the positions take their
  // Y from the tops computed here.
  RecalcLineMetrics();
  if (FRTL) MirrorPositions();
  SyncPositionsFromLines();
  FUsesShaper = false;
}

// Measures one run by prefixes (kerning inside a run counts, across runs it does not) and places
// its characters, breaking lines at line feeds and, with wrapping, at the limit.
void TRichTextLayout::MeasureRun(const TRichTextRun& ARun, const TCellFontInfo& AFont, TLineBuilder& ABuilder) {
  const std::u16string_view text = ARun.Text;
  const float runHeight = LineHeightForFont(AFont);
  ABuilder.H = std::max(ABuilder.H, runHeight);
  size_t segment = 0;
  float prefix = 0;
  std::vector<float> widths;  // prefix widths of text[widthsFrom ..], when the prefix callback is set
  size_t widthsFrom = std::u16string_view::npos;
  // Width of the text from the segment's start through AChar. Without the prefix callback every
  // call measures that whole stretch again; with it, widths come from a cache that is valid for
  // one segment start only.
  const auto widthThrough = [&](size_t AChar) -> float {
    if (!FPrefixMeasure)
      return FMeasure(text.substr(segment, AChar - segment + 1), AFont.Name, AFont.Size, AFont.Bold, AFont.Italic);
    if (widthsFrom != segment || AChar - segment >= widths.size()) {
      // A line end restarts the segment, so no width past the next one is ever needed.
      const size_t lineEnd = std::min(text.find_first_of(u"\r\n", AChar), text.size());
      size_t want = ABuilder.Limit < NoWrapLimit ? WrapPrefixChunk : lineEnd - segment;
      // Asking for more means measuring again from the segment's start, hence the doubling. A
      // wrapped segment of 1000 characters asks for 256, then 512, then 1000.
      if (widthsFrom == segment) want = std::max(want, 2 * widths.size());
      // AChar is never a line end itself, so the cut at lineEnd still leaves its width in the
      // result.
      want = std::min(lineEnd - segment, std::max(want, AChar - segment + 1));
      widths.clear();
      FPrefixMeasure(text.substr(segment, want), AFont.Name, AFont.Size, AFont.Bold, AFont.Italic, widths);
      // A callback that returns too few widths gets zeros, which keeps the index below in range.
      widths.resize(want, 0.0f);
      widthsFrom = segment;
    }
    return widths[AChar - segment];
  };
  for (size_t j = 0; j < text.size(); ++j) {
    if (IsLineEnd(text[j])) {
      FinishLine(ABuilder.LineStart, ABuilder.Placed, ABuilder.X, ABuilder.Top, ABuilder.H);
      ABuilder.X = 0;
      ABuilder.Top += ABuilder.H;
      ++ABuilder.Line;
      ABuilder.LineStart = ABuilder.Placed + 1;
      ABuilder.H = ABuilder.DefaultHeight;
      // Measuring starts afresh after the line end, so the prefix width goes back to 0 with it.
      segment = j + 1;
      prefix = 0;
      auto& p = FPositions[static_cast<size_t>(++ABuilder.Placed)];
      p = {ABuilder.Placed, 0, ABuilder.Top, ABuilder.Line};
      continue;
    }
    const float width = widthThrough(j);
    // Kerning can make a longer prefix narrower than a shorter one; the advance is held at 0 so
    // that x never runs backwards inside a line.
    float advance = std::max(0.0f, width - prefix);
    prefix = width;
    // With X > 0 a line takes at least one character, even one wider than the limit; without that
    // test such a character would wrap again and again onto empty lines.
    if (ABuilder.Limit < NoWrapLimit && ABuilder.X > 0 && ABuilder.X + advance > ABuilder.Limit) {
      // A line begun after a line end inside this run starts at the default height, so the run's
      // height is applied before the line is closed.
      ABuilder.H = std::max(ABuilder.H, runHeight);
      WrapBefore(ABuilder, AFont);
      // The new segment begins at this character, not at the start of a word moved down with it:
      // WrapBefore has already shifted the word's positions, and only the character's own width is
      // still to be added.
      segment = j;
      prefix = widthThrough(j);
      advance = std::max(0.0f, prefix);
    }
    ABuilder.X += advance;
    auto& p = FPositions[static_cast<size_t>(++ABuilder.Placed)];
    p = {ABuilder.Placed, ABuilder.X, ABuilder.Top, ABuilder.Line};
  }
}

// Ends the line before the character about to be placed: after the last blank of the line when
// there is one inside it, else right here.
void TRichTextLayout::WrapBefore(TLineBuilder& ABuilder, const TCellFontInfo& AFont) {
  const int32_t g = ABuilder.Placed;
  int32_t breakAt = -1;
  // The search stays within the current line, so a blank of an earlier line is never taken.
  for (int32_t k = g - 1; k >= ABuilder.LineStart; --k)
    if (FText[static_cast<size_t>(k)] == 32 || FText[static_cast<size_t>(k)] == 9) {
      breakAt = k + 1;
      break;
    }
  const float nextHeight = std::max(ABuilder.DefaultHeight, LineHeightForFont(AFont));
  // A blank that is the last character placed gives breakAt == g. Nothing has to move then, and
  // the plain break below ends the line after that blank.
  if (breakAt > ABuilder.LineStart && breakAt < g) {
    const float shift = FPositions[static_cast<size_t>(breakAt)].X;
    FinishLine(ABuilder.LineStart, breakAt, shift, ABuilder.Top, ABuilder.H);
    ABuilder.Top += ABuilder.H;
    ++ABuilder.Line;
    ABuilder.LineStart = breakAt;
    ABuilder.H = nextHeight;
    // The characters after the blank move down with their spacing kept. With characters 10 wide
    // and a limit of 50, "ab cdef" overflows at "e": the line ends at index 3 with width 30,
    // positions 3, 4 and 5 go from x 30, 40 and 50 to 0, 10 and 20, and "e" is placed from x 20.
    float widest = 0;
    for (int32_t p = breakAt; p <= g; ++p) {
      TRichTextGlyphPos& pos = FPositions[static_cast<size_t>(p)];
      pos.X -= shift;
      pos.Y = ABuilder.Top;
      pos.Line = ABuilder.Line;
      widest = std::max(widest, pos.X);
    }
    ABuilder.X = widest;
    return;
  }
  FinishLine(ABuilder.LineStart, g, ABuilder.X, ABuilder.Top, ABuilder.H);
  ABuilder.X = 0;
  ABuilder.Top += ABuilder.H;
  ++ABuilder.Line;
  ABuilder.LineStart = g;
  ABuilder.H = nextHeight;
  // The position at the break was the end of the old line; it now becomes the start of the new
  // one.
  FPositions[static_cast<size_t>(g)] = {g, 0, ABuilder.Top, ABuilder.Line};
}

// Shapes paragraph by paragraph, wrapping included, and returns false as soon as the shaper
// refuses one; Rebuild then starts over per character. Called only for non-empty text, which
// implies that FDoc is set.
bool TRichTextLayout::RebuildShaped() {
  const int32_t n = TextLength();
  const bool hasRuns = FDoc && !FDoc->Runs().empty();
  // One font, that of the first run, shapes the whole text. Line heights still take account of
  // every run.
  const TCellFontInfo font = ResolvedFont(hasRuns ? FDoc->Runs().front().Font : FDoc->DefaultFont());
  TRichTextShaperFont shaperFont{font.Name.empty() ? u"Calibri" : font.Name, font.Size > 0 ? font.Size : 11.0f,
                                 font.Bold, font.Italic, FRTL};
  // Index -1 marks a position no cluster has placed yet.
  FPositions.assign(static_cast<size_t>(n) + 1, {-1, 0, 0, 0});
  FPositions[0] = {0, 0, 0, 0};
  FLines.clear();
  FCharCluster.assign(static_cast<size_t>(n), -1);
  TLineBuilder b;
  b.DefaultHeight = DefaultLineHeight();
  b.H = std::max(b.DefaultHeight, LineHeightForFont(font));
  b.Limit = WrapLimit();
  FTotalWidth = 0;
  for (int32_t i = 0; i < n;) {
    if (IsLineEnd(FText[static_cast<size_t>(i)])) {
      FinishLine(b.LineStart, b.Placed, b.X, b.Top, b.H);
      b.X = 0;
      b.Top += b.H;
      ++b.Line;
      b.LineStart = b.Placed + 1;
      b.H = b.DefaultHeight;
      // The caret position after the line end opens the next line at x 0. It needs setting here
      // because no cluster covers the line end.
      b.Placed = std::min(b.Placed + 1, n);
      FPositions[static_cast<size_t>(b.Placed)] = {b.Placed, 0, b.Top, b.Line};
      ++i;
      continue;
    }
    int32_t end = i;
    while (end < n && !IsLineEnd(FText[static_cast<size_t>(end)])) ++end;
    if (!ShapeParagraph(shaperFont, i, end, b)) return false;
    i = end;
  }
  // ShapeParagraph leaves its last line open. For text ending in a line feed, Placed is one past
  // the last line's end, so an empty line is added for the caret.
  if (FLines.empty() || FLines.back().EndIndex < b.Placed) FinishLine(b.LineStart, b.Placed, b.X, b.Top, b.H);
  // Characters the shaper skipped take the place of the position before them. Going upwards from
  // the fixed position 0 fills gaps of any length.
  for (int32_t p = 1; p <= n; ++p)
    if (FPositions[static_cast<size_t>(p)].Index < 0) {
      FPositions[static_cast<size_t>(p)] = FPositions[static_cast<size_t>(p - 1)];
      FPositions[static_cast<size_t>(p)].Index = p;
    }
  FTotalHeight = FLines.back().Top + FLines.back().Height;
  RecalcLineMetrics();
  SyncPositionsFromLines();
  FUsesShaper = true;
  return true;
}

// Wraps in text order and only then lets PlaceShapedLine arrange each line visually. The last line
// stays open, for the caller to finish at the next line end or at the end of the text.
bool TRichTextLayout::ShapeParagraph(const TRichTextShaperFont& AFont, int32_t AStart, int32_t AEnd,
                                     TLineBuilder& ABuilder) {
  std::vector<TRichTextCluster> clusters;
  const auto length = AEnd - AStart;
  if (!FShaper->Shape(std::u16string_view(FText).substr(static_cast<size_t>(AStart), static_cast<size_t>(length)),
                      AFont, clusters))
    return false;
  // A host shaper may hand back anything: keep every cluster inside the paragraph.
  for (TRichTextCluster& c : clusters) {
    // Cluster indexes arrive relative to the paragraph and become text indexes. CharStart is
    // already converted when CharEnd is clamped, hence the subtraction. In a paragraph at 10 with
    // length 5, a cluster 3..9 becomes 13..15.
    c.CharStart = std::clamp(c.CharStart, 0, length) + AStart;
    c.CharEnd = std::clamp(c.CharEnd, c.CharStart - AStart, length) + AStart;
    // A NaN width would spoil every sum after it, and a NaN VisualX would break the ordering that
    // the sort relies on.
    if (!std::isfinite(c.Width) || c.Width < 0) c.Width = 0;
    if (!std::isfinite(c.VisualX)) c.VisualX = 0;
  }
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const TRichTextCluster& A, const TRichTextCluster& B) { return A.CharStart < B.CharStart; });
  const bool wrapping = ABuilder.Limit < NoWrapLimit;
  for (size_t k = 0; k < clusters.size();) {
    float sum = 0;
    size_t end = k;
    size_t lastOpportunity = SIZE_MAX;
    while (end < clusters.size()) {
      const float w = clusters[end].Width;
      // The first cluster with a width always fits, so a cluster wider than the limit gets a line
      // of its own.
      if (wrapping && sum > 0 && sum + w > ABuilder.Limit) break;
      sum += w;
      if (clusters[end].LineBreakOpportunity) lastOpportunity = end;
      ++end;
    }
    // Goes back to just after the last cluster that allows a break. With a limit of 50, clusters
    // 20 wide and a break allowed only after the first, two clusters fit but the line keeps one.
    // The opportunity lies at or after k, so each turn still moves forward.
    if (end < clusters.size() && lastOpportunity != SIZE_MAX) end = lastOpportunity + 1;
    PlaceShapedLine(clusters, k, end, ABuilder);
    k = end;
    if (k < clusters.size()) {
      FinishLine(ABuilder.LineStart, ABuilder.Placed, ABuilder.X, ABuilder.Top, ABuilder.H);
      ABuilder.Top += ABuilder.H;
      ++ABuilder.Line;
      ABuilder.X = 0;
    }
  }
  return true;
}

// Places clusters [AFirst, AEnd) of a paragraph on the current line in the shaper's visual order
// and spreads the positions of each cluster evenly over its width.
void TRichTextLayout::PlaceShapedLine(std::vector<TRichTextCluster>& AClusters, size_t AFirst, size_t AEnd,
                                      TLineBuilder& ABuilder) {
  // VisualX serves only as a sort key here: the line's clusters are packed again from x 0, since a
  // wrapped line starts anew at the left.
  std::vector<size_t> order(AEnd - AFirst);
  std::iota(order.begin(), order.end(), AFirst);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t A, size_t B) { return AClusters[A].VisualX < AClusters[B].VisualX; });
  float x = 0;
  int32_t lineStart = std::numeric_limits<int32_t>::max();
  int32_t lineEnd = 0;
  for (size_t index : order) {
    TRichTextCluster c = AClusters[index];
    c.VisualX = x;
    c.VisualXEnd = x + c.Width;
    c.Line = ABuilder.Line;
    c.Top = ABuilder.Top;
    x = c.VisualXEnd;
    const auto clusterIndex = static_cast<int32_t>(FClusters.size());
    FClusters.push_back(c);
    const int32_t count = c.CharEnd - c.CharStart;
    if (count == 0)
      FPositions[static_cast<size_t>(c.CharStart)] = {c.CharStart, c.RTL ? c.VisualXEnd : c.VisualX, c.Top, c.Line};
    // For a cluster of characters 4..6 spanning x 10 to 20, positions 4, 5 and 6 get x 10, 15 and
    // 20, or 20, 15 and 10 when it is right-to-left. Neighbouring clusters both write their shared
    // position, and the one placed later wins.
    for (int32_t k = 0; count > 0 && k <= count; ++k) {
      const float f = static_cast<float>(k) / static_cast<float>(count);
      const float px = c.RTL ? c.VisualXEnd - f * c.Width : c.VisualX + f * c.Width;
      FPositions[static_cast<size_t>(c.CharStart + k)] = {c.CharStart + k, px, c.Top, c.Line};
    }
    for (int32_t ch = c.CharStart; ch < c.CharEnd; ++ch) FCharCluster[static_cast<size_t>(ch)] = clusterIndex;
    lineStart = std::min(lineStart, c.CharStart);
    lineEnd = std::max(lineEnd, c.CharEnd);
  }
  ABuilder.X = x;
  // The line's range runs from the smallest to the largest index on it, as visual order need not
  // follow text order.
  ABuilder.LineStart = lineStart;
  ABuilder.Placed = lineEnd;
}

// ---- line metrics ----

void TRichTextLayout::RecalcLineMetrics() {
  if (FLines.empty()) return;
  struct TRunInfo {
    int32_t Start, End;
    bool Visible;
    float Height, Ascent;
  };
  // Fonts are measured once per run here rather than once per line the run covers.
  std::vector<TRunInfo> runs;
  int32_t at = 0;
  if (FDoc)
    for (const TRichTextRun& run : FDoc->Runs()) {
      const auto len = static_cast<int32_t>(run.Text.size());
      runs.push_back({at, at + len, !IsBlankText(run.Text), LineHeightForFont(run.Font), AscentForFont(run.Font)});
      at += len;
    }
  const TCellFontInfo defaultFont = FDoc ? FDoc->DefaultFont() : TCellFontInfo{};
  const float defaultHeight = DefaultLineHeight();
  const float defaultAscent = AscentForFont(defaultFont);
  // Runs and lines both ascend, so runs that end before a line are never looked at again for later
  // lines.
  size_t first = 0;
  float top = 0;
  for (TRichTextLineInfo& line : FLines) {
    while (first < runs.size() && runs[first].End <= line.StartIndex) ++first;
    float height = defaultHeight;
    float ascent = defaultAscent;
    bool seenVisible = false;
    // Takes the tallest run on the line, never less than the default font. A blank run is ignored
    // once a visible run has come before it, so trailing spaces in a large font do not raise the
    // line.
    for (size_t r = first; r < runs.size() && runs[r].Start < line.EndIndex; ++r) {
      if (runs[r].End <= line.StartIndex || (!runs[r].Visible && seenVisible)) continue;
      height = std::max(height, runs[r].Height);
      ascent = std::max(ascent, runs[r].Ascent);
      seenVisible = seenVisible || runs[r].Visible;
    }
    if (ascent > height) height = ascent;
    line.Height = height;
    line.Ascent = ascent;
    line.Top = top;
    top += height;
  }
  FTotalHeight = top;
  FLineHeight = FLines.back().Height;
  // Clusters were placed with provisional tops and must follow the lines.
  for (TRichTextCluster& c : FClusters)
    if (c.Line >= 0 && static_cast<size_t>(c.Line) < FLines.size()) c.Top = FLines[static_cast<size_t>(c.Line)].Top;
}

// A position on a soft wrap is both the end of one line and the start of the next. It is left out
// of the first, so it goes to the next line; only the last line includes its end.
void TRichTextLayout::SyncPositionsFromLines() {
  const int32_t n = TextLength();
  for (size_t i = 0; i < FLines.size(); ++i) {
    const TRichTextLineInfo& line = FLines[i];
    const int32_t last = i + 1 == FLines.size() ? line.EndIndex : line.EndIndex - 1;
    for (int32_t p = std::max(0, line.StartIndex); p <= std::min(last, n); ++p) {
      FPositions[static_cast<size_t>(p)].Line = static_cast<int32_t>(i);
      FPositions[static_cast<size_t>(p)].Y = line.Top;
    }
  }
}

void TRichTextLayout::MirrorPositions() {
  for (TRichTextGlyphPos& p : FPositions)
    if (p.Line >= 0 && static_cast<size_t>(p.Line) < FLines.size())
      p.X = FLines[static_cast<size_t>(p.Line)].Width - p.X;
}

// ---- caret geometry ----

int32_t TRichTextLayout::LineOfIndex(int32_t AIndex) const noexcept {
  if (FLines.empty()) {
    if (FPositions.empty()) return 0;
    return FPositions[static_cast<size_t>(ClampIndexBetween(AIndex, 0, static_cast<int32_t>(FPositions.size()) - 1))]
        .Line;
  }
  const int32_t index = std::max(0, AIndex);
  const auto it = std::partition_point(FLines.begin(), FLines.end(),
                                       [index](const TRichTextLineInfo& L) { return L.EndIndex <= index; });
  return it == FLines.end() ? static_cast<int32_t>(FLines.size()) - 1 : static_cast<int32_t>(it - FLines.begin());
}

int32_t TRichTextLayout::IndexAtLineCol(int32_t ALine, int32_t AOffsetInLine) const noexcept {
  // Any line that does not exist, a negative one included, gives the end of the text.
  if (ALine < 0 || static_cast<size_t>(ALine) >= FLines.size()) return TextLength();
  const TRichTextLineInfo& line = FLines[static_cast<size_t>(ALine)];
  return ClampIndexBetween(static_cast<int64_t>(line.StartIndex) + AOffsetInLine, line.StartIndex,
                           std::max(line.StartIndex, line.EndIndex));
}

// Returns -1 for an index outside the text and for a character no cluster covers, such as a line
// end.
int32_t TRichTextLayout::ClusterOfChar(int32_t AChar) const noexcept {
  if (AChar < 0 || static_cast<size_t>(AChar) >= FCharCluster.size()) return -1;
  return FCharCluster[static_cast<size_t>(AChar)];
}

// The leading edge is on the right in a right-to-left cluster. Gives 0 for a character without a
// cluster.
float TRichTextLayout::CharEdge(int32_t AChar, bool ATrailing) const noexcept {
  const int32_t index = ClusterOfChar(AChar);
  if (index < 0) return 0;
  const TRichTextCluster& c = FClusters[static_cast<size_t>(index)];
  const int32_t count = c.CharEnd - c.CharStart;
  if (count <= 0) return c.RTL ? c.VisualXEnd : c.VisualX;
  const float f = static_cast<float>(AChar - c.CharStart + (ATrailing ? 1 : 0)) / static_cast<float>(count);
  return c.RTL ? c.VisualXEnd - f * c.Width : c.VisualX + f * c.Width;
}

// An index lies between two characters: the trailing side is the end of the one before, the
// leading side the start of the one after. If left-to-right text ends at x 40 and a right-to-left
// word fills 40 to 70, the index between them is at 40 trailing and at 70 leading. The ends of the
// text have one side only.
float TRichTextLayout::VisualXOf(int32_t AIndex, bool ATrailing) const noexcept {
  const int32_t n = TextLength();
  if (n == 0) return 0;
  if (AIndex < 1) return CharEdge(0, false);
  if (AIndex >= n) return CharEdge(n - 1, true);
  return ATrailing ? CharEdge(AIndex - 1, true) : CharEdge(AIndex, false);
}

float TRichTextLayout::XOfIndex(int32_t AIndex) const noexcept {
  if (FUsesShaper) return VisualXOf(AIndex, false);
  if (FPositions.empty()) return 0;
  return FPositions[static_cast<size_t>(ClampIndexBetween(AIndex, 0, static_cast<int32_t>(FPositions.size()) - 1))].X;
}

float TRichTextLayout::YOfIndex(int32_t AIndex) const noexcept {
  if (FLines.empty()) {
    if (FPositions.empty()) return 0;
    return FPositions[static_cast<size_t>(ClampIndexBetween(AIndex, 0, static_cast<int32_t>(FPositions.size()) - 1))].Y;
  }
  return FLines[static_cast<size_t>(LineOfIndex(AIndex))].Top;
}

// Text coordinates, before scrolling. In shaped text this can differ from XOfIndex, which takes
// the leading side.
float TRichTextLayout::CaretTextX() const noexcept {
  const int32_t caret = FDoc ? FDoc->Caret() : 0;
  return FUsesShaper ? VisualXOf(caret, FCaretTrailing) : XOfIndex(caret);
}

float TRichTextLayout::CaretX() const noexcept { return CaretTextX() - FScrollX; }

float TRichTextLayout::CaretY() const noexcept { return YOfIndex(FDoc ? FDoc->Caret() : 0) - FScrollY; }

// ---- hit tests ----

int32_t TRichTextLayout::LineAtY(float AY) const noexcept {
  for (size_t i = 0; i < FLines.size(); ++i)
    if (FLines[i].Top <= AY && AY < FLines[i].Top + FLines[i].Height) return static_cast<int32_t>(i);
  for (size_t i = FLines.size(); i-- > 0;)
    if (FLines[i].Top <= AY) return static_cast<int32_t>(i);
  return 0;
}

// Takes view coordinates and adds the scroll offsets. In shaped text it also sets FCaretTrailing,
// so the result and the caret's side belong together.
int32_t TRichTextLayout::HitTest(float AX, float AY) {
  if (FPositions.empty() || FLines.empty()) return 0;
  const float x = AX + FScrollX;
  const int32_t line = LineAtY(AY + FScrollY);
  if (FUsesShaper) return HitTestShaped(line, x);
  const TRichTextLineInfo& info = FLines[static_cast<size_t>(line)];
  int32_t best = info.StartIndex;
  float bestDistance = std::numeric_limits<float>::infinity();
  for (int32_t p = info.StartIndex; p <= info.EndIndex; ++p) {
    const float d = std::fabs(XOfIndex(p) - x);
    // On equal distance the earlier position wins. That matters on a soft-wrapped left-to-right
    // line, whose end index already has x 0 on the next line: a click at the left edge gives the
    // line's start.
    if (d < bestDistance) {
      bestDistance = d;
      best = p;
    }
  }
  return best;
}

int32_t TRichTextLayout::HitTestShaped(int32_t ALine, float AX) {
  int32_t result = FLines[static_cast<size_t>(ALine)].StartIndex;
  bool trailing = false;
  float best = 1e9f;
  const auto [first, end] = FLineClusters[static_cast<size_t>(ALine)];
  for (int32_t i = first; i < end; ++i) {
    const TRichTextCluster& c = FClusters[static_cast<size_t>(i)];
    const int32_t count = c.CharEnd - c.CharStart;
    if (c.VisualX <= AX && AX < c.VisualXEnd) {
      if (c.Width <= 0 || count <= 0) {
        result = c.CharStart;
        trailing = false;
        break;
      }
      // The fraction is measured from the cluster's logical start and rounded to the nearest
      // character edge. In a left-to-right cluster of characters 4..6 from x 10 to 30, x 24 gives
      // 0.7, so 1.4 and index 5 on the trailing side; x 13 gives 0.3 and index 4 on the leading
      // side.
      const float f = Clamp01(c.RTL ? (c.VisualXEnd - AX) / c.Width : (AX - c.VisualX) / c.Width);
      const auto k = static_cast<int32_t>(std::nearbyint(f * static_cast<float>(count)));
      trailing = k > 0;
      result = k == 0 ? c.CharStart : (k >= count ? c.CharEnd : c.CharStart + k);
      break;
    }
    const float toLeft = std::fabs(AX - c.VisualX);
    const float toRight = std::fabs(AX - c.VisualXEnd);
    if (std::min(toLeft, toRight) < best) {
      best = std::min(toLeft, toRight);
      // The left edge is the logical start in left-to-right clusters and the logical end in
      // right-to-left ones, so the direction flips the test.
      const bool startSide = (toLeft <= toRight) != c.RTL;
      result = startSide ? c.CharStart : c.CharEnd;
      trailing = !startSide;
    }
  }
  FCaretTrailing = trailing;
  return result;
}

int32_t TRichTextLayout::HitTestChar(float AX, float AY) {
  // In shaped text this call may change the caret's side, even though its result is then replaced
  // by that of HitCharShaped.
  const int32_t hit = HitTest(AX, AY);
  if (!FUsesShaper) return hit >= TextLength() ? std::max(0, TextLength() - 1) : hit;
  if (FLines.empty()) return hit;
  return HitCharShaped(LineAtY(AY + FScrollY), AX + FScrollX);
}

// Finds the character under a point rather than the nearest caret place, so the fraction is cut
// down, not rounded, and kept below 1 to stay inside the cluster. Outside all clusters, the
// outermost character at the nearest edge is taken.
int32_t TRichTextLayout::HitCharShaped(int32_t ALine, float AX) const {
  int32_t result = FLines[static_cast<size_t>(ALine)].StartIndex;
  float best = 1e9f;
  const auto [first, end] = FLineClusters[static_cast<size_t>(ALine)];
  for (int32_t i = first; i < end; ++i) {
    const TRichTextCluster& c = FClusters[static_cast<size_t>(i)];
    const int32_t count = c.CharEnd - c.CharStart;
    if (c.VisualX <= AX && AX < c.VisualXEnd && c.Width > 0) {
      if (count <= 0) return c.CharStart;
      const float f = std::min(Clamp01(c.RTL ? (c.VisualXEnd - AX) / c.Width : (AX - c.VisualX) / c.Width), 0.999f);
      return c.CharStart + std::min(static_cast<int32_t>(f * static_cast<float>(count)), count - 1);
    }
    const float toLeft = std::fabs(AX - c.VisualX);
    const float toRight = std::fabs(AX - c.VisualXEnd);
    if (std::min(toLeft, toRight) < best) {
      best = std::min(toLeft, toRight);
      if (count <= 0) result = c.CharStart;
      else result = ((toLeft <= toRight) != c.RTL) ? c.CharStart : c.CharEnd - 1;
    }
  }
  return result;
}

// ---- caret moves ----

int32_t TRichTextLayout::MoveVertically(int32_t AFromIndex, int32_t ADeltaLines) {
  // Moves above the first line go to the start of the text and moves below the last go to its end;
  // the second test also covers a layout without lines.
  const int64_t target = static_cast<int64_t>(LineOfIndex(AFromIndex)) + ADeltaLines;
  if (target < 0) return 0;
  if (target >= static_cast<int64_t>(FLines.size())) return TextLength();
  const TRichTextLineInfo& line = FLines[static_cast<size_t>(target)];
  if (FUsesShaper) {
    // AFromIndex should be the caret's index, because the stored side is applied to it. HitTest
    // adds the scroll offsets, so they are taken off here, and the line's middle keeps the test
    // clear of its borders.
    const float x = VisualXOf(AFromIndex, FCaretTrailing);
    return HitTest(x - FScrollX, line.Top + line.Height / 2 - FScrollY);
  }
  const float x = XOfIndex(AFromIndex);
  int32_t p = line.StartIndex;
  while (p < line.EndIndex && XOfIndex(p) < x - 0.5f) ++p;
  return p;
}

// The places where the caret can stand on a shaped line, each with the side that makes VisualXOf
// return the same x. The order is the visual order of the clusters, on which PickStop's choice
// between equal x values depends.
std::vector<TRichTextLayout::TVisStop> TRichTextLayout::LineStops(int32_t ALine) const {
  std::vector<TVisStop> stops;
  const auto [first, end] = FLineClusters[static_cast<size_t>(ALine)];
  for (int32_t i = first; i < end; ++i) {
    const TRichTextCluster& c = FClusters[static_cast<size_t>(i)];
    if (c.RTL) {
      stops.push_back({c.CharEnd, true, c.VisualX, ALine});
      stops.push_back({c.CharStart, false, c.VisualXEnd, ALine});
    } else {
      stops.push_back({c.CharStart, false, c.VisualX, ALine});
      stops.push_back({c.CharEnd, true, c.VisualXEnd, ALine});
    }
    const int32_t count = c.CharEnd - c.CharStart;
    for (int32_t k = 1; k < count; ++k) {
      const float f = static_cast<float>(k) / static_cast<float>(count);
      stops.push_back({c.CharStart + k, true, c.RTL ? c.VisualXEnd - f * c.Width : c.VisualX + f * c.Width, ALine});
    }
  }
  return stops;
}

// Moving right: the nearest stop more than 0.4 to the right; left: the nearest more than 0.4 to
// the left. Among stops at one x the later one wins.
bool TRichTextLayout::PickStop(const std::vector<TVisStop>& AStops, bool ARight, float AFromX, TVisStop& AStop) const {
  bool found = false;
  for (const TVisStop& s : AStops) {
    // The tolerance of 0.4 skips the place where the caret already stands. AStop is written only
    // when a stop is found.
    if (ARight ? !(s.X > AFromX + 0.4f) : !(s.X < AFromX - 0.4f)) continue;
    if (!found || (ARight ? s.X <= AStop.X : s.X >= AStop.X)) AStop = s;
    found = true;
  }
  return found;
}

// In shaped text only the sign of ADelta counts: each call moves one stop on screen, whatever the
// text order. Without shaping it moves ADelta indexes.
int32_t TRichTextLayout::MoveVisually(int32_t AFromIndex, int32_t ADelta) {
  if (ADelta == 0) return AFromIndex;
  if (!FUsesShaper || FClusters.empty() || FLines.empty()) {
    FCaretTrailing = ADelta >= 0;
    return ClampIndexBetween(static_cast<int64_t>(AFromIndex) + ADelta, 0, TextLength());
  }
  const int32_t line = LineOfIndex(AFromIndex);
  if (line < 0 || static_cast<size_t>(line) >= FLines.size()) return AFromIndex;
  const bool right = ADelta > 0;
  TVisStop stop{};
  bool found = PickStop(LineStops(line), right, VisualXOf(AFromIndex, FCaretTrailing), stop);
  if (!found) {
    const int32_t next = right ? line + 1 : line - 1;
    if (next < 0 || static_cast<size_t>(next) >= FLines.size()) return AFromIndex;
    // An infinite start lets every stop qualify, so moving right enters the next line at its
    // leftmost stop and moving left enters the previous line at its rightmost.
    const float far = right ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    found = PickStop(LineStops(next), right, far, stop);
    if (!found) return AFromIndex;
  }
  FCaretTrailing = stop.Trailing;
  return stop.Index;
}

int32_t TRichTextLayout::MoveLogically(int32_t AFromIndex, int32_t ADelta) {
  if (ADelta == 0) return AFromIndex;
  if (FUsesShaper) {
    const float here = VisualXOf(AFromIndex, FCaretTrailing);
    const float other = VisualXOf(AFromIndex, !FCaretTrailing);
    // Where the index has two places and the other one lies in the direction of the move, the
    // caret only changes sides. From x 40 trailing with the leading side at 70, a move forward
    // shows the caret at 70 with the same index; the next one changes the index.
    if (std::fabs(here - other) > 0.5f &&
        ((ADelta > 0 && other > here + 0.4f) || (ADelta < 0 && other < here - 0.4f))) {
      FCaretTrailing = !FCaretTrailing;
      return AFromIndex;
    }
  }
  FCaretTrailing = ADelta > 0;
  return ClampIndexBetween(static_cast<int64_t>(AFromIndex) + ADelta, 0, TextLength());
}

// ---- words ----

bool TRichTextLayout::IsWordChar(char16_t AChar) const noexcept {
  // Non-spacing marks count as word characters, so an accent or vowel sign stored as its own
  // character does not split a word.
  return AChar > 32 && (u_isalnum(AChar) || AChar == u'_' || u_charType(AChar) == U_NON_SPACING_MARK);
}

// False only for an empty text or a negative index. An index at or past the end stands for the
// last character, and a character outside words is a unit of its own.
bool TRichTextLayout::WordBoundsAt(int32_t AIndex, int32_t& AStart, int32_t& AEnd) const {
  AStart = 0;
  AEnd = 0;
  const int32_t n = TextLength();
  if (n == 0 || AIndex < 0) return false;
  const int32_t i = std::min(AIndex, n - 1);
  if (!IsWordChar(FText[static_cast<size_t>(i)])) {
    AStart = i;
    AEnd = i + 1;
    return true;
  }
  AStart = i;
  while (AStart > 0 && IsWordChar(FText[static_cast<size_t>(AStart - 1)])) --AStart;
  AEnd = i + 1;
  while (AEnd <= n && IsWordChar(FText[static_cast<size_t>(AEnd - 1)])) ++AEnd;
  return true;
}

int32_t TRichTextLayout::MoveWordLeft(int32_t AFromIndex) {
  if (AFromIndex < 1) return 0;
  int32_t start = 0, end = 0;
  // Looks at the character before the caret. In "ab cd", index 3 goes to 2, because the space is a
  // unit of its own, and index 2 goes to 0.
  const int32_t result = WordBoundsAt(AFromIndex - 1, start, end) ? start : AFromIndex - 1;
  FCaretTrailing = false;
  return result;
}

int32_t TRichTextLayout::MoveWordRight(int32_t AFromIndex) {
  const int32_t n = TextLength();
  if (AFromIndex >= n) return n;
  int32_t start = 0, end = 0;
  // The result is held at the text's length, so a last word that reaches the end puts the caret
  // there.
  const int32_t result = WordBoundsAt(AFromIndex, start, end) ? std::min(end, n) : AFromIndex + 1;
  FCaretTrailing = true;
  return result;
}

// ---- scrolling ----

void TRichTextLayout::EnsureCaretVisible(float AViewWidth, float AViewHeight) {
  const int32_t caret = FDoc ? FDoc->Caret() : 0;
  const float x = CaretTextX();
  const int32_t line = LineOfIndex(caret);
  const bool known = line >= 0 && static_cast<size_t>(line) < FLines.size();
  const float top = YOfIndex(caret);
  const float height = known ? FLines[static_cast<size_t>(line)].Height : FLineHeight;
  if (AViewWidth > 0) {
    // Wrapped text that fits the view, with one unit to spare for rounding, is never scrolled
    // sideways.
    if (FWrap && AViewWidth + 1 >= FTotalWidth) {
      FScrollX = 0;
    } else {
      if (x < FScrollX) FScrollX = x;
      // Scrolls just far enough and leaves 2 units for the caret itself: with a view 100 wide and
      // the caret at 150, the offset becomes 52.
      if (x > FScrollX + (AViewWidth - 2)) FScrollX = x - (AViewWidth - 2);
      if (!FUsesShaper) FScrollX = std::max(0.0f, FScrollX);
    }
  }
  if (AViewHeight > 0) {
    // A line taller than the view cannot fit, so its top is shown. Otherwise the offset changes as
    // little as possible: a line at 60 with height 15 in a view of 40 gives 35.
    if (height >= AViewHeight) {
      FScrollY = top;
    } else {
      if (top < FScrollY) FScrollY = top;
      if (top + height > FScrollY + AViewHeight) FScrollY = top + height - AViewHeight;
    }
    FScrollY = std::max(0.0f, FScrollY);
  }
}

}  // namespace Quadrivon
