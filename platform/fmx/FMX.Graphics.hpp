#pragma once
// The FireMonkey drawing classes on Cairo: TFont with its extended style, the fill brush and the
// stroke brush, path data, TBitmap (PNG, JPEG, GIF and BMP in, PNG out; pixels mapped for
// reading and writing) and TCanvas.
//
// TCanvas draws antialiased in logical units. Its Scale is the number of device pixels per unit
// (the form's screen scale, a bitmap's BitmapScale), so that a one-unit line at a whole
// coordinate covers whole device pixels at scale 1 and 2, and callers that want sharp lines at
// 1.5 snap to 1/Scale themselves. The matrix (SetMatrix, MultiplyMatrix) maps the drawing
// calls' coordinates to the canvas's logical space; clips narrow in the coordinates they are
// given. SaveState takes the matrix, the clip, the brushes and the font; RestoreState gives
// them back. A canvas balances its own states: EndScene restores every state still saved.
//
// Text is shaped through platform/text (HarfBuzz, FriBidi, fallback fonts for characters the
// font lacks) at the canvas's device resolution, so measured widths are those drawn.

#include <cairo.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FMX.Types.hpp"

namespace Fmx {

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

enum class TFontWeight : uint8_t {
  Thin,
  UltraLight,
  Light,
  SemiLight,
  Regular,
  Medium,
  Semibold,
  Bold,
  UltraBold,
  Black,
  UltraBlack
};
enum class TFontSlant : uint8_t { Regular, Italic, Oblique };
enum class TFontStretch : uint8_t {
  UltraCondensed,
  ExtraCondensed,
  Condensed,
  SemiCondensed,
  Regular,
  SemiExpanded,
  Expanded,
  ExtraExpanded,
  UltraExpanded
};

struct TFontStyleExt {
  TFontWeight Weight = TFontWeight::Regular;
  TFontSlant Slant = TFontSlant::Regular;
  TFontStretch Stretch = TFontStretch::Regular;
  // Underline and strike-out (bold and italic live in Weight and Slant).
  TFontStyles SimpleStyle = 0;
  static TFontStyleExt Create(TFontWeight AWeight, TFontSlant ASlant, TFontStretch AStretch, TFontStyles AOther = 0) {
    return {AWeight, ASlant, AStretch, static_cast<TFontStyles>(AOther & (fsUnderline | fsStrikeOut))};
  }
  friend bool operator==(const TFontStyleExt&, const TFontStyleExt&) = default;
};

// Sizes are logical units (pixels at 96 per inch): 12 is 9 points.
class TFont {
 public:
  std::u16string Family = u"Segoe UI";
  float Size = 12;
  TFontStyleExt StyleExt;

  // Style as a set: bold for weights from Semibold up (the faces come as regular and bold),
  // italic for any slant, and the simple styles.
  TFontStyles Style() const noexcept;
  void SetStyle(TFontStyles AStyle) noexcept;
  bool IsBold() const noexcept { return StyleExt.Weight >= TFontWeight::Semibold; }
  bool IsItalic() const noexcept { return StyleExt.Slant != TFontSlant::Regular; }
  void Assign(const TFont& ASource) { *this = ASource; }
  friend bool operator==(const TFont&, const TFont&) = default;
};

enum class TBrushKind : uint8_t { None, Solid, Gradient, Bitmap, Resource };

class TBrush {
 public:
  TBrush() = default;
  TBrush(TBrushKind AKind, TAlphaColor AColor) : Kind(AKind), Color(AColor) {}
  TBrushKind Kind = TBrushKind::Solid;
  TAlphaColor Color = TAlphaColors::White;
  friend bool operator==(const TBrush&, const TBrush&) = default;
};

enum class TStrokeCap : uint8_t { Flat, Round };
enum class TStrokeJoin : uint8_t { Miter, Round, Bevel };
enum class TStrokeDash : uint8_t { Solid, Dash, Dot, DashDot, DashDotDot };

class TStrokeBrush : public TBrush {
 public:
  TStrokeBrush() : TBrush(TBrushKind::Solid, TAlphaColors::Black) {}
  TStrokeBrush(TBrushKind AKind, TAlphaColor AColor) : TBrush(AKind, AColor) {}
  float Thickness = 1;
  TStrokeCap Cap = TStrokeCap::Flat;
  TStrokeJoin Join = TStrokeJoin::Miter;
  TStrokeDash Dash = TStrokeDash::Solid;
  friend bool operator==(const TStrokeBrush&, const TStrokeBrush&) = default;
};

// Path elements in logical units.
class TPathData {
 public:
  enum TKind : uint8_t { pkMoveTo, pkLineTo, pkCurveTo, pkClose };
  struct TPoint {
    TKind Kind;
    TPointF Point;
  };
  void MoveTo(TPointF APoint) { FPoints.push_back({pkMoveTo, APoint}); }
  void LineTo(TPointF APoint) { FPoints.push_back({pkLineTo, APoint}); }
  // A cubic Bézier curve: two control points, then the end point.
  void CurveTo(TPointF AControl1, TPointF AControl2, TPointF AEnd);
  void ClosePath() { FPoints.push_back({pkClose, {}}); }
  void AddEllipse(const TRectF& ARect);
  void AddRectangle(const TRectF& ARect, float AXRadius, float AYRadius);
  void Clear() { FPoints.clear(); }
  bool IsEmpty() const noexcept { return FPoints.empty(); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FPoints.size()); }
  const std::vector<TPoint>& Points() const noexcept { return FPoints; }
  // The box of the points (control points included); empty for an empty path.
  TRectF GetBounds() const;

 private:
  std::vector<TPoint> FPoints;
};

enum class TCorner : uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };
using TCorners = uint8_t;  // bits 1 << TCorner
inline constexpr TCorners CornerBit(TCorner ACorner) {
  return static_cast<TCorners>(1u << static_cast<uint8_t>(ACorner));
}
inline constexpr TCorners AllCorners = 15;
enum class TCornerType : uint8_t { Round, Bevel, InnerRound, InnerLine };

enum class TSide : uint8_t { Top, Left, Bottom, Right };
using TSides = uint8_t;  // bits 1 << TSide
inline constexpr TSides AllSides = 15;

enum TFillTextFlag : uint8_t { ftRightToLeft = 1 };
using TFillTextFlags = uint8_t;

class TCanvas;

// How a bitmap's pixels are mapped: 32-bit premultiplied BGRA words in the machine's byte order
// (0xAARRGGBB as a uint32_t), Pitch bytes per row.
enum class TMapAccess : uint8_t { Read, Write, ReadWrite };
struct TBitmapData {
  uint8_t* Data = nullptr;
  int32_t Pitch = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  TMapAccess Access = TMapAccess::Read;
  // A pixel as an unpremultiplied alpha colour, and written from one; nothing outside.
  TAlphaColor GetPixel(int32_t AX, int32_t AY) const;
  void SetPixel(int32_t AX, int32_t AY, TAlphaColor AColor);
};

// A picture in memory: 32-bit premultiplied ARGB, transparent at first. A bitmap may be empty (0 by
// 0): it then draws nothing, maps nothing and its canvas cannot begin a scene.
class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int32_t AWidth, int32_t AHeight);
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Sizes below 1 or above MaxBitmapSide give an empty bitmap; the content is cleared.
  void SetSize(int32_t AWidth, int32_t AHeight);
  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  bool IsEmpty() const noexcept { return !FSurface; }
  // Device pixels per logical unit of its canvas (1 by default).
  float BitmapScale = 1;
  void Clear(TAlphaColor AColor);

  // Decoding: PNG, JPEG, GIF (first frame) and BMP. A picture that cannot be decoded, or declares
  // more than MaxBitmapPixels pixels or a side above MaxBitmapSide, is refused before its pixels
  // are read: false, and the bitmap is left as it was.
  bool LoadFromBytes(std::span<const uint8_t> ABytes);
  bool LoadFromStream(std::istream& AStream);
  bool LoadFromFile(const std::string& APath);
  // PNG out; empty (false) for an empty bitmap.
  std::string SaveToPngBytes() const;
  bool SaveToFile(const std::string& APath) const;
  void Assign(const TBitmap& ASource);

  bool Map(TMapAccess AAccess, TBitmapData& AData);
  void Unmap(TBitmapData& AData);

  // The canvas drawing on the bitmap (valid while the bitmap lives).
  TCanvas& Canvas();
  cairo_surface_t* Surface() const noexcept { return FSurface; }

 private:
  void Reset();
  cairo_surface_t* FSurface = nullptr;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::unique_ptr<TCanvas> FCanvas;
};

inline constexpr int32_t MaxBitmapSide = 32767;
inline constexpr int64_t MaxBitmapPixels = 64LL * 1024 * 1024;

// The size a picture declares in its header (PNG, JPEG, GIF, BMP), without decoding it.
bool PictureDeclaredSize(std::span<const uint8_t> ABytes, int32_t& AWidth, int32_t& AHeight);

// A saved state of a canvas: the handle SaveState gives out and RestoreState takes back.
class TCanvasSaveState {
 public:
  int32_t Depth() const noexcept { return FDepth; }

 private:
  friend class TCanvas;
  explicit TCanvasSaveState(int32_t ADepth) : FDepth(ADepth) {}
  int32_t FDepth;
};

class TCanvas {
 public:
  // A canvas with nothing to draw on (measuring only) at scale 1.
  TCanvas();
  // Draws on ACr (borrowed, referenced while held), whose user space must be device pixels;
  // AScale device pixels make one logical unit.
  TCanvas(cairo_t* ACr, float AScale);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // Changes the target; states still saved on the old one are restored first.
  void SetTarget(cairo_t* ACr, float AScale);
  cairo_t* Handle() const noexcept { return FCr; }
  float Scale() const noexcept { return FScale; }

  // A scene brackets drawing: false when there is nothing to draw on. Scenes nest; the outermost
  // EndScene restores every state still saved and flushes the target.
  bool BeginScene();
  void EndScene();
  int32_t SceneCount() const noexcept { return FSceneCount; }

  TBrush Fill{TBrushKind::Solid, TAlphaColors::Black};
  TStrokeBrush Stroke;
  TFont Font;

  // The transform from drawing coordinates to the canvas's logical space.
  const TMatrix& Matrix() const noexcept { return FMatrix; }
  void SetMatrix(const TMatrix& AMatrix);
  // AMatrix acts first: the new transform is AMatrix * Matrix().
  void MultiplyMatrix(const TMatrix& AMatrix);

  // Saves the matrix, clip, brushes and font; the state is owned by the canvas.
  TCanvasSaveState* SaveState();
  // Restores that state and drops every state saved after it; nothing for a state that is no
  // longer saved.
  void RestoreState(TCanvasSaveState* AState);
  int32_t StateDepth() const noexcept { return static_cast<int32_t>(FStates.size()); }
  // Restores states until ADepth remain (used by painters to balance after a failure).
  void RestoreToDepth(int32_t ADepth);
  void IntersectClipRect(const TRectF& ARect);
  // The clip in drawing coordinates (the bounds of it when it is turned); empty without a target.
  TRectF ClipRect() const;

  void Clear(TAlphaColor AColor);
  void ClearRect(const TRectF& ARect, TAlphaColor AColor = 0);

  void FillRect(const TRectF& ARect, float AXRadius, float AYRadius, TCorners ACorners, float AOpacity,
                TCornerType ACornerType = TCornerType::Round);
  void FillRect(const TRectF& ARect, float AOpacity) { FillRect(ARect, 0, 0, AllCorners, AOpacity); }
  void DrawRect(const TRectF& ARect, float AXRadius, float AYRadius, TCorners ACorners, float AOpacity,
                TCornerType ACornerType = TCornerType::Round);
  void DrawRect(const TRectF& ARect, float AOpacity) { DrawRect(ARect, 0, 0, AllCorners, AOpacity); }
  // The edges of ASides only.
  void DrawRectSides(const TRectF& ARect, float AXRadius, float AYRadius, TCorners ACorners, float AOpacity,
                     TSides ASides);
  void FillEllipse(const TRectF& ARect, float AOpacity);
  void DrawEllipse(const TRectF& ARect, float AOpacity);
  void DrawLine(TPointF APt1, TPointF APt2, float AOpacity);
  void FillPath(const TPathData& APath, float AOpacity);
  void DrawPath(const TPathData& APath, float AOpacity);
  void FillPolygon(std::span<const TPointF> APoints, float AOpacity);
  void DrawPolygon(std::span<const TPointF> APoints, float AOpacity);

  // ASrcRect of the bitmap into ADstRect; AHighSpeed takes the nearest pixel instead of filtering.
  void DrawBitmap(const TBitmap& ABitmap, const TRectF& ASrcRect, const TRectF& ADstRect, float AOpacity,
                  bool AHighSpeed = false);

  // One text in a rectangle with the fill brush: wrapped at word boundaries when AWordWrap (else
  // one line per hard break), placed by the two alignments, clipped to nothing (text may leave
  // the rectangle, as in FireMonkey).
  void FillText(const TRectF& ARect, std::u16string_view AText, bool AWordWrap, float AOpacity, TFillTextFlags AFlags,
                TTextAlign ATextAlign, TTextAlign AVTextAlign = TTextAlign::Center);
  // The width of one line of text in the font, and the height of a line.
  float TextWidth(std::u16string_view AText);
  float TextHeight(std::u16string_view AText);
  // The rectangle the text takes when laid out as FillText lays it out in ARect (in and out).
  void MeasureText(TRectF& ARect, std::u16string_view AText, bool AWordWrap, TFillTextFlags AFlags,
                   TTextAlign ATextAlign, TTextAlign AVTextAlign);

 private:
  struct TState;
  void ApplyMatrix();
  void SetSourceColor(TAlphaColor AColor, float AOpacity);
  void ApplyStroke();
  void AddRectPath(const TRectF& ARect, float AXRadius, float AYRadius, TCorners ACorners, TCornerType AType);
  void AddPath(const TPathData& APath);

  cairo_t* FCr = nullptr;
  float FScale = 1;
  cairo_matrix_t FBase{};  // the target's device space
  TMatrix FMatrix;
  int32_t FSceneCount = 0;
  std::vector<std::unique_ptr<TState>> FStates;
  std::vector<std::unique_ptr<TCanvasSaveState>> FHandles;
};

}  // namespace Fmx
