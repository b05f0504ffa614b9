#pragma once
// Private to the core function library: how a function family describes its functions to the
// dispatcher, and the helpers their bodies share. Not for other modules.
//
// Each family keeps one table of TFunctionSpec rows (name, arity, which arguments are numbers,
// flags, body) in its own file and exposes it through one accessor below. The dispatcher
// (Quadrivon.Formula.Builtins.cpp) checks the arity and coerces the numeric arguments once,
// from the row, before the body runs, and turns NaN and infinite results into "#NUM!"
// afterwards, so bodies deal only with their own rule.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.EvalContext.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Builtins {

constexpr int16_t Unlimited = -1;
// Numeric coercion covers the first 32 arguments (bit i of TFunctionSpec::NumberArgs).
constexpr int32_t MaxCoercedArgs = 32;

enum TFunctionFlag : uint8_t {
  fnfNone = 0,
  fnfVolatile = 1,  // recomputed on every recalculation (RAND, NOW, ...)
  // An optional argument left out between commas ("XMATCH(2,A1:A9,,)") is absent, so that its
  // default applies. Without the flag it is an empty value, which older functions read as 0 or
  // FALSE, as mainstream programs do ("VLOOKUP(A1,B:C,2,)" matches exactly).
  fnfOmittedIsDefault = 2,
  // Newer than the file format's first edition: files write the name with "_xlfn.".
  fnfNewer = 4,
};

class TFunctionCall;
using TFunctionBody = TCellValue (*)(const TFunctionCall& ACall);
// A function whose result is an array (a block that spills): UNIQUE, MMULT, LINEST, TEXTSPLIT...
// Where one value is wanted the evaluator takes the block's top-left cell.
using TArrayFunctionBody = TFormulaArg (*)(const TFunctionCall& ACall);

struct TFunctionSpec {
  std::u16string_view Name;  // canonical (upper case)
  int16_t MinArgs = 0;       // fewer arguments give "#VALUE!"
  int16_t MaxArgs = 0;       // Unlimited, or the most the body reads (more are ignored)
  // Bit i: argument i is a number. The dispatcher converts it with TryArgNumber; an error value
  // there is the call's result; a required argument (i < MinArgs) that does not convert gives
  // "#VALUE!", an optional one reads as absent, so the body's default applies.
  uint32_t NumberArgs = 0;
  uint8_t Flags = fnfNone;
  TFunctionBody Body = nullptr;
  // Set instead of Body for functions that return arrays.
  TArrayFunctionBody ArrayBody = nullptr;
  // Bit i: argument i is a function (a LAMBDA, or a built-in function's bare name such as SUM),
  // which the body calls through TFormulaContext::Invoker.
  uint32_t FunctionArgs = 0;
  // Bit i: argument i takes one value that is no number (a text, a logical, a criterion, a
  // lookup value). Together with NumberArgs these are the single-value arguments: a range or an
  // array there makes the evaluator repeat the call for each element.
  uint32_t ValueArgs = 0;
};

// Bit mask helper for TFunctionSpec::NumberArgs and ValueArgs: NumArgs(0, 2) marks the first and third.
template <class... I>
constexpr uint32_t NumArgs(I... AIndexes) noexcept {
  return ((uint32_t{1} << AIndexes) | ... | 0u);
}
// ValueArgs of functions whose every argument is one value.
constexpr uint32_t AllArgs = ~uint32_t{0};
// The criteria of the *IFS functions: every second argument, from the third (SUMIFS) or from the
// second (COUNTIFS).
constexpr uint32_t EvenArgsFrom2 = 0x55555554u;
constexpr uint32_t OddArgs = 0xAAAAAAAAu;

// The arguments of one call as a body sees them, with what the call reads besides: its context,
// the date system in which text reads as a date, and the evaluating thread's own state.
class TFunctionCall {
 public:
  TFunctionCall(std::span<const TFormulaArg> AArgs, const TFormulaContext& AContext, TEvalContext& AEval) noexcept
      : FArgs(AArgs), FContext(AContext), FEval(AEval), FDateSystem(AContext.DateSystem()) {}

  std::span<const TFormulaArg> Args() const noexcept { return FArgs; }
  const TFormulaContext& Context() const noexcept { return FContext; }
  // The workbook's date system (TFormulaContext::DateSystem), for every conversion of the call.
  TDateSystem DateSystem() const noexcept { return FDateSystem; }
  // The random numbers of the thread the call runs on.
  TEvalContext& Eval() const noexcept { return FEval; }
  int32_t Count() const noexcept { return static_cast<int32_t>(FArgs.size()); }
  // False as well for an optional argument left out, where the function's defaults apply to it
  // (fnfOmittedIsDefault).
  bool Has(int32_t AIndex) const noexcept {
    return AIndex >= 0 && AIndex < Count() && (AIndex >= MaxCoercedArgs || (FOmitted >> AIndex & 1u) == 0);
  }
  // Only for AIndex < Count().
  const TFormulaArg& Arg(int32_t AIndex) const noexcept { return FArgs[static_cast<std::size_t>(AIndex)]; }
  // First of the argument; empty when it is missing.
  TCellValue Value(int32_t AIndex) const;
  // The display text of Value.
  std::u16string Text(int32_t AIndex) const;

  // Numeric arguments marked in the table entry: the converted number, or ADefault when the argument is
  // missing or did not convert.
  bool HasNumber(int32_t AIndex) const noexcept {
    return AIndex >= 0 && AIndex < MaxCoercedArgs && (FConverted >> AIndex & 1u) != 0;
  }
  double Number(int32_t AIndex, double ADefault = 0.0) const noexcept {
    return HasNumber(AIndex) ? FNumbers[AIndex] : ADefault;
  }
  // Number truncated toward zero and clamped to the 64-bit range (NaN gives 0).
  int64_t Integer(int32_t AIndex, int64_t ADefault = 0) const noexcept;

  // The dispatcher's step: converts the arguments marked in ASpec.NumberArgs. False with the
  // call's result in AError when one is an error or a required one does not convert.
  bool CoerceNumbers(const TFunctionSpec& ASpec, TCellValue& AError) noexcept;
  // The one value of an argument where a function wants a scalar: a sheet column or row is read
  // where it crosses the evaluating cell's row or column ("#VALUE!" when it does not), anything
  // else at its first value.
  TCellValue ScalarOf(const TFormulaArg& AArg) const;

 private:
  std::span<const TFormulaArg> FArgs;
  const TFormulaContext& FContext;
  TEvalContext& FEval;
  TDateSystem FDateSystem;
  uint32_t FConverted = 0;
  uint32_t FOmitted = 0;  // optional arguments left out that read as absent
  double FNumbers[MaxCoercedArgs] = {};
};

// ---- helpers shared by the family files ----

inline TCellValue ErrorValue(TCellErrorCode ACode) noexcept { return TCellValue::FromError(ACode); }
inline TCellValue NumberValue(double AValue) noexcept { return TCellValue::FromNumber(AValue); }
inline TCellValue BoolValue(bool AValue) noexcept { return TCellValue::FromBoolean(AValue); }
inline bool IsError(const TCellValue& AValue) noexcept { return AValue.Kind == cvkError; }
inline TFormulaArg ErrorArg(TCellErrorCode ACode) { return TFormulaArg::FromScalar(ErrorValue(ACode)); }
inline TFormulaArg ErrorArg(const TCellValue& AError) { return TFormulaArg::FromScalar(AError); }
// A date serial as a result: "#NUM!" outside the serials of ASystem.
inline TCellValue SerialValue(int64_t ASerial, TDateSystem ASystem) {
  return IsSerialInRange(ASerial, ASystem) ? NumberValue(static_cast<double>(ASerial)) : ErrorValue(ceNum);
}
// The longest text a cell holds; a text function's longer result is "#VALUE!".
constexpr std::size_t MaxCellTextLength = 32767;
inline TCellValue TextValue(std::u16string_view AText) {
  if (AText.size() > MaxCellTextLength) return ErrorValue(ceValue);
  return TCellValue::FromText(AText);
}
// An optional numeric argument given but not a number (a text such as "one") is "#VALUE!";
// the dispatcher would take the default for it.
inline bool GivenButNotNumber(const TFunctionCall& C, int32_t AIndex) { return C.Has(AIndex) && !C.HasNumber(AIndex); }
// Truncation toward zero, clamped to the 64-bit range; NaN gives 0.
int64_t TruncToInt64(double AValue) noexcept;

// The number of argument AIndex where logical values are no numbers: empty is 0, a text must read
// as a number, a logical value or an unreadable text gives "#VALUE!", an error value is passed on.
// False with the error in AError.
bool ReadStrictNumber(const TFunctionCall& C, int32_t AIndex, double& AResult, TCellValue& AError);

// ---- lookups ----

// The order sorted lookup data keeps: numbers, texts (ignoring case), logicals; empty cells and
// errors rank last (3).
int LookupKindRank(const TCellValue& AValue) noexcept;
// <0, 0, >0 as A sorts before, with or after B in that order.
int CompareLookupValues(const TCellValue& A, const TCellValue& B);
// The approximate match of VLOOKUP, HLOOKUP, MATCH and LOOKUP as mainstream programs find it in
// sorted data: a binary search for the last position whose value is not after AKey (with
// ADescending: not before it), then back to the nearest value of the key's kind. A first cell or
// a probe equal to the key ends the search there (then on to the last equal value before one
// after the key), which decides the answer in unsorted data. -1 for none.
// AVector is one row or column (row-major positions).
int64_t ApproximateMatch(const TFormulaArg& AVector, const TCellValue& AKey, bool ADescending);

// A regular expression that tests many texts (the lookup functions' match mode 3): the returned
// function gives 1 when the pattern matches somewhere in a text, 0 when not, -1 when the match
// failed (a limit). Empty for a pattern that does not compile.
std::function<int(const std::u16string&)> RegexSearcher(const std::u16string& APattern);

// ---- blocks, distinct values and the sort order (Quadrivon.Formula.Builtins.Arrays.cpp) ----

// The most cells an array function builds or copies, in lines of any length (an array larger
// than a sheet cannot spill, but a formula may count or sum it).
constexpr int64_t MaxArrayCells = TFormulaBudget::MaxArrayFunctionCells;
// A block of ARows x ACols is more than an array function builds (noted for the evaluator's
// message when it is).
inline bool ArrayTooLarge(int64_t ARows, int64_t ACols) noexcept {
  constexpr int64_t Side = int64_t{1} << 31;
  return TFormulaBudget::TooManyForArrayFunctionNow(ARows > Side || ACols > Side ? INT64_MAX : ARows * ACols);
}

// An argument left out ("TAKE(A1:A9,,2)") or not given at all; a reference to an empty cell is
// given.
bool OmittedArg(const TFunctionCall& C, int32_t AIndex);
// The cells of a block row by row (a single value as one cell).
std::vector<TCellValue> ReadCells(const TFormulaArg& AArg);
// An argument as a block of cells in memory.
struct TGrid {
  std::vector<TCellValue> Cells;
  int32_t Rows = 0;
  int32_t Cols = 0;
  const TCellValue& At(int32_t ARow, int32_t ACol) const {
    return Cells[static_cast<std::size_t>(ARow) * static_cast<std::size_t>(Cols) + static_cast<std::size_t>(ACol)];
  }
};
// False for a lambda or a block of more than MaxArrayCells cells.
bool ReadGrid(const TFormulaArg& AArg, TGrid& AGrid);

// Equal for the values UNIQUE takes as one: of one kind and equal, texts ignoring case, -0 as 0.
std::u16string DistinctValueKey(const TCellValue& AValue);
// SORT's ascending order: numbers, texts (ignoring case, by the locale's collation), logicals,
// errors; negative, 0 or positive. Empty cells are the caller's to place.
int CompareSortValues(const TCellValue& A, const TCellValue& B);

// A line (or any item) with a 64-bit key that orders the items as they are to be ordered.
struct TKeyedLine {
  uint64_t Key;
  int32_t Line;
};
// A key that orders as the number does (-0 as 0); false for NaN, which has no place in the order.
bool OrderedKey(double AValue, uint64_t& AKey) noexcept;
// The number OrderedKey gave AKey for.
double NumberOfKey(uint64_t AKey) noexcept;
// Sorts by key, keeping items of equal keys in their order; linear in the items.
void SortKeyedLines(std::vector<TKeyedLine>& AItems);

// ---- reading blocks in place ----

// The spill children inside a rectangle with their values, one at a time in key order (row by
// row): a legacy block over whole columns costs a step per cell read, not a list of its cells.
class TSpillCellCursor {
 public:
  TSpillCellCursor(const TWorksheet& ASheet, const TCellRange& ARect);
  bool Done() const noexcept { return FSpill == nullptr; }
  // The packed address of the current cell; UINT64_MAX once done.
  uint64_t Key() const noexcept { return FSpill ? TCellAddress::Create(FCol, FRow).Packed() : UINT64_MAX; }
  TCellValue Value() const { return FSpill->ValueAt(FCol, FRow); }
  int32_t Row() const noexcept { return FRow; }
  int32_t Col() const noexcept { return FCol; }
  void Next() { Skip(1); }
  // How many cells of the current row, from the current one to column ALastCol at most, show
  // the current value: a legacy block repeats its result, so whole rows of it may.
  int32_t SameValueCols(int32_t ALastCol) const noexcept;
  // Moves ACols cells along (no more than SameValueCols gave), to the next child cell.
  void Skip(int32_t ACols);
  // How many rows, from the current one to ALastRow at most, show inside the rectangle what the
  // current row shows: legacy blocks whose result is one row (or that show "#N/A" below their
  // result) repeat their rows, and no spill begins or ends among them.
  int32_t SameRows(int32_t ALastRow) const noexcept;
  // To the first child cell from the start of row ARow on.
  void MoveToRow(int32_t ARow);

 private:
  void Settle();    // moves to the first child cell at or after (FRow, FCol, FIndex)
  void Activate();  // FActive made those covering FRow
  TCellRange FRect;
  std::vector<const TSpillRange*> FSpills;  // those meeting the rectangle, by anchor row
  std::size_t FPending = 0;                 // the first of FSpills not taken into FActive yet
  std::vector<const TSpillRange*> FActive;  // those covering row FRow, by anchor column
  const TSpillRange* FSpill = nullptr;
  std::size_t FIndex = 0;  // of FSpill in FActive
  int32_t FRow = 0, FCol = 0;
};

// Two values a run may join: of one kind and equal, numbers bit for bit (-0 apart from 0).
inline bool SameRunValue(const TCellValue& A, const TCellValue& B) noexcept {
  if (A.Kind != B.Kind) return false;
  if (A.Kind == cvkNumber) return std::bit_cast<uint64_t>(A.Number) == std::bit_cast<uint64_t>(B.Number);
  return A == B;
}

// The most cells a function that reads every cell of a block one by one, empty ones included,
// or keeps a number of each, walks: past it the call is "#NUM!" (a block over the whole sheet
// holds 17 billion cells).
constexpr int64_t MaxCellByCellWalk = int64_t{1} << 27;

// A run of one row of cells showing the same value: ACount cells from column ACol (relative).
struct TRowRun {
  int32_t Col = 0;
  int32_t Count = 0;
  TCellValue Value;
};
// A walk's visitor of repeated rows, where the caller has none.
struct TNoRowsVisitor {};

// Visits the non-empty effective values of the sheet inside ARect (clipped to the sheet) in runs,
// row by row: only stored cells and spill children are looked at. AVisit(row, col, value, count)
// gets ACount >= 1 cells in the walk's order from the position (row, col) relative to the
// rectangle's top-left, all showing the value (a run may go on into the next rows), and returns
// false to stop. Stored cells come one at a time; the cells of a legacy block that repeat one
// value come as one run (joined across rows), and rows that repeat (a block whose result is one
// row, with no stored cell among them) are read once: a block over the whole sheet costs a few
// steps, and a visitor a call per distinct run. Repeated rows that hold more than one run go to
// AVisitRows(row, rows, runs of one row) where one is given, else to AVisit row after row (more
// than MaxCellByCellWalk runs so raise ETooManyCells).
// AOverrides (keys ascending) are stored cells that read as given. The value is the walk's own
// copy, passed as a non-const lvalue: a visitor may move it away. A template, so that the
// aggregates' walks inline their visitors. Each stored cell and each step through the spills
// counts one against the formula's budget (TFormulaBudget).
template <class F, class R = TNoRowsVisitor>
bool WalkSheetValueRuns(const TWorksheet& ASheet, const TCellRange& ARect, F&& AVisit,
                        std::span<const TCellOverride> AOverrides = {}, R&& AVisitRows = R{}) {
  const int64_t width = int64_t{ARect.EndCol} - ARect.StartCol + 1;
  TFormulaBudget* const budget = TFormulaBudget::Current();
  auto charge = [budget](int64_t AUnits) {
    if (budget) budget->Charge(AUnits);
  };
  // The run waiting for the next: consecutive runs of the same value are joined.
  TCellValue pending;
  int64_t pendingAt = -1, pendingCount = 0;
  auto flush = [&]() {
    if (pendingCount == 0) return true;
    const int64_t n = pendingCount;
    pendingCount = 0;
    return AVisit(static_cast<int32_t>(pendingAt / width), static_cast<int32_t>(pendingAt % width), pending, n);
  };
  auto emit = [&](int64_t AAt, int64_t ACount, TCellValue& AValue) {
    if (pendingCount > 0 && pendingAt + pendingCount == AAt && SameRunValue(pending, AValue)) {
      pendingCount += ACount;
      return true;
    }
    if (!flush()) return false;
    pending = std::move(AValue);
    pendingAt = AAt;
    pendingCount = ACount;
    return true;
  };
  TSpillCellCursor spills(ASheet, ARect);
  int64_t lastRow = -1;  // of the last cell looked at
  std::vector<TRowRun> rowRuns;
  // ARows rows from the cursor's, the same: one row's runs read, then the rows as one.
  auto repeatRows = [&](int32_t ARows) {
    const int32_t row = spills.Row();
    rowRuns.clear();
    while (!spills.Done() && spills.Row() == row) {
      charge(1);
      const int32_t count = spills.SameValueCols(ARect.EndCol), col = spills.Col() - ARect.StartCol;
      TCellValue v = spills.Value();
      if (v.Kind == cvkEmpty) {
      } else if (!rowRuns.empty() && rowRuns.back().Col + rowRuns.back().Count == col &&
                 SameRunValue(rowRuns.back().Value, v)) {
        rowRuns.back().Count += count;
      } else {
        rowRuns.push_back({col, count, std::move(v)});
      }
      spills.Skip(count);
    }
    spills.MoveToRow(row + ARows);
    lastRow = int64_t{row} + ARows - 1;
    const int64_t at = int64_t{row - ARect.StartRow} * width;
    if (rowRuns.size() == 1 && rowRuns[0].Count == width)  // the rows are one run
      return emit(at, width * ARows, rowRuns[0].Value);
    if constexpr (!std::is_same_v<std::remove_cvref_t<R>, TNoRowsVisitor>) {
      return rowRuns.empty() || (flush() && static_cast<bool>(AVisitRows(row - ARect.StartRow, ARows,
                                                                           std::span<const TRowRun>(rowRuns))));
    } else {
      if (static_cast<int64_t>(rowRuns.size()) * ARows > MaxCellByCellWalk) throw ETooManyCells();
      charge(static_cast<int64_t>(rowRuns.size()) * ARows);
      for (int64_t r = 0; r < ARows; ++r)
        for (const TRowRun& run : rowRuns) {
          TCellValue v = run.Value;
          if (!emit(at + r * width + run.Col, run.Count, v)) return false;
        }
      return true;
    }
  };
  auto visitSpillsBefore = [&](uint64_t AKey) {
    const auto keyRow = static_cast<int32_t>(AKey >> 32);
    // Rows wholly before the next stored cell's may repeat.
    const int64_t freeRows = AKey == UINT64_MAX ? int64_t{ARect.EndRow} + 1 : int64_t{keyRow};
    while (!spills.Done() && spills.Key() < AKey) {
      charge(1);
      if (spills.Row() > lastRow && spills.Row() + 1 < freeRows) {
        if (const int32_t rows = spills.SameRows(static_cast<int32_t>(freeRows - 1)); rows > 1) {
          if (!repeatRows(rows)) return false;
          continue;
        }
      }
      // A run ends before the stored cell that follows it in its row.
      const int32_t last = spills.Row() == keyRow ? static_cast<int32_t>(AKey & 0xFFFFFFFFu) - 1 : ARect.EndCol;
      const int32_t count = spills.SameValueCols(last);
      lastRow = spills.Row();
      TCellValue v = spills.Value();
      if (v.Kind != cvkEmpty &&
          !emit(int64_t{spills.Row() - ARect.StartRow} * width + (spills.Col() - ARect.StartCol), count, v))
        return false;
      spills.Skip(count);
    }
    return true;
  };
  std::size_t nextOverride = 0;
  const bool walked = ASheet.Cells().VisitRange(ARect, [&](const TCellStore::TEntry& AEntry) {
    charge(1);
    const uint64_t key = AEntry.Key();
    const TCellAddress a = TCellAddress::FromPacked(key);
    if (!spills.Done() && !visitSpillsBefore(key)) return false;
    lastRow = a.Row;
    while (nextOverride < AOverrides.size() && AOverrides[nextOverride].Key < key) ++nextOverride;
    TCellValue value = AEntry.Value();
    if (nextOverride < AOverrides.size() && AOverrides[nextOverride].Key == key) {
      value = AOverrides[nextOverride].Value;
    } else if (value.Kind == cvkFormula) {  // a formula reads as its cached result
      const TCellStore::TSideRecord* side = AEntry.Side();
      value = side && side->HasCachedValue ? side->CachedValue : TCellValue();
    } else if (!spills.Done() && spills.Key() == key && value.Kind == cvkEmpty) {
      value = spills.Value();
    }
    if (!spills.Done() && spills.Key() == key) spills.Next();
    // Stored cells stand alone, as their own walk gives them.
    return value.Kind == cvkEmpty ||
           (flush() && AVisit(a.Row - ARect.StartRow, a.Col - ARect.StartCol, value, int64_t{1}));
  });
  return walked && visitSpillsBefore(UINT64_MAX) && flush();
}

// For a walk whose runs are read further cell by cell (other ranges along them): repeated rows
// (see WalkSheetValueRuns) given back row after row, AVisit(index, count, value) for each run that
// AKeep(value) accepts, indexes row-major in a block ACols wide. More than MaxCellByCellWalk such
// runs raise ETooManyCells; a row's runs that are not kept cost nothing per row.
template <class K, class F>
bool ReplayRows(int32_t ARow, int32_t ARows, std::span<const TRowRun> ARuns, int64_t ACols, K&& AKeep, F&& AVisit) {
  std::vector<const TRowRun*> kept;
  for (const TRowRun& run : ARuns)
    if (AKeep(run.Value)) kept.push_back(&run);
  if (static_cast<int64_t>(kept.size()) * ARows > MaxCellByCellWalk) throw ETooManyCells();
  TFormulaBudget::ChargeCurrent(static_cast<int64_t>(kept.size()) * ARows);
  for (int64_t r = ARow; r < int64_t{ARow} + ARows && !kept.empty(); ++r)
    for (const TRowRun* run : kept)
      if (!AVisit(r * ACols + run->Col, int64_t{run->Count}, run->Value)) return false;
  return true;
}

// The most cells of runs a walk gives one by one: a visitor may keep a copy of each (512 MB).
constexpr int64_t MaxCellsOutOfRuns = int64_t{1} << 24;

// The same one cell at a time: AVisit(row, col, value), each cell of a run given its own copy.
// A walk gives at most MaxCellsOutOfRuns cells of runs so: a run that would pass that gives its
// first cell (a visitor that stops at its value stops there), then raises ETooManyCells.
template <class F>
bool WalkSheetValues(const TWorksheet& ASheet, const TCellRange& ARect, F&& AVisit,
                     std::span<const TCellOverride> AOverrides = {}) {
  const int32_t width = ARect.EndCol - ARect.StartCol + 1;
  int64_t fromRuns = 0;  // cells given one by one out of runs
  return WalkSheetValueRuns(
      ASheet, ARect,
      [&](int32_t ARow, int32_t ACol, TCellValue& AValue, int64_t ACount) {
        if (ACount == 1) return static_cast<bool>(AVisit(ARow, ACol, AValue));
        if ((fromRuns += ACount) > MaxCellsOutOfRuns) {
          TCellValue copy = AValue;
          if (!AVisit(ARow, ACol, copy)) return false;
          throw ETooManyCells();
        }
        TFormulaBudget::ChargeCurrent(ACount);  // each cell given is a copy
        for (int64_t i = 0; i < ACount; ++i) {
          TCellValue copy = AValue;
          if (!AVisit(ARow, ACol, copy)) return false;
          if (++ACol == width) {
            ++ARow;
            ACol = 0;
          }
        }
        return true;
      },
      AOverrides);
}

// The sum that adding AValue ACount times to ASum one after the other gives, to the last bit,
// in steps of a few per binary order of magnitude the sum passes: within one, each addition of
// the same value moves the sum by the same amount (see the definition).
double AddRepeated(double ASum, double AValue, int64_t ACount) noexcept;
// A number repeated in a row: ACount cells showing it.
struct TRowNumber {
  double Value = 0.0;
  int64_t Count = 0;
};
// The sum that adding the numbers of a row (in order), ATimes rows over, to ASum one after the
// other gives, to the last bit, in steps of a few per binary order of magnitude the sum passes
// (see the definition); ETooManyCells where that does not hold and more than MaxCellByCellWalk
// cells would be added one by one.
double AddRowRepeated(double ASum, std::span<const TRowNumber> ARow, int64_t ATimes);
// The same for multiplying, row after row until the product stays; past a bound of work the rest
// is the power of the row's product (std::pow), which may differ in the last bits.
double MultiplyRowRepeated(double AProduct, std::span<const TRowNumber> ARow, int64_t ATimes) noexcept;
// The same for multiplying, to the last bit of multiplying one after the other, in jumps over the
// steps that move the product's mantissa by the same amount (a factor near 1 takes many such
// steps), until the product stays (0, infinite, or changing sign only). Where the jumps would
// still be too many (about 2^22), the rest is the power AFactor^ACount (std::pow), which may
// differ from the one-by-one product in its last bits.
double MultiplyRepeated(double AProduct, double AFactor, int64_t ACount) noexcept;
// Calls AVisit(row, n) for each row's part of a run of ACount cells from (ARow, ACol) in a block
// ACols wide.
template <class F>
bool ForEachRowOfRun(int32_t ARow, int32_t ACol, int64_t ACount, int32_t ACols, F&& AVisit) {
  while (ACount > 0) {
    const int64_t n = std::min<int64_t>(ACount, int64_t{ACols} - ACol);
    if (!AVisit(ARow, n)) return false;
    ACount -= n;
    ++ARow;
    ACol = 0;
  }
  return true;
}

// The most numbers a function keeps to sort or rank them (256 MB): more are "#NUM!" too.
constexpr int64_t MaxKeptNumbers = int64_t{1} << 25;

// The rectangle a view reads.
inline TCellRange ViewRect(const TFormulaArg& AArg) {
  return TCellRange::Create(AArg.OriginCol, AArg.OriginRow, AArg.OriginCol + AArg.ColCount - 1,
                            AArg.OriginRow + AArg.RowCount - 1);
}

// TFormulaArg::ForEachNonEmpty in runs, repeated rows to AVisitRows where one is given (see
// WalkSheetValueRuns); blocks in memory come a cell at a time.
template <class F, class R = TNoRowsVisitor>
bool ForEachNonEmptyRun(const TFormulaArg& AArg, F&& AVisit, R&& AVisitRows = R{}) {
  if (const TWorksheet* sheet = AArg.ViewSheet(); sheet && AArg.CellCount() > 0)
    return WalkSheetValueRuns(*sheet, ViewRect(AArg), AVisit, AArg.OverriddenCells(), AVisitRows);
  return AArg.ForEachNonEmpty([&](int32_t ARow, int32_t ACol, const TCellValue& AValue) {
    TCellValue v = AValue;
    return AVisit(ARow, ACol, v, int64_t{1});
  });
}

// The cells [AFrom, AFrom + ACount) of a block, row-major, in runs of equal values, empty cells
// included: AVisit(index, count, value) for consecutive parts that cover the span in order,
// false to stop. A view is read through WalkSheetValueRuns, so a legacy block's repeated value
// over many cells comes as one run; short spans and blocks in memory come a cell at a time.
template <class F>
bool ForEachValueRunIn(const TFormulaArg& AArg, int64_t AFrom, int64_t ACount, F&& AVisit) {
  const TWorksheet* sheet = AArg.ViewSheet();
  // Below this a run walk costs more than reading the cells one by one.
  constexpr int64_t ShortSpan = 16;
  if (!sheet || ACount <= ShortSpan) {
    for (int64_t i = AFrom; i < AFrom + ACount; ++i)
      if (!AVisit(i, int64_t{1}, AArg.CellAtIndex(i))) return false;
    return true;
  }
  const int64_t cols = AArg.ColCount, end = AFrom + ACount;
  const TCellValue empty;
  int64_t next = AFrom;  // the first cell not visited yet
  auto upTo = [&](int64_t AIndex) {
    if (AIndex <= next) return true;
    const int64_t at = next;
    next = AIndex;
    TFormulaBudget::ChargeCurrent(1);
    return AVisit(at, AIndex - at, empty);
  };
  // Cells [AAt, AAt + ACells) on whole rows or within one row: one rectangle, whose runs are
  // consecutive in the block's order too.
  auto walk = [&](int64_t AAt, int64_t ACells) {
    const auto row = static_cast<int32_t>(AAt / cols), col = static_cast<int32_t>(AAt % cols);
    const int64_t lastIndex = AAt + ACells - 1;
    const TCellRange rect = TCellRange::Create(
        AArg.OriginCol + col, AArg.OriginRow + row, AArg.OriginCol + static_cast<int32_t>(lastIndex % cols),
        AArg.OriginRow + static_cast<int32_t>(lastIndex / cols));
    return WalkSheetValueRuns(
        *sheet, rect,
        [&](int32_t ARow, int32_t ACol, TCellValue& AValue, int64_t ACount) {
          const int64_t at = (int64_t{row} + ARow) * cols + col + ACol;
          if (!upTo(at)) return false;
          next = at + ACount;
          return static_cast<bool>(AVisit(at, ACount, AValue));
        },
        AArg.OverriddenCells());
  };
  int64_t at = AFrom;
  if (at % cols != 0) {  // the rest of the first row
    const int64_t n = std::min(end - at, cols - at % cols);
    if (!walk(at, n)) return false;
    at += n;
  }
  if (const int64_t whole = (end - at) / cols * cols; whole > 0) {
    if (!walk(at, whole)) return false;
    at += whole;
  }
  if (at < end && !walk(at, end - at)) return false;
  return upTo(end);
}

// One range of a conditional aggregate with its criterion.
struct TCriteriaPair {
  TFormulaArg Range;
  TCriterion Criterion;
};

// Splits the cells [AIndex, AIndex + ACount) (row-major, in each range's own shape) at the value
// changes of the pairs' ranges, but ASkip's, and calls AOnMatch(index, count) in order for the
// parts where every one of those criteria holds; false from it stops the walk (and is returned).
// A legacy block's repeated values are tested once per run.
template <class F>
bool ForEachMatchingPart(std::span<const TCriteriaPair> APairs, const TCriteriaPair* ASkip, int64_t AIndex,
                         int64_t ACount, F&& AOnMatch) {
  std::size_t k = 0;
  while (k < APairs.size() && &APairs[k] == ASkip) ++k;
  if (k == APairs.size()) return static_cast<bool>(AOnMatch(AIndex, ACount));
  const TCriteriaPair& pair = APairs[k];
  return ForEachValueRunIn(pair.Range, AIndex, ACount, [&](int64_t AAt, int64_t ACells, const TCellValue& AValue) {
    return !pair.Criterion.Matches(AValue) || ForEachMatchingPart(APairs.subspan(k + 1), ASkip, AAt, ACells, AOnMatch);
  });
}

// What a range's own cells that meet its criterion add up to (COUNTIF, SUMIF without a sum range,
// and the *IFS functions whose one criteria range is their sum range).
struct TOwnMatches {
  int64_t NonEmpty = 0;  // cells read
  int64_t Matches = 0;   // of those, matching
  int64_t Numbers = 0;   // of those, numbers
  double Sum = 0.0, Min = 0.0, Max = 0.0;
  std::optional<TCellValue> Error;  // the first matching error, where it ends the walk
};
// The matching cells of APair's range: only non-empty cells can count, so the walk takes the
// stored cells and a legacy block's runs, its repeated rows once (sums to the bits of adding cell
// after cell). With AErrorsEnd a matching error ends the walk.
TOwnMatches MatchOwnCells(const TCriteriaPair& APair, bool AErrorsEnd);
// Two views of one rectangle of one sheet, read alike.
bool SameView(const TFormulaArg& A, const TFormulaArg& B) noexcept;

// TFormulaArg::ForEachNonEmpty with an inlined visitor.
template <class F>
bool ForEachNonEmpty(const TFormulaArg& AArg, F&& AVisit) {
  if (const TWorksheet* sheet = AArg.ViewSheet(); sheet && AArg.CellCount() > 0)
    return WalkSheetValues(*sheet, ViewRect(AArg), AVisit, AArg.OverriddenCells());
  return AArg.ForEachNonEmpty(AVisit);
}

// ---- the families, in the dispatcher's order ----
// Aggregation, criteria and ranking: Quadrivon.Formula.Builtins.Aggregate.cpp
std::span<const TFunctionSpec> AggregateFunctions() noexcept;
// Logic, choice and information: Quadrivon.Formula.Builtins.Logic.cpp
std::span<const TFunctionSpec> LogicFunctions() noexcept;
// Lookup and reference: Quadrivon.Formula.Builtins.Lookup.cpp
std::span<const TFunctionSpec> LookupFunctions() noexcept;
// Numbers and rounding, text, dates and times, time value of money; each in the file of its name
// (Quadrivon.Formula.Builtins.Math.cpp, .Text.cpp, .Date.cpp, .Finance.cpp).
std::span<const TFunctionSpec> MathFunctions() noexcept;
std::span<const TFunctionSpec> TextFunctions() noexcept;
std::span<const TFunctionSpec> DateFunctions() noexcept;
std::span<const TFunctionSpec> FinanceFunctions() noexcept;

// The extended library, asked after the families above (Quadrivon.Formula.Builtins.Extra.cpp
// keeps the order and the names that always answer "#N/A"):
// dynamic arrays (.Arrays.cpp), grouping, pivot and cube functions (.Grouping.cpp),
// descriptive statistics (.Statistics.cpp), distributions and tests (.Distributions.cpp),
// paired data, regression and matrices (.Matrix.cpp), database functions (.Database.cpp),
// more mathematics (.MathExtra.cpp), more text, date and reference functions (.TextExtra.cpp,
// .DateExtra.cpp, .Reference.cpp), financial (.Financial.cpp), engineering (.Engineering.cpp)
// and complex numbers (.Complex.cpp).
std::span<const TFunctionSpec> DynamicArrayFunctions() noexcept;
std::span<const TFunctionSpec> GroupingFunctions() noexcept;
std::span<const TFunctionSpec> StatisticsFunctions() noexcept;
std::span<const TFunctionSpec> DistributionFunctions() noexcept;
std::span<const TFunctionSpec> MatrixFunctions() noexcept;
std::span<const TFunctionSpec> DatabaseFunctions() noexcept;
std::span<const TFunctionSpec> ExtraMathFunctions() noexcept;
std::span<const TFunctionSpec> ExtraTextFunctions() noexcept;
std::span<const TFunctionSpec> ExtraDateFunctions() noexcept;
std::span<const TFunctionSpec> ReferenceFunctions() noexcept;
std::span<const TFunctionSpec> FinancialFunctions() noexcept;
std::span<const TFunctionSpec> EngineeringFunctions() noexcept;
std::span<const TFunctionSpec> ComplexFunctions() noexcept;
// Regular expressions and the small text functions beside them (.Regex.cpp), QUERY
// (Quadrivon.Formula.Query.cpp) and SPARKLINE (.Sparkline.cpp).
std::span<const TFunctionSpec> RegexFunctions() noexcept;
std::span<const TFunctionSpec> QueryFunctions() noexcept;
std::span<const TFunctionSpec> SparklineFunctions() noexcept;
// Web, XML, stock, provider and real-time-data functions (.Web.cpp).
std::span<const TFunctionSpec> WebFunctions() noexcept;
// Every table above, core and extended, in the dispatcher's order.
std::span<const std::span<const TFunctionSpec>> AllFunctionTables() noexcept;

}  // namespace Quadrivon::Builtins
