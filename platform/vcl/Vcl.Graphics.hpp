#pragma once
// The VCL drawing classes over Cairo: TFont, TPen, TBrush, TCanvas and TBitmap. TCanvas draws
// the way GDI does: aliased, on whole pixels, with exclusive right and bottom edges for fills
// (FillRect(0, 0, 10, 10) paints columns and rows 0 to 9), the last pixel of a line left out,
// fonts sized by a negative height (the em height in pixels), and device-context states that
// SaveDC and RestoreDC take and give back (the clip region among them).
//
// Text is measured and drawn through platform/text exactly as the core's canvases do it: light-
// hinted advances, every line shaped (HarfBuzz, FriBidi) with a fallback font for each character
// the font lacks, so that Arabic, Japanese and emoji show as they do in PNG and PDF exports.
//
// Colours are TColor, 0x00BBGGRR. Text is UTF-16.

#include <cairo.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vcl {

using TColor = uint32_t;

// A few named colours; the system ones are the light desktop's.
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGray = 0x808080;
constexpr TColor clBtnFace = 0xF0F0F0;
constexpr TColor clWindow = 0xFFFFFF;
constexpr TColor clWindowText = 0x000000;
constexpr TColor clGrayText = 0x6D6D6D;
constexpr TColor clHighlight = 0xD77800;
constexpr TColor clHighlightText = 0xFFFFFF;

// 64-bit multiply and divide, rounded to the nearest integer with halves away from zero; -1 when
// ADenominator is 0 or the result does not fit.
int32_t MulDiv(int32_t ANumber, int32_t ANumerator, int32_t ADenominator) noexcept;

struct TPoint {
  int32_t X = 0, Y = 0;
};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const noexcept { return Right - Left; }
  int32_t Height() const noexcept { return Bottom - Top; }
  bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
  bool Contains(TPoint P) const noexcept { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
};

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

enum TFontQuality : uint8_t { fqDefault = 0, fqNonAntialiased = 3, fqAntialiased = 4, fqClearTypeNatural = 6 };

class TFont {
 public:
  std::u16string Name = u"Segoe UI";
  int32_t Height = -12;  // negative: em height in pixels; positive: cell height in pixels
  TFontStyles Style = 0;
  TColor Color = 0;
  int32_t Orientation = 0;  // tenths of a degree, counter-clockwise
  TFontQuality Quality = fqDefault;
  int32_t PixelsPerInch = 96;
  // Above 0: the em height in pixels with its fraction, in place of Height, so that text on the
  // screen is laid out and drawn at the size the exports use (11 pt at 96 DPI is 14.67 px, where
  // a whole-pixel height would make every line 2 % wider). SetSize clears it; whoever sets it for
  // a drawing puts the font back afterwards.
  double ExactEm = 0;

  // Size in points at PixelsPerInch; setting it sets Height.
  int32_t Size() const noexcept;
  void SetSize(int32_t APoints) noexcept;
  void Assign(const TFont& ASource) { *this = ASource; }
  // The em height in pixels this font draws with (at least 1, at most 4096).
  double EmPixels() const;
};

enum TPenStyle : uint8_t { psSolid, psClear };
struct TPen {
  TPenStyle Style = psSolid;
  TColor Color = 0;
  int32_t Width = 1;
};

enum TBrushStyle : uint8_t { bsSolid, bsClear };
struct TBrush {
  TBrushStyle Style = bsSolid;
  TColor Color = 0xFFFFFF;
};

// Text alignment flags of TextOut, as GDI numbers them.
enum TTextAlign : uint32_t {
  TA_LEFT = 0,
  TA_RIGHT = 2,
  TA_CENTER = 6,
  TA_TOP = 0,
  TA_BOTTOM = 8,
  TA_BASELINE = 24,
  TA_RTLREADING = 256,
};

struct TTextMetric {
  int32_t Height = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t InternalLeading = 0;
  int32_t CapHeight = 0;  // 0 when the font does not say
};

// Sets each pixel of the surface from ASource by a bitwise AND of the colour channels, at
// (ALeft, ATop) of ADest; both are RGB24 or ARGB32 image surfaces. Pixels outside are skipped.
void BitBltAnd(cairo_surface_t* ADest, int32_t ALeft, int32_t ATop, cairo_surface_t* ASource);

class TCanvas {
 public:
  TCanvas() = default;
  // ACr is borrowed; the canvas keeps a reference while it holds it.
  explicit TCanvas(cairo_t* ACr);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  void SetHandle(cairo_t* ACr);
  cairo_t* Handle() const noexcept { return FCr; }
  // The image surface drawn on, or null when the target is not an image surface.
  cairo_surface_t* ImageSurface() const noexcept;

  TFont Font;
  TPen Pen;
  TBrush Brush;
  uint32_t TextAlign = TA_LEFT | TA_TOP;
  bool TransparentText = true;  // background mode: text cells are not filled

  void FillRect(const TRect& ARect);
  // The same pixels as FillRect on each rectangle in turn (the brush is opaque), in one fill.
  void FillRects(std::span<const TRect> ARects);
  void MoveTo(int32_t AX, int32_t AY) noexcept { FPenPos = {AX, AY}; }
  void LineTo(int32_t AX, int32_t AY);
  void Rectangle(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom);
  void Ellipse(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom);
  void RoundRect(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom, int32_t AEllipseW, int32_t AEllipseH);
  void Polygon(std::span<const TPoint> APoints);
  void Polyline(std::span<const TPoint> APoints);
  // Draws ASource scaled into ARect with bilinear filtering (the halftone of GDI).
  void StretchDraw(const TRect& ARect, cairo_surface_t* ASource, double AOpacity = 1.0);
  // Text at a reference point placed by TextAlign; Font.Orientation turns it about that point.
  void TextOut(int32_t AX, int32_t AY, std::u16string_view AText);
  int32_t TextWidth(std::u16string_view AText);
  int32_t TextHeight(std::u16string_view AText);
  TTextMetric TextMetric();

  // Device-context states: SaveDC returns the new state's number (from 1), RestoreDC goes back
  // to the state of that number (negative: that many states back), dropping later ones.
  int32_t SaveDC();
  bool RestoreDC(int32_t AState);
  void IntersectClipRect(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom);
  // The clip's bounds in the canvas's coordinates; false when there is no canvas or no clip area.
  bool GetClipBox(TRect& ARect) const;

 private:
  void SetSource(TColor AColor, double AAlpha = 1.0);
  void BeginAliased();
  void StrokeOutline();
  void FillAndStroke();
  void SelectFont();
  // Font.Name in UTF-8, converted again only when the name changed.
  const std::string& FontNameUtf8();

  cairo_t* FCr = nullptr;
  std::u16string FUtf8For;
  std::string FUtf8Name;
  TPoint FPenPos;
  int32_t FSaveDepth = 0;
};

// An off-screen picture with its own canvas: 24-bit RGB, or 32-bit with alpha when asked.
class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int32_t AWidth, int32_t AHeight, bool AAlpha = false);
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Sizes outside 0 .. 32767 give an empty bitmap. The content starts white (transparent black
  // with alpha).
  void SetSize(int32_t AWidth, int32_t AHeight);
  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  bool Empty() const noexcept { return !FSurface; }
  TCanvas& Canvas() noexcept { return FCanvas; }
  cairo_surface_t* Surface() const noexcept { return FSurface; }
  TColor Pixel(int32_t AX, int32_t AY) const;
  bool SaveToPng(const std::string& APath) const;
  // Decodes a PNG picture into the bitmap (32-bit with alpha). False, with the bitmap as it was,
  // for anything that is not a PNG or whose sides are outside 1 .. 16384.
  bool LoadFromPngData(std::string_view AData);
  bool LoadFromPngFile(const std::string& APath);

 private:
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
  TCanvas FCanvas;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  bool FAlpha = false;
};

}  // namespace Vcl
