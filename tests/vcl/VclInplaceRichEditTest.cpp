// The in-place rich editor on its own on the headless backend: pads and alignment, the three
// paint paths (formula colours, runs, shaped lines), keys that end an edit, rich copy, undo of
// font changes, the caret and the formula-bar chrome.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <tuple>

#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.InplaceRichEdit.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"

namespace VclInplaceRichEditTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonInplaceRichEdit;
namespace P = Quadrivon::Platform;

namespace {

// Gives each test a fresh headless backend and a form with a 200 by 24 editor at (10, 10). The
// editor is already in an empty edit and has the focus, so tests can send keys straight away.
class VclRichEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    // The backend goes in before the form is made, because the form's window comes from it.
    P::SetUiBackend(Backend);
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 320, 120);
    // The form owns the editor and frees it; Edit is a plain pointer that must not be deleted or
    // used after the form is gone.
    Edit = new TQuadrivonInplaceRichEdit(Form.get());
    Edit->SetParent(Form.get());
    Edit->SetBounds(10, 10, 200, 24);
    Form->Show();
    Edit->BeginEditPlain(u"", false, emEdit);
    Edit->SetFocus();
    Backend->ProcessAll();
  }
  void TearDown() override {
    // The form goes first, while the backend that made its window is still installed.
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  // The cast holds because SetUp installs the headless backend before the form exists.
  P::THeadlessUiWindow* Window() { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  // Pixels of the window inside the editor whose colour is AColor.
  // Pixels of the window inside the editor within 40 of AColor in every channel.
  int64_t PixelsOf(uint32_t AColor) {
    // Repaints first, so that the count shows the editor's present state and not an earlier
    // picture.
    Form->Invalidate();
    Window()->Update();
    int64_t n = 0;
    const ::Vcl::TRect r = Edit->BoundsRect();
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) {
        const uint32_t p = Window()->PixelColor(x, y);
        bool near = true;
        // Goes through the three colour bytes at shifts 0, 8 and 16. With the tolerance of 40, a
        // search for 0xFF0000 still accepts 0xD70000, since 255 - 215 = 40.
        for (int shift = 0; shift <= 16; shift += 8)
          near = near &&
                 std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((AColor >> shift) & 0xFF)) <= 40;
        n += near;
      }
    return n;
  }
  static std::u16string ClipboardText() {
    std::u16string text;
    P::Clipboard().TryGetText(text);
    return text;
  }
  // The colour is given as ARGB, whereas PixelsOf takes red in the lowest byte: red is 0xFFFF0000
  // here and 0x0000FF there.
  static TCellFontInfo Font(bool ABold = false, uint32_t AArgb = 0xFF000000u) {
    TCellFontInfo f;
    f.Name = u"Calibri";
    f.Bold = ABold;
    f.Color = TColorRef::FromARGB(AArgb);
    return f;
  }

  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<::Vcl::TForm> Form;
  TQuadrivonInplaceRichEdit* Edit = nullptr;
};

}  // namespace

// The expected indent is measured with the same font size the editor uses: 15 whole pixels at 96
// DPI are 15 * 72 / 96 = 11.25 points.
TEST_F(VclRichEdit, PadsFollowMarginsIndentAndDpi) {
  // Fonts are used at whole pixels: 11 points are 15 pixels at 96 DPI.
  const double zero = P::TextAdvancePx("Calibri", 15 * 72.0 / 96.0, false, 96, u"0");
  // 0.5 cm at 96 DPI is 0.5 / 2.54 * 96 = 18.9, so 19 pixels. As a margin it gives 19 - 1 = 18,
  // and as padding it is added to the base of 3, so 3 + 19 - 1 = 21.
  struct {
    double MarginLeftCm, PaddingLeftCm;
    int32_t Indent;
    THorizontalAlignment Align;
    int32_t Dpi;
    int32_t PadLeft, PadRight;
  } cases[] = {
      {0, 0, 0, haLeft, 96, 2, 2},
      {0.5, 0.3, 3, haLeft, 96, 18, 2},  // the margin wins over padding and indent
      {0, 0.5, 0, haLeft, 96, 3 + 19 - 1, 2},
      {0, 0, 2, haLeft, 96, 3 - 1 + static_cast<int32_t>(std::lround(2 * std::max(1.0, zero))), 2},
      {0, 0, 2, haCenter, 96, 2, 2},  // the indent only counts on the aligned side
      {0, 0, 0, haLeft, 192, 4, 4},
  };
  for (const auto& c : cases) {
    TCellAlignmentInfo a;
    a.MarginLeftCm = c.MarginLeftCm;
    a.PaddingLeftCm = c.PaddingLeftCm;
    a.Indent = c.Indent;
    a.Horizontal = c.Align;
    // The editor is shared by the cases and keeps both settings, so each case sets scale and
    // alignment anew.
    Edit->SetScaleDpi(c.Dpi);
    Edit->SetAlignment(a, Font());
    EXPECT_EQ(Edit->PadLeft(), c.PadLeft) << c.MarginLeftCm << " " << c.Indent << " " << c.Dpi;
    EXPECT_EQ(Edit->PadRight(), c.PadRight) << c.Dpi;
  }
  // A scale of 60 is raised to 72, the lowest one taken, while the pad stays at its 96 DPI size.
  Edit->SetScaleDpi(60);
  EXPECT_EQ(Edit->ScaleDpi(), 72);
  EXPECT_EQ(Edit->PadLeft(), 2);  // computed at 96
}

// Under general alignment a number goes right in edit mode but stays left in enter mode. A
// thousands separator still makes a number, a formula does not, and right-to-left order goes right
// whether it is set or found from the text.
TEST_F(VclRichEdit, GeneralAlignmentRightAlignsNumbersOnlyWhileEditing) {
  struct {
    const char16_t* Text;
    TGridEditMode Mode;
    TReadingOrder Order;
    THorizontalAlignment Expected;
  } cases[] = {
      {u"12.5", emEdit, roContext, haRight},    {u"12.5", emEnter, roContext, haLeft},
      {u"1,234.5", emEdit, roContext, haRight}, {u"=1", emEdit, roContext, haLeft},
      {u"abc", emEdit, roRTL, haRight},         {u"\u05E9\u05DC\u05D5\u05DD", emEdit, roContext, haRight},
  };
  for (const auto& c : cases) {
    TCellAlignmentInfo a;
    a.ReadingOrder = c.Order;
    Edit->SetAlignment(a, Font());
    Edit->BeginEditPlain(c.Text, false, c.Mode);
    EXPECT_EQ(Edit->EffectiveHAlign(), c.Expected) << std::string(c.Text, c.Text + 3).size();
  }
  // A right-aligned text sits at the right pad.
  TCellAlignmentInfo a;
  a.Horizontal = haRight;
  Edit->SetAlignment(a, Font());
  Edit->BeginEditPlain(u"abc", false, emEdit);
  // The editor is 200 wide, so with a right pad of 2 the text ends near x = 198. One pixel of
  // slack allows for fractional text widths.
  EXPECT_NEAR(Edit->ContentOriginX() + Edit->Layout().TotalWidth(), 200.0f - Edit->PadRight(), 1.0f);
}

// Colours are compared with blue in the highest byte, so 0xFF0000 is blue and 0x1515A3 is a dark
// red. The test asks for a few matching pixels, not an exact number, as that depends on the
// glyphs.
TEST_F(VclRichEdit, FormulasArePaintedInTheColoursOfTheirParts) {
  Edit->BeginEditPlain(u"=SUM(A1,\"x\")", false, emEdit);
  EXPECT_GT(PixelsOf(0xFF0000), 3);  // the function name in blue (0x0000FF as RGB)
  EXPECT_GT(PixelsOf(0x1515A3), 3);  // the string in dark red
  // Plain text draws no function colour.
  Edit->BeginEditPlain(u"SUM", false, emEdit);
  EXPECT_EQ(PixelsOf(0xFF0000), 0);
}

TEST_F(VclRichEdit, NearlyWhiteRunsUseTheEditorTextColourAndSelectionIsFilled) {
  TRichTextRuns runs{{u"white", Font(false, 0xFFFFFFFFu)}, {u" red", Font(true, 0xFFFF0000u)}};
  Edit->BeginEdit(runs, u"", Font(), emEdit, false);
  EXPECT_EQ(Edit->PlainText(), u"white red");
  EXPECT_TRUE(Edit->HasRichFormatting());
  EXPECT_GT(PixelsOf(0x0000FF), 3);  // the red run
  // The selection colour must be absent before anything is selected. The white background is not
  // mistaken for it: its green differs by 0xFF - 0xD6 = 41, one more than PixelsOf allows.
  EXPECT_EQ(PixelsOf(0xFFD6B4), 0);
  Edit->SetSelection(0, 5);
  EXPECT_GT(PixelsOf(0xFFD6B4), 50);
  // Runs without text load the plain text instead.
  Edit->BeginEdit({{u"", Font(true)}}, u"plain", Font(), emEdit, true);
  EXPECT_EQ(Edit->PlainText(), u"plain");
  // The last argument of BeginEdit was true this time, so the five characters of the plain text
  // are selected.
  EXPECT_EQ(Edit->SelLength(), 5);
  // The empty run's bold is dropped together with the run.
  EXPECT_FALSE(Edit->FontAtCaret().Bold);
}

TEST_F(VclRichEdit, RightToLeftTextIsShapedAndPainted) {
  Edit->BeginEditPlain(u"\u05E9\u05DC\u05D5\u05DD abc", false, emEdit);
  EXPECT_TRUE(Edit->Layout().UsesShaper());
  EXPECT_GT(PixelsOf(0x000000), 5);
  // The width must exceed both pads by more than 10 pixels, so the shaped text has to be part of
  // it.
  EXPECT_GT(Edit->ContentWidth(), static_cast<float>(Edit->PadLeft() + Edit->PadRight() + 10));
}

// In enter mode a plain arrow ends the edit, but with Shift or Ctrl it stays in the text. Tab and
// Enter end it in edit mode too, even with a modifier held.
TEST_F(VclRichEdit, KeysThatEndAnEditAndKeysThatMoveTheCaret) {
  std::vector<std::pair<uint16_t, bool>> ended;
  Edit->OnNavigate = [&](::Vcl::TComponent*, uint16_t AKey, bool AShift) { ended.emplace_back(AKey, AShift); };
  struct {
    TGridEditMode Mode;
    uint16_t Key;
    uint32_t Shift;
    bool Ends;
  } cases[] = {
      {emEnter, ::Vcl::VK_LEFT, 0, true},           {emEdit, ::Vcl::VK_LEFT, 0, false},
      {emEnter, ::Vcl::VK_LEFT, P::usShift, false}, {emEnter, ::Vcl::VK_RIGHT, P::usCtrl, false},
      {emEdit, ::Vcl::VK_TAB, P::usShift, true},    {emEdit, ::Vcl::VK_RETURN, P::usCtrl, true},
  };
  for (const auto& c : cases) {
    ended.clear();
    // An ending key closes the edit, so each case opens a new one and takes the focus again.
    Edit->BeginEditPlain(u"ab cd", false, c.Mode);
    Edit->SetFocus();
    Window()->KeyDown(c.Key, c.Shift);
    EXPECT_EQ(ended.size(), c.Ends ? 1u : 0u) << c.Key;
    if (c.Ends) {
      EXPECT_EQ(Edit->NavKey(), c.Key);
      // Only Shift is passed on: Ctrl+Enter ends the edit with NavShift false.
      EXPECT_EQ(Edit->NavShift(), (c.Shift & P::usShift) != 0);
      EXPECT_FALSE(Edit->CaretTimerRunning());
    }
  }
  // Ctrl+Left goes to the word start; Shift+Left extends by one.
  Edit->BeginEditPlain(u"ab cd", false, emEdit);
  // The caret starts at the end, position 5. Ctrl+Left takes it to 3, where cd begins, and
  // Shift+Left then selects the space before it.
  Window()->KeyDown(::Vcl::VK_LEFT, P::usCtrl);
  EXPECT_EQ(Edit->CaretPos(), 3);
  Window()->KeyDown(::Vcl::VK_LEFT, P::usShift);
  EXPECT_EQ(Edit->SelLength(), 1);
  // Two lines in enter mode: the arrows move inside the text.
  ended.clear();
  Edit->BeginEditPlain(u"ab\ncd", false, emEnter);
  // From the end of the second line, Up goes to the same column of the first: from position 5 to
  // 2, just before the line feed.
  Window()->KeyDown(::Vcl::VK_UP);
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(Edit->CaretPos(), 2);
}

// Typing, deleting, pasting and bold must leave the text alone, and Enter and Tab must not
// navigate. Moving the caret, copying and Escape still work.
TEST_F(VclRichEdit, ReadOnlyEditorsCopyAndCancelButNeverChange) {
  int navigations = 0, cancels = 0, changes = 0;
  Edit->OnNavigate = [&](::Vcl::TComponent*, uint16_t, bool) { ++navigations; };
  Edit->OnCancel = [&](::Vcl::TComponent*) { ++cancels; };
  Edit->OnChanged = [&](::Vcl::TComponent*) { ++changes; };
  Edit->BeginEditPlain(u"fixed", false, emEdit);
  Edit->ReadOnly = true;
  Window()->TypeText(u"x");
  for (uint16_t key : {::Vcl::VK_BACK, ::Vcl::VK_DELETE, ::Vcl::VK_RETURN, ::Vcl::VK_TAB}) Window()->KeyDown(key);
  Window()->KeyDown('V', P::usCtrl);
  Window()->KeyDown('B', P::usCtrl);
  Window()->KeyDown(::Vcl::VK_HOME);
  EXPECT_EQ(Edit->CaretPos(), 0);
  EXPECT_EQ(Edit->PlainText(), u"fixed");
  Window()->KeyDown('C', P::usCtrl);
  EXPECT_EQ(ClipboardText(), u"fixed");  // nothing selected: all of it
  Window()->KeyDown(::Vcl::VK_ESCAPE);
  // Home and the copy raise none of the three events, so the single cancel from Escape is all that
  // is counted.
  EXPECT_EQ((std::tuple{navigations, cancels, changes}), (std::tuple{0, 1, 0}));
}

// Ctrl+A is a change of the selection, never of the text.
TEST_F(VclRichEdit, SelectAllChangesOnlyTheSelection) {
  // Both handlers are in place before the text is loaded, so the totals below cover the loading as
  // well as Ctrl+A.
  int selections = 0, changes = 0;
  Edit->OnSelectionChanged = [&](::Vcl::TComponent*) { ++selections; };
  Edit->OnChanged = [&](::Vcl::TComponent*) { ++changes; };
  Edit->BeginEditPlain(u"ab", false, emEdit);
  Window()->KeyDown('A', P::usCtrl);
  EXPECT_EQ(Edit->SelLength(), 2);
  EXPECT_EQ((std::tuple{selections, changes}), (std::tuple{1, 0}));
}

TEST_F(VclRichEdit, CopyCarriesTheRunsAsHtmlAndPasteBringsPlainText) {
  Edit->BeginEdit({{u"bold", Font(true)}, {u" plain", Font()}}, u"", Font(), emEdit, false);
  // Six characters reach past the four bold ones into the second run, so the copy has to carry two
  // fonts.
  Edit->SetSelection(0, 6);
  Window()->KeyDown('C', P::usCtrl);
  EXPECT_EQ(ClipboardText(), u"bold p");
  std::u16string html;
  EXPECT_TRUE(Quadrivon::Vcl::TQuadrivonClipboard::TryGetHtmlFragment(html));
  EXPECT_NE(html.find(u"bold"), std::u16string::npos);
  EXPECT_NE(html.find(u"<b>"), std::u16string::npos);
  // Paste takes the plain text in the font at the caret.
  Edit->SetSelection(10, 0);
  // The caret stands at 10, the end of the text, where the font is plain. The clipboard also holds
  // HTML with bold, but the new text takes the caret's font.
  Window()->KeyDown('V', P::usCtrl);
  EXPECT_EQ(Edit->PlainText(), u"bold plainbold p");
  EXPECT_FALSE(Edit->GetRuns().back().Font.Bold);
}

TEST_F(VclRichEdit, FontTogglesAreUndoneOneByOne) {
  // The second argument selects the text, so the toggles apply to all three characters.
  Edit->BeginEditPlain(u"abc", true, emEdit);
  Window()->KeyDown('B', P::usCtrl);
  Window()->KeyDown('I', P::usCtrl);
  EXPECT_TRUE(Edit->FontAtCaret().Bold);
  EXPECT_TRUE(Edit->FontAtCaret().Italic);
  // Takes back the italic alone and leaves the earlier bold. With Shift added, the same key redoes
  // it.
  Window()->KeyDown('Z', P::usCtrl);
  EXPECT_FALSE(Edit->FontAtCaret().Italic);
  EXPECT_TRUE(Edit->FontAtCaret().Bold);
  Window()->KeyDown('Z', P::usCtrl | P::usShift);
  EXPECT_TRUE(Edit->FontAtCaret().Italic);
  // Without rich formatting Ctrl+U is swallowed.
  Edit->AllowRichFormatting = false;
  Window()->KeyDown('U', P::usCtrl);
  EXPECT_EQ(Edit->FontAtCaret().Underline, usNone);
}

// A quiet change replaces the text without an event or an undo step, and giving the same text
// again is just as silent.
TEST_F(VclRichEdit, QuietTextChangesRaiseNothingAndKeepNoUndoStep) {
  int changes = 0;
  Edit->OnChanged = [&](::Vcl::TComponent*) { ++changes; };
  Edit->BeginEditPlain(u"one", false, emEdit);
  Edit->SetPlainTextQuiet(u"two");
  Edit->SetPlainTextQuiet(u"two");
  EXPECT_EQ(Edit->PlainText(), u"two");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(Edit->TryUndo());
  // An ordinary replacement raises one event and keeps one step. Undoing it gives two and not one,
  // since the quiet change was never recorded.
  Edit->ReplaceTextAt(0, 1, u"T");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(Edit->TryUndo());
  EXPECT_EQ(Edit->PlainText(), u"two");
}

TEST_F(VclRichEdit, DoubleClickSelectsAWordAndDragSelects) {
  Edit->BeginEditPlain(u"alpha beta", false, emEdit);
  Form->Invalidate();
  Window()->Update();
  const int32_t y = Edit->Top() + 12;
  // Index 8 lies inside beta, which covers 6 to 9. Layout positions count from the content origin,
  // so the origin and the editor's left edge are added to get a window position.
  const int32_t xBeta = Edit->Left() + static_cast<int32_t>(Edit->ContentOriginX() + Edit->Layout().XOfIndex(8));
  Window()->MouseDown(P::umbLeft, xBeta, y, P::usDouble);
  Window()->MouseUp(P::umbLeft, xBeta, y);
  EXPECT_EQ(Edit->SelStart(), 6);
  EXPECT_EQ(Edit->SelLength(), 4);
  // Time passes so that the press starting the drag is not taken as part of the double click.
  Backend->AdvanceClock(1000);
  const int32_t x0 = Edit->Left() + static_cast<int32_t>(Edit->ContentOriginX());
  Window()->MouseDown(P::umbLeft, x0, y);
  Window()->MouseMove(xBeta, y, P::usLeft);
  Window()->MouseUp(P::umbLeft, xBeta, y);
  EXPECT_EQ(Edit->SelStart(), 0);
  // The x position was cut to a whole pixel and may fall just before index 8, so a length of 7 is
  // accepted too.
  EXPECT_GE(Edit->SelLength(), 7);
}

TEST_F(VclRichEdit, TheCaretBlinksEvery500MsWhileFocused) {
  Edit->BeginEditPlain(u"x", false, emEdit);
  EXPECT_TRUE(Edit->CaretShown());
  // The caret is shown when the edit begins and changes state at each 500 ms, so it is hidden
  // after one step and back after two.
  Backend->AdvanceClock(500);
  EXPECT_FALSE(Edit->CaretShown());
  Backend->AdvanceClock(500);
  EXPECT_TRUE(Edit->CaretShown());
  // A key shows it at once.
  Backend->AdvanceClock(500);
  // Three steps have passed by now and the caret is in its hidden half, so showing it has to come
  // from the key.
  Window()->KeyDown(::Vcl::VK_HOME);
  EXPECT_TRUE(Edit->CaretShown());
}

// In formula bar mode the run's 40 points do not set the height, and a scale of 192 is ignored:
// the editor stays at 96 DPI with an unchanged width. The left pad is 4 here.
TEST_F(VclRichEdit, ChromeModeKeepsOneFontHeightWhateverTheDpi) {
  Edit->ApplyFormulaBarChrome(16);
  Edit->BeginEdit({{u"big",
                    [] {
                      TCellFontInfo f;
                      f.Size = 40;
                      return f;
                    }()}},
                  u"", Font(), emEdit, false);
  const float width = Edit->ContentWidth();
  Edit->SetScaleDpi(192);
  EXPECT_EQ(Edit->ScaleDpi(), 96);
  EXPECT_FLOAT_EQ(Edit->ContentWidth(), width);
  EXPECT_EQ(Edit->PadLeft(), 4);
  // At 96 DPI, 40 points would be about 53 pixels, well over this limit.
  EXPECT_LE(Edit->SelectionGlyphHeight(), 24);  // not 40 points
  // A right-to-left text stays left to right in the formula bar.
  Edit->BeginEditPlain(u"\u05E9\u05DC\u05D5\u05DD", false, emEdit);
  // The same Hebrew text is aligned right in a cell editor, so the left alignment comes from the
  // formula bar mode.
  EXPECT_EQ(Edit->EffectiveHAlign(), haLeft);
}

// 32767 characters is the longest text taken, so the y is refused. Font sizes that are not finite
// numbers and an editor without any area must then still get through a paint.
TEST_F(VclRichEdit, HugeTextsAndBadFontSizesStayDefined) {
  Edit->BeginEditPlain(std::u16string(32767, u'x'), false, emEdit);
  Window()->TypeText(u"y");
  EXPECT_EQ(Edit->PlainText().size(), 32767u);
  Edit->GrowFont(std::numeric_limits<float>::quiet_NaN());
  Edit->SetCellFont(u"", std::numeric_limits<float>::infinity(), false, false, 0);
  Edit->SetBounds(0, 0, 0, 0);
  Form->Invalidate();
  Window()->Update();
  // A comparison with NaN is false, so this also fails if a bad font size has reached the height.
  EXPECT_GE(Edit->ContentHeight(), 0.0f);
}

}  // namespace VclInplaceRichEditTestFile
