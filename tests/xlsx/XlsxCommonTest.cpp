/*
 * Checks the shared helpers that turn spreadsheet XML into names, attribute values, text, colours
 * and fonts. Each test parses a small inline XML string through one local helper, hands its root
 * node to the function under test and compares the result, often by walking a table of inputs and
 * expected values. The tests go from name and attribute lookup to cell text, then to spreadsheet
 * colours and fonts, and last to drawing colours and their transforms. Null nodes and unreadable
 * values run through them as ordinary input: the expected answer is a default or the caller's own
 * value, not an exception. The tests share no fixture, but one of them changes the number format
 * settings and puts them back.
 */
#include <gtest/gtest.h>

#include "QdvTest.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.Theme.hpp"

using namespace Quadrivon;
using QdvTest::U16;

namespace {

// Keeps the document alive for the node it hands out.
struct TParsed {
  // Root is only a handle into the tree that Doc holds, so the two must travel together; a node
  // copied out of here may be used only while this struct lives.
  TXmlDocument Doc;
  TXmlNode Root;
};

// Root is read after Doc has reached its place in the struct. A call such as Parse(xml).Root may
// be passed straight to a function, because the temporary lasts until the end of the full
// expression, but storing just that node would leave it dangling.
TParsed Parse(std::string_view AXml) {
  TParsed parsed{LoadXmlDocument(AXml), {}};
  parsed.Root = parsed.Doc->document_element();
  return parsed;
}

}  // namespace

// The elements carry the prefix x and the lookups never name it. The upper-case MERGECELL without
// a prefix would also match "mergecell", which is what makes the order of the search visible.
TEST(XlsxCommonTest, NamesMatchByLocalPartIgnoringCase) {
  const TParsed p = Parse(
      "<x:worksheet xmlns:x='urn:x'><x:sheetData><x:row r='1'><x:c r='A1'/></x:row></x:sheetData>"
      "<x:mergeCells><x:mergeCell ref='A1:B2'/></x:mergeCells><MERGECELL ref='late'/></x:worksheet>");
  EXPECT_EQ(XlsxLocalNameOf(p.Root), u"worksheet");
  EXPECT_EQ(XlsxLocalNameOf(TXmlNode()), u"");
  EXPECT_EQ(LocalNamePart(u"a:b:c"), u"c");
  // The search ignores case, yet the name read back from the node found keeps the spelling of the
  // document.
  EXPECT_EQ(XlsxLocalNameOf(XlsxFindChild(p.Root, u"SHEETDATA")), u"sheetData");
  EXPECT_FALSE(XlsxFindChild(p.Root, u"row"));  // children only
  EXPECT_FALSE(XlsxFindChild(TXmlNode(), u"row"));
  // Depth first: the mergeCell inside mergeCells comes before the later sibling.
  EXPECT_EQ(XlsxAttr(XlsxFindDescendant(p.Root, u"mergecell"), u"ref", u""), u"A1:B2");
  // The cell sits three levels below the root (sheetData, row, c), so the descent is not limited
  // to grandchildren.
  EXPECT_EQ(XlsxAttr(XlsxFindDescendant(p.Root, u"c"), u"r", u""), u"A1");
  EXPECT_FALSE(XlsxFindDescendant(p.Root, u"worksheet"));  // below the node only
}

TEST(XlsxCommonTest, AttributesExactFirstThenByLocalNameIgnoringCase) {
  const TParsed p = Parse("<e xmlns:r='urn:r' r:id='rId7' Val='upper' val='exact' n=' 42 ' f='1.5' bad='x'/>");
  struct TCase {
    std::u16string_view Name;
    std::u16string_view Expected;
  };
  const TCase cases[] = {
      {u"id", u"rId7"},       // prefix ignored
      {u"r:id", u"rId7"},     // exact qualified name
      {u"ID", u"rId7"},       // case ignored
      {u"val", u"exact"},     // the exact name beats an earlier case-insensitive match
      {u"VAL", u"upper"},     // no exact match: the first in document order
      {u"missing", u"dflt"},  // default
  };
  for (const TCase& c : cases) EXPECT_EQ(XlsxAttr(p.Root, c.Name, u"dflt"), c.Expected) << QdvTest::U8(c.Name);
  EXPECT_EQ(XlsxAttr(TXmlNode(), u"id", u"dflt"), u"dflt");

  // Blanks around the digits are accepted: ' 42 ' reads as 42.
  EXPECT_EQ(XlsxAttrInt(p.Root, u"n", -1), 42);
  EXPECT_EQ(XlsxAttrInt(p.Root, u"bad", -1), -1);
  // A fraction is not cut down to 1. Text that is not wholly an integer counts as unreadable and
  // gives the default.
  EXPECT_EQ(XlsxAttrInt(p.Root, u"f", -1), -1);
  EXPECT_EQ(XlsxAttrInt(p.Root, u"missing", -1), -1);
  EXPECT_DOUBLE_EQ(XlsxAttrFloat(p.Root, u"f", -1), 1.5);
  EXPECT_DOUBLE_EQ(XlsxAttrFloat(p.Root, u"n", -1), 42);
  EXPECT_DOUBLE_EQ(XlsxAttrFloat(p.Root, u"bad", -1), -1);
}

// File numbers use a dot whatever the user's settings are. With the dot set as thousand separator,
// a reader that followed the settings could not return 1.25 for this text.
TEST(XlsxCommonTest, FloatAttributesReadTheSameUnderACommaLocale) {
  const TParsed p = Parse("<e f='1.25'/>");
  TFormatSettings comma;
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  SetFormatSettings(comma);
  const double value = XlsxAttrFloat(p.Root, u"f", -1);
  // The settings outlive this test, so the invariant ones return before the check and later tests
  // do not run under the comma.
  SetFormatSettings(TFormatSettings::Invariant());
  EXPECT_DOUBLE_EQ(value, 1.25);
}

// Among these values only 0, false and off, in any case, read as false; 'no' and an empty val read
// as true. A missing val gives the caller's default, while a missing node gives false even when
// the default is true.
TEST(XlsxCommonTest, BooleansFromVal) {
  const TParsed p =
      Parse("<r><a val='FALSE'/><a val='no'/><a/><a val=''/><a val='0'/><a val='Off'/><a val='1'/><a val='true'/></r>");
  const bool expected[] = {false, true, true, true, false, false, true, true};
  int i = 0;
  // The expected array runs parallel to the children, so an element added to the XML needs an
  // entry at the same position. The index has already moved on when a failure is printed, so the
  // message counts from 1.
  for (TXmlNode a : p.Root.children()) EXPECT_EQ(XlsxBoolVal(a, true), expected[i++]) << i;
  EXPECT_FALSE(XlsxBoolVal(p.Root.first_child().next_sibling().next_sibling(), false));  // no val: the default
  EXPECT_FALSE(XlsxBoolVal(TXmlNode(), true));

  // For a child element, presence without a val means true, an explicit 0 turns it off, and
  // absence means false.
  const TParsed font = Parse("<font><b/><i val='0'/></font>");
  EXPECT_TRUE(XlsxChildBool(font.Root, u"b"));
  EXPECT_FALSE(XlsxChildBool(font.Root, u"i"));
  EXPECT_FALSE(XlsxChildBool(font.Root, u"strike"));
}

TEST(XlsxCommonTest, UnescapeTextTable) {
  struct TCase {
    std::u16string_view In;
    std::u16string_view Out;
  };
  // Decoding is a single pass over the input. In _x005F_x000D_ the first seven characters become
  // one underscore, and the remaining x000D_ has no opening underscore of its own, so it is copied
  // as it stands. Scanning the output again would turn it into a carriage return.
  const TCase cases[] = {
      {u"a_x000A_b", u"a\nb"},        {u"_x000D__x000A_", u"\n"},  // a Windows line break reads as one line feed
      {u"_x000D_ _x000A_", u"\r \n"}, {u"_X0041_", u"A"},          // either case of x
      {u"_x00e9_", u"\u00E9"},                                     // either case of the digits
      {u"_x005F_x000D_", u"_x000D_"},                              // an escaped underscore protects what follows
      {u"_x00_", u"_x00_"},                                        // two digits only
      {u"_x00412_", u"_x00412_"},                                  // five digits
      {u"_x004G_", u"_x004G_"},                                    // not hexadecimal
      {u"end_x004", u"end_x004"},                                  // cut off
      {u"_x0041", u"_x0041"},                                      // no closing underscore
      {u"plain", u"plain"},
  };
  for (const TCase& c : cases) EXPECT_EQ(XlsxUnescapeText(c.In), c.Out) << QdvTest::U8(c.In);
}

TEST(XlsxCommonTest, NodeTextJoinsTextAndCdataInOrder) {
  // The comment and the processing instruction add nothing to the text, and the CDATA content
  // arrives with its angle brackets intact.
  const TParsed p = Parse(
      "<si><r><t>Line_x000A_one</t></r><!-- note --><r><t><![CDATA[<two>]]></t></r><?pi x?>"
      "<rPh><t>ph</t></rPh></si>");
  EXPECT_EQ(XlsxNodeText(p.Root), u"Line\none<two>ph");
  EXPECT_EQ(XlsxNodeText(p.Root.first_child().first_child().first_child()), u"Line\none");  // a text node
  EXPECT_EQ(XlsxNodeText(TXmlNode()), u"");
  // Runs are gathered by name; a match is not searched inside.
  EXPECT_EQ(XlsxCollectLocalText(p.Root, u"T"), u"Line\none<two>ph");
  // The outer t gives "ab" including the text of the inner one. Collecting the inner t again would
  // give "abbc". The search still goes down into x, which does not match, to reach "c".
  const TParsed nested = Parse("<si><t>a<t>b</t></t><x><t>c</t></x></si>");
  EXPECT_EQ(XlsxCollectLocalText(nested.Root, u"t"), u"abc");
}

TEST(XlsxCommonTest, SpreadsheetColours) {
  struct TCase {
    const char* Xml;
    TColorRef Expected;
  };
  // The rgb value is tried with blanks and a leading # removed, and must then have six or eight
  // hexadecimal digits. An unreadable one lets indexed decide, as with 'zz' and index 2, which
  // gives red. When nothing usable remains, as for index 400 or auto='0', the result is opaque
  // black.
  const TCase cases[] = {
      {"<color rgb='80FF0000'/>", TColorRef::FromARGB(0xFFFF0000u)},  // stored alpha ignored
      {"<color rgb='ff00ff00'/>", TColorRef::FromARGB(0xFF00FF00u)},
      {"<color theme='4' tint='-0.25'/>", TColorRef::FromTheme(4, -0.25)},
      {"<color theme='x'/>", TColorRef::FromTheme(0, 0)},
      {"<color indexed='10'/>", TColorRef::FromARGB(0xFFFF0000u)},  // the legacy palette
      {"<color indexed='22'/>", TColorRef::FromARGB(0xFFC0C0C0u)},
      {"<color indexed='63'/>", TColorRef::FromARGB(0xFF333333u)},
      {"<color indexed='64'/>", TColorRef::FromARGB(0xFF000000u)},  // system foreground
      {"<color indexed='65'/>", TColorRef::FromARGB(0xFFFFFFFFu)},  // system background
      {"<color indexed='400'/>", TColorRef::FromARGB(0xFF000000u)},
      {"<color auto='1'/>", TColorRef::Automatic()},
      {"<color auto='true'/>", TColorRef::Automatic()},
      {"<color auto='0'/>", TColorRef::FromARGB(0xFF000000u)},
      // Bad values give the default colour, never an error.
      {"<color rgb='GGHHIIJJ'/>", TColorRef::FromARGB(0xFF000000u)},
      {"<color rgb='FF0000'/>", TColorRef::FromARGB(0xFFFF0000u)},  // six digits: RGB without alpha
      {"<color rgb='a7cdf0'/>", TColorRef::FromARGB(0xFFA7CDF0u)},
      {"<color rgb=' #A7CDF0 '/>", TColorRef::FromARGB(0xFFA7CDF0u)},
      {"<color rgb='A7CDF'/>", TColorRef::FromARGB(0xFF000000u)},
      {"<color rgb='FFA7CDF0FF'/>", TColorRef::FromARGB(0xFF000000u)},
      {"<color rgb=''/>", TColorRef::FromARGB(0xFF000000u)},
      {"<color rgb='zz' indexed='2'/>", TColorRef::FromARGB(0xFFFF0000u)},
  };
  for (const TCase& c : cases) {
    const TParsed p = Parse(c.Xml);
    EXPECT_EQ(XlsxParseColor(p.Root), c.Expected) << c.Xml;
  }
  EXPECT_EQ(XlsxParseColor(TXmlNode()), TColorRef::FromARGB(0xFF000000u));
  // Unreadable only where an "rgb" that decides the colour gives nothing.
  const std::pair<const char*, bool> malformed[] = {
      {"<color rgb='A7CDF0'/>", false},        {"<color rgb='80FF0000'/>", false},
      {"<color rgb='A7CDF'/>", true},          {"<color rgb=''/>", true},
      {"<color rgb='zz' indexed='2'/>", true}, {"<color theme='1' rgb='zz'/>", false},
      {"<color indexed='2'/>", false},         {"<color auto='1'/>", false},
  };
  // A usable fallback does not clear the flag: 'zz' with indexed='2' yields red above and still
  // counts as malformed here. With a theme attribute present the rgb is not what decides, so the
  // same 'zz' is not reported.
  for (const auto& [xml, expected] : malformed) EXPECT_EQ(XlsxColorMalformed(Parse(xml).Root), expected) << xml;
  EXPECT_FALSE(XlsxColorMalformed(TXmlNode()));
}

TEST(XlsxCommonTest, FontNodeOverridesTheBase) {
  TCellFontInfo base;
  // The base has a distinct name, size and bold flag, so a value that was inherited can be told
  // from one the node set.
  base.Name = u"Base";
  base.Size = 9;
  base.Bold = true;
  const TParsed p = Parse(
      "<x:font xmlns:x='urn:x'><x:b val='0'/><x:i/><x:strike/><x:u/><x:color rgb='FF112233'/>"
      "<x:vertAlign val='SuperScript'/><x:rFont val='Carlito'/><x:family val='2'/></x:font>");
  const TCellFontInfo font = XlsxParseFontNode(p.Root, base);
  EXPECT_EQ(font.Name, u"Carlito");
  EXPECT_FLOAT_EQ(font.Size, 9);  // no sz: the base size
  // An explicit val='0' switches off the bold of the base; just leaving out the element would have
  // kept it.
  EXPECT_FALSE(font.Bold);
  EXPECT_TRUE(font.Italic);
  EXPECT_TRUE(font.Strikethrough);
  EXPECT_EQ(font.Underline, usSingle);
  EXPECT_EQ(font.Color, TColorRef::FromARGB(0xFF112233u));
  EXPECT_EQ(font.Script, spSuperscript);

  struct TCase {
    const char* Xml;
    TUnderlineStyle Underline;
    TScriptPosition Script;
  };
  // An unknown underline such as 'wavy' still underlines, as single. Elements apply in document
  // order, so 'double' followed by '0' ends as none.
  const TCase cases[] = {
      {"<font><u val='double'/><vertAlign val='sub'/></font>", usDouble, spSubscript},
      {"<font><u val='none'/><vertAlign val='baseline'/></font>", usNone, spNormal},
      {"<font><u val='doubleAccounting'/><vertAlign val='subscript'/></font>", usDoubleAccounting, spSubscript},
      {"<font><u val='SingleAccounting'/></font>", usSingleAccounting, spNormal},
      {"<font><u val='wavy'/></font>", usSingle, spNormal},
      {"<font><u val='double'/><u val='0'/><vertAlign val='super'/></font>", usNone, spSuperscript},  // later wins
  };
  for (const TCase& c : cases) {
    const TCellFontInfo f = XlsxParseFontNode(Parse(c.Xml).Root, base);
    EXPECT_EQ(f.Underline, c.Underline) << c.Xml;
    EXPECT_EQ(f.Script, c.Script) << c.Xml;
  }
  const TCellFontInfo sized = XlsxParseFontNode(Parse("<font><sz val='10.5'/><name val='Arial'/></font>").Root, base);
  EXPECT_FLOAT_EQ(sized.Size, 10.5f);
  EXPECT_EQ(sized.Name, u"Arial");
  // Compares the whole font: a size that is not a number and a name without val leave the base as
  // it was.
  EXPECT_EQ(XlsxParseFontNode(Parse("<font><sz val='big'/><name/></font>").Root, base), base);
  EXPECT_EQ(XlsxParseFontNode(TXmlNode(), base), base);
}

TEST(XlsxCommonTest, SchemeNamesAndChannelSwap) {
  // Names are trimmed and matched in any case, dark and text names share an index as do light and
  // background names, and an unknown name gives -1.
  const std::pair<std::u16string_view, int32_t> cases[] = {
      {u"dk1", 0}, {u"TX1", 0},     {u" lt1 ", 1},   {u"bg1", 1},    {u"dk2", 2},       {u"tx2", 2},    {u"lt2", 3},
      {u"bg2", 3}, {u"accent1", 4}, {u"accent6", 9}, {u"hlink", 10}, {u"folHlink", 11}, {u"phClr", -1}, {u"", -1}};
  for (const auto& [name, index] : cases) EXPECT_EQ(XlsxSchemeNameToThemeIndex(name), index) << QdvTest::U8(name);
  // Alpha 80 is dropped and the outer channels trade places: red 11 moves to the lowest byte and
  // blue 33 to the highest of the three.
  EXPECT_EQ(XlsxArgbToBgr(0x80112233u), 0x00332211u);
}

TEST(XlsxCommonTest, DrawingMlTransformsComposeInDocumentOrder) {
  struct TCase {
    uint32_t Argb;
    const char* Xml;
    uint32_t Expected;
  };
  // The first case worked per channel: 0x44 is 68 and becomes 51 (0x33), 0x72 becomes 86 (0x56),
  // 0xC4 is 196 and becomes 147 (0x93). An amount that is not a finite number counts as 0, so a
  // lumMod of 'junk' gives black.
  const TCase cases[] = {
      // 0x72 * 0.75 = 85.5 rounds to the even 86.
      {0xFF4472C4u, "<c><lumMod val='75000'/></c>", 0xFF335693u},
      {0xFF4472C4u, "<c><lumMod val='75%'/></c>", 0xFF335693u},
      // x * 0.75 + 63.75
      {0xFF000000u, "<c><lumMod val='75000'/><lumOff val='25000'/></c>", 0xFF404040u},
      // Limited to 0..255 only at the end: (255 + 63.75) * 0.75 = 239.06.
      {0xFFFFFFFFu, "<c><lumOff val='25000'/><lumMod val='75000'/></c>", 0xFFEFEFEFu},
      {0xFF000000u, "<c><tint val='50000'/></c>", 0xFF808080u},  // 127.5 to even 128
      {0xFF808080u, "<c><shade val='50000'/></c>", 0xFF404040u},
      {0x00102030u, "<c><alpha val='50000'/><satMod val='200000'/></c>", 0xFF102030u},  // ignored; opaque
      {0xFF102030u, "<c><lumOff val='-200000'/></c>", 0xFF000000u},
      {0xFF102030u, "<c><lumMod val='junk'/></c>", 0xFF000000u},
      {0xFF102030u, "<c><lumMod val='nan%'/><lumOff val='inf%'/></c>", 0xFF000000u},
  };
  for (const TCase& c : cases) EXPECT_EQ(XlsxApplyDrawingMlTransforms(c.Argb, Parse(c.Xml).Root), c.Expected) << c.Xml;
  // Without a node the colour comes back untouched, its alpha 0x12 included, whereas the cases
  // above end opaque.
  EXPECT_EQ(XlsxApplyDrawingMlTransforms(0x12345678u, TXmlNode()), 0x12345678u);
}

TEST(XlsxCommonTest, DrawingMlColourFromRgbOrScheme) {
  TQuadrivonTheme theme;
  theme.SetDefaultOfficeTheme();
  struct TCase {
    const char* Xml;
    const TQuadrivonTheme* Theme;
    bool Found;
    uint32_t Expected;  // canvas colour 0x00BBGGRR
  };
  // Expected values have red in the lowest byte: FF8000 becomes 0x000080FF, and accent1 at 75
  // percent, 335693, becomes 0x00935633. Without a theme bg1 is white, while tx1 and accent1 are
  // black. Where no colour is found, as for phClr or sysClr, the fallback 0x00ABCDEF returns.
  const TCase cases[] = {
      {"<solidFill><a:srgbClr xmlns:a='urn:a' val='FF8000'/></solidFill>", nullptr, true, 0x000080FFu},
      {"<solidFill><srgbClr val='GG0010'/></solidFill>", nullptr, true, 0x00100000u},  // bad pair counts 0
      {"<solidFill><schemeClr val='accent1'><lumMod val='75000'/></schemeClr></solidFill>", &theme, true, 0x00935633u},
      {"<solidFill><schemeClr val='bg1'/></solidFill>", nullptr, true, 0x00FFFFFFu},
      {"<solidFill><schemeClr val='tx1'/></solidFill>", nullptr, true, 0x00000000u},
      {"<solidFill><schemeClr val='accent1'/></solidFill>", nullptr, true, 0x00000000u},
      {"<solidFill><schemeClr val='phClr'/></solidFill>", &theme, false, 0x00ABCDEFu},
      {"<solidFill><sysClr val='windowText' lastClr='000000'/></solidFill>", &theme, false, 0x00ABCDEFu},
      // Five digits: not a colour, so the scheme colour below decides.
      {"<spPr><srgbClr val='FF800'/><schemeClr val='bg1'/></spPr>", nullptr, true, 0x00FFFFFFu},
      {"<spPr><srgbClr val='FF800'/></spPr>", nullptr, false, 0x00ABCDEFu},
  };
  for (const TCase& c : cases) {
    // Starts as the opposite of the expected answer, so a call that never wrote the flag would
    // fail the check.
    bool found = !c.Found;
    EXPECT_EQ(XlsxParseDrawingMlColorEx(Parse(c.Xml).Root, c.Theme, 0x00ABCDEFu, found), c.Expected) << c.Xml;
    EXPECT_EQ(found, c.Found) << c.Xml;
  }
  bool found = true;
  // A missing node returns the fallback unchanged and must clear the flag, which starts as true
  // for that reason.
  EXPECT_EQ(XlsxParseDrawingMlColorEx(TXmlNode(), &theme, 7, found), 7u);
  EXPECT_FALSE(found);
}
