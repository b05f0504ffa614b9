// Recalculation: the entry points, dependency collection, how formulas read cells and how one
// formula cell is computed. The order in which dirty cells are computed is in
// Quadrivon.Formula.Evaluator.Order.cpp.

#include <algorithm>
#include "Quadrivon.Formula.Evaluator.hpp"

#include <cmath>
#include <functional>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.Formula.Evaluator.Internal.hpp"
#include "Quadrivon.OrderedWork.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

using namespace EvaluatorDetail;

namespace {

// Characters that may stand before a reference to another workbook.
bool OpensReference(std::u16string_view AFormula, std::size_t AAt) noexcept {
  const char16_t before = AAt == 0 ? u'=' : AFormula[AAt - 1];
  return std::u16string_view(u"=(,+-*/&^<>:; {%").find(before) != std::u16string_view::npos;
}

// A reference into another workbook: "[1]Sheet!A1" and "'[2]My Sheet'!A1" through the numbered
// link, "[other.xlsx]Sheet1!A1", "'[other.xlsx]Sheet1'!A1" and "'file:///dir/[book.xlsx]Sheet1'!A1"
// by the file's name or path, and "[1]!Name" for a name of that workbook. A sheet name of this
// workbook never holds brackets, so brackets before the "!" of a sheet name mean another file;
// structured references ("[@Col]", "Table1[Col]") have no "!" after them. String literals are
// skipped.
bool RefersToLinkedWorkbook(std::u16string_view AFormula) noexcept {
  if (AFormula.find(u'[') == std::u16string_view::npos) return false;
  const std::size_t n = AFormula.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = AFormula[i];
    if (c == u'"') {
      const std::size_t close = AFormula.find(u'"', i + 1);
      if (close == std::u16string_view::npos) return false;
      i = close;  // a doubled quote inside the literal opens and closes an empty one
      continue;
    }
    if (c == u'\'' && OpensReference(AFormula, i)) {
      // A quoted sheet name, "''" standing for one quote.
      bool bracket = false;
      std::size_t j = i + 1;
      for (; j < n; ++j) {
        if (AFormula[j] == u'\'') {
          if (j + 1 < n && AFormula[j + 1] == u'\'') {
            ++j;
            continue;
          }
          break;
        }
        if (AFormula[j] == u'[') bracket = true;
      }
      if (j >= n) return false;
      if (bracket && j + 1 < n && AFormula[j + 1] == u'!') return true;
      i = j;
      continue;
    }
    if (c != u'[' || !OpensReference(AFormula, i)) continue;
    const std::size_t close = AFormula.find(u']', i + 1);
    if (close == std::u16string_view::npos || close == i + 1) continue;
    if (AFormula.substr(i + 1, close - i - 1).find_first_of(u"[@#") != std::u16string_view::npos) continue;
    std::size_t j = close + 1;
    while (j < n && AFormula[j] != u'!' &&
           (AFormula[j] == u'_' || AFormula[j] == u'.' || AFormula[j] == u'$' || AFormula[j] >= 0x80 ||
            (AFormula[j] >= u'0' && AFormula[j] <= u'9') ||
            ((AFormula[j] | 0x20) >= u'a' && (AFormula[j] | 0x20) <= u'z')))
      ++j;
    if (j < n && AFormula[j] == u'!') return true;
  }
  return false;
}

bool IsValidCell(int32_t ACol, int32_t ARow) noexcept {
  return ACol >= 1 && ACol <= MaxColumns && ARow >= 1 && ARow <= MaxRows;
}

// A rebuild hands its graph to a helper thread from this many formulas on.
constexpr std::size_t MinFormulasForGraphHelper = 16384;

}  // namespace

// Feeds the formulas' precedents to the dependency graph in batches. On a helper thread the
// graph takes in one batch while the caller collects the next: the two halves of a rebuild cost
// about the same. Without the helper each batch goes in at once, on the caller's thread.
class TFormulaEvaluator::TGraphFeed {
 public:
  struct TBatch {
    std::vector<TCellKeyId> Cells, Deps;
    std::vector<uint32_t> Starts{0};
    void Clear() {
      Cells.clear();
      Deps.clear();
      Starts.assign(1, 0);
    }
  };
  static constexpr std::size_t BatchFormulas = 4096;

  TGraphFeed(TFormulaDependencyGraph& AGraph, std::size_t AFormulas, bool AOnHelper)
      : FGraph(AGraph), FFilling(std::make_unique<TBatch>()) {
    FGraph.BeginAssign(AFormulas);
    if (!AOnHelper) return;
    try {
      FHelper = std::make_unique<TOrderedWork<TBatch>>(
          1, [this](TBatch& ABatch) { FGraph.AssignBatch(ABatch.Cells, ABatch.Starts, ABatch.Deps); });
    } catch (const std::system_error&) {
      // No thread to be had: the batches go in here.
    }
  }
  TGraphFeed(const TGraphFeed&) = delete;
  TGraphFeed& operator=(const TGraphFeed&) = delete;
  // Left without Finish (the collection threw): the helper stops and the graph is left empty.
  ~TGraphFeed() {
    if (FFinished) return;
    FHelper.reset();
    FGraph.Clear();
  }

  TBatch& Filling() noexcept { return *FFilling; }

  // Hands over the batch being filled once it holds enough formulas (AForce: however many).
  void Send(bool AForce = false) {
    if (FFilling->Cells.empty() || (!AForce && FFilling->Cells.size() < BatchFormulas)) return;
    if (!FHelper) {
      FGraph.AssignBatch(FFilling->Cells, FFilling->Starts, FFilling->Deps);
      FFilling->Clear();
      return;
    }
    // Two batches at most go ahead of the graph; the older comes back to be filled again.
    std::unique_ptr<TBatch> next = FHelper->Pending() >= 2 ? FHelper->TakeNext() : std::make_unique<TBatch>();
    FHelper->Submit(std::move(FFilling));
    FFilling = std::move(next);
    FFilling->Clear();
  }

  // The last batch in; the graph linked and ready. What a batch threw on the helper comes here.
  void Finish() {
    Send(true);
    if (FHelper)
      while (FHelper->TakeNext()) {
      }
    FHelper.reset();
    FGraph.EndAssign();
    FFinished = true;
  }

 private:
  TFormulaDependencyGraph& FGraph;
  std::unique_ptr<TBatch> FFilling;
  std::unique_ptr<TOrderedWork<TBatch>> FHelper;
  bool FFinished = false;
};

bool TVisitingCells::IndexHolds(TCellKeyId AKey) const noexcept { return FIndex.count(AKey) != 0; }

void TVisitingCells::IndexLast() {
  try {
    if (!FIndex.empty()) FIndex.insert(FKeys.back());
    else FIndex.insert(FKeys.begin(), FKeys.end());
  } catch (...) {
    FKeys.pop_back();
    FIndex.clear();  // looked up in the array again
    throw;
  }
}

void TVisitingCells::UnindexOne(TCellKeyId AKey) noexcept {
  if (FKeys.size() <= IndexFrom / 2) FIndex.clear();
  else if (const auto it = FIndex.find(AKey); it != FIndex.end()) FIndex.erase(it);
}

TFormulaEvaluator::TEntryGuard::TEntryGuard(TFormulaEvaluator& AOwner) noexcept : FOwner(AOwner) {
  if (FOwner.FEntryDepth++ == 0) {
    FOwner.UpdateWorkLimit();
    FOwner.FRangeCache->Trim();
    // A web address that failed is asked again in the next recalculation, not within one.
    if (FOwner.FWorkbook) FOwner.FWorkbook->WebCache().ForgetFailures();
    // The results written until the outermost entry returns reach each sheet's listener at once.
    if (FOwner.FWorkbook) FOwner.FWorkbook->BeginResultBatch();
    // Names may have been defined anew, or cells edited, since the last entry.
    FOwner.ForgetNames();
  }
}

TFormulaEvaluator::TEntryGuard::~TEntryGuard() {
  if (--FOwner.FEntryDepth != 0) return;
  FOwner.FMetCycle.clear();  // left by an evaluation an exception ended
  if (FOwner.FWorkbook) FOwner.FWorkbook->EndResultBatch();
}

void TFormulaEvaluator::UpdateWorkLimit() noexcept {
  int64_t held = 0, stored = 0;
  for (int32_t s = 0; FWorkbook && s < FWorkbook->SheetCount(); ++s) {
    const TWorksheet& sheet = *FWorkbook->GetSheet(s);
    stored += static_cast<int64_t>(sheet.Cells().Count());
    held += static_cast<int64_t>(sheet.Cells().Count()) + sheet.Spills().BlockValueCount();
  }
  FWorkLimit = TFormulaBudget::WorkLimitFor(held);
  FBlockBytesLimit = std::max(MinBlockResultBytes, std::min(stored, INT64_MAX / BlockResultBytesPerHeldCell) *
                                                       BlockResultBytesPerHeldCell);
}

TCellKeyId TFormulaEvaluator::PackKey(int32_t ASheetIndex, int32_t ACol, int32_t ARow) noexcept {
  TCellKeyId id = 0;
  TFormulaDependencyGraph::TryPackCellKey(ASheetIndex, ACol, ARow, id);
  return id;
}

bool TFormulaEvaluator::IsRangeNode(TCellKeyId AId) noexcept { return (AId & RangeTag) != 0; }

TWorksheet* TFormulaEvaluator::SheetAt(int32_t ASheetIndex) const noexcept {
  return FWorkbook ? FWorkbook->GetSheet(ASheetIndex) : nullptr;
}

bool TFormulaEvaluator::IsFormulaCell(int32_t ASheetIndex, int32_t ACol, int32_t ARow) const noexcept {
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet || !IsValidCell(ACol, ARow)) return false;
  TCellStore::TEntryPtr e = sheet->Cells().Find(TCellAddress::Create(ACol, ARow).Packed());
  return e && e->IsFormula();
}

bool TFormulaEvaluator::HasCachedResult(int32_t ASheetIndex, int32_t ACol, int32_t ARow) const noexcept {
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet || !IsValidCell(ACol, ARow)) return false;
  TCellStore::TEntryPtr e = sheet->Cells().Find(TCellAddress::Create(ACol, ARow).Packed());
  return e && e->Side() && e->Side()->HasCachedValue;
}

// ---- shared trees per cell ----

const TFormulaEvaluator::TFormulaSlot* TFormulaEvaluator::SlotFor(int32_t ASheetIndex, int32_t ACol, int32_t ARow) {
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet || !IsValidCell(ACol, ARow)) return nullptr;
  return SlotFor(ASheetIndex, ACol, ARow, sheet->Cells().Find(TCellAddress::Create(ACol, ARow).Packed()));
}

const TFormulaEvaluator::TFormulaSlot* TFormulaEvaluator::SlotFor(int32_t ASheetIndex, int32_t ACol, int32_t ARow,
                                                                  TCellStore::TEntryPtr AEntry) {
  TCellStore::TEntryPtr e = AEntry;
  if (!e || !e->IsFormula() || !e->Side()) return nullptr;
  const TSharedText& formula = e->Side()->Value.Formula;
  TFormulaSlot& slot = FSlots[PackKey(ASheetIndex, ACol, ARow)];
  if (slot.TreeId != TFormulaTreeCache::NoFormula) {
    if (slot.Formula == formula) return &slot;  // the same text object compares without reading it
    FTrees.Release(slot.TreeId);
    slot.TreeId = TFormulaTreeCache::NoFormula;
  }
  SetSlotTree(PackKey(ASheetIndex, ACol, ARow), slot, FTrees.Acquire(formula.View(), ACol, ARow));
  // A macro sheet's formulas keep what they hold, as those that read another workbook do.
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  slot.LinkedWorkbook = RefersToLinkedWorkbook(formula.View()) || (sheet && sheet->IsMacroSheet());
  slot.Formula = formula;
  return &slot;
}

void TFormulaEvaluator::ForgetSlot(TCellKeyId AKey) {
  auto found = FSlots.find(AKey);
  if (found == FSlots.end()) return;
  FTrees.Release(found->second.TreeId);
  FSlots.erase(found);
  FRowsShownReaders.erase(AKey);
}

void TFormulaEvaluator::SetSlotTree(TCellKeyId AKey, TFormulaSlot& ASlot, uint32_t ATree) {
  ASlot.TreeId = ATree;
  if (ATree != TFormulaTreeCache::NoFormula && FTrees.Get(ATree).ReadsRowsShown) FRowsShownReaders.insert(AKey);
  else FRowsShownReaders.erase(AKey);
}

bool TFormulaEvaluator::HiddenRowsChangedUnseen() const {
  if (!FWorkbook || FSeenHiddenRows.size() != static_cast<std::size_t>(FWorkbook->SheetCount())) return true;
  for (int32_t s = 0; s < FWorkbook->SheetCount(); ++s)
    if (FWorkbook->GetSheet(s)->Sizing().HiddenRowsStamp() != FSeenHiddenRows[static_cast<std::size_t>(s)]) return true;
  return false;
}

void TFormulaEvaluator::NoteHiddenRowsSeen() {
  FSeenHiddenRows.clear();
  for (int32_t s = 0; FWorkbook && s < FWorkbook->SheetCount(); ++s)
    FSeenHiddenRows.push_back(FWorkbook->GetSheet(s)->Sizing().HiddenRowsStamp());
}

// ---- dependencies ----

class TFormulaEvaluator::TPrecedentCollector {
 public:
  explicit TPrecedentCollector(const TWorkbook& AWorkbook) noexcept : FWorkbook(AWorkbook) {}

  // Appends what the formula in the cell (ACol, ARow) reads: cells as packed keys, each range as
  // ARangeKey(sheet, range) makes it. AStack is the walk's, kept by the caller between formulas.
  template <class TRangeKey>
  void Collect(const TCompiledFormula& AFormula, const TEvalScope& AScope, int32_t ACol, int32_t ARow,
               std::vector<TAstNode>& AStack, std::vector<TCellKeyId>& AList, TRangeKey&& ARangeKey) const;
  // A helper's stretch: its trees parsed into the job's own cache, its ranges numbered in the job.
  void CollectJob(TPrecedentJob& AJob) const;

 private:
  const TWorkbook& FWorkbook;
};

template <class TRangeKey>
void TFormulaEvaluator::TPrecedentCollector::Collect(const TCompiledFormula& AFormula, const TEvalScope& AScope,
                                                     int32_t ACol, int32_t ARow, std::vector<TAstNode>& AStack,
                                                     std::vector<TCellKeyId>& AList, TRangeKey&& ARangeKey) const {
  AStack.clear();
  AStack.push_back(AFormula.Tree.Root());
  auto addRange = [&](int32_t ASheet, TCellRange ARange) {
    ARange = ARange.Normalize();
    if (ARange.StartCol < 1 || ARange.StartRow < 1 || ARange.EndCol > MaxColumns || ARange.EndRow > MaxRows) return;
    if (ARange.StartCol == ARange.EndCol && ARange.StartRow == ARange.EndRow)
      AList.push_back(PackKey(ASheet, ARange.StartCol, ARange.StartRow));
    else AList.push_back(ARangeKey(ASheet, ARange));
  };
  while (!AStack.empty()) {
    const TAstNode node = AStack.back();
    AStack.pop_back();
    if (node.IsNil()) continue;
    int32_t c1, r1, c2, r2;
    switch (node.Kind()) {
      case ankCellRef:
        AScope.Shift.Corners(node, c1, r1, c2, r2);
        if (IsValidCell(c1, r1)) AList.push_back(PackKey(AScope.SheetIndex, c1, r1));
        break;
      case ankSheetRef: {
        const int32_t sheet = SheetIndexByName(FWorkbook, AScope.SheetIndex, node.SheetName());
        AScope.Shift.Corners(node, c1, r1, c2, r2);
        if (sheet >= 0 && IsValidCell(c1, r1)) AList.push_back(PackKey(sheet, c1, r1));
        break;
      }
      case ankRange: {
        int32_t sheet = node.SheetName().empty() ? AScope.SheetIndex
                                                 : SheetIndexByName(FWorkbook, AScope.SheetIndex, node.SheetName());
        if (sheet < 0) sheet = AScope.SheetIndex;
        AScope.Shift.Corners(node, c1, r1, c2, r2);
        addRange(sheet, TCellRange::Create(c1, r1, c2, r2));
        break;
      }
      case ankTableRef: {
        int32_t sheet;
        TCellRange range;
        if (TableColumnRange(FWorkbook, AScope.SheetIndex, node.Text(), node.ColumnName(), ACol, ARow, sheet, range))
          addRange(sheet, range);
        break;
      }
      case ankFunc: {
        if (node.ArgCount() == 0) {
          int32_t sheet;
          TCellRange range;
          if (!node.Text().empty() &&
              TableColumnRange(FWorkbook, AScope.SheetIndex, node.Text(), u"", ACol, ARow, sheet, range))
            addRange(sheet, range);
        }
        std::u16string scratch;
        TFunctionInfo info;
        FunctionName(node, AScope, scratch, info);
        const bool whereOnly = info.ReferenceArgs || IsCellAddressQuery(node);
        if (node.ArgCount() == 3 && IsReferenceNode(node.Arg(0)) && IsReferenceNode(node.Arg(2))) {
          // SUMIF's sum range as it is read: in the shape of the criteria range.
          const TAstNode criteria = node.Arg(0), sum = node.Arg(2);
          AScope.Shift.Corners(criteria, c1, r1, c2, r2);
          if (criteria.Kind() != ankRange) c2 = c1, r2 = r1;
          const TCellRange shape = TCellRange::Create(c1, r1, c2, r2).Normalize();
          AScope.Shift.Corners(sum, c1, r1, c2, r2);
          if (sum.Kind() != ankRange) c2 = c1, r2 = r1;
          TCellRange fitted;
          const int32_t sheet = sum.Kind() == ankCellRef
                                    ? AScope.SheetIndex
                                    : SheetIndexByName(FWorkbook, AScope.SheetIndex, sum.SheetName());
          if (sheet >= 0 &&
              FittedSumRange(info.Function, shape.EndRow - shape.StartRow + 1, shape.EndCol - shape.StartCol + 1,
                             TCellRange::Create(c1, r1, c2, r2), fitted))
            addRange(sheet, fitted);
        }
        for (int32_t i = node.ArgCount() - 1; i >= 0; --i)
          if (!whereOnly || !IsReferenceNode(node.Arg(i))) AStack.push_back(node.Arg(i));
        break;
      }
      case ankUnary: AStack.push_back(node.Left()); break;
      case ankBinary: {
        // "Jan:Mar!B2": the cells of every sheet from the first to the last.
        const TAstNode left = node.Left(), right = node.Right();
        if (node.OpCode() == aopRange && left.Kind() == ankFunc && left.ArgCount() == 0 &&
            (right.Kind() == ankSheetRef || right.Kind() == ankRange) && !right.SheetName().empty()) {
          const int32_t first = SheetIndexByName(FWorkbook, AScope.SheetIndex, left.Text());
          const int32_t last = SheetIndexByName(FWorkbook, AScope.SheetIndex, right.SheetName());
          if (first >= 0 && last >= 0) {
            AScope.Shift.Corners(right, c1, r1, c2, r2);
            if (right.Kind() == ankSheetRef) c2 = c1, r2 = r1;
            for (int32_t s = std::min(first, last); s <= std::max(first, last); ++s)
              addRange(s, TCellRange::Create(c1, r1, c2, r2));
            break;
          }
        }
        AStack.push_back(right);
        AStack.push_back(left);
        break;
      }
      default: break;
    }
  }
}

void TFormulaEvaluator::CollectDeps(const TCompiledFormula& AFormula, const TEvalScope& AScope, int32_t ACol,
                                    int32_t ARow, std::vector<TCellKeyId>& AList) {
  // The walk's stack is kept from call to call (a nested call, should one come, takes a new one).
  std::vector<TAstNode> stack;
  stack.swap(FDepStack);
  struct TGiveBack {
    std::vector<TAstNode>& Stack;
    std::vector<TAstNode>& Kept;
    ~TGiveBack() { Kept.swap(Stack); }
  } giveBack{stack, FDepStack};
  TPrecedentCollector(*FWorkbook)
      .Collect(AFormula, AScope, ACol, ARow, stack, AList,
               [this](int32_t ASheet, const TCellRange& ARange) { return RangeTag | FRanges.Intern(ASheet, ARange); });
}

namespace {

// A formula that names its own cell (=CHOOSE(2,B40,"x") in B40) is no cycle by that alone: it
// reads "#CIRC!" only if the evaluation really comes to its cell. A precedent named again (a
// formula of a thousand calls over one range) is kept once, where it was first named.
void DropOwnCell(std::vector<TCellKeyId>& AList, std::size_t AFirst, TCellKeyId AOwn) {
  AList.erase(std::remove(AList.begin() + static_cast<std::ptrdiff_t>(AFirst), AList.end(), AOwn), AList.end());
  constexpr std::size_t FewPrecedents = 8;  // compared pairwise, cheaper than sorting
  const std::size_t count = AList.size() - AFirst;
  if (count < 2) return;
  std::size_t kept = AFirst;
  if (count <= FewPrecedents) {
    for (std::size_t i = AFirst; i < AList.size(); ++i)
      if (std::find(AList.begin() + static_cast<std::ptrdiff_t>(AFirst),
                    AList.begin() + static_cast<std::ptrdiff_t>(kept),
                    AList[i]) == AList.begin() + static_cast<std::ptrdiff_t>(kept))
        AList[kept++] = AList[i];
  } else {
    std::vector<std::pair<TCellKeyId, std::size_t>> named;
    named.reserve(count);
    for (std::size_t i = AFirst; i < AList.size(); ++i) named.emplace_back(AList[i], i);
    std::sort(named.begin(), named.end());
    std::vector<uint8_t> repeat(count, 0);
    for (std::size_t k = 1; k < named.size(); ++k)
      if (named[k].first == named[k - 1].first) repeat[named[k].second - AFirst] = 1;
    for (std::size_t i = AFirst; i < AList.size(); ++i)
      if (!repeat[i - AFirst]) AList[kept++] = AList[i];
  }
  AList.resize(kept);
}

}  // namespace

bool TFormulaEvaluator::CollectCellDeps(int32_t ASheetIndex, int32_t ACol, int32_t ARow, TCellStore::TEntryPtr AEntry,
                                        std::vector<TCellKeyId>& AList) {
  const TFormulaSlot* slot = SlotFor(ASheetIndex, ACol, ARow, AEntry);
  if (!slot) return false;
  // A formula reading another workbook keeps its saved result: no cell of this one feeds it.
  if (slot->LinkedWorkbook) return true;
  const std::size_t first = AList.size();
  CollectDeps(FTrees.Get(slot->TreeId), TEvalScope{ASheetIndex, FTrees.ShiftFor(slot->TreeId, ACol, ARow)}, ACol, ARow,
              AList);
  DropOwnCell(AList, first, PackKey(ASheetIndex, ACol, ARow));
  return true;
}

void TFormulaEvaluator::RegisterCellFormula(int32_t ASheetIndex, int32_t ACol, int32_t ARow) {
  const TCellKeyId key = PackKey(ASheetIndex, ACol, ARow);
  if (key == 0) return;  // no cell of any sheet
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  std::vector<TCellKeyId> deps;
  if (!sheet ||
      !CollectCellDeps(ASheetIndex, ACol, ARow, sheet->Cells().Find(TCellAddress::Create(ACol, ARow).Packed()), deps)) {
    ForgetSlot(key);
    FGraph.ClearCell(key);
    return;
  }
  FGraph.SetDependencies(key, deps);
}

// ---- entry points ----

void TFormulaEvaluator::AddAreaStarts(int32_t ASheetIndex, const TCellRange& AArea, TCellKeyId ASkip,
                                      std::vector<TCellKeyId>& AStarts) const {
  // A small area starts at each of its cells; a larger one (a block over whole columns) starts at
  // what reads into it: the cells the graph knows there and the ranges that meet it.
  const int64_t cells = (int64_t(AArea.EndRow) - AArea.StartRow + 1) * (int64_t(AArea.EndCol) - AArea.StartCol + 1);
  if (cells <= std::max<int64_t>(1024, static_cast<int64_t>(FRanges.Count()))) {
    for (int32_t r = AArea.StartRow; r <= AArea.EndRow; ++r)
      for (int32_t c = AArea.StartCol; c <= AArea.EndCol; ++c)
        if (const TCellKeyId key = PackKey(ASheetIndex, c, r); key != ASkip) AStarts.push_back(key);
    return;
  }
  std::vector<TCellKeyId> known;
  FGraph.CollectCellNodesIn(ASheetIndex, AArea, known);
  for (const TCellKeyId key : known)
    if (!IsRangeNode(key) && key != ASkip) AStarts.push_back(key);
  for (std::size_t i = 0; i < FRanges.Count(); ++i) {
    const TRangeDependencyIndex::TRangeEntry& range = FRanges.Get(static_cast<uint32_t>(i));
    if (range.Sheet == ASheetIndex && range.Range.Intersects(AArea)) AStarts.push_back(RangeTag | i);
  }
}

void TFormulaEvaluator::AddChangedCellStarts(int32_t ASheetIndex, int32_t ACol, int32_t ARow,
                                             std::vector<TCellKeyId>& AStarts) {
  TWorksheet* sheet = SheetAt(ASheetIndex);
  const TCellKeyId key = PackKey(ASheetIndex, ACol, ARow);
  if (key == 0) return;
  AStarts.push_back(key);
  // A spill that covers the cell, or would if the cell were free, is computed again.
  AddSpillAnchors(ASheetIndex, TCellRange::Create(ACol, ARow, ACol, ARow), AStarts);
  if (sheet && !IsFormulaCell(ASheetIndex, ACol, ARow)) {
    ForgetBlockedSpill(key);
    // A formula replaced by a value loses its spill; whoever read the spilled cells is dirty too.
    if (const TSpillRange* old = sheet->Spills().FindSpill(ACol, ARow)) {
      const TCellRange area = old->AsRange();
      AddAreaStarts(ASheetIndex, area, key, AStarts);
      sheet->Spills().ClearAnchor(ACol, ARow);
      AddSpillAnchors(ASheetIndex, area, AStarts);
    }
  }
  RegisterCellFormula(ASheetIndex, ACol, ARow);
}

void TFormulaEvaluator::NotifyCellChanged(int32_t ASheetIndex, int32_t ACol, int32_t ARow) {
  TEntryGuard entry(*this);
  std::vector<TCellKeyId> starts;
  AddChangedCellStarts(ASheetIndex, ACol, ARow, starts);
  if (HiddenRowsChangedUnseen()) starts.insert(starts.end(), FRowsShownReaders.begin(), FRowsShownReaders.end());
  NoteHiddenRowsSeen();
  if (starts.empty()) return;
  RecalculateKeys(starts, true);
  RefreshConditionalFormatBounds();
}

bool TFormulaEvaluator::ChangesTableColumns(const TChangedCells& AChange) const {
  for (const TChangedCells::TCell& cell : AChange.Cells) {
    const TWorksheet* sheet = SheetAt(cell.Sheet);
    if (!sheet) continue;
    for (const auto& table : sheet->Tables().Items()) {
      const TCellRange ref = table->Ref().Normalize();
      if (table->HasHeaderRow() && cell.Address.Row == ref.StartRow && cell.Address.Col >= ref.StartCol &&
          cell.Address.Col <= ref.EndCol)
        return true;
    }
  }
  return false;
}

void TFormulaEvaluator::RecalculateChanged(const TChangedCells& AChange) {
  // Beyond this many cells a full recalculation costs little more than finding what they reach.
  constexpr std::size_t MaxChangedCells = 65536;
  if (AChange.Everything || !FDependenciesBuilt || !FWorkbook || AChange.Cells.size() > MaxChangedCells ||
      ChangesTableColumns(AChange)) {
    RecalculateAll();
    return;
  }
  TEntryGuard entry(*this);
  std::vector<TCellKeyId> starts;
  for (const TChangedCells::TCell& cell : AChange.Cells)
    AddChangedCellStarts(cell.Sheet, cell.Address.Col, cell.Address.Row, starts);
  if (AChange.RowsShown || HiddenRowsChangedUnseen())
    starts.insert(starts.end(), FRowsShownReaders.begin(), FRowsShownReaders.end());
  NoteHiddenRowsSeen();
  // What no dependency reaches is computed every time, as a full recalculation would.
  if (FTrees.AnyReadsBeyondPrecedents())
    for (const auto& [key, slot] : FSlots)
      if (slot.TreeId != TFormulaTreeCache::NoFormula && FTrees.Get(slot.TreeId).ReadsBeyondPrecedents)
        starts.push_back(key);
  if (!starts.empty()) RecalculateKeys(starts, true);
  RefreshSheetCharts(FWorkbook);
  RefreshConditionalFormatBounds();
}

// A stretch of one sheet's formula cells. A helper parses them into trees of its own and finds
// what each reads; the rebuilding thread then takes the trees over into the evaluator's cache
// and the ranges into its index, in the cells' order, so that the graph, the trees and the range
// nodes come out as one thread makes them.
struct TFormulaEvaluator::TPrecedentJob {
  static constexpr std::size_t Cells = 4096;
  // A range found on the helper: this bit and its place in Ranges.
  static constexpr TCellKeyId LocalRange = TCellKeyId(1) << 63;

  int32_t Sheet = 0;
  std::vector<TCellStore::TEntryPtr> Entries;
  std::vector<TCellKeyId> Keys;  // of the entries' cells
  // Per cell: its tree in Trees (NoFormula for none), whether it reads another workbook, and
  // where its precedents end in Deps.
  TFormulaTreeCache Trees;
  std::vector<uint32_t> TreeIds;
  std::vector<uint8_t> Linked;
  std::vector<uint32_t> DepEnds;
  std::vector<TCellKeyId> Deps;
  // The ranges read, each once, in the order first read.
  std::vector<TRangeDependencyIndex::TRangeEntry> Ranges;
  std::unordered_map<TRangeDependencyIndex::TRangeEntry, uint32_t, TRangeDependencyIndex::TKeyHash,
                     TRangeDependencyIndex::TKeyEq>
      RangeIndex;
};

void TFormulaEvaluator::TPrecedentCollector::CollectJob(TPrecedentJob& AJob) const {
  std::vector<TAstNode> stack;
  const std::size_t count = AJob.Entries.size();
  AJob.TreeIds.reserve(count);
  AJob.Linked.reserve(count);
  AJob.DepEnds.reserve(count);
  auto localRange = [&AJob](int32_t ASheet, const TCellRange& ARange) {
    const TRangeDependencyIndex::TRangeEntry range{ASheet, ARange};
    const auto [at, added] = AJob.RangeIndex.try_emplace(range, static_cast<uint32_t>(AJob.Ranges.size()));
    if (added) AJob.Ranges.push_back(range);
    return TPrecedentJob::LocalRange | at->second;
  };
  for (std::size_t i = 0; i < AJob.Entries.size(); ++i) {
    const TCellStore::TEntryPtr& e = AJob.Entries[i];
    uint32_t tree = TFormulaTreeCache::NoFormula;
    bool linked = false;
    if (e->IsFormula() && e->Side()) {
      const TCellAddress a = e->Address();
      const std::u16string_view text = e->Side()->Value.Formula.View();
      tree = AJob.Trees.Acquire(text, a.Col, a.Row);
      linked = RefersToLinkedWorkbook(text);
      const std::size_t first = AJob.Deps.size();
      if (!linked)
        Collect(AJob.Trees.Get(tree), TEvalScope{AJob.Sheet, AJob.Trees.ShiftFor(tree, a.Col, a.Row)}, a.Col, a.Row,
                stack, AJob.Deps, localRange);
      DropOwnCell(AJob.Deps, first, AJob.Keys[i]);
    }
    AJob.TreeIds.push_back(tree);
    AJob.Linked.push_back(linked);
    AJob.DepEnds.push_back(static_cast<uint32_t>(AJob.Deps.size()));
  }
}

void TFormulaEvaluator::ClearDependencies() {
  FDependenciesBuilt = false;
  FRangeCache->Clear();
  FGraph.Clear();
  FCyclicKeys.clear();
  FRanges.Clear();
  FSlots.clear();
  FRowsShownReaders.clear();
  FTrees.Clear();
  FFormulaCellCount = 0;
}

void TFormulaEvaluator::RebuildAllDependencies() {
  ClearDependencies();
  if (!FWorkbook) return;
  // Left false should the rebuild throw.
  struct TBuilt {
    bool& Flag;
    bool Done = false;
    ~TBuilt() { Flag = Done; }
  } built{FDependenciesBuilt};
  std::size_t total = 0;
  for (int32_t s = 0; s < FWorkbook->SheetCount(); ++s)
    total += FWorkbook->GetSheet(s)->Cells().CountFormulas(FHelperCount);
  FFormulaCellCount = total;
  built.Done = true;
  if (total == 0) return;  // a workbook of values: no second walk over its cells
  // Growing the tables one formula at a time costs more than the formulas themselves; the graph
  // is built in one go from flat lists.
  FSlots.reserve(total);
  const bool onHelpers = FHelperCount > 0 && total >= MinRebuildOnHelpers(MinFormulasForGraphHelper);
  TGraphFeed feed(FGraph, total, onHelpers);
  built.Done = false;
  if (!onHelpers || !CollectAllOnHelpers(feed)) CollectAllHere(feed);
  feed.Finish();
  built.Done = true;
}

void TFormulaEvaluator::CollectAllHere(TGraphFeed& AFeed) {
  for (int32_t s = 0; s < FWorkbook->SheetCount(); ++s)
    for (const TCellStore::TEntry& e : FWorkbook->GetSheet(s)->Cells()) {
      if (!e.IsFormula()) continue;
      const TCellAddress a = e.Address();
      const TCellKeyId key = PackKey(s, a.Col, a.Row);
      TGraphFeed::TBatch& batch = AFeed.Filling();
      if (key == 0 || !CollectCellDeps(s, a.Col, a.Row, TCellStore::TEntryPtr(e), batch.Deps)) continue;
      batch.Cells.push_back(key);
      batch.Starts.push_back(static_cast<uint32_t>(batch.Deps.size()));
      AFeed.Send();
    }
}

bool TFormulaEvaluator::CollectAllOnHelpers(TGraphFeed& AFeed) {
  // One helper fewer than computing takes: the graph's own helper takes in what they find.
  const unsigned collectors = std::max(FHelperCount, 2u) - 1;
  std::unique_ptr<TOrderedWork<TPrecedentJob>> helpers;
  try {
    helpers = std::make_unique<TOrderedWork<TPrecedentJob>>(
        collectors, [collector = TPrecedentCollector(*FWorkbook)](TPrecedentJob& AJob) { collector.CollectJob(AJob); });
  } catch (const std::system_error&) {
    return false;  // no thread to be had: each formula is taken on this thread
  }
  std::vector<uint32_t> treeIds, rangeIds;
  // Twice as many jobs as helpers ahead of the registering: enough to keep them all busy.
  const std::size_t ahead = 2 * static_cast<std::size_t>(collectors);
  for (int32_t s = 0; s < FWorkbook->SheetCount(); ++s) {
    std::unique_ptr<TPrecedentJob> job;
    auto submit = [&] {
      helpers->Submit(std::move(job));
      while (helpers->Pending() > ahead) TakeInJob(*helpers->TakeNext(), AFeed, treeIds, rangeIds);
    };
    for (const TCellStore::TEntry& e : FWorkbook->GetSheet(s)->Cells()) {
      if (!e.IsFormula()) continue;
      const TCellKeyId key = PackKey(s, e.Address().Col, e.Address().Row);
      if (key == 0) continue;
      if (!job) {
        job = std::make_unique<TPrecedentJob>();
        job->Sheet = s;
        job->Entries.reserve(TPrecedentJob::Cells);
        job->Keys.reserve(TPrecedentJob::Cells);
      }
      job->Entries.emplace_back(e);
      job->Keys.push_back(key);
      if (job->Entries.size() == TPrecedentJob::Cells) submit();
    }
    if (job) submit();
  }
  while (std::unique_ptr<TPrecedentJob> job = helpers->TakeNext()) TakeInJob(*job, AFeed, treeIds, rangeIds);
  return true;
}

// A job done: its trees and cells registered, its precedents to the graph. ATreeIds and
// ARangeIds are scratch kept from job to job.
void TFormulaEvaluator::TakeInJob(TPrecedentJob& AJob, TGraphFeed& AFeed, std::vector<uint32_t>& ATreeIds,
                                  std::vector<uint32_t>& ARangeIds) {
  ATreeIds.clear();
  // Interned as first read, cell after cell: in the order one thread interns them.
  ARangeIds.assign(AJob.Ranges.size(), UINT32_MAX);
  const TWorksheet* jobSheet = SheetAt(AJob.Sheet);
  const bool macroSheet = jobSheet && jobSheet->IsMacroSheet();  // its formulas keep what they hold
  std::size_t begin = 0;
  for (std::size_t i = 0; i < AJob.Entries.size(); ++i) {
    const std::size_t end = AJob.DepEnds[i];
    const uint32_t local = AJob.TreeIds[i];
    if (local != TFormulaTreeCache::NoFormula) {
      if (local >= ATreeIds.size()) ATreeIds.resize(local + 1, TFormulaTreeCache::NoFormula);
      uint32_t& tree = ATreeIds[local];
      if (tree == TFormulaTreeCache::NoFormula) tree = FTrees.AcquireFrom(AJob.Trees, local);
      else FTrees.AddUser(tree);
      const TCellKeyId key = AJob.Keys[i];
      TFormulaSlot& slot = FSlots[key];
      SetSlotTree(key, slot, tree);
      slot.LinkedWorkbook = AJob.Linked[i] != 0 || macroSheet;
      slot.Formula = AJob.Entries[i]->Side()->Value.Formula;
      TGraphFeed::TBatch& batch = AFeed.Filling();
      for (std::size_t d = begin; d < end; ++d) {
        const TCellKeyId dep = AJob.Deps[d];
        if (dep & TPrecedentJob::LocalRange) {
          const std::size_t at = dep & ~TPrecedentJob::LocalRange;
          uint32_t& id = ARangeIds[at];
          if (id == UINT32_MAX) id = FRanges.Intern(AJob.Ranges[at].Sheet, AJob.Ranges[at].Range);
          batch.Deps.push_back(RangeTag | id);
        } else {
          batch.Deps.push_back(dep);
        }
      }
      batch.Cells.push_back(key);
      batch.Starts.push_back(static_cast<uint32_t>(batch.Deps.size()));
      AFeed.Send();
    }
    begin = end;
  }
}

namespace {

// A "$"-anchored reference text ("$B$1", "Sheet1!$A$1:$A$9", "$A:$A"): the same cells from every
// cell of a rule.
bool IsAbsoluteReferenceText(std::u16string_view AText) {
  if (const std::size_t bang = AText.rfind(u'!'); bang != std::u16string_view::npos) AText.remove_prefix(bang + 1);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= AText.size(); ++i) {
    if (i < AText.size() && AText[i] != u':') continue;
    const std::u16string_view part = AText.substr(start, i - start);
    bool letters = false, digits = false;
    int dollars = 0;
    for (char16_t c : part) {
      if (c == u'$') ++dollars;
      else if (c >= u'0' && c <= u'9') digits = true;
      else letters = true;
    }
    if (dollars < (letters ? 1 : 0) + (digits ? 1 : 0)) return false;
    start = i + 1;
  }
  return true;
}

// Whether a conditional-format bound is a formula (a call, an operator, a quoted text or an
// anchored reference) whose value is the same for every cell of its rule. A number, a bare word
// and a formula with relative references are not.
bool IsFixedBoundFormula(std::u16string_view ABound) {
  if (TrimBlanks(ABound).empty()) return false;
  double number = 0;
  if (TryReadNumber(ABound, number)) return false;
  thread_local std::unordered_map<std::u16string, bool> known;
  if (const auto it = known.find(std::u16string(ABound)); it != known.end()) return it->second;
  const std::vector<TFormulaToken> tokens = TokenizeFormula(ABound);
  bool formula = false, fixed = true;
  for (std::size_t i = 0; i < tokens.size() && fixed; ++i) {
    switch (tokens[i].Kind) {
      case ftCellRef:
      case ftRangeRef:
      case ftSheetRef:
        fixed = IsAbsoluteReferenceText(tokens[i].Text);
        formula = true;
        break;
      case ftString:
      case ftOperator:
      case ftLParen: formula = true; break;
      case ftFunction:
        if (i + 1 < tokens.size() && tokens[i + 1].Kind == ftLParen) formula = true;
        else fixed = false;  // a bare word: a defined name or a text
        break;
      case ftError:
      case ftTableRef: fixed = false; break;
      default: break;
    }
  }
  if (known.size() > 4096) known.clear();
  return known[std::u16string(ABound)] = formula && fixed;
}

}  // namespace

void TFormulaEvaluator::RefreshConditionalFormatBounds() {
  if (!FWorkbook) return;
  for (int32_t s = 0; s < FWorkbook->SheetCount(); ++s) {
    TConditionalFormatList& list = FWorkbook->GetSheet(s)->ConditionalFormats();
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TConditionalFormatRule& rule = list.Rules()[static_cast<std::size_t>(i)];
      if (!rule.OtherType.empty() || rule.Operator_ >= cfoContainsText) continue;
      const bool fixed1 = IsFixedBoundFormula(rule.Formula1), fixed2 = IsFixedBoundFormula(rule.Formula2);
      if (!fixed1 && !fixed2) continue;
      const TCellValue v1 = fixed1 ? Evaluate(rule.Formula1, s) : TCellValue();
      const TCellValue v2 = fixed2 ? Evaluate(rule.Formula2, s) : TCellValue();
      list.SetBoundValues(i, v1, v2);
    }
  }
}

void TFormulaEvaluator::RecalculateAll() {
  TEntryGuard entry(*this);
  RebuildAllDependencies();
  if (!FWorkbook) return;
  DropSpillsOfValues();
  std::vector<TCellKeyId> dirty;
  dirty.reserve(FFormulaCellCount);
  for (int32_t s = 0; s < FWorkbook->SheetCount() && FFormulaCellCount > 0; ++s)
    for (const TCellStore::TEntry& e : FWorkbook->GetSheet(s)->Cells())
      if (e.IsFormula()) dirty.push_back(PackKey(s, e.Address().Col, e.Address().Row));
  RecalculateKeys(dirty, false);
  NoteHiddenRowsSeen();
  // Charts show what their cells hold now: files written without cached series values (and any
  // whose cells a formula changed) are read again from the cells.
  RefreshSheetCharts(FWorkbook);
  RefreshConditionalFormatBounds();
}

void TFormulaEvaluator::DropSpillsOfValues() {
  std::vector<TCellKeyId> values;
  for (const auto& [key, area] : FBlockedSpills) {
    int32_t s, c, r;
    TFormulaDependencyGraph::UnpackCellKey(key, s, c, r);
    if (!IsFormulaCell(s, c, r)) values.push_back(key);
  }
  for (const TCellKeyId key : values) ForgetBlockedSpill(key);
  for (int32_t s = 0; s < FWorkbook->SheetCount(); ++s) {
    TWorksheet* sheet = FWorkbook->GetSheet(s);
    std::vector<TCellAddress> stale;
    for (const auto& [packed, spill] : sheet->Spills().Items())
      if (!IsFormulaCell(s, spill.AnchorCol, spill.AnchorRow))
        stale.push_back(TCellAddress::Create(spill.AnchorCol, spill.AnchorRow));
    for (const TCellAddress& anchor : stale) sheet->Spills().ClearAnchor(anchor.Col, anchor.Row);
  }
}

void TFormulaEvaluator::RecalculateSheet(const TWorksheet* ASheet) {
  if (ASheet && FWorkbook && FWorkbook->IndexOfSheet(ASheet) >= 0) RecalculateAll();
}

void TFormulaEvaluator::Reset() {
  FDependenciesBuilt = false;
  FOrderMemo = TOrderMemo();
  FRangeNodes = {};
  FVisiting.clear();
  FBlockedSpills.clear();
  FBlockedAreas.clear();
  FCyclicKeys.clear();
  FVisitingNames.clear();
  ForgetNames();
  FGraph.Clear();
  FRanges.Clear();
  FRangeCache->Clear();
  if (FRtdHub) FRtdHub->ClearSubscriptions();
  // What the next computing refuses is told afresh (a load puts another workbook in place).
  FMessages.clear();
  FToldBlocks.clear();
  FToldReads.clear();
  FToldBuilds.clear();
  FToldNesting.clear();
  FToldUnsettled.clear();
  FMetCycle.clear();
}

TCellValue TFormulaEvaluator::Evaluate(std::u16string_view AFormula, int32_t ASheetIndex) {
  const int32_t sheet = ASheetIndex >= 0 ? ASheetIndex : (FWorkbook ? FWorkbook->ActiveSheetIndex() : 0);
  TEntryGuard entry(*this);
  const TAstTree tree = TFormulaParser::Parse(AFormula);
  const TFormulaBudget::TScope scope(FEvalContext.Budget(), FWorkLimit);
  try {
    const TCellValue value = EvalNode(tree.Root(), TEvalScope{sheet, TRefShift{}});
    return FEvalContext.Budget().Refused() ? TCellValue::FromError(ceNum) : value;
  } catch (const std::bad_alloc&) {  // past the budget, or no memory left
    return TCellValue::FromError(ceNum);
  }
}

TCellValue TFormulaEvaluator::EvaluateCell(int32_t ASheetIndex, int32_t ACol, int32_t ARow) {
  TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet) return TCellValue::FromError(ceRef);
  if (!IsValidCell(ACol, ARow)) return TCellValue();
  if (!IsFormulaCell(ASheetIndex, ACol, ARow)) return sheet->GetStoredValue(ACol, ARow);
  {
    TEntryGuard entry(*this);
    EvaluateFormulaCell(ASheetIndex, ACol, ARow);
  }
  TCellStore::TEntryPtr e = sheet->Cells().Find(TCellAddress::Create(ACol, ARow).Packed());
  return (e && e->Side() && e->Side()->HasCachedValue) ? e->Side()->CachedValue : TCellValue();
}

void TFormulaEvaluator::NotifyRtdUpdate(std::u16string_view AProgId, std::u16string_view AServer,
                                        std::span<const std::u16string> ATopics) {
  if (FRtdHub) FRtdHub->NotifyUpdate(AProgId, AServer, ATopics);
}

void TFormulaEvaluator::ProcessRtdServerUpdates() {
  if (FRtdHub) FRtdHub->ProcessServerUpdates();
}

void TFormulaEvaluator::NotifyRtdUpdateAll() {
  if (FRtdHub) FRtdHub->NotifyUpdateAll();
}

std::size_t TFormulaEvaluator::MemoryBytes() const noexcept {
  // Graph nodes: the record, its two edge lists and its index entry.
  std::size_t bytes = FGraph.MemoryBytes() + FRanges.MemoryBytes() + FTrees.MemoryBytes() + FRangeCache->MemoryBytes() +
                      FWalkMarks.capacity() * sizeof(TWalkMark) + FRangeNodes.capacity() * sizeof(uint32_t) +
                      FPassPositions.capacity() * sizeof(TPassPosition);
  bytes += FSlots.size() * (sizeof(TCellKeyId) + sizeof(TFormulaSlot) + sizeof(void*)) +
           FSlots.bucket_count() * sizeof(void*);
  return bytes;
}

// ---- reading cells, computing one formula ----

TCellValue TFormulaEvaluator::GetRawCellValue(int32_t ASheetIndex, int32_t ACol, int32_t ARow) {
  if (FNameReads) return NotedCellValue(ASheetIndex, ACol, ARow);
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet) return TCellValue::FromError(ceRef);
  if (!IsValidCell(ACol, ARow)) return TCellValue();
  const uint64_t packed = TCellAddress::Create(ACol, ARow).Packed();
  TCellStore::TEntryPtr e = sheet->Cells().Find(packed);
  if (!e || e->ValueKind() == cvkEmpty) {
    // Read through INDIRECT or OFFSET: a block's anchor is computed first as a formula read so is.
    if (FReadsBeyond) ComputeBlocksRead(ASheetIndex, TCellRange::Create(ACol, ARow, ACol, ARow));
    TCellValue spilled;
    sheet->Spills().TryGetValue(ACol, ARow, spilled);
    return spilled;
  }
  if (!e->IsFormula()) return e->Value();
  const TCellKeyId key = PackKey(ASheetIndex, ACol, ARow);
  if (FVisiting.count(key)) return ReadOnCycle(key);
  // A formula that reads beyond what the graph knows of it (INDIRECT, OFFSET, names) may read one
  // that the ordered pass computes later: its result of the last recalculation is not read.
  if (e->Side() && e->Side()->HasCachedValue && !(FReadsBeyond && FPass && AheadInPass(key)))
    return e->Side()->CachedValue;
  if (FReadingFor) {  // a helper computes nothing that was not computed before its wave
    FReadFailed = true;
    return TCellValue();
  }
  ComputeOnDemand(ASheetIndex, ACol, ARow);
  e = sheet->Cells().Find(packed);
  return (e && e->Side() && e->Side()->HasCachedValue) ? e->Side()->CachedValue : TCellValue();
}

TCellValue TFormulaEvaluator::ReadOnCycle(TCellKeyId AKey) {
  int32_t sheet, col, row;
  TFormulaDependencyGraph::UnpackCellKey(AKey, sheet, col, row);
  if (!KeepsCycleValue(sheet, col, row)) {
    // Without a value of its own to keep, a cycle reads "#CIRC!"; in an iterating workbook its
    // cells are still on it, keeping what they hold.
    if (FWorkbook && FWorkbook->CalcSettings().Iterate) NoteCycleFrom(AKey);
    return TCellValue::FromError(ceCirc);
  }
  NoteCycleFrom(AKey);
  const TWorksheet* ws = SheetAt(sheet);
  const TCellStore::TEntryPtr e = ws->Cells().Find(TCellAddress::Create(col, row).Packed());
  return e->Side()->CachedValue;
}

void TFormulaEvaluator::NoteCycleFrom(TCellKeyId AKey) {
  // The cells under evaluation from the one read on: each reads the next, the last reads the first.
  const auto from = std::find(FVisiting.begin(), FVisiting.end(), AKey);
  for (auto it = from; it != FVisiting.end(); ++it) FMetCycle.insert(*it);
}

// Held by ComputeOnDemand while a formula it computes is evaluated: what it reads that is not
// computed yet waits in Wanted.
struct TFormulaEvaluator::TDemand {
  std::vector<TCellKeyId> Wanted;
};

// A formula read before it was computed, with what it reads that is not computed yet: computed by
// a loop over a stack of its own, never by nesting one evaluation in the next, so that a chain of
// any length is computed. The precedents the graph knows go first, bottom up. What an evaluation
// finds only as it computes (INDIRECT, OFFSET, a name) it asks for instead of computing: the
// formula waits on the stack, counted among the cells under evaluation (a cell that reads it then
// is on a cycle with it), while what it asked for is computed; then it is computed again.
void TFormulaEvaluator::ComputeOnDemand(int32_t ASheetIndex, int32_t ACol, int32_t ARow) {
  const TCellKeyId start = PackKey(ASheetIndex, ACol, ARow);
  if (start == 0) return;
  if (FDemand) {  // read by a formula of the stack below: computed there, after it
    if (std::find(FDemand->Wanted.begin(), FDemand->Wanted.end(), start) == FDemand->Wanted.end())
      FDemand->Wanted.push_back(start);
    return;
  }
  struct TFrame {
    TCellKeyId Key;
    bool Expanded;  // its known precedents are on the stack above it
    bool Waiting;   // computed once, it asked for cells above it: among the cells under evaluation
  };
  std::vector<TFrame> stack{{start, false, false}};
  std::unordered_set<TCellKeyId> seen{start};
  std::vector<TCellKeyId> deps, pending;
  // The waiting formulas leave the cells under evaluation, also when an exception passes.
  struct TWaiting {
    TFormulaEvaluator& Owner;
    std::vector<TCellKeyId> Keys;
    ~TWaiting() {
      for (auto it = Keys.rbegin(); it != Keys.rend(); ++it) Owner.FVisiting.erase(*it);
      Owner.FWaitingCells -= Keys.size();
    }
  } waiting{*this, {}};
  TDemand demand;
  int32_t sheet, col, row;
  auto pushIfPending = [&](TCellKeyId AKey, bool AOnce) {
    if (AKey == 0 || (AOnce && seen.count(AKey)) || FVisiting.count(AKey)) return;
    int32_t s, c, r;
    TFormulaDependencyGraph::UnpackCellKey(AKey, s, c, r);
    if (!IsFormulaCell(s, c, r) || !NeedsComputing(s, c, r, AKey)) return;
    seen.insert(AKey);
    stack.push_back({AKey, false, false});
  };
  while (!stack.empty()) {
    TFrame& top = stack.back();
    const TCellKeyId key = top.Key;
    TFormulaDependencyGraph::UnpackCellKey(key, sheet, col, row);
    if (top.Waiting) {  // what it asked for is computed: its turn again
      top.Waiting = false;
      FVisiting.erase(key);
      waiting.Keys.pop_back();
      --FWaitingCells;
    } else if (!top.Expanded) {
      top.Expanded = true;
      PendingPrecedents(sheet, col, row, deps, pending);
      for (const TCellKeyId dep : pending) pushIfPending(dep, true);
      continue;
    }
    if (!NeedsComputing(sheet, col, row, key) || FVisiting.count(key)) {
      stack.pop_back();
      continue;
    }
    demand.Wanted.clear();
    FDemandNext = &demand;
    EvaluateFormulaCell(sheet, col, row);
    FDemandNext = nullptr;
    const std::size_t below = stack.size();
    for (auto it = demand.Wanted.rbegin(); it != demand.Wanted.rend(); ++it) pushIfPending(*it, false);
    if (stack.size() == below) {
      // Nothing left to wait for (it asked only for what is computed now, or for nothing).
      if (!demand.Wanted.empty()) EvaluateFormulaCell(sheet, col, row);
      if (FPass && AheadInPass(key)) FPass->ComputedAhead.insert(key);
      stack.pop_back();
      continue;
    }
    TFrame& asked = stack[below - 1];
    asked.Waiting = true;
    waiting.Keys.push_back(key);
    ++FWaitingCells;
    try {
      FVisiting.insert(key);
    } catch (...) {
      waiting.Keys.pop_back();
      --FWaitingCells;
      throw;
    }
  }
}

bool TFormulaEvaluator::NeedsComputing(int32_t ASheetIndex, int32_t ACol, int32_t ARow, TCellKeyId AKey) {
  return !HasCachedResult(ASheetIndex, ACol, ARow) || (FPass && AheadInPass(AKey));
}

void TFormulaEvaluator::PendingPrecedents(int32_t ASheetIndex, int32_t ACol, int32_t ARow,
                                          std::vector<TCellKeyId>& ADeps, std::vector<TCellKeyId>& APending) {
  APending.clear();
  const TFormulaSlot* slot = SlotFor(ASheetIndex, ACol, ARow);
  if (!slot || slot->LinkedWorkbook) return;
  ADeps.clear();
  CollectDeps(FTrees.Get(slot->TreeId), TEvalScope{ASheetIndex, FTrees.ShiftFor(slot->TreeId, ACol, ARow)}, ACol,
              ARow, ADeps);
  for (TCellKeyId dep : ADeps) {
    if (!IsRangeNode(dep)) {
      APending.push_back(dep);
      continue;
    }
    const TRangeDependencyIndex::TRangeEntry& range = FRanges.Get(static_cast<uint32_t>(dep & ~RangeTag));
    const TWorksheet* rangeSheet = SheetAt(range.Sheet);
    if (!rangeSheet) continue;
    rangeSheet->Cells().ForEachInRange(range.Range, [&](const TCellStore::TEntry& AEntry) {
      if (!AEntry.IsFormula()) return;
      const TCellKeyId key = PackKey(range.Sheet, AEntry.Address().Col, AEntry.Address().Row);
      if (!(AEntry.Side() && AEntry.Side()->HasCachedValue) || (FPass && AheadInPass(key))) APending.push_back(key);
    });
  }
}

void TFormulaEvaluator::TellBudget(const TFormulaBudget& ABudget, const TWorksheet& ASheet, TCellKeyId AKey,
                                   const TCellAddress& AAddress) {
  if (!ABudget.Refused() && ABudget.Oversized() == 0) return;
  const std::string where = "Sheet \"" + Utf16ToUtf8(ASheet.Name()) + "\", formula at " + Utf16ToUtf8(AAddress.ToA1());
  if (ABudget.Refused() && FToldReads.insert(AKey).second) {
    switch (ABudget.Refusal()) {
      case TFormulaBudget::TRefusal::Text:
        if (ABudget.TextLimit() < TFormulaBudget::MaxBuiltTextBytes)
          FMessages.push_back(where + ": the texts it builds hold more than " +
                              GroupedDigits(static_cast<uint64_t>(ABudget.TextLimit())) +
                              " bytes, the most a formula that may give a block builds beside the workbook's other "
                              "block results (which hold at most " +
                              GroupedDigits(static_cast<uint64_t>(FBlockBytesLimit)) + " bytes together); it answers #NUM!");
        else
          FMessages.push_back(where + ": the texts it builds hold more than a formula may (" +
                              GroupedDigits(static_cast<uint64_t>(TFormulaBudget::MaxBuiltTextBytes)) +
                              " bytes); it answers #NUM!");
        break;
      case TFormulaBudget::TRefusal::Memory:
        FMessages.push_back(where + ": it ran out of memory while it computed; it answers #NUM!");
        break;
      default:
        FMessages.push_back(
            where + ": it reads more cells than a formula may (" +
            GroupedDigits(static_cast<uint64_t>(ABudget.WorkLimit())) + ", counting each call of a lambda as " +
            std::to_string(TFormulaBudget::LambdaCallWork) + "; a formula may read the larger of " +
            GroupedDigits(static_cast<uint64_t>(TFormulaBudget::MinWork)) + " and " +
            std::to_string(TFormulaBudget::WorkPerHeldCell) + " for each cell the workbook holds); it answers #NUM!");
    }
  }
  if (ABudget.Oversized() > 0 && FToldBuilds.insert(AKey).second)
    FMessages.push_back(where + ": an array of " + GroupedDigits(static_cast<uint64_t>(ABudget.Oversized())) +
                        " cells is more than " +
                        (ABudget.OversizedLimit() == TFormulaBudget::MaxBuiltCells ? "a formula" : "an array function") +
                        " builds (" + GroupedDigits(static_cast<uint64_t>(ABudget.OversizedLimit())) +
                        "); the function that makes it answers #NUM!");
}

void TFormulaEvaluator::EvaluateFormulaCell(int32_t ASheetIndex, int32_t ACol, int32_t ARow, bool AFormulasOnly) {
  // Computed for ComputeOnDemand's stack: what it reads uncomputed is asked for, not computed.
  TDemand* const demand = std::exchange(FDemandNext, nullptr);
  TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet || !IsValidCell(ACol, ARow)) return;
  const TCellAddress address = TCellAddress::Create(ACol, ARow);
  TCellStore::TEntryPtr e = sheet->Cells().Find(address.Packed());
  if (!e || !e->IsFormula()) {
    if (AFormulasOnly) return;
    if (sheet->Spills().FindSpill(ACol, ARow)) {
      sheet->Spills().ClearAnchor(ACol, ARow);
    }
    return;
  }
  const TCellKeyId key = PackKey(ASheetIndex, ACol, ARow);
  if (FVisiting.count(key)) {
    if (!KeepsCycleValue(ASheetIndex, ACol, ARow)) WriteCache(ASheetIndex, ACol, ARow, TCellValue::FromError(ceCirc));
    return;
  }
  if (FVisiting.size() - FWaitingCells >= MaxNestedCells) {
    // Evaluations nest only where computing a formula places a block whose readers are computed
    // at once (outside an ordered recalculation); past this depth the stack is at risk.
    WriteCache(ASheetIndex, ACol, ARow, TCellValue::FromError(ceNum));
    if (FToldNesting.insert(key).second)
      FMessages.push_back("Sheet \"" + Utf16ToUtf8(sheet->Name()) + "\", formula at " + Utf16ToUtf8(address.ToA1()) +
                          ": it was to be computed inside " + std::to_string(MaxNestedCells) +
                          " other formulas, each computed while the one before it was; it answers #NUM!");
    return;
  }
  // A macro sheet's formulas are of the old macro language, which is not computed: they hold what
  // the file stored.
  if (sheet->IsMacroSheet()) return;
  // Linked workbooks are not opened: a formula that reads one keeps the result it was saved with.
  // Its slot knows, while the slot holds the same text.
  if (const TCellStore::TSideRecord* side = e->Side(); side && side->HasCachedValue) {
    const auto known = FSlots.find(key);
    if (known != FSlots.end() && known->second.TreeId != TFormulaTreeCache::NoFormula &&
                known->second.Formula == side->Value.Formula
            ? known->second.LinkedWorkbook
            : RefersToLinkedWorkbook(side->Value.Formula.View()))
      return;
  }
  FCyclicKeys.erase(key);
  TVisitGuard visit(FVisiting, key, FEvalCol, FEvalRow, ACol, ARow);
  const TOwnNameMarks nameMarks(*this);
  // A sparkline belongs to the formula's last result: it goes quietly, as it came, and the
  // formula's SPARKLINE call draws it again when its data is still there.
  if (e->HasSparkline()) {
    TCell cell = sheet->GetCell(address);
    cell.Sparkline.Kind = spkNone;
    cell.Sparkline.Values.clear();
    sheet->StoreCellQuietly(address, cell);
    e = sheet->Cells().Find(address.Packed());
  }
  const TFormulaSlot* slot = SlotFor(ASheetIndex, ACol, ARow, e);
  if (!slot) return;
  const TCompiledFormula& formula = FTrees.Get(slot->TreeId);
  if (formula.ReadsBeyondPrecedents && !FBlockReads.Cells.empty()) ForgetBlockReads(key);
  const uint64_t shape = sheet->Cells().ShapeVersion();
  // A legacy block larger than the room the other blocks' results leave builds no array larger
  // than that room: a result it could not keep is not computed at all.
  const TArrayFormulaArea block = e->Side() ? e->Side()->ArrayArea() : TArrayFormulaArea();
  const TCellRange blockArea =
      block.IsSet() ? TCellRange::Create(ACol, ARow, ACol + std::min(block.Cols, MaxColumns - ACol + 1) - 1,
                                         ARow + std::min(block.Rows, MaxRows - ARow + 1) - 1)
                    : TCellRange::Create(ACol, ARow, ACol, ARow);
  const int64_t blockCells = int64_t{blockArea.EndRow - ARow + 1} * (blockArea.EndCol - ACol + 1);
  int64_t limit = MaxBuiltCells;
  if (blockCells > 1)
    if (const int64_t room = MaxBlockResultValues - HeldBlockValues(*FWorkbook, ASheetIndex, ACol, ARow);
        blockCells > room)
      limit = std::max<int64_t>(room, 1);
  // A formula that may give a block builds no more text than the workbook's block results have
  // room left for (its own block's included, which the new result replaces): with the room taken
  // by blocks of long texts, the next such formula stops early, not after 250 MB.
  int64_t textLimit = TFormulaBudget::MaxBuiltTextBytes;
  if (MayGiveArrayDeep(formula.Tree.Root())) {
    int64_t room = FBlockBytesLimit - HeldBlockBytes();
    if (room < textLimit) {
      if (const TSpillRange* own = sheet->Spills().FindSpill(ACol, ARow)) room += ValuesBytes(own->Values);
      textLimit = std::clamp(room, TFormulaBudget::MinTextRoomBytes, TFormulaBudget::MaxBuiltTextBytes);
    }
  }
  TFormulaArg result;
  {
    const TFormulaBudget::TScope scope(FEvalContext.Budget(), FWorkLimit, limit, textLimit);
    struct TReadingScope {
      TFormulaEvaluator& Owner;
      TDemand* OuterDemand;
      bool OuterBeyond;
      ~TReadingScope() {
        Owner.FDemand = OuterDemand;
        Owner.FReadsBeyond = OuterBeyond;
      }
    } reading{*this, std::exchange(FDemand, demand), std::exchange(FReadsBeyond, formula.ReadsBeyondPrecedents)};
    try {
      result = EvalNodeArg(formula.Tree.Root(), TEvalScope{ASheetIndex, FTrees.ShiftFor(slot->TreeId, ACol, ARow)});
    } catch (const ETooManyCells&) {  // a block read cell by cell past the limit, outside any function
      result = TFormulaArg::FromScalar(TCellValue::FromError(ceNum));
    } catch (const std::bad_alloc&) {  // no memory left: this formula fails, the workbook computes on
      FEvalContext.Budget().NoteOutOfMemory();
      result = TFormulaArg::FromScalar(TCellValue::FromError(ceNum));
    }
    // It read formulas not computed yet: it is computed again once they are (ComputeOnDemand).
    if (demand && !demand->Wanted.empty()) return;
    const TFormulaBudget& budget = FEvalContext.Budget();
    if (budget.BlockRoomRefused()) BlockResultFits(ASheetIndex, ACol, ARow, blockArea, blockCells);  // tells it
    // Past its budget a formula's result is no result, whatever its functions made of the refusal.
    if (budget.Refused()) result = TFormulaArg::FromScalar(TCellValue::FromError(ceNum));
    TellBudget(budget, *sheet, key, address);
    if (FNameDepthHits > 0) TellNameDepth(*sheet, key, address);
  }
  // In a workbook that asks for iterations, a formula found on a cycle as it was computed (one that
  // reads itself, or cells that read it) keeps the value it holds, as the cycles the order finds do.
  if (!FMetCycle.empty() && FMetCycle.erase(key) != 0 && KeepsCycleValue(ASheetIndex, ACol, ARow)) return;
  // Unless the evaluation added or removed cells, the entry found above takes the result.
  ApplySpill(ASheetIndex, ACol, ARow, result, sheet->Cells().ShapeVersion() == shape ? e : nullptr);
}

void TFormulaEvaluator::WriteCache(int32_t ASheetIndex, int32_t ACol, int32_t ARow, const TCellValue& AValue,
                                   TCellStore::TEntryPtr AEntry) {
  TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet || !IsValidCell(ACol, ARow)) return;
  const uint64_t before = sheet->Cells().ColumnVersion(ACol);
  if (!sheet->SetCachedResult(TCellAddress::Create(ACol, ARow), FiniteOrNum(AValue), AEntry)) return;
  FRangeCache->NoteCellWritten(sheet, ACol, ARow, before);
}

}  // namespace Quadrivon
