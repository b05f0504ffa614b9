// The assistant's host over the FireMonkey spreadsheet control: the FireMonkey side of the
// shared host.

#include "Quadrivon.AI.Host.Fmx.hpp"

#include "Quadrivon.Clipboard.Fmx.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.SheetTabs.Fmx.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Fmx {

namespace {

// Each call fetches the grid view, tabs and formula bar from the control again and passes over a
// null one, so nothing here keeps a pointer to a part of the control that may come and go.
class TFmxAIHostControl final : public Frontend::TAIHostControlOf<TFmxQuadrivon> {
 public:
  using TAIHostControlOf::TAIHostControlOf;

  void BeginGridUpdate() override {
    if (TFmxQuadrivonGridView* view = Control().GridView()) view->BeginUpdate();
  }
  void EndGridUpdate() override {
    if (TFmxQuadrivonGridView* view = Control().GridView()) view->EndUpdate();
  }
  // Row heights are refreshed before the grid is invalidated, so the repaint works with the new
  // heights.
  void InvalidateUI() override {
    TFmxQuadrivon& c = Control();
    if (TFmxQuadrivonGridView* view = c.GridView()) {
      view->RefreshAutoRowHeights(true);
      view->InvalidateAll();
    }
    if (TFmxQuadrivonSheetTabs* tabs = c.SheetTabs()) tabs->RefreshTabs();
    if (TFmxQuadrivonFormulaBar* bar = c.FormulaBar()) bar->UpdateFromSelection();
  }
  bool CopySelectionToClipboard() override {
    TFmxQuadrivon& c = Control();
    TWorkbook* book = c.Workbook();
    // The null test must come first, because the same expression takes the style sheet out of the
    // workbook.
    return book && TQuadrivonClipboard::CopySelection(book, c.ActiveSheet(), c.Selection(), &book->StyleSheet());
  }
  Frontend::TClipboardRefusal LastPasteRefusal() override { return TQuadrivonClipboard::LastRefusal(); }
  bool PasteClipboardPicture(int32_t ACol, int32_t ARow) override {
    return TQuadrivonClipboard::TryPasteOsImage(Control().Workbook(), Control().ActiveSheet(), ACol, ARow);
  }
  int32_t Print(bool AShowDialog) override { return Control().Print(AShowDialog) ? 1 : 0; }
  int32_t PrintPreview() override { return Control().PrintPreview() ? 1 : 0; }
};

}  // namespace

std::shared_ptr<TFmxQuadrivonAIHost> TFmxQuadrivonAIHost::Create(TFmxQuadrivon* ASpreadsheet) {
  // The object is built before the control is touched: a null spreadsheet raises in the base
  // constructor, so the dereference on the next line is not reached with null.
  auto host = std::make_shared<TFmxQuadrivonAIHost>(TKey{}, ASpreadsheet);
  ASpreadsheet->AttachAIHost(host);
  return host;
}

TFmxQuadrivonAIHost::TFmxQuadrivonAIHost(TKey, TFmxQuadrivon* ASpreadsheet)
    : TControlAIHost(ASpreadsheet ? std::make_unique<TFmxAIHostControl>(*ASpreadsheet) : nullptr,
                     "TFmxQuadrivonAIHost: spreadsheet is nil"),
      FSpreadsheet(ASpreadsheet) {}

// The own pointer is cleared before the base detaches, so Spreadsheet() already answers null while
// the base does its part.
void TFmxQuadrivonAIHost::Detach() noexcept {
  FSpreadsheet = nullptr;
  TControlAIHost::Detach();
}

}  // namespace Quadrivon::Fmx
