#pragma once
// What one formula may cost, and the one object per evaluating thread that counts it.
//
// Work: every cell read one at a time out of a range or an array costs one unit (a cell the sheet
// stores, a spilled value, a cell of an array in memory, an empty cell of a block copied or walked
// cell by cell; a legacy block's repeated value read as one run costs one for the run), and every
// call of a lambda costs LambdaCallWork more. A formula may do the larger of MinWork and
// WorkPerHeldCell units for each cell the workbook holds: a formula over the data a workbook
// really holds, however many million cells, always fits, while one that reads the same cells again
// and again (a lambda that walks a column for every element of another) stops within seconds.
// Past it the function reading answers "#NUM!", the formula answers "#NUM!", and the evaluator
// tells it.
//
// Cells built: an array the evaluator or SEQUENCE makes holds at most MaxBuiltCells cells, fewer
// while a legacy block computes whose result the workbook has less room left for (the evaluator
// lowers the limit for that formula). A larger one is "#NUM!", and the evaluator tells it.
//
// The evaluator's TEvalContext owns the budget of the thread it computes on, and a TScope makes it
// the thread's current budget while a formula computes: the cell readers of TFormulaArg and the
// function library charge it there, so work done inside a lambda's calls counts as any other.
// Outside a formula nothing is counted. Each helper thread's evaluator has its own.

#include <algorithm>
#include <cstdint>
#include <new>

namespace Quadrivon {

// Raised where a block is too large to read one cell at a time, or a formula's work passes its
// budget; the function dispatcher answers it, as running out of memory, with "#NUM!".
class ETooManyCells : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "the block has too many cells to read one by one"; }
};

class TFormulaBudget {
 public:
  static constexpr int64_t MinWork = int64_t{1} << 26;
  static constexpr int64_t WorkPerHeldCell = 16;
  // A call of a lambda costs about as much time as this many cells read.
  static constexpr int64_t LambdaCallWork = 16;
  static constexpr int64_t MaxBuiltCells = int64_t{1} << 24;

  // The work a formula may do in a workbook that holds AHeldCells cells.
  static constexpr int64_t WorkLimitFor(int64_t AHeldCells) noexcept {
    return std::max(MinWork, std::min(AHeldCells, INT64_MAX / WorkPerHeldCell) * WorkPerHeldCell);
  }

  // Counts AUnits of work: false past the budget, which is then refused for the rest of the formula.
  bool Spend(int64_t AUnits) noexcept {
    if ((FLeft -= AUnits) >= 0) return true;
    Refuse();
    return false;
  }
  // The same, raising ETooManyCells past the budget.
  void Charge(int64_t AUnits) {
    if ((FLeft -= AUnits) < 0) RefuseAndThrow();
  }
  bool Refused() const noexcept { return FRefused; }
  int64_t WorkLimit() const noexcept { return FLimit; }

  // Whether an array of ACells cells is more than the formula may build (noted when it is).
  bool TooManyToBuild(int64_t ACells) noexcept {
    if (ACells <= FBuildLimit) return false;
    if (ACells <= MaxBuiltCells) FBlockRoomRefused = true;
    else FOversized = std::max(FOversized, ACells);
    return true;
  }
  // An array within MaxBuiltCells refused for the lower limit of a legacy block's room.
  bool BlockRoomRefused() const noexcept { return FBlockRoomRefused; }
  // The largest array past MaxBuiltCells refused; 0 for none.
  int64_t Oversized() const noexcept { return FOversized; }

  // The budget the formula computed on this thread charges; null outside a formula.
  static TFormulaBudget* Current() noexcept { return FCurrent; }
  static void ChargeCurrent(int64_t AUnits) {
    if (FCurrent) FCurrent->Charge(AUnits);
  }
  // As TooManyToBuild of the current budget; outside a formula, against MaxBuiltCells.
  static bool TooManyToBuildNow(int64_t ACells) noexcept {
    return FCurrent ? FCurrent->TooManyToBuild(ACells) : ACells > MaxBuiltCells;
  }

  // A formula computed on this thread in the scope (see below).
  class TScope;

 private:
  void Refuse() noexcept {
    FLeft = -1;  // every later charge fails too
    FRefused = true;
  }
  [[noreturn]] void RefuseAndThrow();

  int64_t FLeft = INT64_MAX;
  int64_t FLimit = INT64_MAX;
  int64_t FBuildLimit = MaxBuiltCells;
  int64_t FOversized = 0;
  bool FRefused = false;
  bool FBlockRoomRefused = false;
  static inline thread_local TFormulaBudget* FCurrent = nullptr;
};

// A formula computed on this thread in the scope: the budget set afresh (AWorkLimit, and
// ABuildLimit cells at most built) and made the thread's current one. What the budget and the
// thread held before (an outer formula's) is put back after it.
class TFormulaBudget::TScope {
 public:
  TScope(TFormulaBudget& ABudget, int64_t AWorkLimit, int64_t ABuildLimit = MaxBuiltCells) noexcept
      : FBudget(ABudget), FSaved(ABudget), FOuter(FCurrent) {
    ABudget = TFormulaBudget();
    ABudget.FLeft = ABudget.FLimit = AWorkLimit;
    ABudget.FBuildLimit = std::min(ABuildLimit, MaxBuiltCells);
    FCurrent = &ABudget;
  }
  ~TScope() {
    FBudget = FSaved;
    FCurrent = FOuter;
  }
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;

 private:
  TFormulaBudget& FBudget;
  TFormulaBudget FSaved;
  TFormulaBudget* FOuter;
};

}  // namespace Quadrivon
