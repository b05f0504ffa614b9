// The chat transcript model, the chat theme and the chat Markdown parser.

#include <gtest/gtest.h>

#include "Quadrivon.AI.Chat.Markdown.hpp"
#include "Quadrivon.AI.Chat.Model.hpp"

using namespace Quadrivon;

namespace {

// A line written as: optional "B " (bullet) or "H " (heading) flag, then runs as
// style letter and text ("n:plain|b:bold|i:it|c:code|h:head").
std::string Describe(const TQuadrivonMDLine& ALine) {
  // The bullet flag is tested first, so a line with both flags set would print as "B ".
  std::string out = ALine.IsBullet ? "B " : ALine.IsHeading ? "H " : "";
  // Indexed by the numeric value of Style, so the order here must follow the enum: 0 gives n, 1 b,
  // 2 i, 3 c, 4 h and 5 u. A style added to the enum needs its letter here too.
  static const char letters[] = "nbichu";
  for (std::size_t i = 0; i < ALine.Runs.size(); ++i) {
    if (i) out += "|";
    out += letters[ALine.Runs[i].Style];
    out += ":" + Utf16ToUtf8(ALine.Runs[i].Text);
  }
  return out;
}

// Gives one string per parsed line, so comparing the vectors checks the number of lines as well as
// their runs. A line without runs becomes "", which differs from an empty vector.
std::vector<std::string> Describe(std::u16string_view AText) {
  std::vector<std::string> out;
  for (const auto& line : QuadrivonAIParseMarkdown(AText)) out.push_back(Describe(line));
  return out;
}

}  // namespace

// A line break ends a line rather than opening one, so "\n\n" gives two lines, not three. Inside
// backticks a single asterisk is text, but a double one still toggles bold: in `a**b` c it splits
// the code run and leaves " c" bold. An unpaired asterisk, as in 1 * 2, styles the rest of its
// line. Code outranks heading, and heading outranks italic.
TEST(AIChatMarkdown, EdgeCases) {
  struct Case {
    std::u16string Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {u"", {}},
      {u"\n\n", {"", ""}},
      {u"a\nb", {"n:a", "n:b"}},
      {u"a\r\n\r\nb", {"n:a", "", "n:b"}},
      {u"a\rb\r\n", {"n:a", "n:b"}},
      {u"x **bold** y *it* z `a*b`", {"n:x |b:bold|n: y |i:it|n: z |c:a*b"}},
      {u"1 * 2", {"n:1 |i: 2"}},
      {u"`a**b` c", {"c:a|c:b|b: c"}},
      {u"* item", {"B n:item"}},
      {u"**bold** rest", {"b:bold|n: rest"}},
      {u"- ", {"B "}},
      {u"-x", {"n:-x"}},
      {u"## Title *em* `code`", {"H h:Title |h:em|h: |c:code"}},
      {u"# One", {"H h:One"}},
      {u"### Three", {"n:### Three"}},
      {u"  - indented", {"n:  - indented"}},
      {u"*a\nb*", {"i:a", "n:b"}},  // nothing carries over to the next line
      {u"***", {""}},               // bold on, italic on, no text
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(c.Text), c.Lines) << Utf16ToUtf8(c.Text);
}

// SetStatus rewrites the last item if that is a status item and appends one otherwise, while
// ClearStatus looks at the last item alone.
TEST(AIChatTranscript, StatusLineStaysSingleAndLast) {
  TQuadrivonAIChatTranscript t;
  int changes = 0;
  t.OnChanged = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &t);
    ++changes;
  };
  t.SetStatus(u"one", 150, false);
  // Replaces the first status in place, and the percentage is clamped to 0..100: -5 becomes 0
  // here, and 150 becomes 100 below.
  t.SetStatus(u"two", -5, true);
  ASSERT_EQ(t.Count(), 1);
  EXPECT_EQ(t.Items(0)->Text, u"two");
  EXPECT_EQ(t.Items(0)->ProgressPercent, 0);
  EXPECT_TRUE(t.Items(0)->ProgressIndeterminate);
  t.SetStatus(u"full", 150, false);
  EXPECT_EQ(t.Items(0)->ProgressPercent, 100);
  // The answer is now last, so the next SetStatus has to append: status, answer, status makes 3.
  t.AddAssistant(u"answer");
  t.SetStatus(u"again", 10, false);
  EXPECT_EQ(t.Count(), 3);  // the first status item stays as an ordinary entry
  EXPECT_EQ(t.Items(0)->Kind, cikStatus);
  t.ClearStatus();
  EXPECT_EQ(t.Count(), 2);
  // Restarting the count here lets the final check see one event from Clear and none from the idle
  // ClearStatus.
  changes = 0;
  t.ClearStatus();  // the last item is not a status item: nothing, no event
  EXPECT_EQ(t.Count(), 2);
  EXPECT_EQ(changes, 0);
  EXPECT_THROW(t.Items(2), std::out_of_range);
  EXPECT_THROW(t.Items(-1), std::out_of_range);
  t.Clear();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(changes, 1);
}

// CompleteTool looks for a running card by id first, then by name, both ignoring case, and appends
// a card if neither matches.
TEST(AIChatTranscript, ToolCardsCompleteByIdThenByName) {
  TQuadrivonAIChatTranscript t;
  int changes = 0;
  t.OnChanged = [&](TObject*) { ++changes; };
  t.AddToolStart({u"id-1", u"write", u"{\"a\":1}"});
  t.AddToolStart({u"id-2", u"write", u"{}"});
  // Both running cards are named write and id-2 is newer, so only the id can pick the first one.
  // The empty arguments passed here must not overwrite the stored JSON.
  t.CompleteTool({u"ID-1", u"write", u""}, u"Wrote 3 cells");
  EXPECT_EQ(t.Items(0)->ToolState, ctsDone);  // by id, not the newest
  EXPECT_EQ(t.Items(0)->ResultText, u"Wrote 3 cells");
  EXPECT_EQ(t.Items(0)->ArgumentsJson, u"{\"a\":1}");
  EXPECT_EQ(t.Items(1)->ToolState, ctsRunning);
  EXPECT_EQ(t.FindRunningTool(u"id-1", u"write"), nullptr);  // completed cards are not found again

  t.AddToolStart({u"", u"Sort", u"{}"});
  EXPECT_EQ(t.FindRunningTool(u"", u"SORT"), t.Items(2));
  // The result text decides the state: it must begin with "error:" in any case to count as a
  // failure, and "tool rejected" after that turns the failure into a denial.
  t.CompleteTool({u"", u"sort", u"{}"}, u"error: TOOL REJECTED by host");
  EXPECT_EQ(t.Items(2)->ToolState, ctsDenied);

  changes = 0;
  t.CompleteTool({u"id-9", u"never_started", u"{}"}, u"ERROR: no such range");
  EXPECT_EQ(changes, 2);  // appended, then completed
  ASSERT_EQ(t.Count(), 4);
  EXPECT_EQ(t.Items(3)->ToolState, ctsFailed);
  EXPECT_EQ(t.Items(3)->ToolName, u"never_started");

  struct Case {
    std::u16string Result;
    TQuadrivonAIChatToolState State;
  } cases[] = {{u"Error: tool rejected by host", ctsDenied},
               {u"Error:x", ctsFailed},
               {u"eRRoR: x", ctsFailed},
               {u"", ctsDone},
               {u"Errors: none", ctsDone},
               {u" Error: leading blank", ctsDone}};
  // Reusing the id k works because each card is completed before the next one starts, and
  // completed cards no longer match.
  for (const auto& c : cases) {
    t.AddToolStart({u"k", u"t", u""});
    t.CompleteTool({u"k", u"t", u""}, c.Result);
    EXPECT_EQ(t.Items(t.Count() - 1)->ToolState, c.State) << Utf16ToUtf8(c.Result);
  }
}

// A new theme already holds the light colours and the fonts. The presets are then applied to one
// object in turn, so each must overwrite what the previous one set. Colours keep blue in the high
// byte: 0x00B87928 is red 40, green 121, blue 184.
TEST(AIChatTheme, Presets) {
  TQuadrivonAIChatTheme theme;
  EXPECT_EQ(theme.Background, 0x00F7F8FAu);  // 250, 248, 247 as 0x00BBGGRR
  EXPECT_EQ(theme.RoleYou, 0x00B87928u);
  EXPECT_EQ(theme.UiFontName, u"Segoe UI");
  EXPECT_EQ(theme.UiFontSize, 9.0f);
  EXPECT_EQ(theme.CodeFontName, u"Consolas");
  EXPECT_EQ(theme.CodeFontSize, 8.0f);
  theme.ApplyExcelDark();
  EXPECT_EQ(theme.RoleError, 0x004040FFu);
  theme.ApplyExcelDarkGray();
  EXPECT_EQ(theme.RoleAgent, 0x00A0C890u);
  theme.ApplyQuadrivonBrand();
  EXPECT_EQ(theme.CardBorder, 0x00C8C8C8u);
  EXPECT_EQ(theme.Code, 0x00484850u);
}
