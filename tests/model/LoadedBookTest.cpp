// What every reader does to a workbook it has just read: overlapping legacy blocks are settled as
// a brute-force walk settles them, the messages of one kind are grouped, and defined names the
// rule refuses are renamed in every formula that names them, each in its scope.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.LoadedBook.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace LoadedBookTestFile {

// Random blocks on a small sheet, settled, against the walk that keeps a block when no block kept
// before it (in row order of their cells) overlaps it.
TEST(LoadedBook, OverlappingBlocksAreSettledAsABruteForceWalkSettlesThem) {
  std::mt19937 rng(81);
  for (int round = 0; round < 200; ++round) {
    TWorkbook book;
    TWorksheet& sheet = *book.GetSheet(0);
    std::uniform_int_distribution<int32_t> at(1, 30), size(1, 12);
    for (int b = 0; b < 40; ++b) {
      TCell cell = TCell::CreateEmpty();
      cell.Value = TCellValue::FromFormula(u"=1");
      cell.ArrayArea = {size(rng), size(rng)};
      sheet.SetCell(TCellAddress::Create(at(rng), at(rng)), cell);
    }
    std::vector<TCellRange> kept;
    std::set<uint64_t> expected;
    for (const auto& [key, area] : sheet.Cells().ArrayBlocks()) {
      const TCellAddress a = TCellAddress::FromPacked(key);
      const TCellRange block = area.At(a.Col, a.Row);
      bool overlaps = false;
      for (const TCellRange& k : kept) overlaps = overlaps || k.Intersects(block);
      if (overlaps) continue;
      kept.push_back(block);
      expected.insert(key);
    }
    std::vector<std::string> messages;
    SettleLoadedArrayBlocks(book, &messages);
    std::set<uint64_t> settled;
    for (const auto& [key, area] : sheet.Cells().ArrayBlocks()) settled.insert(key);
    ASSERT_EQ(settled, expected) << "round " << round;
  }
}


// Only names are renamed, each where it stands; the sheet it is qualified with stays as written.
TEST(LoadedBook, NamesInAFormulaAreRenamedByTheirTokens) {
  const std::u16string areas = u"Areas";
  // "Regions" becomes "Areas" unqualified and on Sheet2; other sheets know no such name.
  const TDefinedNameRenamer renamer = [&](std::u16string_view ASheet, std::u16string_view AName) {
    const bool known = ASheet.empty() || ASheet == u"Sheet2" || ASheet == u"My Sheet";
    return known && TWorkbook::NormalizeName(AName) == u"REGIONS" ? &areas : nullptr;
  };
  struct TCase {
    const char16_t* Formula;
    const char16_t* Expected;  // null: unchanged
  } cases[] = {
      {u"=Regions", u"=Areas"},
      {u"=regions+1", u"=Areas+1"},
      {u"=SUM( Regions )*COUNT(Regions)", u"=SUM( Areas )*COUNT(Areas)"},
      {u"A1>Regions", u"A1>Areas"},  // without "="
      {u"=Sheet2!Regions", u"=Sheet2!Areas"},
      {u"='My Sheet'!Regions", u"='My Sheet'!Areas"},
      {u"=RegionsX+XRegions+Regions.Two", nullptr},  // longer names
      {u"=\"Regions\"&Regions", u"=\"Regions\"&Areas"},
      {u"=Regions[Col]+Regions(1)", nullptr},  // a table and a call
      {u"=Other!Regions", nullptr},             // a sheet that knows no such name
      {u"=[1]!Regions+'[Book.xlsx]Sheet2'!Regions", nullptr},
  };
  for (const TCase& c : cases) {
    bool changed = true;
    const std::u16string result = RenameNamesInFormula(c.Formula, renamer, changed);
    EXPECT_EQ(QdvTest::U8(result), QdvTest::U8(c.Expected ? c.Expected : c.Formula)) << QdvTest::U8(c.Formula);
    EXPECT_EQ(changed, c.Expected != nullptr) << QdvTest::U8(c.Formula);
  }
}

// Where a formula of a sheet stands besides its cells.
enum TFormulaPlace : uint8_t { fpCell, fpValidationList, fpValidationCustom, fpValidationUpper, fpCfBetween, fpCfExpression, fpChart };

void PlaceFormula(TWorksheet& ASheet, TFormulaPlace APlace, const std::u16string& AFormula) {
  TDataValidationRule validation;
  validation.Ranges = {TCellRange::FromA1(u"A1:A9")};
  TConditionalFormatRule cf;
  cf.Ranges = {TCellRange::FromA1(u"B1:B9")};
  switch (APlace) {
    case fpCell: ASheet.SetCellValue(TCellAddress::FromA1(u"C1"), TCellValue::FromFormula(AFormula)); return;
    case fpValidationList:
    case fpValidationCustom:
    case fpValidationUpper:
      validation.ValidationType =
          APlace == fpValidationList ? dvtList : APlace == fpValidationCustom ? dvtCustom : dvtWhole;
      (APlace == fpValidationUpper ? validation.Formula2 : validation.Formula1) = AFormula;
      if (APlace == fpValidationUpper) validation.Formula1 = u"1";
      ASheet.Validations().AddRule(validation);
      return;
    case fpCfBetween:
      cf.Operator_ = cfoBetween;
      cf.Formula1 = cf.Formula2 = AFormula;
      ASheet.ConditionalFormats().AddRule(cf);
      return;
    case fpCfExpression:
      cf.OtherType = u"expression";
      cf.OtherContent = u"<formula>" + AFormula + u"</formula>";
      ASheet.ConditionalFormats().AddRule(cf);
      return;
    case fpChart: {
      auto chart = std::make_unique<TSheetDrawing>();
      chart->Kind = sdkChart;
      TSheetChartSeries series;
      series.ValuesFormula = AFormula;
      chart->SetSeries({series});
      ASheet.Drawings().Add(std::move(chart));
      return;
    }
  }
}

std::u16string FormulaAt(const TWorksheet& ASheet, TFormulaPlace APlace) {
  switch (APlace) {
    case fpCell: return std::u16string(ASheet.GetCell(TCellAddress::FromA1(u"C1")).Value.Formula.View());
    case fpValidationList:
    case fpValidationCustom: return ASheet.Validations().GetRule(0).Formula1;
    case fpValidationUpper: return ASheet.Validations().GetRule(0).Formula2;
    case fpCfBetween: {
      const TConditionalFormatRule& rule = ASheet.ConditionalFormats().Rules()[0];
      return rule.Formula1 == rule.Formula2 ? rule.Formula1 : rule.Formula1 + u" | " + rule.Formula2;
    }
    case fpCfExpression: return ASheet.ConditionalFormats().Rules()[0].OtherContent;
    case fpChart: return ASheet.Drawings().GetItem(0)->Series()[0].ValuesFormula;
  }
  return {};
}

// A workbook with the global names "R1C1" (refused: it reads as a reference), "R1C1X" and "_R2C2",
// and Sheet2's own "R1C1" (shadowing the global one) and "R2C2" (refused). Every formula follows
// the renames wherever it stands, each name in its scope.
TEST(LoadedBook, RefusedNamesAreRenamedInValidationsConditionalFormatsAndChartsOfTheirScope) {
  struct TCase {
    int32_t Sheet;
    TFormulaPlace Place;
    const char16_t* Formula;
    const char16_t* Expected;
  } cases[] = {
      {0, fpCell, u"=R1C1+R1C1X", u"=_R1C1+R1C1X"},
      {0, fpValidationList, u"=R1C1", u"=_R1C1"},
      // A list's source as the file formats write it, without "=": the name alone, or in a call.
      {0, fpValidationList, u"R1C1", u"_R1C1"},
      {0, fpValidationList, u"OFFSET(R1C1,0,0,3,1)", u"OFFSET(_R1C1,0,0,3,1)"},
      // Literal lists keep their items.
      {0, fpValidationList, u"\"R1C1\"", nullptr},
      {0, fpValidationList, u"Yes,R1C1", nullptr},
      {0, fpValidationCustom, u"A1>R1C1", u"A1>_R1C1"},
      {0, fpValidationUpper, u"=R1C1*2", u"=_R1C1*2"},
      {0, fpCfBetween, u"=R1C1", u"=_R1C1"},
      {0, fpCfExpression, u"A1&gt;R1C1", u"<formula>A1&gt;_R1C1</formula>"},
      {0, fpChart, u"Sheet2!R2C2", u"Sheet2!_R2C2_2"},
      {1, fpChart, u"Sheet1!R1C1", u"Sheet1!_R1C1"},
      // A longer name and a text keep their old name's letters.
      {0, fpValidationCustom, u"R1C1X>LEN(\"R1C1\")", nullptr},
      {1, fpCfExpression, u"LEN(&quot;R1C1&quot;)&gt;R1C1X", nullptr},
      // Sheet2's own names: R2C2 is no name on Sheet1, and becomes "_R2C2_2" on Sheet2, since
      // "_R2C2" names the workbook's, which its formulas keep reading.
      {0, fpCfBetween, u"=R2C2", nullptr},
      {1, fpCfBetween, u"=R2C2+_R2C2", u"=_R2C2_2+_R2C2"},
      {1, fpValidationList, u"=R1C1", u"=_R1C1"},
      {1, fpCell, u"=R2C2", u"=_R2C2_2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QdvTest::U8(c.Formula) + " on sheet " + std::to_string(c.Sheet) + " at " + std::to_string(c.Place));
    TWorkbook book;
    book.AddSheet(u"Sheet2");
    book.SetNamedFormula(u"R1C1", u"=Sheet1!$A$1");
    book.SetNamedFormula(u"R1C1X", u"=Sheet1!$A$2");
    book.SetNamedFormula(u"_R2C2", u"=Sheet1!$A$3");
    book.SetLocalName(1, u"R1C1", u"=Sheet2!$A$1");
    book.SetLocalName(1, u"R2C2", u"=Sheet2!$A$2");
    PlaceFormula(*book.GetSheet(c.Sheet), c.Place, c.Formula);
    std::vector<std::string> messages;
    SettleLoadedDefinedNames(book, &messages);
    EXPECT_EQ(messages.size(), 3u);
    std::u16string formula;
    EXPECT_TRUE(book.FindNamedFormula(u"_R1C1", formula));
    EXPECT_TRUE(book.FindNamedFormula(u"_R2C2", formula));
    EXPECT_FALSE(book.FindNamedFormula(u"R1C1", formula));
    const std::map<std::u16string, TLocalDefinedName>& own = book.GetSheet(1)->LocalNames();
    EXPECT_EQ(own.size(), 2u);
    EXPECT_TRUE(own.count(u"_R1C1") && own.count(u"_R2C2_2"));
    const std::u16string expected = c.Expected ? std::u16string(c.Expected)
                                    : c.Place == fpCfExpression ? u"<formula>" + std::u16string(c.Formula) + u"</formula>"
                                                                : std::u16string(c.Formula);
    EXPECT_EQ(QdvTest::U8(FormulaAt(*book.GetSheet(c.Sheet), c.Place)), QdvTest::U8(expected));
  }
}

}  // namespace LoadedBookTestFile
