/*
 * Renders through cairo: path and font values, bitmaps kept in cairo image surfaces, and a canvas
 * that draws on a cairo context at a scale. A drawing call builds a cairo path, sets the colour
 * from Fill or Stroke and then fills or strokes; text goes through a TTextLayout built from the
 * canvas's font. The canvas keeps its own matrix, brushes and font beside cairo's state, so its
 * saved states and cairo's must grow and shrink together. A bitmap stores premultiplied pixels and
 * lends out a canvas that is bound to its surface and unbound whenever that surface is replaced.
 * Colours outside the surface are plain, not premultiplied, and are converted on the way in and
 * out.
 */
#include "FMX.Graphics.hpp"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "FMX.TextLayout.hpp"

namespace Fmx {

namespace {

// A Bézier quarter circle's control distance over its radius.
constexpr double Kappa = 0.5522847498307936;

// Drawing methods use this to drop a rectangle with a NaN or infinite edge before its numbers get
// to cairo.
bool Finite(const TRectF& R) {
  return std::isfinite(R.Left) && std::isfinite(R.Top) && std::isfinite(R.Right) && std::isfinite(R.Bottom);
}

// NaN and both infinities give 0, so an infinite opacity draws nothing instead of drawing opaque.
float Clamp01(float A) { return std::isfinite(A) ? std::clamp(A, 0.0f, 1.0f) : 0.0f; }

// cairo's ARGB32 pixels hold colour already multiplied by alpha. Adding 127 rounds to nearest:
// 0x80FF0000 has alpha 128, red becomes (255 * 128 + 127) / 255 = 128, and the pixel is
// 0x80800000. No channel can come out above alpha.
uint32_t Premultiply(TAlphaColor AColor) {
  const uint32_t a = AColor >> 24;
  const auto mul = [a](uint32_t C) { return (C * a + 127) / 255; };
  return (a << 24) | (mul((AColor >> 16) & 0xFF) << 16) | (mul((AColor >> 8) & 0xFF) << 8) | mul(AColor & 0xFF);
}

// The way back is rounded too: 0x80800000 gives red (128 * 255 + 64) / 128 = 255, so 0x80FF0000
// again. Alpha 0 returns early because the colour is gone and the division would be by zero. The
// cap at 255 covers pixels whose channel exceeds their alpha. At low alpha colours do not survive
// the round trip: at alpha 1 a channel of 100 is stored as 0.
TAlphaColor Unpremultiply(uint32_t APixel) {
  const uint32_t a = APixel >> 24;
  if (a == 0) return 0;
  const auto div = [a](uint32_t C) { return std::min<uint32_t>(255, (C * 255 + a / 2) / a); };
  return (a << 24) | (div((APixel >> 16) & 0xFF) << 16) | (div((APixel >> 8) & 0xFF) << 8) | div(APixel & 0xFF);
}

// cairo hands over the PNG in pieces, so each call appends; AClosure must be the std::string that
// SaveToPngBytes passes.
cairo_status_t AppendPng(void* AClosure, const unsigned char* AData, unsigned int ALength) {
  static_cast<std::string*>(AClosure)->append(reinterpret_cast<const char*>(AData), ALength);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// --- TFont ---

TFontStyles TFont::Style() const noexcept {
  // Bold and italic come from the weight and slant alone; such bits in SimpleStyle are masked out,
  // so the two sources cannot disagree.
  TFontStyles style = StyleExt.SimpleStyle & (fsUnderline | fsStrikeOut);
  if (IsBold()) style |= fsBold;
  if (IsItalic()) style |= fsItalic;
  return style;
}

// Replaces weight and slant outright: a weight other than Bold or Regular is lost even when the
// style passed in is the one Style() returned.
void TFont::SetStyle(TFontStyles AStyle) noexcept {
  StyleExt.Weight = (AStyle & fsBold) ? TFontWeight::Bold : TFontWeight::Regular;
  StyleExt.Slant = (AStyle & fsItalic) ? TFontSlant::Italic : TFontSlant::Regular;
  StyleExt.SimpleStyle = AStyle & (fsUnderline | fsStrikeOut);
}

// --- TPathData ---

void TPathData::CurveTo(TPointF AControl1, TPointF AControl2, TPointF AEnd) {
  // A curve is three consecutive pkCurveTo points: two controls, then the end. The start is the
  // point before them. AddPath reads them back in threes, so they must stay together.
  FPoints.push_back({pkCurveTo, AControl1});
  FPoints.push_back({pkCurveTo, AControl2});
  FPoints.push_back({pkCurveTo, AEnd});
}

// Four quarter curves from the rightmost point by way of the bottom, left and top (y grows
// downwards). For a rectangle 0,0,100,50 the radii are 50 and 25, and the first curve runs from
// (100, 25) with controls (100, 38.8) and (77.6, 50) to (50, 50).
void TPathData::AddEllipse(const TRectF& ARect) {
  const float cx = (ARect.Left + ARect.Right) / 2, cy = (ARect.Top + ARect.Bottom) / 2;
  const float rx = ARect.Width() / 2, ry = ARect.Height() / 2;
  const float kx = static_cast<float>(rx * Kappa), ky = static_cast<float>(ry * Kappa);
  MoveTo({cx + rx, cy});
  CurveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  CurveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  CurveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  CurveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  ClosePath();
}

// Each radius is limited to half its side, so opposite corners never overlap: radius 15 on a 100
// by 20 rectangle gives rx = 15 and ry = 10. If either radius is zero, the corners are sharp.
void TPathData::AddRectangle(const TRectF& ARect, float AXRadius, float AYRadius) {
  const float rx = std::clamp(AXRadius, 0.0f, std::abs(ARect.Width()) / 2);
  const float ry = std::clamp(AYRadius, 0.0f, std::abs(ARect.Height()) / 2);
  if (rx <= 0 || ry <= 0) {
    MoveTo({ARect.Left, ARect.Top});
    LineTo({ARect.Right, ARect.Top});
    LineTo({ARect.Right, ARect.Bottom});
    LineTo({ARect.Left, ARect.Bottom});
    ClosePath();
    return;
  }
  const float kx = static_cast<float>(rx * Kappa), ky = static_cast<float>(ry * Kappa);
  const float l = ARect.Left, t = ARect.Top, r = ARect.Right, b = ARect.Bottom;
  // Starts just after the top-left corner, so that corner's curve comes last and ends on the
  // starting point.
  MoveTo({l + rx, t});
  LineTo({r - rx, t});
  CurveTo({r - rx + kx, t}, {r, t + ry - ky}, {r, t + ry});
  LineTo({r, b - ry});
  CurveTo({r, b - ry + ky}, {r - rx + kx, b}, {r - rx, b});
  LineTo({l + rx, b});
  CurveTo({l + rx - kx, b}, {l, b - ry + ky}, {l, b - ry});
  LineTo({l, t + ry});
  CurveTo({l, t + ry - ky}, {l + rx - kx, t}, {l + rx, t});
  ClosePath();
}

// Control points count as well, so the box can be larger than the drawn curve: from (0, 0) to
// (100, 0) with controls (0, 100) and (100, 100) the curve only reaches y = 75, but the box
// reaches 100. For AddEllipse the controls lie on the rectangle's edges, so the box fits.
TRectF TPathData::GetBounds() const {
  if (FPoints.empty()) return {};
  bool any = false;
  TRectF r;
  for (const TPoint& p : FPoints) {
    // A close mark has no position of its own; AddPath ignores its point too.
    if (p.Kind == pkClose) continue;
    // The first counted point seeds the box, so a shape far from the origin is not stretched
    // towards a default rectangle.
    if (!any) {
      r = {p.Point.X, p.Point.Y, p.Point.X, p.Point.Y};
      any = true;
      continue;
    }
    r.Left = std::min(r.Left, p.Point.X);
    r.Top = std::min(r.Top, p.Point.Y);
    r.Right = std::max(r.Right, p.Point.X);
    r.Bottom = std::max(r.Bottom, p.Point.Y);
  }
  return r;
}

// --- TBitmapData ---

TAlphaColor TBitmapData::GetPixel(int32_t AX, int32_t AY) const {
  // Outside the bitmap, or after Unmap has cleared Data, the answer is transparent 0. Pitch is
  // bytes per row, so the row is found in bytes before the pointer is read as pixels.
  if (!Data || AX < 0 || AY < 0 || AX >= Width || AY >= Height) return 0;
  return Unpremultiply(reinterpret_cast<const uint32_t*>(Data + static_cast<size_t>(AY) * Pitch)[AX]);
}

void TBitmapData::SetPixel(int32_t AX, int32_t AY, TAlphaColor AColor) {
  // Writes through a Read mapping are ignored, because Unmap does not tell cairo about changes for
  // that access.
  if (!Data || Access == TMapAccess::Read || AX < 0 || AY < 0 || AX >= Width || AY >= Height) return;
  reinterpret_cast<uint32_t*>(Data + static_cast<size_t>(AY) * Pitch)[AX] = Premultiply(AColor);
}

// --- TBitmap ---

TBitmap::TBitmap(int32_t AWidth, int32_t AHeight) { SetSize(AWidth, AHeight); }

// The canvas goes first: it unwinds its saved states and drops its context while the bitmap still
// holds the surface.
TBitmap::~TBitmap() {
  FCanvas.reset();
  if (FSurface) cairo_surface_destroy(FSurface);
}

// The canvas object is kept and only unbound, so a TCanvas reference a caller holds stays valid.
// It draws nothing until Canvas() binds it to the next surface.
void TBitmap::Reset() {
  if (FCanvas) FCanvas->SetTarget(nullptr, BitmapScale);
  if (FSurface) cairo_surface_destroy(FSurface);
  FSurface = nullptr;
  FWidth = FHeight = 0;
}

// The old pixels are dropped even when the size stays the same. A size below 1 or over the limits
// leaves an empty bitmap without raising. The area is computed in 64 bits, since 50,000 * 50,000
// does not fit in int32_t.
void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  Reset();
  if (AWidth < 1 || AHeight < 1 || AWidth > MaxBitmapSide || AHeight > MaxBitmapSide ||
      static_cast<int64_t>(AWidth) * AHeight > MaxBitmapPixels)
    return;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, AWidth, AHeight);
  // cairo reports a failed creation through the surface's status, not through a null pointer.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  FSurface = surface;
  FWidth = AWidth;
  FHeight = AHeight;
}

// The SOURCE operator replaces pixels instead of blending over them, so clearing with a
// transparent colour really erases.
void TBitmap::Clear(TAlphaColor AColor) {
  if (!FSurface) return;
  cairo_t* cr = cairo_create(FSurface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, ((AColor >> 16) & 0xFF) / 255.0, ((AColor >> 8) & 0xFF) / 255.0, (AColor & 0xFF) / 255.0,
                        (AColor >> 24) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

// Finds a picture's size without decoding its pixels, which lets LoadFromBytes refuse a huge
// picture before memory is spent on it. True only means that a size was read, not that the rest
// decodes. On failure both sizes are 0. The INT_MAX limit is there because the decoder takes its
// length as an int.
bool PictureDeclaredSize(std::span<const uint8_t> ABytes, int32_t& AWidth, int32_t& AHeight) {
  AWidth = AHeight = 0;
  if (ABytes.empty() || ABytes.size() > static_cast<size_t>(INT_MAX)) return false;
  // A PNG's header is read here: the decoder's own reading refuses large sizes without telling them.
  static constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 24 bytes are the 8-byte signature, a 4-byte chunk length, the name IHDR at 12, the width
  // at 16 and the height at 20. Data that does not match goes to the decoder's own header reading.
  if (ABytes.size() >= 24 && std::equal(std::begin(PngSignature), std::end(PngSignature), ABytes.begin()) &&
      std::equal(ABytes.begin() + 12, ABytes.begin() + 16, "IHDR")) {
    // PNG numbers are big-endian: bytes 00 00 01 2C give 300 on any machine.
    const auto be32 = [&](size_t AAt) {
      return (static_cast<uint32_t>(ABytes[AAt]) << 24) | (static_cast<uint32_t>(ABytes[AAt + 1]) << 16) |
             (static_cast<uint32_t>(ABytes[AAt + 2]) << 8) | ABytes[AAt + 3];
    };
    const uint32_t w = be32(16), h = be32(20);
    // Tested while still unsigned; a value above INT32_MAX would turn negative in the casts below.
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
    AWidth = static_cast<int32_t>(w);
    AHeight = static_cast<int32_t>(h);
    return true;
  }
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(ABytes.data(), static_cast<int>(ABytes.size()), &w, &h, &channels)) return false;
  AWidth = w;
  AHeight = h;
  return true;
}

// The order protects the current picture: the declared size is checked, then the pixels are
// decoded, and only then does SetSize drop the old surface. Bad data thus leaves the bitmap as it
// was; only a failed surface allocation leaves it empty.
bool TBitmap::LoadFromBytes(std::span<const uint8_t> ABytes) {
  int32_t w = 0, h = 0;
  if (!PictureDeclaredSize(ABytes, w, h)) return false;
  if (w < 1 || h < 1 || w > MaxBitmapSide || h > MaxBitmapSide || static_cast<int64_t>(w) * h > MaxBitmapPixels)
    return false;
  int dw = 0, dh = 0, channels = 0;
  // The last argument asks for four channels whatever the picture has, so the copy below can step
  // four bytes per pixel.
  stbi_uc* rgba = stbi_load_from_memory(ABytes.data(), static_cast<int>(ABytes.size()), &dw, &dh, &channels, 4);
  if (!rgba) return false;
  // The copy loop indexes by w and h; a smaller decoded picture would be read past its end.
  if (dw != w || dh != h) {
    stbi_image_free(rgba);
    return false;
  }
  SetSize(w, h);
  if (!FSurface) {
    stbi_image_free(rgba);
    return false;
  }
  // Direct access to a surface's memory needs a flush before it and a mark_dirty after it, or
  // cairo may work with stale contents.
  cairo_surface_flush(FSurface);
  unsigned char* data = cairo_image_surface_get_data(FSurface);
  const int stride = cairo_image_surface_get_stride(FSurface);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const stbi_uc* src = rgba + static_cast<size_t>(y) * w * 4;
    // The decoder gives bytes in the order R, G, B, A, while a cairo pixel is one 32-bit word
    // 0xAARRGGBB. Bytes FF 00 00 80 become 0x80FF0000 and are stored as 0x80800000.
    for (int32_t x = 0; x < w; ++x, src += 4)
      row[x] = Premultiply((static_cast<uint32_t>(src[3]) << 24) | (src[0] << 16) | (src[1] << 8) | src[2]);
  }
  cairo_surface_mark_dirty(FSurface);
  stbi_image_free(rgba);
  return true;
}

// Reads from the current position to the end into memory first; a stream with nothing left gives
// false.
bool TBitmap::LoadFromStream(std::istream& AStream) {
  std::string bytes((std::istreambuf_iterator<char>(AStream)), std::istreambuf_iterator<char>());
  return LoadFromBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

bool TBitmap::LoadFromFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return in && LoadFromStream(in);
}

// An empty string means either an empty bitmap or a failed encoding; pieces already received are
// discarded, so a truncated PNG is not returned.
std::string TBitmap::SaveToPngBytes() const {
  std::string out;
  if (!FSurface) return out;
  cairo_surface_flush(FSurface);
  if (cairo_surface_write_to_png_stream(FSurface, &AppendPng, &out) != CAIRO_STATUS_SUCCESS) out.clear();
  return out;
}

// Encoding comes before opening the file, so a failed encoding does not truncate a file that
// already exists.
bool TBitmap::SaveToFile(const std::string& APath) const {
  const std::string png = SaveToPngBytes();
  if (png.empty()) return false;
  std::ofstream out(APath, std::ios::binary);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

// Copies the pixels into a surface of its own. Assigning to itself must stop here, since SetSize
// would destroy the pixels to be copied. An empty source empties this bitmap but still passes on
// its scale.
void TBitmap::Assign(const TBitmap& ASource) {
  if (&ASource == this) return;
  SetSize(ASource.FWidth, ASource.FHeight);
  BitmapScale = ASource.BitmapScale;
  if (!FSurface || !ASource.FSurface) return;
  cairo_t* cr = cairo_create(FSurface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, ASource.FSurface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

// Gives direct access to the surface's memory, not a copy: the pointer is good only until the
// surface is replaced by SetSize, Assign or a load. Pair it with Unmap so that cairo learns of the
// writes.
bool TBitmap::Map(TMapAccess AAccess, TBitmapData& AData) {
  AData = {};
  if (!FSurface) return false;
  cairo_surface_flush(FSurface);
  AData.Data = cairo_image_surface_get_data(FSurface);
  AData.Pitch = cairo_image_surface_get_stride(FSurface);
  AData.Width = FWidth;
  AData.Height = FHeight;
  AData.Access = AAccess;
  return AData.Data != nullptr;
}

// Clearing AData turns later GetPixel and SetPixel calls on it into harmless no-ops.
void TBitmap::Unmap(TBitmapData& AData) {
  if (FSurface && AData.Data && AData.Access != TMapAccess::Read) cairo_surface_mark_dirty(FSurface);
  AData = {};
}

TCanvas& TBitmap::Canvas() {
  // The canvas is created on first use and then reused. For an empty bitmap it comes back unbound,
  // and BeginScene on it returns false.
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>();
  // The canvas is bound when a scene begins, so that it follows the bitmap's size and scale.
  if (FSurface && !FCanvas->Handle()) {
    // SetTarget takes its own reference to the context, so the local one can be dropped at once.
    cairo_t* cr = cairo_create(FSurface);
    FCanvas->SetTarget(cr, BitmapScale);
    cairo_destroy(cr);
  }
  return *FCanvas;
}

// --- TCanvas ---

struct TCanvas::TState {
  // Holds what cairo_save does not know about: the logical matrix, brushes and font. The clip is
  // left to cairo's own saved state.
  TMatrix Matrix;
  TBrush Fill;
  TStrokeBrush Stroke;
  TFont Font;
};

TCanvas::TCanvas() = default;

TCanvas::TCanvas(cairo_t* ACr, float AScale) { SetTarget(ACr, AScale); }

// Unbinding undoes saves still open, so a context borrowed from a caller gets back a balanced save
// stack.
TCanvas::~TCanvas() { SetTarget(nullptr, 1); }

// The old context is unwound before its reference is dropped, because the caller may go on using
// it. All handles from SaveState end here, and the matrix and scene count start afresh.
void TCanvas::SetTarget(cairo_t* ACr, float AScale) {
  if (FCr) {
    RestoreToDepth(0);
    cairo_destroy(FCr);
  }
  FStates.clear();
  FHandles.clear();
  FSceneCount = 0;
  FCr = ACr ? cairo_reference(ACr) : nullptr;
  // A NaN, infinite, negative or tiny scale falls back to 1, which keeps the scaling invertible.
  FScale = std::isfinite(AScale) && AScale > 0.01f ? AScale : 1.0f;
  FMatrix = {};
  if (FCr) {
    // Whatever transform the caller had set, such as an offset to a control, becomes the base
    // under all later matrices. It must be read before ApplyMatrix overwrites it.
    cairo_get_matrix(FCr, &FBase);
    ApplyMatrix();
  }
}

// Scenes nest. cairo errors are sticky, so a context that has failed refuses a new scene; call
// EndScene only after true.
bool TCanvas::BeginScene() {
  if (!FCr || cairo_status(FCr) != CAIRO_STATUS_SUCCESS) return false;
  ++FSceneCount;
  return true;
}

// Only the outermost end does the work: it undoes saves left open and flushes the surface. An
// extra call is ignored.
void TCanvas::EndScene() {
  if (FSceneCount <= 0) return;
  if (--FSceneCount > 0) return;
  RestoreToDepth(0);
  if (FCr) cairo_surface_flush(cairo_get_target(FCr));
}

// cairo_matrix_multiply applies its first operand first. With a translation of 10 in FMatrix,
// scale 1.5 and a base offset of 100, x = 4 becomes 14, then 21, then 121.
void TCanvas::ApplyMatrix() {
  if (!FCr) return;
  cairo_matrix_t logical;
  cairo_matrix_init(&logical, FMatrix.m11, FMatrix.m12, FMatrix.m21, FMatrix.m22, FMatrix.m31, FMatrix.m32);
  cairo_matrix_t scale;
  cairo_matrix_init_scale(&scale, FScale, FScale);
  cairo_matrix_t m;
  // Drawing coordinates -> logical (FMatrix) -> device (scale) -> the target's user space.
  cairo_matrix_multiply(&m, &logical, &scale);
  cairo_matrix_t full;
  // Must be computed before the test below, which inverts m in place. If that test fails, the
  // context keeps its previous matrix although FMatrix already holds the new one.
  cairo_matrix_multiply(&full, &m, &FBase);
  // A degenerate matrix would put the context into an error state for good.
  if (std::isfinite(full.xx) && std::isfinite(full.yy) && std::isfinite(full.x0) && std::isfinite(full.y0) &&
      cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS)
    cairo_set_matrix(FCr, &full);
}

void TCanvas::SetMatrix(const TMatrix& AMatrix) {
  FMatrix = AMatrix;
  ApplyMatrix();
}

void TCanvas::MultiplyMatrix(const TMatrix& AMatrix) { SetMatrix(AMatrix * FMatrix); }

// Pushes on three stacks that must stay level: FStates, FHandles and cairo's. The handle's depth
// is the count after the push, so the first save has depth 1. The canvas owns the handle; the
// caller must not delete it.
TCanvasSaveState* TCanvas::SaveState() {
  auto state = std::make_unique<TState>();
  state->Matrix = FMatrix;
  state->Fill = Fill;
  state->Stroke = Stroke;
  state->Font = Font;
  FStates.push_back(std::move(state));
  if (FCr) cairo_save(FCr);
  FHandles.push_back(std::unique_ptr<TCanvasSaveState>(new TCanvasSaveState(static_cast<int32_t>(FStates.size()))));
  return FHandles.back().get();
}

// The handle is looked up by address before it is read, so null or one already restored does
// nothing. Later saves are undone with it: with three open, restoring the second (depth 2) goes
// down to depth 1 and pops the third as well.
void TCanvas::RestoreState(TCanvasSaveState* AState) {
  if (!AState) return;
  const auto it = std::find_if(FHandles.begin(), FHandles.end(), [AState](const auto& H) { return H.get() == AState; });
  if (it == FHandles.end()) return;
  RestoreToDepth(AState->Depth() - 1);
}

// Pops newest first, one cairo_restore per state, which also brings back the clip of that moment.
// Depth 0 undoes everything.
void TCanvas::RestoreToDepth(int32_t ADepth) {
  ADepth = std::max(0, ADepth);
  while (static_cast<int32_t>(FStates.size()) > ADepth) {
    std::unique_ptr<TState> state = std::move(FStates.back());
    FStates.pop_back();
    FHandles.pop_back();
    if (FCr) cairo_restore(FCr);
    FMatrix = state->Matrix;
    Fill = state->Fill;
    Stroke = state->Stroke;
    Font = state->Font;
  }
  ApplyMatrix();
}

// A clip can only shrink; the way to widen it again is to restore a state saved before. A
// rectangle with negative width or height counts as empty and clips everything away.
void TCanvas::IntersectClipRect(const TRectF& ARect) {
  if (!FCr || !Finite(ARect)) return;
  cairo_new_path(FCr);
  cairo_rectangle(FCr, ARect.Left, ARect.Top, std::max(0.0f, ARect.Width()), std::max(0.0f, ARect.Height()));
  cairo_clip(FCr);
}

TRectF TCanvas::ClipRect() const {
  if (!FCr) return {};
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(FCr, &x1, &y1, &x2, &y2);
  return {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)};
}

// Needs a bound context; callers check FCr first. Opacity multiplies the colour's own alpha: alpha
// 0x80 at opacity 0.5 paints at about 0.25.
void TCanvas::SetSourceColor(TAlphaColor AColor, float AOpacity) {
  cairo_set_source_rgba(FCr, ((AColor >> 16) & 0xFF) / 255.0, ((AColor >> 8) & 0xFF) / 255.0, (AColor & 0xFF) / 255.0,
                        (AColor >> 24) / 255.0 * Clamp01(AOpacity));
}

// Fills the current clip, not necessarily the whole target. The save and restore keep the SOURCE
// operator from leaking into later drawing.
void TCanvas::Clear(TAlphaColor AColor) {
  if (!FCr) return;
  cairo_save(FCr);
  cairo_set_operator(FCr, CAIRO_OPERATOR_SOURCE);
  SetSourceColor(AColor, 1);
  cairo_paint(FCr);
  cairo_restore(FCr);
}

void TCanvas::ClearRect(const TRectF& ARect, TAlphaColor AColor) {
  if (!FCr || !Finite(ARect)) return;
  cairo_save(FCr);
  cairo_set_operator(FCr, CAIRO_OPERATOR_SOURCE);
  SetSourceColor(AColor, 1);
  cairo_new_path(FCr);
  cairo_rectangle(FCr, ARect.Left, ARect.Top, ARect.Width(), ARect.Height());
  cairo_fill(FCr);
  cairo_restore(FCr);
}

// Sets all the pen settings on each call, since cairo keeps those of the previous stroke. The
// width is in drawing units and so grows with the matrix and scale. A negative thickness becomes
// 0, a non-finite one 1.
void TCanvas::ApplyStroke() {
  const float width = std::isfinite(Stroke.Thickness) ? std::max(0.0f, Stroke.Thickness) : 1.0f;
  cairo_set_line_width(FCr, width);
  cairo_set_line_cap(FCr, Stroke.Cap == TStrokeCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(FCr, Stroke.Join == TStrokeJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                           : Stroke.Join == TStrokeJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
  // Dash lengths follow the thickness but never fall below 1, because cairo treats an all-zero
  // dash array as an error. Thickness 2 dashes as 6 on, 2 off; thickness 0.5 as 3 on, 1 off.
  const double w = std::max(1.0f, width);
  switch (Stroke.Dash) {
    case TStrokeDash::Dash: {
      const double d[] = {3 * w, w};
      cairo_set_dash(FCr, d, 2, 0);
      break;
    }
    case TStrokeDash::Dot: {
      const double d[] = {w, w};
      cairo_set_dash(FCr, d, 2, 0);
      break;
    }
    case TStrokeDash::DashDot: {
      const double d[] = {3 * w, w, w, w};
      cairo_set_dash(FCr, d, 4, 0);
      break;
    }
    case TStrokeDash::DashDotDot: {
      const double d[] = {3 * w, w, w, w, w, w};
      cairo_set_dash(FCr, d, 6, 0);
      break;
    }
    // Turns off a pattern left by an earlier dashed stroke.
    default: cairo_set_dash(FCr, nullptr, 0, 0); break;
  }
}

// Replaces the context's current path; FillRect and DrawRect then paint it. Swapped edges are put
// in order first, and each radius is limited to half its side. Corners missing from ACorners stay
// sharp.
void TCanvas::AddRectPath(const TRectF& ARect, float AXRadius, float AYRadius, TCorners ACorners, TCornerType AType) {
  const double l = std::min(ARect.Left, ARect.Right), r = std::max(ARect.Left, ARect.Right);
  const double t = std::min(ARect.Top, ARect.Bottom), b = std::max(ARect.Top, ARect.Bottom);
  const double rx = std::isfinite(AXRadius) ? std::clamp<double>(AXRadius, 0, (r - l) / 2) : 0;
  const double ry = std::isfinite(AYRadius) ? std::clamp<double>(AYRadius, 0, (b - t) / 2) : 0;
  cairo_new_path(FCr);
  if (rx <= 0 || ry <= 0 || (ACorners & AllCorners) == 0) {
    cairo_rectangle(FCr, l, t, r - l, b - t);
    return;
  }
  const auto rounded = [ACorners](TCorner C) { return (ACorners & CornerBit(C)) != 0; };
  const double kx = rx * Kappa, ky = ry * Kappa;
  // Each corner: from the end of one edge to the start of the next, as the corner type says.
  const auto corner = [&](double AX0, double AY0, double ACx, double ACy, double AX1, double AY1, double ACtl1X,
                          double ACtl1Y, double ACtl2X, double ACtl2Y) {
    // The pen already stands at (AX0, AY0). (ACx, ACy) is the sharp corner, (AX1, AY1) the point
    // where the next edge starts, and the last four numbers are the controls of the ordinary
    // outward curve.
    switch (AType) {
      case TCornerType::Bevel: cairo_line_to(FCr, AX1, AY1); break;
      case TCornerType::InnerLine:
        cairo_line_to(FCr, (AX0 + ACx) / 2 + (AX1 - ACx) / 2, (AY0 + ACy) / 2 + (AY1 - ACy) / 2);
        cairo_line_to(FCr, AX1, AY1);
        break;
      case TCornerType::InnerRound:
        // Curves around the sharp corner itself, which cuts a notch into the rectangle. In a 100
        // by 100 one with radius 10, the top-right curve runs from (90, 0) with controls (90, 5.5)
        // and (94.5, 10) to (100, 10).
        cairo_curve_to(FCr, AX0 + (AX1 - ACx) * Kappa, AY0 + (AY1 - ACy) * Kappa, AX1 + (AX0 - ACx) * Kappa,
                       AY1 + (AY0 - ACy) * Kappa, AX1, AY1);
        break;
      default: cairo_curve_to(FCr, ACtl1X, ACtl1Y, ACtl2X, ACtl2Y, AX1, AY1); break;
    }
  };
  if (rounded(TCorner::TopLeft)) cairo_move_to(FCr, l + rx, t);
  else cairo_move_to(FCr, l, t);
  if (rounded(TCorner::TopRight)) {
    cairo_line_to(FCr, r - rx, t);
    corner(r - rx, t, r, t, r, t + ry, r - rx + kx, t, r, t + ry - ky);
  } else {
    cairo_line_to(FCr, r, t);
  }
  if (rounded(TCorner::BottomRight)) {
    cairo_line_to(FCr, r, b - ry);
    corner(r, b - ry, r, b, r - rx, b, r, b - ry + ky, r - rx + kx, b);
  } else {
    cairo_line_to(FCr, r, b);
  }
  if (rounded(TCorner::BottomLeft)) {
    cairo_line_to(FCr, l + rx, b);
    corner(l + rx, b, l, b, l, b - ry, l + rx - kx, b, l, b - ry + ky);
  } else {
    cairo_line_to(FCr, l, b);
  }
  // With a sharp top-left corner the path began at that corner, so closing it draws the left edge.
  if (rounded(TCorner::TopLeft)) {
    cairo_line_to(FCr, l, t + ry);
    corner(l, t + ry, l, t, l + rx, t, l, t + ry - ky, l + rx - kx, t);
  }
  cairo_close_path(FCr);
}

void TCanvas::FillRect(const TRectF& ARect, float AXRadius, float AYRadius, TCorners ACorners, float AOpacity,
                       TCornerType ACornerType) {
  if (!FCr || Fill.Kind == TBrushKind::None || !Finite(ARect)) return;
  AddRectPath(ARect, AXRadius, AYRadius, ACorners, ACornerType);
  SetSourceColor(Fill.Color, AOpacity);
  cairo_fill(FCr);
}

// The stroke is centred on the rectangle's edge: thickness 2 reaches 1 unit outside and 1 inside.
void TCanvas::DrawRect(const TRectF& ARect, float AXRadius, float AYRadius, TCorners ACorners, float AOpacity,
                       TCornerType ACornerType) {
  if (!FCr || Stroke.Kind == TBrushKind::None || !Finite(ARect)) return;
  AddRectPath(ARect, AXRadius, AYRadius, ACorners, ACornerType);
  SetSourceColor(Stroke.Color, AOpacity);
  ApplyStroke();
  cairo_stroke(FCr);
}

// Radii and corners matter only when all sides are asked for. Otherwise each side is a separate
// straight line, so neighbouring sides meet without a line join.
void TCanvas::DrawRectSides(const TRectF& ARect, float AXRadius, float AYRadius, TCorners ACorners, float AOpacity,
                            TSides ASides) {
  if ((ASides & AllSides) == AllSides) return DrawRect(ARect, AXRadius, AYRadius, ACorners, AOpacity);
  if (!FCr || Stroke.Kind == TBrushKind::None || !Finite(ARect)) return;
  const auto side = [ASides](TSide S) { return (ASides & (1u << static_cast<uint8_t>(S))) != 0; };
  cairo_new_path(FCr);
  if (side(TSide::Top)) {
    cairo_move_to(FCr, ARect.Left, ARect.Top);
    cairo_line_to(FCr, ARect.Right, ARect.Top);
  }
  if (side(TSide::Right)) {
    cairo_move_to(FCr, ARect.Right, ARect.Top);
    cairo_line_to(FCr, ARect.Right, ARect.Bottom);
  }
  if (side(TSide::Bottom)) {
    cairo_move_to(FCr, ARect.Left, ARect.Bottom);
    cairo_line_to(FCr, ARect.Right, ARect.Bottom);
  }
  if (side(TSide::Left)) {
    cairo_move_to(FCr, ARect.Left, ARect.Top);
    cairo_line_to(FCr, ARect.Left, ARect.Bottom);
  }
  SetSourceColor(Stroke.Color, AOpacity);
  ApplyStroke();
  cairo_stroke(FCr);
}

void TCanvas::FillEllipse(const TRectF& ARect, float AOpacity) {
  if (!FCr || Fill.Kind == TBrushKind::None || !Finite(ARect)) return;
  TPathData path;
  path.AddEllipse(ARect);
  FillPath(path, AOpacity);
}

void TCanvas::DrawEllipse(const TRectF& ARect, float AOpacity) {
  if (!FCr || Stroke.Kind == TBrushKind::None || !Finite(ARect)) return;
  TPathData path;
  path.AddEllipse(ARect);
  DrawPath(path, AOpacity);
}

void TCanvas::DrawLine(TPointF APt1, TPointF APt2, float AOpacity) {
  if (!FCr || Stroke.Kind == TBrushKind::None) return;
  if (!std::isfinite(APt1.X) || !std::isfinite(APt1.Y) || !std::isfinite(APt2.X) || !std::isfinite(APt2.Y)) return;
  cairo_new_path(FCr);
  cairo_move_to(FCr, APt1.X, APt1.Y);
  cairo_line_to(FCr, APt2.X, APt2.Y);
  SetSourceColor(Stroke.Color, AOpacity);
  ApplyStroke();
  cairo_stroke(FCr);
}

// Replaces the context's path. One non-finite point discards the whole path, so a broken shape is
// not painted in part.
void TCanvas::AddPath(const TPathData& APath) {
  cairo_new_path(FCr);
  const auto& points = APath.Points();
  for (size_t i = 0; i < points.size(); ++i) {
    const TPathData::TPoint& p = points[i];
    if (p.Kind != TPathData::pkClose && (!std::isfinite(p.Point.X) || !std::isfinite(p.Point.Y))) {
      cairo_new_path(FCr);
      return;
    }
    switch (p.Kind) {
      case TPathData::pkMoveTo: cairo_move_to(FCr, p.Point.X, p.Point.Y); break;
      case TPathData::pkLineTo: cairo_line_to(FCr, p.Point.X, p.Point.Y); break;
      case TPathData::pkCurveTo:
        // A complete group of three becomes one curve, and the index skips the two points used. An
        // incomplete group is drawn as straight lines to its points.
        if (i + 2 < points.size() && points[i + 1].Kind == TPathData::pkCurveTo &&
            points[i + 2].Kind == TPathData::pkCurveTo) {
          cairo_curve_to(FCr, p.Point.X, p.Point.Y, points[i + 1].Point.X, points[i + 1].Point.Y, points[i + 2].Point.X,
                         points[i + 2].Point.Y);
          i += 2;
        } else {
          cairo_line_to(FCr, p.Point.X, p.Point.Y);
        }
        break;
      case TPathData::pkClose: cairo_close_path(FCr); break;
    }
  }
}

void TCanvas::FillPath(const TPathData& APath, float AOpacity) {
  if (!FCr || Fill.Kind == TBrushKind::None || APath.IsEmpty()) return;
  AddPath(APath);
  SetSourceColor(Fill.Color, AOpacity);
  cairo_fill(FCr);
}

void TCanvas::DrawPath(const TPathData& APath, float AOpacity) {
  if (!FCr || Stroke.Kind == TBrushKind::None || APath.IsEmpty()) return;
  AddPath(APath);
  SetSourceColor(Stroke.Color, AOpacity);
  ApplyStroke();
  cairo_stroke(FCr);
}

// Fewer than three points enclose no area, so nothing is filled.
void TCanvas::FillPolygon(std::span<const TPointF> APoints, float AOpacity) {
  if (APoints.size() < 3) return;
  TPathData path;
  path.MoveTo(APoints[0]);
  for (size_t i = 1; i < APoints.size(); ++i) path.LineTo(APoints[i]);
  path.ClosePath();
  FillPath(path, AOpacity);
}

// Two points are enough here: the closed outline runs there and back.
void TCanvas::DrawPolygon(std::span<const TPointF> APoints, float AOpacity) {
  if (APoints.size() < 2) return;
  TPathData path;
  path.MoveTo(APoints[0]);
  for (size_t i = 1; i < APoints.size(); ++i) path.LineTo(APoints[i]);
  path.ClosePath();
  DrawPath(path, AOpacity);
}

void TCanvas::DrawBitmap(const TBitmap& ABitmap, const TRectF& ASrcRect, const TRectF& ADstRect, float AOpacity,
                         bool AHighSpeed) {
  if (!FCr || ABitmap.IsEmpty() || !Finite(ASrcRect) || !Finite(ADstRect)) return;
  // Source parts outside the bitmap are cut off and the destination shrinks in proportion, so the
  // picture is not stretched. For a 100-wide bitmap, source 50..150 and destination 0..200, sx is
  // 2, the source becomes 50..100 and only 0..100 is painted.
  const TRectF src =
      IntersectRectF(ASrcRect, TRectF(0, 0, static_cast<float>(ABitmap.Width()), static_cast<float>(ABitmap.Height())));
  // A non-empty overlap also means ASrcRect has width and height, so the divisions below are not
  // by zero.
  if (src.IsEmpty() || ADstRect.IsEmpty() || Clamp01(AOpacity) <= 0) return;
  // The part of the destination the clipped source maps to.
  const double sx = ADstRect.Width() / ASrcRect.Width(), sy = ADstRect.Height() / ASrcRect.Height();
  const double dl = ADstRect.Left + (src.Left - ASrcRect.Left) * sx, dt = ADstRect.Top + (src.Top - ASrcRect.Top) * sy;
  const double dw = src.Width() * sx, dh = src.Height() * sy;
  cairo_save(FCr);
  cairo_new_path(FCr);
  cairo_rectangle(FCr, dl, dt, dw, dh);
  cairo_clip(FCr);
  // The clip above is set before these transforms, so it stays in drawing coordinates. The three
  // steps then put the source's top-left corner on the destination's, with one bitmap pixel
  // covering sx by sy units.
  cairo_translate(FCr, dl, dt);
  cairo_scale(FCr, sx, sy);
  cairo_translate(FCr, -src.Left, -src.Top);
  cairo_set_source_surface(FCr, ABitmap.Surface(), 0, 0);
  // Filter and extend belong to the source pattern, so they are set after the surface. PAD repeats
  // the border pixels, which keeps smoothing from blending the bitmap's edges with transparency.
  cairo_pattern_set_filter(cairo_get_source(FCr), AHighSpeed ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(FCr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(FCr, Clamp01(AOpacity));
  cairo_restore(FCr);
}

// Measures the first line only: "ab\ncd" gives the width of "ab". Without a line break the whole
// text is taken.
float TCanvas::TextWidth(std::u16string_view AText) {
  TTextLayout layout(this);
  layout.Font = Font;
  layout.Text = std::u16string(AText.substr(0, AText.find_first_of(u"\r\n")));
  return layout.TextWidth();
}

// Empty text still reports one line's height, so a caller sizing a row does not get zero.
float TCanvas::TextHeight(std::u16string_view AText) {
  TTextLayout layout(this);
  layout.Font = Font;
  layout.Text = std::u16string(AText);
  return AText.empty() ? layout.LineHeight() : layout.TextHeight();
}

namespace {

// Shared by FillText and MeasureText, so both lay text out by the same rules. A negative width or
// height becomes 0.
void LayoutFor(TTextLayout& ALayout, const TRectF& ARect, std::u16string_view AText, bool AWordWrap,
               TFillTextFlags AFlags, TTextAlign ATextAlign, TTextAlign AVTextAlign) {
  ALayout.Text = std::u16string(AText);
  ALayout.TopLeft = ARect.TopLeft();
  ALayout.MaxSize = {std::max(0.0f, ARect.Width()), std::max(0.0f, ARect.Height())};
  ALayout.WordWrap = AWordWrap;
  ALayout.HorizontalAlign = ATextAlign;
  ALayout.VerticalAlign = AVTextAlign;
  ALayout.RightToLeft = (AFlags & ftRightToLeft) != 0;
}

}  // namespace

// Text takes its colour from Fill, not Stroke, and a Fill of kind None draws none.
void TCanvas::FillText(const TRectF& ARect, std::u16string_view AText, bool AWordWrap, float AOpacity,
                       TFillTextFlags AFlags, TTextAlign ATextAlign, TTextAlign AVTextAlign) {
  if (!FCr || AText.empty() || Fill.Kind == TBrushKind::None || !Finite(ARect)) return;
  TTextLayout layout(this);
  layout.Font = Font;
  layout.Color = Fill.Color;
  layout.Opacity = Clamp01(AOpacity);
  LayoutFor(layout, ARect, AText, AWordWrap, AFlags, ATextAlign, AVTextAlign);
  layout.RenderLayout(*this);
}

// ARect goes in as the space and alignment box and comes out as the rectangle the text takes. No
// target is checked for, so this also serves a canvas that only measures.
void TCanvas::MeasureText(TRectF& ARect, std::u16string_view AText, bool AWordWrap, TFillTextFlags AFlags,
                          TTextAlign ATextAlign, TTextAlign AVTextAlign) {
  TTextLayout layout(this);
  layout.Font = Font;
  LayoutFor(layout, ARect, AText, AWordWrap, AFlags, ATextAlign, AVTextAlign);
  ARect = layout.TextRect();
}

}  // namespace Fmx
