// The formula bar beside a grid view on the headless backend: the name box, editing and commit
// as one undo step, Escape, and the grid's editing rules applied to the bar.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "Quadrivon.FormulaBar.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace VclFormulaBarTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonFormulaBar;
using Quadrivon::Vcl::TQuadrivonGridView;
namespace P = Quadrivon::Platform;

namespace {

// Puts a bar above a grid view on one form and links them as a host would. Tests drive the bar
// with simulated keys sent to the form's window and read the results from the sheet.
class VclFormulaBar : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Book = std::make_unique<TWorkbook>();
    Sheet = Book->SheetCount() > 0 ? Book->GetSheet(0) : Book->AddSheet(u"Sheet1");
    Other = Book->AddSheet(u"Other");
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 500, 400);
    // The form is passed as owner and frees the bar and the view, so both are kept as plain
    // pointers and must not be deleted here.
    Bar = new TQuadrivonFormulaBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->SetBounds(0, 0, 500, 28);
    View = new TQuadrivonGridView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 30, 500, 370);
    View->SetWorkbook(Book.get());
    Bar->SetGridView(View);
    Bar->Link(Book.get(), View->Controller());
    // The bar does not learn of a new selection by itself in this setup; the host passes the
    // view's event on.
    View->OnSelectionChanged = [this](::Vcl::TComponent*) { Bar->UpdateFromSelection(); };
    Form->Show();
    Backend->ProcessAll();
  }
  void TearDown() override {
    // The form goes first because its controls still point to the workbook. The backend is removed
    // last, once no window is left.
    Form.reset();
    Book.reset();
    P::SetUiBackend(nullptr);
  }
  P::THeadlessUiWindow* Window() { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  // Changes the selection directly in the controller and then updates the bar by hand, so the bar
  // is up to date whether or not the view raises its event.
  void Select(const TCellRange& R) {
    View->Controller()->Selection().SetActiveRange(R, R.StartCol, R.StartRow);
    Bar->UpdateFromSelection();
  }
  void TypeInBar(std::u16string_view AText) {
    Bar->FormulaEdit()->SetFocus();
    // Selects the whole text first, so what is typed replaces the old content. Typing nothing
    // would leave it there, so an empty text is sent as the Delete key.
    Bar->FormulaEdit()->SetSelection(0, static_cast<int32_t>(Bar->GetPlainText().size()));
    if (AText.empty()) Window()->KeyDown(::Vcl::VK_DELETE);
    else Window()->TypeText(AText);
  }

  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<TWorkbook> Book;
  TWorksheet* Sheet = nullptr;
  TWorksheet* Other = nullptr;
  std::unique_ptr<::Vcl::TForm> Form;
  TQuadrivonFormulaBar* Bar = nullptr;
  TQuadrivonGridView* View = nullptr;
};

}  // namespace

// The bar shows a name when its range equals the selection and lies on the active sheet; otherwise
// it shows the address. Elsewhere and Print_Area both cover D1:D2, and neither may appear for it.
TEST_F(VclFormulaBar, NameBoxShowsDefinedNamesOfTheActiveSheetButNeverPrintAreas) {
  Book->SetNamedFormula(u"Prices", u"=Sheet1!$B$2:$B$5");
  Book->SetNamedFormula(u"Elsewhere", u"=Other!$D$1:$D$2");
  Book->SetNamedFormula(u"Print_Area", u"=Sheet1!$D$1:$D$2");
  struct {
    TCellRange Range;
    const char16_t* Shown;
  } cases[] = {
      {TCellRange::Create(2, 2, 2, 5), u"PRICES"},  // names are kept in upper case
      {TCellRange::Create(4, 1, 4, 2), u"D1:D2"},   // print area, and a name of another sheet
      {TCellRange::Create(3, 3, 3, 3), u"C3"},
  };
  for (const auto& c : cases) {
    Select(c.Range);
    EXPECT_EQ(Bar->AddressText(), c.Shown);
  }
}

TEST_F(VclFormulaBar, EnterCommitsOneUndoStepAndEscapeRestores) {
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(5));
  Select(TCellRange::Create(1, 1, 1, 1));
  EXPECT_EQ(Bar->GetPlainText(), u"5");
  int edited = 0;
  // Counts the commits, so that one Enter can be shown to report exactly one edit.
  Bar->OnFormulaEdited = [&](::Vcl::TComponent*) { ++edited; };
  TypeInBar(u"=2*3");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(std::u16string(Sheet->GetCellAt(1, 1).Value.Formula), u"=2*3");
  Book->UndoManager().Undo();
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Number, 5.0);

  // Undo changed the cell but not the selection, so the bar has to be told to read the 5 again
  // before the next edit.
  Bar->UpdateFromSelection();
  TypeInBar(u"99");
  Window()->KeyDown(::Vcl::VK_ESCAPE);
  EXPECT_EQ(Bar->GetPlainText(), u"5");
  // Escape must end the edit as well as restore the text; an edit left open could still be stored
  // later.
  EXPECT_FALSE(Bar->EditStarted());
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Number, 5.0);
}

TEST_F(VclFormulaBar, ClearingTheEditorStoresAnEmptyCell) {
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromText(u"abc"));
  Select(TCellRange::Create(1, 1, 1, 1));
  TypeInBar(u"");
  Window()->KeyDown(::Vcl::VK_RETURN);
  // Clearing a text cell must give a cell of kind empty, not a text cell of length zero.
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Kind, cvkEmpty);
}

TEST_F(VclFormulaBar, TheBarFollowsTheGridsRules) {
  // A locked cell of a protected sheet: the editor is read only and nothing is stored.
  Sheet->SetProtected(true);
  Select(TCellRange::Create(1, 1, 1, 1));
  TypeInBar(u"1");
  // Typing and Enter are sent as usual; the refusal has to come from the bar itself, which made
  // its editor read only when the cell was selected.
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_TRUE(Bar->FormulaEdit()->ReadOnly);
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Kind, cvkEmpty);
  Sheet->SetProtected(false);

  // Validation refuses as in the cell editor, with the same box.
  TDataValidationRule rule;
  rule.Ranges.push_back(TCellRange::Create(1, 1, 1, 1));
  rule.ValidationType = dvtList;
  // The quotes belong to the formula: it is a literal list with the choices A and B, not a
  // reference to cells.
  rule.Formula1 = u"\"A,B\"";
  Sheet->Validations().AddRule(rule);
  Select(TCellRange::Create(1, 1, 1, 1));
  TypeInBar(u"C");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(Backend->DialogTexts().size(), 1u);
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Kind, cvkEmpty);
  // A refused entry keeps the edit open with its text, so the user can correct it. Backspace then
  // removes the C, and the B typed in its place is accepted.
  EXPECT_TRUE(Bar->EditStarted());
  Window()->KeyDown(::Vcl::VK_BACK);
  Window()->TypeText(u"B");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Text, u"B");
}

// The bar keeps bold and the other run attributes but draws them at its own size, so a cell with a
// huge font does not overflow the single line.
TEST_F(VclFormulaBar, RichCellsShowTheirRunsInTheBarFontAndTheNameBoxIsPainted) {
  TCell cell;
  cell.Value = TCellValue::FromText(u"Hi there");
  TCellFontInfo big;
  big.Size = 40;
  big.Bold = true;
  cell.RichText = {{u"Hi", big}, {u" there", TCellFontInfo{}}};
  Sheet->SetCell(TCellAddress::Create(1, 1), cell);
  Select(TCellRange::Create(1, 1, 1, 1));
  EXPECT_EQ(Bar->GetPlainText(), u"Hi there");
  EXPECT_TRUE(Bar->FormulaEdit()->HasRichFormatting());
  // 40 points would be about 53 pixels at 96 DPI, so a height of at most 20 shows that the cell's
  // size was not used.
  EXPECT_LE(Bar->FormulaEdit()->SelectionGlyphHeight(), 20);  // one font height, not 40 points
  Form->Invalidate();
  Window()->Update();
  int64_t ink = 0;
  const ::Vcl::TRect box = Bar->AddressEdit()->BoundsRect();
  // The bar sits at 0, 0 of the form, so the box's bounds serve as window coordinates. Pixels with
  // a packed colour below mid grey count as ink; a white background adds nothing.
  for (int32_t y = box.Top; y < box.Bottom; ++y)
    for (int32_t x = box.Left; x < box.Right; ++x) ink += Window()->PixelColor(x, y) < 0x808080;
  EXPECT_GT(ink, 5) << "the name box shows A1";
}

// Formatting from outside must work without the user first clicking into the bar. The font goes to
// the whole text as one run, and no selection is left behind.
TEST_F(VclFormulaBar, ApplyEditFontStartsAnEditAndFormatsTheWholeText) {
  Sheet->SetCellValue(TCellAddress::Create(2, 2), TCellValue::FromText(u"abc"));
  Select(TCellRange::Create(2, 2, 2, 2));
  TCellFontInfo italic;
  italic.Italic = true;
  Bar->ApplyEditFont(italic);
  EXPECT_TRUE(Bar->EditStarted());
  ASSERT_EQ(Bar->FormulaEdit()->GetRuns().size(), 1u);
  EXPECT_TRUE(Bar->FormulaEdit()->GetRuns()[0].Font.Italic);
  EXPECT_EQ(Bar->FormulaEdit()->SelLength(), 0);
}

TEST_F(VclFormulaBar, TheBarFitsItsFontAtEveryDpiAndTakesATargetHeight) {
  // Sets the height from the font, which gives the value that later heights are compared with.
  Bar->FitToFont();
  const int32_t at96 = Bar->Height();
  EXPECT_EQ(at96, Bar->PreferredHeight());
  EXPECT_EQ(Bar->AddressFrame().Width(), 110);
  // The formula editor sits inside its frame, at least one line of the bar font high.
  const ::Vcl::TRect frame = Bar->FormulaFrame(), edit = Bar->FormulaEdit()->BoundsRect();
  EXPECT_EQ(edit.Left - frame.Left, 3);
  EXPECT_GE(edit.Height(), Bar->FormulaEdit()->SelectionGlyphHeight());
  EXPECT_EQ(frame.Right, Bar->Width() - 2);
  Bar->SetTargetHeight(60);
  EXPECT_EQ(Bar->Height(), 60);
  // A negative target is stored as 0, which means no target, so the bar goes back to the height of
  // its font.
  Bar->SetTargetHeight(-4);
  EXPECT_EQ(Bar->TargetHeight(), 0);
  EXPECT_EQ(Bar->Height(), at96);

  // At 144 pixels per inch everything grows by half.
  Window()->SetPixelsPerInch(144);
  Backend->ProcessAll();
  const int32_t at144 = Bar->Height();
  EXPECT_EQ(at144, Bar->PreferredHeight());
  EXPECT_NEAR(at144, at96 * 3 / 2, 3);
  EXPECT_EQ(Bar->AddressFrame().Width(), 165);
  EXPECT_EQ(Bar->FormulaEdit()->BoundsRect().Left - Bar->FormulaFrame().Left, 5);
  EXPECT_GE(Bar->FormulaEdit()->BoundsRect().Height(), Bar->FormulaEdit()->SelectionGlyphHeight());

  // A larger font makes a taller bar and keeps the text and the bar's own text colour.
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromText(u"kept"));
  Select(TCellRange::Create(1, 1, 1, 1));
  ::Vcl::TFont font;
  font.Name = u"Liberation Serif";
  font.SetSize(14);
  font.Style = ::Vcl::fsBold;
  font.Color = 0x0000FF;
  Bar->ApplyFont(&font);
  EXPECT_GT(Bar->Height(), at144 + 6);
  EXPECT_EQ(Bar->GetPlainText(), u"kept");
  EXPECT_EQ(Bar->BarFont().Name, u"Liberation Serif");
  // 14 points are 18.67 pixels at 96 DPI. Rounded to 19 and turned back they give 14.25 points,
  // hence the tolerance of 0.3.
  EXPECT_NEAR(Bar->BarFont().Size, 14.0f, 0.3f);  // 19 pixels at 96 DPI
  EXPECT_TRUE(Bar->BarFont().Bold);
  // The colour of the given font is not taken over; the bar's text stays black.
  EXPECT_EQ(Bar->Font().Color, 0u);
  // A null font is accepted and leaves the current one in place.
  Bar->ApplyFont(nullptr);
  EXPECT_EQ(Bar->BarFont().Name, u"Liberation Serif");
}

// The two frames swap sides, with the same margin of 2 pixels at the edges. Either the sheet's
// direction or the bar's own setting is enough to mirror them.
TEST_F(VclFormulaBar, OnARightToLeftSheetTheNameBoxIsOnTheRight) {
  Bar->FitToFont();
  EXPECT_LT(Bar->AddressFrame().Right, Bar->FormulaFrame().Left);
  Sheet->SetRightToLeft(true);
  // The direction is read when the bar updates, so changing the sheet has no effect on the frames
  // until this call.
  Bar->UpdateFromSelection();
  EXPECT_EQ(Bar->AddressFrame().Right, Bar->Width() - 2);
  EXPECT_EQ(Bar->FormulaFrame().Left, 2);
  EXPECT_LT(Bar->FormulaFrame().Right, Bar->AddressFrame().Left);
  EXPECT_TRUE(Bar->AddressEdit()->BoundsRect().Left > Bar->FormulaEdit()->BoundsRect().Right);
  Sheet->SetRightToLeft(false);
  Bar->UpdateFromSelection();
  EXPECT_EQ(Bar->AddressFrame().Left, 2);
  Bar->SetBiDiRightToLeft(true);  // the owner's own direction
  EXPECT_EQ(Bar->AddressFrame().Right, Bar->Width() - 2);
}

TEST_F(VclFormulaBar, TheFocusedEditorsFrameIsDrawnInTheFocusColour) {
  Bar->FitToFont();
  const ::Vcl::TRect frame = Bar->FormulaFrame();
  // The point lies on the frame's left edge, halfway down and so clear of the corners. Adding the
  // bar's position turns it into window coordinates.
  const int32_t y = Bar->Top() + (frame.Top + frame.Bottom) / 2, x = Bar->Left() + frame.Left;
  // Focus goes to the grid first, so that the idle frame can be measured.
  View->SetFocus();
  Form->Invalidate();
  Window()->Update();
  const uint32_t idle = Window()->PixelColor(x, y);
  // Without focus the next pixel to the right already has another colour. With focus both pixels
  // take the ring colour, so the frame is then at least two pixels wide.
  EXPECT_NE(idle, Window()->PixelColor(x + 1, y)) << "a one-pixel frame";
  Bar->FormulaEdit()->SetFocus();
  Form->Invalidate();
  Window()->Update();
  EXPECT_EQ(Window()->PixelColor(x, y), QuadrivonDefaultUiTheme()->EditorFocusRing());
  EXPECT_EQ(Window()->PixelColor(x + 1, y), QuadrivonDefaultUiTheme()->EditorFocusRing());
}

// Typing into the bar must not flatten rich text, and an Enter after an edit that changes nothing
// must not write to the cell or add an undo step.
TEST_F(VclFormulaBar, AnEditKeepsTheCellsRunsAndAnEditTakenBackWritesNothing) {
  TCell cell;
  cell.Value = TCellValue::FromText(u"Hi there");
  TCellFontInfo big;
  big.Size = 20;
  big.Bold = true;
  cell.RichText = {{u"Hi", big}, {u" there", TCellFontInfo{}}};
  Sheet->SetCell(TCellAddress::Create(1, 1), cell);
  TCell digits;
  digits.Value = TCellValue::FromText(u"007");
  Sheet->SetCell(TCellAddress::Create(1, 2), digits);
  // The cases run in order and build on each other: the first stores "Hi there!", which the second
  // then expects to find unchanged.
  struct {
    int32_t Row;
    const char16_t* Keys;  // typed at the end; a backspace is "\b"
    const char16_t* Text;
    bool Written;
  } const cases[] = {
      {1, u"!", u"Hi there!", true},
      {1, u"x\b", u"Hi there!", false},
      {2, u"x\b", u"007", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Row);
    // Empties the history, so CanUndo afterwards tells whether this case wrote something.
    Book->UndoManager().Clear();
    Select(TCellRange::Create(1, c.Row, 1, c.Row));
    EXPECT_EQ(Bar->HasRichFormatting(), c.Row == 1);
    Bar->FormulaEdit()->SetFocus();
    // A selection of length 0 behind the last character puts the caret at the end, so the keys add
    // to the text instead of replacing it.
    Bar->FormulaEdit()->SetSelection(static_cast<int32_t>(Bar->GetPlainText().size()), 0);
    for (const char16_t* k = c.Keys; *k; ++k) {
      if (*k == u'\b') Window()->KeyDown(::Vcl::VK_BACK);
      else Window()->TypeText(std::u16string(1, *k));
    }
    Window()->KeyDown(::Vcl::VK_RETURN);
    const TCell now = Sheet->GetCellAt(1, c.Row);
    // The third case matters most here: "007" is stored as text, and committing it again as typed
    // input would turn it into the number 7.
    EXPECT_EQ(now.Value.Kind, cvkText);
    EXPECT_EQ(std::u16string(now.Value.Text), c.Text);
    EXPECT_EQ(Book->UndoManager().CanUndo(), c.Written);
    EXPECT_FALSE(Bar->EditStarted());
    if (c.Row == 1) {
      ASSERT_EQ(now.RichText.size(), 2u);
      EXPECT_EQ(now.RichText[0].Text, u"Hi");
      EXPECT_TRUE(now.RichText[0].Font.Bold);
      EXPECT_EQ(now.RichText[0].Font.Size, 20.0f);
      // The first run keeps its two characters, and the rest, with the added "!", belongs to the
      // second run, which the caret was in.
      EXPECT_EQ(now.RichText[1].Text, std::u16string(c.Text).substr(2));
    }
  }
}

// Sizes that come from outside can be zero, negative or huge. The bar must limit them and keep a
// usable layout.
TEST_F(VclFormulaBar, TinySizesAndWildFontsStayDefined) {
  ::Vcl::TFont font;
  struct {
    int32_t Height;
    int32_t PixelsPerInch;
  } const fonts[] = {{0, 96}, {-100000, 96}, {7, 0}, {-12, -5}};
  // The pairs cover no height, an extreme height, a resolution of zero and a negative one. The
  // last two could not be used as a divisor as they stand, yet the size must end between 1 and 409
  // points.
  for (const auto& f : fonts) {
    font.Height = f.Height;
    font.PixelsPerInch = f.PixelsPerInch;
    Bar->ApplyFont(&font);
    EXPECT_GE(Bar->BarFont().Size, 1.0f);
    EXPECT_LE(Bar->BarFont().Size, 409.0f);
    EXPECT_GT(Bar->Height(), 0);
  }
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{30, 5}}) {
    // The frames and margins need more room than these sizes offer, so a plain subtraction would
    // give the editor a negative width. It is held at 8 pixels or more.
    Bar->SetBounds(0, 0, w, h);
    Bar->RefreshLayout();
    EXPECT_GE(Bar->FormulaEdit()->Width(), 8);
    Form->Invalidate();
    Window()->Update();
  }
  // Repeats the layout and painting in mirrored form at the last size, 30 by 5. Nothing is checked
  // afterwards; the calls just have to complete.
  Sheet->SetRightToLeft(true);
  Bar->UpdateFromSelection();
  Form->Invalidate();
  Window()->Update();
}

}  // namespace VclFormulaBarTestFile
