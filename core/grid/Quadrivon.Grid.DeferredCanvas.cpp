/*
 * Records drawing calls instead of painting them, so that a picture built once can be sent to a
 * real canvas later. Each drawing or clip method appends one fixed-size call record, and what
 * varies in length (texts with font names, point coordinates, image bytes) is copied into shared
 * buffers that the record refers to by offset and length. Replay walks the records in the order
 * they were added and issues the same calls on the target. Text measuring is not deferred: it goes
 * straight to the measuring canvas, because the code that draws needs the answer while it is still
 * recording.
 */
#include "Quadrivon.Grid.DeferredCanvas.hpp"

namespace Quadrivon {

namespace {
// One bit for each yes/no text attribute, so that they combine in a single byte; Flags sets the
// bits and Replay tests them.
constexpr uint8_t kBold = 1, kItalic = 2, kWrap = 4, kRTL = 8;

// Packs the attributes into one byte: bold with wrap gives 1 | 4 = 5. Text calls that have no wrap
// or right-to-left argument leave those bits at 0.
uint8_t Flags(bool ABold, bool AItalic, bool AWrap = false, bool ARTL = false) {
  return static_cast<uint8_t>((ABold ? kBold : 0) | (AItalic ? kItalic : 0) | (AWrap ? kWrap : 0) | (ARTL ? kRTL : 0));
}
}  // namespace

// The records and the three buffers must be emptied together, since the offsets in a record mean
// nothing once its buffer has been refilled from the start.
void TDeferredGridCanvas::Clear() {
  FCalls.clear();
  FTexts.clear();
  FPoints.clear();
  FBytes.clear();
}

// The returned reference is meant to be filled before the next Add, which may move the records
// when the list grows. The helpers KeepText and KeepPoints add to other buffers only, so a
// reference stays good across them.
TDeferredGridCanvas::TCall& TDeferredGridCanvas::Add(TOp AOp) {
  TCall& call = FCalls.emplace_back();
  call.Op = AOp;
  return call;
}

// Stores the text and then its font name back to back in one string. With an empty buffer, "Sum"
// in font "Mono" gives Text 0, length 3 and Font 3, length 4, and the next text starts at 7.
// Offsets are kept rather than views because the string may reallocate as it grows.
void TDeferredGridCanvas::KeepText(TCall& ACall, std::u16string_view AText, std::u16string_view AFont) {
  ACall.Text = static_cast<uint32_t>(FTexts.size());
  ACall.TextLength = static_cast<uint32_t>(AText.size());
  FTexts.append(AText);
  ACall.Font = static_cast<uint32_t>(FTexts.size());
  ACall.FontLength = static_cast<uint32_t>(AFont.size());
  FTexts.append(AFont);
}

// Stores all X values and then all Y values. Three points in an empty buffer take 0 to 2 for X and
// 3 to 5 for Y, with Data 0 and both counts 3. N[0] and N[1] are taken by the counts, so an
// operation with points has to put its own integers elsewhere.
void TDeferredGridCanvas::KeepPoints(TCall& ACall, std::span<const float> AXs, std::span<const float> AYs) {
  ACall.Data = static_cast<uint32_t>(FPoints.size());
  ACall.N[0] = static_cast<int32_t>(AXs.size());
  ACall.N[1] = static_cast<int32_t>(AYs.size());
  FPoints.insert(FPoints.end(), AXs.begin(), AXs.end());
  FPoints.insert(FPoints.end(), AYs.begin(), AYs.end());
}

// The view points into the shared string, so it holds only until the next text is recorded or
// Clear runs. An empty text gives an empty view, even when its offset equals the end of the
// buffer.
std::u16string_view TDeferredGridCanvas::TextOf(const TCall& ACall) const {
  return std::u16string_view(FTexts).substr(ACall.Text, ACall.TextLength);
}

std::u16string_view TDeferredGridCanvas::FontOf(const TCall& ACall) const {
  return std::u16string_view(FTexts).substr(ACall.Font, ACall.FontLength);
}

std::span<const float> TDeferredGridCanvas::XsOf(const TCall& ACall) const {
  return std::span<const float>(FPoints).subspan(ACall.Data, static_cast<size_t>(ACall.N[0]));
}

std::span<const float> TDeferredGridCanvas::YsOf(const TCall& ACall) const {
  // The Y values start right behind the X values of the same call, hence the offset by the X
  // count.
  return std::span<const float>(FPoints).subspan(ACall.Data + static_cast<size_t>(ACall.N[0]),
                                                 static_cast<size_t>(ACall.N[1]));
}

// V holds the floats of a call, C its colours and N its integers. What a slot means depends on the
// operation, so a change of layout here must be matched in the same case of Replay.
void TDeferredGridCanvas::FillRect(float L, float T, float R, float B, uint32_t AColor) {
  TCall& c = Add(TOp::FillRect);
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B;
  c.C[0] = AColor;
}

void TDeferredGridCanvas::FillRectAlpha(float L, float T, float R, float B, uint32_t AColor, uint8_t AAlpha) {
  TCall& c = Add(TOp::FillRectAlpha);
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B;
  c.C[0] = AColor;
  c.Alpha = AAlpha;
}

void TDeferredGridCanvas::DrawLine(float X1, float Y1, float X2, float Y2, uint32_t AColor, float AWidth) {
  TCall& c = Add(TOp::DrawLine);
  c.V[0] = X1, c.V[1] = Y1, c.V[2] = X2, c.V[3] = Y2, c.V[4] = AWidth;
  c.C[0] = AColor;
}

void TDeferredGridCanvas::DrawText(std::u16string_view AText, float L, float T, float R, float B, uint32_t AColor,
                                   std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                   int32_t AHAlign, int32_t AVAlign, bool AWrap, int32_t ARotation, bool ARTL,
                                   uint8_t AAlpha) {
  TCall& c = Add(TOp::DrawText);
  // The font size shares V with the rectangle and takes the first slot after it.
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B, c.V[4] = AFontSize;
  c.C[0] = AColor;
  c.N[0] = AHAlign, c.N[1] = AVAlign, c.N[2] = ARotation;
  c.Flags = Flags(ABold, AItalic, AWrap, ARTL);
  c.Alpha = AAlpha;
  KeepText(c, AText, AFontName);
}

void TDeferredGridCanvas::DrawTextOutlined(std::u16string_view AText, float L, float T, float R, float B,
                                           uint32_t AFillColor, uint32_t AOutlineColor, float AOutlineWidthPx,
                                           std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                           int32_t AHAlign, int32_t AVAlign, int32_t AFillPattern,
                                           uint32_t AFillBackColor) {
  TCall& c = Add(TOp::DrawTextOutlined);
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B, c.V[4] = AOutlineWidthPx, c.V[5] = AFontSize;
  c.C[0] = AFillColor, c.C[1] = AOutlineColor, c.C[2] = AFillBackColor;
  c.N[0] = AHAlign, c.N[1] = AVAlign, c.N[2] = AFillPattern;
  c.Flags = Flags(ABold, AItalic);
  KeepText(c, AText, AFontName);
}

void TDeferredGridCanvas::DrawTextBaseline(std::u16string_view AText, float AX, float ABaselineY, uint32_t AColor,
                                           std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                           float AClipLeft, float AClipTop, float AClipRight, float AClipBottom,
                                           bool ARTL) {
  TCall& c = Add(TOp::DrawTextBaseline);
  // The clip rectangle follows the two position values, which moves the font size to V[6], not
  // V[4] as in DrawText.
  c.V[0] = AX, c.V[1] = ABaselineY, c.V[2] = AClipLeft, c.V[3] = AClipTop, c.V[4] = AClipRight, c.V[5] = AClipBottom,
  c.V[6] = AFontSize;
  c.C[0] = AColor;
  c.Flags = Flags(ABold, AItalic, false, ARTL);
  KeepText(c, AText, AFontName);
}

void TDeferredGridCanvas::DrawRect(float L, float T, float R, float B, uint32_t AColor, float AWidth) {
  TCall& c = Add(TOp::DrawRect);
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B, c.V[4] = AWidth;
  c.C[0] = AColor;
}

void TDeferredGridCanvas::DrawBitmap(std::span<const uint8_t> ABytes, float L, float T, float R, float B,
                                     int32_t ARotation, uint8_t AOpacity) {
  TCall& c = Add(TOp::DrawBitmap);
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B;
  c.N[0] = ARotation;
  c.Alpha = AOpacity;
  // The image bytes are copied, so the caller may release its own buffer before the replay.
  c.Data = static_cast<uint32_t>(FBytes.size());
  c.DataLength = static_cast<uint32_t>(ABytes.size());
  FBytes.insert(FBytes.end(), ABytes.begin(), ABytes.end());
}

void TDeferredGridCanvas::FillPolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor) {
  TCall& c = Add(TOp::FillPolygon);
  c.C[0] = AColor;
  KeepPoints(c, AXs, AYs);
}

void TDeferredGridCanvas::StrokePolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor,
                                        float AWidth) {
  TCall& c = Add(TOp::StrokePolygon);
  c.C[0] = AColor;
  c.V[0] = AWidth;
  KeepPoints(c, AXs, AYs);
}

void TDeferredGridCanvas::FillRoundRect(float L, float T, float R, float B, float ARadius, uint32_t AColor) {
  TCall& c = Add(TOp::FillRoundRect);
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B, c.V[4] = ARadius;
  c.C[0] = AColor;
}

void TDeferredGridCanvas::StrokeRoundRect(float L, float T, float R, float B, float ARadius, uint32_t AColor,
                                          float AWidth) {
  TCall& c = Add(TOp::StrokeRoundRect);
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B, c.V[4] = ARadius, c.V[5] = AWidth;
  c.C[0] = AColor;
}

void TDeferredGridCanvas::DrawEllipse(float L, float T, float R, float B, uint32_t AColor, float AWidth) {
  TCall& c = Add(TOp::DrawEllipse);
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B, c.V[4] = AWidth;
  c.C[0] = AColor;
}

void TDeferredGridCanvas::FillEllipse(float L, float T, float R, float B, uint32_t AColor) {
  TCall& c = Add(TOp::FillEllipse);
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B;
  c.C[0] = AColor;
}

void TDeferredGridCanvas::DrawPolyline(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor,
                                       float AWidth, uint8_t AAlpha, TInkBlendMode ABlend) {
  TCall& c = Add(TOp::DrawPolyline);
  c.C[0] = AColor;
  c.V[0] = AWidth;
  c.Alpha = AAlpha;
  // The blend mode goes into N[2] because KeepPoints writes the point counts to N[0] and N[1].
  // Replay casts it back to the enum.
  c.N[2] = ABlend;
  KeepPoints(c, AXs, AYs);
}

// Measured at once by FMeasure, with nothing recorded. A layout computed from these numbers fits
// the replayed picture only as far as the target measures text the same way.
float TDeferredGridCanvas::TextWidth(std::u16string_view AText, std::u16string_view AFontName, float AFontSize,
                                     bool ABold) {
  return FMeasure->TextWidth(AText, AFontName, AFontSize, ABold);
}

float TDeferredGridCanvas::TextHeight(std::u16string_view AFontName, float AFontSize, bool ABold) {
  return FMeasure->TextHeight(AFontName, AFontSize, ABold);
}

void TDeferredGridCanvas::TextMetrics(std::u16string_view AFontName, float AFontSize, bool ABold, float& AAscent,
                                      float& ADescent) {
  FMeasure->TextMetrics(AFontName, AFontSize, ABold, AAscent, ADescent);
}

float TDeferredGridCanvas::TextCapHeight(std::u16string_view AFontName, float AFontSize, bool ABold) {
  return FMeasure->TextCapHeight(AFontName, AFontSize, ABold);
}

// Clips are recorded in sequence with the drawing, so on replay each one affects the same calls as
// it did when recorded. Pushes and pops are not matched up here; the caller has to balance them.
void TDeferredGridCanvas::PushClip(float L, float T, float R, float B) {
  TCall& c = Add(TOp::PushClip);
  c.V[0] = L, c.V[1] = T, c.V[2] = R, c.V[3] = B;
}

void TDeferredGridCanvas::PopClip() { Add(TOp::PopClip); }

// Leaves the recording unchanged, so it can be replayed again until Clear. The target must be
// another canvas, as recording into this one would grow the list being walked. Texts, points and
// bytes are passed as views into the buffers here, not as copies.
void TDeferredGridCanvas::Replay(IGridCanvas& ATarget) const {
  for (const TCall& c : FCalls) {
    const bool bold = (c.Flags & kBold) != 0, italic = (c.Flags & kItalic) != 0;
    switch (c.Op) {
      case TOp::FillRect: ATarget.FillRect(c.V[0], c.V[1], c.V[2], c.V[3], c.C[0]); break;
      case TOp::FillRectAlpha: ATarget.FillRectAlpha(c.V[0], c.V[1], c.V[2], c.V[3], c.C[0], c.Alpha); break;
      case TOp::DrawLine: ATarget.DrawLine(c.V[0], c.V[1], c.V[2], c.V[3], c.C[0], c.V[4]); break;
      case TOp::DrawText:
        // The arguments follow the order of the canvas method, not that of the slots: the size in
        // V[4] comes after the font, and the rotation in N[2] stands between the wrap and
        // right-to-left bits.
        ATarget.DrawText(TextOf(c), c.V[0], c.V[1], c.V[2], c.V[3], c.C[0], FontOf(c), c.V[4], bold, italic, c.N[0],
                         c.N[1], (c.Flags & kWrap) != 0, c.N[2], (c.Flags & kRTL) != 0, c.Alpha);
        break;
      case TOp::DrawTextOutlined:
        ATarget.DrawTextOutlined(TextOf(c), c.V[0], c.V[1], c.V[2], c.V[3], c.C[0], c.C[1], c.V[4], FontOf(c), c.V[5],
                                 bold, italic, c.N[0], c.N[1], c.N[2], c.C[2]);
        break;
      case TOp::DrawTextBaseline:
        ATarget.DrawTextBaseline(TextOf(c), c.V[0], c.V[1], c.C[0], FontOf(c), c.V[6], bold, italic, c.V[2], c.V[3],
                                 c.V[4], c.V[5], (c.Flags & kRTL) != 0);
        break;
      case TOp::DrawRect: ATarget.DrawRect(c.V[0], c.V[1], c.V[2], c.V[3], c.C[0], c.V[4]); break;
      case TOp::DrawBitmap:
        ATarget.DrawBitmap(std::span<const uint8_t>(FBytes).subspan(c.Data, c.DataLength), c.V[0], c.V[1], c.V[2],
                           c.V[3], c.N[0], c.Alpha);
        break;
      case TOp::FillPolygon: ATarget.FillPolygon(XsOf(c), YsOf(c), c.C[0]); break;
      case TOp::StrokePolygon: ATarget.StrokePolygon(XsOf(c), YsOf(c), c.C[0], c.V[0]); break;
      case TOp::FillRoundRect: ATarget.FillRoundRect(c.V[0], c.V[1], c.V[2], c.V[3], c.V[4], c.C[0]); break;
      case TOp::StrokeRoundRect: ATarget.StrokeRoundRect(c.V[0], c.V[1], c.V[2], c.V[3], c.V[4], c.C[0], c.V[5]); break;
      case TOp::DrawEllipse: ATarget.DrawEllipse(c.V[0], c.V[1], c.V[2], c.V[3], c.C[0], c.V[4]); break;
      case TOp::FillEllipse: ATarget.FillEllipse(c.V[0], c.V[1], c.V[2], c.V[3], c.C[0]); break;
      case TOp::DrawPolyline:
        ATarget.DrawPolyline(XsOf(c), YsOf(c), c.C[0], c.V[0], c.Alpha, static_cast<TInkBlendMode>(c.N[2]));
        break;
      case TOp::PushClip: ATarget.PushClip(c.V[0], c.V[1], c.V[2], c.V[3]); break;
      case TOp::PopClip: ATarget.PopClip(); break;
    }
  }
}

}  // namespace Quadrivon
