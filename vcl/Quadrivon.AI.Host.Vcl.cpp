// The assistant's host over the VCL spreadsheet control: the VCL side of the shared host.

#include "Quadrivon.AI.Host.Vcl.hpp"

#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.FormulaBar.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.SheetTabs.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Vcl {

namespace {

// Answers the shared host's requests by calling the parts of one control. The grid view, sheet
// tabs and formula bar are looked up at each call and may be null, in which case that part of the
// work is skipped.
class TVclAIHostControl final : public Frontend::TAIHostControlOf<TQuadrivon> {
 public:
  using TAIHostControlOf::TAIHostControlOf;

  void BeginGridUpdate() override {
    if (TQuadrivonGridView* view = Control().GridView()) view->BeginUpdate();
  }
  void EndGridUpdate() override {
    if (TQuadrivonGridView* view = Control().GridView()) view->EndUpdate();
  }
  void InvalidateUI() override {
    TQuadrivon& c = Control();
    if (TQuadrivonGridView* view = c.GridView()) {
      // Row heights are refreshed before the repaint is asked for, so that the painting finds the
      // new heights.
      view->RefreshAutoRowHeights(true);
      view->InvalidateAll();
    }
    if (TQuadrivonSheetTabs* tabs = c.SheetTabs()) tabs->RefreshTabs();
    if (TQuadrivonFormulaBar* bar = c.FormulaBar()) bar->UpdateFromSelection();
  }
  bool CopySelectionToClipboard() override {
    TQuadrivon& c = Control();
    TWorkbook* book = c.Workbook();
    // The workbook is tested first because its style sheet is taken in the same expression;
    // without a workbook the clipboard is not touched.
    return book && TQuadrivonClipboard::CopySelection(book, c.ActiveSheet(), c.Selection(), &book->StyleSheet());
  }
  Frontend::TClipboardRefusal LastPasteRefusal() override { return TQuadrivonClipboard::LastRefusal(); }
  bool PasteClipboardPicture(int32_t ACol, int32_t ARow) override {
    return TryPasteClipboardImage(Control().Workbook(), Control().ActiveSheet(), ACol, ARow);
  }
  int32_t Print(bool AShowDialog) override { return Control().Print(AShowDialog) ? 1 : 0; }
  int32_t PrintPreview() override { return Control().PrintPreview() ? 1 : 0; }
};

}  // namespace

// The constructor runs before ASpreadsheet is used, so a null control raises there and
// AttachAIHost is never called through a null pointer. The private TKey lets make_shared reach the
// public constructor while steering callers to this method.
std::shared_ptr<TQuadrivonAIHost> TQuadrivonAIHost::Create(TQuadrivon* ASpreadsheet) {
  auto host = std::make_shared<TQuadrivonAIHost>(TKey{}, ASpreadsheet);
  ASpreadsheet->AttachAIHost(host);
  return host;
}

TQuadrivonAIHost::TQuadrivonAIHost(TKey, TQuadrivon* ASpreadsheet)
    : TControlAIHost(ASpreadsheet ? std::make_unique<TVclAIHostControl>(*ASpreadsheet) : nullptr,
                     "TQuadrivonAIHost: spreadsheet is nil"),
      FSpreadsheet(ASpreadsheet) {}

// The pointer is cleared before the base detaches, so Spreadsheet() already returns null for
// whatever runs during that call.
void TQuadrivonAIHost::Detach() noexcept {
  FSpreadsheet = nullptr;
  TControlAIHost::Detach();
}

}  // namespace Quadrivon::Vcl
