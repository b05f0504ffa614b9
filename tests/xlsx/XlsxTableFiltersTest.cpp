// A sheet's own filter and each table's filter are apart: read, asked by SUBTOTAL and AGGREGATE
// for the rows they hide, and written back as read, in whatever order the table parts come.

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxTableFiltersTestFile {

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

struct TTablePart {
  const char* Name;
  const char* Ref;
  const char* Filter;  // the autoFilter element
};

// The sheet's own filter over A1:B6 keeps names a, c, d, e (row 3 hidden by it); table Picked1
// (A8:B12) keeps K = x (rows 10 and 12 hidden), Picked2 (A14:B18) keeps K = p (row 16 hidden) and
// hides the button of V; Plain (A20:B23) has no criterion, its row 22 hidden by hand.
const TTablePart Picked1{"Picked1", "A8:B12",
                         "<autoFilter ref='A8:B12'><filterColumn colId='0'><filters><filter val='x'/></filters>"
                         "</filterColumn></autoFilter>"};
const TTablePart Picked2{"Picked2", "A14:B18",
                         "<autoFilter ref='A14:B18'><filterColumn colId='0'><filters><filter val='p'/></filters>"
                         "</filterColumn><filterColumn colId='1' hiddenButton='1'/></autoFilter>"};
const TTablePart Plain{"Plain", "A20:B23", "<autoFilter ref='A20:B23'/>"};

std::string Cell(const std::string& ARef, const std::string& AValue) {
  const bool number = !AValue.empty() && (std::isdigit(static_cast<unsigned char>(AValue[0])) != 0);
  return number ? "<c r='" + ARef + "'><v>" + AValue + "</v></c>"
                : "<c r='" + ARef + "' t='inlineStr'><is><t>" + AValue + "</t></is></c>";
}

std::vector<uint8_t> FilteredBook(const std::vector<TTablePart>& ATables) {
  struct TRow {
    int Row;
    const char* A;
    const char* B;
    bool Hidden;
  };
  const TRow data[] = {
      {1, "Name", "V", false}, {2, "a", "4", false},   {3, "b", "10", true},     {4, "c", "7", false},
      {5, "d", "8", false},    {6, "e", "10", false},  {8, "K", "V", false},     {9, "x", "10", false},
      {10, "y", "20", true},   {11, "x", "30", false}, {12, "y", "40", true},    {14, "K", "V", false},
      {15, "p", "500", false}, {16, "q", "200", true}, {17, "p", "1000", false}, {18, "p", "1400", false},
      {20, "K", "V", false},   {21, "m", "1", false},  {22, "m", "2", true},     {23, "m", "3", false},
  };
  std::string rows;
  for (const TRow& r : data) {
    const std::string n = std::to_string(r.Row);
    rows += "<row r='" + n + "'" + (r.Hidden ? " hidden='1'" : "") + ">" + Cell("A" + n, r.A) + Cell("B" + n, r.B) +
            "</row>";
  }
  std::string parts, rels;
  XlsxTest::TParts package;
  for (std::size_t i = 0; i < ATables.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    parts += "<tablePart r:id='r" + id + "'/>";
    rels += "<Relationship Id='r" + id +
            "' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/table' "
            "Target='../tables/table" +
            id + ".xml'/>";
    package.push_back({"xl/tables/table" + id + ".xml",
                       "<table xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' id='" + id +
                           "' name='" + ATables[i].Name + "' displayName='" + ATables[i].Name + "' ref='" +
                           ATables[i].Ref + "'>" + ATables[i].Filter +
                           "<tableColumns count='2'><tableColumn id='1' name='K'/><tableColumn id='2' name='V'/>"
                           "</tableColumns></table>"});
  }
  const std::string sheet = std::string(XlsxTest::WorksheetOpen) + "<sheetData>" + rows +
                            "</sheetData><autoFilter ref='A1:B6'><filterColumn colId='0'><filters><filter val='a'/>"
                            "<filter val='c'/><filter val='d'/><filter val='e'/></filters></filterColumn></autoFilter>"
                            "<tableParts count='" +
                            std::to_string(ATables.size()) + "'>" + parts + "</tableParts></worksheet>";
  XlsxTest::TParts all = XlsxTest::Book({{"Sheet1", sheet}});
  all.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                 "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>" + rels +
                     "</Relationships>"});
  all.insert(all.end(), package.begin(), package.end());
  return XlsxTest::MakeZip(all);
}

std::string Eval(TWorkbook& ABook, const std::string& AFormula) {
  TFormulaEvaluator evaluator(&ABook);
  return U8(evaluator.Evaluate(U16(AFormula), 0).ToDisplayString());
}

// Each SUBTOTAL code against its function over the cells it should see: a row a filter hides is
// out for 1-11 and 101-111 alike; a row hidden by hand is in for 1-11 and out for 101-111.
void ExpectSubtotals(TWorkbook& ABook) {
  struct TRange {
    const char* Ref;
    const char* All;      // every data cell
    const char* Visible;  // the cells a filter does not hide
    const char* Shown;    // the cells no hidden row holds
  };
  const TRange ranges[] = {
      {"B2:B6", "B2:B6", "B2,B4:B6", "B2,B4:B6"},
      {"Picked1[V]", "B9:B12", "B9,B11", "B9,B11"},
      {"Picked2[V]", "B15:B18", "B15,B17:B18", "B15,B17:B18"},
      {"Plain[V]", "B21:B23", "B21:B23", "B21,B23"},
  };
  const char* functions[] = {"AVERAGE", "COUNT",  "COUNTA", "MAX", "MIN", "PRODUCT",
                             "STDEV",   "STDEVP", "SUM",    "VAR", "VARP"};
  for (const TRange& r : ranges)
    for (int code = 1; code <= 11; ++code) {
      const std::string f = functions[code - 1];
      EXPECT_EQ(Eval(ABook, "=SUBTOTAL(" + std::to_string(code) + "," + r.Ref + ")"),
                Eval(ABook, "=" + f + "(" + r.Visible + ")"))
          << code << ' ' << r.Ref;
      EXPECT_EQ(Eval(ABook, "=SUBTOTAL(" + std::to_string(code + 100) + "," + r.Ref + ")"),
                Eval(ABook, "=" + f + "(" + r.Shown + ")"))
          << code + 100 << ' ' << r.Ref;
    }
  // AGGREGATE's option 5 leaves out every hidden row, option 0 none of them.
  EXPECT_EQ(Eval(ABook, "=AGGREGATE(9,5,Plain[V])"), "4");
  EXPECT_EQ(Eval(ABook, "=AGGREGATE(9,0,Picked2[V])"), "3100");
  EXPECT_EQ(Eval(ABook, "=SUBTOTAL(9,B2:B6)"), "29");
  EXPECT_EQ(Eval(ABook, "=SUBTOTAL(9,Picked2[V])"), "2900");
}

TEST(XlsxTableFilters, EachFilterKeepsItsCriteriaInEveryOrder) {
  const std::vector<std::vector<TTablePart>> orders = {{Picked1, Picked2, Plain}, {Plain, Picked2, Picked1}};
  for (const std::vector<TTablePart>& order : orders) {
    SCOPED_TRACE(order.front().Name);
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, FilteredBook(order));
    const TWorksheet& sheet = *book.GetSheet(0);
    EXPECT_EQ(sheet.AutoFilter().Range(), TCellRange::FromA1(u"A1:B6"));
    EXPECT_TRUE(sheet.AutoFilter().ColumnHasFilter(1));
    const TSheetTable& p2 = *sheet.Tables().FindByName(u"Picked2");
    EXPECT_EQ(p2.Filter().Columns().at(1).Values, std::vector<std::u16string>{u"p"});
    EXPECT_TRUE(p2.Filter().IsButtonHidden(2));
    EXPECT_FALSE(sheet.Tables().FindByName(u"Plain")->Filter().HasCriteria());
    ExpectSubtotals(book);

    // Saved and read again, through XLSX and through the native format: each filter as it was.
    const std::vector<uint8_t> saved = XlsxTest::SavedXlsx(book);
    const std::string sheetXml = XlsxTest::SavedPart(saved, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(XlsxTest::CountIn(sheetXml, "<autoFilter ref=\"A1:B6\">"), 1u) << sheetXml;
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    ExpectSubtotals(again);
    const TSheetTable& p2Again = *again.GetSheet(0)->Tables().FindByName(u"Picked2");
    EXPECT_EQ(p2Again.Filter(), p2.Filter());
    EXPECT_EQ(again.GetSheet(0)->Tables().FindByName(u"Picked1")->Filter(),
              sheet.Tables().FindByName(u"Picked1")->Filter());
    EXPECT_EQ(again.GetSheet(0)->AutoFilter(), sheet.AutoFilter());

    std::ostringstream native;
    TQdvIO::SaveToStream(book, native);
    TWorkbook fromNative;
    std::istringstream in(native.str());
    TQdvIO::LoadFromStream(fromNative, in);
    ExpectSubtotals(fromNative);
    EXPECT_EQ(fromNative.GetSheet(0)->Tables().FindByName(u"Picked2")->Filter(), p2.Filter());
    EXPECT_EQ(fromNative.GetSheet(0)->AutoFilter(), sheet.AutoFilter());
  }
}

// Each table part carries its own criteria and hidden buttons, columns counted from the table's
// first column; a table without criteria keeps a bare filter.
TEST(XlsxTableFilters, TablePartsWriteTheirOwnFilters) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, FilteredBook({Plain, Picked2, Picked1}));
  const std::vector<uint8_t> saved = XlsxTest::SavedXlsx(book);
  std::string plain, picked2;
  for (int part = 1; part <= 3; ++part) {
    const std::string xml = XlsxTest::SavedPart(saved, "xl/tables/table" + std::to_string(part) + ".xml");
    if (xml.find("name=\"Plain\"") != std::string::npos) plain = xml;
    if (xml.find("name=\"Picked2\"") != std::string::npos) picked2 = xml;
  }
  EXPECT_NE(plain.find("<autoFilter ref=\"A20:B23\"/>"), std::string::npos) << plain;
  EXPECT_NE(picked2.find("<filterColumn colId=\"0\"><filters><filter val=\"p\"/></filters></filterColumn>"),
            std::string::npos)
      << picked2;
  EXPECT_NE(picked2.find("<filterColumn colId=\"1\" hiddenButton=\"1\"/>"), std::string::npos) << picked2;
}

}  // namespace XlsxTableFiltersTestFile
