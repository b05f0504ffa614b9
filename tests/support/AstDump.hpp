#pragma once
// A compact text form of a formula syntax tree, for tests:
//   numbers, booleans and errors as values (3, TRUE, #VALUE!), strings quoted ("x"),
//   references rebuilt from their numbers (B2, Sheet1!A1:C1048576, Table1[Amount]),
//   operators in prefix form ((+ 1 (* 2 3)), unary (- A1)),
//   calls and bare names as NAME(arg, ...), array constants as {1, 2; 3, 4}.

#include <ostream>
#include <string>

#include "Quadrivon.Formula.Parser.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {
// Lets GoogleTest print node kinds by name.
inline void PrintTo(TAstNodeKind AKind, std::ostream* AOut) {
  static const char* const names[] = {"ankNumber",  "ankString", "ankBool",     "ankError",
                                      "ankCellRef", "ankRange",  "ankSheetRef", "ankTableRef",
                                      "ankUnary",   "ankBinary", "ankFunc",     "ankArrayLit"};
  *AOut << (AKind < std::size(names) ? names[AKind] : "?");
}
}  // namespace Quadrivon

namespace QdvTest {

inline std::string CellText(int32_t ACol, int32_t ARow) {
  return Quadrivon::Utf16ToUtf8(Quadrivon::ColToLetters(ACol)) + std::to_string(ARow);
}

inline std::string DumpAst(Quadrivon::TAstNode ANode) {
  using namespace Quadrivon;
  if (!ANode) return "nil";
  const std::string text = Utf16ToUtf8(ANode.Text());
  const std::string sheet = ANode.SheetName().empty() ? "" : Utf16ToUtf8(ANode.SheetName()) + "!";
  switch (ANode.Kind()) {
    case ankNumber: return DoubleToShortest(ANode.Number());
    case ankString: return "\"" + text + "\"";
    case ankBool: return ANode.BooleanValue() ? "TRUE" : "FALSE";
    case ankError: return Utf16ToUtf8(ErrorCodeToString(ANode.ErrorCode()));
    case ankCellRef: return CellText(ANode.Col(), ANode.Row());
    case ankSheetRef: return sheet + CellText(ANode.Col(), ANode.Row());
    case ankRange: return sheet + CellText(ANode.Col(), ANode.Row()) + ":" + CellText(ANode.Col2(), ANode.Row2());
    case ankTableRef: return text + "[" + Utf16ToUtf8(ANode.ColumnName()) + "]";
    case ankUnary: return "(" + Utf16ToUtf8(ANode.Op()) + " " + DumpAst(ANode.Left()) + ")";
    case ankBinary:
      return "(" + Utf16ToUtf8(ANode.Op()) + " " + DumpAst(ANode.Left()) + " " + DumpAst(ANode.Right()) + ")";
    case ankFunc: {
      std::string out = text + "(";
      for (int32_t i = 0; i < ANode.ArgCount(); ++i) out += (i ? ", " : "") + DumpAst(ANode.Arg(i));
      return out + ")";
    }
    case ankArrayLit: {
      std::string out = "{";
      for (int32_t i = 0; i < ANode.ArgCount(); ++i) {
        if (i > 0) out += i % ANode.Col2() == 0 ? "; " : ", ";
        out += DumpAst(ANode.Arg(i));
      }
      return out + "}";
    }
  }
  return "?";
}

inline std::string DumpFormula(std::u16string_view AFormula) {
  const Quadrivon::TAstTree tree = Quadrivon::TFormulaParser::Parse(AFormula);
  return DumpAst(tree.Root());
}

}  // namespace QdvTest
