#pragma once
// Formulas written before dynamic arrays, in the form this engine gives their values with, and
// back in the plain form files hold them in.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Quadrivon {

class TWorkbook;

// Defined names (upper case, as the workbook keys them) that stand for a block of several cells:
// a program before dynamic arrays took one cell of such a name where one value is wanted.
using TRangeNames = std::unordered_set<std::u16string>;
// Whether a defined name's formula is a reference to several cells ("Sheet1!$A$1:$A$9").
bool IsRangeNameFormula(std::u16string_view AFormula);
// The workbook's defined names (its own and the sheets') that stand for blocks of cells.
TRangeNames WorkbookRangeNames(const TWorkbook& ABook);

// A formula written for implicit intersection (a file's plain formula, not an array formula),
// in the form this engine, which evaluates formulas as arrays, gives the same values: "@"
// before every range where its program took one value (the element of the formula's own row
// or column), before every call that may give several values there (its top-left value), and
// before the whole where an array constant reaches the top. Unchanged where nothing needs it,
// and for a text that does not read as a formula.
// ARangeNames, when given, are the names that stand for blocks of cells.
std::u16string IntersectionForm(std::u16string_view AFormula, const TRangeNames* ARangeNames = nullptr);

// The plain form of a formula for a file that has no dynamic-array mark on it: the formula
// without its "@" when, read with implicit intersection, it means what it means here. False
// where it does not (a range where one value is taken, a call that may give several values in
// another call's argument, a call of a spilling function, "@" inside an argument that takes a
// whole range): such a formula is written as a dynamic-array formula. An array that reaches the
// cell itself (=ROW(A1:A3), =INDEX(A:B,0,1)) is not looked at here: it spills, and the spill
// marks the formula.
bool PlainFileForm(std::u16string_view AFormula, std::u16string& APlain, const TRangeNames* ARangeNames = nullptr);

// The form of a dynamic-array formula for a file: "@" of an operand written as a call of SINGLE
// ("@A1:A3*2" as "SINGLE(A1:A3)*2"), which is how files hold it.
std::u16string SingleCallForm(std::u16string_view AFormula);

// IntersectionForm over the plain formulas of one file, decided once per shape: the formula's
// tokens with references and constants by their kind alone and names kept whole, so a column of
// formulas that differ only in their references is walked once, and formulas naming Region1 and
// Region2 are not taken for one another.
class TIntersectionForms {
 public:
  void Apply(std::u16string& AFormula);
  // The workbook's names of blocks of cells; kept by reference.
  void SetRangeNames(const TRangeNames* ANames) noexcept { FRangeNames = ANames; }
  // Whether the formula holds a bare name (neither a call nor a reference), which may stand for
  // a block of cells. For a reader that meets the names only after the formulas.
  bool MentionsName(std::u16string_view AFormula);

 private:
  std::unordered_map<std::u16string, bool> FChangesByShape;  // whether the shape gets "@"
  const TRangeNames* FRangeNames = nullptr;
};

// PlainFileForm over the formulas of one sheet being saved, decided once per shape (as above).
class TPlainFileForms {
 public:
  bool Apply(std::u16string_view AFormula, std::u16string& APlain);
  // The workbook's names of blocks of cells; kept by reference.
  void SetRangeNames(const TRangeNames* ANames) noexcept { FRangeNames = ANames; }

 private:
  const TRangeNames* FRangeNames = nullptr;
  enum TAnswer : uint8_t { paMarked, paWithoutAt, paAsWritten };
  std::unordered_map<std::u16string, TAnswer> FByShape;
};

}  // namespace Quadrivon
