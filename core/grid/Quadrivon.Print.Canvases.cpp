// The print wrappers: move, scale, or scale only the text of everything painted through them.
#include <vector>

#include "Quadrivon.Print.Engine.hpp"

namespace Quadrivon {

namespace {

// Builds a new array and leaves the caller's points untouched. Passed straight into a call, the
// temporary lives until that call returns, which is as long as a span made from it may be used.
std::vector<float> Mapped(std::span<const float> AValues, double AScale, double AOffset) {
  std::vector<float> out(AValues.size());
  for (size_t i = 0; i < AValues.size(); ++i) out[i] = static_cast<float>(AValues[i] * AScale + AOffset);
  return out;
}

// Multiplies in double and rounds to float once, at the end.
float S(double AValue, double AScale) { return static_cast<float>(AValue * AScale); }

}  // namespace

// ---- TOffsetGridCanvas ----

void TOffsetGridCanvas::FillRect(float L, float T, float R, float B, uint32_t C) {
  // Both edges of an axis move by the same amount, so the size is kept: with offsets 10 and 20, a
  // rectangle 0, 0, 5, 5 becomes 10, 20, 15, 25.
  FInner->FillRect(L + FOX, T + FOY, R + FOX, B + FOY, C);
}
void TOffsetGridCanvas::FillRectAlpha(float L, float T, float R, float B, uint32_t C, uint8_t A) {
  FInner->FillRectAlpha(L + FOX, T + FOY, R + FOX, B + FOY, C, A);
}
// The end points move, but the line width is a length and passes through unchanged.
void TOffsetGridCanvas::DrawLine(float X1, float Y1, float X2, float Y2, uint32_t C, float W) {
  FInner->DrawLine(X1 + FOX, Y1 + FOY, X2 + FOX, Y2 + FOY, C, W);
}
// Moves the text box alone; font size, alignment, wrapping and rotation are independent of where
// the box lies.
void TOffsetGridCanvas::DrawText(std::u16string_view AText, float L, float T, float R, float B, uint32_t C,
                                 std::u16string_view F, float Sz, bool Bo, bool It, int32_t H, int32_t V, bool Wr,
                                 int32_t Rot, bool RTL, uint8_t A) {
  FInner->DrawText(AText, L + FOX, T + FOY, R + FOX, B + FOY, C, F, Sz, Bo, It, H, V, Wr, Rot, RTL, A);
}
void TOffsetGridCanvas::DrawTextOutlined(std::u16string_view AText, float L, float T, float R, float B, uint32_t FC,
                                         uint32_t OC, float OW, std::u16string_view F, float Sz, bool Bo, bool It,
                                         int32_t H, int32_t V, int32_t P, uint32_t BC) {
  FInner->DrawTextOutlined(AText, L + FOX, T + FOY, R + FOX, B + FOY, FC, OC, OW, F, Sz, Bo, It, H, V, P, BC);
}
// CL, CT, CR and CB are positions like X and Y and must move with them, or the limits would stay
// behind at the unshifted place.
void TOffsetGridCanvas::DrawTextBaseline(std::u16string_view AText, float X, float Y, uint32_t C, std::u16string_view F,
                                         float Sz, bool Bo, bool It, float CL, float CT, float CR, float CB, bool RTL) {
  FInner->DrawTextBaseline(AText, X + FOX, Y + FOY, C, F, Sz, Bo, It, CL + FOX, CT + FOY, CR + FOX, CB + FOY, RTL);
}
void TOffsetGridCanvas::DrawRect(float L, float T, float R, float B, uint32_t C, float W) {
  FInner->DrawRect(L + FOX, T + FOY, R + FOX, B + FOY, C, W);
}
// The image bytes are handed on as a view, without a copy; only the target rectangle changes.
void TOffsetGridCanvas::DrawBitmap(std::span<const uint8_t> Bytes, float L, float T, float R, float B, int32_t Rot,
                                   uint8_t O) {
  FInner->DrawBitmap(Bytes, L + FOX, T + FOY, R + FOX, B + FOY, Rot, O);
}
// Scale 1 turns Mapped into a pure shift, with the horizontal offset for Xs and the vertical one
// for Ys.
void TOffsetGridCanvas::FillPolygon(std::span<const float> Xs, std::span<const float> Ys, uint32_t C) {
  FInner->FillPolygon(Mapped(Xs, 1, FOX), Mapped(Ys, 1, FOY), C);
}
void TOffsetGridCanvas::StrokePolygon(std::span<const float> Xs, std::span<const float> Ys, uint32_t C, float W) {
  FInner->StrokePolygon(Mapped(Xs, 1, FOX), Mapped(Ys, 1, FOY), C, W);
}
// The corner radius is a length, so it takes no offset.
void TOffsetGridCanvas::FillRoundRect(float L, float T, float R, float B, float Rad, uint32_t C) {
  FInner->FillRoundRect(L + FOX, T + FOY, R + FOX, B + FOY, Rad, C);
}
void TOffsetGridCanvas::StrokeRoundRect(float L, float T, float R, float B, float Rad, uint32_t C, float W) {
  FInner->StrokeRoundRect(L + FOX, T + FOY, R + FOX, B + FOY, Rad, C, W);
}
void TOffsetGridCanvas::DrawEllipse(float L, float T, float R, float B, uint32_t C, float W) {
  FInner->DrawEllipse(L + FOX, T + FOY, R + FOX, B + FOY, C, W);
}
void TOffsetGridCanvas::FillEllipse(float L, float T, float R, float B, uint32_t C) {
  FInner->FillEllipse(L + FOX, T + FOY, R + FOX, B + FOY, C);
}
// The points are shifted into temporary arrays, while pen width, alpha and blend mode reach the
// inner canvas as given.
void TOffsetGridCanvas::DrawPolyline(std::span<const float> Xs, std::span<const float> Ys, uint32_t C, float W,
                                     uint8_t A, TInkBlendMode M) {
  FInner->DrawPolyline(Mapped(Xs, 1, FOX), Mapped(Ys, 1, FOY), C, W, A, M);
}
// Measuring does not depend on position, so the text measurements below go to the inner canvas
// with their arguments unchanged.
float TOffsetGridCanvas::TextWidth(std::u16string_view AText, std::u16string_view F, float Sz, bool Bo) {
  return FInner->TextWidth(AText, F, Sz, Bo);
}
float TOffsetGridCanvas::TextHeight(std::u16string_view F, float Sz, bool Bo) { return FInner->TextHeight(F, Sz, Bo); }
void TOffsetGridCanvas::TextMetrics(std::u16string_view F, float Sz, bool Bo, float& A, float& D) {
  FInner->TextMetrics(F, Sz, Bo, A, D);
}
float TOffsetGridCanvas::TextCapHeight(std::u16string_view F, float Sz, bool Bo) {
  return FInner->TextCapHeight(F, Sz, Bo);
}
// The clip is shifted like the drawing calls. Passed on unshifted, it would cut off content that
// has moved out of the old area.
void TOffsetGridCanvas::PushClip(float L, float T, float R, float B) {
  FInner->PushClip(L + FOX, T + FOY, R + FOX, B + FOY);
}
// One pop for one push keeps the inner canvas's clip nesting in step with the caller's.
void TOffsetGridCanvas::PopClip() { FInner->PopClip(); }

// ---- TScaleGridCanvas ----

void TScaleGridCanvas::FillRect(float L, float T, float R, float B, uint32_t C) {
  // Scales about the origin, so position and size change together: at 0.5 the rectangle 10, 20,
  // 30, 40 becomes 5, 10, 15, 20.
  FInner->FillRect(S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale), C);
}
// Opacity is not a length and keeps its value, unlike the four edges.
void TScaleGridCanvas::FillRectAlpha(float L, float T, float R, float B, uint32_t C, uint8_t A) {
  FInner->FillRectAlpha(S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale), C, A);
}
// Line width shrinks or grows with the geometry: width 1 at scale 0.5 is passed on as 0.5, with no
// minimum applied here.
void TScaleGridCanvas::DrawLine(float X1, float Y1, float X2, float Y2, uint32_t C, float W) {
  FInner->DrawLine(S(X1, FScale), S(Y1, FScale), S(X2, FScale), S(Y2, FScale), C, S(W, FScale));
}
// Box and font size take the same factor, so the text keeps its proportion to the box. Rotation
// and the alignment codes are not lengths and stay as they are.
void TScaleGridCanvas::DrawText(std::u16string_view AText, float L, float T, float R, float B, uint32_t C,
                                std::u16string_view F, float Sz, bool Bo, bool It, int32_t H, int32_t V, bool Wr,
                                int32_t Rot, bool RTL, uint8_t A) {
  FInner->DrawText(AText, S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale), C, F, S(Sz, FScale), Bo, It, H, V, Wr,
                   Rot, RTL, A);
}
// The outline width OW is scaled as well; left alone, the outline would look too heavy on reduced
// text.
void TScaleGridCanvas::DrawTextOutlined(std::u16string_view AText, float L, float T, float R, float B, uint32_t FC,
                                        uint32_t OC, float OW, std::u16string_view F, float Sz, bool Bo, bool It,
                                        int32_t H, int32_t V, int32_t P, uint32_t BC) {
  FInner->DrawTextOutlined(AText, S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale), FC, OC, S(OW, FScale), F,
                           S(Sz, FScale), Bo, It, H, V, P, BC);
}
// The anchor point, the font size and the four limits take the same factor, which keeps the limits
// in place around the text.
void TScaleGridCanvas::DrawTextBaseline(std::u16string_view AText, float X, float Y, uint32_t C, std::u16string_view F,
                                        float Sz, bool Bo, bool It, float CL, float CT, float CR, float CB, bool RTL) {
  FInner->DrawTextBaseline(AText, S(X, FScale), S(Y, FScale), C, F, S(Sz, FScale), Bo, It, S(CL, FScale), S(CT, FScale),
                           S(CR, FScale), S(CB, FScale), RTL);
}
void TScaleGridCanvas::DrawRect(float L, float T, float R, float B, uint32_t C, float W) {
  FInner->DrawRect(S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale), C, S(W, FScale));
}
// Scaling the target rectangle is enough to resize the image; the encoded bytes are not touched.
void TScaleGridCanvas::DrawBitmap(std::span<const uint8_t> Bytes, float L, float T, float R, float B, int32_t Rot,
                                  uint8_t O) {
  FInner->DrawBitmap(Bytes, S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale), Rot, O);
}
// Offset 0 turns Mapped into a pure scaling about the origin.
void TScaleGridCanvas::FillPolygon(std::span<const float> Xs, std::span<const float> Ys, uint32_t C) {
  FInner->FillPolygon(Mapped(Xs, FScale, 0), Mapped(Ys, FScale, 0), C);
}
// Outline points and stroke width are scaled together, the points through temporary arrays and the
// width through S.
void TScaleGridCanvas::StrokePolygon(std::span<const float> Xs, std::span<const float> Ys, uint32_t C, float W) {
  FInner->StrokePolygon(Mapped(Xs, FScale, 0), Mapped(Ys, FScale, 0), C, S(W, FScale));
}
// The radius follows the rectangle, so the corners keep their shape: radius 8 at scale 0.5 becomes
// 4.
void TScaleGridCanvas::FillRoundRect(float L, float T, float R, float B, float Rad, uint32_t C) {
  FInner->FillRoundRect(S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale), S(Rad, FScale), C);
}
void TScaleGridCanvas::StrokeRoundRect(float L, float T, float R, float B, float Rad, uint32_t C, float W) {
  FInner->StrokeRoundRect(S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale), S(Rad, FScale), C, S(W, FScale));
}
void TScaleGridCanvas::DrawEllipse(float L, float T, float R, float B, uint32_t C, float W) {
  FInner->DrawEllipse(S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale), C, S(W, FScale));
}
void TScaleGridCanvas::FillEllipse(float L, float T, float R, float B, uint32_t C) {
  FInner->FillEllipse(S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale), C);
}
// The pen is scaled with the points, so ink keeps its thickness relative to the drawing; alpha and
// blend mode do not change.
void TScaleGridCanvas::DrawPolyline(std::span<const float> Xs, std::span<const float> Ys, uint32_t C, float W,
                                    uint8_t A, TInkBlendMode M) {
  FInner->DrawPolyline(Mapped(Xs, FScale, 0), Mapped(Ys, FScale, 0), C, S(W, FScale), A, M);
}
// Measured at the unscaled size on purpose: the caller lays out in its own coordinates, and the
// drawing calls then scale the box and the font together. Scaling here as well would apply the
// factor twice.
float TScaleGridCanvas::TextWidth(std::u16string_view AText, std::u16string_view F, float Sz, bool Bo) {
  return FInner->TextWidth(AText, F, Sz, Bo);
}
float TScaleGridCanvas::TextHeight(std::u16string_view F, float Sz, bool Bo) { return FInner->TextHeight(F, Sz, Bo); }
// A and D come back in the caller's unscaled units, in line with TextWidth and TextHeight.
void TScaleGridCanvas::TextMetrics(std::u16string_view F, float Sz, bool Bo, float& A, float& D) {
  FInner->TextMetrics(F, Sz, Bo, A, D);
}
float TScaleGridCanvas::TextCapHeight(std::u16string_view F, float Sz, bool Bo) {
  return FInner->TextCapHeight(F, Sz, Bo);
}
// The clip takes the same factor as the drawing calls, so it encloses the same content after
// scaling.
void TScaleGridCanvas::PushClip(float L, float T, float R, float B) {
  FInner->PushClip(S(L, FScale), S(T, FScale), S(R, FScale), S(B, FScale));
}
void TScaleGridCanvas::PopClip() { FInner->PopClip(); }

// ---- TFontScaleGridCanvas ----

void TFontScaleGridCanvas::FillRect(float L, float T, float R, float B, uint32_t C) { FInner->FillRect(L, T, R, B, C); }
// Geometry passes through untouched in this wrapper; the factor is applied to font sizes and to
// the width of text outlines.
void TFontScaleGridCanvas::FillRectAlpha(float L, float T, float R, float B, uint32_t C, uint8_t A) {
  FInner->FillRectAlpha(L, T, R, B, C, A);
}
// Line widths stay as given, unlike in TScaleGridCanvas, where they follow the scale.
void TFontScaleGridCanvas::DrawLine(float X1, float Y1, float X2, float Y2, uint32_t C, float W) {
  FInner->DrawLine(X1, Y1, X2, Y2, C, W);
}
// Only the font size changes, so a 10-unit font at 0.8 is drawn at 8 inside the same box.
// Alignment and wrapping then work with the smaller text in the full box.
void TFontScaleGridCanvas::DrawText(std::u16string_view AText, float L, float T, float R, float B, uint32_t C,
                                    std::u16string_view F, float Sz, bool Bo, bool It, int32_t H, int32_t V, bool Wr,
                                    int32_t Rot, bool RTL, uint8_t A) {
  FInner->DrawText(AText, L, T, R, B, C, F, S(Sz, FScale), Bo, It, H, V, Wr, Rot, RTL, A);
}
// The outline belongs to the glyphs, so its width is scaled with the font size while the box
// stays.
void TFontScaleGridCanvas::DrawTextOutlined(std::u16string_view AText, float L, float T, float R, float B, uint32_t FC,
                                            uint32_t OC, float OW, std::u16string_view F, float Sz, bool Bo, bool It,
                                            int32_t H, int32_t V, int32_t P, uint32_t BC) {
  FInner->DrawTextOutlined(AText, L, T, R, B, FC, OC, S(OW, FScale), F, S(Sz, FScale), Bo, It, H, V, P, BC);
}
// The baseline point and the limits keep their place; the text grows or shrinks from that point.
void TFontScaleGridCanvas::DrawTextBaseline(std::u16string_view AText, float X, float Y, uint32_t C,
                                            std::u16string_view F, float Sz, bool Bo, bool It, float CL, float CT,
                                            float CR, float CB, bool RTL) {
  FInner->DrawTextBaseline(AText, X, Y, C, F, S(Sz, FScale), Bo, It, CL, CT, CR, CB, RTL);
}
void TFontScaleGridCanvas::DrawRect(float L, float T, float R, float B, uint32_t C, float W) {
  FInner->DrawRect(L, T, R, B, C, W);
}
void TFontScaleGridCanvas::DrawBitmap(std::span<const uint8_t> Bytes, float L, float T, float R, float B, int32_t Rot,
                                      uint8_t O) {
  FInner->DrawBitmap(Bytes, L, T, R, B, Rot, O);
}
// With no coordinates to change, the caller's spans are forwarded directly, without the copies
// Mapped would make.
void TFontScaleGridCanvas::FillPolygon(std::span<const float> Xs, std::span<const float> Ys, uint32_t C) {
  FInner->FillPolygon(Xs, Ys, C);
}
void TFontScaleGridCanvas::StrokePolygon(std::span<const float> Xs, std::span<const float> Ys, uint32_t C, float W) {
  FInner->StrokePolygon(Xs, Ys, C, W);
}
void TFontScaleGridCanvas::FillRoundRect(float L, float T, float R, float B, float Rad, uint32_t C) {
  FInner->FillRoundRect(L, T, R, B, Rad, C);
}
void TFontScaleGridCanvas::StrokeRoundRect(float L, float T, float R, float B, float Rad, uint32_t C, float W) {
  FInner->StrokeRoundRect(L, T, R, B, Rad, C, W);
}
void TFontScaleGridCanvas::DrawEllipse(float L, float T, float R, float B, uint32_t C, float W) {
  FInner->DrawEllipse(L, T, R, B, C, W);
}
void TFontScaleGridCanvas::FillEllipse(float L, float T, float R, float B, uint32_t C) {
  FInner->FillEllipse(L, T, R, B, C);
}
// Ink counts as geometry here: neither its points nor its pen width follow the font factor.
void TFontScaleGridCanvas::DrawPolyline(std::span<const float> Xs, std::span<const float> Ys, uint32_t C, float W,
                                        uint8_t A, TInkBlendMode M) {
  FInner->DrawPolyline(Xs, Ys, C, W, A, M);
}
// Measured at the scaled size, the reverse of TScaleGridCanvas: the boxes are not scaled here, so
// the caller needs the width the text will really take. At 0.8, a request for size 10 is measured
// at 8, the size DrawText passes on.
float TFontScaleGridCanvas::TextWidth(std::u16string_view AText, std::u16string_view F, float Sz, bool Bo) {
  return FInner->TextWidth(AText, F, S(Sz, FScale), Bo);
}
// Uses the same factor as TextWidth, so heights worked out by the caller match the text as drawn.
float TFontScaleGridCanvas::TextHeight(std::u16string_view F, float Sz, bool Bo) {
  return FInner->TextHeight(F, S(Sz, FScale), Bo);
}
// A and D describe the scaled font, so a baseline derived from them suits the size that
// DrawTextBaseline passes on.
void TFontScaleGridCanvas::TextMetrics(std::u16string_view F, float Sz, bool Bo, float& A, float& D) {
  FInner->TextMetrics(F, S(Sz, FScale), Bo, A, D);
}
float TFontScaleGridCanvas::TextCapHeight(std::u16string_view F, float Sz, bool Bo) {
  return FInner->TextCapHeight(F, S(Sz, FScale), Bo);
}
// Clips are geometry and pass through unscaled, matching the boxes drawn inside them.
void TFontScaleGridCanvas::PushClip(float L, float T, float R, float B) { FInner->PushClip(L, T, R, B); }
void TFontScaleGridCanvas::PopClip() { FInner->PopClip(); }

}  // namespace Quadrivon
