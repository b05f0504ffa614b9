// vclhost: a form with a menu bar and the spreadsheet control, as an application developer would
// build one. It opens the workbook named on its command line (or chosen in the file dialog) and,
// with --save-on-exit OUT, saves to OUT when the session ends (closing the window, SIGTERM or
// SIGINT). What a file could not hold is shown in a message box, or on standard error for the
// save at the end. Before New, Open and closing the window (or Exit), a modified workbook is
// offered for saving with Yes, No and Cancel; Cancel keeps everything as it was (SIGTERM and SIGINT
// end the session without asking). Ctrl+S saves and Ctrl+X cuts. The menus reach the control's everyday commands
// (HostCommands.hpp). Other options: --size WxH of the window, --screenshot PNG of the last frame,
// and the assistant pane, shown with --assistant or any of its --ai-url, --ai-model,
// --ai-provider (its key from QDV_AI_KEY); --help lists them.
#include <cstdio>
#include <memory>
#include <string>

#include "AssistantPane.hpp"
#include "HostCommands.hpp"
#include "Quadrivon.Frontend.Documents.hpp"
#include "Quadrivon.FormulaBar.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Vcl.Dialogs.hpp"
#include "Vcl.Menus.hpp"

namespace P = Quadrivon::Platform;
using Quadrivon::Utf16ToUtf8;
using Quadrivon::Utf8ToUtf16;
using Quadrivon::Vcl::TQuadrivon;

namespace {

constexpr const char* Usage =
    "usage: vclhost [workbook] [--size WxH] [--screenshot out.png] [--save-on-exit out.xlsx]\n"
    "               [--assistant] [--ai-url URL] [--ai-model NAME] [--ai-provider openai|anthropic]\n"
    "  workbook           a .qdv, .xlsx, .xlsm, .ods or .csv file to open\n"
    "  --size WxH         the window's size in pixels (900x600)\n"
    "  --screenshot PNG   the window's last frame, saved when the session ends\n"
    "  --save-on-exit OUT the workbook saved to OUT when the session ends\n"
    "  --assistant        shows the assistant pane (its key from QDV_AI_KEY)\n"
    "  --ai-url, --ai-model, --ai-provider  the assistant's service, and show the pane\n"
    "  --help             this text\n";

class THost {
 public:
  THost(std::unique_ptr<::Vcl::TForm> AForm, TQuadrivon* AControl) : FForm(std::move(AForm)), FControl(AControl) {}

  void Title() {
    const std::u16string name = FControl->DocumentFileName().empty() ? u"(new workbook)" : FControl->DocumentFileName();
    FForm->Caption = u"vclhost - " + name;
    FForm->Window()->SetTitle(FForm->Caption);
  }
  // Before the workbook goes: a modified one is offered for saving (what is being edited is
  // committed first, so it counts). False keeps everything: Cancel, or a save that did not happen.
  bool MayDiscard() {
    Finish();
    return Quadrivon::Frontend::MayDiscardDocument(
        FControl->IsModified(), FControl->DocumentFileName(),
        [](const std::u16string& AQuestion) {
          switch (::Vcl::MessageDlg(AQuestion, ::Vcl::mtConfirmation,
                                    ::Vcl::MsgButtons({::Vcl::mbYes, ::Vcl::mbNo, ::Vcl::mbCancel}))) {
            case ::Vcl::mrYes: return Quadrivon::Frontend::scaSave;
            case ::Vcl::mrNo: return Quadrivon::Frontend::scaDiscard;
            default: return Quadrivon::Frontend::scaCancel;
          }
        },
        [this] {
          const bool saved = FControl->SaveDocument();
          Title();
          return saved;
        });
  }
  void BuildMenu() {
    // Closing the window (its close button, or Exit) asks first too.
    FForm->OnCloseQuery = [this](::Vcl::TComponent*, bool& ACanClose) { ACanClose = MayDiscard(); };
    auto* bar = new ::Vcl::TMainMenu(FForm.get());
    bar->SetParent(FForm.get());
    ::Vcl::TMenuItem* file = bar->Items()->Add(u"File");
    file->Add(u"New", [this](::Vcl::TComponent*) {
      if (!MayDiscard()) return;
      FControl->NewWorkbook();
      Title();
    });
    // The control's own commands: the file dialogs, and failures and what a file could not hold in
    // message boxes.
    file->Add(u"Open...", [this](::Vcl::TComponent*) {
      if (!MayDiscard()) return;
      FControl->OpenDocument();
      Title();
    });
    file->Add(
        u"Save", [this](::Vcl::TComponent*) { Save(); }, u"Ctrl+S");
    file->Add(u"Save As...", [this](::Vcl::TComponent*) {
      FControl->SaveDocumentAs();
      Title();
    });
    file->Add(u"-");
    file->Add(u"Page Setup...", [this](::Vcl::TComponent*) { FControl->ShowPageSetup(); });
    file->Add(u"Print Preview", [this](::Vcl::TComponent*) { FControl->PrintPreview(); });
    file->Add(u"Print...", [this](::Vcl::TComponent*) {
      const bool printed = FControl->Print(true);
      if (const std::u16string failure = HostCommands::PrintFailure(printed, FControl->LastPrintError());
          !failure.empty())
        ::Vcl::MessageDlg(failure, ::Vcl::mtError, ::Vcl::MsgButtons({::Vcl::mbOK}));
    });
    file->Add(u"-");
    file->Add(u"Exit", [this](::Vcl::TComponent*) { FForm->Close(); });
    // The question before a sheet is deleted: Enter answers No.
    const auto ask = [](const std::u16string& AQuestion) {
      return ::Vcl::MessageDlg(AQuestion, ::Vcl::mtConfirmation, ::Vcl::MsgButtons({::Vcl::mbYes, ::Vcl::mbNo}), 0,
                               ::Vcl::mbNo) == ::Vcl::mrYes;
    };
    const auto rename = [](TQuadrivon& c) {
      std::u16string name = c.ActiveSheet() ? c.ActiveSheet()->Name() : std::u16string();
      if (::Vcl::InputQuery(u"Rename sheet", u"Name:", name) && !c.RenameSheet(c.ActiveSheetIndex(), name))
        ::Vcl::MessageDlg(u"That name cannot be used for a sheet.", ::Vcl::mtError, ::Vcl::MsgButtons({::Vcl::mbOK}));
    };
    for (const HostCommands::TMenu<TQuadrivon>& menu : HostCommands::EditingMenus<TQuadrivon>(ask, rename)) {
      ::Vcl::TMenuItem* title = bar->Items()->Add(menu.Title);
      for (const HostCommands::TItem<TQuadrivon>& item : menu.Items) {
        if (!item.Run) {
          title->Add(u"-");
          continue;
        }
        title->Add(
            item.Caption, [this, run = item.Run](::Vcl::TComponent*) { run(*FControl); }, item.ShortCut);
      }
    }
    ::Vcl::TMenuItem* view = bar->Items()->Add(u"View");
    for (const int32_t zoom : {50, 75, 100, 150, 200})
      view->Add(Utf8ToUtf16(std::to_string(zoom) + " %"),
                [this, zoom](::Vcl::TComponent*) { FControl->SetZoom(zoom); });
    // Ctrl+S saves from every control of the window (the grid, the cell or the formula bar being
    // edited, whose text is committed first, the assistant's pane); Ctrl+X cuts from the grid (an
    // editor cuts its own text).
    FForm->KeyPreview = true;
    FForm->OnKeyDown = [this](::Vcl::TComponent*, uint16_t& AKey, uint32_t AShift) {
      if (AKey != 'S' || (AShift & (::Vcl::ssCtrl | ::Vcl::ssAlt | ::Vcl::ssShift)) != ::Vcl::ssCtrl) return;
      AKey = 0;
      Save();
    };
    FControl->GridView()->OnKeyDown = [this](::Vcl::TComponent*, uint16_t& AKey, uint32_t AShift) {
      if (HostCommands::IsCutKey(AKey, AShift & ::Vcl::ssCtrl, AShift & ::Vcl::ssShift, AShift & ::Vcl::ssAlt)) {
        AKey = 0;
        FControl->CutSelection();
      }
    };
  }
  // Save (the control commits what is being edited first); Save As when the workbook has no name
  // yet.
  void Save() {
    FControl->SaveDocument();
    Title();
  }
  // The session's end: what is being edited is committed first.
  void Finish() { FControl->FinishEditing(); }
  ::Vcl::TForm& Form() { return *FForm; }
  TQuadrivon& Control() { return *FControl; }
  void Close() { FForm.reset(); }

 private:
  std::unique_ptr<::Vcl::TForm> FForm;
  TQuadrivon* FControl;
};

}  // namespace

int main(int argc, char** argv) {
  std::string input, saveTo, screenshot;
  VclHost::TAssistantOptions assistant;
  bool showAssistant = false;
  int width = 900, height = 600;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == "--save-on-exit" && i + 1 < argc) saveTo = argv[++i];
    else if (arg == "--screenshot" && i + 1 < argc) screenshot = argv[++i];
    else if (arg == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
    else if (arg == "--assistant") showAssistant = true;
    else if ((arg == "--ai-url" || arg == "--ai-model" || arg == "--ai-provider") && i + 1 < argc) {
      std::string& target = arg == "--ai-url"     ? assistant.Url
                            : arg == "--ai-model" ? assistant.Model
                                                  : assistant.Provider;
      target = argv[++i];
      showAssistant = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "vclhost: unknown option %s\n%s", arg.c_str(), Usage);
      return 2;
    } else if (input.empty()) input = arg;
  }
  if (!P::TGtkUiBackend::Available()) {
    std::fprintf(stderr, "vclhost: no display\n");
    return 2;
  }
  auto backend = std::make_shared<P::TGtkUiBackend>();
  P::SetUiBackend(backend);
  int rc = 0;
  {
    auto form = std::make_unique<::Vcl::TForm>(nullptr);
    form->SetFormBounds(0, 0, width, height);
    auto* control = new TQuadrivon(form.get());
    THost host(std::move(form), control);
    host.BuildMenu();
    auto pane = std::make_unique<VclHost::TAssistantPane>(host.Form(), *control, assistant);
    pane->SetVisible(showAssistant);
    control->SetParent(&host.Form());
    control->SetAlign(::Vcl::alClient);
    if (!input.empty()) {
      try {
        control->LoadFromFile(Utf8ToUtf16(input));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vclhost: %s\n", e.what());
        P::SetUiBackend(nullptr);
        return 1;
      }
    }
    host.Title();
    host.Form().Show();
    control->ShowDocumentMessages();  // what the file named on the command line could not hold
    control->SetFocus();
    backend->WatchTermination();
    const auto ended = [&] {
      return backend->TerminationRequested() || !host.Form().Window() || !host.Form().Window()->Visible();
    };
    while (!ended()) backend->PumpUntil(ended, -1);
    if (!screenshot.empty() && host.Form().Window()->Visible() &&
        !P::TGtkUiBackend::SaveWindowPng(host.Form().Window(), screenshot))
      std::fprintf(stderr, "vclhost: the screenshot could not be saved\n");
    host.Finish();
    if (!saveTo.empty()) {
      try {
        control->SaveToFile(Utf8ToUtf16(saveTo));
        for (const std::u16string& line : control->DocumentMessages().Lines)
          std::fprintf(stderr, "vclhost: %s: %s\n", saveTo.c_str(), Utf16ToUtf8(line).c_str());
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vclhost: %s\n", e.what());
        rc = 1;
      }
    }
    pane.reset();
    host.Close();
  }
  P::SetUiBackend(nullptr);
  return rc;
}
