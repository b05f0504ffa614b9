// What Escape answers in a message or input dialog of the window system: Cancel where the dialog
// has one, else No, else its only button; nothing it could mean (dismissed) otherwise.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quadrivon.Platform.Ui.hpp"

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

}  // namespace PlatformUiDialogTestFile
