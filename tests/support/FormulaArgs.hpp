#pragma once

#include <algorithm>
#include <cmath>
// Argument records for driving built-in functions without the evaluator: scalars, blocks
// written as rows, and ranges over a real worksheet.
//
//   TFnSheet s;                       // one sheet "Sheet1" in a workbook
//   s.Set("A1", 1.0); s.Set("A2", "x");
//   EXPECT_EQ(s.Call("SUM", {s.Range("A1:A3"), Num(2)}), V(3.0));

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvTest {

using Quadrivon::TCellValue;
using Quadrivon::TFormulaArg;

// Values.
inline TCellValue V(double AValue) { return TCellValue::FromNumber(AValue); }
inline TCellValue V(int AValue) { return TCellValue::FromNumber(AValue); }
inline TCellValue V(const char* AUtf8) { return TCellValue::FromText(U16(AUtf8)); }
inline TCellValue V(bool AValue) { return TCellValue::FromBoolean(AValue); }
inline TCellValue Err(Quadrivon::TCellErrorCode ACode) { return TCellValue::FromError(ACode); }
inline TCellValue Blank() { return TCellValue(); }

// Scalar arguments.
inline TFormulaArg Arg(const TCellValue& AValue) { return TFormulaArg::FromScalar(AValue); }
inline TFormulaArg Num(double AValue) { return Arg(V(AValue)); }
inline TFormulaArg Str(const char* AUtf8) { return Arg(V(AUtf8)); }
inline TFormulaArg Bool(bool AValue) { return Arg(V(AValue)); }
inline TFormulaArg ErrArg(Quadrivon::TCellErrorCode ACode) { return Arg(Err(ACode)); }
inline TFormulaArg None() { return Arg(Blank()); }

// A block without origin (an array constant), given row by row: Block({{1, 2}, {3, 4}}).
inline TFormulaArg Block(std::initializer_list<std::initializer_list<TCellValue>> ARows) {
  std::vector<TCellValue> cells;
  int32_t rows = 0, cols = 0;
  for (const auto& row : ARows) {
    cols = static_cast<int32_t>(row.size());
    cells.insert(cells.end(), row.begin(), row.end());
    ++rows;
  }
  return TFormulaArg::FromRange(std::move(cells), rows, cols);
}
// A one-column block.
inline TFormulaArg Column(std::initializer_list<TCellValue> AValues) {
  return TFormulaArg::FromRange(std::vector<TCellValue>(AValues), static_cast<int32_t>(AValues.size()), 1);
}

// A workbook with one sheet to read ranges from, and calls evaluated "in" a cell of it.
class TFnSheet {
 public:
  TFnSheet() : FSheet(FBook.AddSheet(u"Sheet1")) {
    FContext.Sheet = FSheet;
    FContext.SheetIndex = 0;
    FContext.Workbook = &FBook;
    FContext.StyleSheet = &FBook.StyleSheet();
  }

  Quadrivon::TWorksheet& Sheet() { return *FSheet; }
  Quadrivon::TFormulaContext& Context() { return FContext; }

  void Set(std::string_view AA1, const TCellValue& AValue) {
    Quadrivon::TCell cell;
    cell.Value = AValue;
    FSheet->SetCell(Quadrivon::TCellAddress::FromA1(U16(AA1)), cell);
  }
  // A formula cell whose cached result is AResult.
  void SetFormula(std::string_view AA1, std::string_view AFormula, const TCellValue& AResult) {
    Quadrivon::TCell cell;
    cell.Value = TCellValue::FromFormula(U16(AFormula));
    cell.SetCachedResult(AResult);
    FSheet->SetCell(Quadrivon::TCellAddress::FromA1(U16(AA1)), cell);
  }
  // Values row by row from the top-left cell; Blank() leaves a cell empty.
  void Fill(std::string_view ATopLeft, std::initializer_list<std::initializer_list<TCellValue>> ARows) {
    const Quadrivon::TCellAddress origin = Quadrivon::TCellAddress::FromA1(U16(ATopLeft));
    int32_t r = 0;
    for (const auto& row : ARows) {
      int32_t c = 0;
      for (const TCellValue& v : row) {
        Quadrivon::TCell cell;
        cell.Value = v;
        FSheet->SetCell(Quadrivon::TCellAddress::Create(origin.Col + c, origin.Row + r), cell);
        ++c;
      }
      ++r;
    }
  }
  // A view of the range ("A1:B3", or one cell "C2").
  TFormulaArg Range(std::string_view AA1) const {
    const std::u16string text = U16(AA1);
    Quadrivon::TCellRange range;
    if (text.find(u':') == std::u16string::npos) {
      const auto a = Quadrivon::TCellAddress::FromA1(text);
      range = Quadrivon::TCellRange::Create(a.Col, a.Row, a.Col, a.Row);
    } else {
      range = Quadrivon::TCellRange::FromA1(text);
    }
    return TFormulaArg::FromSheetRange(*FSheet, 0, range);
  }
  // Evaluates in the cell given by EvalAt (none by default).
  void EvalAt(std::string_view AA1) {
    const auto a = Quadrivon::TCellAddress::FromA1(U16(AA1));
    FContext.EvalCol = a.Col;
    FContext.EvalRow = a.Row;
  }
  TCellValue Call(std::string_view AName, std::vector<TFormulaArg> AArgs) const {
    return Quadrivon::EvaluateFunction(U16(AName), AArgs, FContext);
  }

 private:
  Quadrivon::TWorkbook FBook;
  Quadrivon::TWorksheet* FSheet;
  Quadrivon::TFormulaContext FContext;
};

// A call without a sheet.
inline TCellValue Call(std::string_view AName, std::vector<TFormulaArg> AArgs) {
  const Quadrivon::TFormulaContext context;
  return Quadrivon::EvaluateFunction(U16(AName), AArgs, context);
}

// One call of a table of cases and the value it must give.
struct TCallCase {
  const char* Name;
  std::vector<TFormulaArg> Args;
  TCellValue Expected;
};

// Every case called without a sheet; two numbers agree within ARelative of the larger of 1 and the
// expected value (0: exactly).
inline void ExpectCalls(const std::vector<TCallCase>& ACases, double ARelative = 0.0) {
  for (std::size_t i = 0; i < ACases.size(); ++i) {
    const TCellValue got = Call(ACases[i].Name, ACases[i].Args), want = ACases[i].Expected;
    if (ARelative > 0.0 && got.Kind == Quadrivon::cvkNumber && want.Kind == Quadrivon::cvkNumber)
      EXPECT_NEAR(got.Number, want.Number, ARelative * std::max(1.0, std::fabs(want.Number)))
          << ACases[i].Name << " case " << i;
    else EXPECT_EQ(got, want) << ACases[i].Name << " case " << i;
  }
}

}  // namespace QdvTest

namespace Quadrivon {
// Readable values in failure messages.
inline void PrintTo(const TCellValue& AValue, std::ostream* AOut) {
  static const char* kinds[] = {"empty", "text", "number", "bool", "error", "formula"};
  *AOut << kinds[AValue.Kind] << "(" << Utf16ToUtf8(AValue.ToDisplayString()) << ")";
}
}  // namespace Quadrivon
