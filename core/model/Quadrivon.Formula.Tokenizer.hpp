#pragma once
// The one lexer of formula text: turns a cell formula into tokens (references, ranges,
// sheet names, structured table references, names, numbers, strings, operators). It never
// raises; whatever it cannot read becomes an ftError token and the caller decides.
//
// Every token records the span of the formula it consumed (StartIndex, Length, counted in
// the text given to SetFormula, a leading "=" included), so a caller can copy the text
// between and around tokens exactly as written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

enum TFormulaTokenKind : uint8_t {
  ftEnd = 0,
  ftNumber = 1,
  ftString = 2,
  ftBoolean = 3,
  ftError = 4,
  ftCellRef = 5,   // A1 reference without a sheet
  ftRangeRef = 6,  // A1:B2, A:C, $2:$5, 2:5, with or without a sheet
  ftFunction = 7,  // a name followed by "(", and every other bare name
  ftOperator = 8,
  ftLParen = 9,
  ftRParen = 10,
  ftComma = 11,
  ftColon = 12,     // ":" that is not part of a range
  ftSheetRef = 13,  // sheet-qualified single cell
  ftTableRef = 14,  // structured reference
  ftLBrace = 15,
  ftRBrace = 16,
  ftSemicolon = 17
};

// A token that may begin the right operand of the intersection operator (white space after a
// reference): a reference, a name or call, or a parenthesis that may give one.
constexpr bool MayBeginIntersectionOperand(TFormulaTokenKind AKind) noexcept {
  switch (AKind) {
    case ftCellRef:
    case ftRangeRef:
    case ftSheetRef:
    case ftTableRef:
    case ftFunction:
    case ftLParen: return true;
    default: return false;
  }
}

struct TFormulaToken {
  TFormulaTokenKind Kind = ftEnd;
  // Per kind: the number or string as written/unescaped, the reference (sheet unquoted, "!"
  // as separator, ":" without spaces), the function or name in upper case, the table name.
  std::u16string Text;
  double Number = 0.0;  // value of ftNumber; 1 or 0 for ftBoolean
  int32_t Col = 0;      // cell, or first column/row of a range
  int32_t Row = 0;
  int32_t Col2 = 0;  // last column/row of a range as written (not ordered)
  int32_t Row2 = 0;
  std::u16string SheetName;  // unquoted
  // The column of a single-part structured reference. For a reference of several bracketed
  // parts (Table1[[#Headers],[Qty]]) the text between the outer brackets, as written.
  std::u16string ColumnName;
  int32_t StartIndex = 0;
  int32_t Length = 0;
};

class TFormulaTokenizer : public TObject {
 public:
  void SetFormula(std::u16string_view AFormula);
  TFormulaToken NextToken();

 private:
  char16_t Peek() const noexcept { return FPos < FInput.size() ? FInput[FPos] : u'\0'; }
  char16_t PeekAt(std::size_t N) const noexcept { return FPos + N < FInput.size() ? FInput[FPos + N] : u'\0'; }
  char16_t NextChar() noexcept { return FPos < FInput.size() ? FInput[FPos++] : u'\0'; }
  bool AtEnd() const noexcept { return FPos >= FInput.size(); }
  bool SkipSpaces() noexcept;
  void ReadNumber(TFormulaToken& AToken);
  bool TryReadRowRange(std::u16string_view AFirst, TFormulaToken& AToken);
  std::u16string ReadQuotedSheetName();
  std::u16string_view ReadRun(bool (*AInClass)(char16_t)) noexcept;
  void ReadCellOrIdentOrFunc(TFormulaToken& AToken);
  bool TryReadDottedFunction(std::u16string_view AFirst, TFormulaToken& AToken);
  bool TryReadUnqualifiedRange(std::u16string_view AFirst, TFormulaToken& AToken);
  bool PointFormFollows() const noexcept;
  bool ReadEmptyBrackets() noexcept;
  void ReadSheetQualified(const std::u16string& ASheet, std::u16string_view AWord, TFormulaToken& AToken);
  bool ReadBracketedColumn(TFormulaToken& AToken);
  bool TryReadMultiPartBrackets(TFormulaToken& AToken);
  void ReadSymbol(char16_t C, TFormulaToken& AToken);
  void AnnotateSpan(TFormulaToken& AToken) const noexcept;

  std::u16string FInput;      // the formula without its leading "="
  std::size_t FPos = 0;       // 0-based index of the next unread character of FInput
  int32_t FEqualsOffset = 0;  // 1 when a leading "=" was removed
  std::size_t FTokenStart = 0;
  // End of the last dotted chain (a.b.c) that was not followed by "(": a later token that
  // starts inside the same chain cannot be a dotted function either, which keeps a long
  // run of dotted names linear.
  std::size_t FDottedChainStart = 0;
  std::size_t FDottedChainEnd = 0;
};

std::vector<TFormulaToken> TokenizeFormula(std::u16string_view AFormula);

// Reference words, shared with the rewriting of references.
// One to three letters then digits, "$" signs anywhere ignored.
bool LooksLikeCellRef(std::u16string_view AText) noexcept;
// Column and row of a cell reference word within the sheet's limits; false (and 0, 0) otherwise.
bool ParseCellRefText(std::u16string_view AText, int32_t& ACol, int32_t& ARow) noexcept;
// The column of a whole-column word ("C", "$C"), 0 when it is none.
int32_t WholeColumnOf(std::u16string_view AText) noexcept;
// The row of a whole-row word ("5", "$5"), 0 when it is none.
int32_t WholeRowOf(std::u16string_view AText) noexcept;

}  // namespace Quadrivon
