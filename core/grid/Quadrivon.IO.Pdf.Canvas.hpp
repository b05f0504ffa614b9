#pragma once
// An IGridCanvas that writes one PDF page: pixels at the document's resolution become points,
// y turned upwards; text is shaped through platform/text and set by glyph in embedded fonts;
// transparency goes through one graphics state per alpha value; pictures become image objects
// (JPEG copied as it is, anything else decoded, with a soft mask for its alpha).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.IO.Pdf.Fonts.hpp"
#include "Quadrivon.IO.Pdf.Writer.hpp"

namespace Quadrivon {

// The colour space of a JPEG as a PDF image needs it: 1 grey, 3 RGB, 4 CMYK; AInverted for the
// inverted CMYK that Adobe applications write. False when no frame header is found.
bool JpegInfo(std::span<const uint8_t> ABytes, int32_t& AWidth, int32_t& AHeight, int32_t& AComponents,
              bool& AInverted);

class TPdfGridCanvas : public IGridCanvas {
 public:
  TPdfGridCanvas(TPdfWriter& AWriter, TPdfFontCache& AFonts, int32_t ADPI, int32_t APageHeightPx);
  void BeginPage(int32_t AWidthPx, int32_t AHeightPx);
  // Closes any clip left open and ends the writer's page.
  void EndPage();
#define QDV_WRAPPER_DECLS
#include "Quadrivon.Grid.CanvasOverrides.inc"
#undef QDV_WRAPPER_DECLS

 private:
  double Pt(double APx) const { return APx * 72.0 / FDPI; }
  double X(double APx) const { return Pt(APx); }
  double Y(double APx) const { return Pt(FPageHeightPx - APx); }
  std::string AlphaState(uint8_t AAlpha);
  void Emit(const std::string& AOps) { FWriter.AppendContent(AOps); }
  std::string RectOps(float ALeft, float ATop, float ARight, float ABottom) const;
  // One shaped line, its start on the baseline at (AX, AY) in pixels relative to the current
  // transformation whose origin is AOriginX/Y (pixels); angle in radians counter-clockwise.
  void ShowLine(std::u16string_view AText, const std::string& AFontName, float ASizePt, bool ABold, bool AItalic,
                bool ARTL, double ALineX, double ALineY, uint32_t AColor, uint8_t AAlpha);
  double LineWidthPx(std::u16string_view AText, const std::string& AFontName, float ASizePt, bool ABold, bool AItalic,
                     bool ARTL);

  TPdfWriter& FWriter;
  TPdfFontCache& FFonts;
  int32_t FDPI;
  int32_t FPageHeightPx;
  int32_t FClipDepth = 0;
  std::map<uint8_t, std::string> FAlphaStates;
};

}  // namespace Quadrivon
