// List validations whose items live elsewhere: another sheet's range (quoted names too), a
// defined name (the sheet's own first), formula cells giving their results, whole columns; what
// the grid refuses and what the drop-down offers must agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../xlsx/XlsxTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Frontend.Commands.hpp"
#include "Quadrivon.Frontend.DropDowns.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace ValidationSourcesTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;
using QdvTest::U8;
using TItems = std::vector<std::u16string>;

void PutText(TWorksheet& ASheet, const char16_t* AAt, std::u16string_view AText) {
  ASheet.SetCellText(TCellAddress::FromA1(AAt), AText);
}

// The formula goes in first and its result is attached to the same cell afterwards, so the test
// itself fixes what the cell shows and never asks for a calculation. B3 below, for example, holds
// =2+3 with 5 as its result.
void PutFormula(TWorksheet& ASheet, const char16_t* AAt, std::u16string_view AFormula, const TCellValue& AResult) {
  const TCellAddress at = TCellAddress::FromA1(AAt);
  ASheet.SetCellValue(at, TCellValue::FromFormula(AFormula));
  ASheet.SetCachedResult(at, AResult);
}

// Puts a list rule on one cell of column A, at ARow. Because the rule covers a single cell, that
// cell is also the rule's first one, and relative references such as lists!A1:A3 are read as
// written, whatever the row.
void AddList(TWorksheet& ASheet, std::u16string_view AFormula1, int32_t ARow) {
  TDataValidationRule rule;
  rule.ValidationType = dvtList;
  rule.Formula1 = AFormula1;
  rule.Ranges = {TCellRange::Create(1, ARow, 1, ARow)};
  ASheet.Validations().AddRule(rule);
}

// Builds the same three sheets for each test: Form at index 0, which carries the rules, then Lists
// and My Lists, which hold the sources. Tests rely on that order when they fetch a sheet by index.
class ValidationSources : public ::testing::Test {
 protected:
  void SetUp() override {
    Book.NewWorkbook();
    Form = Book.GetSheet(0);
    Form->SetName(u"Form");
    TWorksheet& lists = *Book.AddSheet(u"Lists");
    TWorksheet& mine = *Book.AddSheet(u"My Lists");
    PutText(lists, u"A1", u"North");
    PutText(lists, u"A2", u"South");
    PutText(lists, u"A3", u"East");
    PutFormula(lists, u"B1", u"=A1&\"x\"", TCellValue::FromText(u"Northx"));
    // B2 stays empty, so B1:B3 must give two items, not three with a blank between them.
    PutFormula(lists, u"B3", u"=2+3", TCellValue::FromNumber(5));
    PutText(lists, u"C1", u"c1");
    PutText(lists, u"C5", u"c5");
    // Far below C5, so a whole-column source has to reach distant cells while skipping the empty
    // ones between.
    PutText(lists, u"C100000", u"far");
    PutText(mine, u"A1", u"Red");
    PutText(mine, u"A2", u"Blue");
    // These are on Form itself: a reference without a sheet name must read the sheet that holds
    // the validated cell.
    PutText(*Form, u"D1", u"here1");
    PutText(*Form, u"D3", u"here3");
    // The same range is stored without and with a leading equals sign; both spellings must resolve
    // alike.
    Book.SetNamedFormula(u"Regions", u"Lists!$A$1:$A$3");
    Book.SetNamedFormula(u"RegionsEq", u"=Lists!$A$1:$A$3");
    // For the whole workbook this name means Red and Blue. On Form the local name below hides it,
    // so the expected items are South and East and Red is refused.
    Book.SetNamedFormula(u"Colours", u"'My Lists'!$A$1:$A$2");
    Book.SetLocalName(0, u"Colours", u"Lists!$A$2:$A$3");  // the sheet's own name wins
    // Worked out, this would cover the same cells as Regions, but it is a function call rather
    // than a plain range, so the list stays empty and any entry passes.
    Book.SetNamedFormula(u"Dyn", u"OFFSET(Lists!$A$1,0,0,3,1)");
  }
  TWorkbook Book;
  // Points at a sheet held by Book, and is set again by SetUp for each test.
  TWorksheet* Form = nullptr;
};

TEST_F(ValidationSources, ListsResolveAcrossTheWorkbook) {
  struct TCase {
    std::u16string Formula1;
    TItems Items;                 // the drop-down
    std::u16string Accepted;      // empty: none to try
    std::vector<std::u16string> Refused;
  };
  const TItems regions{u"North", u"South", u"East"};
  const std::vector<TCase> cases{
      {u"Lists!$A$1:$A$3", regions, u"south", {u"West", u"Lists!$A$1:$A$3"}},
      {u"=lists!A1:A3", regions, u"EAST", {u"West"}},
      {u"'My Lists'!$A$1:$A$2", {u"Red", u"Blue"}, u"Blue", {u"North"}},
      {u"Regions", regions, u"North", {u"Regions"}},
      {u"=RegionsEq", regions, u"North", {u"RegionsEq"}},
      {u"Colours", {u"South", u"East"}, u"South", {u"Red", u"Colours"}},
      // formula cells offer their results, never their formulas
      {u"Lists!$B$1:$B$3", {u"Northx", u"5"}, u"5", {u"=A1&\"x\"", u"=2+3"}},
      {u"Lists!$C:$C", {u"c1", u"c5", u"far"}, u"far", {u"c2"}},
      {u"$D$1:$D$3", {u"here1", u"here3"}, u"here3", {u"North"}},
      {u"\"a,b\"", {u"a", u"b"}, u"b", {u"c"}},
      // a missing sheet or an unknown "=" name has no valid entry at all
      {u"Nowhere!$A$1:$A$3", {}, u"", {u"North", u"Nowhere!$A$1:$A$3"}},
      {u"=Unknown", {}, u"", {u"Unknown", u"=Unknown"}},
      // a bare word that names nothing stays the one literal item, as the model reads it
      {u"Unknown", {u"Unknown"}, u"unknown", {u"North"}},
      // sources only the formula engine can work out: nothing offered, nothing refused
      {u"Dyn", {}, u"anything", {}},
      {u"OFFSET(Lists!$A$1,0,0,3,1)", {}, u"anything", {}},
      {u"=INDIRECT(\"Lists!A1:A3\")", {}, u"anything", {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    // Each case gets its own row, the first one A1, so rules from earlier cases never apply to the
    // cell being tried.
    const int32_t row = static_cast<int32_t>(i) + 1;
    AddList(*Form, c.Formula1, row);
    SCOPED_TRACE(U8(c.Formula1));
    EXPECT_EQ(ValidationDropItems(Book, *Form, 1, row), c.Items);
    TValidationRefusal refusal;
    if (!c.Accepted.empty()) {
      // Matching ignores case: "south" passes for the item South, and "EAST" for East.
      EXPECT_FALSE(ValidationRefuses(Book, *Form, 1, row, c.Accepted, refusal));
    }
    for (const std::u16string& text : c.Refused) {
      EXPECT_TRUE(ValidationRefuses(Book, *Form, 1, row, text, refusal)) << U8(text);
      // AddList sets no error title, so this is the default one.
      EXPECT_EQ(refusal.Title, u"Data Validation");
    }
  }
}

TEST_F(ValidationSources, RefusalKeepsTheRulesOwnMessageAndBlankRule) {
  TDataValidationRule rule;
  rule.ValidationType = dvtList;
  rule.Formula1 = u"Regions";
  rule.Ranges = {TCellRange::Create(2, 1, 2, 1)};
  rule.ShowErrorMessage = true;
  rule.ErrorTitle = u"Region";
  rule.Error = u"Pick a region.";
  rule.ErrorStyle = dvesWarning;
  rule.AllowBlank = true;
  Form->Validations().AddRule(rule);
  TValidationRefusal refusal;
  // A warning still counts as a refusal here; only the Style passed back tells it from a stop.
  ASSERT_TRUE(ValidationRefuses(Book, *Form, 2, 1, u"West", refusal));
  EXPECT_EQ(refusal.Title, u"Region");
  EXPECT_EQ(refusal.Message, u"Pick a region.");
  EXPECT_EQ(refusal.Style, dvesWarning);
  // The rule comes back with its source as written, the name and not the range it resolved to.
  EXPECT_EQ(refusal.Rule.Formula1, u"Regions");
  // Blank is not among the items of Regions; it passes because of AllowBlank.
  EXPECT_FALSE(ValidationRefuses(Book, *Form, 2, 1, u"", refusal));
}

TEST_F(ValidationSources, BoundsGivenAsCellsAreThoseCellsValues) {
  Form->SetCellValue(TCellAddress::FromA1(u"E1"), TCellValue::FromNumber(10));
  // Sheet 1 is Lists, so this bound is read across sheets.
  Book.GetSheet(1)->SetCellValue(TCellAddress::FromA1(u"D1"), TCellValue::FromNumber(2.5));
  PutFormula(*Form, u"E2", u"=E1*2", TCellValue::FromNumber(20));
  struct TCase {
    TDataValidationType Type;
    TDataValidationOperator Operator;
    std::u16string Formula1, Formula2;
    std::u16string Accepted, Refused;
  };
  // Both ends are included: with bounds 10 and 20, 20 passes and 21 does not. "eleven char" has 11
  // characters against a limit of 10. In the last case the bounds are 10 and 0, yet 5 passes, so
  // between must work with the larger bound first.
  const std::vector<TCase> cases{
      {dvtWhole, dvoBetween, u"1", u"=$E$1", u"7", u"11"},
      {dvtWhole, dvoBetween, u"$E$1", u"E2", u"20", u"21"},   // a formula cell gives its result
      {dvtDecimal, dvoGreaterEqual, u"Lists!$D$1", u"", u"2.5", u"2.4"},
      {dvtTextLength, dvoLessEqual, u"'Form'!$E$1", u"", u"abc", u"eleven char"},
      {dvtWhole, dvoBetween, u"$E$1", u"$Z$9", u"5", u"11"},  // an empty cell counts as 0
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(U8(c.Formula1 + u" " + c.Formula2));
    TDataValidationRule rule;
    rule.ValidationType = c.Type;
    rule.Operator_ = c.Operator;
    rule.Formula1 = c.Formula1;
    rule.Formula2 = c.Formula2;
    const int32_t row = static_cast<int32_t>(i) + 1;
    rule.Ranges = {TCellRange::Create(3, row, 3, row)};
    Form->Validations().AddRule(rule);
    TValidationRefusal refusal;
    EXPECT_FALSE(ValidationRefuses(Book, *Form, 3, row, c.Accepted, refusal));
    EXPECT_TRUE(ValidationRefuses(Book, *Form, 3, row, c.Refused, refusal));
    EXPECT_EQ(refusal.Rule.Formula1, c.Formula1);
  }
}

TEST_F(ValidationSources, AWholeColumnGivesAtMostTheDropDownLimit) {
  TWorksheet& big = *Book.AddSheet(u"Big");
  for (int32_t r = 1; r <= 40000; ++r)
    big.SetCellValue(TCellAddress::Create(1, r), TCellValue::FromNumber(r));
  AddList(*Form, u"Big!A:A", 1);
  const TItems items = ValidationDropItems(Book, *Form, 1, 1);
  // Must stop the test on failure, since back() on an empty vector is undefined. Row r holds the
  // number r, so a last item of 32767 shows that the items are the first 32767 rows in order.
  ASSERT_EQ(items.size(), MaxValidationListItems);
  EXPECT_EQ(items.back(), u"32767");
}

TEST(ValidationSourcesXlsx, ListsOnAHiddenSheetAndNamesFromAFile) {
  using namespace XlsxTest;
  const std::string form =
      std::string(WorksheetOpen) +
      "<sheetData/><dataValidations count='2'>"
      "<dataValidation type='list' sqref='B2:B100'><formula1>Lists!$A$1:$A$2</formula1></dataValidation>"
      "<dataValidation type='list' sqref='C2:C100'><formula1>Regions</formula1></dataValidation>"
      "</dataValidations></worksheet>";
  const std::string lists = std::string(WorksheetOpen) +
                            "<sheetData><row r='1'><c r='A1' t='inlineStr'><is><t>North</t></is></c></row>"
                            "<row r='2'><c r='A2' t='inlineStr'><is><t>South</t></is></c></row></sheetData>"
                            "</worksheet>";
  TParts parts = Book({{"Form", form}, {"Lists", lists}});
  // The name has to be added before MakeZip packs the parts.
  AddDefinedNames(parts, "<definedName name=\"Regions\">Lists!$A$1:$A$2</definedName>");
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  const TWorksheet& sheet = *book.GetSheet(0);
  // Column B names the range directly and column C goes through the defined name; both must behave
  // the same.
  for (int32_t col : {2, 3}) {
    SCOPED_TRACE(col);
    // Row 50 lies well inside both rule ranges, which start at row 2. The dollar signs keep the
    // source at A1:A2; a relative one would move down 48 rows.
    EXPECT_EQ(ValidationDropItems(book, sheet, col, 50), (TItems{u"North", u"South"}));
    TValidationRefusal refusal;
    EXPECT_FALSE(ValidationRefuses(book, sheet, col, 50, u"South", refusal));
    EXPECT_TRUE(ValidationRefuses(book, sheet, col, 50, u"West", refusal));
  }
}

}  // namespace ValidationSourcesTestFile
