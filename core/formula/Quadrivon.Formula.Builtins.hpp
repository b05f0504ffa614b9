#pragma once
// What every built-in function shares: the argument record and the evaluation context, value
// coercions, the criteria matcher, canonical function names, the list of spilling names, and the
// first function dispatcher EvaluateFunction.
//
// A block argument read from a sheet is a view: the sheet, its index and a rectangle. Functions
// read such a block in place through CellAt and the ForEach visitors, which visit only the
// cells the sheet stores, so SUM(A:A) costs what the column holds, not a million copies. Only
// Cells() copies every cell of the rectangle, each time it is asked.
//
// An argument changes nothing inside itself once made: its const members read only, so the
// threads that compute a wave may hand arguments and results to each other.
//
// Nothing here raises for bad input: failures are error values.

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Formula.Budget.hpp"
#include "Quadrivon.Formula.Lambda.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TWorksheet;
class TWorkbook;
class TQuadrivonStyleSheet;
class TQuadrivonRtdHub;
class TRangeQueryCache;
class TEvalContext;

// A visitor of block cells: (0-based row, 0-based column, value) -> false stops the walk.
// A non-owning callable reference, so that the walk over a million cells costs one indirect call
// per cell and no allocation.
class TCellVisitor {
 public:
  template <class F>
  TCellVisitor(F&& AFunc) noexcept  // NOLINT: implicit by design
      : FCtx(const_cast<void*>(static_cast<const void*>(&AFunc))),
        FCall([](void* ACtx, int32_t ARow, int32_t ACol, const TCellValue& AValue) -> bool {
          return (*static_cast<std::remove_reference_t<F>*>(ACtx))(ARow, ACol, AValue);
        }) {}
  bool operator()(int32_t ARow, int32_t ACol, const TCellValue& AValue) const {
    return FCall(FCtx, ARow, ACol, AValue);
  }

 private:
  void* FCtx;
  bool (*FCall)(void*, int32_t, int32_t, const TCellValue&);
};

// A cell of a view that reads otherwise than its sheet shows it, by packed address.
struct TCellOverride {
  uint64_t Key = 0;
  TCellValue Value;
};

struct TFormulaArg {
  bool IsRange = false;
  bool IsLambda = false;
  TCellValue Scalar;  // empty for blocks and lambdas
  int32_t RowCount = 0;
  int32_t ColCount = 0;
  int32_t OriginCol = 0;  // 1-based top-left cell on its sheet, when known
  int32_t OriginRow = 0;
  int32_t OriginSheetIndex = -1;  // -1 when the block has no origin
  bool HasOrigin = false;
  std::shared_ptr<ILambdaClosure> Lambda;
  bool AsTable = false;  // spill the value as a sheet table
  bool AsTableHasHeader = false;
  bool SheetSpan = false;  // the cells of a span of sheets ("Jan:Mar!B2"), stacked
  // A whole-column or whole-row reference is read only as far as the sheet is used; these keep
  // the reference's own extent (0: the block is the whole reference). Cells past the block are empty.
  int32_t FullRowCount = 0;
  int32_t FullColCount = 0;

  static TFormulaArg FromScalar(const TCellValue& AValue);
  static TFormulaArg FromScalar(TCellValue&& AValue) noexcept;
  // A block of ARows x ACols values, row by row; no origin.
  static TFormulaArg FromRange(std::vector<TCellValue> ACells, int32_t ARows, int32_t ACols);
  static TFormulaArg FromLambda(std::shared_ptr<ILambdaClosure> AClosure);
  // A view of the sheet's cells in ARange (normalized; cut at the sheet's last row and column),
  // origin set. The sheet must outlive the argument. Cells read as the sheet's effective values:
  // a formula's cached result, a spilled value, else the stored value.
  static TFormulaArg FromSheetRange(const TWorksheet& ASheet, int32_t ASheetIndex, const TCellRange& ARange);
  // The same view with a few cells reading as given (AOverrides, keys ascending): the formulas
  // being computed while the view is read, which read as "#CIRC!".
  static TFormulaArg FromSheetRange(const TWorksheet& ASheet, int32_t ASheetIndex, const TCellRange& ARange,
                                    std::vector<TCellOverride> AOverrides);

  // A copy of the block's values row by row (none for a scalar or a lambda); for a view, every
  // cell of the rectangle read from its sheet: prefer CellAt and the visitors, which read in place.
  // A view of more than 2^24 cells raises ETooManyCells.
  std::vector<TCellValue> Cells() const;
  // RowCount x ColCount for a block, 0 otherwise.
  int64_t CellCount() const noexcept;
  // The rows, columns and cells of the reference the block was read from (see FullRowCount).
  int32_t ReferenceRows() const noexcept { return FullRowCount > 0 ? FullRowCount : RowCount; }
  int32_t ReferenceCols() const noexcept { return FullColCount > 0 ? FullColCount : ColCount; }
  int64_t ReferenceCellCount() const noexcept {
    return IsRange ? static_cast<int64_t>(ReferenceRows()) * ReferenceCols() : 0;
  }
  // True for a block that reads its sheet in place.
  bool IsView() const noexcept;
  // The sheet a view reads; null for anything else.
  const TWorksheet* ViewSheet() const noexcept;
  // A view's cells that read otherwise than the sheet shows them (see FromSheetRange).
  std::span<const TCellOverride> OverriddenCells() const noexcept;
  // The same view with the stored cells AOverrides names (keys ascending) reading as given there,
  // before any the view had; anything else is returned as it is.
  TFormulaArg WithOverriddenCells(std::vector<TCellOverride> AOverrides) const;

  // The scalar; a block's first cell (empty without cells).
  TCellValue First() const;
  // 0-based. A scalar argument gives its scalar at any position; a block its cell, or "#REF!"
  // outside it. Within one call of a built-in function, reading more than 2^20 cells so from
  // views of more than 2^27 cells (a walk over a block as large as the sheet) raises ETooManyCells.
  TCellValue CellAt(int32_t ARow, int32_t ACol) const;
  // The cell at a row-major index of the block; "#REF!" outside it.
  TCellValue CellAtIndex(int64_t AIndex) const;
  // The ARows x ACols part of a block from (ARow, ACol), 0-based, cut to the block; a view stays
  // a view (origin moved along). A scalar argument gives itself.
  TFormulaArg Slice(int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols) const;

  // Every cell of a block (a scalar argument: its scalar as one cell), empty ones included, row by
  // row. False when the visitor stopped the walk. A view of more than 2^27 cells (a block over the
  // whole sheet) raises ETooManyCells before the first.
  bool ForEachCell(TCellVisitor AVisit) const;
  // Only the non-empty cells, in the same order; for a view, only what the sheet stores. A legacy
  // block's repeated values are given cell by cell, no more than 2^24 of them (see WalkSheetValues).
  bool ForEachNonEmpty(TCellVisitor AVisit) const;

 private:
  struct TBlock;
  // The cells of a block in memory, shared by copies and never changed once made, so copies may
  // go to other threads. A view reads its sheet in place and has none; nor have scalars and lambdas.
  std::shared_ptr<const TBlock> FBlock;
  const TWorksheet* FViewSheet = nullptr;
  std::shared_ptr<const std::vector<TCellOverride>> FOverrides;  // of a view, when any
};

// Calls a function value that a function received as an argument: a LAMBDA, or a built-in
// function passed by its name. The evaluator lends one to the functions it calls.
class IFormulaInvoker {
 public:
  virtual ~IFormulaInvoker() = default;
  // The function's result for the arguments (an array or one value); "#VALUE!" for an argument
  // that is no function or gets more arguments than it has parameters.
  virtual TFormulaArg Invoke(const TFormulaArg& AFunction, std::span<const TFormulaArg> AArgs) = 0;
};

struct TFormulaContext {
  TWorksheet* Sheet = nullptr;  // the sheet being evaluated
  int32_t SheetIndex = -1;
  const TQuadrivonStyleSheet* StyleSheet = nullptr;
  TWorkbook* Workbook = nullptr;
  int32_t EvalCol = 0;  // the cell whose formula is evaluated; below 1 when there is none
  int32_t EvalRow = 0;
  TQuadrivonRtdHub* RtdHub = nullptr;
  // Indexes of ranges that many formulas scan; null where nothing is kept between calls.
  TRangeQueryCache* RangeCache = nullptr;
  // Calls function values (LAMBDA arguments); null outside the evaluator, where functions that
  // need one answer "#VALUE!".
  IFormulaInvoker* Invoker = nullptr;
  // The evaluating thread's own state (its random numbers); null outside the evaluator, where the
  // dispatcher lends each call a context of its own.
  TEvalContext* Eval = nullptr;

  // The workbook's date system (the 1900 system without a workbook): date functions count their
  // serials in it, and text read as a date gives a serial of it.
  TDateSystem DateSystem() const noexcept;
  // The sheet a block argument came from: a view's own sheet, else the workbook's sheet at the
  // block's origin index (or Sheet for its own index); null without an origin.
  const TWorksheet* SourceSheet(const TFormulaArg& AArg) const noexcept;
};

// ---- shared routines ----

// Text: non-empty is True, except the texts "FALSE" (False) and "TRUE" (True), ignoring case. A
// number is True when not 0 (NaN included); a boolean is itself; empty, errors and formulas False.
bool IsTruthy(const TCellValue& AValue) noexcept;
// The logical value where a function expects one: booleans, numbers (not 0), empty (False), and
// the texts "TRUE"/"FALSE" ignoring case. Other text fails (the caller answers "#VALUE!"), and so
// does an error (the caller passes it on).
bool TryValueToLogical(const TCellValue& AValue, bool& AResult) noexcept;
// A number that is not finite (an overflow, a NaN) becomes #NUM!, as every result does before it
// reaches a cell; any other value stands.
inline TCellValue FiniteOrNum(const TCellValue& AValue) {
  if (AValue.Kind == cvkNumber && !std::isfinite(AValue.Number)) return TCellValue::FromError(ceNum);
  return AValue;
}
inline TCellValue FiniteOrNum(double AValue) noexcept {
  return std::isfinite(AValue) ? TCellValue::FromNumber(AValue) : TCellValue::FromError(ceNum);
}
// Empty is 0; a number itself; a boolean 1 or 0; a text as users type numbers (TryTextToNumber,
// dates as serials of ADates). Errors and anything else fail with 0.
bool TryValueToNumber(const TCellValue& AValue, double& AResult, TDateSystem ADates) noexcept;
// A text typed as a number under the current regional settings: blanks around it, a sign,
// a currency sign "$", thousands separators, the decimal separator, an exponent, a trailing "%"
// (divides by 100); or a date, a time of day, or a date and time (their serial in ADates).
bool TryTextToNumber(std::u16string_view AText, double& AResult, TDateSystem ADates) noexcept;
// The same for callers with no workbook at hand: dates as serials of the 1900 system. Formulas
// always pass their workbook's system.
inline bool TryTextToNumber(std::u16string_view AText, double& AResult) noexcept {
  return TryTextToNumber(AText, AResult, ds1900);
}
// TryValueToNumber of the argument's First.
bool TryArgNumber(const TFormulaArg& AArg, double& AResult, TDateSystem ADates) noexcept;
// A block unchanged; a scalar as a 1 x 1 block without origin.
TFormulaArg AsRangeArg(const TFormulaArg& AArg);
// Every cell of each block (row by row) and the scalar of each other argument (a lambda gives an
// empty value), in argument order. Copies: functions over large ranges use the visitors.
std::vector<TCellValue> FlattenArgs(std::span<const TFormulaArg> AArgs);

// Text equality as functions compare values: ignoring case for all letters.
bool SameTextIgnoringCase(std::u16string_view A, std::u16string_view B);

// A criterion of the *IF and *IFS functions, parsed once for many cells, matching as mainstream
// spreadsheet programs do. Operators "=", "<>", "<", ">", "<=", ">=" before an operand; the operand
// is a number (a text that reads as one), a logical ("TRUE"/"FALSE" in any case), an error
// ("#N/A"...), nothing, or a text with the wildcards "*", "?" and "~" (escape) in "=" and "<>".
// - A number equals number cells of that value and texts that read as it; "<>" holds for every cell
//   that is not such a number; comparisons look at number cells only. Logicals never equal numbers.
// - Logicals, errors and texts match cells of their own kind (texts ignoring case, compared as
//   texts); "<>" holds for every other cell, empty ones included.
// - A criterion that is an empty cell is the number 0; the empty text matches empty cells and empty
//   texts, "=" alone empty cells only, "<>" alone every cell that is not empty.
// Texts that read as dates, in the operand and in the cells, are serials of ADates.
class TCriterion {
 public:
  TCriterion(const TCellValue& ACriterion, TDateSystem ADates);
  bool Matches(const TCellValue& AValue) const;
  // Whether an empty cell matches: a walk over a sparse range visits only the stored cells when not.
  bool MatchesEmpty() const noexcept { return FMatchesEmpty; }
  // An order comparison ("<", "<=", ">", ">="): the cells of one kind it compares with its operand
  // (Kind: cvkNumber, cvkBoolean with Number 1 or 0, cvkText with Folded; cvkEmpty for one that
  // matches no cell), Below for "<" and "<=", Equal for "<=" and ">=". False for other criteria.
  struct TOrder {
    TCellValueKind Kind = cvkEmpty;
    bool Below = false;
    bool Equal = false;
    double Number = 0.0;
    std::u16string_view Folded;
  };
  bool OrderComparison(TOrder& AOut) const;
  // A text as the criteria compare texts: case-folded (Folded above is the operand so).
  static std::u16string FoldText(std::u16string_view AText);
  // A folded text in the order of texts of all comparisons (CompareTextOrder), for sorted copies
  // of the texts a criterion compares with.
  struct TOrderedText {
    std::u16string Text;
    TOrderedText() = default;
    TOrderedText(std::u16string_view AText) : Text(AText) {}
    std::size_t capacity() const noexcept { return Text.capacity(); }
    friend bool operator<(const TOrderedText& A, const TOrderedText& B);
    friend bool operator<(const TOrderedText& A, std::u16string_view B);
    friend bool operator<(std::u16string_view A, const TOrderedText& B);
  };

 private:
  enum TOp : uint8_t { opEq, opNe, opLt, opGt, opLe, opGe };
  enum TOperand : uint8_t { okText, okNumber, okLogical, okError, okNothing };
  bool MatchesEqual(const TCellValue& AValue) const;
  template <class T>
  bool Compare(const T& A, const T& B) const;
  TOp FOp = opEq;
  TOperand FOperand = okText;
  bool FBare = false;    // no operator was written
  double FNumber = 0.0;  // okNumber; okLogical as 1 or 0
  TCellErrorCode FError = ceNone;
  bool FWildcards = false;
  std::u16string FFolded;  // operand, case-folded (wildcard pattern when FWildcards)
  bool FMatchesEmpty = false;
  TDateSystem FDates = ds1900;
};
// The number a cell offers to a criterion that is a number: a number cell's value, or a text that
// reads as a number; false for everything else.
bool CriterionNumberOf(const TCellValue& AValue, double& AResult, TDateSystem ADates) noexcept;
bool MatchesCriterion(const TCellValue& AValue, const TCellValue& ACriterion, TDateSystem ADates);

// ---- names and dispatch ----

// Trimmed, without "$", upper case (A to Z), one prefix "_XLFN._XLWS.", "_XLFN.", "_XLPM." or
// "COM.MICROSOFT." removed.
std::u16string CanonicalFunctionName(std::u16string_view AName);
// The 30 names whose result may spill, in their fixed order.
std::span<const std::u16string_view> DynamicArraySpillFunctionNames() noexcept;
bool IsDynamicArraySpillFunction(std::u16string_view AName);
// The formula text calls a spilling function at its top ("=@SEQUENCE(3)", "+filter(...)").
bool IsDynamicArraySpillFormulaText(std::u16string_view AFormula);

// The prefix XLSX files write before a call of the function (canonical name): "_xlfn." for the
// functions the table marks newer, "_xlfn._xlws." for FILTER and SORT, the prefix of the
// evaluator's own newer forms (LET, LAMBDA, MAP...); for a name the library does not know, the
// file format's own list (FileFunctionPrefix), so that a load and save keeps it.
std::u16string_view FileFunctionPrefixOf(std::u16string_view ACanonicalName);

// Whether an upper-case name is a function of the library (core or extended).
bool IsBuiltinFunctionName(std::u16string_view AName) noexcept;

// The core functions. "#NAME?" means the name is no core function (ask the next dispatcher);
// NaN and infinite results come back as "#NUM!".
TCellValue EvaluateFunction(std::u16string_view AName, std::span<const TFormulaArg> AArgs,
                            const TFormulaContext& AContext);
namespace Builtins {
struct TFunctionSpec;
}
// The entry of a core function, looked up once; null for a name that is no core function.
const Builtins::TFunctionSpec* FindCoreFunction(std::u16string_view ACanonicalName) noexcept;
// A call of an entry FindCoreFunction gave; a null entry gives "#NAME?".
TCellValue EvaluateCoreFunction(const Builtins::TFunctionSpec* AFunction, std::span<const TFormulaArg> AArgs,
                                const TFormulaContext& AContext);
// Bit i: argument i of the entry's function takes one value, so an array there makes the call
// be repeated for each element. Functions that take arrays, or return them, give 0.
uint32_t SingleValueArgMask(const Builtins::TFunctionSpec* AFunction) noexcept;
// Bit i: argument i of the entry's function is a function value (a LAMBDA or a built-in
// function's bare name), which the evaluator passes as such.
uint32_t FunctionValueArgMask(const Builtins::TFunctionSpec* AFunction) noexcept;
// The fewest arguments the entry's function takes (0 for a null entry).
int32_t FunctionMinArgs(const Builtins::TFunctionSpec* AFunction) noexcept;
// The most arguments the entry's function reads; -1 for any number (and for a null entry).
int32_t FunctionMaxArgs(const Builtins::TFunctionSpec* AFunction) noexcept;
// Whether the entry's function returns an array.
bool FunctionReturnsArray(const Builtins::TFunctionSpec* AFunction) noexcept;
// The same call where an array may come back (functions with an array body); other functions
// give their value as a scalar argument.
TFormulaArg EvaluateCoreFunctionArray(const Builtins::TFunctionSpec* AFunction, std::span<const TFormulaArg> AArgs,
                                      const TFormulaContext& AContext);
// EvaluateFunction for a name that is canonical already (as CanonicalFunctionName gives it), so
// a call from a compiled formula does not fold its name again.
TCellValue EvaluateCanonicalFunction(std::u16string_view ACanonicalName, std::span<const TFormulaArg> AArgs,
                                     const TFormulaContext& AContext);

// FILTER(array, include, [if empty]) and SEQUENCE(rows, [columns], [start], [step]), which the
// evaluator calls directly: a block, or a scalar (the if-empty value or an error).
TFormulaArg EvalFilter(std::span<const TFormulaArg> AArgs, const TFormulaContext& AContext);
TFormulaArg EvalSequence(std::span<const TFormulaArg> AArgs, const TFormulaContext& AContext);

}  // namespace Quadrivon
