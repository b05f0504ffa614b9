// fmxhost: a FireMonkey form holding the spreadsheet control, as an application developer would
// build one. It opens the workbook named on its command line and, with --save-on-exit OUT, saves
// to OUT when the session ends (closing the window, SIGTERM or SIGINT); what is being edited is
// committed first. Other options: --size WxH of the window, --screenshot PNG of the last frame,
// --print-to PDF, which makes a PDF file the printer that Ctrl+P prints to; the assistant pane,
// shown with --assistant or any of its --ai-url, --ai-model, --ai-provider (its key from
// QDV_AI_KEY).
//
//   fmxhost [workbook] [--size WxH] [--screenshot out.png] [--save-on-exit out.qdv] [--print-to out.pdf]
//           [--assistant] [--ai-url URL] [--ai-model NAME] [--ai-provider openai|anthropic]
#include <cstdio>
#include <memory>
#include <string>

#include "AssistantPane.hpp"
#include "FMX.DialogService.Sync.hpp"
#include "FMX.Forms.hpp"
#include "FMX.Printer.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.Print.Fmx.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace {

namespace P = Quadrivon::Platform;
using Quadrivon::Utf8ToUtf16;
using Quadrivon::Fmx::TFmxQuadrivon;

constexpr uint16_t KeyP = 'P';

void Title(::Fmx::TForm& AForm, const TFmxQuadrivon& AControl) {
  const std::u16string name = AControl.DocumentFileName().empty() ? u"(new workbook)" : AControl.DocumentFileName();
  AForm.SetCaption(u"fmxhost - " + name);
}

// The session's end: what is being edited is committed first.
void Finish(TFmxQuadrivon& AControl) {
  if (AControl.GridView()->FormulaBarPreview()) AControl.GridView()->EndFormulaBarPreview();
  if (AControl.IsEditing()) AControl.EndEdit();
  if (AControl.FormulaBar()->EditStarted()) AControl.FormulaBar()->CommitFormulaEdit();
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, saveTo, screenshot, printTo;
  int width = 900, height = 600;
  FmxHost::TAssistantOptions assistant;
  bool showAssistant = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--save-on-exit" && i + 1 < argc) saveTo = argv[++i];
    else if (arg == "--assistant") showAssistant = true;
    else if ((arg == "--ai-url" || arg == "--ai-model" || arg == "--ai-provider") && i + 1 < argc) {
      std::string& target = arg == "--ai-url"     ? assistant.Url
                            : arg == "--ai-model" ? assistant.Model
                                                  : assistant.Provider;
      target = argv[++i];
      showAssistant = true;
    } else if (arg == "--screenshot" && i + 1 < argc) screenshot = argv[++i];
    else if (arg == "--print-to" && i + 1 < argc) printTo = argv[++i];
    else if (arg == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
    else if (input.empty()) input = arg;
  }
  if (!P::TGtkUiBackend::Available()) {
    std::fprintf(stderr, "fmxhost: no display\n");
    return 2;
  }
  auto backend = std::make_shared<P::TGtkUiBackend>();
  P::SetUiBackend(backend);
  if (!printTo.empty()) {
    auto pdf = std::make_shared<P::TUiPdfFilePrinter>(printTo);
    ::Fmx::Printer()->AddPrinter(pdf);
    ::Fmx::Printer()->SetPrinterName(pdf->Name());
  }
  int rc = 0;
  {
    auto form = std::make_unique<::Fmx::TForm>(nullptr);
    form->SetClientSize(static_cast<float>(width), static_cast<float>(height));
    auto* control = new TFmxQuadrivon(form.get());
    control->SetParent(form.get());
    control->SetAlign(::Fmx::TAlignLayout::Client);
    if (!input.empty()) {
      try {
        control->LoadFromFile(Utf8ToUtf16(input));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "fmxhost: %s\n", e.what());
        form.reset();
        P::SetUiBackend(nullptr);
        return 1;
      }
    }
    // Ctrl+P prints the active sheet; a failure is shown by the control.
    control->GridView()->OnKeyDown = [control](::Fmx::TObject*, uint16_t& AKey, char16_t&, ::Fmx::TShiftState AShift) {
      if (AKey == KeyP && (AShift & ::Fmx::ssCtrl)) {
        control->Print();
        AKey = 0;
      }
    };
    // The pane goes before the form, and lets go of the control first.
    std::unique_ptr<FmxHost::TAssistantPane> pane;
    if (showAssistant) pane = std::make_unique<FmxHost::TAssistantPane>(*form, *control, assistant);
    Title(*form, *control);
    control->OnModified = [&form, control](::Fmx::TObject*) { Title(*form, *control); };
    form->Show();
    control->GridView()->SetFocus();
    backend->WatchTermination();
    const auto ended = [&] { return backend->TerminationRequested() || !form->Window() || !form->Window()->Visible(); };
    while (!ended()) backend->PumpUntil(ended, -1);
    if (!screenshot.empty() && form->Window() && form->Window()->Visible() &&
        !P::TGtkUiBackend::SaveWindowPng(form->Window(), screenshot))
      std::fprintf(stderr, "fmxhost: the screenshot could not be saved\n");
    Finish(*control);
    pane.reset();
    if (!saveTo.empty()) {
      try {
        control->SaveToFile(Utf8ToUtf16(saveTo));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "fmxhost: %s\n", e.what());
        rc = 1;
      }
    }
  }
  ::Fmx::SetPrinter(nullptr);
  P::SetUiBackend(nullptr);
  return rc;
}
