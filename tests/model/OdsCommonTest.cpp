/*
 * Checks the helpers that read and write spreadsheet content in ODS form: XML lookup, cell text,
 * colours, lengths, column widths, escaping, dates, fonts and zip parts. Most tests run a table of
 * inputs against exact results, and malformed input is expected to give a default, zero or empty
 * value, not an exception. XML cases go through one small parse wrapper, while the zip test writes
 * an archive, reopens it and parses a part through a stream. Tests share no state, but the font
 * results depend on the families installed on the machine.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <iterator>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.Common.hpp"
#include "Quadrivon.Platform.FontLookup.hpp"

using namespace Quadrivon;

namespace {

TXmlDocument Parse(std::string_view AXml) { return LoadXmlDocument(AXml); }

}  // namespace

TEST(OdsCommonTest, AttributesAndChildrenByQualifiedOrLocalName) {
  const TXmlDocument doc = Parse(
      "<table:table-cell xmlns:table='t' xmlns:style='s' xmlns:office='o' style:name='S' table:name='T' "
      "table:number-columns-repeated=' 3 ' office:value='x'>"
      "<TEXT:P xmlns:TEXT='x'>upper</TEXT:P><text:p xmlns:text='y'>exact</text:p></table:table-cell>");
  const TXmlNode cell = doc->document_element();
  // Only the node's own prefix is dropped before the caseless comparison; a prefix in the name
  // asked for is kept, so the qualified form on the next line does not match.
  EXPECT_TRUE(OdsNodeHasLocalName(cell, u"TABLE-CELL"));
  EXPECT_FALSE(OdsNodeHasLocalName(cell, u"table:table-cell"));
  EXPECT_FALSE(OdsNodeHasLocalName(TXmlNode(), u"x"));
  EXPECT_EQ(OdsAttr(cell, u"name", u""), u"S");        // first in document order
  EXPECT_EQ(OdsAttr(cell, u"table:name", u""), u"T");  // the exact name asked for
  EXPECT_EQ(OdsAttr(cell, u"missing", u"d"), u"d");
  EXPECT_EQ(OdsAttr(TXmlNode(), u"name", u"d"), u"d");
  // Blanks around the number are trimmed, so ' 3 ' reads as 3, while the 'x' below is no number
  // and yields the default of 1.
  EXPECT_EQ(OdsAttrInt(cell, u"number-columns-repeated", 1), 3);
  EXPECT_EQ(OdsAttrInt(cell, u"value", 1), 1);
  // The exact qualified name wins over an earlier case-insensitive match.
  EXPECT_EQ(OdsCollectNodeText(OdsFindChild(cell, u"text:p")), u"exact");
  // Without an exact qualified match the first child with that local name is taken, here the
  // upper-case one that comes earlier in the document.
  EXPECT_EQ(OdsCollectNodeText(OdsFindChild(cell, u"p")), u"upper");
  EXPECT_FALSE(OdsFindChild(cell, u"span"));
  EXPECT_FALSE(OdsFindChild(TXmlNode(), u"p"));
}

// Paragraphs are joined with CR LF and a line break element gives the same pair. A blank-run
// element expands to its count, so 'xy', three blanks, a break and 'z' come from the second case;
// a count that is missing, zero or unreadable still gives one blank. Annotation text is left out,
// and an element without paragraphs gives its own text, nested elements included.
TEST(OdsCommonTest, CellText) {
  struct TCase {
    const char* Xml;
    std::u16string_view Text;
  };
  const TCase cases[] = {
      {"<c><p>a</p><p>b</p></c>", u"a\r\nb"},
      {"<c><text:p xmlns:text='t'>x<text:span>y</text:span><text:s text:c='3'/><text:line-break/>z</text:p></c>",
       u"xy   \r\nz"},
      {"<c><p>a<s/>b<tab/>c<s c='0'/>d<s c='junk'/>e</p></c>", u"a b\tc d e"},
      {"<c><p/><p></p><p>a</p><p/><p>b</p></c>", u"a\r\n\r\nb"},  // leading empty paragraphs vanish
      {"<c><annotation>note</annotation><p>shown</p></c>", u"shown"},
      {"<c>own <b>text</b></c>", u"own text"},
      {"<c><p><![CDATA[<raw>]]>  </p></c>", u"<raw>  "},
      {"<c><p><s c='99999999999'/></p></c>", u" "},                  // not a 32-bit number: one blank
      {"<c><p><s c='2147483647'/></p></c>", std::u16string_view()},  // checked by length below
  };
  for (const TCase& c : cases) {
    const TXmlDocument doc = Parse(c.Xml);
    const std::u16string text = OdsNodeText(doc->document_element());
    // A default-constructed view has a null data pointer, unlike a view of an empty literal, so it
    // can mark the one case whose expected text is too long to write in the table.
    if (c.Text.data()) EXPECT_EQ(text, c.Text) << c.Xml;
    else EXPECT_EQ(text, std::u16string(32767, u' ')) << c.Xml;  // a run of blanks is bounded
  }
  EXPECT_EQ(OdsNodeText(TXmlNode()), u"");
}

TEST(OdsCommonTest, ColoursFromHex) {
  // Six digits get a full alpha of FF, eight digits bring their own alpha first, and other lengths
  // such as #FFF give 0. Blanks are dropped even between the hash and the digits. A sign must be
  // refused although '-12345' has the right length of six.
  const std::pair<std::u16string_view, uint32_t> cases[] = {
      {u"#FF0000", 0xFFFF0000u},
      {u"#80FF0000", 0x80FF0000u},
      {u"#00ff7f", 0xFF00FF7Fu},
      {u" # 123456 ", 0xFF123456u},
      {u"transparent", 0},
      {u"NONE", 0},
      {u"", 0},
      {u"#FFF", 0},
      // Malformed digits give no colour instead of failing the whole load.
      {u"#GGGGGG", 0},
      {u"#12345Z78", 0},
      {u"#-12345", 0},
  };
  for (const auto& [text, argb] : cases) EXPECT_EQ(OdsColorFromHex(text), argb) << QdvTest::U8(text);
}

TEST(OdsCommonTest, LengthsInCentimetres) {
  // A bare number counts as centimetres, a comma works as the decimal point, and unit names ignore
  // case. Unknown units, pixels included, give 0, and so do overflow, 'nan' and hex notation,
  // which a C library number parser could accept.
  const std::pair<std::u16string_view, double> cases[] = {
      {u"2.54cm", 2.54}, {u"10mm", 1},   {u"1in", 2.54},  {u"72pt", 2.54}, {u"1,5cm", 1.5},
      {u"3", 3},         {u" 2 CM ", 2}, {u"-1cm", -1},   {u"12px", 0},    {u"12qq", 0},
      {u"cm", 0},        {u"", 0},       {u"1e999cm", 0}, {u"nan", 0},     {u"0x10", 0},
  };
  for (const auto& [text, cm] : cases) EXPECT_NEAR(OdsParseLengthCm(text), cm, 1e-12) << QdvTest::U8(text);
}

TEST(OdsCommonTest, ColumnWidths) {
  // At 96 pixels per inch 2.258 cm is 85.3 pixels, rounded to 85; less 5 pixels of padding, at 7
  // pixels per character, that leaves 80 / 7.
  EXPECT_NEAR(OdsCmToColChars(2.258), 80.0 / 7, 1e-12);  // 85 pixels
  EXPECT_DOUBLE_EQ(OdsCmToColChars(0), 8.43);
  EXPECT_DOUBLE_EQ(OdsCmToColChars(-3), 8.43);
  EXPECT_DOUBLE_EQ(OdsCmToColChars(NAN), 8.43);
  // This width rounds to 0 pixels, and taking off the padding would make it negative, hence the
  // lower bound.
  EXPECT_DOUBLE_EQ(OdsCmToColChars(0.01), 0.1);  // at least 0.1
  // The way back: 8.43 * 7 + 5 is 64.01, cut to 64 pixels, and 64 / 96 * 2.54 is 1.693 with three
  // decimals.
  EXPECT_EQ(OdsColCharsToCm(8.43), u"1.693cm");  // 64 pixels
  EXPECT_EQ(OdsColCharsToCm(0), u"0.132cm");     // the padding alone
  EXPECT_EQ(OdsColCharsToCm(INFINITY), u"1.693cm");
  // A round trip keeps the whole pixel width.
  for (double chars : {1.0, 8.43, 10.71, 25.0, 100.29}) {
    const double back = OdsCmToColChars(OdsParseLengthCm(OdsColCharsToCm(chars)));
    EXPECT_NEAR(back * 7 + 5, std::trunc(chars * 7 + 5), 1.0) << chars;
  }
}

TEST(OdsCommonTest, EscapeXml) {
  // Apostrophes stay as they are, so the result fits attribute values in double quotes only.
  EXPECT_EQ(OdsEscapeXml(u"a<b & \"c\" 'd' >"), u"a&lt;b &amp; &quot;c&quot; 'd' &gt;");
  // Existing entities are not recognised: each ampersand is escaped, so text must be passed
  // through exactly once.
  EXPECT_EQ(OdsEscapeXml(u"&amp;"), u"&amp;amp;");
}

TEST(OdsCommonTest, DateValues) {
  const double day = 45366;  // 2024-03-15
  struct TCase {
    std::u16string_view Text;
    bool Ok;
    double Value;
  };
  const TCase cases[] = {
      {u"2024-03-15", true, day},
      {u"2024-03-15T12:30:00", true, day + 0.5 + 30.0 / 1440},
      {u"2024-03-15 12:30:00Z", true, day + 0.5 + 30.0 / 1440},
      {u"2024-03-15T12:30:00+02:00", true, day},  // an offset leaves the date alone
      {u"2024-03-15T00:00:00", true, day},
      {u"2024-03-15T06:00:00.5", true, day + 0.25 + 0.5 / 86400},
      {u"2024-03-15T06:00", true, day + 0.25},
      {u"2024-03-15Tjunk", true, day},
      // Serials of the 1900 system as mainstream programs count them: 1900-01-01 is 1, the phantom
      // 29 February 1900 is 60, so days before March 1900 are one higher than a plain count.
      {u"1899-12-31", true, 0},
      {u"1900-01-01", true, 1},
      {u"1900-02-28", true, 59},
      {u"1900-03-01", true, 61},
      {u"1800-01-01", true, -36523},
      {u"2024-02-29", true, 45351},
      {u"2023-02-29", false, 0},
      {u"15-03-2024", false, 0},  // not in year-month-day order
      {u"2024/03/15", false, 0},
      {u"2024-13-01", false, 0},
      {u"junk", false, 0},
      {u"", false, 0},
      {u"T12:00:00", false, 0},
  };
  for (const TCase& c : cases) {
    // Starting at -1 shows that a failed parse also writes its result, setting it to 0.
    double value = -1;
    EXPECT_EQ(OdsParseDateValue(c.Text, value), c.Ok) << QdvTest::U8(c.Text);
    EXPECT_NEAR(value, c.Value, 1e-9) << QdvTest::U8(c.Text);
  }
  // The 1904 system counts from 1 January 1904.
  double value = -1;
  EXPECT_TRUE(OdsParseDateValue(u"1904-01-01", value, ds1904));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(OdsParseDateValue(u"2024-03-15T06:00:00", value, ds1904));
  // The two systems lie 1462 days apart, the 1900 serial of 1 January 1904; the time fraction is
  // unaffected.
  EXPECT_EQ(value, 45366 - 1462 + 0.25);
}

TEST(OdsCommonTest, FontsResolveToInstalledFamilies) {
  const std::vector<std::string> families = Platform::InstalledFontFamilies();
  ASSERT_FALSE(families.empty());
  EXPECT_TRUE(OdsFontInstalled(QdvTest::U16(families.front())));
  EXPECT_TRUE(OdsFontInstalled(u"  " + AsciiUpperCase(QdvTest::U16(families.front())) + u" "));
  EXPECT_FALSE(OdsFontInstalled(u""));
  EXPECT_FALSE(OdsFontInstalled(u"No Such Font Family 1234"));

  // Rebuilds the expected preference order from what this machine has installed, so the checks
  // hold whichever fonts are present. The last argument is the answer when none of the list is
  // found.
  auto firstInstalled = [](std::initializer_list<std::u16string_view> AList, std::u16string_view AOtherwise) {
    for (std::u16string_view name : AList)
      if (OdsFontInstalled(name)) return std::u16string(name);
    return std::u16string(AOtherwise);
  };
  const std::u16string swiss = firstInstalled({u"Arial", u"Calibri", u"Segoe UI", u"Helvetica"}, u"Missing Face");
  const std::u16string liberation = OdsFontInstalled(u"Liberation Sans") ? u"Liberation Sans" : swiss;
  EXPECT_EQ(OdsResolveFontName(u"Missing Face", u"swiss", u"\"Liberation Sans\""), liberation);
  // Quotes around the first name of a list stay on it, so the generic family decides.
  EXPECT_EQ(OdsResolveFontName(u"Missing Face", u"Swiss", u"'Liberation Sans', Arial"), swiss);
  EXPECT_EQ(OdsResolveFontName(u"Missing Face", u"unknown", u""), u"Missing Face");
  // An installed name is used directly once its outer blanks are trimmed, with no need for a
  // generic family.
  EXPECT_EQ(OdsResolveFontName(u" " + QdvTest::U16(families.back()) + u" ", u"", u""), QdvTest::U16(families.back()));
  EXPECT_EQ(OdsResolveFontName(u"", u"", u""),
            firstInstalled({u"Calibri", u"Arial", u"Segoe UI", u"Times New Roman"}, u"Arial"));
}

TEST(OdsCommonTest, ZipPartsRoundTrip) {
  const std::string path = ::testing::TempDir() + "qdv_ods_common.zip";
  std::remove(path.c_str());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  std::vector<uint8_t> content;
  {
    const std::string xml = "<office:document-content>" + std::string(10000, 'x') + "</office:document-content>";
    content.assign(xml.begin(), xml.end());
  }
  EXPECT_TRUE(OdsAddZipBytes(archive, u"content.xml", content));
  EXPECT_TRUE(OdsAddZipBytes(archive, u"Empty.xml", {}));
  EXPECT_TRUE(OdsAddZipBytes(archive, u"styles.xml", std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_TRUE(OdsAddZipBytes(archive, u"styles.xml", std::vector<uint8_t>{'n', 'e', 'w'}));  // replaced
  // Zeroing at the same size reuses the vector's storage, so an archive entry that merely pointed
  // at it would be written as zeros and the check for '<' below would fail.
  content.assign(content.size(), 0);  // the archive keeps its own copy until it is written
  ASSERT_EQ(zip_close(archive), 0);

  archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  // Part names are found regardless of case, both here and for the empty part stored as Empty.xml.
  const std::vector<uint8_t> read = OdsReadZipPart(archive, u"CONTENT.XML");
  EXPECT_EQ(read.size(), 10000u + 51u);
  EXPECT_EQ(read.front(), '<');
  EXPECT_TRUE(OdsReadZipPart(archive, u"empty.xml").empty());
  EXPECT_EQ(OdsReadZipPart(archive, u"styles.xml"), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_TRUE(OdsReadZipPart(archive, u"missing.xml").empty());
  // An empty part and a missing one both read as no bytes, so the count proves the empty one was
  // stored and that the second styles.xml replaced the first.
  EXPECT_EQ(zip_get_num_entries(archive, 0), 3);
  zip_stat_t stat;
  ASSERT_EQ(zip_stat(archive, "content.xml", 0, &stat), 0);
  EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
  EXPECT_LT(stat.comp_size, stat.size);

  const std::unique_ptr<std::istream> stream = OdsBytesToStream(read);
  const TXmlDocument doc = LoadXmlDocument(*stream);
  EXPECT_TRUE(OdsNodeHasLocalName(doc->document_element(), u"document-content"));
  zip_close(archive);
  std::remove(path.c_str());
  EXPECT_TRUE(OdsReadZipPart(nullptr, u"x").empty());
  EXPECT_FALSE(OdsAddZipBytes(nullptr, u"x", {}));
}
