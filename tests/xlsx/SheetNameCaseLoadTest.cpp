// Sheet names that differ only in the case of letters outside ASCII ("Ä3" and "ä3", "Σσ" and
// "σς") name one sheet: a later sheet of such a name is renamed on load with the usual message,
// and a formula naming the name in either case reads the first sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;

TEST(SheetNameCaseLoad, ALaterSheetOfANameInOtherCaseIsRenamed) {
  const std::string cell = std::string(XlsxTest::WorksheetOpen) + "<sheetData><row r=\"1\"><c r=\"A1\"><v>";
  auto sheet = [&](int ANumber, const std::string& AFormula = {}) {
    std::string x = cell + std::to_string(ANumber) + "</v></c>";
    if (!AFormula.empty()) x += "<c r=\"B1\"><f>" + AFormula + "</f></c>";
    return x + "</row></sheetData></worksheet>";
  };
  // Ä3, ä3, Σσ, σς; the last sheet's formulas name both spellings of each.
  const std::vector<std::pair<std::string, std::string>> sheets = {
      {"\xC3\x84"
       "3",
       sheet(1)},
      {"\xC3\xA4"
       "3",
       sheet(2)},
      {"\xCE\xA3\xCF\x83", sheet(3)},
      {"\xCF\x83\xCF\x82", sheet(4,
                                 "'\xC3\xA4"
                                 "3'!A1*10+'\xCF\x83\xCF\x82'!A1")},
  };
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(book, XlsxTest::MakeZip(XlsxTest::Book(sheets)), {}, &messages);
  ASSERT_EQ(book.SheetCount(), 4);
  EXPECT_EQ(book.GetSheet(0)->Name(), u"\u00C43");
  EXPECT_EQ(book.GetSheet(1)->Name(), u"\u00E43 (2)");
  EXPECT_EQ(book.GetSheet(2)->Name(), u"\u03A3\u03C3");
  EXPECT_EQ(book.GetSheet(3)->Name(), u"\u03C3\u03C2 (2)");
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "The sheet name \"\xC3\xA4"
                          "3\" is used by an earlier sheet; sheet 2 is renamed \"\xC3\xA4"
                          "3 (2)\"",
                          "The sheet name \"\xCF\x83\xCF\x82\" is used by an earlier sheet; sheet 4 is renamed "
                          "\"\xCF\x83\xCF\x82 (2)\""}));
  TFormulaEvaluator(&book).RecalculateAll();
  EXPECT_EQ(book.GetSheet(3)->GetEffectiveValue(TCellAddress::Create(2, 1)), TCellValue::FromNumber(13));
}
