// What Escape answers in a message or input dialog of the window system: Cancel where the dialog
// has one, else No, else its only button; nothing it could mean (dismissed) otherwise. And the
// button Enter answers, as both toolkits' message boxes hand it to the window system: the one the
// caller names, else the first shown.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FMX.DialogService.Sync.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Platform.Ui.hpp"
#include "Vcl.Dialogs.hpp"

namespace PlatformUiDialogTestFile {

using Quadrivon::Platform::DialogEscapeAnswer;

TEST(PlatformUiDialog, EscapeIsCancelElseNoElseTheOnlyButton) {
  struct {
    std::vector<std::u16string> Buttons;
    int32_t Answer;
  } const cases[] = {
      {{u"Yes", u"No", u"Cancel"}, 2},  // "Save changes?"
      {{u"OK", u"Cancel"}, 1},          // an input dialog (Rename)
      {{u"Yes", u"No"}, 1},             // the delete-sheet question
      {{u"OK"}, 0},                     // a message
      {{u"Retry"}, 0},
      {{u"Abort", u"Retry", u"Ignore"}, -1},
      {{u"Yes", u"Yes to All"}, -1},
      {{}, -1},
      {{u"cancel", u"OK"}, -1},  // captions compare exactly, as the dialogs give them
  };
  for (const auto& c : cases) EXPECT_EQ(DialogEscapeAnswer(c.Buttons), c.Answer) << c.Buttons.size();
}

TEST(PlatformUiDialog, EnterAnswersTheDefaultButtonTheCallerNames) {
  auto backend = std::make_shared<Quadrivon::Platform::THeadlessUiBackend>();
  Quadrivon::Platform::SetUiBackend(backend);
  const std::u16string question = u"Delete the sheet?";
  ::Vcl::MessageDlg(question, ::Vcl::mtConfirmation, ::Vcl::MsgButtons({::Vcl::mbYes, ::Vcl::mbNo}), 0, ::Vcl::mbNo);
  ::Vcl::MessageDlg(question, ::Vcl::mtConfirmation, ::Vcl::MsgButtons({::Vcl::mbYes, ::Vcl::mbNo}));
  ::Vcl::MessageDlg(question, ::Vcl::mtConfirmation, ::Vcl::MsgButtons({::Vcl::mbYes, ::Vcl::mbNo}), 0,
                    ::Vcl::mbCancel);
  ::Fmx::TDialogServiceSync::MessageDialog(question, ::Fmx::mtConfirmation, ::Fmx::mbYesNo, ::Fmx::mbNo);
  ::Fmx::TDialogServiceSync::MessageDialog(question, ::Fmx::mtConfirmation, ::Fmx::mbYesNoCancel, ::Fmx::mbYes);
  ::Fmx::TDialogServiceSync::MessageDialog(question, ::Fmx::mtConfirmation, ::Fmx::mbYesNo, ::Fmx::mbOK);
  EXPECT_EQ(backend->DialogDefaults(), (std::vector<std::u16string>{u"No", u"Yes", u"Yes", u"No", u"Yes", u"Yes"}));
  Quadrivon::Platform::SetUiBackend(nullptr);
}

}  // namespace PlatformUiDialogTestFile
