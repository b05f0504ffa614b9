// fmxgrid: the FireMonkey grid surface assembled on one form, as a host would assemble it before
// the FMX spreadsheet control exists: formula bar on top, the grid view, and a bottom bar with
// the sheet tabs, the splitter and the grid's horizontal scroll bar, over the workbook named on
// the command line (or an empty one). Edits recalculate; closing the window ends the program.
//
//   fmxgrid [workbook] [--size WxH] [--screenshot out.png] [--save-on-exit out.qdv]
//   fmxgrid [workbook] [--size WxH] --headless-png out.png
//
// --headless-png paints the form once on the headless window system, with no display, and saves
// that picture: what a real window of the same size shows at first.

#include <cstdio>
#include <memory>
#include <string>

#include "FMX.Forms.hpp"
#include "FMX.Layouts.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.Frontend.Documents.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.SheetTabs.Fmx.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace {

namespace P = Quadrivon::Platform;
using namespace Quadrivon;
using namespace Quadrivon::Fmx;

// The surface's parts on one form, wired to each other as the FMX control wires them.
class TGridHost {
 public:
  // The form owns each part through the constructor argument, while SetParent decides where it is
  // drawn, so the tabs, the splitter and the scroll bar belong to the form but sit inside FBottom.
  // The workbook is not attached here: until Bind runs, the parts have no data and no event
  // handlers.
  TGridHost(int AWidth, int AHeight) : FForm(std::make_unique<::Fmx::TForm>(nullptr)) {
    FForm->SetCaption(u"fmxgrid");
    FForm->SetClientSize(static_cast<float>(AWidth), static_cast<float>(AHeight));
    FBar = new TFmxQuadrivonFormulaBar(FForm.get());
    FBar->SetParent(FForm.get());
    FBottom = new ::Fmx::TLayout(FForm.get());
    FBottom->SetParent(FForm.get());
    FBottom->SetAlign(::Fmx::TAlignLayout::Bottom);
    FBottom->SetHeight(22);
    FView = new TFmxQuadrivonGridView(FForm.get());
    FView->SetParent(FForm.get());
    FView->SetAlign(::Fmx::TAlignLayout::Client);
    FTabs = new TFmxQuadrivonSheetTabs(FForm.get());
    FTabs->SetParent(FBottom);
    FTabs->SetAlign(::Fmx::TAlignLayout::Left);
    // The tabs get 60 % of the width asked for, so 540 of the default 900; the splitter comes next
    // from the left and the scroll bar fills what remains. The figure is computed once from
    // AWidth, not from the form's later size.
    FTabs->SetWidth(static_cast<float>(AWidth) * 0.6f);
    FSplitter = new TFmxQuadrivonTabSplitter(FForm.get());
    FSplitter->SetParent(FBottom);
    FSplitter->SetAlign(::Fmx::TAlignLayout::Left);
    // The view is told its horizontal bar lives outside it before the bar is moved into FBottom,
    // where Client alignment gives it the space left beside the tabs and the splitter.
    FView->SetExternalHorzScrollBar(true);
    FView->HorzScrollBar()->SetParent(FBottom);
    FView->HorzScrollBar()->SetAlign(::Fmx::TAlignLayout::Client);
    FBottom->Realign();
  }

  ::Fmx::TForm& Form() { return *FForm; }
  TWorkbook& Workbook() { return FWorkbook; }

  // Call this after the workbook has been loaded: the first recalculation runs before the view,
  // the bar and the tabs are attached, so they start from computed values. The handlers capture
  // this, so the host has to stay at the same address for as long as the form can raise events.
  void Bind() {
    FEvaluator = std::make_unique<TFormulaEvaluator>(&FWorkbook);
    FEvaluator->RecalculateAll();
    FView->SetWorkbook(&FWorkbook);
    FBar->Link(&FWorkbook, FView->Controller());
    FBar->SetGridView(FView);
    FTabs->Link(&FWorkbook);
    FView->OnSelectionChanged = [this](::Fmx::TObject*) { FBar->UpdateFromSelection(); };
    FView->OnCellChanged = [this](::Fmx::TObject*) { Recalculate(); };
    // Text typed in the cell editor is mirrored into the bar; OnTextChanged below carries text the
    // other way, from the bar to the grid.
    FView->OnEditTextChanged = [this](::Fmx::TObject*) { FBar->SyncPlainText(FView->GetEditPlainText()); };
    FView->OnEditCancel = [this](::Fmx::TObject*) { FBar->UpdateFromSelection(); };
    FBar->OnTextChanged = [this](::Fmx::TObject*) {
      // Only a change made while the bar has the editing focus is previewed in the grid, so text
      // put into the bar by a selection change or by the cell editor is not sent back as a
      // preview.
      if (FBar->HasFormulaEditFocus())
        FView->SyncFormulaBarPreview(FBar->GetPlainText(), FBar->GetRuns(), FBar->HasRichFormatting());
    };
    FBar->OnFormulaEdited = [this](::Fmx::TObject*) { Recalculate(); };
    FBar->OnCancelled = [this](::Fmx::TObject*) { FView->EndFormulaBarPreview(); };
    // The controller moves to the active sheet first, because the bar's update at the end reads
    // from the selection and would otherwise show a cell of the sheet just left.
    FTabs->OnSheetChanged = [this](::Fmx::TObject*) {
      FView->Controller()->SyncToActiveSheet();
      FView->SyncViewSettings();
      FBar->UpdateFromSelection();
    };
    FTabs->OnNewSheet = [this](::Fmx::TObject*) {
      std::u16string name;
      // The search starts one past the sheet count and goes up until a name is free: with three
      // sheets it tries Sheet4, and if that exists, Sheet5. It ends because the workbook holds a
      // finite number of names.
      for (int32_t n = FWorkbook.SheetCount() + 1;; ++n) {
        name = u"Sheet" + IntToText(n);
        if (!FWorkbook.FindSheet(name)) break;
      }
      FWorkbook.AddSheet(name);
      // The new sheet is taken to be the last one, hence count minus one; with four sheets after
      // the addition, index 3 becomes active.
      FWorkbook.SetActiveSheetIndex(FWorkbook.SheetCount() - 1);
      FView->BindSheetChangeHandlers();
      FTabs->RefreshTabs();
      // Calling the handler directly takes the new sheet through the same steps as a change of
      // tab, so OnSheetChanged has to be assigned before this can run.
      FTabs->OnSheetChanged(FTabs);
    };
    FView->SetFocus();
  }

  // Both edit paths, a changed cell and an edited formula, end here. The whole workbook is
  // recomputed and the whole view invalidated, since an edit can alter cells far from it.
  // FEvaluator is null until Bind, so this must not run earlier.
  void Recalculate() {
    FEvaluator->RecalculateAll();
    FView->InvalidateAll();
    FBar->UpdateFromSelection();
  }

 private:
  // Members are destroyed in reverse order, so the form and its parts go first, then the
  // evaluator, then the workbook both of them point to. Keep this order when adding members.
  TWorkbook FWorkbook;
  std::unique_ptr<TFormulaEvaluator> FEvaluator;
  std::unique_ptr<::Fmx::TForm> FForm;
  // These pointers are not deleted here; the form, as their owner, frees the parts.
  TFmxQuadrivonFormulaBar* FBar;
  ::Fmx::TLayout* FBottom;
  TFmxQuadrivonGridView* FView;
  TFmxQuadrivonSheetTabs* FTabs;
  TFmxQuadrivonTabSplitter* FSplitter;
};

// An empty name succeeds and leaves the workbook as constructed. Messages from a successful read
// go to standard error without making it a failure; an exception is reported and gives false, on
// which both callers exit with code 1.
bool LoadInto(TGridHost& AHost, const std::string& AInput) {
  if (AInput.empty()) return true;
  try {
    Frontend::TDocumentRead read = Frontend::ReadDocumentFile(Utf8ToUtf16(AInput), nullptr);
    Frontend::InstallDocument(AHost.Workbook(), read);
    for (const std::string& line : read.Messages)
      std::fprintf(stderr, "fmxgrid: %s: %s\n", AInput.c_str(), line.c_str());
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fmxgrid: %s\n", e.what());
    return false;
  }
}

int PaintHeadless(const std::string& AInput, int AWidth, int AHeight, const std::string& APng) {
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  // The inner block destroys the host, and with it the form, before the backend it was shown on is
  // removed.
  int rc = 0;
  {
    TGridHost host(AWidth, AHeight);
    if (!LoadInto(host, AInput)) {
      rc = 1;
    } else {
      host.Bind();
      host.Form().Show();
      // Show only starts the work; the queued events are processed here so that the window has
      // been painted before its picture is saved.
      backend->ProcessAll();
      auto* window = dynamic_cast<P::THeadlessUiWindow*>(host.Form().Window());
      if (!window || !window->SavePng(APng)) {
        std::fprintf(stderr, "fmxgrid: the picture could not be saved\n");
        rc = 1;
      }
    }
  }
  P::SetUiBackend(nullptr);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, saveTo, screenshot, headlessPng;
  // These stay in force for whatever --size does not supply: "800x500" sets both, while "800" sets
  // the width and leaves the height at 600.
  int width = 900, height = 600;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--save-on-exit" && i + 1 < argc) saveTo = argv[++i];
    else if (arg == "--screenshot" && i + 1 < argc) screenshot = argv[++i];
    else if (arg == "--headless-png" && i + 1 < argc) headlessPng = argv[++i];
    else if (arg == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
    else if (input.empty()) input = arg;
  }
  // This is decided before the display check, so the headless picture works where GTK has no
  // display.
  if (!headlessPng.empty()) return PaintHeadless(input, width, height, headlessPng);
  if (!P::TGtkUiBackend::Available()) {
    std::fprintf(stderr, "fmxgrid: no display\n");
    return 2;
  }
  auto backend = std::make_shared<P::TGtkUiBackend>();
  P::SetUiBackend(backend);
  int rc = 0;
  {
    TGridHost host(width, height);
    if (!LoadInto(host, input)) {
      P::SetUiBackend(nullptr);
      return 1;
    }
    host.Bind();
    host.Form().Show();
    backend->WatchTermination();
    // The window pointer is tested before Visible because the window may be gone. PumpUntil
    // receives the same condition, so the loop and the pump agree on when the session is over.
    const auto ended = [&] {
      return backend->TerminationRequested() || !host.Form().Window() || !host.Form().Window()->Visible();
    };
    while (!ended()) backend->PumpUntil(ended, -1);
    // A window that was closed is no longer visible and gives no screenshot; the picture is taken
    // when a termination request ends the session with the window still up. A failure is reported
    // but leaves the exit code alone, unlike a failed save below.
    if (!screenshot.empty() && host.Form().Window() && host.Form().Window()->Visible() &&
        !P::TGtkUiBackend::SaveWindowPng(host.Form().Window(), screenshot))
      std::fprintf(stderr, "fmxgrid: the screenshot could not be saved\n");
    if (!saveTo.empty()) {
      try {
        const Frontend::TDocumentSaved saved =
            Frontend::SaveDocumentFile(host.Workbook(), Utf8ToUtf16(saveTo), Frontend::TPdfSource{}, nullptr);
        for (const std::string& line : saved.Messages)
          std::fprintf(stderr, "fmxgrid: %s: %s\n", saveTo.c_str(), line.c_str());
      } catch (const std::exception& e) {
        std::fprintf(stderr, "fmxgrid: %s\n", e.what());
        rc = 1;
      }
    }
  }
  P::SetUiBackend(nullptr);
  return rc;
}
