#pragma once
// Answers that the lookup, criteria and sum functions would otherwise compute by scanning a
// range, kept while the range's cells stay as they are. Many formulas read the same range with
// different keys (VLOOKUP and MATCH down a column, SUMIFS per category, running sums from one
// fixed first row); each scan then costs one index build and a hash or binary search per call.
//
// Every answer equals what the scan gives, bit for bit: indexes record the first (or last) of
// equal keys as the scans pick them, and running sums add in the scan's order from the same
// first row. Where an index cannot promise that (wildcard patterns, texts that fold outside
// ASCII, criteria ranges holding texts), the Try functions return false and the caller scans.
//
// Validity: an index remembers, for each sheet it reads, the cell store's identity and version
// and the spill map's version when it was built; it is used again only while no column it reads
// has a newer version and the spills are as they were (a criteria index, and an exact index of
// numbers, takes in a few changed cells that the store's write log names, and is rebuilt
// otherwise). So indexes outlive a recalculation and stay right whoever edits the cells between
// calls. Running sums are cut back to the first row a write touched, whether the evaluator
// reports its own writes (NoteCellWritten) or the write log names them; when the log no longer
// knows, they start over.
//
// Memory: the indexes of a workbook (its evaluator's cache and its helper threads' caches) hold
// at most EntryBudget() entries together (a cell read into an index, a position, a sorted item);
// a cache drops its least recently used indexes first to make room, and answers by no index
// (the caller scans) when even that leaves too little. A range asked for once gets no index of
// its own: the scan answers it, or an index of its whole column. Ranges of one column that grow
// or shrink from row to row ($A$1:A7, A7:A100000) are answered from one index of their column
// that keeps the rows of its entries (a count, a first row, a running total up to a row), so n
// such formulas cost n log n. An index that cannot get memory (std::bad_alloc) is dropped with
// the rest of the cache, and the caller scans.
//
// Work: an answer from an index charges the formula's budget with the steps its searches took;
// building an index charges the cells it read, as a scan would.

#include <cstdint>
#include <memory>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TWorksheet;
struct TFormulaArg;
class TCriterion;

// Sums of the targets at the cells of a criteria range that equal one number.
struct TCriteriaTotals {
  double Sum = 0.0;       // numbers among the targets, added in cell order
  int64_t Numbers = 0;    // how many targets were numbers
  int64_t Matches = 0;    // how many cells matched
  bool HasError = false;  // a matching target held an error (the first is Error)
  TCellValue Error;
};

class TRangeQueryCache {
 public:
  // The entries all range indexes of a workbook hold together at most by default (64 M).
  static constexpr int64_t DefaultEntryBudget = int64_t{1} << 26;
  // For tests: the budget of every cache from now on (0: the default).
  static void SetEntryBudget(int64_t AEntries) noexcept;
  static int64_t EntryBudget() noexcept;

  TRangeQueryCache();
  // The cache of a helper thread: its indexes count against AShareWith's budget too.
  explicit TRangeQueryCache(const TRangeQueryCache* AShareWith);
  ~TRangeQueryCache();
  TRangeQueryCache(const TRangeQueryCache&) = delete;
  TRangeQueryCache& operator=(const TRangeQueryCache&) = delete;

  // The cell was written; AColumnVersionBefore is its column's version just before the write.
  void NoteCellWritten(const TWorksheet* ASheet, int32_t ACol, int32_t ARow, uint64_t AColumnVersionBefore);
  void Clear() noexcept;
  // Drops everything when the indexes cover more cells than a cache of this kind should keep.
  void Trim() noexcept;
  std::size_t MemoryBytes() const noexcept;
  // The entries this cache's indexes hold, and those of all caches sharing its budget.
  int64_t Entries() const noexcept;
  int64_t SharedEntries() const noexcept;
  // Indexes built and dropped for room since the cache was made.
  int64_t IndexesBuilt() const noexcept;
  int64_t IndexesDropped() const noexcept;

  // SUM of a one-column view alone: its first error value, else the total of its numbers.
  bool TryColumnSum(const TFormulaArg& AView, TCellValue& AResult);
  // The 0-based position of the first cell of a one-row or one-column view that equals AKey as
  // exact lookups compare (same kind; texts ignoring case); -1 when none does. AWildcards: a
  // text key with "*", "?" or "~" is a pattern (not answered here).
  bool TryExactPosition(const TFormulaArg& AView, const TCellValue& AKey, bool AWildcards, int32_t& APosition);
  // MATCH types 1 (AAscending) and -1 over cells read as numbers (an empty cell as 0; texts read
  // as dates give serials of ADates): the position of the largest number not above AKey (smallest
  // not below), the last of equal ones.
  bool TryApproximatePosition(const TFormulaArg& AView, double AKey, bool AAscending, TDateSystem ADates,
                              int32_t& APosition);
  // The approximate match of sorted data, from the same index, when the range is numbers in that
  // order (empty cells only after them): what a binary search finds. False when it is not.
  bool TryOrderedPosition(const TFormulaArg& AView, double AKey, bool AAscending, TDateSystem ADates,
                          int32_t& APosition);
  // The cells of ACriteria (any block view) equal to ACriterion as a criterion number compares
  // (in ADates), paired by row-major index with ATarget (null: no targets), which has as many cells.
  bool TryCriteriaTotals(const TFormulaArg& ACriteria, const TFormulaArg* ATarget, double ACriterion,
                         TDateSystem ADates, TCriteriaTotals& AOut);
  // The cells of ARange (any block view) that an order comparison ("<", "<=", ">", ">=" before a
  // number, a logical or a text) matches, from one sorted copy of the range's values; false for
  // other criteria.
  bool TryOrderedCount(const TFormulaArg& ARange, const TCriterion& ACriterion, int64_t& ACount);

 private:
  // Starts over when the regional settings changed since the indexes were built; with ADates,
  // also when the indexes read texts as dates of the other system.
  void FollowSettings();
  void FollowSettings(TDateSystem ADates);
  // Runs AAnswer; when memory runs out (but not the formula's budget) the cache is dropped and
  // the caller scans.
  template <class F>
  bool Guarded(F&& AAnswer);
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace Quadrivon
