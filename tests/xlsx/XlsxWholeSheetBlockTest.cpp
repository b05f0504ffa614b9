// A few kilobytes of XLSX whose legacy array formulas cover the whole sheet, or ten columns of it:
// the block's result is held once, and the formulas reading it (sums, criteria, lookups,
// products) are computed from its runs in a moment, to the values of a cell-by-cell reading.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxWholeSheetBlockTestFile {

using namespace Quadrivon;

// Sheet1 holds one block, AFormula over ARef; Sheet2 the formulas AReads in A1, A2, ...
std::vector<uint8_t> BlockFile(const std::string& ARef, const std::string& AFormula,
                               const std::vector<std::string>& AReads) {
  std::string reads;
  for (std::size_t i = 0; i < AReads.size(); ++i) {
    const std::string cell = "A" + std::to_string(i + 1);
    reads += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"" + cell + "\"><f>" + AReads[i] + "</f></c></row>";
  }
  const std::string open = XlsxTest::WorksheetOpen;
  return XlsxTest::MakeZip(XlsxTest::Book(
      {{"Sheet1", open + "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"" + ARef + "\">" + AFormula +
                      "</f><v>0</v></c></row></sheetData></worksheet>"},
       {"Sheet2", open + "<sheetData>" + reads + "</sheetData></worksheet>"}}));
}

std::string Shown(const TWorkbook& ABook, int32_t ARow) {
  return QdvTest::U8(ABook.GetSheet(1)->GetEffectiveValue(TCellAddress::Create(1, ARow)).ToDisplayString());
}

TEST(XlsxWholeSheetBlock, FormulasOverTheBlockAreReadInRuns) {
  struct TRead {
    std::string Formula, Shows;  // the start of what the cell shows
    double Exactly = std::nan("");  // else the number, to the bit
  };
  double ones = 0.0;  // 9 columns of 1.0000000001, added cell after cell
  for (int i = 0; i < 9 * MaxRows; ++i) ones += 1.0000000001;
  struct TCase {
    std::string Ref, Formula;
    std::vector<TRead> Reads;
  } const cases[] = {
      {"A1:XFD1048576",
       "COLUMN(A1:XFD1)",
       {{"SUM(Sheet1!A:XFD)", "140746078289920"},
        {"COUNTIF(Sheet1!A:XFD,\"&gt;16000\")", "402653184"},
        {"COUNTIF(Sheet1!A1:T1000,15)+SUMIF(Sheet1!A1:T1000,15,Sheet1!B1:U1000)", "17000"},  // twenty groups a row
        {"SUMIF(Sheet1!A1:AD100000,15,Sheet1!B1:AE100000)", "1600000"},
        {"SUMIF(Sheet1!A:J,\"&lt;=3\")", "6291456"},
        {"SUMIFS(Sheet1!A:J,Sheet1!A:J,\"&gt;5\")", "41943040"},
        {"MAXIFS(Sheet1!A:XFD,Sheet1!A:XFD,\"&lt;100\")", "99"},
        {"MATCH(5,Sheet1!1:1,0)", "5"},
        {"MATCH(5,Sheet1!E:E,0)", "1"},
        {"XLOOKUP(7,Sheet1!G:G,Sheet1!H:H,,0,-1)", "8"},
        {"VLOOKUP(1,Sheet1!A:J,10,FALSE)", "10"}}},
      {"A1:J1048576",
       "1.0000000001",
       {{"COUNTIF(Sheet1!A:J,1.0000000001)", "10485760"},
        {"SUMIFS(Sheet1!A:I,Sheet1!B:J,\"&gt;1\",Sheet1!A:I,\"&lt;&gt;\")", "9437184.0001", ones},
        {"MATCH(1,Sheet1!J:J,0)", "#N/A"},
        {"PRODUCT(Sheet1!A:J)", "1.00104912"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Formula);
    std::vector<std::string> formulas;
    for (const TRead& r : c.Reads) formulas.push_back(r.Formula);
    const std::vector<uint8_t> file = BlockFile(c.Ref, c.Formula, formulas);
    EXPECT_LT(file.size(), 4096u);
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, file);
    TFormulaEvaluator evaluator(&book);
    evaluator.RecalculateAll();
    for (std::size_t i = 0; i < c.Reads.size(); ++i) {
      const TRead& read = c.Reads[i];
      const std::string shown = Shown(book, static_cast<int32_t>(i + 1));
      EXPECT_EQ(shown.substr(0, read.Shows.size()), read.Shows) << read.Formula;
      if (!std::isnan(read.Exactly)) {
        EXPECT_EQ(book.GetSheet(1)->GetEffectiveValue(TCellAddress::Create(1, static_cast<int32_t>(i + 1))).Number,
                  read.Exactly)
            << read.Formula;
      }
    }
  }
}

}  // namespace XlsxWholeSheetBlockTestFile
