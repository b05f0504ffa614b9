// fmxhost: a FireMonkey form with a menu bar and the spreadsheet control, as an application
// developer would build one. The menu holds the file commands (New, Open, Save, Save As, Page
// Setup, Print Preview, Print, Exit), the control's everyday commands (HostCommands.hpp: editing
// and the clipboard, rows, columns and sheets, the formats) and the zoom, each with its shortcut;
// Ctrl+S saves, Ctrl+X cuts and Ctrl+P opens the print dialog. Before New,
// Open and closing the window (or Exit), a modified workbook is offered for saving with Yes, No and
// Cancel; Cancel keeps everything as it was. It opens the workbook named on its command line and,
// with --save-on-exit OUT, saves to OUT when the session ends (closing the window, SIGTERM or
// SIGINT, which end it without asking); what is being edited is committed first. Other options: --size WxH of the window, --screenshot PNG of the last frame,
// --print-to PDF, which makes a PDF file the printer that Print prints to; the assistant pane,
// shown with --assistant or any of its --ai-url, --ai-model, --ai-provider (its key from
// QDV_AI_KEY). --headless-png OUT paints the form once on the headless window system, with no
// display, and saves the picture: what the window shows, for comparing with a capture of it.
// What a file could not hold is shown in a message box once the window is up, or on standard error
// without a window and for the save at the end. --help lists the options.
//
//   fmxhost [workbook] [--size WxH] [--screenshot out.png] [--save-on-exit out.qdv] [--print-to out.pdf]
//           [--assistant] [--ai-url URL] [--ai-model NAME] [--ai-provider openai|anthropic]
//   fmxhost [workbook] [--size WxH] --headless-png out.png
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AssistantPane.hpp"
#include "HostCommands.hpp"
#include "FMX.DialogService.Sync.hpp"
#include "FMX.Forms.hpp"
#include "FMX.Menus.hpp"
#include "FMX.Printer.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.Frontend.Documents.hpp"
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Print.Fmx.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace {

namespace P = Quadrivon::Platform;
using Quadrivon::Utf8ToUtf16;
using Quadrivon::Fmx::TFmxQuadrivon;

constexpr uint16_t KeyP = 'P', KeyS = 'S';

constexpr const char* Usage =
    "usage: fmxhost [workbook] [--size WxH] [--screenshot out.png] [--save-on-exit out.qdv] [--print-to out.pdf]\n"
    "               [--assistant] [--ai-url URL] [--ai-model NAME] [--ai-provider openai|anthropic]\n"
    "       fmxhost [workbook] [--size WxH] --headless-png out.png\n"
    "  workbook            a .qdv, .xlsx, .xlsm, .ods or .csv file to open\n"
    "  --size WxH          the window's size (900x600)\n"
    "  --screenshot PNG    the window's last frame, saved when the session ends\n"
    "  --save-on-exit OUT  the workbook saved to OUT when the session ends\n"
    "  --print-to PDF      a PDF file as the printer that Ctrl+P prints to\n"
    "  --assistant         shows the assistant pane (its key from QDV_AI_KEY)\n"
    "  --ai-url, --ai-model, --ai-provider  the assistant's service, and show the pane\n"
    "  --headless-png OUT  paints the form once without a display and saves the picture\n"
    "  --help              this text\n";

void Title(::Fmx::TForm& AForm, const TFmxQuadrivon& AControl) {
  const std::u16string name = AControl.DocumentFileName().empty() ? u"(new workbook)" : AControl.DocumentFileName();
  AForm.SetCaption(u"fmxhost - " + name);
}

void PrintMessages(const TFmxQuadrivon& AControl) {
  const std::string name = Quadrivon::Utf16ToUtf8(AControl.DocumentMessages().FileName);
  for (const std::u16string& line : AControl.DocumentMessages().Lines)
    std::fprintf(stderr, "fmxhost: %s: %s\n", name.c_str(), Quadrivon::Utf16ToUtf8(line).c_str());
}

// Save (the control commits what is being edited first); Save As when the workbook has no name
// yet.
void Save(::Fmx::TForm& AForm, TFmxQuadrivon& AControl) {
  AControl.SaveDocument();
  Title(AForm, AControl);
}

// Before the workbook goes: a modified one is offered for saving (what is being edited is committed
// first, so it counts). False keeps everything: Cancel, or a save that did not happen.
bool MayDiscard(::Fmx::TForm& AForm, TFmxQuadrivon& AControl) {
  AControl.FinishEditing();
  return Quadrivon::Frontend::MayDiscardDocument(
      AControl.IsModified(), AControl.DocumentFileName(),
      [](const std::u16string& AQuestion) {
        switch (::Fmx::TDialogServiceSync::MessageDialog(AQuestion, ::Fmx::mtConfirmation, ::Fmx::mbYesNoCancel,
                                                         ::Fmx::mbYes)) {
          case ::Fmx::mrYes: return Quadrivon::Frontend::scaSave;
          case ::Fmx::mrNo: return Quadrivon::Frontend::scaDiscard;
          default: return Quadrivon::Frontend::scaCancel;
        }
      },
      [&] {
        const bool saved = AControl.SaveDocument();
        Title(AForm, AControl);
        return saved;
      });
}

// File > Print... and Ctrl+P: the print dialog first, then a failure in a message box.
void PrintWithDialog(TFmxQuadrivon& AControl) {
  const bool printed = AControl.Print(true);
  if (const std::u16string failure = HostCommands::PrintFailure(printed, AControl.LastPrintError()); !failure.empty())
    ::Fmx::TDialogServiceSync::ShowMessage(failure);
}

// The menu bar along the form's top: the control's own commands, which show their dialogs, their
// failures and what a file could not hold themselves.
void BuildMenu(::Fmx::TForm& AForm, TFmxQuadrivon& AControl) {
  ::Fmx::TForm* form = &AForm;
  TFmxQuadrivon* c = &AControl;
  form->OnCloseQuery = [form, c](::Fmx::TObject*, bool& ACanClose) { ACanClose = MayDiscard(*form, *c); };
  auto* bar = new ::Fmx::TMenuBar(form);
  bar->SetParent(form);
  ::Fmx::TMenuItem* file = bar->AddItem(u"File");
  file->AddItem(u"New", [form, c](::Fmx::TObject*) {
    if (!MayDiscard(*form, *c)) return;
    c->NewWorkbook();
    Title(*form, *c);
  });
  file->AddItem(u"Open...", [form, c](::Fmx::TObject*) {
    if (!MayDiscard(*form, *c)) return;
    c->OpenDocument();
    Title(*form, *c);
  });
  file->AddItem(u"Save", [form, c](::Fmx::TObject*) { Save(*form, *c); }, u"Ctrl+S");
  file->AddItem(u"Save As...", [form, c](::Fmx::TObject*) {
    c->SaveDocumentAs();
    Title(*form, *c);
  });
  file->AddItem(u"-");
  file->AddItem(u"Page Setup...", [c](::Fmx::TObject*) { c->ShowPageSetup(); });
  file->AddItem(u"Print Preview", [c](::Fmx::TObject*) { c->PrintPreview(); });
  file->AddItem(u"Print...", [c](::Fmx::TObject*) { PrintWithDialog(*c); }, u"Ctrl+P");
  file->AddItem(u"-");
  file->AddItem(u"Exit", [form](::Fmx::TObject*) { form->Close(); });
  const auto ask = [](const std::u16string& AQuestion) {
    return ::Fmx::TDialogServiceSync::MessageDialog(AQuestion, ::Fmx::mtConfirmation, ::Fmx::mbYesNo, ::Fmx::mbNo) ==
           ::Fmx::mrYes;
  };
  const auto rename = [](TFmxQuadrivon& AControl) {
    std::vector<std::u16string> name{AControl.ActiveSheet() ? AControl.ActiveSheet()->Name() : std::u16string()};
    if (::Fmx::TDialogServiceSync::InputQuery(u"Rename sheet", {u"Name:"}, name) &&
        !AControl.RenameSheet(AControl.ActiveSheetIndex(), name.front()))
      ::Fmx::TDialogServiceSync::ShowMessage(u"That name cannot be used for a sheet.");
  };
  for (const HostCommands::TMenu<TFmxQuadrivon>& menu : HostCommands::EditingMenus<TFmxQuadrivon>(ask, rename)) {
    ::Fmx::TMenuItem* title = bar->AddItem(menu.Title);
    for (const HostCommands::TItem<TFmxQuadrivon>& item : menu.Items)
      title->AddItem(item.Run ? item.Caption : u"-",
                     item.Run ? ::Fmx::TNotifyEvent([c, run = item.Run](::Fmx::TObject*) { run(*c); }) : nullptr,
                     item.ShortCut);
  }
  ::Fmx::TMenuItem* view = bar->AddItem(u"View");
  for (const int32_t zoom : {50, 75, 100, 150, 200})
    view->AddItem(Utf8ToUtf16(std::to_string(zoom) + " %"), [c, zoom](::Fmx::TObject*) { c->SetZoom(zoom); });
  // Ctrl+S saves and Ctrl+P prints through the print dialog, from every control of the form (the
  // grid, the cell or the formula bar being edited, whose text is committed first, the assistant's
  // pane).
  form->OnKeyDownPreview = [form, c](::Fmx::TObject*, uint16_t& AKey, char16_t& AKeyChar, ::Fmx::TShiftState AShift) {
    if ((AKey != KeyS && AKey != KeyP) || (AShift & (::Fmx::ssCtrl | ::Fmx::ssAlt | ::Fmx::ssShift)) != ::Fmx::ssCtrl)
      return;
    const uint16_t key = AKey;
    AKey = 0;
    AKeyChar = 0;
    if (key == KeyS) Save(*form, *c);
    else PrintWithDialog(*c);
  };
}

// The form with the control over the workbook AInput (none: a new one); null when it cannot be
// read, which is reported.
std::unique_ptr<::Fmx::TForm> BuildForm(const std::string& AInput, int AWidth, int AHeight, TFmxQuadrivon*& AControl) {
  auto form = std::make_unique<::Fmx::TForm>(nullptr);
  form->SetClientSize(static_cast<float>(AWidth), static_cast<float>(AHeight));
  AControl = new TFmxQuadrivon(form.get());
  BuildMenu(*form, *AControl);
  AControl->SetParent(form.get());
  AControl->SetAlign(::Fmx::TAlignLayout::Client);
  if (!AInput.empty()) {
    try {
      AControl->LoadFromFile(Utf8ToUtf16(AInput));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fmxhost: %s\n", e.what());
      return nullptr;
    }
  }
  Title(*form, *AControl);
  return form;
}

int PaintHeadless(const std::string& AInput, int AWidth, int AHeight, const std::string& APng) {
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  int rc = 0;
  {
    TFmxQuadrivon* control = nullptr;
    std::unique_ptr<::Fmx::TForm> form = BuildForm(AInput, AWidth, AHeight, control);
    if (!form) {
      rc = 1;
    } else {
      PrintMessages(*control);
      form->Show();
      control->GridView()->SetFocus();
      backend->ProcessAll();
      auto* window = dynamic_cast<P::THeadlessUiWindow*>(form->Window());
      if (!window || !window->SavePng(APng)) {
        std::fprintf(stderr, "fmxhost: the picture could not be saved\n");
        rc = 1;
      }
    }
  }
  P::SetUiBackend(nullptr);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, saveTo, screenshot, printTo, headlessPng;
  int width = 900, height = 600;
  FmxHost::TAssistantOptions assistant;
  bool showAssistant = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == "--save-on-exit" && i + 1 < argc) saveTo = argv[++i];
    else if (arg == "--assistant") showAssistant = true;
    else if ((arg == "--ai-url" || arg == "--ai-model" || arg == "--ai-provider") && i + 1 < argc) {
      std::string& target = arg == "--ai-url"     ? assistant.Url
                            : arg == "--ai-model" ? assistant.Model
                                                  : assistant.Provider;
      target = argv[++i];
      showAssistant = true;
    } else if (arg == "--screenshot" && i + 1 < argc) screenshot = argv[++i];
    else if (arg == "--headless-png" && i + 1 < argc) headlessPng = argv[++i];
    else if (arg == "--print-to" && i + 1 < argc) printTo = argv[++i];
    else if (arg == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
    else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "fmxhost: unknown option %s\n%s", arg.c_str(), Usage);
      return 2;
    } else if (input.empty()) input = arg;
  }
  if (!headlessPng.empty()) return PaintHeadless(input, width, height, headlessPng);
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
    TFmxQuadrivon* control = nullptr;
    std::unique_ptr<::Fmx::TForm> form = BuildForm(input, width, height, control);
    if (!form) {
      ::Fmx::SetPrinter(nullptr);
      P::SetUiBackend(nullptr);
      return 1;
    }
    // Ctrl+X cuts from the grid (an editor cuts its own text).
    control->GridView()->OnKeyDown = [control](::Fmx::TObject*, uint16_t& AKey, char16_t& AKeyChar,
                                               ::Fmx::TShiftState AShift) {
      if (HostCommands::IsCutKey(AKey, AShift & ::Fmx::ssCtrl, AShift & ::Fmx::ssShift, AShift & ::Fmx::ssAlt)) {
        AKey = 0;
        AKeyChar = 0;
        control->CutSelection();
      }
    };
    // The pane goes before the form, and lets go of the control first.
    std::unique_ptr<FmxHost::TAssistantPane> pane;
    if (showAssistant) pane = std::make_unique<FmxHost::TAssistantPane>(*form, *control, assistant);
    control->OnModified = [&form, control](::Fmx::TObject*) { Title(*form, *control); };
    form->Show();
    control->ShowDocumentMessages();  // what the file named on the command line could not hold
    control->GridView()->SetFocus();
    backend->WatchTermination();
    const auto ended = [&] { return backend->TerminationRequested() || !form->Window() || !form->Window()->Visible(); };
    while (!ended()) backend->PumpUntil(ended, -1);
    if (!screenshot.empty() && form->Window() && form->Window()->Visible() &&
        !P::TGtkUiBackend::SaveWindowPng(form->Window(), screenshot))
      std::fprintf(stderr, "fmxhost: the screenshot could not be saved\n");
    control->FinishEditing();  // what is being edited counts
    pane.reset();
    if (!saveTo.empty()) {
      try {
        control->SaveToFile(Utf8ToUtf16(saveTo));
        PrintMessages(*control);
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
