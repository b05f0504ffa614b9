#pragma once
// The formula evaluator of one workbook: computes formula cells, stores their results in the
// cells (cached values) and the sheets' spill maps, and recomputes what a change touches.
//
// Inside it differs from a plain re-parse-everything evaluator in three ways that nobody
// outside can see:
// - parsed formulas are kept and shared between cells whose formulas are the same relative to
//   their position (TFormulaTreeCache);
// - cells are known by packed 64-bit ids, and a range that a formula reads is one graph node
//   (TRangeDependencyIndex finds the ranges that contain a changed cell); whole columns and rows
//   depend on the whole column or row, so a value added below the used range is seen;
// - every walk (dependents, order, on-demand computation of uncomputed precedents) is
//   iterative, so a chain of a million cells needs no deep stack.
// The order rule stays: a formula is computed after the formulas it reads; cycles give "#CIRC!".
//
// Formula failures are error values, never exceptions. Exceptions from below (out of memory)
// pass through after every guard has put the evaluator's state back.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Quadrivon.CellStore.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.DependencyGraph.hpp"
#include "Quadrivon.Formula.EvalContext.hpp"
#include "Quadrivon.Formula.Parser.hpp"
#include "Quadrivon.Formula.RangeCache.hpp"
#include "Quadrivon.Formula.RangeIndex.hpp"
#include "Quadrivon.Formula.Rtd.hpp"
#include "Quadrivon.Formula.TreeCache.hpp"
#include "Quadrivon.SpillAreaIndex.hpp"
#include "Quadrivon.Types.hpp"
#include "Quadrivon.UndoManager.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

// The cells under evaluation, innermost last, and the formulas waiting on the on-demand stack for
// what they read (see ComputeOnDemand). Nesting is usually one deep, so an array beats a hash set
// (which would allocate for every cell computed); a long stack of waiting formulas is looked up
// through a hash set made once the array grows past a few.
class TVisitingCells {
 public:
  bool count(TCellKeyId AKey) const noexcept {
    if (!FIndex.empty()) return IndexHolds(AKey);
    return std::find(FKeys.begin(), FKeys.end(), AKey) != FKeys.end();
  }
  void insert(TCellKeyId AKey) {
    FKeys.push_back(AKey);
    if (FKeys.size() > IndexFrom) IndexLast();
  }
  void erase(TCellKeyId AKey) noexcept {
    auto found = std::find(FKeys.rbegin(), FKeys.rend(), AKey);
    if (found == FKeys.rend()) return;
    FKeys.erase(std::next(found).base());
    if (!FIndex.empty()) UnindexOne(AKey);
  }
  std::size_t size() const noexcept { return FKeys.size(); }
  void clear() noexcept {
    FKeys.clear();
    FIndex.clear();
  }
  std::vector<TCellKeyId>::const_iterator begin() const noexcept { return FKeys.begin(); }
  std::vector<TCellKeyId>::const_iterator end() const noexcept { return FKeys.end(); }

 private:
  static constexpr std::size_t IndexFrom = 32;
  // The index's side, out of line so that the array's stays small enough to inline.
  bool IndexHolds(TCellKeyId AKey) const noexcept;
  void IndexLast();  // the key just appended, the whole array when there was no index yet
  void UnindexOne(TCellKeyId AKey) noexcept;
  std::vector<TCellKeyId> FKeys;
  std::unordered_multiset<TCellKeyId> FIndex;
};

class TFormulaEvaluator {
 public:
  explicit TFormulaEvaluator(TWorkbook* AWorkbook);
  ~TFormulaEvaluator();
  TFormulaEvaluator(const TFormulaEvaluator&) = delete;
  TFormulaEvaluator& operator=(const TFormulaEvaluator&) = delete;

  // The value of a formula text on a sheet (the active sheet for a negative index), scalar
  // path; no cell, result, spill or dependency changes.
  TCellValue Evaluate(std::u16string_view AFormula, int32_t ASheetIndex);
  // Computes a formula cell (caching and spilling its result) and returns the result; a value
  // cell's stored value; "#REF!" for a sheet index outside the workbook.
  TCellValue EvaluateCell(int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  // Records the cell's precedents when it holds a formula, else forgets them.
  void RegisterCellFormula(int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  // Incremental recalculation after one cell changed (and, as RecalculateChanged, after rows were
  // hidden or shown since the last recalculation).
  void NotifyCellChanged(int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  // Recalculation after an undo step (or its undo or redo) wrote the cells given: what depends on
  // them and every formula that reads beyond its precedents (volatile functions, INDIRECT, names)
  // is computed, with the results RecalculateAll would give. RecalculateAll itself runs when the
  // change is not known cell by cell or may change references (AChange.Everything), is large,
  // touches a table's header row, or when no full recalculation has built the dependencies since
  // the evaluator was made or reset. When the rows shown changed (AChange.RowsShown, or any write
  // of a sheet's hidden rows since the last recalculation), the formulas that read them
  // (SUBTOTAL, AGGREGATE) and what depends on them are computed too.
  void RecalculateChanged(const TChangedCells& AChange);
  // Whether the dependencies are built for RecalculateChanged to start from.
  bool DependenciesBuilt() const noexcept { return FDependenciesBuilt; }
  // The whole workbook, when ASheet is one of its sheets.
  void RecalculateSheet(const TWorksheet* ASheet);
  void RecalculateAll();
  // Computes the conditional-format bounds that are formulas with the same value for every cell
  // ("DATE(2026,4,20)", "$B$1*2") into their rules; each recalculation does so at its end.
  void RefreshConditionalFormatBounds();
  void RebuildAllDependencies();
  // Forgets dependencies, evaluations under way and real-time-data subscriptions.
  void Reset();
  void NotifyRtdUpdate(std::u16string_view AProgId, std::u16string_view AServer,
                       std::span<const std::u16string> ATopics);
  void NotifyRtdUpdateAll();
  // Recomputes the cells of the real-time-data topics whose servers reported new values.
  void ProcessRtdServerUpdates();

  // Threads besides the calling one that compute large waves of formulas that only read cells
  // (formulas that read none of each other); 0 computes every formula on the calling thread.
  // By default one fewer than the cores, at most seven.
  void SetHelperThreads(unsigned AHelpers);
  unsigned HelperThreads() const noexcept { return FHelperCount; }
  static unsigned DefaultHelperThreads() noexcept;
  // For tests: evaluators made from now on get AHelpers helper threads (0: the default above), and
  // helpers take waves and rebuilds from AMinFormulas formulas on (0: from 256 and 16,384), so
  // that the suites reach the helpers' paths on small sheets.
  static void SetHelperTuningForTesting(unsigned AHelpers, std::size_t AMinFormulas) noexcept;
  // The indexes of ranges that lookups and criteria read, kept between recalculations.
  const TRangeQueryCache& RangeCache() const noexcept { return *FRangeCache; }

  // The values the legacy array formulas' results hold across the workbook, at most (blocks whose
  // result is one value, row or column hold little): a result that would pass it is not kept, its
  // block shows "#NUM!" and Messages tells it.
  static constexpr int64_t MaxBlockResultValues = int64_t{1} << 22;
  // The memory the kept block results (spills and legacy blocks' results) hold across the
  // workbook, texts included, at most: the larger of MinBlockResultBytes and
  // BlockResultBytesPerHeldCell for each cell the workbook stores, so that results as large as all
  // of a workbook's data (texts of up to 240 characters) always fit. A result that would pass it is
  // not kept: its formula shows "#NUM!" and Messages tells it.
  static constexpr int64_t MinBlockResultBytes = int64_t{1} << 28;
  static constexpr int64_t BlockResultBytesPerHeldCell = 512;
  // What computing refused to keep, each block told once, in the order met; the formulas that did
  // more work than one formula may, and those that would build an array larger than a formula
  // builds (TFormulaBudget), each told once; the formulas that were to be computed too deep inside
  // others, and those left unsettled among blocks that change each other, each told once. Reset
  // starts afresh.
  const std::vector<std::string>& Messages() const noexcept { return FMessages; }

  const TFormulaDependencyGraph& DependencyGraph() const noexcept { return FGraph; }
  TQuadrivonRtdHub* RtdHub() const noexcept { return FRtdHub.get(); }
  // Bytes held for dependencies and shared trees (for the memory benchmark).
  std::size_t MemoryBytes() const noexcept;
  std::size_t SharedTreeCount() const noexcept { return FTrees.TreeCount(); }

 private:
  // A registered formula cell: its shared tree and the text it was parsed from.
  struct TFormulaSlot {
    uint32_t TreeId = TFormulaTreeCache::NoFormula;
    bool LinkedWorkbook = false;  // the formula reads another workbook
    TSharedText Formula;
  };
  // Where expressions are evaluated: the sheet of unqualified references and the shift of the
  // tree being walked.
  struct TEvalScope {
    int32_t SheetIndex = 0;
    TRefShift Shift;
  };

  // Held by every public entry point that computes: functions get the range indexes only inside
  // one, and the outermost drops them first when they have grown too large. The outermost also
  // holds a result batch open on the workbook, so that a sheet's results handler hears of one
  // recalculation once.
  class TEntryGuard {
   public:
    explicit TEntryGuard(TFormulaEvaluator& AOwner) noexcept;
    ~TEntryGuard();
    TEntryGuard(const TEntryGuard&) = delete;
    TEntryGuard& operator=(const TEntryGuard&) = delete;

   private:
    TFormulaEvaluator& FOwner;
  };

  // ---- recalculation (Quadrivon.Formula.Evaluator.cpp; the order of computing in
  // Quadrivon.Formula.Evaluator.Order.cpp) ----
  static TCellKeyId PackKey(int32_t ASheetIndex, int32_t ACol, int32_t ARow) noexcept;
  static bool IsRangeNode(TCellKeyId AId) noexcept;
  TWorksheet* SheetAt(int32_t ASheetIndex) const noexcept;
  bool IsFormulaCell(int32_t ASheetIndex, int32_t ACol, int32_t ARow) const noexcept;
  const TFormulaSlot* SlotFor(int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  // The same for the cell's store entry, when the caller has it.
  const TFormulaSlot* SlotFor(int32_t ASheetIndex, int32_t ACol, int32_t ARow, TCellStore::TEntryPtr AEntry);
  void ForgetSlot(TCellKeyId AKey);
  // Appends what a parsed formula in the cell (ACol, ARow) reads: cells as packed keys, ranges as
  // range nodes.
  void CollectDeps(const TCompiledFormula& AFormula, const TEvalScope& AScope, int32_t ACol, int32_t ARow,
                   std::vector<TCellKeyId>& AList);
  // The walk behind it. It holds the workbook as const and nothing else of the evaluator, so helper
  // threads may each walk with a collector of their own side by side.
  class TPrecedentCollector;
  // Formula cells whose trees and precedents a helper finds for a rebuild.
  struct TPrecedentJob;
  // The phases of RebuildAllDependencies: everything it rebuilds dropped; the formulas collected on
  // this thread, or handed to helpers stretch by stretch (false, with nothing collected, when no
  // helper could be started) and a stretch they collected taken in.
  class TGraphFeed;
  void ClearDependencies();
  void CollectAllHere(TGraphFeed& AFeed);
  bool CollectAllOnHelpers(TGraphFeed& AFeed);
  void TakeInJob(TPrecedentJob& AJob, TGraphFeed& AFeed, std::vector<uint32_t>& ATreeIds,
                 std::vector<uint32_t>& ARangeIds);
  // Appends what the formula cell reads (found through its store entry); false for no formula.
  bool CollectCellDeps(int32_t ASheetIndex, int32_t ACol, int32_t ARow, TCellStore::TEntryPtr AEntry,
                       std::vector<TCellKeyId>& AList);
  class TWalkVertices;
  void Dependents(TCellKeyId AKey, uint32_t ANode, std::vector<TCellKeyId>& AKeys, std::vector<uint32_t>& ANodes);
  // Computes AKeys and, with AClosure, every formula that depends on them, in dependency order.
  // AWaves gets the end of each wave in AOrder: no formula of a wave reads another of it.
  // With ASpillReaders a formula holding a block comes before what reads the block's cells.
  void OrderDirty(std::span<const TCellKeyId> AKeys, bool AClosure, std::vector<TCellKeyId>& AOrder,
                  std::vector<TCellKeyId>& ACyclic, std::vector<uint32_t>& AWaves, bool ASpillReaders = false);
  // Its phases, over the scratch FOrderScratch: the vertices of the keys given (returns how many);
  // the walk that finds the dirty formulas and the edges between them; readers of a known cycle
  // held back; the vertices taken in order, wave by wave.
  std::size_t AddStartVertices(std::span<const TCellKeyId> AKeys, TWalkVertices& AVertices);
  void WalkDirtyEdges(bool AClosure, TWalkVertices& AVertices, bool ASpillReaders);
  void SpillReaders(TCellKeyId AKey, std::vector<TCellKeyId>& AKeys, std::vector<uint32_t>& ANodes);
  void HoldBehindKnownCycles(std::size_t ADirtyCount, const TWalkVertices& AVertices);
  void TakeInWaves(std::size_t AGiven, std::vector<TCellKeyId>& AOrder, std::vector<uint32_t>& AWaves);
  // Computes the keys (with AClosure, and what depends on them) in order; then, in passes of their
  // own, what read blocks placed after a pass had computed it (see TOrderedPass).
  void RecalculateKeys(std::span<const TCellKeyId> AKeys, bool AClosure);
  // One ordered pass; AStale gets the readers to compute again after it.
  // AFoundCyclic, when given, gets the formulas it finds on or behind a cycle.
  void RecalculatePass(std::span<const TCellKeyId> AKeys, bool AClosure, std::vector<TCellKeyId>& AStale,
                       bool ASpillReaders = false, std::unordered_set<TCellKeyId>* AFoundCyclic = nullptr);
  void LeaveUnsettled(std::span<const TCellKeyId> AKeys);
  // What a change of one cell starts from: the cell, the spills that cover it or would, and the
  // cells a spill of a formula that the change replaced by a value covered; its formula registered
  // afresh. Nothing for a place that is no cell.
  void AddChangedCellStarts(int32_t ASheetIndex, int32_t ACol, int32_t ARow, std::vector<TCellKeyId>& AStarts);
  // Spills whose anchor holds no formula any more (a value written over it unannounced) go.
  void DropSpillsOfValues();
  // Whether the change can alter what structured references name (a table's header cell).
  bool ChangesTableColumns(const TChangedCells& AChange) const;
  // The formulas of one wave, in order, as EvaluateFormulaCell computes them one by one.
  void ComputeWave(std::span<const TCellKeyId> AWave);
  // The pass's position at AKey, a formula of its order: the formula computed now.
  void NotePassPosition(const TCellKeyId* AKey) noexcept;

  // ---- waves on helper threads (Quadrivon.Formula.Evaluator.Concurrent.cpp) ----
  // Helpers and an evaluator of their own for each thread; made for the first wave large enough.
  class TConcurrentCells;
  // An evaluator that computes formulas of AOwner on a helper thread: it reads the owner's trees
  // and slots and the cells, and writes nothing.
  TFormulaEvaluator(TWorkbook* AWorkbook, const TFormulaEvaluator& AOwner);
  // True when a large wave was computed on helper threads and its results written.
  bool ComputeWaveConcurrently(std::span<const TCellKeyId> AWave);
  // Its phases: whether the wave is worth handing out; the helpers started (false when no thread
  // could be had); a round computed on them; the round written in order on this thread, and one
  // result computed on a helper written.
  struct TWaveRound;
  bool WaveSuitsHelpers(std::span<const TCellKeyId> AWave) const;
  bool StartHelpers();
  void ComputeRound(TWaveRound& ARound);
  void WriteRound(const TWaveRound& ARound);
  void WriteComputed(const TWaveRound& ARound, std::size_t AIndex, TCellKeyId AKey);
  // On a helper's evaluator: the formula's result, unless it must be computed on the calling
  // thread (its tree does more than read, or it reads a formula not computed yet).
  // AEntry gets the cell's store entry.
  bool ComputeReading(TCellKeyId AKey, TFormulaArg& AResult, TCellStore::TEntryPtr& AEntry);
  // The slot of the formula at AKey when a helper may compute it (its tree only reads), else
  // null; AEntry, when given, gets the cell's store entry.
  const TFormulaSlot* ReadingSlot(TCellKeyId AKey, TCellStore::TEntryPtr* AEntry = nullptr) const;
  bool ReadsKnownCycle(TCellKeyId AKey, const std::function<bool(TCellKeyId)>& AIsDirty) const;
  // True when the formula cell on a cycle keeps the value it holds rather than "#CIRC!".
  bool KeepsCycleValue(int32_t ASheetIndex, int32_t ACol, int32_t ARow) const;
  TCellValue GetRawCellValue(int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  // A cell that holds no formula loses its spill, or is left alone when AFormulasOnly.
  void EvaluateFormulaCell(int32_t ASheetIndex, int32_t ACol, int32_t ARow, bool AFormulasOnly = false);
  void ComputeOnDemand(int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  // Its stack's step: the formulas not computed yet among what the graph knows the formula reads.
  void PendingPrecedents(int32_t ASheetIndex, int32_t ACol, int32_t ARow, std::vector<TCellKeyId>& ADeps,
                         std::vector<TCellKeyId>& APending);
  // Whether the formula is to be computed before it is read: it holds no result, or the ordered
  // pass under way computes it later (AheadInPass: in the pass's order after the formula computed
  // now, and not computed ahead of its turn already).
  bool NeedsComputing(int32_t ASheetIndex, int32_t ACol, int32_t ARow, TCellKeyId AKey);
  bool AheadInPass(TCellKeyId AKey);
  // What the formulas ComputeOnDemand computes ask for (see there).
  struct TDemand;
  // A cell under evaluation read again: "#CIRC!", or in a workbook that asks for iterations the
  // value the cell keeps, with every cell of the cycle noted in FMetCycle.
  TCellValue ReadOnCycle(TCellKeyId AKey);
  void NoteCycleFrom(TCellKeyId AKey);
  // AEntry: the cell's store entry when the caller holds a valid one.
  void WriteCache(int32_t ASheetIndex, int32_t ACol, int32_t ARow, const TCellValue& AValue,
                  TCellStore::TEntryPtr AEntry = nullptr);
  bool HasCachedResult(int32_t ASheetIndex, int32_t ACol, int32_t ARow) const noexcept;

  // ---- expressions (Quadrivon.Formula.Evaluator.Expr.cpp) ----
  TCellValue EvalNode(TAstNode ANode, const TEvalScope& AScope);
  TFormulaArg EvalNodeArg(TAstNode ANode, const TEvalScope& AScope);
  TFormulaArg EvalArg(TAstNode ANode, const TEvalScope& AScope);
  TCellValue EvalToScalar(TAstNode ANode, const TEvalScope& AScope);
  TCellValue EvalBinary(TAstNode ANode, const TEvalScope& AScope);
  // The canonical name of a function node: kept with a shared tree, else made in AScratch.
  static std::u16string_view FunctionName(TAstNode ANode, const TEvalScope& AScope, std::u16string& AScratch,
                                          TFunctionInfo& AInfo);
  TCellValue EvalFunction(TAstNode ANode, const TEvalScope& AScope);
  bool TrySpecialForm(TFunctionForm AForm, TAstNode ANode, const TEvalScope& AScope, TCellValue& AValue);
  TCellValue EvalRowOrColumn(TAstNode ANode, const TEvalScope& AScope, bool ARow);
  bool TryArrayFunction(TFunctionForm AForm, std::u16string_view AName, TAstNode ANode, const TEvalScope& AScope,
                        TFormulaArg& AResult);
  std::vector<TFormulaArg> EvalArgs(TAstNode ANode, const TEvalScope& AScope, int32_t ALambdaPos = -1);
  // The same, appended to AArgs.
  // AInfo, when the caller has it, is the call's function (else it is looked up).
  void EvalArgsInto(TAstNode ANode, const TEvalScope& AScope, int32_t ALambdaPos, std::vector<TFormulaArg>& AArgs,
                    const TFunctionInfo* AInfo = nullptr);
  // The sheet whose names a bare name is looked up in: its own ("Defines!Rate") or the scope's;
  // -1 for a sheet that is not there.
  int32_t NameSheet(TAstNode ANode, const TEvalScope& AScope) const;
  // SUMIF's and AVERAGEIF's sum range read again in the criteria range's shape (FittedSumRange).
  void FitSumRange(const Builtins::TFunctionSpec* AFunction, const TFormulaArg& ACriteria, TFormulaArg& ASum,
                   int32_t ASheetIndex);
  // An operator over arrays: element by element, broadcasting single rows, columns and values.
  TFormulaArg EvalBinaryArg(TAstNode ANode, const TEvalScope& AScope);
  TFormulaArg EvalReferenceArg(TAstNode ANode, const TEvalScope& AScope);
  TFormulaArg EvalRangeOperator(TAstNode ANode, const TEvalScope& AScope);
  TFormulaArg EvalIntersection(TAstNode ANode, const TEvalScope& AScope);
  bool TryUnionCall(std::u16string_view AName, const TFunctionInfo& AInfo, TAstNode ANode, const TEvalScope& AScope,
                    TFormulaArg& AResult);
  bool TryReferenceForm(TFunctionForm AForm, TAstNode ANode, const TEvalScope& AScope, TFormulaArg& AResult);
  // INDIRECT's text as a reference: a cell with its position, or a range read as one.
  // AA1 false reads the text as an R1C1 reference, relative to the evaluated cell.
  TFormulaArg EvalIndirectArg(std::u16string_view AText, int32_t ASheetIndex, bool AA1 = true);
  // IF, IFERROR and IFNA whose tested value is an array: chosen element by element.
  TFormulaArg ChooseEach(TAstNode ANode, const TFormulaArg& AIndexes, const TEvalScope& AScope);
  bool TryLiftedChoice(TFunctionForm AForm, TAstNode ANode, const TEvalScope& AScope, TFormulaArg& AResult);
  // A call of a function with its arguments evaluated: a function given an array where it takes
  // one value is called for each element (the result is an array of the answers).
  // AScope is where the LAMBDA arguments the function calls are evaluated.
  TFormulaArg CallFunction(const TFunctionInfo& AInfo, std::vector<TFormulaArg>& AArgs, const TEvalScope& AScope);
  TFormulaArg EvalArrayLiteral(TAstNode ANode, const TEvalScope& AScope);
  TFormulaArg ReadRange(int32_t ASheetIndex, TCellRange ARange);
  TCellValue ImplicitIntersectRange(TAstNode ANode, const TEvalScope& AScope);
  TCellValue IntersectRect(int32_t ASheetIndex, const TCellRange& ARange);
  TFormulaArg ImplicitIntersectArg(const TFormulaArg& AArg) const;
  // The context of a function call; it lends the call this evaluator's FEvalContext.
  TFormulaContext MakeContext(int32_t ASheetIndex, IFormulaInvoker* AInvoker = nullptr);
  // The workbook's date system, in which text that reads as a date gives its serial.
  TDateSystem DateSystem() const noexcept;
  // Calls the function values a built-in function was given, in the scope of its call.
  class TScopeInvoker;

  // ---- names, tables, INDIRECT, OFFSET (Quadrivon.Formula.Evaluator.Names.cpp) ----
  TWorksheet* ResolveSheet(int32_t ASheetIndex, std::u16string_view ASheetName) const;
  int32_t ResolveSheetIndex(int32_t ASheetIndex, std::u16string_view ASheetName) const;
  // The cells of a structured reference read from the cell (AEvalCol, AEvalRow): a reference
  // without a table name means the table around that cell.
  bool ResolveTableColumn(int32_t ASheetIndex, std::u16string_view ATableName, std::u16string_view AColumnName,
                          int32_t AEvalCol, int32_t AEvalRow, int32_t& AOutSheet, TCellRange& AOutRange) const;
  TFormulaArg EvalNamedFormulaArg(std::u16string_view AName, int32_t ASheetIndex);
  TCellValue EvalNamedFormula(std::u16string_view AName, int32_t ASheetIndex);
  // The value of a defined name, on the array path (AArray) or as one value: computed once while
  // no cell's value changes within one entry where the name's value cannot depend on the cell that
  // uses it (NameContext), else each time; each computing charged to the formula's budget.
  TFormulaArg NamedValue(std::u16string_view AName, int32_t ASheetIndex, bool AArray);
  // Whether a name's value may depend on where it is used (Bound), and the bare names it and the
  // names it uses read (Identifiers; ManyIdentifiers past a few dozen): a LET or LAMBDA around
  // its use that binds one of them changes its value.
  struct TNameContext {
    bool Bound = false;
    bool ManyIdentifiers = false;
    std::vector<std::u16string> Identifiers;
  };
  const TNameContext& NameContext(const std::u16string& AKey, int32_t ASheetIndex);
  // NameContext for the tree under ANode, added to AContext.
  void NodeContext(TAstNode ANode, int32_t ASheetIndex, TNameContext& AContext);
  // Whether the name's value is the same wherever it is used now (no name its formula reads is
  // bound by a LET or LAMBDA around the use).
  bool NameKeepsItsValue(const TNameContext& AContext) const;
  // The parsed formula of a name, parsed once per entry.
  const TAstTree& NameTree(const std::u16string& AFormula);
  // Grows with every write to any sheet's cells.
  uint64_t CellsStamp() const noexcept;
  TCellValue EvalIndirectRef(std::u16string_view AText, int32_t ASheetIndex, bool AA1 = true);
  TFormulaArg EvalOffsetRef(std::span<const TFormulaArg> AArgs, int32_t ASheetIndex);

  // ---- LET and LAMBDA (Quadrivon.Formula.Evaluator.Lambda.cpp) ----
  bool TryLocalArg(std::u16string_view AName, TFormulaArg& AArg) const;
  bool TryLocalName(std::u16string_view AName, TCellValue& AValue) const;
  void BindLocalName(const std::u16string& AKey, const TFormulaArg& AArg, bool AMissing);
  void UnbindLocalName(const std::u16string& AKey);
  TFormulaArg MakeLambdaArg(TAstNode ANode, const TEvalScope& AScope);
  // An argument where a function is expected: a LAMBDA, a name bound to one, or a built-in
  // function's bare name ("SUM"; files write "_xleta.SUM") as a TFunctionNameClosure.
  TFormulaArg EvalLambdaRef(TAstNode ANode, const TEvalScope& AScope);
  // The built-in function a bare name stands for, as a function value; false for other names.
  static bool TryFunctionNameValue(std::u16string_view AName, TFormulaArg& AResult);
  // A function where any value may stand (a LET value, an argument of a LAMBDA call): a bare
  // built-in name ("SUM", not "SUM()") that no LET, parameter or defined name takes, or HSTACK or
  // VSTACK of function values (an array of functions). False for anything else.
  bool TryFunctionValue(TAstNode ANode, const TEvalScope& AScope, TFormulaArg& AResult);
  TFormulaArg EvalLet(TAstNode ANode, const TEvalScope& AScope);
  // AOmitted marks arguments written as nothing ("f(1,)"): ISOMITTED sees them as missing.
  TFormulaArg InvokeLambda(const TFormulaArg& ALambda, std::span<const TFormulaArg> AArgs, const TEvalScope& AScope,
                           std::span<const bool> AOmitted = {});
  // A call of a lambda: "LAMBDA(...)(args)", or a name LET or a lambda bound to one ("f(2)").
  bool TryInvoke(TAstNode ANode, const TFunctionInfo& AInfo, const TEvalScope& AScope, TFormulaArg& AResult) {
    // Most calls name a function: answered here, without the call's frame.
    if (AInfo.Form != ffInvoke &&
        (AInfo.Form != ffCall || AInfo.Function || ANode.ArgCount() == 0 || FLocalNames.empty()))
      return false;
    return InvokeCalled(ANode, AInfo, AScope, AResult);
  }
  // TryInvoke for an INVOKE or a call of a name that may be a LAMBDA of a LET.
  bool InvokeCalled(TAstNode ANode, const TFunctionInfo& AInfo, const TEvalScope& AScope, TFormulaArg& AResult);
  // Counts ACalls calls of a lambda against the formula's budget before they are made: false,
  // and none made, past it.
  bool SpendOnCalls(int64_t ACalls) noexcept {
    return FEvalContext.Budget().Spend(ACalls * TFormulaBudget::LambdaCallWork);
  }
  TFormulaArg EvalLambdaHelper(std::u16string_view AName, std::span<const TFormulaArg> AArgs, const TEvalScope& AScope);
  TFormulaArg EvalMapLike(std::u16string_view AName, std::span<const TFormulaArg> AArgs, const TEvalScope& AScope);
  TFormulaArg EvalFold(bool AScan, std::span<const TFormulaArg> AArgs, const TEvalScope& AScope);
  TFormulaArg EvalMakeArray(std::span<const TFormulaArg> AArgs, const TEvalScope& AScope);

  // ---- spilling (Quadrivon.Formula.Evaluator.Spill.cpp) ----
  void ApplySpill(int32_t ASheetIndex, int32_t ACol, int32_t ARow, const TFormulaArg& AResult,
                  TCellStore::TEntryPtr AEntry = nullptr);
  // A legacy array formula's result laid over its block (see ApplySpill).
  void ApplyArrayArea(int32_t ASheetIndex, int32_t ACol, int32_t ARow, TArrayFormulaArea ABlock,
                      const TFormulaArg& AResult, TCellStore::TEntryPtr AEntry);
  // Whether a result of AValues values for the block anchored at the cell fits beside the
  // results the other blocks hold (MaxBlockResultValues); told in Messages when not.
  bool BlockResultFits(int32_t ASheetIndex, int32_t ACol, int32_t ARow, const TCellRange& AArea, int64_t AValues);
  // Whether the formula at AKey reads a cell of the area its result would spill into (the graph's
  // precedents: its own cell is none of them).
  bool ReadsOwnBlock(TCellKeyId AKey, int32_t ASheetIndex, const TCellRange& AArea);
  bool SpillDestinationBlocked(const TWorksheet& ASheet, int32_t ACol, int32_t ARow, int32_t ARows,
                               int32_t ACols) const;
  // The formulas that read the area computed again: at once outside an ordered pass; inside one,
  // those the pass computes before the block changed (or not at all) after it (NoteStaleReaders).
  void DirtySpillDependents(int32_t ASheetIndex, const TCellRange& AArea);
  // The ordered pass under way: what it computes later reads the area then; the other readers of
  // the starts (cells, ranges and anchors as DirtySpillDependents finds them) go to its Stale list.
  struct TOrderedPass;
  void NoteStaleReaders(TOrderedPass& APass, std::span<const TCellKeyId> AStarts);
  // Their steps: a formula reading the area; a range meeting it; where a formula stands in the
  // pass's order (NotInPass for none). AAhead is set for a reader that a helper may have computed
  // before the block changed (later in the round being written).
  void NoteStaleReader(TOrderedPass& APass, TCellKeyId AKey, uint32_t ANode, bool& AAhead);
  void NoteStaleRange(TOrderedPass& APass, TCellKeyId AKey, uint32_t ANode, bool& AAhead);
  static constexpr uint32_t NotInPass = UINT32_MAX;
  uint32_t PassPosition(TOrderedPass& APass, uint32_t ANode);
  // The keys where a change of every cell of the area starts (but ASkip), for DirtySpillDependents.
  void AddAreaStarts(int32_t ASheetIndex, const TCellRange& AArea, TCellKeyId ASkip,
                     std::vector<TCellKeyId>& AStarts) const;
  void MaterializeArgAsTable(int32_t ASheetIndex, int32_t ACol, int32_t ARow, const TFormulaArg& AResult);
  // Anchors whose spill covers, or whose blocked spill would cover, a cell of the area.
  void AddSpillAnchors(int32_t ASheetIndex, const TCellRange& AArea, std::vector<TCellKeyId>& AStarts) const;
  // Cells read through INDIRECT or OFFSET (by the formula computed now, which reads beyond its
  // precedents): the anchors of the blocks there are computed first where a formula cell read so
  // would be, and an ordered pass notes the reader (BlockReadersOf), so that a block placed or
  // changed there later makes it stale and the later passes order it after the block.
  void ComputeBlocksRead(int32_t ASheetIndex, const TCellRange& AArea);
  void NoteBlockRead(int32_t ASheetIndex, const TCellRange& AArea);
  void ForgetBlockReads(TCellKeyId AReader);
  void BlockReadersOf(int32_t ASheetIndex, const TCellRange& AArea, std::vector<TCellKeyId>& AReaders) const;
  // What one recalculation learnt of the cells read so: cell -> readers and reader -> cells.
  struct TBlockReads {
    static constexpr int64_t MaxAreaCells = 256;   // a larger area read is not noted
    static constexpr std::size_t MaxNotes = 1 << 20;  // past this many, nothing more is noted
    std::unordered_map<TCellKeyId, std::vector<TCellKeyId>> Readers;
    std::unordered_map<TCellKeyId, std::vector<TCellKeyId>> Cells;
    std::size_t Notes = 0;
    int32_t Depth = 0;  // recalculations under way; the notes go with the outermost
  } FBlockReads;

  TWorkbook* FWorkbook;
  TFormulaDependencyGraph FGraph;
  TRangeDependencyIndex FRanges;
  TFormulaTreeCache FTrees;
  // One slot per formula cell: pooled, so that a slot costs its 32 bytes and not a heap block.
  std::pmr::unsynchronized_pool_resource FSlotPool;
  std::pmr::unordered_map<TCellKeyId, TFormulaSlot> FSlots{&FSlotPool};
  // The slots whose formula reads which rows show (SUBTOTAL, AGGREGATE), kept with FSlots: a
  // filter, a hide or a show computes them and what reads them, however many formulas there are.
  std::unordered_set<TCellKeyId> FRowsShownReaders;
  // The slot's tree, with the readers of the rows shown kept along.
  void SetSlotTree(TCellKeyId AKey, TFormulaSlot& ASlot, uint32_t ATree);
  // Each sheet's TRowColSizing::HiddenRowsStamp as the last recalculation saw it, by index.
  std::vector<uint64_t> FSeenHiddenRows;
  bool HiddenRowsChangedUnseen() const;
  void NoteHiddenRowsSeen();
  TVisitingCells FVisiting;
  // Of FVisiting, the formulas waiting on ComputeOnDemand's stack (no evaluation under way).
  std::size_t FWaitingCells = 0;
  // The stack's requests: of the formula it evaluates now, and for the next one it evaluates.
  TDemand* FDemand = nullptr;
  TDemand* FDemandNext = nullptr;
  // The formula computed now reads beyond its precedents (TCompiledFormula::ReadsBeyondPrecedents).
  bool FReadsBeyond = false;
  // Formulas under evaluation found on a cycle as they were computed (see ReadOnCycle).
  std::unordered_set<TCellKeyId> FMetCycle;
  // Anchors showing "#SPILL!" and the area they would fill: a change there computes them again.
  std::unordered_map<TCellKeyId, TCellRange> FBlockedSpills;
  // The same areas by sheet, for the anchors whose area meets a changed one.
  std::unordered_map<int32_t, TSpillAreaIndex<TCellKeyId>> FBlockedAreas;
  // FBlockedSpills and FBlockedAreas changed together.
  void NoteBlockedSpill(TCellKeyId AKey, const TCellRange& AArea);
  void ForgetBlockedSpill(TCellKeyId AKey);
  std::vector<std::string> FMessages;
  std::unordered_set<TCellKeyId> FToldBlocks;  // anchors of the blocks Messages told of
  std::unordered_set<TCellKeyId> FToldReads;   // formulas Messages told went past their budget
  std::unordered_set<TCellKeyId> FToldBuilds;  // formulas Messages told built too large an array
  std::unordered_set<TCellKeyId> FToldNesting;  // formulas Messages told were nested too deep
  std::unordered_set<TCellKeyId> FToldUnsettled;  // formulas Messages told did not settle
  // The work each formula may do (TFormulaBudget::WorkLimitFor the cells the workbook holds),
  // worked out as the outermost entry begins; helpers take their owner's.
  int64_t FWorkLimit = TFormulaBudget::MinWork;
  // The memory the kept block results may hold (MinBlockResultBytes...), worked out alike.
  int64_t FBlockBytesLimit = MinBlockResultBytes;
  // The text a helper thread may build for a formula that may give a block, set as each wave starts.
  int64_t FHelperTextLimit = TFormulaBudget::MaxBuiltTextBytes;
  void UpdateWorkLimit() noexcept;
  // What each sheet's block results hold (ValuesBytes of every spill's values), as of the version
  // of its spill map: a map the evaluator changed is counted by the change, one changed elsewhere
  // (a structural edit, a load) counted afresh when next asked.
  struct THeldBlockBytes {
    uint64_t Version = 0;
    int64_t Bytes = 0;
  };
  std::vector<THeldBlockBytes> FHeldBlockBytes;
  int64_t HeldBlockBytes();
  // The spill map of the sheet changed by this evaluator from AVersionBefore, its results holding
  // ADelta bytes more.
  void NoteBlockBytes(int32_t ASheetIndex, uint64_t AVersionBefore, int64_t ADelta);
  // Forgets the spill anchored at the cell, counted.
  void ClearSpillAnchor(int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  // Whether a result of AValues values holding ABytes for the block over AArea fits beside what the
  // other blocks hold (AOwnBytes of it held by the result it replaces); told in Messages when not.
  bool BlockBytesFit(int32_t ASheetIndex, int32_t ACol, int32_t ARow, const TCellRange& AArea, int64_t AValues,
                     int64_t ABytes, int64_t AOwnBytes, bool ALegacy);
  // What the budget of the formula at AKey refused, told once for each formula.
  void TellBudget(const TFormulaBudget& ABudget, const TWorksheet& ASheet, TCellKeyId AKey,
                  const TCellAddress& AAddress);
  // Cells that the last ordering found on or behind a cycle ("#CIRC!"). A formula computed later
  // that reads one of them is behind that cycle too, as a full recalculation would find.
  std::unordered_set<TCellKeyId> FCyclicKeys;
  std::size_t FFormulaCellCount = 0;  // formula cells the last rebuild of the graph found
  bool FDependenciesBuilt = false;    // a rebuild finished since the last reset
  std::unordered_set<std::u16string> FVisitingNames;
  // Defined names computed within the outermost entry (NamedValue), by path, sheet and name,
  // with the CellsStamp they were computed at; whether each is free of its user's context; and
  // the names' parsed formulas. All three are dropped as the outermost entry begins.
  // A cell a name's formula read, with the value it read there.
  struct TNameRead {
    int32_t Sheet = 0;
    int32_t Col = 0;
    int32_t Row = 0;
    TCellValue Value;
  };
  // The cells one name's computing reads (Unknown when it read a range, or more cells than are
  // kept): its memo holds while they hold the same values, else while no cell is written.
  struct TNameReads {
    static constexpr std::size_t MaxReads = 64;
    std::vector<TNameRead> Reads;
    bool Unknown = false;
    void Add(const TNameRead& ARead);
    void AddAll(const TNameReads& AOther);
  };
  struct TNameMemo {
    TFormulaArg Value;
    uint64_t Stamp = 0;
    TNameReads Reads;
  };
  std::unordered_map<std::u16string, TNameMemo> FNameMemo;
  std::unordered_map<std::u16string, TNameContext> FNameContext;
  std::unordered_map<std::u16string, TAstTree> FNameTrees;
  void ForgetNames() noexcept;
  // Whether the memo still holds: the cells it read hold what they held (none of them waiting to
  // be computed), or, when those are not known, no cell was written since.
  bool NameMemoHolds(const TNameMemo& AMemo);
  // A cell's value as GetRawCellValue gives it, noted among the reads of the name computed now.
  TCellValue NotedCellValue(int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  // The reads of the memoised name being computed (null when none is).
  TNameReads* FNameReads = nullptr;
  // Names under evaluation within the formula computed now, nested; NameContext's own nesting.
  int32_t FNameLevels = 0;
  int32_t FNameContextLevels = 0;
  // Names the formula computed now met nested past MaxNameDepth.
  int32_t FNameDepthHits = 0;
  // Held while one formula cell is computed: a formula computed on demand inside a name's
  // evaluation starts with none of the names, reads and nesting of the formula that asked for it.
  class TOwnNameMarks;
  // Tells, once per formula, that a name it read was nested too deep.
  void TellNameDepth(const TWorksheet& ASheet, TCellKeyId AKey, const TCellAddress& AAddress);
  int32_t FEvalCol = 0;
  int32_t FEvalRow = 0;
  // A binding stack per name, so an inner LET or parameter shadows and the outer one returns;
  // Missing marks a LAMBDA parameter bound without an argument.
  struct TLocalBinding {
    TFormulaArg Value;
    bool Missing = false;
  };
  std::unordered_map<std::u16string, std::vector<TLocalBinding>> FLocalNames;
  std::vector<std::vector<TFormulaArg>> FArgPool;  // argument lists of finished calls, for reuse
  std::vector<TAstNode> FDepStack;                 // CollectDeps's walk, kept between formulas
  std::vector<TCellKeyId> FPrecedentScratch;       // ReadsOwnBlock's, kept between formulas
  std::unique_ptr<TQuadrivonRtdHub> FRtdHub;
  std::unique_ptr<TRangeQueryCache> FRangeCache;
  std::unique_ptr<TConcurrentCells> FConcurrent;
  // What the thread this evaluator computes on owns (its random numbers): each helper's
  // evaluator has its own, so no two threads share one.
  TEvalContext FEvalContext;
  unsigned FHelperCount = DefaultHelperThreads();
  const TFormulaEvaluator* FReadingFor = nullptr;  // a helper's evaluator: its owner
  bool FReadFailed = false;                        // a helper's evaluator met a formula it may not compute
  // Ordered passes started, nested ones included, and blocks placed that a formula the helpers
  // computed for the round being written may have read before.
  uint64_t FPasses = 0;
  // The ordered pass computing now (null outside one), and each formula's place in it by graph
  // node, filled when a pass first needs it (a pass's Id tells its own).
  TOrderedPass* FPass = nullptr;
  uint32_t FPassIds = 0;
  struct TPassPosition {
    uint32_t Pass = 0;
    uint32_t At = 0;
  };
  std::vector<TPassPosition> FPassPositions;
  // Scratch of the dirty walks (TWalkVertices), indexed by graph node.
  struct TWalkMark {
    uint32_t Stamp = 0;   // the walk that reached the node
    uint32_t Vertex = 0;  // its vertex in that walk
  };
  std::vector<TWalkMark> FWalkMarks;
  uint32_t FWalkGeneration = 0;
  // The graph node of each range, by range index, as last found (checked against the node's key
  // before use): a change in a column that many ranges cover looks up as many nodes.
  std::vector<uint32_t> FRangeNodes;
  // Buffers of OrderDirty, kept between incremental recalculations (a full one's are let go).
  struct TOrderScratch {
    static constexpr std::size_t KeptVertices = std::size_t{1} << 16;
    std::vector<TCellKeyId> Vertices, NextKeys;
    std::vector<uint32_t> Nodes, EdgeStart, Edges, InDegree, Queue, NextNodes, Depth;
    void Clear() noexcept {
      Vertices.clear();
      NextKeys.clear();
      Nodes.clear();
      EdgeStart.clear();
      Edges.clear();
      InDegree.clear();
      Queue.clear();
      NextNodes.clear();
      Depth.clear();
    }
  };
  TOrderScratch FOrderScratch;
  // The last order of a change of a few cells, kept for the next change of the same cells while
  // the graph and the range index stay as they were (a value typed into one cell again and again).
  struct TOrderMemo {
    static constexpr std::size_t MaxStarts = 16;
    static constexpr std::size_t MaxOrder = std::size_t{1} << 20;
    bool Valid = false;
    bool Closure = false;
    uint64_t GraphVersion = 0;
    uint64_t RangesVersion = 0;
    std::vector<TCellKeyId> Starts, Order;
    std::vector<uint32_t> Waves;
  };
  TOrderMemo FOrderMemo;
  bool ReuseOrder(std::span<const TCellKeyId> AKeys, bool AClosure, std::vector<TCellKeyId>& AOrder,
                  std::vector<uint32_t>& AWaves);
  // Moves the order and its waves into the memo, with the versions they were worked out from.
  void KeepOrder(std::span<const TCellKeyId> AKeys, bool AClosure, uint64_t AGraphVersion, uint64_t ARangesVersion,
                 std::vector<TCellKeyId>& AOrder, std::vector<uint32_t>& AWaves);
  int32_t FEntryDepth = 0;
  int32_t FDepth = 0;        // nested expression evaluation, bounded so the stack is
  int32_t FOrderedPass = 0;  // > 0 while cells are computed in dependency order
  int32_t FNameDepth = 0;    // > 0 while a defined name is evaluated
};

}  // namespace Quadrivon
