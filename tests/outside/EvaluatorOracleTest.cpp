// The evaluator against LibreOffice: openpyxl writes a workbook of formulas with no cached
// results (scripts/formula_oracle.py), LibreOffice headless computes it while converting it,
// and every formula we compute after loading the openpyxl file must give LibreOffice's value.
// Left out on purpose: SEQUENCE and FILTER (LibreOffice 7.4 does not know them), SORT (not in
// our function library yet), and formulas where LibreOffice and Excel disagree.
//
// Functions of the extended library that is not built yet give "#NAME?" here; such a cell is
// counted as awaiting, not as a disagreement. Once a function exists its cells must agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"

namespace EvaluatorOracleTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using nlohmann::json;
using QdvTest::U8;

namespace {

// LibreOffice stores 15 significant digits, so numbers agree within 1e-9 relative.
bool SameValue(const json& AExpected, const TCellValue& AActual) {
  const std::string kind = AExpected.at(0).get<std::string>();
  const json& value = AExpected.at(1);
  if (kind == "n") {
    if (AActual.Kind != cvkNumber) return false;
    const double a = value.get<double>(), b = AActual.Number;
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
  }
  if (kind == "b") return AActual.Kind == cvkBoolean && AActual.BooleanValue == value.get<bool>();
  if (kind == "e")
    return AActual.Kind == cvkError && U8(ErrorCodeToString(AActual.ErrorCode)) == value.get<std::string>();
  return AActual.Kind == cvkText && U8(AActual.Text.View()) == value.get<std::string>();
}

const char* const AwaitingFunctions[] = {"SUMSQ(",   "FACT(",  "COMBIN(",  "GCD(",      "LCM(",        "QUOTIENT(",
                                         "MEDIAN(",  "STDEV(", "VAR(",     "LARGE(",    "SMALL(",      "MAXIFS(",
                                         "DATEDIF(", "DAYS(",  "WORKDAY(", "YEARFRAC(", "NETWORKDAYS("};

bool AwaitsFunction(const std::string& AFormula, const TCellValue& AValue) {
  if (AValue.Kind != cvkError || AValue.ErrorCode != ceName) return false;
  return std::any_of(std::begin(AwaitingFunctions), std::end(AwaitingFunctions),
                     [&](const char* AName) { return AFormula.find(AName) != std::string::npos; });
}

std::string Shown(const TCellValue& AValue) {
  if (AValue.Kind == cvkNumber) return testing::PrintToString(AValue.Number);
  return std::to_string(AValue.Kind) + ':' + U8(AValue.ToDisplayString());
}

}  // namespace

TEST(EvaluatorOracle, FormulasComputedByLibreOffice) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl under " << Python << " is missing";
  if (!HaveProgram(Soffice)) GTEST_SKIP() << Soffice << " is missing";
  TTempFolder folder;
  const std::string written = folder / "formulas.xlsx";
  const std::string computedDir = folder / "computed";
  const std::string expectedJson = folder / "expected.json";
  ASSERT_TRUE(RunScript(folder, "formula_oracle.py", {"write", written}));
  ASSERT_TRUE(ConvertWithLibreOffice(folder, written, computedDir));
  ASSERT_TRUE(RunScript(folder, "formula_oracle.py", {"values", computedDir + "/formulas.xlsx", expectedJson}));
  const json expected = ReadJson(expectedJson);

  TWorkbook book;
  TXlsxReader::LoadFromFile(book, written);
  TFormulaEvaluator evaluator(&book);
  evaluator.Reset();
  evaluator.RecalculateAll();

  int32_t compared = 0, agreeing = 0, awaiting = 0;
  std::string disagreements;
  for (const auto& sheet : book.Sheets()) {
    const json& values = expected.at(U8(sheet->Name()));
    sheet->ForEachCell([&](const TCellAddress& AAddress, const TCell& ACell) {
      if (ACell.Value.Kind != cvkFormula) return;
      ++compared;
      const std::string ref = U8(AAddress.ToA1());
      const json want = values.contains(ref) ? values.at(ref) : json::array({"s", ""});
      if (SameValue(want, ACell.CachedValue)) {
        ++agreeing;
        return;
      }
      const std::string formula = U8(ACell.Value.Formula.View());
      if (AwaitsFunction(formula, ACell.CachedValue)) {
        ++awaiting;
        return;
      }
      disagreements += U8(sheet->Name()) + '!' + ref + ' ' + formula + ": LibreOffice " + want.dump() + ", ours " +
                       Shown(ACell.CachedValue) + '\n';
    });
  }
  std::cout << "[ oracle ] " << agreeing << " of " << compared << " formulas agree with LibreOffice; " << awaiting
            << " await functions not built yet\n";
  EXPECT_GE(compared, 100);
  EXPECT_EQ(agreeing + awaiting, compared) << disagreements;
}

}  // namespace EvaluatorOracleTestFile
