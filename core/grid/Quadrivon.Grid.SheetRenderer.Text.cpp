// Cell text: alignment by value kind and reading order, padding and indents, number-format
// colours and fill characters, table header styling, shrink to fit and rich-text runs; the erase
// of grid lines under overflowing text; the full single-cell painter.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Grid.CanvasText.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.SheetRendererParts.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Theme.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

// A formula counts as numeric when its last computed result is cached and is a number, so callers
// treat =1+1 like a typed 2. ANumber may be null and is written just when the result is true, so a
// caller must give its variable a starting value of its own.
bool CellIsNumeric(const TCell& ACell, double* ANumber) noexcept {
  const TCellValue* v = nullptr;
  if (ACell.Value.Kind == cvkNumber) v = &ACell.Value;
  else if (ACell.Value.Kind == cvkFormula && ACell.HasCachedValue && ACell.CachedValue.Kind == cvkNumber)
    v = &ACell.CachedValue;
  if (!v) return false;
  if (ANumber) *ANumber = v->Number;
  return true;
}

// Returns a copy of the cell to paint. A cell without a value of its own takes the value that an
// array result spills into it, while everything else in the copy stays as the sheet gave it. A
// cell with its own value ignores the spill.
TCell ShownCell(const TWorksheet& ASheet, const TCellAddress& AAddress) {
  TCell cell = ASheet.GetCell(AAddress);
  if (cell.Value.Kind == cvkEmpty) {
    TCellValue spilled;
    if (ASheet.Spills().TryGetValue(AAddress.Col, AAddress.Row, spilled)) cell.Value = std::move(spilled);
  }
  return cell;
}

// Numbers and errors, whether typed or cached as a formula's result, may not run into neighbouring
// cells. A cut number would read as a different one, which is why FitNumberText shortens it or
// fills with "#" instead.
bool IsOverflowCandidate(const TCell& ACell) noexcept {
  if (CellIsNumeric(ACell) || ACell.Value.Kind == cvkError) return false;
  return !(ACell.Value.Kind == cvkFormula && ACell.HasCachedValue && ACell.CachedValue.Kind == cvkError);
}

namespace {

// General alignment sends text to the right in three cases: it is a number, its reading order
// resolves to right-to-left, or it holds strongly right-to-left characters even though the order
// is left-to-right.
bool GeneralGoesRight(const TCellFormat& AFormat, std::u16string_view AText, bool ANumeric) noexcept {
  return ANumeric || ResolveReadingOrder(AText, AFormat.Alignment.ReadingOrder) == roRTL || TextHasStrongRtl(AText);
}

}  // namespace

// The result is the canvas's code: 0 left, 1 centre, 2 right. Padding, overflow and underline code
// in this file compare against these bare numbers, so a changed code must be changed there too.
// Distributed text is simply centred.
int32_t ResolveCanvasHAlign(const TCellFormat& AFormat, std::u16string_view AText, bool ANumeric) noexcept {
  switch (AFormat.Alignment.Horizontal) {
    case haLeft: return 0;
    case haCenter:
    case haCenterContinuous:
    case haDistributed: return 1;
    case haRight: return 2;
    default: return GeneralGoesRight(AFormat, AText, ANumeric) ? 2 : 0;
  }
}

// Codes are 0 top, 1 middle, 2 bottom. Whatever is not listed falls to the bottom.
int32_t ResolveCanvasVAlign(const TCellFormat& AFormat) noexcept {
  switch (AFormat.Alignment.Vertical) {
    case vaTop:
    case vaJustify: return 0;
    case vaCenter:
    case vaDistributed: return 1;
    default: return 2;
  }
}

// Goes through ResolveCanvasHAlign, so General is already decided by content here, and overflow
// goes in the direction that the drawn text will take.
THorizontalAlignment ResolveOverflowAlign(const TCellFormat& AFormat, std::u16string_view AText,
                                          bool ANumeric) noexcept {
  switch (ResolveCanvasHAlign(AFormat, AText, ANumeric)) {
    case 1: return haCenter;
    case 2: return haRight;
    default: return haLeft;
  }
}

namespace {

constexpr char16_t LeftToRightEmbedding = u'\u202A';
constexpr char16_t PopDirectionalFormatting = u'\u202C';

// Three pixels at 96 DPI, scaled in proportion: 144 DPI gives 4.5.
float CellPaddingPx(float ADPI) noexcept { return ADPI / 96.0f * 3.0f; }

// The widest of the ten digits in the cell's font is the unit in which an indent is measured, so
// indents grow with the font. An unnamed font is measured as Calibri and a missing size as 11.
float MaxDigitWidth(IGridCanvas* ACanvas, const TCellFontInfo& AFont) {
  const std::u16string_view name = AFont.Name.empty() ? std::u16string_view(u"Calibri") : AFont.Name;
  const float size = AFont.Size > 0 ? AFont.Size : 11.0f;
  float widest = 0;
  for (char16_t d = u'0'; d <= u'9'; ++d)
    widest = std::max(widest, ACanvas->TextWidth({&d, 1}, name, size, AFont.Bold));
  // A width below 4 is taken as a measurement too small to use, and 7 pixels stand in for it, so
  // that an indent stays visible.
  return widest < 4 ? 7.0f : widest;
}

struct TPadding {
  float Left = 0;
  float Right = 0;
};

// Steps 4 to 6 of the text layout: padding, margins, indent and room for a filter button.
TPadding CellPadding(IGridCanvas* ACanvas, const TWorksheet& ASheet, const TCellFormat& AFormat, int32_t ACol,
                     int32_t ARow, int32_t AHAlign, bool ARtlOrder, float ADPI) {
  const TCellAlignmentInfo& a = AFormat.Alignment;
  // The order of the steps below matters: extra padding adds to the base, a margin then replaces
  // the sum, an indent replaces it unless that side has a margin, and the filter button's room is
  // added last on top of whatever won. At 96 DPI a left padding of 0.5 cm gives 3 + 18.9 = 21.9
  // pixels, while a left margin of 0.5 cm gives 18.9.
  TPadding p{CellPaddingPx(ADPI), CellPaddingPx(ADPI)};
  auto cm = [&](double ACm) { return static_cast<float>(ACm / 2.54 * ADPI); };
  if (a.PaddingLeftCm > 0) p.Left += cm(a.PaddingLeftCm);
  if (a.PaddingRightCm > 0) p.Right += cm(a.PaddingRightCm);
  if (a.MarginLeftCm > 0) p.Left = cm(a.MarginLeftCm);
  if (a.MarginRightCm > 0) p.Right = cm(a.MarginRightCm);
  // Centred text ignores the indent. Without a canvas there is nothing to measure digits with, so
  // the indent is left out.
  if (a.Indent > 0 && AHAlign != 1 && ACanvas) {
    // With a digit width of 7 at 96 DPI, an indent of 2 gives 3 + 2 * 7 = 17 pixels. The cap of
    // 250 keeps a wild value from a file within bounds.
    const float indent =
        CellPaddingPx(ADPI) + static_cast<float>(std::min(a.Indent, 250)) * MaxDigitWidth(ACanvas, AFormat.Font);
    // The indent belongs to the side the text starts from, which is the right for right-to-left
    // order as well as for right-aligned text.
    if (ARtlOrder || AHAlign == 2) {
      if (!(a.MarginRightCm > 0)) p.Right = indent;
    } else if (!(a.MarginLeftCm > 0)) {
      p.Left = indent;
    }
  }
  // Room for the filter button of an auto-filter header or a pivot table's filter cell.
  if (ASheet.FilterWithButtonAt(ACol, ARow) ||
      (ASheet.PivotTables().Count() > 0 && TPivotEngine::IsFilterHeaderCell(&ASheet, ACol, ARow))) {
    // The room is taken on the side away from the text's start. The 30 pixels are fixed and do not
    // scale with ADPI.
    if (ARtlOrder || AHAlign == 2) p.Left += 30;
    else p.Right += 30;
  }
  return p;
}

const TRichTextRuns& CellRuns(const TCell& ACell) { return ACell.RichText; }

// A run inherits just the name and size it lacks. Colour, weight, slant, underline and script come
// from the run itself, so a run without bold stays light in a bold cell.
TCellFontInfo RunFont(const TCellFontInfo& ARun, const TCellFontInfo& ACellFont, float ADefaultSize) {
  TCellFontInfo f = ARun;
  if (f.Name.empty()) f.Name = ACellFont.Name;
  if (!(f.Size > 0)) f.Size = ACellFont.Size > 0 ? ACellFont.Size : ADefaultSize;
  return f;
}

// Superscripts and subscripts are drawn at two thirds of their size, so 12 becomes 8, with a floor
// of 1 so that no zero size reaches the canvas.
float EffectiveRunFontSize(const TCellFontInfo& AFont) noexcept {
  const float size = AFont.Script == spNormal ? AFont.Size : AFont.Size * 2.0f / 3.0f;
  return std::max(1.0f, size);
}

// The shift is added to a y that grows downwards, so the negative superscript value raises the
// text: with an ascent of 10, a superscript moves up 4 pixels and a subscript down 2.
float ScriptBaselineShift(TScriptPosition AScript, float AAscent) noexcept {
  if (AScript == spSuperscript) return -0.4f * AAscent;
  if (AScript == spSubscript) return 0.2f * AAscent;
  return 0.0f;
}

// A single or double line under AWidth pixels of text from AX whose baseline is at ABaseline, in
// the text's colour: a sixteenth of the font's height thick, just under the baseline, on whole
// pixels (a canvas that smooths would blur a double underline's two lines into one), a double
// underline's second line inside the descent, which the cell shows.
// The accounting underlines are drawn as the single and double ones they resemble.
bool DoubleUnderline(TUnderlineStyle AStyle) noexcept { return AStyle == usDouble || AStyle == usDoubleAccounting; }

// The distance of the (first) underline below the baseline and its thickness.
void UnderlineOffset(float AAscent, float ADescent, TUnderlineStyle AStyle, float& AOffset, float& AThickness) {
  AThickness = std::max(1.0f, std::round((AAscent + ADescent) / 16));
  // AOffset is the distance to the middle of the line, hence the added half thickness. With ascent
  // 12 and descent 4, the thickness is 1 and the offset 1 + 0.5 = 1.5.
  AOffset = std::max(1.0f, std::floor(ADescent / 3)) + AThickness / 2;
  // The second line's middle lies two thicknesses below the first and its lower edge another half
  // below that, which makes the 2.5. With descent 4 and thickness 1 the limit is 1.5, and the
  // second line then ends exactly at 4. In a very shallow descent the first line stays against the
  // baseline instead of rising into the text.
  if (DoubleUnderline(AStyle)) AOffset = std::max(AThickness / 2, std::min(AOffset, ADescent - 2.5f * AThickness));
}

void PaintUnderline(IGridCanvas* ACanvas, float AX, float AWidth, float ABaseline, float AAscent, float ADescent,
                    TUnderlineStyle AStyle, uint32_t AColor) {
  // Written as a negated comparison so that a width that is not a number is turned away along with
  // zero and negative ones.
  if (AStyle == usNone || !(AWidth > 0)) return;
  float offset = 0, thickness = 0;
  UnderlineOffset(AAscent, ADescent, AStyle, offset, thickness);
  // A line of odd thickness needs its middle on a half pixel to cover whole ones. With the
  // baseline at 100 and offset 1.5, y is 101.5 and a 1-pixel line fills 101 to 102. An even
  // thickness sits on the pixel edge. The thickness is a whole number because UnderlineOffset
  // rounds it.
  const float y = std::floor(ABaseline + offset) + (static_cast<int>(thickness) % 2 ? 0.5f : 0.0f);
  ACanvas->DrawLine(AX, y, AX + AWidth, y, AColor, thickness);
  if (DoubleUnderline(AStyle))
    ACanvas->DrawLine(AX, y + 2 * thickness, AX + AWidth, y + 2 * thickness, AColor, thickness);
}

// The same under a line of turned text: AX and ABaseline are in the text's own frame, which turns
// by AAngle (counter-clockwise) about (ACentreX, ACentreY). No snapping: the lines run slanted.
void PaintTurnedUnderline(IGridCanvas* ACanvas, double ACentreX, double ACentreY, double AAngle, float AX, float AWidth,
                          float ABaseline, float AAscent, float ADescent, TUnderlineStyle AStyle, uint32_t AColor) {
  if (AStyle == usNone || !(AWidth > 0)) return;
  float offset = 0, thickness = 0;
  UnderlineOffset(AAscent, ADescent, AStyle, offset, thickness);
  const double c = std::cos(AAngle), s = std::sin(AAngle);
  // Draws one line at height AY of the turned frame by turning both of its ends, so the second
  // line of a double underline keeps its distance at right angles to the text whatever the angle.
  const auto line = [&](double AY) {
    // y grows downwards, so a counter-clockwise turn maps (x, y) to (x cos + y sin, y cos - x sin).
    const auto at = [&](double AXAt, double& AOutX, double& AOutY) {
      AOutX = ACentreX + AXAt * c + AY * s;
      AOutY = ACentreY + AY * c - AXAt * s;
    };
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    at(AX, x1, y1);
    at(double(AX) + AWidth, x2, y2);
    ACanvas->DrawLine(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2),
                      AColor, thickness);
  };
  line(double(ABaseline) + offset);
  if (DoubleUnderline(AStyle)) line(double(ABaseline) + offset + 2 * thickness);
}

// Works in two passes, since the starting x depends on the width of all runs together and the
// shared baseline on the tallest of them. Both passes must resolve fonts and sizes the same way,
// or centred and right-aligned runs would drift from the place measured for them.
void PaintRunsOneLine(IGridCanvas* ACanvas, const TRichTextRuns& ARuns, const TCellFormat& AFormat,
                      const TQuadrivonTheme* ATheme, const TGridRect& AInner, int32_t AH, int32_t AV, bool ARtl) {
  float total = 0, ascent = 0, descent = 0;
  for (const TRichTextRun& run : ARuns) {
    const TCellFontInfo f = RunFont(run.Font, AFormat.Font, 11.0f);
    total += ACanvas->TextWidth(run.Text, f.Name, EffectiveRunFontSize(f), f.Bold);
    float a = 0, d = 0;
    // The line's height uses the full size of the run, not the reduced script size, so a line
    // keeps its baseline when part of it becomes a superscript. The width above does use the
    // reduced size, as that is what is drawn.
    ACanvas->TextMetrics(f.Name, f.Size, f.Bold, a, d);
    ascent = std::max(ascent, a);
    descent = std::max(descent, d);
  }
  const float lineHeight = std::max(1.0f, ascent + descent);
  const float innerWidth = AInner.Right - AInner.Left;
  float x = AH == 0 ? AInner.Left : AH == 1 ? AInner.Left + (innerWidth - total) / 2 : AInner.Right - total;
  // Centred text taller than the cell is held at the top edge so that its beginning stays visible.
  // Bottom alignment has no such limit and lets the line reach above the cell.
  const float top = AV == 0   ? AInner.Top
                    : AV == 1 ? AInner.Top + std::max(0.0f, (AInner.Bottom - AInner.Top - lineHeight) / 2)
                              : AInner.Bottom - lineHeight;
  for (const TRichTextRun& run : ARuns) {
    const TCellFontInfo f = RunFont(run.Font, AFormat.Font, 11.0f);
    const float size = EffectiveRunFontSize(f);
    const float width = ACanvas->TextWidth(run.Text, f.Name, size, f.Bold);
    const float baseline = top + ascent + ScriptBaselineShift(f.Script, ascent);
    float a = 0, d = 0;
    ACanvas->TextMetrics(f.Name, size, f.Bold, a, d);
    // Runs whose glyphs lie wholly above or below the box are skipped together with their
    // underline, which is drawn without any bounds of its own.
    if (baseline + d > AInner.Top && baseline - a < AInner.Bottom) {
      const uint32_t color = ToCanvasColor(ResolveColor(f.Color, ATheme));
      ACanvas->DrawTextBaseline(run.Text, x, baseline, color, f.Name, size, f.Bold, f.Italic, AInner.Left, AInner.Top,
                                AInner.Right, AInner.Bottom, ARtl);
      PaintUnderline(ACanvas, x, width, baseline, a, d, f.Underline, color);
    }
    // Advances outside the visibility test, so a skipped run still takes up its width and the
    // later ones stay in place.
    x += width;
  }
}

// A stretch of one line in a single font. Width, ascent and descent are kept from the layout so
// that painting need not measure again.
struct TWrapSegment {
  std::u16string Text;
  TCellFontInfo Font;
  float Width = 0;
  float Ascent = 0;
  float Descent = 0;
};

// Segments are stored from left to right. Ascent is the largest among them and gives the common
// baseline, so that mixed sizes stand on one line.
struct TWrapLine {
  std::vector<TWrapSegment> Segments;
  float Width = 0;
  float Height = 0;
  float Ascent = 0;
};

// Is AUnit the first half of a surrogate pair whose second half follows?
bool StartsPair(std::u16string_view AText, size_t AIndex) noexcept {
  return AIndex + 1 < AText.size() && AText[AIndex] >= 0xD800 && AText[AIndex] <= 0xDBFF &&
         AText[AIndex + 1] >= 0xDC00 && AText[AIndex + 1] <= 0xDFFF;
}

// Does the unit continue the character before it (combining marks, joiners, selectors)?
bool ExtendsCluster(char16_t AUnit) noexcept {
  // These ranges cover Latin, Hebrew and Arabic combining marks, the zero-width joiners, marks for
  // symbols, variation selectors and half marks. A unit missing here can be parted from its base
  // letter at a line break.
  return (AUnit >= 0x0300 && AUnit <= 0x036F) || (AUnit >= 0x0591 && AUnit <= 0x05C7) ||
         (AUnit >= 0x064B && AUnit <= 0x065F) || AUnit == 0x0670 || (AUnit >= 0x1AB0 && AUnit <= 0x1AFF) ||
         (AUnit >= 0x1DC0 && AUnit <= 0x1DFF) || AUnit == 0x200C || AUnit == 0x200D ||
         (AUnit >= 0x20D0 && AUnit <= 0x20FF) || (AUnit >= 0xFE00 && AUnit <= 0xFE0F) ||
         (AUnit >= 0xFE20 && AUnit <= 0xFE2F);
}

// The length in code units of the character cluster at AIndex: a surrogate pair is one
// character, and marks, joiners, selectors and skin-tone modifiers stay with what they follow.
size_t ClusterLength(std::u16string_view AText, size_t AIndex) noexcept {
  // The result is at least 1, so a caller that advances by it makes progress even on a lone
  // surrogate half.
  size_t end = AIndex + (StartsPair(AText, AIndex) ? 2 : 1);
  while (end < AText.size()) {
    const char16_t u = AText[end];
    // An emoji, a joiner and a second emoji count as 2 + 1 + 2 = 5 units. A joiner at the very end
    // of the text has no character to take along and falls through to ExtendsCluster, so the end
    // never passes the text.
    if (u == 0x200D && end + 1 < AText.size()) {  // a joiner takes the next character along
      end += 1 + (StartsPair(AText, end + 1) ? 2 : 1);
      continue;
    }
    // Emoji modifiers U+1F3FB..U+1F3FF.
    const bool modifier = u == 0xD83C && end + 1 < AText.size() && AText[end + 1] >= 0xDFFB && AText[end + 1] <= 0xDFFF;
    if (modifier) {
      end += 2;
      continue;
    }
    if (!ExtendsCluster(u)) break;
    ++end;
  }
  return end - AIndex;
}

// Lays out the runs cluster by cluster into lines first, then places the lines as one block and
// paints them. Lines break at whichever cluster no longer fits, without looking for word
// boundaries.
void PaintWrappedRichText(IGridCanvas* ACanvas, const TRichTextRuns& ARuns, const TCellFormat& AFormat,
                          const TQuadrivonTheme* ATheme, const TGridRect& AInner, int32_t AH, int32_t AV) {
  const float maxWidth = std::max(1.0f, AInner.Right - AInner.Left);
  // Height of a line that holds no text: 11 gives 11 * 1.35 = 14.85, and sizes small enough to
  // fall under 12 are raised to it.
  const float defaultHeight = std::max(12.0f, (AFormat.Font.Size > 0 ? AFormat.Font.Size : 11.0f) * 1.35f);
  const float maxHeight = std::max(1.0f, AInner.Bottom - AInner.Top);
  std::vector<TWrapLine> lines;
  TWrapLine line;
  float stored = 0;
  // Closes the current line. An empty one, as between two line breaks, gets the default height so
  // that it still takes up room. The line is assigned afresh because its contents have just been
  // moved away.
  auto finish = [&]() {
    if (line.Height < 1) line.Height = defaultHeight;
    if (line.Ascent < 1) line.Ascent = 0.8f * line.Height;
    stored += line.Height;
    lines.push_back(std::move(line));
    line = TWrapLine();
  };
  for (const TRichTextRun& run : ARuns) {
    const TCellFontInfo f = RunFont(run.Font, AFormat.Font, 11.0f);
    float a = 0, d = 0;
    ACanvas->TextMetrics(f.Name, f.Size, f.Bold, a, d);
    const std::u16string_view text = run.Text;
    for (size_t i = 0; i < text.size(); ++i) {
      // Lines past the bottom of the cell are never seen: stop laying out.
      if (stored > maxHeight + defaultHeight) break;
      const char16_t ch = text[i];
      if (ch == u'\n' || ch == u'\r') {
        // A carriage return followed by a line feed is one break; without the skip it would leave
        // a blank line.
        if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        finish();
        continue;
      }
      // A character cluster is never split across lines.
      const size_t len = ClusterLength(text, i);
      const std::u16string_view unit = text.substr(i, len);
      // The loop's own increment supplies the last step, so the cluster's length less one is added
      // here.
      i += len - 1;
      const float w = ACanvas->TextWidth(unit, f.Name, f.Size, f.Bold);
      // The test for a width above zero lets a cluster wider than the cell have a line to itself.
      // Without it every such cluster would first close an empty line.
      if (line.Width > 0 && line.Width + w > maxWidth) finish();
      // Spaces at the head of a line after the first are dropped, so that a space falling on a
      // break does not push the next line in. The first line keeps its leading spaces.
      if (ch == u' ' && line.Segments.empty() && !lines.empty()) continue;
      if (!line.Segments.empty()) {
        TWrapSegment& last = line.Segments.back();
        // Neighbouring clusters in the same look join into one segment, which lets the canvas draw
        // them as one piece of text. A run boundary without a visible change leaves no seam.
        if (last.Font.Name == f.Name && std::fabs(last.Font.Size - f.Size) <= 0.01f && last.Font.Bold == f.Bold &&
            last.Font.Italic == f.Italic && last.Font.Color == f.Color && last.Font.Underline == f.Underline) {
          last.Text.append(unit);
          last.Width += w;
        } else {
          line.Segments.push_back({std::u16string(unit), f, w, a, d});
        }
      } else {
        line.Segments.push_back({std::u16string(unit), f, w, a, d});
      }
      line.Width += w;
      line.Height = std::max(line.Height, a + d);
      line.Ascent = std::max(line.Ascent, a);
    }
  }
  // The last line is still open here. Text ending in a line break adds no blank line after it, and
  // text with no lines at all gets a single empty one.
  if (!line.Segments.empty() || lines.empty()) finish();
  float total = 0;
  for (const TWrapLine& l : lines) total += l.Height;
  float y = AV == 0   ? AInner.Top
            : AV == 1 ? AInner.Top + std::max(0.0f, (AInner.Bottom - AInner.Top - total) / 2)
                      : AInner.Bottom - total;
  for (const TWrapLine& l : lines) {
    float x = AH == 0   ? AInner.Left
              : AH == 1 ? AInner.Left + std::max(0.0f, (maxWidth - l.Width) / 2)
                        : AInner.Right - l.Width;
    for (const TWrapSegment& s : l.Segments) {
      const uint32_t color = ToCanvasColor(ResolveColor(s.Font.Color, ATheme));
      ACanvas->DrawTextBaseline(s.Text, x, y + l.Ascent, color, s.Font.Name, s.Font.Size, s.Font.Bold, s.Font.Italic,
                                AInner.Left, AInner.Top, AInner.Right, AInner.Bottom, false);
      // The underline is not given the cell's bounds as the text is, so segments wholly above or
      // below the box get none.
      if (y + l.Ascent - s.Ascent < AInner.Bottom && y + l.Ascent + s.Descent > AInner.Top)
        PaintUnderline(ACanvas, x, s.Width, y + l.Ascent, s.Ascent, s.Descent, s.Font.Underline, color);
      x += s.Width;
    }
    y += l.Height;
  }
}

// The marks make the bidirectional algorithm treat the text as left-to-right, so signs, separators
// and currency symbols of a number keep their order inside a right-to-left paragraph. They add two
// units to the string, so fit a number before embedding it.
std::u16string Embedded(std::u16string_view AText) {
  std::u16string out;
  out.reserve(AText.size() + 2);
  out.push_back(LeftToRightEmbedding);
  out.append(AText);
  out.push_back(PopDirectionalFormatting);
  return out;
}

}  // namespace

namespace {

// The text a cell's DrawText paints and how, for the lines drawn beneath it.
struct TDrawnText {
  std::u16string_view Text;
  TGridRect Box;
  const std::u16string& FontName;
  float Size = 0;
  bool Bold = false;
  int32_t HAlign = 0;
  int32_t VAlign = 0;
  bool Wrap = false;
  int32_t Rotation = 0;
};

// PaintUnderline under each line of a text, placed as DrawText places the lines: broken at line
// breaks and, when wrapped, where WrapToWidth breaks them; stacked text one character a line; turned
// text as the canvas turns it (IGridTurnedText), else by the shared rule of the canvases.
void PaintTextUnderline(IGridCanvas* ACanvas, const TDrawnText& AText, TUnderlineStyle AStyle, uint32_t AColor) {
  if (AStyle == usNone || AText.Text.empty()) return;
  const auto widthOf = [&](std::u16string_view APiece) {
    return ACanvas->TextWidth(APiece, AText.FontName, AText.Size, AText.Bold);
  };
  const bool stacked = AText.Rotation == 255;
  const bool turned = AText.Rotation >= 1 && AText.Rotation <= 180;
  bool oneLine = false, baselineCentred = false;
  // A canvas that turns text by its own rule reports whether it keeps the text on one line and
  // whether it centres on the baseline. For other canvases, and for text that is not turned, both
  // stay false.
  if (auto* rule = dynamic_cast<IGridTurnedText*>(ACanvas); rule && turned)
    rule->TurnedTextRule(oneLine, baselineCentred);
  std::vector<std::u16string> lines;
  if (stacked) {
    for (char16_t c : AText.Text)
      if (c != u'\r' && c != u'\n') lines.emplace_back(1, c);
  } else if (oneLine) {
    lines.emplace_back(AText.Text);
  } else {
    // Explicit line breaks are honoured even without wrapping. Wrapping then splits each of those
    // lines further, measured with the same font, size and weight as the drawing.
    for (std::u16string& line : SplitTextLines(AText.Text)) {
      if (!AText.Wrap) lines.push_back(std::move(line));
      else
        for (std::u16string& part : WrapToWidth(line, std::max(0.0f, AText.Box.Right - AText.Box.Left), widthOf))
          lines.push_back(std::move(part));
    }
  }
  if (lines.empty()) return;
  float ascent = 0, descent = 0;
  ACanvas->TextMetrics(AText.FontName, AText.Size, AText.Bold, ascent, descent);
  const float lineHeight = ACanvas->TextHeight(AText.FontName, AText.Size, AText.Bold);
  const float blockHeight = lineHeight * static_cast<float>(lines.size());
  std::vector<float> widths;
  float blockWidth = 0;
  // Stores each line's width and keeps the largest as the width of the block. The lines are
  // aligned within the block first, and the block is aligned within the box afterwards.
  for (const std::u16string& line : lines) blockWidth = std::max(blockWidth, widths.emplace_back(widthOf(line)));
  // Stacked characters are centred over one another whatever the cell's alignment, which then
  // moves the column as a whole.
  const int32_t lineAlign = stacked ? 1 : AText.HAlign;
  const auto lineStart = [&](size_t AIndex) {
    return lineAlign == 1 ? (blockWidth - widths[AIndex]) / 2 : lineAlign == 2 ? blockWidth - widths[AIndex] : 0.0f;
  };
  if (turned) {
    const double angle = RotationRadians(AText.Rotation);
    // The size of the upright rectangle around the turned block. A block of 100 by 20 turned by 90
    // degrees needs 20 across and 100 down, and it is this size that is aligned in the cell.
    const double boxWidth = std::abs(blockWidth * std::cos(angle)) + std::abs(blockHeight * std::sin(angle));
    const double boxHeight = std::abs(blockWidth * std::sin(angle)) + std::abs(blockHeight * std::cos(angle));
    const double cx = AlignedCentre(AText.HAlign, AText.Box.Left, AText.Box.Right, boxWidth);
    const double cy = AlignedCentre(AText.VAlign, AText.Box.Top, AText.Box.Bottom, boxHeight);
    // In the turned frame the block's centre (or the first baseline's middle) is the origin.
    const float top = baselineCentred ? -ascent : -blockHeight / 2;
    for (size_t i = 0; i < lines.size(); ++i)
      PaintTurnedUnderline(ACanvas, cx, cy, angle, -blockWidth / 2 + lineStart(i), widths[i],
                           top + static_cast<float>(i) * lineHeight + ascent, ascent, descent, AStyle, AColor);
    return;
  }
  const auto start = [](int32_t AAlign, float AFrom, float ATo, float ASize) {
    return AAlign == 1 ? (AFrom + ATo - ASize) / 2 : AAlign == 2 ? ATo - ASize : AFrom;
  };
  const float top = start(AText.VAlign, AText.Box.Top, AText.Box.Bottom, blockHeight);
  const float left = start(AText.HAlign, AText.Box.Left, AText.Box.Right, blockWidth);
  for (size_t i = 0; i < lines.size(); ++i)
    PaintUnderline(ACanvas, left + lineStart(i), widths[i], top + static_cast<float>(i) * lineHeight + ascent, ascent,
                   descent, AStyle, AColor);
}

// AText without a decimal separator left with no digit after it ("120890." gives "120890",
// "2.E+10" gives "2E+10").
std::u16string WithoutBarePoint(std::u16string AText, char16_t APoint) {
  // The part before an exponent is the one to look at, since the bare separator stands directly
  // before the E there and at the end of the text otherwise.
  const size_t exponent = AText.find(u'E');
  const size_t end = exponent == std::u16string::npos ? AText.size() : exponent;
  if (end > 0 && AText[end - 1] == APoint) AText.erase(end - 1, 1);
  return AText;
}

bool HasNonZeroDigit(std::u16string_view AText) {
  for (char16_t c : AText)
    if (c >= u'1' && c <= u'9') return true;
  return false;
}

// The shorter texts General tries for a number that does not fit, longest first: the plain
// form with fewer decimals while a significant digit still shows, then the scientific form
// with fewer digits in its mantissa, as mainstream programs shorten a number in a narrow column.
std::vector<std::u16string> GeneralShorterTexts(double ANumber, std::u16string_view AShown) {
  const char16_t point = FormatSettings().DecimalSeparator;
  std::vector<std::u16string> texts;
  // Candidates that equal the shown text or the one before add nothing and would be measured for
  // no gain. Checking the last one is enough here, as equal texts come from neighbouring digit
  // counts.
  const auto add = [&](std::u16string AText) {
    if (!AText.empty() && AText != AShown && (texts.empty() || texts.back() != AText))
      texts.push_back(std::move(AText));
  };
  const size_t exponent = AShown.find(u'E');
  if (exponent == std::u16string_view::npos) {
    const size_t at = AShown.find(point);
    const size_t decimals = at == std::u16string_view::npos ? 0 : std::min<size_t>(AShown.size() - at - 1, 10);
    // Starts one decimal below what is shown. 1234.5678 gives 1234.568, 1234.57, 1234.6 and 1235.
    for (size_t d = decimals; d-- > 0;) {
      std::u16string text = WithoutBarePoint(FormatNumber(ANumber, std::u16string(u"0.").append(d, u'#')), point);
      // Stops before a small number is shown as plain zero: 0.0004 with three decimals would read
      // 0, so the scientific form takes over with 4E-04.
      if (!HasNonZeroDigit(text)) break;
      add(std::move(text));
    }
  }
  // Five mantissa decimals down to none. For 1234.5678 this runs from 1.23457E+03 to 1E+03.
  for (size_t d = 6; d-- > 0;)
    add(WithoutBarePoint(FormatNumber(ANumber, std::u16string(u"0.").append(d, u'#') + u"E+00"), point));
  return texts;
}

}  // namespace

// A number never shows cut: under General it is shortened until it fits (fewer decimals, then
// the scientific form), and what still does not fit (or any other format that does not) fills
// the cell with "#", as many as fit.
std::u16string FitNumberText(IGridCanvas* ACanvas, double ANumber, std::u16string_view AFormat, std::u16string AShown,
                             const std::u16string& AFontName, float ASize, bool ABold, float AAvailable) {
  // The common case costs one measurement and hands the text back unchanged.
  if (ACanvas->TextWidth(AShown, AFontName, ASize, ABold) <= AAvailable) return AShown;
  const bool general = AFormat.empty() || AsciiLowerCase(AFormat) == u"general";
  if (general && std::isfinite(ANumber))
    for (std::u16string& shorter : GeneralShorterTexts(ANumber, AShown))
      if (ACanvas->TextWidth(shorter, AFontName, ASize, ABold) <= AAvailable) return std::move(shorter);
  const float hash = ACanvas->TextWidth(u"#", AFontName, ASize, ABold);
  // Without a usable width for "#" or without room, the cell stays blank. This also keeps the
  // division below from a zero divisor.
  if (!(hash > 0) || !(AAvailable > 0)) return std::u16string();
  // The cast rounds down, so a width of 40 with a "#" of 7 gives five. The cap of 4096 bounds the
  // string when the cell is enormous or the character extremely narrow.
  return std::u16string(static_cast<size_t>(std::min(AAvailable / hash, 4096.0f)), u'#');
}

// Looks up the cell and its display text, including spilled values, and hands them on. A caller
// that already holds both can call PaintCellTextOf directly and save the lookups.
void PaintCellText(IGridCanvas* ACanvas, const TWorksheet& ASheet, const TWorkbook* AWorkbook, int32_t ACol,
                   int32_t ARow, const TCellFormat& AFormat, const TGridRect& AText, int32_t ADPI) {
  if (!ACanvas) return;
  const TCellAddress address = TCellAddress::Create(ACol, ARow);
  const TQuadrivonStyleSheet* styles = AWorkbook ? &AWorkbook->StyleSheet() : nullptr;
  PaintCellTextOf(ACanvas, ASheet, AWorkbook, ACol, ARow, AFormat, AText, ADPI, ShownCell(ASheet, address),
                  ASheet.GetDisplayText(address, styles));
}

void PaintCellTextOf(IGridCanvas* ACanvas, const TWorksheet& ASheet, const TWorkbook* AWorkbook, int32_t ACol,
                     int32_t ARow, const TCellFormat& AFormat, const TGridRect& AText, int32_t ADPI, const TCell& cell,
                     const std::u16string& text) {
  if (!ACanvas) return;
  const float d = static_cast<float>(std::max(1, ADPI));
  const TQuadrivonTheme* theme = AWorkbook ? &AWorkbook->Theme() : nullptr;
  const TRichTextRuns& runs = CellRuns(cell);
  if (text.empty() && runs.empty()) return;
  double number = 0;
  const bool numeric = CellIsNumeric(cell, &number);
  const bool rtlOrder = ResolveReadingOrder(text, AFormat.Alignment.ReadingOrder) == roRTL;
  // The drawing direction turns only if the text also has strongly right-to-left characters. A
  // number in a right-to-left cell keeps its left-to-right direction, though its padding follows
  // the cell's order.
  const bool rtlText = rtlOrder && TextHasStrongRtl(text);
  const int32_t h = ResolveCanvasHAlign(AFormat, text, numeric);
  int32_t v = ResolveCanvasVAlign(AFormat);
  const int32_t rotation = AFormat.Alignment.TextRotation;
  const TPadding pad = CellPadding(ACanvas, ASheet, AFormat, ACol, ARow, h, rtlOrder, d);
  const TGridRect inner =
      TGridRect::Create(AText.Left + pad.Left, AText.Top + 1, AText.Right - pad.Right, AText.Bottom - 1);
  const TCellFontInfo& font = AFormat.Font;
  const float fontSize = font.Size > 0 ? font.Size : 11.0f;
  if (runs.empty()) {
    uint32_t color = ToCanvasColor(ResolveColor(font.Color, theme));
    uint32_t formatColor = 0;
    // A colour named in the number format, as for negative values, wins over the font's colour. A
    // table header below overrides both.
    if (numeric && NumberFormatColor(number, AFormat.NumberFormat, formatColor)) color = ToCanvasColor(formatColor);
    bool bold = font.Bold;
    // Weight and colour have to be settled before anything is measured or drawn: bold text is
    // usually wider, and a number fitted in the light weight could be cut once drawn bold.
    const TTableBand band = TableBandFill(ASheet, theme, ACol, ARow);
    if (band.Header) {
      color = 0xFFFFFF;
      bold = true;
      v = 1;
    } else if (band.Totals) {
      bold = true;
    }
    if (numeric && rotation == 0 && !AFormat.Alignment.WrapText) {
      std::u16string left, right;
      // A format with a fill character splits the number into two parts pushed to opposite edges
      // of the same box, such as a currency sign on the left and the digits on the right. The
      // cell's own horizontal alignment plays no part in this.
      if (TryFormatNumberFillSplit(number, AFormat.NumberFormat, left, right)) {
        if (!left.empty())
          ACanvas->DrawText(Embedded(left), inner.Left, inner.Top, inner.Right, inner.Bottom, color, font.Name,
                            fontSize, bold, font.Italic, 0, v, false, 0, false, 255);
        if (!right.empty())
          ACanvas->DrawText(Embedded(right), inner.Left, inner.Top, inner.Right, inner.Bottom, color, font.Name,
                            fontSize, bold, font.Italic, 2, v, false, 0, false, 255);
        return;
      }
    }
    std::u16string shown = text;
    // Wrapped, shrunk and turned numbers keep their full text, as each has another way of being
    // laid out. The width passed is the cell's text area less both paddings, never below zero.
    if (numeric && !AFormat.Alignment.WrapText && !AFormat.Alignment.ShrinkToFit && rotation == 0)
      shown = FitNumberText(ACanvas, number, AFormat.NumberFormat, std::move(shown), font.Name, fontSize, bold,
                            std::max(0.0f, AText.Right - AText.Left - pad.Left - pad.Right));
    // Comes after fitting, so that the direction marks do not take part in the comparison and
    // measurement of candidate texts. A row of "#" is embedded too.
    if (numeric && !TextHasStrongRtl(shown)) shown = Embedded(shown);
    float size = fontSize;
    if (AFormat.Alignment.ShrinkToFit && !AFormat.Alignment.WrapText && rotation == 0) {
      const float available = std::max(1.0f, AText.Right - AText.Left - pad.Left - pad.Right);
      if (ACanvas->TextWidth(shown, font.Name, size, bold) > available) {
        // Halves the range of sizes twelve times. From 11 the range of 10 shrinks to 10 / 4096,
        // about 0.0024. The lower end is kept because it is the last size seen to fit, or 1 if
        // none did.
        float lo = 1.0f, hi = size;
        for (int step = 0; step < 12; ++step) {
          const float mid = (lo + hi) / 2;
          if (ACanvas->TextWidth(shown, font.Name, mid, bold) <= available) lo = mid;
          else hi = mid;
        }
        size = std::max(1.0f, lo);
      }
    }
    ACanvas->DrawText(shown, inner.Left, inner.Top, inner.Right, inner.Bottom, color, font.Name, size, bold,
                      font.Italic, h, v, AFormat.Alignment.WrapText, rotation, rtlText, 255);
    // Receives the same text, box, size, weight and alignment as the DrawText call above. If one
    // call changes, the other must follow, or the lines will no longer sit under the words.
    PaintTextUnderline(ACanvas, {shown, inner, font.Name, size, bold, h, v, AFormat.Alignment.WrapText, rotation},
                       font.Underline, color);
    return;
  }
  if (!AFormat.Alignment.WrapText || rotation != 0)
    PaintRunsOneLine(ACanvas, runs, AFormat, theme, inner, h, v, rtlText);
  else PaintWrappedRichText(ACanvas, runs, AFormat, theme, inner, h, v);
}

// Covers the grid lines of neighbouring cells where a text reaches over them, then puts the
// neighbours' own fills back. It has to run before the text is painted, since its opaque fills
// would otherwise hide the text.
void PaintOverflowBackground(const TCellPaintContext& AContext, const TCellFormat& AFormat, int32_t ACol, int32_t ARow,
                             int32_t ASpanCols, const TGridRect& ACell, const TGridRect& AText,
                             const TGridRect* ALayout) {
  // A text area that matches the cell to within half a pixel means there is no overflow and
  // nothing to cover.
  if (std::fabs(AText.Left - ACell.Left) <= 0.5f && std::fabs(AText.Right - ACell.Right) <= 0.5f) return;
  const TCellAlignmentInfo& a = AFormat.Alignment;
  // Text shrunk to fit a run of centred-across cells still covers their grid lines.
  const bool acrossFormat = a.Horizontal == haCenterContinuous && ALayout;
  if (a.WrapText || (a.ShrinkToFit && !acrossFormat) || a.TextRotation != 0) return;
  IGridCanvas* c = AContext.Canvas;
  const TCellAddress address = TCellAddress::Create(ACol, ARow);
  const std::u16string text = AContext.Sheet.GetDisplayText(address, AContext.Styles);
  if (text.empty()) return;
  const TCell cell = AContext.Sheet.GetCell(address);
  const int32_t h = ResolveCanvasHAlign(AFormat, text, CellIsNumeric(cell));
  const bool across = h == 1 && acrossFormat;
  // Centred text is handled here when it is centred across a run of cells; plain centred text
  // leaves the lines as they are.
  if (h == 1 && !across) return;
  const TCellFontInfo& font = AFormat.Font;
  float width = 0;
  if (!cell.RichText.empty()) {
    for (const TRichTextRun& run : cell.RichText) {
      const TCellFontInfo f = RunFont(run.Font, font, 11.0f);
      width += c->TextWidth(run.Text, f.Name, EffectiveRunFontSize(f), f.Bold);
    }
  } else {
    width = c->TextWidth(text, font.Name, font.Size > 0 ? font.Size : 11.0f, font.Bold);
  }
  const bool rtlOrder = ResolveReadingOrder(text, a.ReadingOrder) == roRTL;
  const TPadding pad =
      CellPadding(c, AContext.Sheet, AFormat, ACol, ARow, h, rtlOrder, static_cast<float>(AContext.DPI));
  // Padding counts as covered width, so the cleared stretch ends a little past the glyphs and not
  // right against them.
  width += pad.Left + pad.Right;
  if (width < 1) return;
  float from, to;
  // From and to bound the text on the screen, limited to the area it may use. A left-aligned text
  // of 80 pixels in a cell from 100 to 150 gives 100 to 180, so 30 pixels beyond the cell are to
  // be cleared.
  if (across) {
    const float centre = (ALayout->Left + ALayout->Right) / 2;
    from = std::max(centre - width / 2, AText.Left);
    to = std::min(centre + width / 2, AText.Right);
  } else if (h == 2) {
    from = std::max(ACell.Right - width, AText.Left);
    to = ACell.Right;
  } else {
    from = ACell.Left;
    to = std::min(ACell.Left + width, AText.Right);
  }
  if (!(from < ACell.Left - 0.5f) && !(to > ACell.Right + 0.5f)) return;
  // One pixel is left at the top and bottom so that the row's horizontal grid lines survive.
  const float top = ACell.Top + 1, bottom = ACell.Bottom - 1;
  if (bottom - top < 0.5f) return;
  const bool filled = AFormat.Fill.PatternType != 0;
  // Text centred across a run may begin or end well away from its own cell: only what it covers.
  if (to > ACell.Right + 0.5f) {
    // An unfilled cell gives up the last pixel inside its edge, because its own grid line stands
    // there. A filled cell keeps its whole area, or a strip of its fill would be wiped out.
    const float start = std::max(from, filled ? ACell.Right : ACell.Right - 1);
    if (to - start >= 0.5f) c->FillRect(start, top, to, bottom, AContext.SheetBackground);
  }
  if (from < ACell.Left - 0.5f) {
    const float end = std::min(to, filled ? ACell.Left : ACell.Left + 1);
    if (end - from >= 0.5f) c->FillRect(from, top, end, bottom, AContext.SheetBackground);
  }
  // Neighbours with a fill of their own keep it under the text.
  const TGridViewport& vp = AContext.Controller.Viewport();
  if (across) {
    // The run's columns lie side by side from its owner, as its layout was made.
    const TCenterAcrossRun run = FindCenterAcrossRun(AContext.Sheet, AContext.Styles, ACol, ARow);
    const bool rtl = AContext.Pane.RightToLeft;
    // In a right-to-left pane the owner column is the rightmost, so the walk starts at the right
    // edge and x decreases.
    float x = rtl ? ALayout->Right : ALayout->Left;
    // If the run found belongs to another column, the condition fails at once and no fill is
    // restored.
    for (int32_t n = ACol; run.Owner == ACol && n <= run.Last; ++n) {
      const float w = static_cast<float>(std::max(0, vp.GetColWidth(n, &AContext.Sheet)));
      const float l = std::max(rtl ? x - w : x, from), r = std::min(rtl ? x : x + w, to);
      // Has to come before the skip below, so that the owner and columns outside the text still
      // move x on to the next one.
      x += rtl ? -w : w;
      if (n == ACol || r - l < 0.5f) continue;
      const TCellFormat nf = AContext.Sheet.ResolveFormat(TCellAddress::Create(n, ARow), AContext.Styles);
      if (nf.Fill.PatternType != 0)
        c->FillRect(l, top, r, bottom, ToCanvasColor(ResolveColor(nf.Fill.ForegroundColor, AContext.Theme)));
    }
    return;
  }
  // Columns merged into the cell are its own, so the walk to the right starts after them. The sum
  // is taken in 64 bits and capped at MaxColumns, so a huge span cannot overflow.
  const int32_t lastOwn =
      static_cast<int32_t>(std::min<int64_t>(int64_t(ACol) + std::max(1, ASpanCols) - 1, MaxColumns));
  // Repaints the covered part of one neighbour if that has a fill. The result tells whether the
  // column met the text by at least half a pixel, which is what keeps the walk going.
  auto refill = [&](int32_t ANeighbour) {
    const TGridRect r = vp.GetCellRect(ANeighbour, ARow, &AContext.Sheet);
    const float l = std::max(r.Left, from), rr = std::min(r.Right, to);
    if (rr - l < 0.5f) return false;
    const TCellFormat nf = AContext.Sheet.ResolveFormat(TCellAddress::Create(ANeighbour, ARow), AContext.Styles);
    if (nf.Fill.PatternType != 0)
      c->FillRect(l, top, rr, bottom, ToCanvasColor(ResolveColor(nf.Fill.ForegroundColor, AContext.Theme)));
    return true;
  };
  // Walk outward on both sides while the columns still meet the span.
  for (int32_t n = lastOwn + 1; n <= MaxColumns && refill(n); ++n) {
  }
  for (int32_t n = ACol - 1; n >= 1 && refill(n); --n) {
  }
}

void PaintSingleCell(const TCellPaintContext& AContext, int32_t ACol, int32_t ARow) {
  int32_t col = ACol, row = ARow;
  // A cell inside a merged area stands for the whole area, so painting any part of it paints the
  // anchor's content over the full rectangle.
  AContext.Controller.ResolveMergeAnchor(col, row);
  const TGridRect r = AContext.Clamp(AContext.Controller.GetMergedCellRect(col, row), col, row);
  if (!GridRectPaintable(r, AContext.Clip)) return;
  IGridCanvas* c = AContext.Canvas;
  const TCellAddress address = TCellAddress::Create(col, row);
  const TCellFormat format = AContext.Sheet.ResolveFormat(address, AContext.Styles);
  const uint32_t F = ToCanvasColor(ResolveColor(format.Fill.ForegroundColor, AContext.Theme));
  const uint32_t G = ToCanvasColor(ResolveColor(format.Fill.BackgroundColor, AContext.Theme));
  const float L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  const float width = R - L, height = B - T;
  int32_t pattern = format.Fill.PatternType;
  // Patterns 10 to 13 become 6 to 9 in the same order: horizontal, vertical and the two diagonals.
  if (pattern >= 10 && pattern <= 13) pattern -= 4;  // the heavy lines draw like the light ones
  const bool grid = pattern == 14 || pattern == 16;
  // Patterns cost per pixel of the cell, and a merged cell may reach far past the screen: only
  // the lines and dots that meet the clip are drawn, keeping the pattern's phase.
  TGridRect bounds = TGridRect::Create(std::max(L, AContext.Clip.Left), std::max(T, AContext.Clip.Top),
                                       std::min(R, AContext.Clip.Right), std::min(B, AContext.Clip.Bottom));
  if (auto* cb = dynamic_cast<IGridClipBounds*>(c)) {
    TGridRect clip;
    // The canvas's own clip can narrow the bounds further. If it reports none, the bounds from the
    // context stand.
    if (cb->GetClipBounds(clip))
      bounds = TGridRect::Create(std::max(bounds.Left, clip.Left), std::max(bounds.Top, clip.Top),
                                 std::min(bounds.Right, clip.Right), std::min(bounds.Bottom, clip.Bottom));
  }
  // The first of AStart, AStart + 4, ... that is not below AMin - 4.
  auto first = [](float AStart, float AMin) {
    // Whole steps of 4 are skipped, so the lines stay where they would be if drawn from the start.
    // From 0 with AMin 1003 the result is 996, slightly before the visible part, and the loop goes
    // on from there.
    return AMin - 4 > AStart ? AStart + std::floor((AMin - 4 - AStart) / 4) * 4 : AStart;
  };
  // A negative pattern type marks a gradient. It is drawn as about twelve flat bands, each at
  // least one pixel thick. With a width of 120 the bands are 10 wide and the last one starts at
  // 110, a blend of 0.92, so the end colour itself is not quite reached.
  if (pattern < 0) {
    const int32_t angle = format.Fill.GradientAngle;
    if (angle >= 45 && angle <= 134) {
      const float step = std::max(1.0f, width / 12);
      for (float x = L; x < R; x += step)
        c->FillRect(x, T, std::min(x + step, R), B, BlendColor(F, G, (x - L) / std::max(1.0f, width)));
    } else {
      const float step = std::max(1.0f, height / 12);
      for (float y = T; y < B; y += step)
        c->FillRect(L, y, R, std::min(y + step, B), BlendColor(F, G, (y - T) / std::max(1.0f, height)));
    }
  } else if (pattern == 1) {
    c->FillRect(L, T, R, B, F);
  } else if (pattern == 0) {
    // Table banding is a background for cells without a fill of their own; an explicit pattern
    // takes precedence. Grid lines appear when neither colours the cell.
    const TTableBand band = TableBandFill(AContext.Sheet, AContext.Theme, col, row);
    if (band.HasColor) {
      c->FillRect(L, T, R, B, band.Color);
    } else {
      c->FillRect(L, T, R, B, AContext.SheetBackground);
      if (AContext.Sheet.ShowGridLines()) c->DrawRect(L, T, R, B, AContext.GridLineColor, 1.0f);
    }
  } else {
    c->FillRect(L, T, R, B, G);
    if (grid) {
      for (float y = first(T, bounds.Top); y < B && y <= bounds.Bottom; y += 4) c->DrawLine(L, y, R, y, F, 1);
      for (float x = first(L, bounds.Left); x < R && x <= bounds.Right; x += 4) c->DrawLine(x, T, x, B, F, 1);
    } else if (pattern == 6) {
      for (float y = first(T, bounds.Top); y < B && y <= bounds.Bottom; y += 4) c->DrawLine(L, y, R, y, F, 1);
    } else if (pattern == 7) {
      for (float x = first(L, bounds.Left); x < R && x <= bounds.Right; x += 4) c->DrawLine(x, T, x, B, F, 1);
    } else if (pattern == 8) {
      // Points of the line through (x, T) satisfy px - py = x - T.
      for (float x = first(L - height, T + bounds.Left - bounds.Bottom); x < R && x <= T + bounds.Right - bounds.Top;
           x += 4)
        c->DrawLine(x, T, x + height, B, F, 1);
    } else if (pattern == 9) {
      // Points of the line through (x, B) satisfy px + py = x + B.
      for (float x = first(L - height, bounds.Left + bounds.Top - B); x < R && x <= bounds.Right + bounds.Bottom - B;
           x += 4)
        c->DrawLine(x, B, x + height, T, F, 1);
    } else {
      for (float y = first(T, bounds.Top); y < B && y <= bounds.Bottom; y += 4) {
        // Whether a row of dots is shifted by 2 depends on its distance from the cell's top and
        // not on a count of drawn rows, so the stagger stays put when the first rows are skipped.
        // At 996 pixels down it is row 249, an odd one.
        const bool odd = static_cast<int64_t>(std::lround((y - T) / 4)) % 2 != 0;
        for (float x = first(L + (odd ? 2.0f : 0.0f), bounds.Left); x < R && x <= bounds.Right; x += 4)
          c->FillRect(x, y, std::min(x + 1.5f, R), std::min(y + 1.5f, B), F);
      }
    }
  }
  // From here on everything lies over the fill, so the order is the stacking order: borders,
  // comment marker, sparkline and last the text.
  PaintCellBorders(AContext, format, col, row, r, true);
  PaintCommentMarker(AContext, col, row, r);
  if (TCellStore::TEntryPtr e = AContext.Sheet.Cells().Find(address.Packed()))
    if (const TCellStore::TSideRecord* side = e->Side(); side && side->Sparkline().Kind != spkNone)
      PaintSparkline(c, side->Sparkline(), r);
  const std::u16string text = AContext.Sheet.GetDisplayText(address, AContext.Styles);
  const TCell cell = AContext.Sheet.GetCell(address);
  // Both must be empty to stop here, as rich text is painted from its runs and not from the
  // display text.
  if (text.empty() && cell.RichText.empty()) return;
  int32_t spanCols = 1, spanRows = 1;
  // An unmerged cell is treated as a span of one by one, whatever the failed lookup left in the
  // variables.
  if (!AContext.Sheet.GetMergeSpan(col, row, spanCols, spanRows)) spanCols = spanRows = 1;
  // The text layout gets the full merged rectangle, while the fill used the clamped one. Centred
  // or right-aligned text thus keeps its place when part of a merged cell is out of view.
  TCellPaintInfo info{col,
                      row,
                      std::max(1, spanCols),
                      std::max(1, spanRows),
                      AContext.Controller.GetMergedCellRect(col, row),
                      spanCols > 1 || spanRows > 1,
                      false};
  TGridRect textRect, layout;
  // The text area can differ from the cell's rectangle, so it needs its own test against the clip.
  if (!CellTextRect(AContext, info, format, cell, text, textRect, &layout) || !textRect.Intersects(AContext.Clip))
    return;
  PaintCellTextInto(AContext, info, format, r, textRect, cell, text, &layout);
}

}  // namespace Quadrivon
