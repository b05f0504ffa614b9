#pragma once
// TTextLayout: one text laid out in a box, measured and drawn. Lines end at hard breaks (CR LF,
// LF, CR) and, with WordWrap, where the Unicode line-break rules allow within MaxSize.X (a word
// too long for a line is cut between grapheme clusters). Each line is shaped as one paragraph
// through platform/text, with fallback fonts for the characters the font lacks, at the device
// resolution of the canvas the layout was made for (Scale), so that the widths it reports are
// those it draws. Units are logical; the layout recomputes itself lazily when any input changed.
// When only the text changed, the paragraphs it still has (at its start and at its end) keep
// their lines: text appended to a long text reshapes the last paragraph alone. Drawing skips the
// lines outside the canvas's clip.

#include <string>
#include <vector>

#include "FMX.Graphics.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"

namespace Fmx {

class TTextLayout {
 public:
  // The layout takes the canvas's scale (1 without one).
  explicit TTextLayout(const TCanvas* ACanvas = nullptr);

  std::u16string Text;
  TFont Font;
  TAlphaColor Color = TAlphaColors::Black;
  float Opacity = 1;
  TPointF TopLeft;
  TPointF MaxSize{65535, 65535};
  bool WordWrap = false;
  TTextAlign HorizontalAlign = TTextAlign::Leading;
  TTextAlign VerticalAlign = TTextAlign::Leading;
  bool RightToLeft = false;
  // A line wider than MaxSize.X (without WordWrap) is cut at a character or at a word and ends
  // in an ellipsis; its Width is then the shortened one.
  TTextTrimming Trimming = TTextTrimming::None;
  // Device pixels per logical unit the text is shaped at.
  float Scale = 1;

  // Kept for FireMonkey's calling pattern; the layout is recomputed lazily anyway.
  void BeginUpdate() noexcept {}
  void EndUpdate() noexcept {}

  struct TLine {
    int32_t Start = 0;   // UTF-16 offset into Text
    int32_t Length = 0;  // without the line break
    float Width = 0;
    float Top = 0;  // from the top of the text
    // What is drawn in place of the line when trimming shortened it (empty: the line itself).
    std::u16string Trimmed;
  };
  const std::vector<TLine>& Lines();
  float LineHeight();
  float Ascent();
  // The size of the text (the widest line, all lines), and where it lies in the box.
  float TextWidth();
  float TextHeight();
  TRectF TextRect();
  // The character index nearest to a point in the box's coordinates (-1 for an empty text).
  int32_t PositionAtPoint(TPointF APoint);

  // Draws the text with its colour and opacity (times the canvas's states).
  void RenderLayout(TCanvas& ACanvas);

 private:
  // The lines of one paragraph (Start from the paragraph's start) and its widest line.
  struct TParagraphLines {
    std::u16string Text;
    std::vector<TLine> Lines;
  };
  void Update();
  TParagraphLines LayParagraph(std::u16string_view APiece, const Quadrivon::Platform::TShapingFont& AFont,
                               double AMaxWidth) const;
  void Trim(TLine& ALine, double AMaxPx, double AUnit);
  float LineLeft(const TLine& ALine) const;

  // What the lines depend on besides the text.
  struct TKey {
    TFont Font;
    float MaxWidth = 0;
    bool WordWrap = false;
    bool RightToLeft = false;
    float Scale = 1;
    TTextTrimming Trimming = TTextTrimming::None;
    float TrimWidth = 0;
    friend bool operator==(const TKey&, const TKey&) = default;
  };
  bool FValid = false;
  TKey FKey;
  std::u16string FText;  // the text laid out
  std::vector<TParagraphLines> FParagraphs;
  std::vector<TLine> FLines;
  float FLineHeight = 0;
  float FAscent = 0;
  float FTextWidth = 0;
};

// The shaping font of a FireMonkey font at a scale (device pixels per unit), for platform/text:
// its DPI is 96 times the scale.
Quadrivon::Platform::TShapingFont ShapingFontOf(const TFont& AFont, float AScale);
// The DPI platform/text measures at for a scale (96 at scale 1, at least 1).
int32_t DpiOfScale(float AScale) noexcept;

}  // namespace Fmx
