#pragma once
// What one formula may cost, and the one object per evaluating thread that counts it.
//
// Work: every cell read one at a time out of a range or an array costs one unit (a cell the sheet
// stores, a spilled value, a cell of an array in memory, an empty cell of a block copied or walked
// cell by cell; a legacy block's repeated value read as one run costs one for the run), every
// call of a lambda costs LambdaCallWork more, and every defined name computed NameWork. A formula
// may do the larger of MinWork and WorkPerHeldCell units for each cell the workbook holds: a
// formula over the data a workbook really holds, however many million cells, always fits, while
// one that reads the same cells again and again (a lambda that walks a column for every element
// of another) stops within seconds. An answer from a range index (TRangeQueryCache) costs the
// steps its searches took, and building the index the cells it read.
// Past it the function reading answers "#NUM!", the formula answers "#NUM!", and the evaluator
// tells it. From the refusal on the evaluator computes nothing more of the formula: no further
// argument, array or call of a lambda (an array whose cells would pass the budget is refused
// before it is built).
//
// Every array built costs BuiltCellWork units for each of its cells too, kept or thrown away
// (writing a cell of a new array takes a few times as long as reading one); a text that an
// element-by-element function reads costs one unit for each TextBytesPerUnit bytes; a step of a
// regular expression costs one.
//
// Cells built: an array the evaluator or SEQUENCE makes holds at most MaxBuiltCells cells, fewer
// while a legacy block computes whose result the workbook has less room left for (the evaluator
// lowers the limit for that formula). A larger one is "#NUM!", and the evaluator tells it. The
// array functions build at most MaxArrayFunctionCells each, told alike.
//
// Texts built: the new texts a formula puts into the arrays it builds, and every text "&" joins
// (a single value too), hold at most MaxBuiltTextBytes bytes together (texts copied from
// elsewhere share their characters and cost nothing); a formula that may give a block, at most
// what the workbook's block results have room for (MinTextRoomBytes at least). Past it the
// formula answers "#NUM!", and the evaluator tells it. So does a formula whose computing runs out
// of memory (std::bad_alloc): it answers "#NUM!", and the workbook computes on.
//
// The evaluator's TEvalContext owns the budget of the thread it computes on, and a TScope makes it
// the thread's current budget while a formula computes: the cell readers of TFormulaArg and the
// function library charge it there, so work done inside a lambda's calls counts as any other.
// Outside a formula nothing is counted. Each helper thread's evaluator has its own.

#include <algorithm>
#include <cstdint>
#include <new>

#include "Quadrivon.Types.hpp"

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
  // Computing a defined name (found by its name, its formula's tree looked up) costs about as much.
  static constexpr int64_t NameWork = 64;
  static constexpr int64_t BuiltCellWork = 4;
  static constexpr int64_t MaxBuiltCells = int64_t{1} << 24;
  static constexpr int64_t MaxArrayFunctionCells = int64_t{1} << 22;
  static constexpr int64_t MaxBuiltTextBytes = int64_t{1} << 28;
  // A formula that may give a block builds texts no larger than the room the workbook's block
  // results have left, but never less than this: a result it could not keep is not built.
  static constexpr int64_t MinTextRoomBytes = int64_t{1} << 26;
  static constexpr int64_t TextBytesPerUnit = 64;

  // Why a formula was refused: more work than its budget, more text than it may build, or no
  // memory left while it computed.
  enum class TRefusal : uint8_t { None, Work, Text, Memory };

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
  bool Refused() const noexcept { return FRefusal != TRefusal::None; }
  // The bytes of text the formula may build (MaxBuiltTextBytes unless its scope lowered it).
  int64_t TextLimit() const noexcept { return FTextLimit; }
  TRefusal Refusal() const noexcept { return FRefusal; }
  int64_t WorkLimit() const noexcept { return FLimit; }

  // Counts ABytes of new text put into an array being built, raising ETooManyCells past
  // MaxBuiltTextBytes (the formula is then refused).
  void ChargeTextBytes(int64_t ABytes) {
    if ((FTextLeft -= ABytes) < 0) {
      if (FRefusal == TRefusal::None) FRefusal = TRefusal::Text;
      FLeft = -1;
      throw ETooManyCells();
    }
  }
  // The formula ran out of memory: refused, as past its budget.
  void NoteOutOfMemory() noexcept {
    if (FRefusal == TRefusal::None) FRefusal = TRefusal::Memory;
    FLeft = -1;
  }

  // Whether an array of ACells cells is more than the formula may build (noted when it is). One
  // that its building would take past the budget refuses the formula before it is built.
  bool TooManyToBuild(int64_t ACells) noexcept {
    if (ACells > FBuildLimit) {
      if (ACells <= MaxBuiltCells) FBlockRoomRefused = true;
      else NoteOversized(ACells, MaxBuiltCells);
      return true;
    }
    if (ACells <= FLeft / BuiltCellWork) return false;
    Refuse();
    return true;
  }
  // An array of ACells cells refused for being more than ALimit (noted for the message).
  void NoteOversized(int64_t ACells, int64_t ALimit) noexcept {
    if (ACells > FOversized) {
      FOversized = ACells;
      FOversizedLimit = ALimit;
    }
  }
  // An array within MaxBuiltCells refused for the lower limit of a legacy block's room.
  bool BlockRoomRefused() const noexcept { return FBlockRoomRefused; }
  // The largest array refused for its size past MaxBuiltCells or MaxArrayFunctionCells; 0 for
  // none. OversizedLimit is the limit it passed.
  int64_t Oversized() const noexcept { return FOversized; }
  int64_t OversizedLimit() const noexcept { return FOversizedLimit; }

  // The budget the formula computed on this thread charges; null outside a formula.
  static TFormulaBudget* Current() noexcept { return FCurrent; }
  static void ChargeCurrent(int64_t AUnits) {
    if (FCurrent) FCurrent->Charge(AUnits);
  }
  // As TooManyToBuild of the current budget; outside a formula, against MaxBuiltCells.
  static bool TooManyToBuildNow(int64_t ACells) noexcept {
    return FCurrent ? FCurrent->TooManyToBuild(ACells) : ACells > MaxBuiltCells;
  }
  // Whether an array function's result of ACells cells is more than it builds (noted when it is).
  static bool TooManyForArrayFunctionNow(int64_t ACells) noexcept {
    if (ACells <= MaxArrayFunctionCells) return false;
    if (FCurrent) FCurrent->NoteOversized(ACells, MaxArrayFunctionCells);
    return true;
  }
  // As ChargeTextBytes for the text of AValue (nothing for other values).
  static void ChargeTextNow(const TCellValue& AValue) {
    if (FCurrent && AValue.Kind == cvkText && !AValue.Text.View().empty())
      FCurrent->ChargeTextBytes(static_cast<int64_t>(AValue.Text.View().size() * sizeof(char16_t)));
  }
  static void NoteOutOfMemoryNow() noexcept {
    if (FCurrent) FCurrent->NoteOutOfMemory();
  }

  // A formula computed on this thread in the scope (see below).
  class TScope;

 private:
  void Refuse() noexcept {
    FLeft = -1;  // every later charge fails too
    if (FRefusal == TRefusal::None) FRefusal = TRefusal::Work;
  }
  [[noreturn]] void RefuseAndThrow();

  int64_t FLeft = INT64_MAX;
  int64_t FLimit = INT64_MAX;
  int64_t FBuildLimit = MaxBuiltCells;
  int64_t FTextLeft = MaxBuiltTextBytes;
  int64_t FTextLimit = MaxBuiltTextBytes;
  int64_t FOversized = 0;
  int64_t FOversizedLimit = 0;
  TRefusal FRefusal = TRefusal::None;
  bool FBlockRoomRefused = false;
  static inline thread_local TFormulaBudget* FCurrent = nullptr;
};

// A formula computed on this thread in the scope: the budget set afresh (AWorkLimit, ABuildLimit
// cells at most built, ATextLimit bytes of text) and made the thread's current one. What the
// budget and the thread held before (an outer formula's) is put back after it.
class TFormulaBudget::TScope {
 public:
  TScope(TFormulaBudget& ABudget, int64_t AWorkLimit, int64_t ABuildLimit = MaxBuiltCells,
         int64_t ATextLimit = MaxBuiltTextBytes) noexcept
      : FBudget(ABudget), FSaved(ABudget), FOuter(FCurrent) {
    ABudget = TFormulaBudget();
    ABudget.FLeft = ABudget.FLimit = AWorkLimit;
    ABudget.FBuildLimit = std::min(ABuildLimit, MaxBuiltCells);
    ABudget.FTextLeft = ABudget.FTextLimit = std::min(ATextLimit, MaxBuiltTextBytes);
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
