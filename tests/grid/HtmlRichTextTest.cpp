/*
 * Checks the conversions between rich text runs and HTML: escaping, CSS parsing, reading markup
 * into runs and writing runs back as markup. Most tests walk a table of inputs and expected
 * results and print the input when a row fails. Fonts are compared through the short notation of
 * the describe helpers, which names only what differs from the default font, so "x:B@9" is bold at
 * 9 points and "|" separates runs. Later tests add huge nesting, seeded random markup and a full
 * round trip, where the two directions have to agree with each other.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "QdvTest.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.RichText.Document.hpp"
#include "RichTextDescribe.hpp"

using namespace Quadrivon;
using QdvTest::Describe;
using QdvTest::DescribeFont;
using QdvTest::U16;
using QdvTest::U8;

namespace {

// Fixed at eight digits, so a failed comparison prints the whole ARGB value with its leading
// zeros. The buffer needs nine characters with the terminator.
std::string Hex(uint32_t AValue) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", AValue);
  return b;
}

// Walks the UTF-16 units in order. A high half must be followed at once by a low half, and a low
// half reached by the loop itself has no partner. Empty text has none.
bool HasLoneSurrogate(std::u16string_view AText) {
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The length is tested first, so a high half at the very end is reported without reading
      // past the text.
      if (i + 1 >= AText.size() || AText[i + 1] < 0xDC00 || AText[i + 1] > 0xDFFF) return true;
      // Steps over the low half of a valid pair; otherwise the next pass would report it as lone.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

TEST(HtmlRichTextTest, Escape) {
  struct TCase {
    std::u16string In;
    const char* Text;
    const char* Attribute;
  };
  // The two escapers differ in line ends and apostrophes. In text, CR LF becomes a single <br>,
  // while an attribute keeps both characters as numeric references. Only the attribute form
  // escapes the apostrophe.
  const TCase cases[] = {
      {u"a<b & q\"\r\n", "a&lt;b &amp; q&quot;<br>", "a&lt;b &amp; q&quot;&#13;&#10;"},
      {u"it's > 1", "it's &gt; 1", "it&#39;s &gt; 1"},
      {u"", "", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(U8(HtmlEscape(c.In)), c.Text) << U8(c.In);
    EXPECT_EQ(U8(HtmlEscapeAttribute(c.In)), c.Attribute) << U8(c.In);
  }
}

TEST(HtmlRichTextTest, UnescapeDecodesReferences) {
  struct TCase {
    std::u16string In, Expected;
  };
  // Decoding is a single pass: "&amp;lt;" ends as "&lt;" and is not decoded again to "<". Unknown
  // names, a missing semicolon, bad digits and values above 0x10FFFF leave the source text as it
  // was. Names match in either case, and raw CR and LF characters are dropped.
  const TCase cases[] = {
      {u"&amp;lt;", u"&lt;"},
      {u"&#x1F600;", u"\U0001F600"},
      {u"&#128512;", u"\U0001F600"},
      {u"&bogus;", u"&bogus;"},
      {u"&verylongentityname;", u"&verylongentityname;"},
      {u"&nbsp;|&AMP;|&Quot;|&apos;|&GT;", u" |&|\"|'|>"},
      {u"&#X41;&#66;", u"AB"},
      {u"a\r\nb", u"ab"},
      {u"&&amp;", u"&&"},
      {u"&amp", u"&amp"},
      {u"&#;&#x;&#12a;&#-5;", u"&#;&#x;&#12a;&#-5;"},
      {u"&#x110000;", u"&#x110000;"},
      {u"&#x10FFFF;", u"\U0010FFFF"},
      {u"&#0000065;", u"A"},
      // Mended: never NUL or a lone surrogate.
      {u"&#0;|&#x0;|&#xD800;|&#xdfff;|&#55296;", u"\uFFFD|\uFFFD|\uFFFD|\uFFFD|\uFFFD"},
      {u"&#xD7FF;&#xE000;", u"\uD7FF\uE000"},
  };
  for (const TCase& c : cases) EXPECT_EQ(U8(HtmlUnescape(c.In)), U8(c.Expected)) << U8(c.In);
}

TEST(HtmlRichTextTest, CssColors) {
  struct TCase {
    const char* In;
    uint32_t Expected;
  };
  // The result is opaque in each row. Short forms double their digits, so #f80 becomes FF8800, and
  // the last two digits of an eight digit colour are ignored. An unreadable rgb component counts
  // as 0, as in rgb(x,2,3), but a missing one turns the whole colour black, as does any notation
  // that is not understood.
  const TCase cases[] = {
      {" Red ", 0xFFFF0000},
      {"WindowText", 0xFF000000},
      {"orange", 0xFFFFA500},
      {"Fuchsia", 0xFFFF00FF},
      {"#0f0", 0xFF00FF00},
      {"#f80", 0xFFFF8800},
      {"#aabbccdd", 0xFFAABBCC},
      {"#AbCdEf", 0xFFABCDEF},
      {"rgb( 1, 2 ,3 )", 0xFF010203},
      {"RGB(10,20,30)", 0xFF0A141E},
      {"rgb(1,2,3))", 0xFF010203},
      {"rgb(1,2)", 0xFF000000},
      {"rgb(x,2,3)", 0xFF000203},
      // Components are limited to 0..255 rather than spilling into their neighbours.
      {"rgb(300,-5,0)", 0xFFFF0000},
      {"rgb(0,256,0)", 0xFF00FF00},
      {"hsl(0,0%,0%)", 0xFF000000},
      {"transparent", 0xFF000000},
      {"rgba(0,0,0,0)", 0xFF000000},
      {"#12345", 0xFF000000},
      {"#zz0000", 0xFF000000},
      {"", 0xFF000000},
      {"50%", 0xFF000000},
  };
  for (const TCase& c : cases) EXPECT_EQ(Hex(CssColorToARGB(U16(c.In))), Hex(c.Expected)) << c.In;
}

TEST(HtmlRichTextTest, ColorRefToCssHexDropsAlphaAndResolvesThemes) {
  // Half transparent orange is written like an opaque one, since the text form has no place for
  // alpha.
  EXPECT_EQ(U8(ColorRefToCssHex(TColorRef::FromARGB(0x80FF8000), nullptr)), "#FF8000");
  EXPECT_EQ(U8(ColorRefToCssHex(TColorRef::FromARGB(0xFF0a0b0c), nullptr)), "#0A0B0C");
  TQuadrivonTheme theme;
  const TColorRef accent = TColorRef::FromTheme(4, 0.4);
  // The expected text is built from the theme's own answer, so the test does not depend on the
  // palette values. The mask removes the alpha byte, which the CSS form leaves out.
  const uint32_t resolved = theme.ResolveThemeColor(4, 0.4);
  char expected[16];
  std::snprintf(expected, sizeof expected, "#%06X", resolved & 0xFFFFFFu);
  EXPECT_EQ(U8(ColorRefToCssHex(accent, &theme)), expected);
  // A theme colour cannot be resolved without a theme and is written as black.
  EXPECT_EQ(U8(ColorRefToCssHex(accent, nullptr)), "#000000");
}

// Every case starts from the default font at 10 points.
TEST(HtmlRichTextTest, CssToFont) {
  struct TCase {
    const char* Css;
    const char* Expected;
  };
  // A later declaration overrides an earlier one, and an unreadable value leaves the font
  // unchanged. Pixels are 3/4 of a point, so 16px gives 12. In "font-size:2em;font-size:1.2em"
  // both factors apply to the 10 points on entry, so the result is 12 and not 24. Only the first
  // family name counts, and an empty first name is not replaced by the second.
  const TCase cases[] = {
      {"font-weight:700; font-style:oblique; font-family:Segoe UI, Arial; font-size:14pt", "BI@14~Segoe UI"},
      {"font-family: \"Times New Roman\", serif", "@10~Times New Roman"},
      {"font-family:'Arial'", "@10~Arial"},
      {"font-family: ,Arial", "@10"},
      {"FONT-WEIGHT: Bold", "B@10"},
      {"font-weight:600", "B@10"},
      {"font-weight:bold; font-weight:400", "@10"},
      {"font-weight:bolder", "@10"},
      {"font-style:italic;font-style:normal", "@10"},
      {"text-decoration: underline line-through", "US@10"},
      {"text-decoration: none underline", "@10"},
      {"vertical-align:super", "^@10"},
      {"vertical-align:Subscript", "_@10"},
      {"vertical-align:baseline", "@10"},
      {"color:#00f", "@10#0000FF"},
      {"color:bogus", "@10"},
      // Sizes convert their units; em and % are relative to the size on entry.
      {"font-size:16px", "@12"},
      {"font-size:1.5em", "@15"},
      {"font-size:80%", "@8"},
      {"font-size: 9 PT ", "@9"},
      {"font-size:13", "@13"},
      {"font-size:2em;font-size:1.2em", "@12"},
      {"font-size:large", "@10"},
      {"font-size:-4pt", "@10"},
      {"font-size:0", "@10"},
      {"font-size:1e60pt", "@10"},
      {"font-size:10,5pt", "@10"},
      {"font-size:1.5rem", "@10"},
      {"nonsense; margin:0; :; font-weight", "@10"},
  };
  for (const TCase& c : cases) {
    TCellFontInfo font;
    // The default size is 11, so with 10 the size shows up as "@10" in each description, even
    // where the CSS changes nothing.
    font.Size = 10;
    ApplyCssToFont(U16(c.Css), font);
    EXPECT_EQ(DescribeFont(font), c.Expected) << c.Css;
  }
}

TEST(HtmlRichTextTest, CssToFormat) {
  struct TCase {
    const char* Css;
    int32_t Pattern;
    uint32_t Color;
  };
  // Pattern 1 is the solid fill and 0 means no fill was set. Transparent, none and an empty value
  // leave the format unfilled, whereas an unreadable background still fills, with black.
  const TCase cases[] = {
      {"background:transparent", 0, 0},
      {"background-color: NONE", 0, 0},
      {"background-color:", 0, 0},
      {"background-color:#ffffff", 1, 0xFFFFFFFF},
      {"background: url(x.png) red", 1, 0xFF000000},  // not understood: black
      {"background-color:red; background:blue", 1, 0xFF0000FF},
  };
  for (const TCase& c : cases) {
    TCellFormat format;
    ApplyCssToFormat(U16(c.Css), format);
    EXPECT_EQ(format.Fill.PatternType, c.Pattern) << c.Css;
    // Without a fill the colour column is only a placeholder, so it is not compared.
    if (c.Pattern == 1) {
      EXPECT_EQ(Hex(format.Fill.ForegroundColor.ARGB), Hex(c.Color)) << c.Css;
    }
  }
  TCellFormat format;
  // Centre is set beforehand so that text-align:left would show if it were applied.
  format.Alignment.Horizontal = haCenter;
  ApplyCssToFormat(u"font-weight:bold;text-align:left;border:1px solid red", format);
  EXPECT_TRUE(format.Font.Bold);
  EXPECT_EQ(format.Alignment.Horizontal, haCenter) << "only font and fill are touched";
  EXPECT_EQ(format.Border, TCellBorderInfo::None());
}

TEST(HtmlRichTextTest, HtmlToRuns) {
  struct TCase {
    const char* Html;
    const char* Expected;
  };
  // A closing tag drops its partner and whatever was opened inside it: in "<b><i><u>a</i>b</b>c"
  // the </i> ends u and i, so b stays bold only. A closing tag without a partner ends the
  // innermost open element, hence "<b>a</x>b" gives a plain b. Adjacent block boundaries give one
  // line break, and one at the very start gives none. The break before a heading belongs to the
  // run in front of it, as in "x\n|U".
  const TCase cases[] = {
      {"<b>bold</b> plain", "bold:B| plain"},
      {"<p>one</p><p>two</p>", "one\ntwo"},
      {"<br>x", "x"},
      {"a<br/>b<BR >c", "a\nb\nc"},
      {"<script>x</script>y", "y"},
      {"<style>p{color:red}</style><title>t</title>x", "x"},
      {"<script><b>x</b></script>y", "y"},
      {"a<b>b", "a|b:B"},
      {"a<b", "a"},
      {"a<", "a"},
      {"x<!-- <b> -->y", "xy"},
      {"x<!-- unclosed y", "x"},
      {"<font size=\"+1\">x</font>", "x"},
      {"<font size=5>x</font>", "x:@18"},
      {"<font size=9>x</font>", "x:@12"},
      {"<font color=red>x</font>", "x:#FF0000"},
      {"<font face=\"Arial, Helvetica\" color='#00ff00'>x</font>y", "x:~Arial#00FF00|y"},
      {"<b><i>a</b>b", "a:BI|b"},
      {"<b>a</x>b", "a:B|b"},
      {"</i>x", "x"},
      {"<b><i><u>a</i>b</b>c", "a:BIU|b:B|c"},
      {"<h1>T</h1>x<h2>U</h2>", "T:B@24|x\n|U:B@18"},
      {"<div>a<div>b</div></div><div></div>c", "a\nb\nc"},
      {"<span style=\"font-weight:bold;color:red\">r</span>s", "r:B#FF0000|s"},
      {"<SPAN STYLE='font-style:italic'>i</SPAN>", "i:I"},
      {"<s>a</s><strike>b</strike><del>c</del><sub>d</sub><sup>e</sup>", "abc:S|d:_|e:^"},
      {"<strong>a</strong><em>b</em>", "a:B|b:I"},
      {"&lt;b&gt; &amp; a\r\n b", "<b> & a b"},
      {"<b/>x", "x:B"},
      {"<unknown attr=1>x</unknown>", "x"},
      {"<!DOCTYPE html><html><head><meta charset=utf-8><title>t</title></head><body>x</body></html>", "x"},
      // Attributes are read as name=value pairs.
      {"<font bgcolor=\"red\" color=\"blue\">x</font>", "x:#0000FF"},
      {"<span title=\"style=font-weight:bold\" style=\"font-style:italic\">x</span>", "x:I"},
      {"<span\r\n  style = \"font-weight:bold\">x</span>y", "x:B|y"},
      {"<span style=\"font-family:A&amp;B;font-size:12pt\">x</span>", "x:@12~A&B"},
      {"<span style=\"font-size:1.5em\"><span style=\"font-size:50%\">x</span></span>", "x:@8.25"},
      {"<h1 style=\"font-size:12px\">x</h1>", "x:B@9"},
      {"", ""},
  };
  // No base font is passed here, so relative sizes start from 11 points: 1.5em gives 16.5 and the
  // nested 50% halves that to 8.25.
  for (const TCase& c : cases) EXPECT_EQ(Describe(HtmlToRichText(U16(c.Html))), c.Expected) << c.Html;
}

TEST(HtmlRichTextTest, HtmlToRunsStartsFromTheBaseFont) {
  TCellFontInfo base;
  base.Name = u"Arial";
  base.Size = 10;
  // The base replaces the default font for the whole text, and tags change only their own
  // property, so the bold run keeps Arial at 10 points.
  EXPECT_EQ(Describe(HtmlToRichText(u"x<b>y</b>", base)), "x:@10~Arial|y:B@10~Arial");
  EXPECT_EQ(U8(HtmlToPlain(u"<p>a &amp; b</p><p>c</p>")), "a & b\nc");
}

// Huge or deeply nested input must finish quickly and without recursion.
TEST(HtmlRichTextTest, DeepAndHugeInputIsHandled) {
  // Deep enough that one call level per open element would risk overflowing the stack, and a
  // search through the whole stack for each closing tag would take billions of steps.
  constexpr int Depth = 200000;
  std::u16string open, unmatched, closing;
  for (int i = 0; i < Depth; ++i) {
    open += u"<b>";
    unmatched += u"</x>";
    closing += u"</b>";
  }
  // The closing tags balance the opening ones exactly, so y must be back at the default font.
  EXPECT_EQ(Describe(HtmlToRichText(open + u"x" + closing + u"y")), "x:B|y");
  // Closing tags without a partner each pop one entry: this must not rescan the stack.
  EXPECT_EQ(Describe(HtmlToRichText(open + u"x" + unmatched + u"y")), "x:B|y");

  std::u16string alternating;
  // Each round opens two elements, so halving the count keeps the same depth. The innermost font
  // decides: size 2 is 10 points, and red comes from the same tag.
  for (int i = 0; i < Depth / 2; ++i) alternating += u"<font size=1><font size=2 color=red>";
  EXPECT_EQ(Describe(HtmlToRichText(alternating + u"z")), "z:@10#FF0000");

  std::u16string nestedTables;
  while (nestedTables.size() < 2000000) nestedTables += u"<table><tr><td style=\"color:blue\">";
  EXPECT_EQ(Describe(HtmlToRichText(nestedTables + u"q")), "q:#0000FF");
  // A lone "<" never becomes text, so a million of them leave no run at all.
  EXPECT_EQ(HtmlToRichText(std::u16string(1000000, u'<')).size(), 0u);
}

TEST(HtmlRichTextTest, RandomMarkupNeverBreaksTheText) {
  // The characters are chosen so that random strings often form tags, comments, attributes and
  // references. With x, d, D, 8 and 0 present, numeric references to surrogates and to NUL can
  // also occur.
  const std::u16string alphabet = u"<>/&;#xX0123456789abDdFf=\"' \r\n!-bpi";
  // The fixed seed makes each run of the test see the same 3000 inputs, so a failure can be
  // repeated.
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    std::u16string html;
    const size_t length = rng() % 60;
    for (size_t i = 0; i < length; ++i) html += alphabet[rng() % alphabet.size()];
    // The same string goes through both the plain decoder and the full reader, because they
    // promise different things: valid characters from the first, normalised runs from the second.
    const std::u16string unescaped = HtmlUnescape(html);
    EXPECT_FALSE(HasLoneSurrogate(unescaped)) << U8(html);
    EXPECT_EQ(unescaped.find(u'\0'), std::u16string::npos) << U8(html);
    const TRichTextRuns runs = HtmlToRichText(html);
    for (size_t i = 0; i < runs.size(); ++i) {
      // Runs are kept normalised: none is empty and neighbours differ in font, so equal pieces
      // have to be merged while reading.
      EXPECT_FALSE(runs[i].Text.empty()) << U8(html);
      if (i > 0) {
        EXPECT_FALSE(FontsEqual(runs[i - 1].Font, runs[i].Font)) << U8(html);
      }
    }
    // Stops after the first failing input instead of repeating similar messages for the remaining
    // rounds.
    if (HasFailure()) return;
  }
}

TEST(HtmlRichTextTest, RunsToHtml) {
  TCellFontInfo bigRed;
  bigRed.Bold = bigRed.Italic = true;
  bigRed.Size = 14;
  bigRed.Color = TColorRef::FromARGB(0xFFFF0000);
  TCellFontInfo dressed;
  dressed.Name = u"Arial";
  // A double underline is written as a plain <u>, so the distinction is lost in HTML.
  dressed.Underline = usDouble;
  dressed.Strikethrough = true;
  dressed.Script = spSubscript;
  TCellFontInfo odd;
  // Differs from the default name only in case, so no font-family is written for it.
  odd.Name = u"calibri";
  odd.Size = 10.5f;  // halves go to the even neighbour
  // Black counts as the default colour even with zero alpha, so the expected markup has no colour
  // for this run.
  odd.Color = TColorRef::FromARGB(0x00000000);
  TCellFontInfo odd2;
  odd2.Size = 11.5f;
  odd2.Color = TColorRef::FromARGB(0x00FF0000);  // alpha is not looked at
  TCellFontInfo sup;
  sup.Script = spSuperscript;
  // A size of 0 means there is no size to write, so the run gets its <sup> but no span.
  sup.Size = 0;
  struct TCase {
    TRichTextRuns Runs;
    const char* Expected;
  };
  // Tags nest in a fixed order, b, i, u, s, then sub or sup, with the span innermost, and only
  // differences from the default font are written. Sizes become whole points: 10.5 gives 10 and
  // 11.5 gives 12. An empty list gives empty text.
  const TCase cases[] = {
      {{{u"x", TCellFontInfo::Default()}}, "x"},
      {{{u"x", bigRed}}, "<b><i><span style=\"font-size:14pt;color:#FF0000;\">x</span></i></b>"},
      {{{u"a<b", dressed}}, "<u><s><sub><span style=\"font-family:Arial;\">a&lt;b</span></sub></s></u>"},
      {{{u"y", odd}, {u"z", odd2}},
       "<span style=\"font-size:10pt;\">y</span><span style=\"font-size:12pt;color:#FF0000;\">z</span>"},
      {{{u"1\n2", sup}}, "<sup>1<br>2</sup>"},
      {{}, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(U8(RichTextToHtml(c.Runs)), c.Expected) << c.Expected;

  TQuadrivonTheme theme;
  TCellFontInfo themed;
  themed.Color = TColorRef::FromTheme(5, 0);
  // The text to look for comes from ColorRefToCssHex, so the writer has to resolve the theme
  // colour in the same way.
  const std::u16string withTheme = RichTextToHtml({{u"t", themed}}, &theme);
  EXPECT_NE(withTheme.find(u"color:" + ColorRefToCssHex(themed.Color, &theme)), std::u16string::npos);
  EXPECT_EQ(U8(RichTextToHtml({{u"t", themed}})), "t") << "without a theme the colour resolves to black";
}

TEST(HtmlRichTextTest, FontNamesCannotInjectMarkup) {
  struct TCase {
    const char* Name;
    const char* ReadBack;
  };
  // The second column is the name after writing and reading back. Double quotes, semicolons and
  // control characters are removed from it, while "&", "<" and ">" are escaped and return
  // unchanged. Without its semicolons the third name stays a single family value.
  const TCase cases[] = {
      {"Evil\"><script>alert(1)</script>", "Evil><script>alert(1)</script>"},  // quotes never survive CSS
      {"A & B", "A & B"},
      {"x;color:red;background:url(http://e/)", "xcolor:redbackground:url(http://e/)"},
      {"Tab\tName", "TabName"},
  };
  for (const TCase& c : cases) {
    TCellFontInfo font;
    font.Name = U16(c.Name);
    const std::u16string html = RichTextToHtml({{u"x", font}});
    EXPECT_EQ(html.find(u"<script"), std::u16string::npos) << U8(html);
    // The two quotes are the pair around the style attribute; a third would mean the name had
    // ended the attribute early.
    EXPECT_EQ(std::count(html.begin(), html.end(), u'"'), 2) << U8(html);
    const TRichTextRuns back = HtmlToRichText(html);
    // A fatal check, because the lines below index the first run.
    ASSERT_EQ(back.size(), 1u) << U8(html);
    EXPECT_EQ(U8(back[0].Text), "x");
    EXPECT_EQ(U8(back[0].Font.Name), c.ReadBack) << U8(html);
    // Still the default black, so the "color:red" inside the name was not read as a declaration of
    // its own.
    EXPECT_EQ(back[0].Font.Color.ARGB, 0xFF000000u) << U8(html);
  }
}

TEST(HtmlRichTextTest, RoundTripKeepsRunsAndFonts) {
  // These fonts use only what HTML can carry: a single underline, whole point sizes and opaque
  // colours. Anything else would be changed by writing and could not compare equal afterwards.
  TCellFontInfo bold, italicArial, underlinedBlue, strikeSub, superBig;
  bold.Bold = true;
  italicArial.Italic = true;
  italicArial.Name = u"Arial";
  underlinedBlue.Underline = usSingle;
  underlinedBlue.Color = TColorRef::FromARGB(0xFF1F4E79);
  strikeSub.Strikethrough = true;
  strikeSub.Script = spSubscript;
  superBig.Script = spSuperscript;
  superBig.Size = 20;
  superBig.Bold = true;
  // The texts cover what is easily lost on the way: double blanks, a leading blank, markup
  // characters, quotes, a surrogate pair and a line break at the end.
  const TRichTextRuns runs = {
      {u"Plain  spaced ", TCellFontInfo::Default()},
      {u"bold\nline", bold},
      {u" <i> & \"q\" ", italicArial},
      {u"blue", underlinedBlue},
      {u"H2O", strikeSub},
      {u"\U0001F600 sup", superBig},
      {u"end\n", TCellFontInfo::Default()},
  };
  const TRichTextRuns back = HtmlToRichText(RichTextToHtml(runs));
  // The descriptions are compared first because they make a readable failure message. The checks
  // below then compare the fonts and the runs directly.
  EXPECT_EQ(Describe(back), Describe(runs));
  ASSERT_EQ(back.size(), runs.size());
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_TRUE(FontsEqual(back[i].Font, runs[i].Font)) << i;
  EXPECT_EQ(back, runs);
}

TEST(HtmlRichTextTest, FormattingAndPlainText) {
  TCellFontInfo bold;
  bold.Bold = true;
  TCellFontInfo nearlyDefault;
  // Differs from the default only by letter case and by a thousandth of a point, which still
  // counts as the same font.
  nearlyDefault.Name = u"CALIBRI";
  nearlyDefault.Size = 11.001f;
  struct TCase {
    TRichTextRuns Runs;
    bool Formatted;
    const char* Plain;
  };
  // One run in the default font is plain, and so is an empty list. Two runs count as formatted
  // even when both have the default font, because the number of runs is enough to decide.
  const TCase cases[] = {
      {{}, false, ""},
      {{{u"a", nearlyDefault}}, false, "a"},
      {{{u"a", bold}}, true, "a"},
      {{{u"a", TCellFontInfo::Default()}, {u"b", TCellFontInfo::Default()}}, true, "ab"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RichTextHasFormatting(c.Runs, TCellFontInfo::Default()), c.Formatted) << c.Plain;
    EXPECT_EQ(U8(RichTextToPlain(c.Runs)), c.Plain);
  }
}

}  // namespace
