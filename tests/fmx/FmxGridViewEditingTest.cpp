// Editing in the FMX grid view: opening the editor, validation dialogs answered by script, point
// mode, the mini bar's fill as a second undo step, commits that must not run (editor hidden, a
// commit re-entered through focus loss), and the formula-bar mirror.

#include <gtest/gtest.h>

#include "FmxGridViewFixture.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"

namespace FmxGridViewEditingTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Fmx;
using QdvFmxTest::FmxGridViewFixture;

class FmxGridViewEditing : public FmxGridViewFixture {
 protected:
  void ListRule(TDataValidationErrorStyle AStyle, const char16_t* AMessage = u"") {
    TDataValidationRule rule;
    rule.Ranges = {TCellRange::Create(1, 1, 1, 1)};
    rule.ValidationType = dvtList;
    rule.Formula1 = u"\"a,b\"";
    rule.ShowErrorMessage = AMessage[0] != 0;
    rule.Error = AMessage;
    rule.ErrorStyle = AStyle;
    Sheet->Validations().AddRule(rule);
  }
  void TypeText(const char16_t* AText) {
    for (const char16_t* p = AText; *p; ++p) Type(*p);
  }
};

}  // namespace FmxGridViewEditingTestFile

namespace FmxGridViewEditingTestFile {

using namespace FmxGridViewEditingTestFile;

TEST_F(FmxGridViewEditing, TypingF2AndEnterCommitThroughTheController) {
  Select(2, 2);
  Type(u'5');
  ASSERT_TRUE(View->IsEditingNow());
  EXPECT_EQ(View->RichEdit()->EditMode(), emEnter);
  EditorKey(::Fmx::vkReturn);
  EXPECT_FALSE(View->IsEditingNow());
  EXPECT_EQ(At(2, 2), TCellValue::FromNumber(5));
  EXPECT_EQ(View->Controller()->Selection().ActiveRow(), 3);  // Enter moved down
  // F2 on a formula opens its text, all selected; on a number its own text.
  Put(1, 5, TCellValue::FromFormula(u"=SUM(A1:A3)"));
  Select(1, 5);
  Key(::Fmx::vkF2);
  ASSERT_TRUE(View->IsEditingNow());
  EXPECT_EQ(View->GetEditPlainText(), u"=SUM(A1:A3)");
  EXPECT_EQ(View->RichEdit()->Document().GetSelLength(), 11);
  EditorKey(::Fmx::vkEscape);
  EXPECT_FALSE(View->IsEditingNow());
  EXPECT_EQ(At(1, 5).Kind, cvkFormula);
  Put(1, 6, TCellValue::FromNumber(0.125));
  Select(1, 6);
  Key(::Fmx::vkF2);
  EXPECT_EQ(View->GetEditPlainText(), u"0.125");
  // An arrow in Enter mode commits and moves; in Edit mode it moves the caret.
  EditorKey(::Fmx::vkLeft);
  EXPECT_TRUE(View->IsEditingNow());
  EditorKey(::Fmx::vkEscape);
  Select(4, 4);
  Type(u'x');
  EditorKey(::Fmx::vkRight);
  EXPECT_EQ(At(4, 4), TCellValue::FromText(u"x"));
  EXPECT_EQ(View->Controller()->Selection().ActiveCol(), 5);
}

TEST_F(FmxGridViewEditing, ValidationDialogsAnsweredByScript) {
  struct {
    TDataValidationErrorStyle Style;
    int32_t Answer;  // the button chosen: 0 the first (OK or Yes), 1 the second (No)
    bool Committed;
  } cases[] = {
      {dvesStop, 0, false},
      {dvesWarning, 1, false},
      {dvesWarning, 0, true},
      {dvesInformation, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Style) * 10 + c.Answer);
    Sheet->Validations().Clear();
    Put(1, 1, TCellValue::Empty());
    ListRule(c.Style);
    Select(1, 1);
    Type(u'z');
    Backend->PushMessageDialogAnswer(c.Answer);
    const size_t shown = Backend->DialogTexts().size();
    EditorKey(::Fmx::vkReturn);
    ASSERT_EQ(Backend->DialogTexts().size(), shown + 1);
    // The model gives its own message for a rule without one.
    EXPECT_EQ(Backend->DialogTexts().back(),
              u"This value doesn't match the data validation restrictions for this cell.");
    EXPECT_EQ(At(1, 1).IsEmpty(), !c.Committed);
    EXPECT_EQ(View->IsEditingNow(), !c.Committed);  // refused: the editor stays open, the cell does not move
    if (!c.Committed) {
      EXPECT_EQ(View->Controller()->Selection().ActiveRow(), 1);
      EditorKey(::Fmx::vkEscape);
    }
  }
  // A handler that sets Handled and Accept commits without any dialog.
  Sheet->Validations().Clear();
  Put(1, 1, TCellValue::Empty());
  ListRule(dvesStop, u"Pick a or b");
  View->OnDataValidation = [](::Fmx::TObject*, int32_t, int32_t, const std::u16string&, const TDataValidationRule&,
                              const std::u16string& ATitle, const std::u16string& AMessage, TDataValidationErrorStyle,
                              bool& AAccept, bool& AHandled) {
    EXPECT_EQ(ATitle, u"Data Validation");
    EXPECT_EQ(AMessage, u"Pick a or b");
    AAccept = AHandled = true;
  };
  Select(1, 1);
  Type(u'z');
  const size_t shown = Backend->DialogTexts().size();
  EditorKey(::Fmx::vkReturn);
  EXPECT_EQ(Backend->DialogTexts().size(), shown);
  EXPECT_EQ(At(1, 1), TCellValue::FromText(u"z"));
}

TEST_F(FmxGridViewEditing, PointModePicksReferences) {
  Select(4, 4);
  Type(u'=');
  ASSERT_TRUE(View->IsEditingNow());
  Click(1, 1);
  EXPECT_EQ(View->GetEditPlainText(), u"=A1");
  Click(2, 2);
  EXPECT_EQ(View->GetEditPlainText(), u"=A1:B2");
  Type(u'+');
  Click(3, 3);
  EXPECT_EQ(View->GetEditPlainText(), u"=A1:B2+C3");
  EXPECT_TRUE(View->IsEditingNow());
  EditorKey(::Fmx::vkReturn);
  EXPECT_EQ(At(4, 4).Kind, cvkFormula);
  EXPECT_EQ(std::u16string(At(4, 4).Formula), u"=A1:B2+C3");
}

TEST_F(FmxGridViewEditing, MiniBarFillIsASecondUndoStepAndEscapeDropsIt) {
  Select(2, 2);
  Type(u'x');
  ASSERT_TRUE(View->MiniBar()->Visible());
  View->MiniBar()->FillClick();  // yellow → light yellow
  EditorKey(::Fmx::vkEscape);
  EXPECT_TRUE(At(2, 2).IsEmpty());
  EXPECT_FALSE(Sheet->GetCell(TCellAddress::Create(2, 2)).HasFormatOverride);
  Select(2, 2);
  Type(u'x');
  View->MiniBar()->FillClick();
  EditorKey(::Fmx::vkReturn);
  const TCell cell = Sheet->GetCell(TCellAddress::Create(2, 2));
  EXPECT_EQ(cell.Value, TCellValue::FromText(u"x"));
  ASSERT_TRUE(cell.HasFormatOverride);
  EXPECT_EQ(cell.FormatOverride.Fill.ForegroundColor.ARGB, View->MiniBar()->FillColor);
  Book->UndoManager().Undo();  // the fill
  EXPECT_FALSE(Sheet->GetCell(TCellAddress::Create(2, 2)).HasFormatOverride);
  EXPECT_EQ(At(2, 2), TCellValue::FromText(u"x"));
  Book->UndoManager().Undo();  // the text
  EXPECT_TRUE(At(2, 2).IsEmpty());
}

TEST_F(FmxGridViewEditing, CommitsThatMustNotRun) {
  // The controller edits but the editor is hidden: nothing is written.
  Select(1, 1);
  View->Controller()->StartEdit(emEdit);
  ASSERT_TRUE(View->Controller()->IsEditing());
  EXPECT_FALSE(View->CommitActiveEditor());
  EXPECT_TRUE(At(1, 1).IsEmpty());
  EXPECT_FALSE(Book->UndoManager().CanUndo());
  View->Controller()->CancelEdit();
  // A commit that loses the focus to a validation dialog runs once: the focus change does not
  // start a second commit, and one dialog is shown.
  ListRule(dvesWarning);
  Select(1, 1);
  Type(u'q');
  int32_t commits = 0;
  View->OnEditCommit = [&](::Fmx::TObject*) { ++commits; };
  View->OnDataValidation = [&](::Fmx::TObject*, int32_t, int32_t, const std::u16string&, const TDataValidationRule&,
                               const std::u16string&, const std::u16string&, TDataValidationErrorStyle, bool& AAccept,
                               bool& AHandled) {
    View->SetFocus();  // the editor loses the focus in the middle of the commit
    AAccept = AHandled = true;
  };
  EditorKey(::Fmx::vkReturn);
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(At(1, 1), TCellValue::FromText(u"q"));
}

TEST_F(FmxGridViewEditing, FormulaBarMirrorShowsWithoutFocusAndEndsByCancelling) {
  Put(1, 1, TCellValue::FromNumber(3));
  Select(1, 1);
  int32_t starts = 0;
  View->OnEditStart = [&](::Fmx::TObject*) { ++starts; };
  View->SyncFormulaBarPreview(u"=1+", {}, false);
  ASSERT_TRUE(View->RichEdit()->Visible());
  EXPECT_TRUE(View->FormulaBarPreview());
  EXPECT_EQ(View->GetEditPlainText(), u"=1+");
  EXPECT_FALSE(View->MiniBar()->Visible());
  EXPECT_EQ(starts, 0);
  View->EndFormulaBarPreview();
  EXPECT_FALSE(View->RichEdit()->Visible());
  EXPECT_FALSE(View->Controller()->IsEditing());
  EXPECT_EQ(At(1, 1), TCellValue::FromNumber(3));
}

// A text committed from the formula bar passes the cell's validation as one typed in the cell
// does: refused, it is not stored and the bar's edit goes on; a valid text is stored.
TEST_F(FmxGridViewEditing, FormulaBarCommitsPassTheCellsValidation) {
  auto* bar = new TFmxQuadrivonFormulaBar(Form.get());
  bar->SetParent(Form.get());
  bar->SetBounds(0, 0, 300, 28);
  bar->Link(Book.get(), View->Controller());
  bar->SetGridView(View);
  ListRule(dvesStop);
  Select(1, 1);
  bar->UpdateFromSelection();
  const auto type = [&](const char16_t* AText) {
    bar->FormulaEdit()->SetFocus();
    for (const char16_t* p = AText; *p; ++p) {
      uint16_t key = 0;
      char16_t ch = *p;
      bar->FormulaEdit()->KeyDown(key, ch, 0);
    }
  };
  type(u"zz");
  Backend->PushMessageDialogAnswer(0);
  const size_t shown = Backend->DialogTexts().size();
  EXPECT_FALSE(bar->CommitFormulaEdit());
  EXPECT_EQ(Backend->DialogTexts().size(), shown + 1);
  EXPECT_TRUE(At(1, 1).IsEmpty());
  EXPECT_TRUE(bar->EditStarted());
  EXPECT_FALSE(Book->UndoManager().CanUndo());
  // The same edit, made valid, is stored once.
  for (int i = 0; i < 2; ++i) {
    uint16_t key = ::Fmx::vkBack;
    char16_t ch = 0;
    bar->FormulaEdit()->KeyDown(key, ch, 0);
  }
  type(u"a");
  EXPECT_TRUE(bar->CommitFormulaEdit());
  EXPECT_EQ(At(1, 1), TCellValue::FromText(u"a"));
  EXPECT_EQ(Backend->DialogTexts().size(), shown + 1);
}

}  // namespace FmxGridViewEditingTestFile
