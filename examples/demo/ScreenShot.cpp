/*
 * Paints the active sheet once, without a window, by giving a grid controller and a Cairo canvas
 * the same size, then writes the canvas to a PNG file.
 */
#include "ScreenShot.hpp"

#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Demo {

using namespace Quadrivon;

bool SaveScreenPng(TWorkbook& AWorkbook, const std::string& APath, int32_t AWidth, int32_t AHeight,
                   std::string& AError) {
  TGridController controller(&AWorkbook);
  controller.SetClientSize(static_cast<float>(AWidth), static_cast<float>(AHeight));
  controller.RestoreSheetViewsFromWorkbook();
  controller.SyncToActiveSheet();
  TCairoGridCanvas canvas(AWidth, AHeight);
  // Checked before painting, so the renderer is not handed a canvas that could not be made.
  if (!canvas.Valid()) {
    AError = "cannot make a picture of that size";
    return false;
  }
  TGridRenderer::RenderSheet(&controller, &canvas,
                             TGridRect::Create(0, 0, static_cast<float>(AWidth), static_cast<float>(AHeight)));
  if (!canvas.SavePng(APath)) {
    AError = "cannot write " + APath;
    return false;
  }
  return true;
}

}  // namespace Demo
