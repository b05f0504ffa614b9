/*
 * Turns grid drawing calls into PDF content operators collected in memory for one page, together
 * with a list of the fonts, alpha states and pictures that page needs. BeginPage must come before
 * any drawing, because Emit throws without an open page. While drawing, operators refer to a
 * resource by a mark holding its index in the page's list; WritePage later registers the resources
 * with a writer and puts their names in place of the marks. EndPage does this at once when the
 * canvas has a writer, and otherwise leaves the finished page in FPage. Text is shaped first, then
 * written glyph by glyph with the text each glyph stands for.
 */
#include "Quadrivon.IO.Pdf.Canvas.hpp"

#include <stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"
#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.Grid.CanvasText.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr float kMaxCoordinate = 1.0e6f;

// Guards the drawing methods: NaN or an infinity in a coordinate makes them draw nothing, since
// neither can be written as a PDF number.
bool PdfAllFinite(std::initializer_list<float> AValues) {
  return std::all_of(AValues.begin(), AValues.end(), [](float v) { return std::isfinite(v); });
}

// Limits a coordinate to ±1,000,000, so 5e7 becomes 1e6. NaN is not handled here, so callers check
// with PdfAllFinite first.
float C(float AValue) { return std::clamp(AValue, -kMaxCoordinate, kMaxCoordinate); }

// Takes a width in pixels, before conversion to points. Zero, negative and non-finite widths
// become 0.1, because PDF reads a width of 0 as the thinnest line the device can draw; large ones
// stop at 10000.
double PdfLineWidth(float AWidth) { return std::isfinite(AWidth) && AWidth > 0 ? std::min(AWidth, 1.0e4f) : 0.1; }

// Direction marks, joiners and other format characters print nothing and are left out of the
// text that readers copy.
bool IsInvisibleFormatChar(char16_t ACh) {
  // The test looks at single UTF-16 units. Surrogates lie outside these ranges, so a pair is never
  // torn apart by the filter.
  return ACh == 0x00AD || (ACh >= 0x200B && ACh <= 0x200F) || (ACh >= 0x202A && ACh <= 0x202E) ||
         (ACh >= 0x2060 && ACh <= 0x2064) || (ACh >= 0x2066 && ACh <= 0x2069) || ACh == 0xFEFF;
}

// Appends to AOut without clearing it; ShowLine clears its buffer for each glyph and takes an
// empty result to mean that the cluster prints nothing.
void AppendVisibleText(std::u16string_view AText, std::u16string& AOut) {
  for (char16_t ch : AText)
    if (!IsInvisibleFormatChar(ch)) AOut += ch;
}

// Shaped as the Cairo canvases shape it, with a fallback font for every character the font
// lacks; shared with the cache of shaped lines. Null when the text cannot be shaped.
std::shared_ptr<const Platform::TShapedLine> ShapeLine(std::u16string_view AText, const std::string& AFontName,
                                                       float ASizePt, bool ABold, bool AItalic, bool ARTL,
                                                       int32_t ADPI) {
  return Platform::ShapeLineShared(AText, {AFontName, ASizePt, ABold, AItalic, ADPI}, ARTL);
}

}  // namespace

// Reads size and component count from the frame header without decoding the picture. False means
// the bytes are not a JPEG that can be embedded as it is, and DrawBitmap then tries to decode
// them; the outputs may already be set in that case.
bool JpegInfo(std::span<const uint8_t> ABytes, int32_t& AWidth, int32_t& AHeight, int32_t& AComponents,
              bool& AInverted) {
  AWidth = AHeight = AComponents = 0;
  AInverted = false;
  if (ABytes.size() < 4 || ABytes[0] != 0xFF || ABytes[1] != 0xD8 || ABytes[2] != 0xFF) return false;
  bool adobe = false;
  size_t i = 2;
  while (i + 3 < ABytes.size()) {
    if (ABytes[i] != 0xFF) {
      ++i;
      continue;
    }
    while (i < ABytes.size() && ABytes[i] == 0xFF) ++i;
    if (i >= ABytes.size()) break;
    const uint8_t marker = ABytes[i++];
    // These markers stand alone, with no length field after them, so the scan goes straight on to
    // the next one.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) continue;
    if (i + 1 >= ABytes.size()) break;
    // The big-endian length counts its own two bytes but not the marker, so less than 2 is
    // malformed, and i + length is where the next marker is expected.
    const size_t length = static_cast<size_t>(ABytes[i]) << 8 | ABytes[i + 1];
    if (length < 2 || i + length > ABytes.size()) break;
    // Length 7 is the two length bytes plus the five letters. The segment counts only when it
    // comes before the frame header, since the scan returns there.
    if (marker == 0xEE && length >= 7 &&
        std::equal(ABytes.begin() + static_cast<ptrdiff_t>(i + 2), ABytes.begin() + static_cast<ptrdiff_t>(i + 7),
                   "Adobe"))
      adobe = true;
    // C0 to CF are frame headers of the various JPEG kinds, except C4, C8 and CC, which carry no
    // picture size.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 8) break;
      // From the length field on: 2 bytes length, 1 precision, 2 height, 2 width, 1 component
      // count, which is why at least 8 bytes are needed. Height bytes 0x01 0x2C give 256 + 44 =
      // 300.
      AHeight = ABytes[i + 3] << 8 | ABytes[i + 4];
      AWidth = ABytes[i + 5] << 8 | ABytes[i + 6];
      AComponents = ABytes[i + 7];
      // Four-component files with the Adobe segment are taken to store their inks inverted;
      // DrawBitmap answers with a reversed Decode array.
      AInverted = adobe && AComponents == 4;
      return AWidth >= 1 && AHeight >= 1 && (AComponents == 1 || AComponents == 3 || AComponents == 4);
    }
    i += length;
  }
  return false;
}

// With a writer, EndPage writes each page out at once. A DPI below 1 is raised to 1.
TPdfGridCanvas::TPdfGridCanvas(TPdfWriter& AWriter, TPdfFontCache& AFonts, int32_t ADPI, int32_t APageHeightPx)
    : FWriter(&AWriter), FFonts(AFonts), FDPI(std::max(1, ADPI)), FPageHeightPx(APageHeightPx) {}

// Without a writer, the page stays in FPage after EndPage until the next BeginPage, to be written
// through WritePage.
TPdfGridCanvas::TPdfGridCanvas(TPdfFontCache& AFonts, int32_t ADPI)
    : FWriter(nullptr), FFonts(AFonts), FDPI(std::max(1, ADPI)), FPageHeightPx(0) {}

// Starts with an empty resource list, so the two lookups that hold indices into that list must be
// emptied with it. The last-used font shortcuts survive, because they hold faces and not indices.
void TPdfGridCanvas::BeginPage(int32_t AWidthPx, int32_t AHeightPx) {
  if (FPageOpen) throw EPdfError("PDF page already open");
  FPageHeightPx = AHeightPx;
  FPage = {};
  FPage.WidthPt = Pt(AWidthPx);
  FPage.HeightPt = Pt(AHeightPx);
  FAlphaStates.clear();
  FFaceResources.clear();
  FClipDepth = 0;
  FPageOpen = true;
}

// Closes the clips still open, so that every q has its Q. This has to happen while the page still
// counts as open, or Emit would throw. A call without an open page does nothing.
void TPdfGridCanvas::EndPage() {
  if (!FPageOpen) return;
  while (FClipDepth > 0) {
    Emit("Q\n");
    --FClipDepth;
  }
  FPageOpen = false;
  if (FWriter) {
    WritePage(*FWriter, FPage);
    FPage = {};
  }
}

// The single way for operators to reach the page. Callers supply their own separators, so each
// piece ends in white space.
void TPdfGridCanvas::Emit(const std::string& AOps) {
  if (!FPageOpen) throw EPdfError("No PDF page open");
  FPage.Content += AOps;
}

namespace {
// Resource marks: a byte that no content operator or operand holds, the resource's index, and
// another such byte.
constexpr char kMarkStart = '\x01';
constexpr char kMarkEnd = '\x02';
}  // namespace

// Resource 12 becomes the start byte, the digits "12" and the end byte. The slash of the PDF name
// is not part of the mark; callers write it in front.
std::string TPdfGridCanvas::Mark(size_t AResource) { return kMarkStart + std::to_string(AResource) + kMarkEnd; }

// One resource per distinct alpha on the page, reused by later calls. Returns the mark, not a
// name, as names exist only once WritePage runs.
std::string TPdfGridCanvas::AlphaState(uint8_t AAlpha) {
  auto it = FAlphaStates.find(AAlpha);
  if (it == FAlphaStates.end()) {
    TPdfPage::TResource resource;
    resource.Kind = TPdfPage::pkAlpha;
    resource.Alpha = AAlpha;
    FPage.Resources.push_back(std::move(resource));
    it = FAlphaStates.emplace(AAlpha, FPage.Resources.size() - 1).first;
  }
  return Mark(it->second);
}

// Lists the face among the page's resources on its first use and hands it back, passing null
// through. The bold flag of that first use is the one WritePage registers the face with.
TPdfFontFace* TPdfGridCanvas::UseFace(TPdfFontFace* AFace, bool ABold) {
  if (!AFace) return nullptr;
  for (const auto& [face, index] : FFaceResources)
    if (face == AFace) return AFace;
  TPdfPage::TResource resource;
  resource.Kind = TPdfPage::pkFont;
  resource.Face = AFace;
  resource.Bold = ABold;
  FPage.Resources.push_back(std::move(resource));
  FFaceResources.emplace_back(AFace, FPage.Resources.size() - 1);
  return AFace;
}

// Only faces that went through UseFace on this page have an index; any other throws. ShowLine gets
// its faces from GetFaceForFile, which takes care of that.
size_t TPdfGridCanvas::FaceResource(const TPdfFontFace* AFace) const {
  for (const auto& [face, index] : FFaceResources)
    if (face == AFace) return index;
  throw EPdfError("PDF font not in use on the page");
}

TPdfFontFace* TPdfGridCanvas::GetFace(const std::string& AFontName, bool ABold, bool AItalic) {
  // Cells one after another mostly ask for the same font.
  if (!(FLastName.Valid && FLastName.Bold == ABold && FLastName.Italic == AItalic && FLastName.Name == AFontName)) {
    TPdfFontFace* const face = FFonts.GetFace(AFontName, ABold, AItalic);
    FLastName = {true, ABold, AItalic, AFontName, face};
  }
  // Runs even when the shortcut hits: the face may have been found on an earlier page and still be
  // absent from this page's resources. A null face is remembered too, so a font that was not found
  // is not looked up again for each cell.
  return UseFace(FLastName.Face, ABold);
}

// Unlike GetFace, a failed lookup is not remembered, and the shortcut compares just path and face
// index, not the bold flag.
TPdfFontFace* TPdfGridCanvas::GetFaceForFile(const Platform::TFontFile& AFile, bool ABold) {
  if (AFile.Path.empty()) return nullptr;
  if (!(FLastFile.Face && FLastFile.FaceIndex == AFile.FaceIndex && FLastFile.Path == AFile.Path)) {
    TPdfFontFace* const face = FFonts.GetFaceForFile(AFile, ABold);
    if (!face) return nullptr;
    FLastFile = {AFile.Path, AFile.FaceIndex, face};
  }
  return UseFace(FLastFile.Face, ABold);
}

// Consumes the page: the image dictionaries are moved out, so a page can be written only once. All
// resources are written and named before the content, because the marks can be replaced only when
// the names are known.
void TPdfGridCanvas::WritePage(TPdfWriter& AWriter, TPdfPage& APage) {
  AWriter.BeginPage(APage.WidthPt, APage.HeightPt);
  std::vector<std::string> names(APage.Resources.size());
  for (size_t i = 0; i < APage.Resources.size(); ++i) {
    TPdfPage::TResource& r = APage.Resources[i];
    switch (r.Kind) {
      case TPdfPage::pkFont:
        r.Face->Register(r.Bold);
        // Glyph use was collected per page while drawing and reaches the shared face only here,
        // when the page is really written.
        for (const auto& [glyph, text] : r.Glyphs) r.Face->UseGlyph(glyph, text);
        names[i] = r.Face->ResourceName();
        break;
      case TPdfPage::pkAlpha: {
        names[i] = AWriter.AllocExtGStateResourceName();
        const int32_t obj = AWriter.AllocObject();
        // Alpha 0 to 255 becomes 0 to 1 for both fill and stroke: 128 gives about 0.502.
        const std::string a = PdfNum(r.Alpha / 255.0);
        AWriter.WriteDictionaryObject(obj, "<< /Type /ExtGState /ca " + a + " /CA " + a + " >>");
        AWriter.RegisterExtGState(names[i], obj);
        break;
      }
      case TPdfPage::pkImage: {
        std::string extras = std::move(r.Extras);
        // The mask goes out first, because the picture's dictionary has to refer to its object
        // number.
        if (r.HasMask) {
          const int32_t maskObj = AWriter.AllocObject();
          AWriter.WriteStreamObject(maskObj, r.MaskExtras, r.MaskData);
          extras += " /SMask " + std::to_string(maskObj) + " 0 R";
        }
        names[i] = AWriter.AllocImageResourceName();
        const int32_t obj = AWriter.AllocObject();
        AWriter.WriteStreamObject(obj, extras, r.Data);
        AWriter.RegisterImage(names[i], obj);
        break;
      }
    }
  }
  // The marks become the names.
  std::string content;
  content.reserve(APage.Content.size() + APage.Content.size() / 8);
  const std::string_view all = APage.Content;
  // Copies the text up to each mark, then the name in its place. With names[3] = "F2", a slash
  // followed by the mark of 3 becomes "/F2". An unclosed mark or an index beyond the list throws
  // before any content is appended.
  for (size_t at = 0; at < all.size();) {
    const size_t mark = all.find(kMarkStart, at);
    content.append(all.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at));
    if (mark == std::string_view::npos) break;
    const size_t end = all.find(kMarkEnd, mark);
    if (end == std::string_view::npos) throw EPdfError("PDF content mark not closed");
    size_t index = 0;
    for (size_t k = mark + 1; k < end; ++k) index = index * 10 + static_cast<size_t>(all[k] - '0');
    if (index >= names.size()) throw EPdfError("PDF content mark out of range");
    content += names[index];
    at = end + 1;
  }
  AWriter.AppendContent(content);
  AWriter.EndPage();
}

// The "re" operator takes a corner, a width and a height. The bottom edge gives the corner, since
// y grows upwards in PDF. Edges are clamped before the subtraction, so size and corner agree even
// for huge rectangles.
std::string TPdfGridCanvas::RectOps(float ALeft, float ATop, float ARight, float ABottom) const {
  std::string ops;
  ops.reserve(48);
  AppendPdfNum(ops, X(C(ALeft)));
  ops += ' ';
  AppendPdfNum(ops, Y(C(ABottom)));
  ops += ' ';
  AppendPdfNum(ops, Pt(C(ARight) - C(ALeft)));
  ops += ' ';
  AppendPdfNum(ops, Pt(C(ABottom) - C(ATop)));
  ops += " re";
  return ops;
}

void TPdfGridCanvas::FillRect(float L, float T, float R, float B, uint32_t AColor) {
  FillRectAlpha(L, T, R, B, AColor, 255);
}

// The q and Q pair keeps colour and alpha from leaking into later drawing. Full opacity needs no
// alpha state; alpha 0 or an empty rectangle draws nothing.
void TPdfGridCanvas::FillRectAlpha(float L, float T, float R, float B, uint32_t AColor, uint8_t AAlpha) {
  if (!PdfAllFinite({L, T, R, B}) || R <= L || B <= T || AAlpha == 0) return;
  std::string ops = "q ";
  if (AAlpha < 255) ops += "/" + AlphaState(AAlpha) + " gs ";
  ops += PdfColorRGB(AColor) + " rg " + RectOps(L, T, R, B) + " f Q\n";
  Emit(ops);
}

void TPdfGridCanvas::DrawLine(float X1, float Y1, float X2, float Y2, uint32_t AColor, float AWidth) {
  if (!PdfAllFinite({X1, Y1, X2, Y2})) return;
  Emit("q " + PdfColorRGB(AColor) + " RG " + PdfNum(Pt(PdfLineWidth(AWidth))) + " w " + PdfNum(X(C(X1))) + " " +
       PdfNum(Y(C(Y1))) + " m " + PdfNum(X(C(X2))) + " " + PdfNum(Y(C(Y2))) + " l S Q\n");
}

// Accepts a rectangle of zero width or height, unlike the fills, because its outline is still a
// visible line.
void TPdfGridCanvas::DrawRect(float L, float T, float R, float B, uint32_t AColor, float AWidth) {
  if (!PdfAllFinite({L, T, R, B}) || R < L || B < T) return;
  Emit("q " + PdfColorRGB(AColor) + " RG " + PdfNum(Pt(PdfLineWidth(AWidth))) + " w " + RectOps(L, T, R, B) + " S Q\n");
}

namespace {
// Builds "m" for the first point and "l" for the rest, leaving closing and painting to the caller.
// Surplus values in the longer list are ignored. Too few points, or a single non-finite one, give
// an empty string, so the whole shape is dropped and not drawn with a gap.
std::string PathOps(std::span<const float> AXs, std::span<const float> AYs, size_t AMin,
                    const std::function<double(double)>& AX, const std::function<double(double)>& AY) {
  const size_t n = std::min(AXs.size(), AYs.size());
  if (n < AMin) return {};
  std::string ops;
  for (size_t i = 0; i < n; ++i) {
    if (!PdfAllFinite({AXs[i], AYs[i]})) return {};
    ops += PdfNum(AX(C(AXs[i]))) + " " + PdfNum(AY(C(AYs[i]))) + (i == 0 ? " m " : " l ");
  }
  return ops;
}
}  // namespace

void TPdfGridCanvas::FillPolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor) {
  const std::string path = PathOps(
      AXs, AYs, 3, [this](double v) { return X(v); }, [this](double v) { return Y(v); });
  if (!path.empty()) Emit("q " + PdfColorRGB(AColor) + " rg " + path + "h f Q\n");
}

void TPdfGridCanvas::StrokePolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor,
                                   float AWidth) {
  const std::string path = PathOps(
      AXs, AYs, 2, [this](double v) { return X(v); }, [this](double v) { return Y(v); });
  if (!path.empty())
    Emit("q " + PdfColorRGB(AColor) + " RG " + PdfNum(Pt(PdfLineWidth(AWidth))) + " w " + path + "h S Q\n");
}

void TPdfGridCanvas::DrawPolyline(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor, float AWidth,
                                  uint8_t AAlpha, TInkBlendMode ABlend) {
  const std::string path = PathOps(
      AXs, AYs, 2, [this](double v) { return X(v); }, [this](double v) { return Y(v); });
  // Tested before AlphaState, so that a line that is not drawn leaves no resource on the page.
  if (path.empty() || AAlpha == 0) return;
  std::string ops = "q ";
  if (AAlpha < 255) ops += "/" + AlphaState(AAlpha) + " gs ";
  (void)ABlend;  // multiply blending is drawn as normal ink
  // "1 J 1 j" sets round caps and round joins.
  ops += PdfColorRGB(AColor) + " RG 1 J 1 j " + PdfNum(Pt(PdfLineWidth(AWidth))) + " w " + path + "S Q\n";
  Emit(ops);
}

void TPdfGridCanvas::FillRoundRect(float L, float T, float R, float B, float ARadius, uint32_t AColor) {
  (void)ARadius;  // corners are drawn square
  FillRect(L, T, R, B, AColor);
}

void TPdfGridCanvas::StrokeRoundRect(float L, float T, float R, float B, float ARadius, uint32_t AColor, float AWidth) {
  (void)ARadius;
  DrawRect(L, T, R, B, AColor, AWidth);
}

namespace {
// An ellipse as four Bézier arcs.
std::string EllipseOps(double cx, double cy, double rx, double ry) {
  // The distance of the control points, as a share of the radius, at which a cubic curve comes
  // very close to a quarter ellipse: with a radius of 100 they lie about 55.2 from the axis.
  const double k = 0.5522847498;
  auto p = [](double x, double y) { return PdfNum(x) + " " + PdfNum(y) + " "; };
  return p(cx + rx, cy) + "m " + p(cx + rx, cy + k * ry) + p(cx + k * rx, cy + ry) + p(cx, cy + ry) + "c " +
         p(cx - k * rx, cy + ry) + p(cx - rx, cy + k * ry) + p(cx - rx, cy) + "c " + p(cx - rx, cy - k * ry) +
         p(cx - k * rx, cy - ry) + p(cx, cy - ry) + "c " + p(cx + k * rx, cy - ry) + p(cx + rx, cy - k * ry) +
         p(cx + rx, cy) + "c h ";
}
}  // namespace

void TPdfGridCanvas::DrawEllipse(float L, float T, float R, float B, uint32_t AColor, float AWidth) {
  if (!PdfAllFinite({L, T, R, B}) || R <= L || B <= T) return;
  Emit("q " + PdfColorRGB(AColor) + " RG " + PdfNum(Pt(PdfLineWidth(AWidth))) + " w " +
       EllipseOps(X((C(L) + C(R)) / 2), Y((C(T) + C(B)) / 2), Pt((C(R) - C(L)) / 2), Pt((C(B) - C(T)) / 2)) + "S Q\n");
}

void TPdfGridCanvas::FillEllipse(float L, float T, float R, float B, uint32_t AColor) {
  if (!PdfAllFinite({L, T, R, B}) || R <= L || B <= T) return;
  Emit("q " + PdfColorRGB(AColor) + " rg " +
       EllipseOps(X((C(L) + C(R)) / 2), Y((C(T) + C(B)) / 2), Pt((C(R) - C(L)) / 2), Pt((C(B) - C(T)) / 2)) + "f Q\n");
}

// Writes one shaped line as a text object. ALineX and ALineY are the start of the baseline in
// pixels, with y downwards, relative to an origin the caller has already moved into place with
// "cm". AShaped may be null, and the line is then shaped here. ASizePt must be above 0, since
// glyph shifts are divided by it; both callers check this.
void TPdfGridCanvas::ShowLine(std::u16string_view AText, const std::string& AFontName, float ASizePt, bool ABold,
                              bool AItalic, bool ARTL, double ALineX, double ALineY, uint32_t AColor, uint8_t AAlpha,
                              const std::shared_ptr<const Platform::TShapedLine>& AShaped) {
  if (AText.empty()) return;
  TPdfFontFace* requested = GetFace(AFontName, ABold, AItalic);
  if (!requested) return;
  // The line measured before under the same font name is the line shaped here.
  const auto shaped = AShaped && requested->ShapingName() == AFontName
                          ? AShaped
                          : ShapeLine(AText, requested->ShapingName(), ASizePt, ABold, AItalic, ARTL, FDPI);
  if (!shaped || shaped->Glyphs.empty()) return;
  const Platform::TShapedLine& line = *shaped;
  // The face of each font the line uses: the one asked for, then the fallbacks (null when one
  // cannot be embedded).
  std::vector<TPdfFontFace*> faces;
  // Nulls are kept so that the list stays parallel to line.Fonts and a glyph's Font can index it.
  for (const Platform::TFontFile& file : line.Fonts) faces.push_back(GetFaceForFile(file, ABold));
  // The text each glyph stands for: its whole cluster, so that ligatures and surrogate pairs map
  // to every code point they cover.
  thread_local std::vector<int32_t> clusterEnd;  // by start, -1 where no cluster starts
  clusterEnd.assign(AText.size() + 1, -1);
  for (const Platform::TShapedCluster& c : line.Clusters)
    if (c.CharStart >= 0 && static_cast<size_t>(c.CharStart) < clusterEnd.size())
      clusterEnd[static_cast<size_t>(c.CharStart)] = c.CharEnd;
  const double size = ASizePt;
  // Glyphs go out in visual order, as readers expect; they turn right-to-left runs back into
  // reading order from the ToUnicode map.
  std::string& ops = FLineOps;
  ops.clear();
  if (AAlpha < 255) ((ops += "q /") += AlphaState(AAlpha)) += " gs ";
  ((ops += "BT ") += PdfColorRGB(AColor)) += " rg ";
  bool inRun = false;
  double penPt = 0, runY = 0;
  TPdfFontFace* current = nullptr;
  int32_t lastSpanCluster = -1;
  std::u16string text;
  for (const Platform::TPositionedGlyph& g : line.Glyphs) {
    TPdfFontFace* face =
        g.Font >= 0 && static_cast<size_t>(g.Font) < faces.size() ? faces[static_cast<size_t>(g.Font)] : nullptr;
    // A character that no font can draw (or whose font cannot be embedded) shows the missing-glyph
    // box of the font asked for.
    const bool missing = g.Glyph == 0 || !face;
    if (!face) face = faces.empty() ? nullptr : faces[0];
    // A glyph is written as four hex digits, so a larger index cannot be expressed.
    if (!face || g.Glyph > 0xFFFF) continue;
    const uint32_t glyph = missing ? 0 : g.Glyph;
    const bool known = g.Cluster >= 0 && static_cast<size_t>(g.Cluster) < clusterEnd.size() &&
                       clusterEnd[static_cast<size_t>(g.Cluster)] >= 0;
    // An "fi" ligature starting at 3 with CharEnd 5 covers units 3 and 4. Where no cluster is
    // recorded, one unit is assumed.
    const int32_t end = known ? clusterEnd[static_cast<size_t>(g.Cluster)] : g.Cluster + 1;
    text.clear();
    // A glyph whose cluster falls outside the text skips this block and is still drawn, with no
    // text attached; only a cluster made up wholly of format characters is left out.
    if (g.Cluster >= 0 && end <= static_cast<int32_t>(AText.size()) && end > g.Cluster) {
      const std::u16string_view source =
          AText.substr(static_cast<size_t>(g.Cluster), static_cast<size_t>(end - g.Cluster));
      AppendVisibleText(source, text);
      // Direction marks and other zero-width format characters print nothing: their glyph (the
      // blank, as shapers give it) is not written at all.
      if (text.empty()) continue;
    }
    // The sign of y flips because shaping counts downwards and PDF upwards.
    const double gx = Pt(ALineX + g.X), gy = -Pt(ALineY + g.Y);
    if (face != current) {
      // A font change is an operator and may not stand inside a TJ array, so the open run is
      // closed and the next glyph places itself afresh.
      if (inRun) ops += "] TJ ";
      inRun = false;
      ((ops += '/') += Mark(FaceResource(face))) += ' ';
      AppendPdfNum(ops, size);
      ops += " Tf ";
      current = face;
    }
    // An italic face of its own is set upright; an upright face standing in for one is slanted.
    const bool slant = AItalic && !face->Italic();
    const auto place = [&] {
      // The 0.2 leans the glyph right by a fifth of its height: a point 10 above the baseline
      // moves by 2.
      ops += slant ? "1 0 0.2 1 " : "1 0 0 1 ";
      AppendPdfNum(ops, gx);
      ops += ' ';
      AppendPdfNum(ops, gy);
      ops += " Tm [";
    };
    // A box for a character no font draws, and any glyph of a cluster longer than one ToUnicode
    // entry may hold (a base with hundreds of combining marks), stands alone in a marked span
    // whose ActualText keeps the cluster's text for readers to search and copy; the glyph itself
    // then maps to no text.
    if (missing || text.size() > MaxPdfGlyphTextUnits) {
      if (inRun) ops += "] TJ ";
      inRun = false;
      // When several glyphs share a cluster, the first carries its text and those right after it
      // an empty one, so that copying yields the text once.
      const bool first = g.Cluster != lastSpanCluster;
      lastSpanCluster = g.Cluster;
      ops += "/Span << /ActualText " + (first ? PdfUtf16Hex(text) : std::string("<FEFF>")) + " >> BDC ";
      place();
      ((ops += '<') += PdfHex4(glyph)) += ">] TJ EMC ";
      UsePdfGlyph(FPage.Resources[FaceResource(face)].Glyphs, glyph, {});
      continue;
    }
    // A TJ array can move the pen only along the line, so a glyph raised or lowered by more than
    // 0.001 needs a new text matrix.
    if (!inRun || std::fabs(gy - runY) > 0.001) {
      if (inRun) ops += "] TJ ";
      place();
      inRun = true;
      penPt = gx;
      runY = gy;
    }
    const double shift = gx - penPt;
    if (std::fabs(shift) > 0.001) {
      // TJ numbers are thousandths of the font size and are subtracted from the position. A glyph
      // that belongs 1.2 points further right at size 12 gets -100.
      AppendPdfNum(ops, -shift * 1000.0 / size);
      ops += ' ';
    }
    ((ops += '<') += PdfHex4(glyph)) += "> ";
    // Where a reader's pen stands after the glyph: an advance of 500 at size 12 adds 6 points.
    // Comparing this with the next shaped position means that only kerning and rounding
    // differences are written out.
    penPt = gx + face->GlyphAdvance1000(glyph) * size / 1000.0;
    UsePdfGlyph(FPage.Resources[FaceResource(face)].Glyphs, glyph, text);
  }
  if (inRun) ops += "] TJ ";
  ops += "ET";
  if (AAlpha < 255) ops += " Q";
  ops += '\n';
  Emit(ops);
}

// Splits the text into lines, shapes and measures them, and places the block as a whole in the
// rectangle. Drawing then happens around the block's centre, so that rotation needs no further
// correction. Text larger than the rectangle is not clipped here.
void TPdfGridCanvas::DrawText(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                              uint32_t AColor, std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                              int32_t AHAlign, int32_t AVAlign, bool AWrap, int32_t ARotation, bool ARTL,
                              uint8_t AAlpha) {
  if (AText.empty() || !PdfAllFinite({ALeft, ATop, ARight, ABottom, AFontSize}) || AFontSize <= 0 || AFontSize > 4000 ||
      AAlpha == 0)
    return;
  const std::string font = Utf16ToUtf8(AFontName);
  std::vector<std::u16string> lines;
  const bool stacked = ARotation == 255;
  if (stacked) {
    for (char16_t c : AText)
      if (c != u'\r' && c != u'\n') lines.emplace_back(1, c);
  } else if (!AWrap && AText.find_first_of(u"\r\n") == std::u16string_view::npos) {
    // The common case of a single line avoids splitting and wrapping.
    lines.emplace_back(AText);
  } else {
    const double maxWidth = std::max(0.0f, ARight - ALeft);
    for (const std::u16string& para : SplitTextLines(AText)) {
      if (!AWrap) {
        lines.push_back(para);
        continue;
      }
      for (std::u16string& part : WrapToWidth(para, maxWidth, [&](const std::u16string& ACandidate) {
             return TextWidth(ACandidate, AFontName, AFontSize, ABold);
           }))
        lines.push_back(std::move(part));
    }
  }
  float ascent = 0, descent = 0;
  TextMetrics(AFontName, AFontSize, ABold, ascent, descent);
  const double lineHeight = TextHeight(AFontName, AFontSize, ABold);
  std::vector<double> widths;
  std::vector<std::shared_ptr<const Platform::TShapedLine>> shaped;
  double blockWidth = 0;
  TPdfFontFace* face = GetFace(font, ABold, AItalic);
  // Lines are measured under the name the face is shaped with, and the same name goes to ShowLine,
  // which can then reuse the shaped line and not shape it again.
  const std::string shapeName = face ? face->ShapingName() : font;
  for (const std::u16string& line : lines) {
    shaped.push_back(ShapeLine(line, shapeName, AFontSize, ABold, AItalic, ARTL, FDPI));
    widths.push_back(shaped.back() ? shaped.back()->Width : 0.0);
    blockWidth = std::max(blockWidth, widths.back());
  }
  const double blockHeight = lineHeight * static_cast<double>(lines.size());
  const double angle = stacked ? 0 : RotationRadians(ARotation);
  // Width and height of the upright box around the turned block: 100 by 20 turned by 90 degrees
  // needs 20 by 100. Alignment uses this box, so turned text lines up with the edges too.
  const double boxWidth = std::abs(blockWidth * std::cos(angle)) + std::abs(blockHeight * std::sin(angle));
  const double boxHeight = std::abs(blockWidth * std::sin(angle)) + std::abs(blockHeight * std::cos(angle));
  const double cx = AlignedCentre(AHAlign, C(ALeft), C(ARight), boxWidth);
  const double cy = AlignedCentre(AVAlign, C(ATop), C(ABottom), boxHeight);
  // Moves the origin to the block's centre; the rotation that may follow therefore turns the text
  // about that centre.
  std::string ops = "q 1 0 0 1 " + PdfNum(X(cx)) + " " + PdfNum(Y(cy)) + " cm";
  if (angle != 0)
    ops += " " + PdfNum(std::cos(angle)) + " " + PdfNum(std::sin(angle)) + " " + PdfNum(-std::sin(angle)) + " " +
           PdfNum(std::cos(angle)) + " 0 0 cm";
  Emit(ops + "\n");
  for (size_t i = 0; i < lines.size(); ++i) {
    const int32_t align = stacked ? 1 : AHAlign;
    const double slack = blockWidth - widths[i];
    // With a block 100 wide and a line of 60, slack is 40: the line starts at -50 when aligned
    // left, -30 when centred and -10 when aligned right.
    const double x = -blockWidth / 2 + (align == 1 ? slack / 2 : align == 2 ? slack : 0);
    ShowLine(lines[i], shapeName, AFontSize, ABold, AItalic, ARTL, x,
             -blockHeight / 2 + static_cast<double>(i) * lineHeight + ascent, AColor, AAlpha, shaped[i]);
  }
  Emit("Q\n");
}

// Makes the outline from 16 shifted copies in the outline colour, one every 22.5 degrees, and
// draws the fill last so that it covers their middle. The fill pattern and its second colour are
// ignored.
void TPdfGridCanvas::DrawTextOutlined(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                                      uint32_t AFillColor, uint32_t AOutlineColor, float AOutlineWidthPx,
                                      std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                      int32_t AHAlign, int32_t AVAlign, int32_t AFillPattern, uint32_t AFillBackColor) {
  (void)AFillBackColor;
  (void)AFillPattern;
  if (AText.empty()) return;
  if (std::isfinite(AOutlineWidthPx) && AOutlineWidthPx > 0) {
    // The radius is kept within 1 to 100 pixels. With a width of 2, step 4 shifts the copy by (0,
    // 2).
    const double r = std::max(1.0f, std::min(AOutlineWidthPx, 100.0f));
    for (int i = 0; i < 16; ++i) {
      const float dx = static_cast<float>(std::cos(i * std::numbers::pi / 8) * r);
      const float dy = static_cast<float>(std::sin(i * std::numbers::pi / 8) * r);
      DrawText(AText, ALeft + dx, ATop + dy, ARight + dx, ABottom + dy, AOutlineColor, AFontName, AFontSize, ABold,
               AItalic, AHAlign, AVAlign, false, 0, false, 255);
    }
  }
  DrawText(AText, ALeft, ATop, ARight, ABottom, AFillColor, AFontName, AFontSize, ABold, AItalic, AHAlign, AVAlign,
           false, 0, false, 255);
}

// Draws at a given baseline, without alignment, wrapping or rotation. An empty clip rectangle
// draws nothing.
void TPdfGridCanvas::DrawTextBaseline(std::u16string_view AText, float AX, float ABaselineY, uint32_t AColor,
                                      std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                      float AClipLeft, float AClipTop, float AClipRight, float AClipBottom, bool ARTL) {
  if (AText.empty() || !PdfAllFinite({AX, ABaselineY, AClipLeft, AClipTop, AClipRight, AClipBottom, AFontSize}) ||
      AFontSize <= 0 || AFontSize > 4000 || AClipRight <= AClipLeft || AClipBottom <= AClipTop)
    return;
  const std::string font = Utf16ToUtf8(AFontName);
  // The clip is set before the origin moves, because its rectangle is in page coordinates; the
  // closing Q undoes both.
  Emit("q " + RectOps(AClipLeft, AClipTop, AClipRight, AClipBottom) + " W n 1 0 0 1 " + PdfNum(X(C(AX))) + " " +
       PdfNum(Y(C(ABaselineY))) + " cm\n");
  ShowLine(AText, font, AFontSize, ABold, AItalic, ARTL, 0, 0, AColor, 255, nullptr);
  Emit("Q\n");
}

// A JPEG is embedded with its bytes unchanged; other formats are decoded and stored as RGB, with
// transparency in a separate grey mask. Bytes that cannot be read draw nothing.
void TPdfGridCanvas::DrawBitmap(std::span<const uint8_t> ABytes, float L, float T, float R, float B, int32_t ARotation,
                                uint8_t AOpacity) {
  if (ABytes.empty() || AOpacity == 0 || !PdfAllFinite({L, T, R, B}) || R <= L || B <= T) return;
  // The decoder takes the length as an int.
  if (ABytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return;
  std::string extras;
  std::string data;
  TPdfPage::TResource picture;
  picture.Kind = TPdfPage::pkImage;
  int32_t w = 0, h = 0, components = 0;
  bool inverted = false;
  if (JpegInfo(ABytes, w, h, components, inverted)) {
    if (w > 65535 || h > 65535) return;
    const char* space = components == 1 ? "/DeviceGray" : components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
    extras = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
             " /ColorSpace " + space + " /BitsPerComponent 8 /Filter /DCTDecode";
    if (inverted) extras += " /Decode [1 0 1 0 1 0 1 0]";
    data.assign(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
  } else {
    int x = 0, y = 0, n = 0;
    // The limits of the screen canvases, so that a picture that shows there prints too.
    if (!stbi_info_from_memory(ABytes.data(), static_cast<int>(ABytes.size()), &x, &y, &n) || x < 1 || y < 1 ||
        x > MaxCairoSurfaceSide || y > MaxCairoSurfaceSide || static_cast<int64_t>(x) * y > MaxDecodedPicturePixels)
      return;
    // Asks for four channels whatever the file holds, so the loop below can count on 4 bytes per
    // pixel.
    stbi_uc* pixels = stbi_load_from_memory(ABytes.data(), static_cast<int>(ABytes.size()), &x, &y, &n, 4);
    if (!pixels) return;
    w = x;
    h = y;
    std::string rgb, alpha;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    rgb.reserve(count * 3);
    alpha.reserve(count);
    bool hasAlpha = false;
    for (size_t i = 0; i < count; ++i) {
      rgb.append(reinterpret_cast<const char*>(pixels + i * 4), 3);
      alpha += static_cast<char>(pixels[i * 4 + 3]);
      if (pixels[i * 4 + 3] != 255) hasAlpha = true;
    }
    stbi_image_free(pixels);
    extras = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
             " /ColorSpace /DeviceRGB /BitsPerComponent 8";
    // A fully opaque picture gets no mask. If compression yields nothing, the raw bytes are
    // stored, and the Filter entry must then be left out; the colour data follows the same rule.
    if (hasAlpha) {
      std::string packed = PdfDeflate(alpha);
      picture.HasMask = true;
      picture.MaskExtras = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                           std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 8" +
                           (packed.empty() ? "" : " /Filter /FlateDecode");
      picture.MaskData = packed.empty() ? std::move(alpha) : std::move(packed);
    }
    const std::string packed = PdfDeflate(rgb);
    if (!packed.empty()) {
      extras += " /Filter /FlateDecode";
      data = packed;
    } else {
      data = rgb;
    }
  }
  // Checked here because the picture joins the page's resources before Emit would notice that no
  // page is open.
  if (!FPageOpen) throw EPdfError("No PDF page open");
  picture.Extras = std::move(extras);
  picture.Data = std::move(data);
  FPage.Resources.push_back(std::move(picture));
  // Taken before AlphaState, which may add a resource of its own and so change which one is last.
  const std::string name = Mark(FPage.Resources.size() - 1);
  const double cx = (C(L) + C(R)) / 2.0, cy = (C(T) + C(B)) / 2.0;
  const double pw = Pt(C(R) - C(L)), ph = Pt(C(B) - C(T));
  // Brings the angle into 0 to 359: -90 becomes 270 and 450 becomes 90.
  const int32_t rot = ((ARotation % 360) + 360) % 360;
  std::string ops = "q ";
  if (AOpacity < 255) ops += "/" + AlphaState(AOpacity) + " gs ";
  ops += "1 0 0 1 " + PdfNum(X(cx)) + " " + PdfNum(Y(cy)) + " cm ";
  if (rot != 0) {
    // Negative because PDF counts angles anticlockwise, so a positive ARotation turns the picture
    // clockwise.
    const double a = -rot * std::numbers::pi / 180;
    ops += PdfNum(std::cos(a)) + " " + PdfNum(std::sin(a)) + " " + PdfNum(-std::sin(a)) + " " + PdfNum(std::cos(a)) +
           " 0 0 cm ";
  }
  // PDF draws an image into a unit square. This matrix scales it to the target size and shifts it
  // back by half, so that its middle lies on the origin set above.
  ops += PdfNum(pw) + " 0 0 " + PdfNum(ph) + " " + PdfNum(-pw / 2) + " " + PdfNum(-ph / 2) + " cm /" + name + " Do Q\n";
  Emit(ops);
}

float TPdfGridCanvas::TextWidth(std::u16string_view AText, std::u16string_view AFontName, float AFontSize, bool ABold) {
  return static_cast<float>(Platform::TextAdvancePx(Utf16ToUtf8(AFontName), AFontSize, ABold, FDPI, AText));
}

namespace {
// When the platform has no metrics for the font, they are estimated from the size: 10 points at 96
// DPI is 13.33 pixels, giving 10.67, 2.67, 9.33 and 13.33. A size that is not a positive number
// gets no estimate.
Platform::TFontMetricsPx MetricsOf(std::u16string_view AName, float ASizePt, bool ABold, int32_t ADPI) {
  Platform::TFontMetricsPx metrics;
  if (!Platform::FontMetricsPx(Utf16ToUtf8(AName), ASizePt, ABold, ADPI, metrics) && std::isfinite(ASizePt) &&
      ASizePt > 0) {
    const double px = ASizePt * ADPI / 72.0;
    metrics = {0.8 * px, 0.2 * px, 0.7 * px, px};
  }
  return metrics;
}
}  // namespace

// Remembers one font only. The reference points into that memory, so its contents change with the
// next call for another font; copy what must last longer.
const Platform::TFontMetricsPx& TPdfGridCanvas::MetricsOf(std::u16string_view AFontName, float AFontSize, bool ABold) {
  // A NaN size matches nothing, so it is never kept.
  if (!(FLastMetrics.Valid && FLastMetrics.Size == AFontSize && FLastMetrics.Bold == ABold &&
        FLastMetrics.Name == AFontName)) {
    // Qualified because the member function hides the free one of the same name.
    FLastMetrics.Metrics = Quadrivon::MetricsOf(AFontName, AFontSize, ABold, FDPI);
    FLastMetrics.Valid = AFontSize == AFontSize;
    FLastMetrics.Size = AFontSize;
    FLastMetrics.Bold = ABold;
    FLastMetrics.Name.assign(AFontName);
  }
  return FLastMetrics.Metrics;
}

float TPdfGridCanvas::TextHeight(std::u16string_view AFontName, float AFontSize, bool ABold) {
  return static_cast<float>(MetricsOf(AFontName, AFontSize, ABold).LineHeight);
}

void TPdfGridCanvas::TextMetrics(std::u16string_view AFontName, float AFontSize, bool ABold, float& AAscent,
                                 float& ADescent) {
  const Platform::TFontMetricsPx m = MetricsOf(AFontName, AFontSize, ABold);
  AAscent = static_cast<float>(m.Ascent);
  ADescent = static_cast<float>(m.Descent);
}

float TPdfGridCanvas::TextCapHeight(std::u16string_view AFontName, float AFontSize, bool ABold) {
  return static_cast<float>(MetricsOf(AFontName, AFontSize, ABold).CapHeight);
}

// An invalid rectangle becomes an empty clip and is still pushed, so nothing shows inside it and
// the caller's matching PopClip stays in step.
void TPdfGridCanvas::PushClip(float L, float T, float R, float B) {
  if (!PdfAllFinite({L, T, R, B}) || R < L || B < T) {
    L = T = R = B = 0;
  }
  std::string ops = "q ";
  (ops += RectOps(L, T, R, B)) += " W n\n";
  Emit(ops);
  ++FClipDepth;
}

// Surplus calls are ignored, since an extra Q would undo a graphics state that no PushClip saved.
void TPdfGridCanvas::PopClip() {
  if (FClipDepth <= 0) return;
  Emit("Q\n");
  --FClipDepth;
}

}  // namespace Quadrivon
