/*
 * Logs drawing calls as text and answers measurements from arithmetic on the font size. Each
 * drawing method chains its arguments through a TLine and moves the finished text into FLines,
 * which Log joins. The order of the chained calls is therefore the log format, and changing it
 * changes every text compared with the log. Clips are logged too, but they also live in a separate
 * stack, FClips, that answers GetClipBounds and is not touched when the lines are cleared.
 */
#include "Quadrivon.Grid.RecordingCanvas.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Builds one log line: the operation, then blank-separated arguments.
class TLine {
 public:
  explicit TLine(const char* AOperation) : FText(AOperation) {}

  TLine& Num(float AValue) { return Raw(Fixed(AValue)); }
  TLine& Rect(float ALeft, float ATop, float ARight, float ABottom) {
    return Num(ALeft).Num(ATop).Num(ARight).Num(ABottom);
  }
  // Takes the channels from the low byte upwards, so red comes first and the top byte is dropped:
  // 0x00FF8000 is written as #0080FF.
  TLine& Color(uint32_t AColor) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    char buffer[8] = {'#'};
    for (int i = 0; i < 3; ++i) {
      const uint32_t channel = (AColor >> (8 * i)) & 0xFF;
      buffer[1 + 2 * i] = Hex[channel >> 4];
      buffer[2 + 2 * i] = Hex[channel & 0xF];
    }
    // The length is passed explicitly because the buffer is not used as a terminated string: one
    // '#' and six digits.
    return Raw(std::string_view(buffer, 7));
  }
  // Escaping CR and LF keeps a multi-line text on one log line. Working byte by byte is sound
  // because in UTF-8 the escaped ASCII characters do not occur inside a longer sequence.
  TLine& Text(std::u16string_view AText) {
    std::string quoted = "\"";
    for (char c : Utf16ToUtf8(AText)) {
      switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\r': quoted += "\\r"; break;
        case '\n': quoted += "\\n"; break;
        default: quoted += c;
      }
    }
    return Raw(quoted + "\"");
  }
  TLine& Font(std::u16string_view AName, float ASize, bool ABold, bool AItalic) {
    Text(AName).Num(ASize);
    return Flag("b", ABold).Flag("i", AItalic);
  }
  // The int64_t parameter makes bools print as 0 or 1 and uint8_t values, such as alpha, as
  // numbers instead of characters.
  TLine& Flag(const char* AKey, int64_t AValue) { return Raw(std::string(AKey) + "=" + std::to_string(AValue)); }
  TLine& Width(float AWidth) { return Raw("w=" + Fixed(AWidth)); }
  // Writes the number of points first, then x and y in pairs: xs {0, 10} and ys {0, 5} give "n=2
  // 0.00 0.00 10.00 5.00". The shorter array sets the count.
  TLine& Points(std::span<const float> AXs, std::span<const float> AYs) {
    const size_t count = std::min(AXs.size(), AYs.size());
    Flag("n", static_cast<int64_t>(count));
    for (size_t i = 0; i < count; ++i) Num(AXs[i]).Num(AYs[i]);
    return *this;
  }
  // The other argument writers end up here, so the separating blank is added in one place and a
  // line has no trailing blank.
  TLine& Raw(std::string_view AText) {
    FText += ' ';
    FText += AText;
    return *this;
  }
  // Moves the text out, so it has to be the last call on a line.
  std::string Take() { return std::move(FText); }

 private:
  // Two decimals, correctly rounded (as "%.2f" gives them, without the C library's formatter).
  static std::string Fixed(float AValue) {
    // Fixed notation writes out every integer digit. The largest float needs 39 of them, plus a
    // sign, the point and two decimals, well within the buffer.
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(AValue), std::chars_format::fixed, 2);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("nan");
    // A tiny negative such as -0.001 rounds to "-0.00"; folding it into "0.00" keeps rounding
    // noise from changing the log.
    return text == "-0.00" ? "0.00" : text;
  }

  std::string FText;
};

}  // namespace

// Written as "at least 1, else 96", so that a NaN also falls back to 96.
TRecordingGridCanvas::TRecordingGridCanvas(float ADPI) : FDPI(ADPI >= 1 ? ADPI : 96.0f) {}

std::string TRecordingGridCanvas::Log() const {
  std::string log;
  for (const std::string& line : FLines) log += line + "\n";
  return log;
}

// A point is 1/72 inch: 12 points at 96 DPI are 16 pixels.
float TRecordingGridCanvas::FontPx(float AFontSize) const noexcept { return AFontSize * FDPI / 72.0f; }

void TRecordingGridCanvas::FillRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) {
  FLines.push_back(TLine("FillRect").Rect(ALeft, ATop, ARight, ABottom).Color(AColor).Take());
}

void TRecordingGridCanvas::FillRectAlpha(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor,
                                         uint8_t AAlpha) {
  FLines.push_back(TLine("FillRectAlpha").Rect(ALeft, ATop, ARight, ABottom).Color(AColor).Flag("a", AAlpha).Take());
}

void TRecordingGridCanvas::DrawLine(float AX1, float AY1, float AX2, float AY2, uint32_t AColor, float AWidth) {
  FLines.push_back(TLine("DrawLine").Rect(AX1, AY1, AX2, AY2).Color(AColor).Width(AWidth).Take());
}

void TRecordingGridCanvas::DrawText(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                                    uint32_t AColor, std::u16string_view AFontName, float AFontSize, bool ABold,
                                    bool AItalic, int32_t AHAlign, int32_t AVAlign, bool AWrap, int32_t ARotation,
                                    bool ARTL, uint8_t AAlpha) {
  TLine line("DrawText");
  line.Text(AText).Rect(ALeft, ATop, ARight, ABottom).Color(AColor).Font(AFontName, AFontSize, ABold, AItalic);
  line.Flag("h", AHAlign).Flag("v", AVAlign).Flag("wrap", AWrap).Flag("rot", ARotation).Flag("rtl", ARTL);
  FLines.push_back(line.Flag("a", AAlpha).Take());
}

void TRecordingGridCanvas::DrawTextOutlined(std::u16string_view AText, float ALeft, float ATop, float ARight,
                                            float ABottom, uint32_t AFillColor, uint32_t AOutlineColor,
                                            float AOutlineWidthPx, std::u16string_view AFontName, float AFontSize,
                                            bool ABold, bool AItalic, int32_t AHAlign, int32_t AVAlign,
                                            int32_t AFillPattern, uint32_t AFillBackColor) {
  // The fill colour comes before the outline colour; the pattern's back colour stands at the end,
  // after the pattern it belongs to.
  TLine line("DrawTextOutlined");
  line.Text(AText).Rect(ALeft, ATop, ARight, ABottom).Color(AFillColor).Color(AOutlineColor).Width(AOutlineWidthPx);
  line.Font(AFontName, AFontSize, ABold, AItalic).Flag("h", AHAlign).Flag("v", AVAlign);
  FLines.push_back(line.Flag("pattern", AFillPattern).Color(AFillBackColor).Take());
}

void TRecordingGridCanvas::DrawTextBaseline(std::u16string_view AText, float AX, float ABaselineY, uint32_t AColor,
                                            std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                            float AClipLeft, float AClipTop, float AClipRight, float AClipBottom,
                                            bool ARTL) {
  TLine line("DrawTextBaseline");
  line.Text(AText).Num(AX).Num(ABaselineY).Color(AColor).Font(AFontName, AFontSize, ABold, AItalic);
  // The clip belongs to this one call: it is logged after the word "clip" and not pushed onto
  // FClips.
  FLines.push_back(line.Raw("clip").Rect(AClipLeft, AClipTop, AClipRight, AClipBottom).Flag("rtl", ARTL).Take());
}

void TRecordingGridCanvas::DrawRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor,
                                    float AWidth) {
  FLines.push_back(TLine("DrawRect").Rect(ALeft, ATop, ARight, ABottom).Color(AColor).Width(AWidth).Take());
}

void TRecordingGridCanvas::DrawBitmap(std::span<const uint8_t> ABytes, float ALeft, float ATop, float ARight,
                                      float ABottom, int32_t ARotation, uint8_t AOpacity) {
  TLine line("DrawBitmap");
  // Logs the size of the picture data, not its content, so two pictures of equal length in the
  // same place give the same line.
  line.Flag("bytes", static_cast<int64_t>(ABytes.size())).Rect(ALeft, ATop, ARight, ABottom);
  FLines.push_back(line.Flag("rot", ARotation).Flag("a", AOpacity).Take());
}

void TRecordingGridCanvas::FillPolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor) {
  FLines.push_back(TLine("FillPolygon").Color(AColor).Points(AXs, AYs).Take());
}

void TRecordingGridCanvas::StrokePolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor,
                                         float AWidth) {
  FLines.push_back(TLine("StrokePolygon").Color(AColor).Width(AWidth).Points(AXs, AYs).Take());
}

void TRecordingGridCanvas::FillRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius,
                                         uint32_t AColor) {
  FLines.push_back(TLine("FillRoundRect").Rect(ALeft, ATop, ARight, ABottom).Num(ARadius).Color(AColor).Take());
}

void TRecordingGridCanvas::StrokeRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius,
                                           uint32_t AColor, float AWidth) {
  TLine line("StrokeRoundRect");
  FLines.push_back(line.Rect(ALeft, ATop, ARight, ABottom).Num(ARadius).Color(AColor).Width(AWidth).Take());
}

void TRecordingGridCanvas::DrawEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor,
                                       float AWidth) {
  FLines.push_back(TLine("DrawEllipse").Rect(ALeft, ATop, ARight, ABottom).Color(AColor).Width(AWidth).Take());
}

void TRecordingGridCanvas::FillEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) {
  FLines.push_back(TLine("FillEllipse").Rect(ALeft, ATop, ARight, ABottom).Color(AColor).Take());
}

void TRecordingGridCanvas::DrawPolyline(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor,
                                        float AWidth, uint8_t AAlpha, TInkBlendMode ABlend) {
  TLine line("DrawPolyline");
  // Any mode other than ibmMultiply is logged as "normal".
  line.Color(AColor).Width(AWidth).Flag("a", AAlpha).Raw(ABlend == ibmMultiply ? "multiply" : "normal");
  FLines.push_back(line.Points(AXs, AYs).Take());
}

// Counts UTF-16 units, so a surrogate pair advances twice and a line break counts like a letter.
// The font name has no effect. Three units at 12 points and 96 DPI are 24 pixels wide, or 26.4 in
// bold.
float TRecordingGridCanvas::TextWidth(std::u16string_view AText, std::u16string_view, float AFontSize, bool ABold) {
  return static_cast<float>(AText.size()) * FontPx(AFontSize) * (ABold ? BoldAdvanceEm : AdvanceEm);
}

// Larger than ascent plus descent: for a 16 pixel font this is 19.2, while TextMetrics adds up to
// 16.
float TRecordingGridCanvas::TextHeight(std::u16string_view, float AFontSize, bool) {
  return FontPx(AFontSize) * LineHeightEm;
}

// For a 16 pixel font the ascent is 12.8 and the descent 3.2.
void TRecordingGridCanvas::TextMetrics(std::u16string_view, float AFontSize, bool, float& AAscent, float& ADescent) {
  AAscent = FontPx(AFontSize) * AscentEm;
  ADescent = FontPx(AFontSize) * DescentEm;
}

float TRecordingGridCanvas::TextCapHeight(std::u16string_view, float AFontSize, bool) {
  return FontPx(AFontSize) * CapHeightEm;
}

// The log gets the rectangle as passed, the stack its intersection with the clip in force. Pushing
// (0, 0, 100, 100) and then (50, 50, 200, 200) leaves (50, 50, 100, 100) on top.
void TRecordingGridCanvas::PushClip(float ALeft, float ATop, float ARight, float ABottom) {
  FLines.push_back(TLine("PushClip").Rect(ALeft, ATop, ARight, ABottom).Take());
  TGridRect clip = TGridRect::Create(ALeft, ATop, ARight, ABottom);
  if (!FClips.empty()) {
    // This reference must not outlive the block, because the push_back below may reallocate
    // FClips.
    const TGridRect& outer = FClips.back();
    clip = TGridRect::Create(std::max(clip.Left, outer.Left), std::max(clip.Top, outer.Top),
                             std::min(clip.Right, outer.Right), std::min(clip.Bottom, outer.Bottom));
  }
  FClips.push_back(clip);
}

// An unmatched call is still logged, though it leaves the empty stack alone, so the imbalance
// shows in the log.
void TRecordingGridCanvas::PopClip() {
  FLines.emplace_back("PopClip");
  if (!FClips.empty()) FClips.pop_back();
}

// The top entry is already the intersection of all pushes, so no walk through the stack is needed.
// ARect is left untouched on false.
bool TRecordingGridCanvas::GetClipBounds(TGridRect& ARect) {
  if (FClips.empty()) return false;
  ARect = FClips.back();
  return true;
}

}  // namespace Quadrivon
