/*
 * Gives the web tests a reader for fixture files and a small workbook harness for formulas that
 * fetch. The harness sets the workbook's web access options on construction, before a test can
 * store a formula. Formulas then go in by A1 reference on the first sheet and come back as display
 * text or as a cell value, or are evaluated without a cell.
 */
#pragma once
// A workbook with an evaluator whose web rules reach the test's loopback server.

#include <fstream>
#include <iterator>
#include <string>

#include "LoopbackHttpServer.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvTest {

// A file that cannot be opened gives an empty string and no error.
inline std::string ReadWebFixture(const std::string& AName) {
  std::ifstream in(std::string(QDV_TEST_DATA_DIR) + "/web/" + AName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TWebBook {
 public:
  explicit TWebBook(bool AAllowLoopback = true) : Eval(&Book) {
    Quadrivon::TWebAccessOptions options;
    options.AllowLoopback = AAllowLoopback;
    Book.SetWebAccess(options);
  }
  void Put(const std::string& ARef, const std::string& AFormula) {
    Quadrivon::TCell cell;
    cell.Value = Quadrivon::TCellValue::FromFormula(U16(AFormula));
    Book.GetSheet(0)->SetCell(Quadrivon::TCellAddress::FromA1(U16(ARef)), cell);
  }
  std::string Get(const std::string& ARef) {
    return U8(Book.GetSheet(0)->GetEffectiveValue(Quadrivon::TCellAddress::FromA1(U16(ARef))).ToDisplayString());
  }
  Quadrivon::TCellValue Value(const std::string& ARef) {
    return Book.GetSheet(0)->GetEffectiveValue(Quadrivon::TCellAddress::FromA1(U16(ARef)));
  }
  // A formula's value on the scalar path (no cell, no spill).
  std::string Eval1(const std::string& AFormula) { return U8(Eval.Evaluate(U16(AFormula), 0).ToDisplayString()); }

  // Book must stay declared before Eval, which is built with its address and is destroyed first.
  Quadrivon::TWorkbook Book;
  Quadrivon::TFormulaEvaluator Eval;
};

}  // namespace QdvTest
