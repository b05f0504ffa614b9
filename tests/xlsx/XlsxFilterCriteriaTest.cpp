// Every kind of filter criterion a file gives, on the sheet's own filter and on a table's: read
// with the rows it hides counted as filtered, written back to XLSX as read, to ODS as a condition
// where the format has one (else named in the Save As message), and read back by us with the same
// rows shown and the same SUBTOTAL values.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "../support/CraftedFilters.hpp"
#include "FilteredBook.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxFilterCriteriaTestFile {

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

// Rows 2..11: K a fruit, V 10, 20, ... 100.
const char* const Fruits[] = {"apple",   "avocado", "banana", "cherry", "berry",
                              "apricot", "kiwi",    "lemon",  "mango",  "papaya"};

struct TCriterionCase {
  const char* Kind;
  int ColId;              // 0: K, 1: V
  const char* Criterion;  // the element inside filterColumn, as we write it back
  std::vector<int32_t> Hidden;
  const char* OdsCondition;  // a piece of the ODS filter; null: the format has no form for it
};

const TCriterionCase Cases[] = {
    {"greater than",
     1,
     "<customFilters><customFilter operator=\"greaterThan\" val=\"50\"/></customFilters>",
     {2, 3, 4, 5, 6},
     "table:data-type=\"number\" table:operator=\"&gt;\" table:value=\"50\""},
    {"between (and)",
     1,
     "<customFilters and=\"1\"><customFilter operator=\"greaterThanOrEqual\" val=\"30\"/>"
     "<customFilter operator=\"lessThanOrEqual\" val=\"70\"/></customFilters>",
     {2, 3, 9, 10, 11},
     "<table:filter-and><table:filter-condition table:field-number=\"1\" table:data-type=\"number\" "
     "table:operator=\"&gt;=\""},
    {"wildcards (or)",
     0,
     "<customFilters><customFilter val=\"a*\"/><customFilter val=\"*y\"/></customFilters>",
     {4, 8, 9, 10},
     "<table:filter-or><table:filter-condition table:field-number=\"0\" table:operator=\"begins\""},
    {"not containing",
     0,
     "<customFilters><customFilter operator=\"notEqual\" val=\"*an*\"/></customFilters>",
     {4, 10},
     "table:operator=\"!contains\" table:value=\"an\""},
    {"top 3", 1, "<top10 val=\"3\" filterVal=\"80\"/>", {2, 3, 4, 5, 6, 7, 8}, "table:operator=\"top values\""},
    {"bottom 20 percent",
     1,
     "<top10 top=\"0\" percent=\"1\" val=\"20\" filterVal=\"20\"/>",
     {4, 5, 6, 7, 8, 9, 10, 11},
     "table:operator=\"bottom percent\" table:value=\"20\""},
    {"above average", 1, "<dynamicFilter type=\"aboveAverage\" val=\"55\"/>", {2, 3, 4, 5, 6}, nullptr},
    {"this month",
     1,
     "<dynamicFilter type=\"thisMonth\" val=\"46000\" valIso=\"2025-12-08T00:00:00\" maxVal=\"46031\" "
     "maxValIso=\"2026-01-08T00:00:00\"/>",
     {2, 4},
     nullptr},
    {"values, blanks and date groups",
     0,
     "<filters blank=\"1\"><filter val=\"kiwi\"/><dateGroupItem year=\"2024\" month=\"3\" "
     "dateTimeGrouping=\"month\"/></filters>",
     {2, 3, 4, 5, 6, 7, 9, 10, 11},
     nullptr},
    {"cell colour", 1, "<colorFilter dxfId=\"0\"/>", {3, 7}, nullptr},
    {"icon", 1, "<iconFilter iconSet=\"3Arrows\" iconId=\"2\"/>", {5, 6, 7}, nullptr},
};

std::string FilterXml(const TCriterionCase& ACase) {
  return "<autoFilter ref=\"A1:B11\"><filterColumn colId=\"" + std::to_string(ACase.ColId) + "\">" + ACase.Criterion +
         "</filterColumn></autoFilter>";
}

// The sheet with its own filter, or with table T over A1:B11 carrying it.
std::vector<uint8_t> Book(const TCriterionCase& ACase, bool AInTable) {
  std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>K</t></is></c>"
      "<c r=\"B1\" t=\"inlineStr\"><is><t>V</t></is></c></row>";
  for (int32_t r = 2; r <= 11; ++r) {
    const std::string n = std::to_string(r);
    const bool hidden = std::find(ACase.Hidden.begin(), ACase.Hidden.end(), r) != ACase.Hidden.end();
    rows += "<row r=\"" + n + "\"" + (hidden ? " hidden=\"1\"" : "") + "><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" +
            Fruits[r - 2] + "</t></is></c><c r=\"B" + n + "\"><v>" + std::to_string((r - 1) * 10) + "</v></c></row>";
  }
  if (!AInTable) return XlsxTest::MakeZip(XlsxTest::OneSheet(rows, {}, {}, FilterXml(ACase)));
  XlsxTest::TParts parts =
      XlsxTest::OneSheet(rows, {}, {}, "<tableParts count=\"1\"><tablePart r:id=\"t1\"/></tableParts>");
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   XlsxTest::Rels(XlsxTest::Rel("t1", XlsxTest::RelNs + "table", "../tables/table1.xml"))});
  parts.push_back({"xl/tables/table1.xml", "<table xmlns=\"" + XlsxTest::MainNs +
                                               "\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:B11\">" +
                                               FilterXml(ACase) +
                                               "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"K\"/>"
                                               "<tableColumn id=\"2\" name=\"V\"/></tableColumns></table>"});
  return XlsxTest::MakeZip(parts);
}

const TSheetAutoFilter& FilterOf(const TWorkbook& ABook, bool AInTable) {
  const TWorksheet& sheet = *ABook.GetSheet(0);
  return AInTable ? sheet.Tables().FindByName(u"T")->Filter() : sheet.AutoFilter();
}

std::string Eval(TWorkbook& ABook, const std::string& AFormula) {
  TFormulaEvaluator evaluator(&ABook);
  return U8(evaluator.Evaluate(U16(AFormula), 0).ToDisplayString());
}

// The rows shown and hidden as the file had them, every hidden row filtered: SUBTOTAL 1-11 and
// 101-111 alike see the shown rows only.
void ExpectRows(TWorkbook& ABook, const TCriterionCase& ACase, const char* AThrough) {
  SCOPED_TRACE(AThrough);
  const TWorksheet& sheet = *ABook.GetSheet(0);
  std::vector<int32_t> hidden;
  std::string shown;
  for (int32_t r = 2; r <= 11; ++r) {
    if (!sheet.Sizing().IsRowHidden(r)) {
      shown += (shown.empty() ? "B" : ",B") + std::to_string(r);
      continue;
    }
    hidden.push_back(r);
    EXPECT_TRUE(sheet.IsRowFiltered(r)) << r;
  }
  EXPECT_EQ(hidden, ACase.Hidden);
  const char* functions[] = {"AVERAGE", "COUNT",  "COUNTA", "MAX", "MIN", "PRODUCT",
                             "STDEV",   "STDEVP", "SUM",    "VAR", "VARP"};
  for (int code = 1; code <= 11; ++code) {
    const std::string expected = Eval(ABook, "=" + std::string(functions[code - 1]) + "(" + shown + ")");
    EXPECT_EQ(Eval(ABook, "=SUBTOTAL(" + std::to_string(code) + ",B2:B11)"), expected) << code;
    EXPECT_EQ(Eval(ABook, "=SUBTOTAL(" + std::to_string(code + 100) + ",B2:B11)"), expected) << code + 100;
  }
}

TEST(XlsxFilterCriteria, EveryCriterionIsKeptThroughEachFormat) {
  for (const TCriterionCase& c : Cases)
    for (const bool inTable : {false, true}) {
      SCOPED_TRACE(std::string(c.Kind) + (inTable ? " (table)" : " (sheet)"));
      TWorkbook book;
      TXlsxReader::LoadFromBytes(book, Book(c, inTable));
      const TSheetAutoFilter& filter = FilterOf(book, inTable);
      ASSERT_TRUE(filter.HasCriteria());
      EXPECT_FALSE(filter.HasForeignCriteria());  // kept, not merely marked
      ExpectRows(book, c, "read");

      // XLSX: the criterion as the file had it; read back the same.
      const std::vector<uint8_t> xlsx = XlsxTest::SavedXlsx(book);
      const std::string part = XlsxTest::SavedPart(xlsx, inTable ? "xl/tables/table1.xml" : "xl/worksheets/sheet1.xml");
      EXPECT_EQ(XlsxTest::CountIn(part, FilterXml(c)), 1u) << part;
      TWorkbook fromXlsx;
      TXlsxReader::LoadFromBytes(fromXlsx, xlsx);
      ExpectRows(fromXlsx, c, "xlsx");
      EXPECT_EQ(FilterOf(fromXlsx, inTable), filter);

      // The native format keeps it whole.
      std::ostringstream native;
      TQdvIO::SaveToStream(book, native);
      TWorkbook fromNative;
      std::istringstream in(native.str());
      TQdvIO::LoadFromStream(fromNative, in);
      ExpectRows(fromNative, c, "native");
      EXPECT_EQ(FilterOf(fromNative, inTable), filter);

      // ODS: a condition where the format has one, else a line of the Save As message; either way
      // the rows stay hidden by the filter when read back.
      std::ostringstream ods;
      TOdsWriter::SaveToStream(book, ods);
      const std::string leftOut = TOdsWriter::LeftOut(book);
      const std::string odsBytes = ods.str();
      const std::string content =
          XlsxTest::SavedPart(std::vector<uint8_t>(odsBytes.begin(), odsBytes.end()), "content.xml");
      if (c.OdsCondition) {
        EXPECT_NE(content.find(c.OdsCondition), std::string::npos) << content;
        EXPECT_EQ(leftOut.find("filter criteri"), std::string::npos) << leftOut;
      } else {
        EXPECT_NE(leftOut.find("1 filter criterion of a kind the format has no form for"), std::string::npos)
            << leftOut;
      }
      TWorkbook fromOds;
      {
        std::istringstream odsIn(odsBytes);
        TOdsReader::LoadFromStream(fromOds, odsIn);
      }
      ExpectRows(fromOds, c, "ods");
      if (c.OdsCondition) {
        // Read back in the spreadsheet file's form: XLSX again writes what the first file had
        // (for the conditions ODS holds in a form of its own).
        const TSheetAutoFilter& back = FilterOf(fromOds, inTable);
        EXPECT_FALSE(back.HasForeignCriteria());
        const int32_t col = 1 + c.ColId;
        ASSERT_TRUE(back.Columns().count(col));
        EXPECT_TRUE(back.Columns().at(col).Active);
      }
    }
}

// The sheet's filter over A1:B9 (keeps A = x) and table T over D1:E9 (keeps D = p) hide the union
// of their rows whichever is picked first; saved and read again through XLSX, ODS and the native
// format, the same rows show, and clearing one filter then shows only the rows it alone hid.
// A kept criterion the format does not allow (it would be written back as read, into a file other
// programs refuse) is left out on read with one message; the rows it hid stay hidden by the
// filter, and the save holds no trace of it. Two such columns give one message naming both.
TEST(XlsxFilterCriteria, CriteriaTheFormatDoesNotAllowAreLeftOutWithOneMessage) {
  const std::string valid = "<customFilters><customFilter operator=\"greaterThan\" val=\"3\"/></customFilters>";
  for (const CraftedFilters::TNotAllowed& c : CraftedFilters::NotAllowed)
    for (const bool second : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (second ? ", with a valid second column" : ""));
      TWorkbook book;
      std::vector<std::string> messages;
      TXlsxReader::LoadFromBytes(book, CraftedFilters::FilterBook(c.Criterion, second ? valid : ""), {}, &messages);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0],
                "Sheet \"Sheet1\": a filter criterion that an XLSX file does not allow (an unknown operator or type, "
                "more than two comparisons, a date part out of range) is left out; the rows the filter hid stay "
                "hidden");
      const TSheetAutoFilter& filter = book.GetSheet(0)->AutoFilter();
      EXPECT_TRUE(filter.HasForeignCriteria());
      EXPECT_EQ(filter.Columns().count(1), 0u);
      EXPECT_EQ(filter.Columns().count(2), second ? 1u : 0u);  // a valid criterion is kept as before
      const TWorksheet& sheet = *book.GetSheet(0);
      for (int32_t r = 2; r <= 11; ++r) EXPECT_EQ(sheet.Sizing().IsRowHidden(r), r == 3 || r == 5) << r;
      const std::string part = XlsxTest::SavedPart(XlsxTest::SavedXlsx(book), "xl/worksheets/sheet1.xml");
      EXPECT_EQ(XlsxTest::CountIn(part, "colId=\"0\""), 0u) << part;
      EXPECT_EQ(XlsxTest::CountIn(part, valid), second ? 1u : 0u) << part;
    }
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(
      book,
      CraftedFilters::FilterBook(CraftedFilters::NotAllowed[0].Criterion, CraftedFilters::NotAllowed[3].Criterion), {},
      &messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Sheet \"Sheet1\": 2 filter criteria that an XLSX file does not allow"), std::string::npos)
      << messages[0];
}

TEST(XlsxFilterCriteria, OverlappingFiltersThroughEachFormat) {
  using TRows = std::vector<int32_t>;
  const TRows both = {3, 4, 5, 6, 7, 9}, byD = {3, 5, 6, 9}, byA = {4, 5, 7, 9};
  const auto hiddenRows = [](const TWorkbook& ABook) {
    TRows rows;
    for (int32_t r = 1; r <= 10; ++r)
      if (ABook.GetSheet(0)->Sizing().IsRowHidden(r)) rows.push_back(r);
    return rows;
  };
  for (const bool sheetFirst : {true, false}) {
    SCOPED_TRACE(sheetFirst ? "sheet filter first" : "table filter first");
    TWorkbook book;
    book.NewWorkbook();
    TWorksheet& s = *book.GetSheet(0);
    QdvTest::FillOverlappingKeys(s);
    s.Tables().Add(std::make_unique<TSheetTable>(u"T", TCellRange::FromA1(u"D1:E9")));
    s.RefreshTableColumnNames();
    TSheetAutoFilter& own = s.EnableFilter(TCellRange::FromA1(u"A1:B9"));
    TSheetAutoFilter& table = s.Tables().FindByName(u"T")->Filter();
    const auto pickA = [&] {
      own.SetColumnValues(1, {u"x"}, false);
      own.Apply(&s, &book.StyleSheet());
    };
    const auto pickD = [&] {
      table.SetColumnValues(4, {u"p"}, false);
      table.Apply(&s, &book.StyleSheet());
    };
    if (sheetFirst) {
      pickA();
      pickD();
    } else {
      pickD();
      pickA();
    }
    EXPECT_EQ(hiddenRows(book), both);

    std::vector<std::pair<const char*, std::string>> saved;
    saved.emplace_back("xlsx", [&] {
      const std::vector<uint8_t> bytes = XlsxTest::SavedXlsx(book);
      return std::string(bytes.begin(), bytes.end());
    }());
    std::ostringstream ods, native;
    TOdsWriter::SaveToStream(book, ods);
    TQdvIO::SaveToStream(book, native);
    saved.emplace_back("ods", ods.str());
    saved.emplace_back("native", native.str());
    for (const auto& [format, bytes] : saved) {
      SCOPED_TRACE(format);
      TWorkbook again;
      std::istringstream in(bytes);
      if (std::string(format) == "xlsx")
        TXlsxReader::LoadFromBytes(again, std::vector<uint8_t>(bytes.begin(), bytes.end()));
      else if (std::string(format) == "ods") TOdsReader::LoadFromStream(again, in);
      else TQdvIO::LoadFromStream(again, in);
      EXPECT_EQ(hiddenRows(again), both);
      TWorksheet& s2 = *again.GetSheet(0);
      ASSERT_TRUE(s2.AutoFilter().HasCriteria());
      TSheetAutoFilter& t2 = s2.Tables().FindByName(u"T")->Filter();
      ASSERT_TRUE(t2.HasCriteria());
      t2.ClearCriteria(&s2);
      EXPECT_EQ(hiddenRows(again), byA);
      t2.SetColumnValues(4, {u"p"}, false);
      t2.Apply(&s2, &again.StyleSheet());
      s2.AutoFilter().ClearCriteria(&s2);
      EXPECT_EQ(hiddenRows(again), byD);
    }
  }
}

// A colour filter names its colour by a differential format: after a save that numbers the formats
// anew (the conditional format's first), it names the same colour, on the sheet's filter and on a
// table's.
TEST(XlsxFilterCriteria, AColourFilterNamesItsOwnColourAfterASave) {
  const std::string styles = "<styleSheet xmlns=\"" + XlsxTest::MainNs +
                             "\"><dxfs count=\"2\">"
                             "<dxf><fill><patternFill><bgColor rgb=\"FFFFFF00\"/></patternFill></fill></dxf>"
                             "<dxf><fill><patternFill><bgColor rgb=\"FFFF0000\"/></patternFill></fill></dxf>"
                             "</dxfs></styleSheet>";
  const std::string rule =
      "<conditionalFormatting sqref=\"B2:B11\"><cfRule type=\"cellIs\" dxfId=\"1\" priority=\"1\" "
      "operator=\"greaterThan\"><formula>50</formula></cfRule></conditionalFormatting>";
  const std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>K</t></is></c>"
                           "<c r=\"B1\" t=\"inlineStr\"><is><t>V</t></is></c></row>";
  const std::string filter =
      "<autoFilter ref=\"A1:B11\"><filterColumn colId=\"1\"><colorFilter dxfId=\"0\"/></filterColumn></autoFilter>";
  for (const bool inTable : {false, true}) {
    SCOPED_TRACE(inTable ? "table" : "sheet");
    XlsxTest::TParts parts = XlsxTest::OneSheet(
        rows, {}, styles,
        inTable ? rule + "<tableParts count=\"1\"><tablePart r:id=\"t1\"/></tableParts>" : filter + rule);
    if (inTable) {
      parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                       XlsxTest::Rels(XlsxTest::Rel("t1", XlsxTest::RelNs + "table", "../tables/table1.xml"))});
      parts.push_back({"xl/tables/table1.xml", "<table xmlns=\"" + XlsxTest::MainNs +
                                                   "\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:B11\">" +
                                                   filter +
                                                   "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"K\"/>"
                                                   "<tableColumn id=\"2\" name=\"V\"/></tableColumns></table>"});
    }
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, XlsxTest::MakeZip(parts));
    std::vector<uint8_t> saved = XlsxTest::SavedXlsx(book);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const std::string part =
          XlsxTest::SavedPart(saved, inTable ? "xl/tables/table1.xml" : "xl/worksheets/sheet1.xml");
      const std::size_t at = part.find("<colorFilter dxfId=\"");
      ASSERT_NE(at, std::string::npos) << part;
      const int named = std::stoi(part.substr(at + 20));
      // The format of that number is the yellow fill; the conditional format's red is another.
      const std::string stylesXml = XlsxTest::SavedPart(saved, "xl/styles.xml");
      std::size_t dxf = stylesXml.find("<dxfs");
      for (int k = 0; k <= named && dxf != std::string::npos; ++k) dxf = stylesXml.find("<dxf", dxf + 1);
      ASSERT_NE(dxf, std::string::npos) << stylesXml;
      const std::string namedDxf = stylesXml.substr(dxf, stylesXml.find("</dxf>", dxf) - dxf);
      EXPECT_NE(namedDxf.find("FFFFFF00"), std::string::npos) << named << ": " << stylesXml;
      EXPECT_EQ(namedDxf.find("FFFF0000"), std::string::npos) << named << ": " << stylesXml;
      TWorkbook again;
      TXlsxReader::LoadFromBytes(again, saved);
      saved = XlsxTest::SavedXlsx(again);
    }
  }
}

}  // namespace XlsxFilterCriteriaTestFile
