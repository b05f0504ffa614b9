#pragma once
// What a change of the view leaves to repaint, worked out once for every front end: the
// rectangles a selection change touches, and how a scroll moves the picture and which bands must
// be rendered after the move. Rectangles are in the viewport's client coordinates, cut to the
// client area.

#include <cstdint>
#include <vector>

#include "Quadrivon.Grid.Types.hpp"

namespace Quadrivon {

class TGridController;
class TGridSelection;
class TGridViewport;

// What decides where the cells lie on the screen, as it was before a change.
struct TGridViewOffsets {
  float ScrollX = 0.0f;
  float ScrollY = 0.0f;
  float HeaderWidth = 0.0f;
  float HeaderHeight = 0.0f;
  float ClientWidth = 0.0f;
  float ClientHeight = 0.0f;
  int32_t DPI = 0;

  static TGridViewOffsets Of(const TGridViewport& AViewport) noexcept;
  friend bool operator==(const TGridViewOffsets&, const TGridViewOffsets&) = default;
};

// A scroll as a move of the picture: the pixels of Area move by (Dx, Dy), then Repaint is rendered
// (the band the move uncovers, and the rows or columns cut by the pane's edges, which are drawn
// by their visible part). Without Moves the whole client area is rendered again.
struct TGridScrollMove {
  bool Moves = false;
  TGridRect Area;
  int32_t Dx = 0;
  int32_t Dy = 0;
  std::vector<TGridRect> Repaint;
};

class TGridRepaint {
 public:
  // How far a selection's frame, fill handle and active-cell border reach out of its cells.
  static float SelectionMargin(const TGridController& AController) noexcept;
  // After the selection went from APrevious to the controller's: each selection's cells with the
  // margin, and its stretches of the column and row header bands, as separate rectangles. A
  // selection of whole rows or columns repaints the client area.
  static std::vector<TGridRect> SelectionChange(const TGridController& AController, const TGridSelection& APrevious);
  // After the view went from ABefore to the controller's viewport. The picture moves when only
  // one of the offsets changed, by whole pixels from a whole-pixel offset, and less than the pane;
  // headers, DPI and client size the same.
  static TGridScrollMove ScrollChange(const TGridController& AController, const TGridViewOffsets& ABefore);
};

}  // namespace Quadrivon
