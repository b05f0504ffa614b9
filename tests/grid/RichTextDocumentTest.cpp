/*
 * Drives TRichTextDocument, text held as font runs with a caret, a selection and an undo history,
 * through its public calls. The tests load or type a text, apply edits, then compare the plain
 * text, the caret and anchor, the count of undo steps or the runs as Describe writes them. Tables
 * with several edits per case start each case from fresh content, except the caret moves, which
 * run as one sequence on one document. The last test replays random edits on a plain string
 * alongside the document and checks the run and caret invariants after each step.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.RichText.Document.hpp"
#include "RichTextDescribe.hpp"

using namespace Quadrivon;
using QdvTest::Describe;
using QdvTest::DescribeFont;
using QdvTest::U16;
using QdvTest::U8;

namespace {

// Describe writes only differences from this font, so runs in it appear as bare text.
TCellFontInfo Plain() { return TCellFontInfo::Default(); }

TCellFontInfo BoldFont() {
  TCellFontInfo f;
  f.Bold = true;
  return f;
}

// Fonts are dropped here; tests that care about them use Describe on the runs instead.
std::string Text(const TRichTextDocument& D) { return U8(D.GetPlainText()); }

// Relies on Undo returning false once nothing is left. The document ends in its oldest recorded
// state, with the undone steps ready for Redo.
int UndoAll(TRichTextDocument& D) {
  int steps = 0;
  while (D.Undo()) ++steps;
  return steps;
}

// Makes one InsertText call per character, because only single-character inserts join into a
// typing step; a longer string is a step of its own. Pass ASCII only, since each byte is widened
// to a code unit by itself.
void Type(TRichTextDocument& D, std::string_view AText) {
  for (char c : AText) D.InsertText(std::u16string(1, static_cast<char16_t>(c)));
}

// 'ab' plain followed by 'cd' bold.
TRichTextDocument PlainThenBold() {
  TRichTextDocument d;
  // Loading leaves the caret at the end, so tests that need another position set it themselves.
  d.LoadFromRuns({{u"ab", Plain()}, {u"cd", BoldFont()}}, Plain());
  return d;
}

// The rules that must hold after any edit: caret and anchor lie within 0..length, no run is empty
// while there are others, and neighbouring runs differ in font, since equal ones must have been
// merged.
void ExpectInvariants(const TRichTextDocument& D, const std::string& AWhere) {
  const int32_t length = D.GetTextLength();
  EXPECT_GE(D.Caret(), 0) << AWhere;
  EXPECT_LE(D.Caret(), length) << AWhere;
  EXPECT_GE(D.SelAnchor(), 0) << AWhere;
  EXPECT_LE(D.SelAnchor(), length) << AWhere;
  const TRichTextRuns& runs = D.Runs();
  for (size_t i = 0; i < runs.size(); ++i) {
    // A single empty run is allowed: it is what remains when all the text is deleted, or when an
    // empty list is loaded.
    if (runs.size() > 1) {
      EXPECT_FALSE(runs[i].Text.empty()) << AWhere << ": empty run " << i;
    }
    if (i > 0) {
      EXPECT_FALSE(FontsEqual(runs[i - 1].Font, runs[i].Font)) << AWhere << ": equal neighbours " << i;
    }
  }
}

TEST(RichTextDocumentTest, UndoStepsCoalesceTypingAndBackspacing) {
  struct TCase {
    const char* What;
    std::function<void(TRichTextDocument&)> Edit;
    // The text after undoing the last step only, which shows where that step began.
    const char* AfterOneUndo;
    // All the steps the edit recorded, counted after the undone one has been redone.
    int Steps;
  };
  const TCase cases[] = {
      {"typing with spaces is one step", [](auto& d) { Type(d, "a b c"); }, "", 1},
      {"an arrow key ends the group",
       [](auto& d) {
         Type(d, "ab");
         // The caret goes from 2 to 1 and back to 2, so "c" lands right after "ab"; the moves
         // alone end the group.
         d.MoveCaret(-1, false);
         d.MoveCaret(1, false);
         Type(d, "c");
       },
       "ab", 2},
      {"a line break is a step of its own",
       [](auto& d) {
         Type(d, "a");
         d.InsertLineBreak();
         Type(d, "b");
       },
       "a\n", 3},
      {"backspaces coalesce",
       [](auto& d) {
         Type(d, "abcd");
         // Ends the typing group explicitly. The three backspaces then form the second step, so
         // one undo brings back all of "abcd".
         d.MarkUndoBoundary();
         d.Backspace();
         d.Backspace();
         d.Backspace();
       },
       "abcd", 2},
      {"forward deletes do not",
       [](auto& d) {
         // The load itself is not a step. From the start, three deletes leave "d", and one undo
         // returns just the "c".
         d.LoadPlain(u"abcd", Plain());
         d.MoveHome(false);
         for (int i = 0; i < 3; ++i) d.DeleteForward();
       },
       "cd", 3},
      {"typing then backspace are two groups",
       [](auto& d) {
         Type(d, "ab");
         d.Backspace();
         d.Backspace();
       },
       "ab", 2},
      {"text pasted as one string is not a typing step",
       [](auto& d) {
         Type(d, "a");
         d.InsertText(u"bc");
         Type(d, "d");
       },
       "abc", 3},
      {"typing over a selection starts a new step",
       [](auto& d) {
         Type(d, "ab");
         d.SelectAll();
         // Replacing the selection is a step that the following "y" does not join: "ab", "x" and
         // "y" make three, and one undo leaves "x".
         Type(d, "x");
         Type(d, "y");
       },
       "x", 3},
      {"a font change splits typing",
       [](auto& d) {
         Type(d, "a");
         // With nothing selected this changes only the typing font, yet it counts as a step
         // between the two letters.
         d.ApplyFont(BoldFont(), rfmBold);
         Type(d, "b");
       },
       "a", 3},
      {"silent updates record nothing; the counter never goes below 0",
       [](auto& d) {
         d.BeginSilentUpdate();
         Type(d, "ab");
         d.InsertLineBreak();
         d.EndSilentUpdate();
         // A surplus end. If it took the counter to -1, the next begin would only bring it back to
         // 0 and "c" would be recorded, giving a wrong text after the undo.
         d.EndSilentUpdate();
         d.BeginSilentUpdate();
         Type(d, "c");
         d.EndSilentUpdate();
         Type(d, "d");
       },
       "ab\nc", 1},
      {"backspace at the start records nothing",
       [](auto& d) {
         d.Backspace();
         d.DeleteForward();
         d.DeleteWordBack();
       },
       "", 0},
  };
  for (const TCase& c : cases) {
    TRichTextDocument d;
    c.Edit(d);
    d.Undo();
    EXPECT_EQ(Text(d), c.AfterOneUndo) << c.What;
    // Puts back the step just undone so that UndoAll counts every one. Where nothing was recorded,
    // both calls do nothing.
    d.Redo();
    EXPECT_EQ(UndoAll(d), c.Steps) << c.What;
  }
}

TEST(RichTextDocumentTest, UndoKeepsTheNewestHundredSteps) {
  TRichTextDocument d;
  // Line breaks never join, so this makes 101 steps, one more than the history holds. Undoing all
  // of them therefore stops at the text with the first break still in it.
  for (int i = 0; i < 101; ++i) d.InsertLineBreak();
  EXPECT_EQ(UndoAll(d), 100);
  EXPECT_EQ(Text(d), "\n") << "the oldest step is gone";
  int redone = 0;
  while (d.Redo()) ++redone;
  EXPECT_EQ(redone, 100);
  EXPECT_EQ(d.GetTextLength(), 101);
}

TEST(RichTextDocumentTest, RedoIsClearedByANewEditAndRestoresState) {
  TRichTextDocument d;
  Type(d, "ab");
  d.ApplyFont(BoldFont(), rfmBold);  // typing font only
  // Takes back the font change, not the typing, since that was the latest step.
  EXPECT_TRUE(d.Undo());
  EXPECT_FALSE(d.HasTypingFont());
  EXPECT_TRUE(d.CanRedo());
  EXPECT_TRUE(d.Redo());
  EXPECT_TRUE(d.HasTypingFont()) << "the typing font is part of the snapshot";
  Type(d, "c");
  EXPECT_EQ(Describe(d.Runs()), "ab|c:B");
  d.Undo();
  EXPECT_TRUE(d.CanRedo());
  d.InsertText(u"z");
  EXPECT_FALSE(d.CanRedo());
  EXPECT_FALSE(TRichTextDocument().Undo());
  EXPECT_FALSE(TRichTextDocument().Redo());
}

TEST(RichTextDocumentTest, TypedTextTakesTheFontBeforeTheCaret) {
  struct TCase {
    int32_t Caret;
    bool BoldAtCaret;
    const char* AfterTypingX;
  };
  const TCase cases[] = {
      {0, false, "xab|cd:B"},                          // at 0 the first character decides
      {1, false, "axb|cd:B"}, {2, false, "abx|cd:B"},  // a run boundary belongs to the earlier run
      {3, true, "ab|cxd:B"},  {4, true, "ab|cdx:B"},
  };
  for (const TCase& c : cases) {
    TRichTextDocument d = PlainThenBold();
    // A selection of length 0 just places the caret.
    d.SetSelection(c.Caret, 0);
    EXPECT_EQ(d.FontAtCaret().Bold, c.BoldAtCaret) << c.Caret;
    d.InsertText(u"x");
    EXPECT_EQ(Describe(d.Runs()), c.AfterTypingX) << c.Caret;
    EXPECT_EQ(d.Caret(), c.Caret + 1);
  }
}

TEST(RichTextDocumentTest, ApplyFontOnASelectionChangesOnlyTheMaskedFields) {
  TRichTextDocument d = PlainThenBold();
  // Selects "cd", which leaves the caret at 4, behind a bold character.
  d.SetSelection(2, 2);
  EXPECT_TRUE(d.FontAtCaret().Bold);
  TCellFontInfo f;
  f.Bold = false;
  d.ApplyFont(f, rfmBold);
  EXPECT_EQ(Describe(d.Runs()), "abcd") << "equal neighbours merge";

  struct TCase {
    int32_t Mask;
    const char* Expected;
  };
  const TCase cases[] = {
      {rfmName, "a|bc:~Arial|d"},
      {rfmSize, "a|bc:@20|d"},
      {rfmBold | rfmItalic, "a|bc:BI|d"},
      {rfmColor, "a|bc:#FF0000|d"},
      {rfmUnderline, "a|bc:U|d"},
      {64 | 128, "abcd"},
      {rfmName | rfmSize | rfmBold | rfmItalic | rfmColor | rfmUnderline, "a|bc:BIU@20~Arial#FF0000|d"},
  };
  // Differs from the plain font in each field set below, so a field that slips past the mask shows
  // up in the described runs. Strikethrough and script stay unchanged even under the widest mask.
  TCellFontInfo all;
  all.Name = u"Arial";
  all.Size = 20;
  all.Bold = all.Italic = true;
  all.Underline = usSingle;
  all.Strikethrough = true;  // never applied
  all.Script = spSuperscript;
  all.Color = TColorRef::FromARGB(0xFFFF0000);
  for (const TCase& c : cases) {
    TRichTextDocument e;
    e.LoadPlain(u"abcd", Plain());
    e.SetSelection(1, 2);
    e.ApplyFont(all, c.Mask);
    EXPECT_EQ(Describe(e.Runs()), c.Expected) << c.Mask;
    // With a selection the font goes to the runs and no typing font is left behind.
    EXPECT_FALSE(e.HasTypingFont());
  }
}

TEST(RichTextDocumentTest, ApplyFontWithoutSelectionSetsTheTypingFont) {
  TRichTextDocument d;
  d.LoadPlain(u"ab", Plain());
  d.ApplyFont(BoldFont(), rfmBold);
  EXPECT_EQ(Describe(d.Runs()), "ab") << "no run changes";
  EXPECT_TRUE(d.CanUndo()) << "still an undo step";
  Type(d, "cd");
  EXPECT_EQ(Describe(d.Runs()), "ab|cd:B") << "the typing font stays after typing";

  d.ApplyFont(Plain(), rfmBold);
  // A move by 0 still counts as a caret move. It drops the non-bold typing font, so "e" takes bold
  // from the "d" before it; otherwise the runs would end in a separate plain "e".
  d.MoveCaret(0, false);
  Type(d, "e");
  EXPECT_EQ(Describe(d.Runs()), "ab|cde:B") << "a caret move drops the typing font";
}

TEST(RichTextDocumentTest, GrowFontStaysWithinLimits) {
  struct TCase {
    float Delta;
    float Expected;
  };
  // From the default size 11: 511 is cut to 409, -489 and 0.5 are raised to 1, and 13 passes
  // unchanged.
  const TCase cases[] = {{500, 409}, {-500, 1}, {2, 13}, {-10.5f, 1}};
  for (const TCase& c : cases) {
    TRichTextDocument d;
    d.LoadPlain(u"abc", Plain());
    d.SelectAll();
    d.GrowFont(c.Delta);
    ASSERT_EQ(d.Runs().size(), 1u);
    EXPECT_FLOAT_EQ(d.Runs()[0].Font.Size, c.Expected) << c.Delta;
  }
}

TEST(RichTextDocumentTest, FontAtCaretFillsNameAndSizeFromTheDefault) {
  TCellFontInfo anonymous;
  // An empty name and a size of 0 mean "not given": both come from the document's default font,
  // while the italic of the run is kept.
  anonymous.Name.clear();
  anonymous.Size = 0;
  anonymous.Italic = true;
  TCellFontInfo def;
  def.Name = u"Arial";
  def.Size = 9;
  TRichTextDocument d;
  d.LoadFromRuns({{u"x", anonymous}}, def);
  EXPECT_EQ(DescribeFont(d.FontAtCaret()), "I@9~Arial");
  // Clear leaves no runs at all, unlike loading an empty list, which leaves one empty run; code
  // that reads the runs must cope with both.
  d.Clear();
  EXPECT_TRUE(d.Runs().empty());
  EXPECT_EQ(DescribeFont(d.FontAtCaret()), "@9~Arial") << "an empty document answers its default font";
  Type(d, "y");
  EXPECT_EQ(Describe(d.Runs()), "y:@9~Arial");
}

TEST(RichTextDocumentTest, LoadingMergesAndNormalises) {
  TRichTextDocument d;
  // Dropping the empty bold run makes "a" and "b" neighbours with equal fonts, so they must also
  // merge.
  d.LoadFromRuns({{u"a", Plain()}, {u"", BoldFont()}, {u"b", Plain()}}, Plain());
  EXPECT_EQ(Describe(d.Runs()), "ab");
  EXPECT_EQ(d.Caret(), 2);
  EXPECT_EQ(d.SelAnchor(), 2);
  EXPECT_FALSE(d.CanUndo());

  d.LoadFromRuns({}, BoldFont());
  ASSERT_EQ(d.Runs().size(), 1u);
  EXPECT_EQ(Describe(d.Runs()), ":B") << "one empty run in the default font";
  EXPECT_TRUE(d.ExportRuns().empty());
  EXPECT_FALSE(d.HasRichFormatting());
}

TEST(RichTextDocumentTest, SetPlainTextIsOneStepOrNothing) {
  TRichTextDocument d;
  d.LoadPlain(u"hello", Plain());
  // Setting the text it already has records no step.
  d.SetPlainText(u"hello");
  EXPECT_FALSE(d.CanUndo());
  d.SetPlainText(u"hi");
  EXPECT_EQ(d.Caret(), 2);
  EXPECT_EQ(d.SelAnchor(), 2);
  d.Undo();
  EXPECT_EQ(Text(d), "hello");
  // Undo restores the caret along with the text: 5, the end of "hello", where loading had put it.
  EXPECT_EQ(d.Caret(), 5);
}

TEST(RichTextDocumentTest, ReplaceRangeClampsItsArguments) {
  struct TCase {
    int32_t Start, Length;
    const char* Expected;
    int32_t Caret;
  };
  // The start is clamped to 0..5 and the length to what remains: -5,100 replaces everything, 9,2
  // appends at 5, and a negative length counts as 0, a plain insert. The caret ends behind the
  // inserted "x".
  const TCase cases[] = {
      {-5, 100, "x", 1}, {1, 3, "hxo", 2}, {2, 0, "hexllo", 3}, {9, 2, "hellox", 6}, {1, -4, "hxello", 2},
  };
  for (const TCase& c : cases) {
    TRichTextDocument d;
    d.LoadPlain(u"hello", Plain());
    d.ReplaceRange(c.Start, c.Length, u"x");
    EXPECT_EQ(Text(d), c.Expected) << c.Start << "," << c.Length;
    EXPECT_EQ(d.Caret(), c.Caret);
    d.Undo();
    EXPECT_EQ(Text(d), "hello");
  }
}

TEST(RichTextDocumentTest, DeletionsWorkOnCodeUnitsAndWords) {
  TRichTextDocument d;
  // The emoji is a surrogate pair, so the text is 3 code units long. The first backspace leaves
  // half of the pair and the second removes it.
  d.LoadPlain(u"a\U0001F600", Plain());
  d.Backspace();
  EXPECT_EQ(d.GetTextLength(), 2) << "one code unit per press";
  d.Backspace();
  EXPECT_EQ(Text(d), "a");

  struct TCase {
    const char* Text;
    int32_t Caret;
    const char* Expected;
  };
  // Blanks before the caret go first, then the word before them, up to but not including the blank
  // that precedes it. With the caret inside a word, only the part before the caret goes: "ab cd"
  // at 4 loses just the "c".
  const TCase cases[] = {
      {"one two  ", 9, "one "}, {"one two", 7, "one "}, {"one\n\ttwo", 8, "one\n\t"}, {"  ", 2, ""},
      {"ab cd", 4, "ab d"},
  };
  for (const TCase& c : cases) {
    d.LoadPlain(U16(c.Text), Plain());
    d.SetSelection(c.Caret, 0);
    d.DeleteWordBack();
    EXPECT_EQ(Text(d), c.Expected) << c.Text;
  }
}

TEST(RichTextDocumentTest, DeletingAcrossRunsMergesTheRest) {
  TRichTextDocument d;
  d.LoadFromRuns({{u"ab", Plain()}, {u"cd", BoldFont()}, {u"ef", Plain()}}, Plain());
  // Covers "b", the whole bold run and "e". The plain "a" and "f" that remain become neighbours
  // and merge.
  d.SetSelection(1, 4);
  d.DeleteSelection();
  EXPECT_EQ(Describe(d.Runs()), "af");
  EXPECT_EQ(d.Caret(), 1);
  d.SelectAll();
  d.Backspace();
  ASSERT_EQ(d.Runs().size(), 1u);
  EXPECT_EQ(Text(d), "");
}

TEST(RichTextDocumentTest, CaretMovesAndSelectionClamp) {
  TRichTextDocument d;
  // The words start at 2, 6 and 10 and the length is 16. Word moves to the right stop at the start
  // of the next word, those to the left at the start of the current or previous one.
  d.LoadPlain(u"  one two\tthree ", Plain());
  struct TMove {
    const char* What;
    std::function<void()> Do;
    int32_t Caret, Anchor;
  };
  // Each move starts from the state the one before it left, so the order matters. A true argument
  // keeps the anchor and extends the selection; false brings the anchor to the caret. The extreme
  // caret steps must clamp to 0 or 16 without overflowing.
  const TMove moves[] = {
      {"home", [&] { d.MoveHome(false); }, 0, 0},
      {"word right over leading blanks", [&] { d.MoveWordRight(false); }, 2, 2},
      {"word right", [&] { d.MoveWordRight(true); }, 6, 2},
      {"word right over a tab", [&] { d.MoveWordRight(true); }, 10, 2},
      {"word left", [&] { d.MoveWordLeft(false); }, 6, 6},
      {"word left again", [&] { d.MoveWordLeft(false); }, 2, 2},
      {"word left to 0", [&] { d.MoveWordLeft(false); }, 0, 0},
      {"end", [&] { d.MoveEnd(true); }, 16, 0},
      {"caret past the end", [&] { d.MoveCaret(INT32_MAX, false); }, 16, 16},
      {"caret before the start", [&] { d.MoveCaret(INT32_MIN, true); }, 0, 16},
      {"selection clamped", [&] { d.SetSelection(10, 100); }, 16, 10},
      {"negative selection", [&] { d.SetSelection(-3, -3); }, 0, 0},
      {"select all", [&] { d.SelectAll(); }, 16, 0},
  };
  for (const TMove& m : moves) {
    m.Do();
    EXPECT_EQ(d.Caret(), m.Caret) << m.What;
    EXPECT_EQ(d.SelAnchor(), m.Anchor) << m.What;
  }
}

TEST(RichTextDocumentTest, InsertRunsReplacesTheSelectionAndKeepsTheLastFont) {
  TRichTextDocument d;
  d.LoadPlain(u"abc", Plain());
  d.SetSelection(1, 1);
  TCellFontInfo italic;
  italic.Italic = true;
  TCellFontInfo underlined;
  underlined.Underline = usSingle;
  // The empty last run adds no text, but its font becomes the one for further typing, hence the
  // underline at the caret.
  d.InsertRuns({{u"X", BoldFont()}, {u"Y", italic}, {u"", underlined}});
  EXPECT_EQ(Describe(d.Runs()), "a|X:B|Y:I|c");
  EXPECT_EQ(d.Caret(), 3);
  EXPECT_EQ(DescribeFont(d.FontAtCaret()), "U");
  d.Undo();
  EXPECT_EQ(Describe(d.Runs()), "abc") << "one step";
  d.InsertRuns({});
  EXPECT_TRUE(d.CanRedo()) << "an empty list records nothing, so redo survives";
}

TEST(RichTextDocumentTest, ExportsAndRichFormatting) {
  TRichTextDocument d = PlainThenBold();
  EXPECT_TRUE(d.HasRichFormatting());
  EXPECT_TRUE(d.ExportSelectionRuns().empty());
  d.SetSelection(1, 2);
  EXPECT_EQ(Describe(d.ExportSelectionRuns()), "b|c:B");

  // Rich formatting is judged against the document's default font: the same bold "x" is plain when
  // the default is bold and rich when it is not.
  d.LoadPlain(u"x", BoldFont());
  EXPECT_FALSE(d.HasRichFormatting()) << "the single run has the default font";
  d.LoadFromRuns({{u"x", BoldFont()}}, Plain());
  EXPECT_TRUE(d.HasRichFormatting());
}

TEST(RichTextDocumentTest, FontsEqualToleratesTinyDifferences) {
  // Names compare without regard to case. A size difference of 0.005 and a tint difference of
  // 0.00005 are tolerated, while 0.02 and 0.001 below are not.
  TCellFontInfo a, b;
  b.Name = u"CALIBRI";
  b.Size = 11.005f;
  b.Color.Tint = 0.00005;
  EXPECT_TRUE(FontsEqual(a, b));
  const std::function<void(TCellFontInfo&)> changes[] = {
      [](auto& f) { f.Size = 11.02f; },        [](auto& f) { f.Strikethrough = true; },
      [](auto& f) { f.Script = spSubscript; }, [](auto& f) { f.Color.ThemeIndex = 1; },
      [](auto& f) { f.Color.Tint = 0.001; },   [](auto& f) { f.Underline = usDouble; },
  };
  for (const auto& change : changes) {
    TCellFontInfo c;
    change(c);
    EXPECT_FALSE(FontsEqual(a, c)) << DescribeFont(c);
  }
}

// Random edits against a plain-text model; invariants after every step.
TEST(RichTextDocumentTest, RandomEditsKeepInvariants) {
  // The fixed seed repeats the same edits on each run, so a failing step can be reproduced.
  std::mt19937 rng(1234);
  TRichTextDocument d;
  std::u16string model;
  for (int step = 0; step < 4000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    const int32_t length = static_cast<int32_t>(model.size());
    // Read before the edit, because the model must apply it to the selection as it was then.
    const int32_t selStart = d.GetSelStart(), selLength = d.GetSelLength();
    switch (op) {
      case 0:
      case 1: {
        // One to three copies of a single letter from a to d.
        const std::u16string text(1 + rng() % 3, static_cast<char16_t>(u'a' + rng() % 4));
        d.InsertText(text);
        model.replace(selStart, selLength, text);
        break;
      }
      case 2:
        d.Backspace();
        // A selection is deleted as a whole; otherwise one code unit before the caret goes, and at
        // the start nothing does.
        if (selLength > 0) model.erase(selStart, selLength);
        else if (selStart > 0) model.erase(selStart - 1, 1);
        break;
      case 3:
        d.DeleteForward();
        if (selLength > 0) model.erase(selStart, selLength);
        else if (selStart < length) model.erase(selStart, 1);
        break;
      case 4:
      // Starts run from -1 to the length and lengths from 0 to 4, so out-of-range selections get
      // clamped too.
      case 5: d.SetSelection(static_cast<int32_t>(rng() % (length + 2)) - 1, static_cast<int32_t>(rng() % 5)); break;
      case 6: {
        TCellFontInfo f;
        f.Bold = rng() % 2;
        f.Size = static_cast<float>(10 + rng() % 3);
        // Only bold or only the size is applied, which splits and merges runs while the model's
        // text stays the same.
        d.ApplyFont(f, rng() % 2 ? rfmBold : rfmSize);
        break;
      }
      case 7:
        d.InsertLineBreak();
        model.replace(selStart, selLength, u"\n");
        break;
      case 8:
        d.Undo();
        // The model keeps no history, so after an undo or redo it takes over the document's text
        // and later edits are checked from there.
        model = d.GetPlainText();
        break;
      default:
        d.Redo();
        model = d.GetPlainText();
        break;
    }
    ASSERT_EQ(U8(d.GetPlainText()), U8(model)) << "step " << step << " op " << op;
    ExpectInvariants(d, "step " + std::to_string(step));
    // The invariant checks do not stop the test by themselves; leaving here keeps one broken step
    // from being reported thousands of times.
    if (HasFailure()) return;
  }
}

}  // namespace
