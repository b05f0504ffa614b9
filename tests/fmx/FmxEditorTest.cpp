// The FMX in-place rich editor: its key table, undo grouping, word selection, measuring without a
// canvas, the formula-bar look; and the mini bar's cycles.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FMX.Forms.hpp"
#include "Quadrivon.InplaceRichEdit.Fmx.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.RichMiniBar.Fmx.hpp"

namespace FmxEditorTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Fmx;

class FmxEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<Platform::THeadlessUiBackend>();
    Platform::SetUiBackend(Backend);
    Form = std::make_unique<::Fmx::TForm>(nullptr);
    Form->SetClientSize(400, 200);
    Edit = new TFmxQuadrivonInplaceRichEdit(Form.get());
    Edit->SetParent(Form.get());
    Edit->SetBounds(10, 10, 200, 24);
    Form->Show();
    Edit->OnNavigate = [this](::Fmx::TObject*) {
      Events += "nav" + std::to_string(Edit->NavKey()) + (Edit->NavShift() ? "S " : " ");
    };
    Edit->OnCommit = [this](::Fmx::TObject*) { Events += "commit "; };
    Edit->OnCancel = [this](::Fmx::TObject*) { Events += "cancel "; };
    Edit->OnChanged = [this](::Fmx::TObject*) { ++Changes; };
  }
  void TearDown() override {
    Form.reset();
    Platform::SetUiBackend(nullptr);
  }
  void Open(const char16_t* AText, TGridEditMode AMode) {
    Edit->BeginEditPlain(AText, TCellFontInfo::Default(), AMode, false);
    Events.clear();
    Changes = 0;
  }
  // A key press; returns whether it was consumed (Key left 0).
  bool Press(uint16_t AKey, ::Fmx::TShiftState AShift = 0, char16_t AChar = 0) {
    uint16_t key = AKey;
    char16_t ch = AChar;
    Edit->KeyDown(key, ch, AShift);
    return key == 0 && ch == 0;
  }
  void Type(const char16_t* AText) {
    for (const char16_t* p = AText; *p; ++p) Press(0, 0, *p);
  }
  std::u16string Text() const { return Edit->GetPlainText(); }

  std::shared_ptr<Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<::Fmx::TForm> Form;
  TFmxQuadrivonInplaceRichEdit* Edit = nullptr;
  std::string Events;
  int32_t Changes = 0;
};

}  // namespace FmxEditorTestFile

namespace FmxEditorTestFile {

using namespace FmxEditorTestFile;

TEST_F(FmxEditor, KeyTable) {
  struct {
    const char16_t* Start;
    TGridEditMode Mode;
    uint16_t Key;
    ::Fmx::TShiftState Shift;
    char16_t Char;
    const char16_t* Text;  // afterwards
    const char* Events;
    bool Consumed;
  } rows[] = {
      {u"ab", emEdit, 0, 0, u'c', u"abc", "", true},                   // typing
      {u"ab", emEdit, ::Fmx::vkB, ::Fmx::ssCtrl, 0, u"ab", "", true},  // Ctrl+B formats
      {u"ab", emEdit, ::Fmx::vkA, ::Fmx::ssCtrl, 0, u"ab", "", true},  // select all
      {u"ab", emEdit, ::Fmx::vkZ, ::Fmx::ssCtrl, 0, u"ab", "", true},  // nothing to undo after loading
      {u"ab", emEdit, ::Fmx::vkEscape, 0, 0, u"ab", "cancel ", true},
      {u"ab", emEdit, ::Fmx::vkReturn, ::Fmx::ssAlt, 0, u"ab\n", "", true},  // a line break, no event
      {u"ab", emEdit, ::Fmx::vkReturn, 0, 0, u"ab", "nav13 ", true},
      {u"ab", emEdit, ::Fmx::vkTab, ::Fmx::ssShift, 0, u"ab", "nav9S ", true},
      {u"ab", emEnter, ::Fmx::vkLeft, 0, 0, u"ab", "nav37 ", true},  // leaves the cell
      {u"ab", emEnter, ::Fmx::vkDown, 0, 0, u"ab", "nav40 ", true},
      {u"ab", emEnter, ::Fmx::vkLeft, ::Fmx::ssShift, 0, u"ab", "", true},  // selects instead
      {u"ab", emEdit, ::Fmx::vkLeft, 0, 0, u"ab", "", true},                // moves the caret
      {u"ab", emEdit, ::Fmx::vkBack, 0, 0, u"a", "", true},
      {u"one two", emEdit, ::Fmx::vkBack, ::Fmx::ssCtrl, 0, u"one ", "", true},
      {u"ab", emEdit, ::Fmx::vkHome, 0, 0, u"ab", "", true},
      {u"ab", emEdit, ::Fmx::vkDelete, 0, 0, u"ab", "", true},  // at the end: nothing
      {u"ab", emEdit, ::Fmx::vkF4, 0, 0, u"ab", "", false},     // left for the owner
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.Events) + std::to_string(r.Key));
    Open(r.Start, r.Mode);
    EXPECT_EQ(Press(r.Key, r.Shift, r.Char), r.Consumed);
    EXPECT_EQ(Text(), r.Text);
    EXPECT_EQ(Events, r.Events);
  }
  // Without OnNavigate, Enter commits; with both, only OnNavigate runs (checked above).
  Edit->OnNavigate = nullptr;
  Open(u"x", emEdit);
  Press(::Fmx::vkReturn);
  EXPECT_EQ(Events, "commit ");
  // Without rich formatting Ctrl+B is swallowed and changes nothing.
  Edit->AllowRichFormatting = false;
  Open(u"x", emEdit);
  Edit->Document().SelectAll();
  EXPECT_TRUE(Press(::Fmx::vkB, ::Fmx::ssCtrl));
  EXPECT_FALSE(Edit->HasRichFormatting());
  // Read-only: typing, deleting, Enter and paste are dropped; Escape still cancels.
  Edit->ReadOnly = true;
  Open(u"x", emEdit);
  Type(u"yz");
  Press(::Fmx::vkBack);
  Press(::Fmx::vkReturn);
  EXPECT_EQ(Text(), u"x");
  EXPECT_EQ(Events, "");
  Press(::Fmx::vkEscape);
  EXPECT_EQ(Events, "cancel ");
}

// Shift with Up or Down extends the selection by a line from where it started, as in the VCL
// editor; without Shift the caret moves and the selection goes.
TEST_F(FmxEditor, ShiftUpAndDownExtendTheSelectionByALine) {
  Open(u"abc\nabc\nabc", emEdit);
  TRichTextDocument& doc = Edit->Document();
  doc.SetSelection(5, 0);  // after the second line's "a"
  Press(::Fmx::vkDown, ::Fmx::ssShift);
  EXPECT_EQ(doc.SelAnchor(), 5);
  EXPECT_EQ(doc.Caret(), 9);  // the same place on the third
  EXPECT_EQ(doc.GetSelLength(), 4);
  Press(::Fmx::vkUp, ::Fmx::ssShift);  // back to the anchor
  EXPECT_EQ(doc.GetSelLength(), 0);
  Press(::Fmx::vkUp, ::Fmx::ssShift);
  EXPECT_EQ(doc.SelAnchor(), 5);
  EXPECT_EQ(doc.Caret(), 1);
  EXPECT_EQ(doc.GetSelLength(), 4);
  Press(::Fmx::vkDown);
  EXPECT_EQ(doc.Caret(), 5);
  EXPECT_EQ(doc.GetSelLength(), 0);
}

// The editors' shared key rules: read-only refuses Ctrl+B as the VCL editor does, and Ctrl+A is a
// change of the selection, never of the text.
TEST_F(FmxEditor, ReadOnlyRefusesFormatsAndSelectAllChangesOnlyTheSelection) {
  int selections = 0;
  Edit->OnSelectionChanged = [&](::Fmx::TObject*) { ++selections; };
  Open(u"ab", emEdit);
  EXPECT_TRUE(Press(::Fmx::vkA, ::Fmx::ssCtrl));
  EXPECT_EQ(Edit->Document().GetSelLength(), 2);
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(Changes, 0);
  Edit->ReadOnly = true;
  for (const uint16_t key : {::Fmx::vkB, ::Fmx::vkI, ::Fmx::vkU}) EXPECT_TRUE(Press(key, ::Fmx::ssCtrl));
  EXPECT_FALSE(Edit->HasRichFormatting());
  EXPECT_EQ(Changes, 0);
  Edit->ReadOnly = false;
  EXPECT_TRUE(Press(::Fmx::vkB, ::Fmx::ssCtrl));
  EXPECT_TRUE(Edit->HasRichFormatting());
}

TEST_F(FmxEditor, UndoGroupsTypingAndWordsAreSelected) {
  Open(u"", emEdit);
  Type(u"hello");
  Press(::Fmx::vkLeft);  // a caret move ends the typing group
  Type(u"X");
  EXPECT_EQ(Text(), u"hellXo");
  Press(::Fmx::vkZ, ::Fmx::ssCtrl);
  EXPECT_EQ(Text(), u"hello");
  Press(::Fmx::vkZ, ::Fmx::ssCtrl);
  EXPECT_EQ(Text(), u"");
  Press(::Fmx::vkZ, ::Fmx::ssCtrl | ::Fmx::ssShift);
  EXPECT_EQ(Text(), u"hello");
  // SetPlainTextQuiet raises nothing.
  Changes = 0;
  Edit->SetPlainTextQuiet(u"one  two\tthree");
  EXPECT_EQ(Changes, 0);
  Edit->SelectWordAt(6);
  EXPECT_EQ(Edit->Document().GetSelStart(), 5);
  EXPECT_EQ(Edit->Document().GetSelLength(), 3);
  EXPECT_EQ(Edit->DragAnchor(), 5);
  Edit->SelectWordAt(3);  // a blank: that one character
  EXPECT_EQ(Edit->Document().GetSelStart(), 3);
  EXPECT_EQ(Edit->Document().GetSelLength(), 1);
  Edit->SelectWordAt(100);  // clamped to the last character
  EXPECT_EQ(Edit->Document().GetSelLength(), 5);
}

TEST_F(FmxEditor, MeasuringWithoutACanvasAndTheFormulaBarLook) {
  TFmxQuadrivonInplaceRichEdit loose(nullptr);  // on no form: estimates
  EXPECT_NEAR(loose.MeasureText(u"0123456789", u"Calibri", 11, false, false), 11 * 4.0f / 3 * 10 * 0.5f, 1e-3);
  EXPECT_NEAR(loose.MeasureLineHeight(u"Calibri", 11, false, false), 11 * 4.0f / 3 * 1.35f, 1e-3);
  loose.SetRenderScale(0);
  EXPECT_FLOAT_EQ(loose.RenderScale(), 1);
  loose.ApplyFormulaBarChrome();
  loose.SetRenderScale(2);
  EXPECT_FLOAT_EQ(loose.RenderScale(), 1);
  EXPECT_FLOAT_EQ(loose.PadLeft(), 4);
  EXPECT_FLOAT_EQ(loose.PadTop(), 0);
  // A general-aligned number is right-aligned when edited, left when typed over; a formula never.
  TCellAlignmentInfo align = TCellAlignmentInfo::Default();
  align.Horizontal = haGeneral;
  Edit->BeginEditPlain(u"12.5", TCellFontInfo::Default(), emEdit, false);
  Edit->SetAlignment(align, TCellFontInfo::Default());
  EXPECT_EQ(Edit->EffectiveHAlign(), haRight);
  Edit->BeginEditPlain(u"12.5", TCellFontInfo::Default(), emEnter, false);
  EXPECT_EQ(Edit->EffectiveHAlign(), haLeft);
  Edit->BeginEditPlain(u"=1+2", TCellFontInfo::Default(), emEdit, false);
  EXPECT_EQ(Edit->EffectiveHAlign(), haLeft);
  // A margin wins over a padding for the left inset.
  align.PaddingLeftCm = 1;
  align.MarginLeftCm = 0.5;
  Edit->SetAlignment(align, TCellFontInfo::Default());
  EXPECT_NEAR(Edit->PadLeft(), 0.5f * 96 / 2.54f, 1e-3);
  // Wrapped content asks for at least 4 more than its lines.
  align = TCellAlignmentInfo::Default();
  align.WrapText = true;
  Edit->SetAlignment(align, TCellFontInfo::Default());
  Edit->SetPlainTextQuiet(u"a long text that wraps over several lines in a narrow editor");
  EXPECT_GE(Edit->ContentHeight(), Edit->Layout().TotalHeight() + Edit->PadTop() + Edit->PadBottom() + 4);
}

TEST_F(FmxEditor, MiniBarCycles) {
  auto* bar = new TFmxQuadrivonRichMiniBar(Form.get());
  bar->SetParent(Form.get());
  bar->LinkEditor(Edit);
  Open(u"text", emEdit);
  int32_t fills = 0;
  bar->OnFillColor = [&](::Fmx::TObject*) { ++fills; };
  const uint32_t fillCycle[] = {0xFFFFFF99, 0xFF90EE90, 0xFFADD8E6, 0x00000000, 0xFFFFFF00};
  for (uint32_t expected : fillCycle) {
    bar->FillClick();
    EXPECT_EQ(bar->FillColor, expected);
  }
  EXPECT_EQ(fills, 5);
  EXPECT_EQ(Text(), u"text");  // the fill never touches the text
  // The colour button: after black comes orange; from a colour not in the list, red.
  TCellFontInfo black = Edit->FontAtCaret();
  black.Color = TColorRef::FromARGB(0xFF000000);
  Edit->ApplyFont(black, 16);
  bar->ShowAbove(Edit->BoundsRect());
  bar->ColorClick();
  EXPECT_EQ(bar->ColorBarColor(), 0xFFFFA500u);
  TCellFontInfo odd = Edit->FontAtCaret();
  odd.Color = TColorRef::FromARGB(0xFF123456);
  Edit->ApplyFont(odd, 16);
  bar->SyncFromEditor();
  bar->ColorClick();
  EXPECT_EQ(bar->ColorBarColor(), 0xFFFF0000u);
  // "72" with nothing selected: the next typed text is 72 points.
  bar->SizeChange(8);
  Type(u"Z");
  EXPECT_FLOAT_EQ(Edit->Document().Runs().back().Font.Size, 72);
  // A size not offered leaves the list where it was; a family not offered is added.
  TCellFontInfo nine = Edit->FontAtCaret();
  nine.Size = 9;
  nine.Name = u"Verdana";
  Edit->Document().SelectAll();
  Edit->ApplyFont(nine, 3);
  const int32_t sizeIndex = bar->SizeIndex();
  bar->SyncFromEditor();
  EXPECT_EQ(bar->SizeIndex(), sizeIndex);
  EXPECT_EQ(bar->FontItems().back(), u"Verdana");
  // The family list drops down as a list; a pick there applies the family, and a press on the list
  // no longer steps to the next entry.
  ::Fmx::TComboBox* families = bar->FontCombo();
  bar->ShowAbove(Edit->BoundsRect());
  const int32_t shown = bar->FontIndex();
  families->DropDown();
  ASSERT_TRUE(families->DroppedDown());
  EXPECT_EQ(bar->FontIndex(), shown);
  families->DropDownList()->SetItemIndex(4);
  families->DropDownList()->OnItemClick(families->DropDownList());
  EXPECT_FALSE(families->DroppedDown());
  EXPECT_EQ(bar->FontIndex(), 4);
  EXPECT_EQ(Edit->FontAtCaret().Name, u"Georgia");
  // Placed above the editor, or 4 below it when there is no room above.
  bar->ShowAbove(::Fmx::TRectF(20, 100, 120, 120));
  EXPECT_FLOAT_EQ(bar->Position().Y, 100 - bar->Height() - 4);
  bar->ShowAbove(::Fmx::TRectF(20, 10, 120, 30));
  EXPECT_FLOAT_EQ(bar->Position().Y, 34);
}

}  // namespace FmxEditorTestFile
