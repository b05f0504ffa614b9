// The font bar over an in-place editor: how it shows the font at the caret, what its commands
// change (the selection, the typing font or the whole text), its size at a DPI and its place.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Quadrivon.InplaceRichEdit.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.RichMiniBar.hpp"

namespace VclRichMiniBarTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonInplaceRichEdit;
using Quadrivon::Vcl::TQuadrivonRichMiniBar;
namespace P = Quadrivon::Platform;

namespace {

// Each test starts with "hello" being edited in a focused box at (20, 150) and the bar already
// linked and placed above it. Edit and Bar are raw pointers because the form they are created with
// owns them.
class VclRichMiniBar : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 500, 300);
    Edit = new TQuadrivonInplaceRichEdit(Form.get());
    Edit->SetParent(Form.get());
    Edit->SetBounds(20, 150, 200, 24);
    Bar = new TQuadrivonRichMiniBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->LinkEditor(Edit);
    Form->Show();
    Edit->BeginEditPlain(u"hello", false, emEdit);
    Edit->SetFocus();
    Bar->ShowAbove(Edit->BoundsRect());
  }
  void TearDown() override {
    // The form goes first, while the backend its window was made on is still set.
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  void LoadFont(std::u16string_view AName, float ASize) {
    TCellFontInfo f;
    f.Name = std::u16string(AName);
    f.Size = ASize;
    // The run and the edit's own font argument get the same font, so the caret finds it wherever
    // it lands. The bar is then synced by hand.
    Edit->BeginEdit({{u"text", f}}, u"", f, emEdit, false);
    Bar->SyncFromEditor();
  }

  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<::Vcl::TForm> Form;
  TQuadrivonInplaceRichEdit* Edit = nullptr;
  TQuadrivonRichMiniBar* Bar = nullptr;
};

}  // namespace

// Halves go to the even neighbour: 10.5 shows 10 and 11.5 shows 12. A size that would round to 0,
// such as 0.4, shows 1.
TEST_F(VclRichMiniBar, ShowsTheFontAtTheCaretWithSizesRoundedToEven) {
  struct {
    float Size;
    const char16_t* Shown;
  } cases[] = {{10.5f, u"10"}, {11.5f, u"12"}, {0.4f, u"1"}, {14.0f, u"14"}};
  for (const auto& c : cases) {
    LoadFont(u"Arial", c.Size);
    EXPECT_EQ(Bar->SizeCombo()->Text(), c.Shown) << c.Size;
  }
  EXPECT_EQ(Bar->FontCombo()->Text(), u"Arial");
  LoadFont(u"Consolas", 11);
  EXPECT_EQ(Bar->FontCombo()->Items.front(), u"Consolas");
  EXPECT_EQ(Bar->FontCombo()->ItemIndex(), 0);
  // Calibri does not displace Consolas at the front, unlike a name the list lacks.
  LoadFont(u"Calibri", 11);
  EXPECT_EQ(Bar->FontCombo()->Items.front(), u"Consolas");  // added names stay
  EXPECT_EQ(Bar->FontCombo()->Items.size(), 8u);
}

TEST_F(VclRichMiniBar, StylesChangeTheTypingFontWhileSizesChangeTheWholeText) {
  // A bare caret after the last of the five letters: bold has no text to act on, but a size still
  // reaches the existing run.
  Edit->SetSelection(5, 0);
  Bar->BoldButton()->Click();
  EXPECT_TRUE(Edit->FontAtCaret().Bold);
  EXPECT_FALSE(Edit->GetRuns().front().Font.Bold);  // only what is typed next
  EXPECT_TRUE(Edit->Focused());
  Bar->SizeCombo()->SetText(u"20");
  EXPECT_EQ(Edit->GetRuns().front().Font.Size, 20.0f);
  Bar->SizeCombo()->SetText(u"big");  // not a size: ignored
  EXPECT_EQ(Edit->GetRuns().front().Font.Size, 20.0f);
  Edit->SetSelection(0, 0);
  Bar->GrowButton()->Click();
  EXPECT_EQ(Edit->GetRuns().front().Font.Size, 21.0f);
  EXPECT_EQ(Bar->SizeCombo()->Text(), u"21");
  Edit->SetSelection(0, 2);
  Backend->PushColorDialogAnswer(0x0000FF);  // red as 0x00BBGGRR
  Bar->ColorButton()->Click();
  EXPECT_EQ(Edit->GetRuns().front().Font.Color.ARGB, 0xFFFF0000u);
  EXPECT_EQ(Bar->ColorBar()->Color, 0x0000FFu);
  // No answer stands for a cancelled dialog: the red stays, and focus still returns to the editor.
  Backend->PushColorDialogAnswer(std::nullopt);
  Bar->ColorButton()->Click();
  EXPECT_EQ(Edit->GetRuns().front().Font.Color.ARGB, 0xFFFF0000u);
  EXPECT_TRUE(Edit->Focused());
}

TEST_F(VclRichMiniBar, PlacementAboveOrBelowAndSizeByDpi) {
  EXPECT_EQ(Bar->Width(), 268);
  EXPECT_EQ(Bar->Top(), 150 - Bar->Height() - 4);
  EXPECT_EQ(Bar->Left(), 20);
  // With its top at 10 the editor leaves no room above, so the bar goes 4 px under its bottom
  // edge, 10 + 24 = 34.
  Edit->SetBounds(20, 10, 200, 24);
  Bar->ShowAbove(Edit->BoundsRect());
  EXPECT_EQ(Bar->Top(), 34 + 4);
  // 268 px at 96 DPI becomes 268 * 144 / 96 = 402.
  Bar->ChangeScale(144, 96);
  Bar->ShowAbove(Edit->BoundsRect());
  EXPECT_EQ(Bar->Width(), 402);
}

}  // namespace VclRichMiniBarTestFile
