#pragma once
// A canvas that paints nothing and writes one line per drawing call, so that what a painter did
// can be compared with a golden text. Measurements come from a fixed synthetic font model, so the
// log is the same on every machine whatever fonts are installed.
//
// Line format: the operation name, then its arguments separated by blanks. Coordinates and sizes
// are printed with two decimals ("-0.00" printed as "0.00"); colours as #RRGGBB; texts in double
// quotes as UTF-8 with \" \\ \r \n escaped; flags as key=value. Queries (TextWidth and friends)
// are not logged.

#include <cstdint>
#include <string>
#include <vector>

#include "Quadrivon.Grid.Renderer.hpp"

namespace Quadrivon {

class TRecordingGridCanvas : public IGridCanvas, public IGridClipBounds {
 public:
  // Font sizes are turned into pixels at ADPI (below 1 counts as 96).
  explicit TRecordingGridCanvas(float ADPI = 96.0f);

  // Synthetic font model, in pixels of a font of P = size × DPI / 72 pixels: every UTF-16 unit
  // advances 0.5 P (0.55 P bold), ascent 0.8 P, descent 0.2 P, cap height 0.65 P, line height 1.2 P.
  static constexpr float AdvanceEm = 0.5f;
  static constexpr float BoldAdvanceEm = 0.55f;
  static constexpr float AscentEm = 0.8f;
  static constexpr float DescentEm = 0.2f;
  static constexpr float CapHeightEm = 0.65f;
  static constexpr float LineHeightEm = 1.2f;

  const std::vector<std::string>& Lines() const noexcept { return FLines; }
  // Every line followed by "\n".
  std::string Log() const;
  void Clear() { FLines.clear(); }
  // Number of clips pushed and not yet popped.
  int32_t ClipDepth() const noexcept { return static_cast<int32_t>(FClips.size()); }

#include "Quadrivon.Grid.CanvasOverrides.inc"

  // The intersection of the pushed clips; false when nothing is pushed (the surface is unbounded).
  bool GetClipBounds(TGridRect& ARect) override;

 private:
  float FontPx(float AFontSize) const noexcept;

  float FDPI;
  std::vector<std::string> FLines;
  std::vector<TGridRect> FClips;  // the clip in force after each push
};

}  // namespace Quadrivon
