// sheetview: a GTK window showing a workbook file (or a small built-in sample) in the grid view.
// The user scrolls, selects, resizes, edits in place with formula pointing, copies and pastes,
// undoes; with --save-on-exit OUT the workbook is saved when the window closes.
//
//   sheetview [FILE] [--save-on-exit OUT] [--screenshot PNG]
//
// --screenshot saves a picture of the window as it looks when the session ends.
// Closing the window, SIGTERM or SIGINT end the session.
//
// Hyperlinks: http, https and mailto targets open at once, internal "#Sheet!A1" links select the
// sheet; any other target that is a URL is opened only when the user agrees, and a target that is
// no URL at all is never handed to the desktop.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "Quadrivon.FormulaBar.hpp"
#include "Quadrivon.Frontend.Hyperlinks.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Dialogs.hpp"
#include "Recalculate.hpp"
#include "WorkbookFiles.hpp"

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

namespace {

void FillSample(TWorkbook& ABook) {
  TWorksheet* sheet = ABook.SheetCount() > 0 ? ABook.GetSheet(0) : ABook.AddSheet(u"Sheet1");
  const char16_t* items[] = {u"Apples", u"Pears", u"Plums", u"Cherries"};
  sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromText(u"Fruit"));
  sheet->SetCellValue(TCellAddress::Create(2, 1), TCellValue::FromText(u"Boxes"));
  for (int32_t i = 0; i < 4; ++i) {
    sheet->SetCellValue(TCellAddress::Create(1, i + 2), TCellValue::FromText(items[i]));
    sheet->SetCellValue(TCellAddress::Create(2, i + 2), TCellValue::FromNumber(10.0 * (i + 1)));
  }
  sheet->SetCellValue(TCellAddress::Create(1, 6), TCellValue::FromText(u"Total"));
  sheet->SetCellValue(TCellAddress::Create(2, 6), TCellValue::FromFormula(u"=SUM(B2:B5)"));
}

void FollowLink(TWorkbook& ABook, Quadrivon::Vcl::TQuadrivonGridView& AView, const std::u16string& ATarget) {
  switch (Frontend::ClassifyLink(ATarget)) {
    case Frontend::TLinkAction::Internal:
      if (const Frontend::TLinkPlace place = Frontend::InternalLinkPlace(ABook, ATarget); place.Found) {
        ABook.SetActiveSheetIndex(place.Sheet);
        AView.Controller()->SyncToActiveSheet();
        AView.SyncViewSettings();
        if (place.HasCell) {
          AView.Controller()->Selection().SetActive(place.Col, place.Row);
          AView.Controller()->SyncNavToActive();
          AView.Controller()->EnsureSelectionVisible();
        }
        AView.InvalidateAll();
      }
      return;
    case Frontend::TLinkAction::Open: break;
    case Frontend::TLinkAction::Ask:
      if (::Vcl::MessageDlg(u"Open this link?\n" + ATarget, ::Vcl::mtConfirmation,
                            ::Vcl::MsgButtons({::Vcl::mbYes, ::Vcl::mbNo})) != ::Vcl::mrYes)
        return;
      break;
    default: return;  // not a URL: nothing is handed to the desktop
  }
  (void)P::UiBackend().OpenUrl(Frontend::LinkAddress(ATarget));
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, saveTo, screenshot;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--save-on-exit" && i + 1 < argc) saveTo = argv[++i];
    else if (arg == "--screenshot" && i + 1 < argc) screenshot = argv[++i];
    else if (input.empty()) input = arg;
  }
  if (!P::TGtkUiBackend::Available()) {
    std::fprintf(stderr, "sheetview: no display\n");
    return 2;
  }
  auto backend = std::make_shared<P::TGtkUiBackend>();
  P::SetUiBackend(backend);
  int rc = 0;
  {
    TWorkbook book;
    try {
      if (input.empty()) FillSample(book);
      else Demo::LoadWorkbook(book, input);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "sheetview: %s\n", e.what());
      P::SetUiBackend(nullptr);
      return 1;
    }
    if (book.SheetCount() == 0) FillSample(book);
    // A file need not hold its formulas' results: they are computed before the first paint.
    Demo::Recalculate(book);
    book.ClearModified();
    auto form = std::make_unique<::Vcl::TForm>(nullptr);
    form->Caption = input.empty() ? u"sheetview" : Utf8ToUtf16(input);
    form->Window()->SetTitle(form->Caption);
    form->SetFormBounds(0, 0, 900, 600);
    auto* bar = new Quadrivon::Vcl::TQuadrivonFormulaBar(form.get());
    bar->SetParent(form.get());
    bar->SetAlign(::Vcl::alTop);
    auto* view = new Quadrivon::Vcl::TQuadrivonGridView(form.get());
    view->SetParent(form.get());
    view->SetAlign(::Vcl::alClient);
    view->SetWorkbook(&book);
    bar->SetGridView(view);
    bar->Link(&book, view->Controller());
    bar->FitToFont();
    // The bar shows the active cell; what is typed in either editor shows in the other.
    auto refreshBar = [bar](::Vcl::TComponent*) { bar->UpdateFromSelection(); };
    // A changed cell recalculates the workbook, as the spreadsheet control does: after a cell
    // edited in place or in the bar only what depends on that cell (the last one the view saw
    // change), after anything else (paste, undo, fill) every formula. The results reach the view
    // as one change.
    auto recalculate = [&book, bar, view](::Vcl::TComponent*) {
      Demo::Recalculate(book);
      view->InvalidateAll();
      bar->UpdateFromSelection();
    };
    auto recalculateEdited = [&book, bar, view, recalculate](::Vcl::TComponent* ASender) {
      if (!view->HasLastCellChange()) return recalculate(ASender);
      Demo::RecalculateCell(book, book.ActiveSheetIndex(), view->LastChangeAddress());
      view->InvalidateAll();
      bar->UpdateFromSelection();
    };
    bool committed = false;
    view->OnEditCommit = [&committed](::Vcl::TComponent*) { committed = true; };
    view->OnSelectionChanged = refreshBar;
    view->OnCellChanged = [&committed, recalculate, recalculateEdited](::Vcl::TComponent* ASender) {
      if (std::exchange(committed, false)) recalculateEdited(ASender);
      else recalculate(ASender);
    };
    view->OnEditCancel = refreshBar;
    view->OnEditTextChanged = [bar, view](::Vcl::TComponent*) { bar->SyncPlainText(view->GetEditPlainText()); };
    bar->OnFormulaEdited = [view, recalculateEdited](::Vcl::TComponent* ASender) {
      view->EndFormulaBarPreview();
      recalculateEdited(ASender);
    };
    // What is typed in the bar shows in the cell as a preview until the bar lets go.
    bar->OnTextChanged = [bar, view](::Vcl::TComponent*) {
      if (bar->HasFormulaEditFocus() && bar->EditStarted())
        view->SyncFormulaBarPreview(bar->GetPlainText(), bar->GetRuns(), bar->HasRichFormatting());
    };
    bar->OnCancelled = [view](::Vcl::TComponent*) { view->EndFormulaBarPreview(); };
    view->OnHyperlinkClick = [&](::Vcl::TComponent*, const std::u16string& ATarget, bool& AHandled) {
      FollowLink(book, *view, ATarget);
      AHandled = true;
    };
    form->Show();
    view->SetFocus();
    // The loop sleeps until an event, a timer or a signal: an idle window costs nothing. SIGTERM or
    // SIGINT end the session as closing the window does (edits saved with --save-on-exit).
    backend->WatchTermination();
    const auto ended = [&] { return backend->TerminationRequested() || !form->Window() || !form->Window()->Visible(); };
    while (!ended()) backend->PumpUntil(ended, -1);
    if (!screenshot.empty() && form->Window() && form->Window()->Visible() &&
        !P::TGtkUiBackend::SaveWindowPng(form->Window(), screenshot))
      std::fprintf(stderr, "sheetview: the screenshot could not be saved\n");
    if (view->IsFormulaBarPreview()) view->EndFormulaBarPreview();
    if (view->IsEditingNow()) view->EndInplaceEdit();
    if (bar->EditStarted()) bar->CommitFormulaEdit();
    if (!saveTo.empty()) {
      try {
        Demo::SaveWorkbook(book, saveTo);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "sheetview: %s\n", e.what());
        rc = 1;
      }
    }
    form.reset();
  }
  P::SetUiBackend(nullptr);
  return rc;
}
