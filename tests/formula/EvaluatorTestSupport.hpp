#pragma once
// A workbook with an evaluator, written and read by A1 texts.

#include <memory>
#include <string>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvTest {

class TEvalBook {
 public:
  TEvalBook() : Eval(&Book) {}

  Quadrivon::TWorksheet* Sheet(int32_t AIndex = 0) { return Book.GetSheet(AIndex); }

  // "=..." is a formula, a text that reads as a number a number, "" clears, anything else text.
  static Quadrivon::TCell MakeCell(const std::string& AInput) {
    using namespace Quadrivon;
    TCell cell;
    double n;
    if (AInput.empty()) return cell;
    if (AInput[0] == '=') cell.Value = TCellValue::FromFormula(U16(AInput));
    else if (TryParseDouble(std::string_view(AInput), n)) cell.Value = TCellValue::FromNumber(n);
    else cell.Value = TCellValue::FromText(U16(AInput));
    return cell;
  }
  void Put(const std::string& ARef, const std::string& AInput, int32_t ASheet = 0) {
    Sheet(ASheet)->SetCell(Quadrivon::TCellAddress::FromA1(U16(ARef)), MakeCell(AInput));
  }
  // Writes and runs the incremental recalculation, as a control does after an edit.
  void Edit(const std::string& ARef, const std::string& AInput, int32_t ASheet = 0) {
    Put(ARef, AInput, ASheet);
    const Quadrivon::TCellAddress a = Quadrivon::TCellAddress::FromA1(U16(ARef));
    Eval.NotifyCellChanged(ASheet, a.Col, a.Row);
  }
  // What the cell shows as a value: a formula's result, a spilled value, else the stored value.
  std::string Get(const std::string& ARef, int32_t ASheet = 0) {
    return U8(Sheet(ASheet)->GetEffectiveValue(Quadrivon::TCellAddress::FromA1(U16(ARef))).ToDisplayString());
  }
  std::string Eval1(const std::string& AFormula, int32_t ASheet = 0) {
    return U8(Eval.Evaluate(U16(AFormula), ASheet).ToDisplayString());
  }

  Quadrivon::TWorkbook Book;
  Quadrivon::TFormulaEvaluator Eval;
};

}  // namespace QdvTest
