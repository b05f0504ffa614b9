#pragma once
// Private to the evaluator's files: limits, scope guards that put the evaluator's state back
// also when an exception passes, and small value helpers.

#include <cmath>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.DependencyGraph.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon::EvaluatorDetail {

// Nested cell evaluations (a cell computed while another is) and nested expression levels.
// Both bound the native stack; beyond them the value is "#NUM!".
constexpr std::size_t MaxNestedCells = 200;
constexpr int32_t MaxEvalDepth = 2000;
// Defined names evaluated inside one another (a name defined on a name defined on ...), at most:
// beyond, the name is "#NUM!", told in Messages. Well inside MaxEvalDepth, which each level uses twice.
constexpr int32_t MaxNameDepth = 500;
// The passes that compute a formula again for blocks placed after it was computed, at most.
constexpr std::size_t MaxSettlePasses = 200;
// Arrays built by the evaluator itself (MAKEARRAY, OFFSET read cell by cell) stay below this.
constexpr int64_t MaxBuiltCells = TFormulaBudget::MaxBuiltCells;
// Whether an array of ACells cells is more than the formula computed now may build.
inline bool TooManyToBuild(int64_t ACells) noexcept { return TFormulaBudget::TooManyToBuildNow(ACells); }

// Range nodes of the graph: this bit and the range's index in TRangeDependencyIndex. Packed
// cell keys never reach it.
constexpr TCellKeyId RangeTag = TCellKeyId(1) << 62;

// The values the legacy blocks' results of the workbook hold, but the block anchored at the cell.
int64_t HeldBlockValues(const TWorkbook& AWorkbook, int32_t ASheetIndex, int32_t ACol, int32_t ARow) noexcept;
// The memory block results of these values hold: each value, and the characters of its text.
int64_t ValuesBytes(const std::vector<TCellValue>& AValues) noexcept;

// The smallest wave computed on helpers, and the smallest rebuild (ADefault formulas unless a
// test lowered both).
std::size_t MinWaveOnHelpers() noexcept;
std::size_t MinRebuildOnHelpers(std::size_t ADefault) noexcept;

// Lookups that read the workbook alone, for the precedent collector on helper threads too: the
// index of a sheet named in a reference (ASheetIndex for none; -1 for a sheet not there), and the
// cells a structured reference names from the cell (AEvalCol, AEvalRow).
int32_t SheetIndexByName(const TWorkbook& AWorkbook, int32_t ASheetIndex, std::u16string_view ASheetName);
bool TableColumnRange(const TWorkbook& AWorkbook, int32_t ASheetIndex, std::u16string_view ATableName,
                      std::u16string_view AColumnName, int32_t AEvalCol, int32_t AEvalRow, int32_t& AOutSheet,
                      TCellRange& AOutRange);

// A reference written as such: a cell, a cell on a sheet, a range.
inline bool IsReferenceNode(TAstNode ANode) noexcept {
  return ANode.Kind() == ankCellRef || ANode.Kind() == ankSheetRef || ANode.Kind() == ankRange;
}

// CELL asking where its reference is ("address", "col", "row"), not what it holds.
bool IsCellAddressQuery(TAstNode ANode);
// Whether the node may give an array, through operators (a sum of single values is one value).
bool MayGiveArrayDeep(TAstNode ANode) noexcept;

// SUMIF and AVERAGEIF read their sum range in the shape of the criteria range (ARows x ACols),
// from the sum range's first cell (ACol, ARow) on: SUMIF(A1:A3,2,B1) adds up B1:B3. The block
// to read, cut at the sheet's edge; false for other functions and for a sum range of that shape.
bool FittedSumRange(const Builtins::TFunctionSpec* AFunction, int32_t ARows, int32_t ACols, const TCellRange& ASum,
                    TCellRange& AOut);

class TPositionGuard {
 public:
  TPositionGuard(int32_t& ACol, int32_t& ARow, int32_t ANewCol, int32_t ANewRow) noexcept
      : FCol(ACol), FRow(ARow), FOldCol(ACol), FOldRow(ARow) {
    ACol = ANewCol;
    ARow = ANewRow;
  }
  ~TPositionGuard() {
    FCol = FOldCol;
    FRow = FOldRow;
  }
  TPositionGuard(const TPositionGuard&) = delete;
  TPositionGuard& operator=(const TPositionGuard&) = delete;

 private:
  int32_t& FCol;
  int32_t& FRow;
  int32_t FOldCol, FOldRow;
};

class TCounterGuard {
 public:
  explicit TCounterGuard(int32_t& ACounter) noexcept : FCounter(ACounter) { ++FCounter; }
  ~TCounterGuard() { --FCounter; }
  TCounterGuard(const TCounterGuard&) = delete;
  TCounterGuard& operator=(const TCounterGuard&) = delete;

 private:
  int32_t& FCounter;
};

// An argument list borrowed from the evaluator's pool and given back empty with its capacity, so
// a function call does not allocate one. Nested calls borrow lists of their own.
class TPooledArgs {
 public:
  explicit TPooledArgs(std::vector<std::vector<TFormulaArg>>& APool) noexcept : FPool(APool) {
    if (!APool.empty()) {
      FArgs = std::move(APool.back());
      APool.pop_back();
    }
  }
  ~TPooledArgs() {
    FArgs.clear();
    if (FArgs.capacity() == 0 || FArgs.capacity() > 64) return;
    try {
      FPool.push_back(std::move(FArgs));
    } catch (...) {  // a list not given back is only freed
    }
  }
  TPooledArgs(const TPooledArgs&) = delete;
  TPooledArgs& operator=(const TPooledArgs&) = delete;
  std::vector<TFormulaArg>& Get() noexcept { return FArgs; }

 private:
  std::vector<std::vector<TFormulaArg>>& FPool;
  std::vector<TFormulaArg> FArgs;
};

// What a cell shows of a value a formula gives it: a formula never shows an empty cell, so
// nothing reads as 0.
inline TCellValue ShownValue(const TCellValue& AValue) {
  return AValue.Kind == cvkEmpty ? TCellValue::FromNumber(0.0) : FiniteOrNum(AValue);
}
// The same for a result that does not spill (a block of one cell, or a single value); a function
// value is "#VALUE!".
inline TCellValue ShownResult(const TFormulaArg& AResult) {
  return AResult.IsLambda ? TCellValue::FromError(ceValue) : ShownValue(AResult.First());
}
inline bool SpillsAsResult(const TFormulaArg& AResult) { return AResult.IsRange && AResult.CellCount() > 1; }

// A cell under evaluation: in the visiting set, and the evaluating position.
class TVisitGuard {
 public:
  TVisitGuard(TVisitingCells& AVisiting, TCellKeyId AKey, int32_t& AEvalCol, int32_t& AEvalRow, int32_t ACol,
              int32_t ARow)
      : FVisiting(AVisiting), FKey(AKey), FPosition(AEvalCol, AEvalRow, ACol, ARow) {
    FVisiting.insert(AKey);
  }
  ~TVisitGuard() { FVisiting.erase(FKey); }
  TVisitGuard(const TVisitGuard&) = delete;
  TVisitGuard& operator=(const TVisitGuard&) = delete;

 private:
  TVisitingCells& FVisiting;
  TCellKeyId FKey;
  TPositionGuard FPosition;
};

template <class TSet, class TKey>
class TSetMemberGuard {
 public:
  TSetMemberGuard(TSet& ASet, const TKey& AKey) : FSet(ASet), FKey(AKey) { FSet.insert(FKey); }
  ~TSetMemberGuard() { FSet.erase(FKey); }
  TSetMemberGuard(const TSetMemberGuard&) = delete;
  TSetMemberGuard& operator=(const TSetMemberGuard&) = delete;

 private:
  TSet& FSet;
  TKey FKey;
};

}  // namespace Quadrivon::EvaluatorDetail

namespace Quadrivon {

class TFormulaEvaluator::TOwnNameMarks {
 public:
  explicit TOwnNameMarks(TFormulaEvaluator& AOwner)
      : FOwner(AOwner),
        FNames(std::move(AOwner.FVisitingNames)),
        FReads(std::exchange(AOwner.FNameReads, nullptr)),
        FLevels(std::exchange(AOwner.FNameLevels, 0)),
        FDepthHits(std::exchange(AOwner.FNameDepthHits, 0)) {
    AOwner.FVisitingNames.clear();
  }
  ~TOwnNameMarks() {
    FOwner.FVisitingNames = std::move(FNames);
    FOwner.FNameReads = FReads;
    FOwner.FNameLevels = FLevels;
    FOwner.FNameDepthHits = FDepthHits;
  }
  TOwnNameMarks(const TOwnNameMarks&) = delete;
  TOwnNameMarks& operator=(const TOwnNameMarks&) = delete;

 private:
  TFormulaEvaluator& FOwner;
  std::unordered_set<std::u16string> FNames;
  TNameReads* FReads;
  int32_t FLevels;
  int32_t FDepthHits;
};

// An ordered pass of RecalculatePass. While it computes, a block placed (or taken away) does not
// compute what reads its cells at once, which would compute one total over thousands of blocks
// once per block: the readers the pass computes later read the block then, and the others
// (computed before it, or not in the pass) are noted in Stale, to be computed once after the pass.
struct TFormulaEvaluator::TOrderedPass {
  std::span<const TCellKeyId> Order;
  uint32_t Id = 0;
  std::size_t At = 0;        // Order's formula computed now
  std::size_t RoundEnd = 0;  // the end of the round whose results helpers computed (0: none)
  bool Positioned = false;   // FPassPositions holds Order
  std::vector<TCellKeyId> Stale;
  // Formulas of Order computed before their turn, read by a formula that reads beyond its
  // precedents (see AheadInPass): their turn leaves them as they are.
  std::unordered_set<TCellKeyId> ComputedAhead;
  // Per range node read: where its readers stand in the order (NotInPass for any outside it), and
  // whether they were noted stale already.
  struct TRangeReaders {
    uint32_t First = NotInPass;
    uint32_t Last = 0;
    bool Outside = false;
    bool Noted = false;
  };
  std::unordered_map<uint32_t, TRangeReaders> Ranges;
};

}  // namespace Quadrivon
