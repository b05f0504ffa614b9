// The chat transcript view: card heights and their cache, painting only what shows, plain text
// and the copy rules, mouse and key selection, tool cards, scrolling, narrow widths, a shared
// transcript, and bad input.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Quadrivon.AI.Chat.View.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.ScrollBar.hpp"
#include "Quadrivon.Strings.hpp"
#include "Vcl.Menus.hpp"

namespace AIChatViewTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonAIChatView;
namespace P = Quadrivon::Platform;

std::string U8(const std::u16string& AText) { return Utf16ToUtf8(AText); }

// Each test gets a fresh 400 by 600 form holding one view, on a headless backend that stands in
// for the window system. The form owns the view, so View is a plain pointer that stays valid until
// the form goes or a test deletes the view itself.
class ChatView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend has to be in place before the form is built and shown, because Window() casts
    // the form's window to the headless kind. TearDown goes the other way: the form is freed while
    // its backend is still set.
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    P::Clipboard().Clear();
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 400, 600);
    View = new TQuadrivonAIChatView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 400, 600);
    Form->Show();
    Backend->ProcessAll();
  }
  void TearDown() override {
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  P::THeadlessUiWindow* Window() { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  TQuadrivonAIChatTranscript& T() { return *View->Transcript(); }
  std::string Clip() {
    std::u16string text;
    P::Clipboard().TryGetText(text);
    return U8(text);
  }
  // Sends a full press and release, then drains the backend's queue, so that a test can check the
  // outcome on the next line without waiting.
  void Key(uint16_t AKey, uint32_t AShift = 0) {
    Window()->KeyDown(AKey, AShift);
    Window()->KeyUp(AKey, AShift);
    Backend->ProcessAll();
  }
  // The centre of a card's header text.
  ::Vcl::TPoint HeaderPoint(int32_t AIndex) { return {TQuadrivonAIChatView::Pad + 16, View->ItemTop(AIndex) + 12}; }

  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<::Vcl::TForm> Form;
  TQuadrivonAIChatView* View = nullptr;
};

TEST_F(ChatView, CardHeightsFollowKindAndText) {
  // The header height comes from the font, so the expected heights are built on it rather than
  // written as fixed numbers.
  const int32_t th = View->HeaderHeight();
  ASSERT_GT(th, 5);
  TQuadrivonAIToolCall call{u"c1", u"set_cells", uR"({"cells":[{"address":"A1","kind":"number","number":1}]})"};
  T().AddUser(u"");                     // 0: an empty body is 14 px
  T().AddAssistant(u"one\ntwo");        // 1
  T().AddAssistant(u"one\n\n\n\ntwo");  // 2: blank lines make one 6 px gap
  T().AddAssistant(u"one\ntwo\n");      // 3: a break at the end adds nothing
  T().AddToolStart(call);               // 4: collapsed
  // The status becomes a card of its own, the sixth, which is why index 5 is measured below.
  T().SetStatus(u"Thinking", 40, false);
  EXPECT_EQ(View->ItemHeight(0), th + 16 + 14 + 8);
  EXPECT_EQ(View->ItemHeight(2), View->ItemHeight(1) + 6);
  EXPECT_EQ(View->ItemHeight(3), View->ItemHeight(1));
  EXPECT_EQ(View->ItemHeight(4), th + 20);
  EXPECT_GT(View->ItemHeight(5), th + 16 + 26);
  // The cards stack with 10 px gaps.
  EXPECT_EQ(View->ItemTop(1) - View->ItemTop(0), View->ItemHeight(0) + 10);
  // The sum starts at 10 for the gap above the first card, and each card then adds its height and
  // the gap below it. Six cards therefore give their heights plus 70.
  int32_t sum = 10;
  for (int32_t i = 0; i < View->ItemCount(); ++i) sum += View->ItemHeight(i) + 10;
  EXPECT_EQ(View->ContentHeight(), sum);

  // Expanding the tool card by a click on its marker strip shows arguments and result.
  T().CompleteTool(call, u"Wrote 1 cell");
  // The click lands 8 px below the card's top and 20 px from the right edge. The height was th +
  // 20 while collapsed, so growing past that proves the click opened the card.
  const int32_t y = View->ItemTop(4) + 8;
  Window()->MouseDown(P::umbLeft, View->ViewWidth() - 20, y);
  Window()->MouseUp(P::umbLeft, View->ViewWidth() - 20, y);
  Backend->ProcessAll();
  ASSERT_TRUE(T().Items(4)->Expanded);
  EXPECT_GT(View->ItemHeight(4), th + 20);
  const std::string card = U8(View->GetCardText(4));
  // Lines in a card's text end with CR LF, so cutting at the first CR leaves the title line alone.
  EXPECT_EQ(card.substr(0, card.find('\r')), "Tool - set_cells - done");
  EXPECT_NE(card.find("Wrote 1 cell"), std::string::npos);
  EXPECT_NE(card.find("\"address\":\"A1\""), std::string::npos);
}

TEST_F(ChatView, OnlyChangedCardsAreLaidOutAndOnlyVisibleOnesPainted) {
  for (int32_t i = 0; i < 300; ++i)
    T().AddAssistant(u"Answer " + IntToText(i) + u" with **bold**, `code` and\n- a list");
  // LayoutCount is a running total, so the test keeps the value after 300 cards and checks
  // differences: one for the added card, one more for the changed one. A view that laid out
  // everything on each streamed token would add hundreds here.
  const int64_t laid = View->LayoutCount();
  TQuadrivonAIChatItem* last = T().AddAssistant(u"Streaming");
  EXPECT_EQ(View->LayoutCount(), laid + 1);
  // Writing to Text does not tell the view anything. The ItemChanged call that follows is what
  // makes it measure the card again, so the two belong together.
  last->Text += u" one more token";
  T().ItemChanged(last);
  EXPECT_EQ(View->LayoutCount(), laid + 2);
  // The view followed the end.
  EXPECT_EQ(View->ScrollPos(), View->MaxScrollPos());
  View->Repaint();
  EXPECT_GT(View->PaintedCards(), 0);
  // The transcript holds 301 cards and the view is 600 px high. The bound of 20 leaves room for
  // font differences but fails if cards outside the view are painted.
  EXPECT_LT(View->PaintedCards(), 20);
  // A new width lays every card out again, once.
  View->SetBounds(0, 0, 300, 600);
  EXPECT_EQ(View->LayoutCount(), laid + 2 + 301);
}

TEST_F(ChatView, PlainTextAndCopyRules) {
  // The narrow width makes cards 1 and 2 wrap. Their text must still come back without breaks at
  // the wrap points, since a wrap belongs to the display and not to the text.
  View->SetBounds(0, 0, 220, 600);
  T().AddUser(u"word");                                                               // 0
  T().AddAssistant(u"alpha beta gamma delta epsilon zeta eta theta iota kappa");      // 1: wraps at spaces
  T().AddAssistant(u"Supercalifragilisticexpialidociousandevenlongerthanthatbyfar");  // 2: broken word
  T().AddAssistant(u"first\n\nsecond");                                               // 3
  T().AddAssistant(u"- item");                                                        // 4
  EXPECT_EQ(U8(View->GetCardText(0)), "You\r\nword\r\n");
  // CopyCardAt takes a height in the view, not an index. It also selects the card, and the
  // selection keeps the final line break that the clipboard text drops.
  View->CopyCardAt(View->ItemTop(0) + 5);
  EXPECT_EQ(Clip(), "You\r\nword");
  EXPECT_EQ(U8(View->GetSelectedText()), "You\r\nword\r\n");
  EXPECT_EQ(U8(View->GetCardText(1)), "Assistant\r\nalpha beta gamma delta epsilon zeta eta theta iota kappa\r\n");
  EXPECT_EQ(U8(View->GetCardText(2)), "Assistant\r\nSupercalifragilisticexpialidociousandevenlongerthanthatbyfar\r\n");
  // The blank line is drawn as a gap and is not a line of text, so it is missing from the card
  // text. In the same way the bullet and its item come out joined, as "-item".
  EXPECT_EQ(U8(View->GetCardText(3)), "Assistant\r\nfirst\r\nsecond\r\n");
  EXPECT_EQ(U8(View->GetCardText(4)), "Assistant\r\n-item\r\n");
  // More than one line was used for the wrapped ones.
  EXPECT_GT(View->ItemHeight(1), View->ItemHeight(0) + 10);
  EXPECT_GT(View->ItemHeight(2), View->ItemHeight(0) + 10);
  // A lone CR, a lone LF and a CR LF pair each become one CR LF. The empty line between c and d
  // survives because it lies inside the text, while the two breaks after d are cut off.
  EXPECT_EQ(U8(TQuadrivonAIChatView::ClipboardText(u"a\rb\r\nc\n\nd\r\n\r\n")), "a\r\nb\r\nc\r\n\r\nd");
  // An index outside the list gives an empty text instead of failing, on both sides of the range.
  EXPECT_EQ(U8(View->GetCardText(-1)), "");
  EXPECT_EQ(U8(View->GetCardText(99)), "");

  // Ctrl+A then Ctrl+C copies every card, separated by one line break.
  View->SetFocus();
  Key('A', ::Vcl::ssCtrl);
  Key('C', ::Vcl::ssCtrl);
  EXPECT_EQ(Clip(), U8(TQuadrivonAIChatView::ClipboardText(View->PlainText())));
  // The 17 characters are 5 for "You" and its break, 6 for "word" and its break, and 6 for
  // "Assist". A blank line between cards would shift the last part and fail the comparison.
  EXPECT_EQ(Clip().substr(0, 17), "You\r\nword\r\nAssist");
}

TEST_F(ChatView, DragSelectionAndDoubleClick) {
  T().AddUser(u"hello there");
  T().AddAssistant(u"general kenobi");
  // The end point lies to the right of the short last line and 12 px above the card's bottom. The
  // drag thus takes the whole line but not the break after it, unlike the double click below.
  const ::Vcl::TPoint a = HeaderPoint(0), b{200, View->ItemTop(1) + View->ItemHeight(1) - 12};
  Window()->MouseDown(P::umbLeft, 2, a.Y);  // left of the header: its first character
  EXPECT_TRUE(View->Selecting());
  Window()->MouseMove(b.X, b.Y);
  Window()->MouseUp(P::umbLeft, b.X, b.Y);
  Backend->ProcessAll();
  EXPECT_FALSE(View->Selecting());
  EXPECT_EQ(U8(View->GetSelectedText()), "You\r\nhello there\r\nAssistant\r\ngeneral kenobi");
  // The highlight shows in the window.
  View->Repaint();
  Backend->ProcessAll();
  int32_t highlighted = 0;
  // The scan covers 24 by 12 pixels around the start of the header, 288 in all. Glyph pixels have
  // other colours, so the test asks for more than 40 highlighted ones and not for a full block.
  for (int32_t x = a.X - 4; x < a.X + 20; ++x)
    for (int32_t y = a.Y - 6; y < a.Y + 6; ++y)
      highlighted += Window()->PixelColor(x, y) == TQuadrivonAIChatView::SelectionColor;
  EXPECT_GT(highlighted, 40);
  // A plain click clears it.
  Window()->MouseDown(P::umbLeft, 50, b.Y);
  Window()->MouseUp(P::umbLeft, 50, b.Y);
  Backend->ProcessAll();
  EXPECT_FALSE(View->HasSelection());
  // Moves the clock on so that the plain click above cannot count as the first half of the double
  // click that follows.
  Backend->AdvanceClock(1000);
  // A double click takes the whole card.
  const int32_t y = View->ItemTop(1) + 20;
  Window()->MouseDown(P::umbLeft, 60, y);
  Window()->MouseUp(P::umbLeft, 60, y);
  Window()->MouseDown(P::umbLeft, 60, y);
  Window()->MouseUp(P::umbLeft, 60, y);
  Backend->ProcessAll();
  EXPECT_EQ(U8(View->GetSelectedText()), "Assistant\r\ngeneral kenobi\r\n");
}

TEST_F(ChatView, ClearingTheTranscriptDuringADragLeavesNoSelection) {
  for (int32_t i = 0; i < 5; ++i) T().AddAssistant(u"text " + IntToText(i));
  Window()->MouseDown(P::umbLeft, 20, View->ItemTop(0) + 10);
  Window()->MouseMove(100, View->ItemTop(3) + 10);
  // The button is still down and the drag spans cards 0 to 3 when they vanish. The move, release,
  // copy and repaint that follow must all cope with a selection whose cards are gone.
  T().Clear();
  Window()->MouseMove(120, 300);
  Window()->MouseUp(P::umbLeft, 120, 300);
  Backend->ProcessAll();
  EXPECT_EQ(U8(View->GetSelectedText()), "");
  EXPECT_EQ(View->ContentHeight(), 0);
  Key('C', ::Vcl::ssCtrl);
  View->Repaint();
}

TEST_F(ChatView, ScrollingByWheelKeysAndBar) {
  for (int32_t i = 0; i < 60; ++i) T().AddAssistant(u"line " + IntToText(i));
  // The scroll positions used below need room. With too little content they would be clamped and
  // the checks would fail for the wrong reason.
  ASSERT_GT(View->MaxScrollPos(), 200);
  View->SetScrollPosClamped(0);
  Window()->MouseWheel(-120, 100, 100);
  Backend->ProcessAll();
  // One wheel notch moves 30 px and the Down key 24 px, so the two together give the 54 checked
  // next.
  EXPECT_EQ(View->ScrollPos(), 30);
  View->SetFocus();
  Key(::Vcl::VK_DOWN);
  EXPECT_EQ(View->ScrollPos(), 54);
  Key(::Vcl::VK_END);
  EXPECT_EQ(View->ScrollPos(), View->MaxScrollPos());
  // The bar counts in lines of 24 px and ends with the view.
  const int32_t lines = (View->MaxScrollPos() + 23) / 24;
  EXPECT_EQ(View->ScrollBar()->Position(), lines);
  // A bar with a page size cannot be dragged to Max. Its last reachable position is Max - PageSize
  // + 1, and that must match the view's last line.
  EXPECT_EQ(View->ScrollBar()->Max() - View->ScrollBar()->PageSize() + 1, lines);
  // Near the end the view follows new cards; further up it stays.
  T().AddAssistant(u"new");
  EXPECT_EQ(View->ScrollPos(), View->MaxScrollPos());
  View->SetScrollPosClamped(100);
  T().AddAssistant(u"newer");
  EXPECT_EQ(View->ScrollPos(), 100);
  // The scroll bar moves the view.
  View->ScrollBar()->SetPosition(10);
  EXPECT_EQ(View->ScrollPos(), 240);
  View->ScrollBar()->ChangePos(1);
  EXPECT_EQ(View->ScrollPos(), 264);
  Key(::Vcl::VK_HOME);
  EXPECT_EQ(View->ScrollPos(), 0);
}

// Down to one pixel the layout ends (at least a character per line), and the old width gives
// the old heights back.
TEST_F(ChatView, AOnePixelViewLaysOutAndReturns) {
  T().AddUser(u"- a bullet with words");
  T().AddAssistant(u"Some **bold** text and `code` in a sentence.");
  TQuadrivonAIToolCall call{u"c", u"sort_range", uR"({"range":"A1:B9","key":1})"};
  // Expanded is set directly on the item, so the view has to be told through ItemChanged before
  // the height is measured.
  T().AddToolStart(call)->Expanded = true;
  T().ItemChanged(T().Items(2));
  const std::u16string plain = View->PlainText();
  const int32_t h0 = View->ItemHeight(0), h1 = View->ItemHeight(1), h2 = View->ItemHeight(2);
  // Zero is among the widths on purpose, as is a width smaller than the padding and text need.
  // Less width can only mean more lines, so card 1 may never get shorter than at 400 px.
  for (const int32_t width : {1, 0, 15, 40}) {
    View->SetBounds(0, 0, width, 600);
    View->Repaint();
    EXPECT_GE(View->ItemHeight(1), h1) << width;
  }
  View->SetBounds(0, 0, 400, 600);
  EXPECT_EQ(View->ItemHeight(0), h0);
  EXPECT_EQ(View->ItemHeight(1), h1);
  EXPECT_EQ(View->ItemHeight(2), h2);
  EXPECT_EQ(View->PlainText(), plain);
}

TEST_F(ChatView, TheTranscriptIsSharedNotFreed) {
  std::shared_ptr<TQuadrivonAIChatTranscript> first = View->SharedTranscript();
  first->AddUser(u"kept");
  auto other = std::make_shared<TQuadrivonAIChatTranscript>();
  other->AddAssistant(u"shown");
  View->SetTranscript(other);
  EXPECT_EQ(View->ItemCount(), 1);
  // The first one lives on for the application, unhooked.
  EXPECT_FALSE(first->OnChanged);
  first->AddUser(u"still usable");
  EXPECT_EQ(first->Count(), 2);
  EXPECT_EQ(View->ItemCount(), 1);
  other->AddUser(u"more");
  EXPECT_EQ(View->ItemCount(), 2);
  View->SetTranscript(nullptr);
  EXPECT_EQ(View->ItemCount(), 0);
  View->Repaint();
  View->SetTranscript(other);
  // The view is deleted ahead of its form, which is allowed because a component leaves its owner's
  // list when destroyed. The transcript outlives it, so a callback left behind would call into
  // freed memory on the last AddUser.
  delete View;
  View = nullptr;
  EXPECT_FALSE(other->OnChanged);
  other->AddUser(u"after the view");
}

TEST_F(ChatView, ContextMenuCopiesTheCardUnderThePointer) {
  T().AddUser(u"first");
  T().AddAssistant(u"second");
  const int32_t y = View->ItemTop(1) + 10;
  Window()->MouseDown(P::umbRight, 80, y);
  Window()->MouseUp(P::umbRight, 80, y);
  Backend->ProcessAll();
  ::Vcl::TPopupMenu* menu = View->PopupMenu();
  ASSERT_TRUE(menu->Visible());
  ASSERT_EQ(menu->Items()->Count(), 2);
  EXPECT_EQ(U8(menu->Items()->Items(0)->Caption), "Copy");
  EXPECT_EQ(U8(menu->Items()->Items(0)->ShortCutText), "Ctrl+C");
  // Nothing was selected beforehand, yet Copy takes the card that was under the pointer at the
  // right click. The second entry copies the whole transcript.
  menu->Items()->Items(0)->Click();
  EXPECT_EQ(Clip(), "Assistant\r\nsecond");
  menu->Items()->Items(1)->Click();
  EXPECT_EQ(Clip(), "You\r\nfirst\r\nAssistant\r\nsecond");
  menu->CloseUp();
}

TEST_F(ChatView, BadMarkdownEndsAndStaysBounded) {
  struct TCase {
    const char* Name;
    std::u16string Text;
  };
  std::u16string nested;
  // The indent runs from 0 to 39 spaces and then falls back to 0, so the nesting grows deep and
  // collapses again 25 times.
  for (int32_t i = 0; i < 1000; ++i) nested += std::u16string(static_cast<std::size_t>(i % 40), u' ') + u"- level\n";
  // The surrogate literal is split into pieces because b and c are hex digits: written in one
  // piece, they would be read as part of the \x escape before them.
  const std::vector<TCase> cases = {
      {"1 MB line", std::u16string(1 << 20, u'x')},
      {"1000 nested lists", nested},
      {"unclosed fences", u"```\ncode **bold\n```js\nmore `tick\n```"},
      {"RTL and emoji",
       u"שלום عالم 👋🏽 mixed 🇩🇪 text مرحبا بالعالم 👨‍👩‍👧 end"},
      {"lone surrogates", std::u16string(u"a\xD800"
                                         u"b\xDC00"
                                         u"c")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    T().Clear();
    T().AddAssistant(c.Text);
    View->Repaint();
    EXPECT_GT(View->ItemHeight(0), 0);
    EXPECT_LE(View->PlainText().size(), TQuadrivonAIChatView::MaxCardChars + 20000);
    // The lower bound catches a card that silently loses its text. It is half the source, or half
    // the cap for longer input, because markup characters need not appear in the plain text.
    EXPECT_GE(View->PlainText().size(), std::min<std::size_t>(c.Text.size(), TQuadrivonAIChatView::MaxCardChars) / 2);
    View->SelectAll();
    View->CopySelectionToClipboard();
  }
}

}  // namespace AIChatViewTestFile
