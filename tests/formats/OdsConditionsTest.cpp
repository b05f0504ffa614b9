// Conditional formats beyond comparisons: formulas, top and bottom, averages, duplicates, errors,
// dates, colour scales, data bars and icon sets, through ODS and between ODS and XLSX.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Quadrivon.IO.Ods.Package.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "OdsTestPackage.hpp"

using namespace Quadrivon;
using OdsTest::ThroughOds;
using OdsTest::ThroughXlsx;

namespace {

// Checks conditional formats that are held as pieces of XLSX markup: a type, an attribute text and
// a content text. One test sends twelve such rules through XLSX to get a reference, then that
// reference through ODS and on through XLSX, and compares rule by rule. The other reads a
// content.xml written by hand, where some entries must become rules and others must be dropped,
// and then saves two rules that ODS cannot hold. Rules are compared by index, so their order must
// survive as well as their text.
TConditionalFormatRule Kept(const char16_t* AType, const char16_t* AAttributes, const char16_t* AContent, bool AFill) {
  TConditionalFormatRule r;
  // The rules' relative formulas are written for the first cell of this range, as in ISERROR(A1).
  r.Ranges = {TCellRange::FromA1(u"A1:A10")};
  r.OtherType = AType;
  // Both texts are XML as it stands in the file: attributes begin with a space, and a greater-than
  // sign in a formula is spelled as an entity.
  r.OtherAttributes = AAttributes;
  r.OtherContent = AContent;
  // The colour scale, data bar and icon set pass false, as they draw from the cell's value and
  // name no fill or font.
  if (AFill) {
    r.HasFill = true;
    r.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFC7CE));
    r.HasBold = r.Bold = true;
  }
  return r;
}

// Every kind that has an ODS form comes back from ODS as it went in, and goes on to XLSX the same.
TEST(OdsConditions, OtherKindsRoundTripThroughOdsAndXlsx) {
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  // Gives 3, 6, 2, 5, 1, 4, 0, 3, 6, 2, so some values repeat and others stand alone. The checks
  // compare the rules only, not which cells they match.
  for (int32_t r = 1; r <= 10; ++r) s.SetCellValue(TCellAddress::Create(1, r), TCellValue::FromNumber(r * 3 % 7));
  // The two top10 rules differ in their attributes alone, and so do the two aboveAverage rules, so
  // an attribute lost or mixed up on the way shows here.
  const TConditionalFormatRule rules[] = {
      Kept(u"expression", u"", u"<formula>AND($A1&gt;2,MOD(ROW(),2)=0)</formula>", true),
      Kept(u"top10", u" rank=\"3\" bottom=\"1\"", u"", true),
      Kept(u"top10", u" rank=\"20\" percent=\"1\"", u"", true),
      Kept(u"aboveAverage", u" aboveAverage=\"0\" equalAverage=\"1\"", u"", true),
      Kept(u"aboveAverage", u"", u"", true),
      Kept(u"duplicateValues", u"", u"", true),
      Kept(u"uniqueValues", u"", u"", true),
      Kept(u"containsErrors", u"", u"<formula>ISERROR(A1)</formula>", true),
      Kept(u"timePeriod", u" timePeriod=\"last7Days\"",
           u"<formula>AND(TODAY()-FLOOR(A1,1)&lt;=6,FLOOR(A1,1)&lt;=TODAY())</formula>", true),
      Kept(u"colorScale", u"",
           u"<colorScale><cfvo type=\"min\"/><cfvo type=\"percentile\" val=\"50\"/><cfvo type=\"max\"/>"
           u"<color rgb=\"FFF8696B\"/><color rgb=\"FFFFEB84\"/><color rgb=\"FF63BE7B\"/></colorScale>",
           false),
      Kept(u"dataBar", u"",
           u"<dataBar><cfvo type=\"num\" val=\"1\"/><cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar>", false),
      Kept(u"iconSet", u"",
           u"<iconSet iconSet=\"3Arrows\" showValue=\"0\"><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" "
           u"val=\"33\"/>"
           u"<cfvo type=\"formula\" val=\"$B$1*2\"/></iconSet>",
           false),
  };
  for (const TConditionalFormatRule& r : rules) s.ConditionalFormats().AddRule(r);
  // The XLSX reader's own form of each rule is the reference.
  TWorkbook reference, viaOds, back;
  ThroughXlsx(book, reference);
  const TConditionalFormatList& want = reference.GetSheet(0)->ConditionalFormats();
  // Without this, rules lost in the first XLSX step would shrink the reference too, and the
  // comparisons below would pass on fewer rules.
  ASSERT_EQ(want.Count(), static_cast<int32_t>(std::size(rules)));
  // Starts from the reference, not from book, so both sides already have the XLSX reader's
  // spelling and a difference comes from the ODS step or what follows it.
  ThroughOds(reference, viaOds);
  // Goes on from the ODS result, so a fault in ODS shows in both workbooks, while one in the last
  // XLSX step shows only in the second.
  ThroughXlsx(viaOds, back);
  for (TWorkbook* got : {&viaOds, &back}) {
    const TConditionalFormatList& list = got->GetSheet(0)->ConditionalFormats();
    // The loop indexes both lists by the reference's count, so the counts must agree before a rule
    // is fetched.
    ASSERT_EQ(list.Count(), want.Count());
    for (int32_t i = 0; i < want.Count(); ++i) {
      const TConditionalFormatRule w = want.GetRule(i), g = list.GetRule(i);
      EXPECT_EQ(g.OtherType, w.OtherType) << i;
      EXPECT_EQ(g.OtherAttributes, w.OtherAttributes) << i;
      EXPECT_EQ(g.OtherContent, w.OtherContent) << i;
      EXPECT_EQ(g.HasFill, w.HasFill) << i;
      EXPECT_EQ(g.Fill, w.Fill) << i;
      EXPECT_EQ(g.Bold, w.Bold) << i;
    }
  }
}

// The forms other programs write: date tests, scales with automatic ends, "is-error"; kinds
// without an ODS form (deviations from the average) are left out of the file, not garbled.
TEST(OdsConditions, ReadsWhatOtherProgramsWriteAndSkipsWhatHasNoForm) {
  // The prefixes are bound to one-letter names instead of the standard namespace URIs, and the
  // rules are still expected to be read. Eight entries share the range B2:B9.
  const std::string content =
      "<office:document-content xmlns:office=\"o\" xmlns:table=\"t\" xmlns:calcext=\"c\" xmlns:style=\"s\" "
      "xmlns:fo=\"f\">"
      "<office:styles><style:style style:name=\"Bad\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:background-color=\"#ffc7ce\"/></style:style></office:styles><office:body><office:spreadsheet>"
      "<table:table table:name=\"S\"><table:table-row><table:table-cell/></table:table-row>"
      "<calcext:conditional-formats><calcext:conditional-format calcext:target-range-address=\"S.B2:S.B9\">"
      "<calcext:date-is calcext:date=\"this-year\" calcext:style=\"Bad\"/>"
      "<calcext:date-is calcext:date=\"today\" calcext:style=\"Bad\"/>"
      "<calcext:condition calcext:apply-style-name=\"Bad\" calcext:value=\"is-error\" "
      "calcext:base-cell-address=\"S.B2\"/>"
      "<calcext:condition calcext:apply-style-name=\"Bad\" calcext:value=\"formula-is([.B2]&gt;[.$C$1])\" "
      "calcext:base-cell-address=\"S.B2\"/>"
      "<calcext:data-bar calcext:positive-color=\"#2a6099\"><calcext:formatting-entry calcext:value=\"0\" "
      "calcext:type=\"auto-minimum\"/><calcext:formatting-entry calcext:value=\"0\" "
      "calcext:type=\"auto-maximum\"/></calcext:data-bar>"
      "<calcext:color-scale><calcext:color-scale-entry calcext:value=\"0\" calcext:type=\"minimum\" "
      "calcext:color=\"#zz0000\"/>"
      "<calcext:color-scale-entry calcext:value=\"0\" calcext:type=\"maximum\" "
      "calcext:color=\"#00ff00\"/></calcext:color-scale>"
      "<calcext:icon-set calcext:icon-set-type=\"3Flags\"><calcext:formatting-entry calcext:value=\"0\" "
      "calcext:type=\"bogus\"/>"
      "<calcext:formatting-entry calcext:value=\"5\" calcext:type=\"number\"/></calcext:icon-set>"
      "<calcext:condition calcext:apply-style-name=\"Bad\" calcext:value=\"top-elements(-3)\"/>"
      "</calcext:conditional-format></calcext:conditional-formats></table:table></office:spreadsheet></office:body>"
      "</office:document-content>";
  std::ostringstream out(std::ios::binary);
  {
    // The package is built by hand from two entries, as our own writer would not produce these
    // forms. OpenDocument wants the mimetype entry first and uncompressed.
    TOdsZipWriter zip(out);
    zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip.AddDeflated("content.xml", content);
    // Must come before out.str() is taken below, because a zip's directory stands at its end.
    zip.Close();
  }
  TWorkbook book;
  std::istringstream in(out.str(), std::ios::binary);
  TOdsReader::LoadFromStream(book, in);
  const TConditionalFormatList& list = book.GetSheet(0)->ConditionalFormats();
  // The broken scale, the icon set with an unknown entry and the negative rank are dropped.
  ASSERT_EQ(list.Count(), 5);
  // Five of the eight entries remain, numbered in file order: the two dates, the error test, the
  // formula and the data bar.
  EXPECT_EQ(list.GetRule(0).OtherType, u"expression");  // no file name for "this year"
  // The date entry names no base cell, so the formula is built on B2, the first cell of the target
  // range.
  EXPECT_EQ(list.GetRule(0).OtherContent, u"<formula>YEAR(B2)=YEAR(TODAY())</formula>");
  // The fill comes from the style "Bad" that the entry names; only its presence is checked, not
  // its colour.
  EXPECT_TRUE(list.GetRule(0).HasFill);
  EXPECT_EQ(list.GetRule(1).OtherAttributes, u" timePeriod=\"today\"");
  EXPECT_EQ(list.GetRule(1).OtherContent, u"<formula>FLOOR(B2,1)=TODAY()</formula>");
  EXPECT_EQ(list.GetRule(2).OtherContent, u"<formula>ISERROR(B2)</formula>");
  // The reference loses its brackets and leading dot, [.B2] becoming B2, and the greater-than sign
  // is escaped again because the content is kept as XML.
  EXPECT_EQ(list.GetRule(3).OtherContent, u"<formula>B2&gt;$C$1</formula>");
  // The automatic ends become plain min and max without their value of 0, and #2a6099 becomes
  // FF2A6099, with full opacity put in front.
  EXPECT_EQ(list.GetRule(4).OtherContent,
            u"<dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF2A6099\"/></dataBar>");
  // The bar entry names no style, so it must not pick up the fill of the entries around it.
  EXPECT_FALSE(list.GetRule(4).HasFill);

  // A rule with a deviation has no ODS form; a kept rule whose text does not parse neither.
  TWorkbook other;
  TConditionalFormatRule deviation = Kept(u"aboveAverage", u" stdDev=\"1\"", u"", true);
  // The last sign opens a tag that never closes, so the content is not well-formed XML.
  TConditionalFormatRule broken = Kept(u"expression", u"", u"<formula>A1<", true);
  other.GetSheet(0)->ConditionalFormats().AddRule(deviation);
  other.GetSheet(0)->ConditionalFormats().AddRule(broken);
  TWorkbook back;
  ThroughOds(other, back);
  // Both rules must be gone without the save or the load throwing, and nothing may be put in their
  // place.
  EXPECT_EQ(back.GetSheet(0)->ConditionalFormats().Count(), 0);
}

}  // namespace
