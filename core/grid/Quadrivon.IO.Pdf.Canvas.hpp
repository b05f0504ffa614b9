#pragma once
// An IGridCanvas that writes one PDF page: pixels at the document's resolution become points,
// y turned upwards; text is shaped through platform/text and set by glyph in embedded fonts;
// transparency goes through one graphics state per alpha value; pictures become image objects
// (JPEG copied as it is, anything else decoded, with a soft mask for its alpha).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.IO.Pdf.Fonts.hpp"
#include "Quadrivon.IO.Pdf.Writer.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"

namespace Quadrivon {

// The colour space of a JPEG as a PDF image needs it: 1 grey, 3 RGB, 4 CMYK; AInverted for the
// inverted CMYK that Adobe applications write. False when no frame header is found.
bool JpegInfo(std::span<const uint8_t> ABytes, int32_t& AWidth, int32_t& AHeight, int32_t& AComponents,
              bool& AInverted);

// One page as a canvas painted it, not yet in the file: its content stream, whose resource names
// are marks standing for the resources it uses, and those resources in the order the page first
// used them (faces with the glyphs it set in them, transparency states, pictures).
struct TPdfPage {
  enum TKind : uint8_t { pkFont, pkAlpha, pkImage };
  struct TResource {
    TKind Kind = pkFont;
    TPdfFontFace* Face = nullptr;
    bool Bold = false;
    std::map<uint32_t, std::u16string> Glyphs;  // glyph: the first non-empty text it stood for
    uint8_t Alpha = 255;
    std::string Extras, Data;  // a picture's dictionary entries and data
    bool HasMask = false;
    std::string MaskExtras, MaskData;
  };
  double WidthPt = 0;
  double HeightPt = 0;
  std::string Content;
  std::vector<TResource> Resources;
};

class TPdfGridCanvas : public IGridCanvas {
 public:
  // Each page goes into AWriter when it ends.
  TPdfGridCanvas(TPdfWriter& AWriter, TPdfFontCache& AFonts, int32_t ADPI, int32_t APageHeightPx);
  // Pages are kept for the caller (TakePage), who writes them in order with WritePage: pages can
  // so be painted on several threads at once, the faces of AFonts shared.
  TPdfGridCanvas(TPdfFontCache& AFonts, int32_t ADPI);
  void BeginPage(int32_t AWidthPx, int32_t AHeightPx);
  // Closes any clip left open and ends the page (into the writer, if the canvas has one).
  void EndPage();
  // The page ended last, taken away.
  TPdfPage TakePage() { return std::move(FPage); }
  // Puts a page into the file: its resources first used there get their objects and names,
  // numbered in the order a canvas writing straight into AWriter gives them.
  static void WritePage(TPdfWriter& AWriter, TPdfPage& APage);
#define QDV_WRAPPER_DECLS
#include "Quadrivon.Grid.CanvasOverrides.inc"
#undef QDV_WRAPPER_DECLS

 private:
  double Pt(double APx) const { return APx * 72.0 / FDPI; }
  double X(double APx) const { return Pt(APx); }
  double Y(double APx) const { return Pt(FPageHeightPx - APx); }
  // The mark in the content for a resource of the page, by index.
  static std::string Mark(size_t AResource);
  std::string AlphaState(uint8_t AAlpha);
  // The face's resource on this page, added at its first use; null face gives null.
  TPdfFontFace* UseFace(TPdfFontFace* AFace, bool ABold);
  size_t FaceResource(const TPdfFontFace* AFace) const;
  TPdfFontFace* GetFace(const std::string& AFontName, bool ABold, bool AItalic);
  TPdfFontFace* GetFaceForFile(const Platform::TFontFile& AFile, bool ABold);
  void Emit(const std::string& AOps);
  std::string RectOps(float ALeft, float ATop, float ARight, float ABottom) const;
  // One shaped line, its start on the baseline at (AX, AY) in pixels relative to the current
  // transformation whose origin is AOriginX/Y (pixels); angle in radians counter-clockwise.
  // AShaped, when given, is the text already shaped in AFontName.
  void ShowLine(std::u16string_view AText, const std::string& AFontName, float ASizePt, bool ABold, bool AItalic,
                bool ARTL, double ALineX, double ALineY, uint32_t AColor, uint8_t AAlpha,
                const std::shared_ptr<const Platform::TShapedLine>& AShaped);

  TPdfWriter* FWriter;
  TPdfFontCache& FFonts;
  int32_t FDPI;
  int32_t FPageHeightPx;
  int32_t FClipDepth = 0;
  bool FPageOpen = false;
  TPdfPage FPage;
  std::map<uint8_t, size_t> FAlphaStates;  // alpha: resource
  std::vector<std::pair<const TPdfFontFace*, size_t>> FFaceResources;
  // The last answers of the font cache, asked again for most cells.
  struct {
    bool Valid = false;
    bool Bold = false;
    bool Italic = false;
    std::string Name;
    TPdfFontFace* Face = nullptr;
  } FLastName;
  struct {
    std::string Path;
    int32_t FaceIndex = 0;
    TPdfFontFace* Face = nullptr;
  } FLastFile;
  std::string FLineOps;  // a shown line's operators, the memory kept from line to line
  // The metrics of the font measured last: every text drawn asks for them, mostly of one font.
  struct {
    bool Valid = false;
    bool Bold = false;
    float Size = 0;
    std::u16string Name;
    Platform::TFontMetricsPx Metrics;
  } FLastMetrics;
  const Platform::TFontMetricsPx& MetricsOf(std::u16string_view AFontName, float AFontSize, bool ABold);
};

}  // namespace Quadrivon
