// The order of computing: the formulas a change reaches, found by a walk over the dependency graph
// and taken in waves (no formula of a wave reads another of it); the ordered passes that compute
// them, and the passes after them for what read blocks placed meanwhile.

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "Quadrivon.Formula.Evaluator.Internal.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.LargeBlocks.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

using namespace EvaluatorDetail;

// Formulas that read the key directly, and, for a cell, the range nodes that contain it; each with
// its graph node (NoNodeIndex for a key the graph does not know). A formula's key is left 0, to be
// read from its node when needed: the walk reads it when it expands the node, from the cache line
// that holds the node's dependents too.
void TFormulaEvaluator::Dependents(TCellKeyId AKey, uint32_t ANode, std::vector<TCellKeyId>& AKeys,
                                   std::vector<uint32_t>& ANodes) {
  if (ANode != TFormulaDependencyGraph::NoNodeIndex)
    FGraph.ForEachDependentNode(ANode, [&](uint32_t ADependent) {
      AKeys.push_back(0);
      ANodes.push_back(ADependent);
    });
  if (IsRangeNode(AKey) || FRanges.Count() == 0) return;
  int32_t sheet, col, row;
  TFormulaDependencyGraph::UnpackCellKey(AKey, sheet, col, row);
  FRanges.ForEachContaining(sheet, col, row, [&](uint32_t AIndex) {
    const TCellKeyId key = RangeTag | AIndex;
    if (AIndex >= FRangeNodes.size()) FRangeNodes.resize(FRanges.Count(), TFormulaDependencyGraph::NoNodeIndex);
    uint32_t& node = FRangeNodes[AIndex];
    if (node >= FGraph.NodeCount() || FGraph.NodeKey(node) != key) node = FGraph.NodeIndex(key);
    AKeys.push_back(key);
    ANodes.push_back(node);
  });
}

// The vertices of one walk: keys with a graph node are marked in arrays indexed by node (no
// hashing), the few without one (starts the graph never saw) go to a map.
class TFormulaEvaluator::TWalkVertices {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  explicit TWalkVertices(TFormulaEvaluator& AOwner) : FOwner(AOwner) {
    const std::size_t nodes = AOwner.FGraph.NodeCount();
    if (AOwner.FWalkMarks.size() < nodes) AOwner.FWalkMarks.resize(nodes);
    if (++AOwner.FWalkGeneration == 0) {
      std::fill(AOwner.FWalkMarks.begin(), AOwner.FWalkMarks.end(), TWalkMark());
      AOwner.FWalkGeneration = 1;
    }
    FStamp = AOwner.FWalkGeneration;
  }

  uint32_t Find(TCellKeyId AKey, uint32_t ANode) const {
    if (ANode != TFormulaDependencyGraph::NoNodeIndex) {
      const TWalkMark& mark = FOwner.FWalkMarks[ANode];
      return mark.Stamp == FStamp ? mark.Vertex : None;
    }
    auto found = FOther.find(AKey);
    return found == FOther.end() ? None : found->second;
  }
  void Prefetch(uint32_t ANode) const noexcept {
    if (ANode < FOwner.FWalkMarks.size()) Quadrivon::Prefetch(&FOwner.FWalkMarks[ANode]);
  }
  // The vertex of the key, made AVertex when it had none (then ANew is set).
  uint32_t FindOrAdd(TCellKeyId AKey, uint32_t ANode, uint32_t AVertex, bool& ANew) {
    if (ANode == TFormulaDependencyGraph::NoNodeIndex) {
      auto [it, added] = FOther.emplace(AKey, AVertex);
      ANew = added;
      return it->second;
    }
    TWalkMark& mark = FOwner.FWalkMarks[ANode];
    ANew = mark.Stamp != FStamp;
    if (ANew) mark = {FStamp, AVertex};
    return mark.Vertex;
  }

 private:
  TFormulaEvaluator& FOwner;
  uint32_t FStamp = 0;
  std::unordered_map<TCellKeyId, uint32_t> FOther;
};

// Kahn's order over the dirty keys. With AClosure the keys are where a change starts and every
// formula they reach joins; else they are the dirty set itself. Ranges that contain a dirty cell
// join as inner vertices, so a range read by many formulas costs one edge per member and one per
// reader, not their product. The walk that finds the dirty cells records the edges as it goes.
void TFormulaEvaluator::OrderDirty(std::span<const TCellKeyId> AKeys, bool AClosure, std::vector<TCellKeyId>& AOrder,
                                   std::vector<TCellKeyId>& ACyclic, std::vector<uint32_t>& AWaves,
                                   bool ASpillReaders) {
  TWalkVertices local(*this);
  TOrderScratch& w = FOrderScratch;  // done before any nested recalculation starts
  struct TRelease {
    TOrderScratch& W;
    ~TRelease() {
      if (W.Vertices.capacity() > TOrderScratch::KeptVertices) W = TOrderScratch();  // a full recalculation's
      else W.Clear();
    }
  } release{w};
  w.Clear();
  const std::size_t given = AddStartVertices(AKeys, local);
  WalkDirtyEdges(AClosure, local, ASpillReaders);
  const std::size_t dirtyCount = AClosure ? w.Vertices.size() : given;
  if (!FCyclicKeys.empty()) HoldBehindKnownCycles(dirtyCount, local);
  TakeInWaves(given, AOrder, AWaves);
  // A vertex never taken still waits for a precedent: it is on a cycle or behind one.
  for (std::size_t v = 0; v < dirtyCount; ++v)
    if (w.InDegree[v] != 0 && !IsRangeNode(w.Vertices[v])) ACyclic.push_back(w.Vertices[v]);
}

std::size_t TFormulaEvaluator::AddStartVertices(std::span<const TCellKeyId> AKeys, TWalkVertices& AVertices) {
  TOrderScratch& w = FOrderScratch;
  bool added = false;
  for (TCellKeyId key : AKeys) {
    const uint32_t node = FGraph.NodeIndex(key);
    AVertices.FindOrAdd(key, node, static_cast<uint32_t>(w.Vertices.size()), added);
    if (added) {
      w.Vertices.push_back(key);
      w.Nodes.push_back(node);
      w.InDegree.push_back(0);  // counted as the edges are found
    }
  }
  return w.Vertices.size();
}

void TFormulaEvaluator::WalkDirtyEdges(bool AClosure, TWalkVertices& AVertices, bool ASpillReaders) {
  TOrderScratch& w = FOrderScratch;
  std::vector<TCellKeyId>& vertices = w.Vertices;
  std::vector<uint32_t>& nodes = w.Nodes;
  bool added = false;
  w.EdgeStart.push_back(0);
  // A vertex's key is 0 until it is expanded (see Dependents). The nodes expanded and marked a
  // few steps ahead are asked into the cache meanwhile: they lie anywhere in the graph.
  constexpr std::size_t Ahead = 8;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (i + Ahead < nodes.size()) FGraph.PrefetchNode(nodes[i + Ahead]);
    if (vertices[i] == 0 && nodes[i] != TFormulaDependencyGraph::NoNodeIndex) vertices[i] = FGraph.NodeKey(nodes[i]);
    w.NextKeys.clear();
    w.NextNodes.clear();
    Dependents(vertices[i], nodes[i], w.NextKeys, w.NextNodes);
    if (ASpillReaders && !IsRangeNode(vertices[i])) SpillReaders(vertices[i], w.NextKeys, w.NextNodes);
    for (std::size_t k = 0; k < w.NextKeys.size(); ++k) {
      if (k + Ahead < w.NextNodes.size()) AVertices.Prefetch(w.NextNodes[k + Ahead]);
      TCellKeyId key = w.NextKeys[k];
      const uint32_t node = w.NextNodes[k];
      uint32_t target;
      if (AClosure) {
        target = AVertices.FindOrAdd(key, node, static_cast<uint32_t>(vertices.size()), added);
      } else {
        target = AVertices.Find(key, node);
        added = target == TWalkVertices::None;
        if (added) {
          if (key == 0) key = FGraph.NodeKey(node);
          if (!IsRangeNode(key)) continue;  // a formula that is not dirty
          target = AVertices.FindOrAdd(key, node, static_cast<uint32_t>(vertices.size()), added);
        }
      }
      if (added) {
        vertices.push_back(key);
        nodes.push_back(node);
        w.InDegree.push_back(0);
      }
      w.Edges.push_back(target);
      ++w.InDegree[target];
    }
    w.EdgeStart.push_back(static_cast<uint32_t>(w.Edges.size()));
  }
}

// What reads the block the formula at AKey holds (its anchor's own readers aside): the formulas
// that read its cells and the ranges that meet it, as DirtySpillDependents finds them.
void TFormulaEvaluator::SpillReaders(TCellKeyId AKey, std::vector<TCellKeyId>& AKeys, std::vector<uint32_t>& ANodes) {
  int32_t sheet, col, row;
  TFormulaDependencyGraph::UnpackCellKey(AKey, sheet, col, row);
  const TWorksheet* ws = SheetAt(sheet);
  const TSpillRange* spill = ws ? ws->Spills().FindSpill(col, row) : nullptr;
  if (!spill) return;
  std::vector<TCellKeyId> starts;
  AddAreaStarts(sheet, spill->AsRange(), AKey, starts);
  // The formulas that read it through INDIRECT or OFFSET, as this recalculation learnt them.
  std::vector<TCellKeyId> readers;
  BlockReadersOf(sheet, spill->AsRange(), readers);
  for (const TCellKeyId reader : readers) {
    if (reader == AKey) continue;  // its own cells, read as references (ROW(INDIRECT(...))) or as before
    AKeys.push_back(reader);
    ANodes.push_back(FGraph.NodeIndex(reader));
  }
  for (const TCellKeyId start : starts) {
    const uint32_t node = FGraph.NodeIndex(start);
    if (IsRangeNode(start)) {
      if (node == TFormulaDependencyGraph::NoNodeIndex) continue;  // read by no formula
      AKeys.push_back(start);
      ANodes.push_back(node);
    } else {
      Dependents(start, node, AKeys, ANodes);
    }
  }
}

// A dirty formula that reads a cell on a known cycle, not dirty itself, is never taken.
void TFormulaEvaluator::HoldBehindKnownCycles(std::size_t ADirtyCount, const TWalkVertices& AVertices) {
  TOrderScratch& w = FOrderScratch;
  auto isDirty = [&](TCellKeyId AKey) { return AVertices.Find(AKey, FGraph.NodeIndex(AKey)) < ADirtyCount; };
  for (std::size_t v = 0; v < ADirtyCount; ++v)
    if (!IsRangeNode(w.Vertices[v]) && ReadsKnownCycle(w.Vertices[v], isDirty)) ++w.InDegree[v];
}

// A FIFO queue of the vertices whose precedents are done; ranges stay out of the order. Only the
// AGiven keys given can start it: every vertex added since was added for an edge to it.
void TFormulaEvaluator::TakeInWaves(std::size_t AGiven, std::vector<TCellKeyId>& AOrder,
                                    std::vector<uint32_t>& AWaves) {
  TOrderScratch& w = FOrderScratch;
  const std::vector<TCellKeyId>& vertices = w.Vertices;
  std::vector<uint32_t>& inDegree = w.InDegree;
  std::vector<uint32_t>& queue = w.Queue;
  queue.reserve(vertices.size());
  for (uint32_t v = 0; v < AGiven; ++v)
    if (inDegree[v] == 0) queue.push_back(v);
  AOrder.reserve(AOrder.size() + vertices.size());
  // The queue takes vertices by depth (one more than the deepest precedent): the last precedent to
  // finish is the deepest, as depths only grow along the queue. Formulas of one depth are a wave.
  std::vector<uint32_t>& depth = w.Depth;
  depth.assign(vertices.size(), 0);
  uint32_t waveDepth = 0;
  std::size_t waveStart = AOrder.size();
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const uint32_t v = queue[head];
    if (!IsRangeNode(vertices[v])) {
      if (depth[v] != waveDepth && AOrder.size() > waveStart) {
        AWaves.push_back(static_cast<uint32_t>(AOrder.size()));
        waveStart = AOrder.size();
      }
      waveDepth = depth[v];
      AOrder.push_back(vertices[v]);
    }
    for (uint32_t e = w.EdgeStart[v]; e < w.EdgeStart[v + 1]; ++e)
      if (--inDegree[w.Edges[e]] == 0) {
        depth[w.Edges[e]] = depth[v] + 1;
        queue.push_back(w.Edges[e]);
      }
  }
  if (AOrder.size() > waveStart) AWaves.push_back(static_cast<uint32_t>(AOrder.size()));
}

// A workbook that asks for iterative calculation had its cycles' values worked out by the
// program that saved it; without iterations of its own the engine keeps them.
bool TFormulaEvaluator::KeepsCycleValue(int32_t ASheetIndex, int32_t ACol, int32_t ARow) const {
  if (!FWorkbook || !FWorkbook->CalcSettings().Iterate) return false;
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  const TCellStore::TEntryPtr e = sheet ? sheet->Cells().Find(TCellAddress::Create(ACol, ARow).Packed()) : nullptr;
  if (!e || !e->IsFormula() || !e->Side() || !e->Side()->HasCachedValue) return false;
  const TCellValue& held = e->Side()->CachedValue;
  return !(held.Kind == cvkError && held.ErrorCode == ceCirc);
}

bool TFormulaEvaluator::ReadsKnownCycle(TCellKeyId AKey, const std::function<bool(TCellKeyId)>& AIsDirty) const {
  std::vector<TCellKeyId> precedents;
  FGraph.GetPrecedents(AKey, precedents);
  for (TCellKeyId p : precedents) {
    if (!IsRangeNode(p)) {
      if (FCyclicKeys.count(p) && !AIsDirty(p)) return true;
      continue;
    }
    const TRangeDependencyIndex::TRangeEntry& range = FRanges.Get(static_cast<uint32_t>(p & ~RangeTag));
    for (TCellKeyId cyclic : FCyclicKeys) {
      int32_t s, c, r;
      TFormulaDependencyGraph::UnpackCellKey(cyclic, s, c, r);
      if (s == range.Sheet && range.Range.Contains(c, r) && !AIsDirty(cyclic)) return true;
    }
  }
  return false;
}

void TFormulaEvaluator::RecalculateKeys(std::span<const TCellKeyId> AKeys, bool AClosure) {
  // What the outermost recalculation learns of the blocks read through INDIRECT and OFFSET goes
  // with it: the next one reads afresh.
  struct TBlockReadsScope {
    TBlockReads& Reads;
    explicit TBlockReadsScope(TBlockReads& AReads) : Reads(AReads) { ++Reads.Depth; }
    ~TBlockReadsScope() {
      if (--Reads.Depth == 0) Reads = TBlockReads();
    }
  } blockReads(FBlockReads);
  std::vector<TCellKeyId> stale, again, ranges, unsettled;
  std::unordered_set<TCellKeyId> cyclic;  // found on or behind a cycle by these passes
  RecalculatePass(AKeys, AClosure, stale, false, &cyclic);
  // The passes after the first compute what read blocks placed after a pass had computed it, and
  // what reads them, in an order that knows which formulas read which blocks: a chain of spills,
  // each read by the next in any order of rows, settles in the next pass. The formulas that read a
  // block's cells one by one go first, the last noted first. The readers of ranges over blocks (a
  // total over all of them) wait until no such formula is left, and are computed once. A formula
  // noted more often than that belongs to blocks that change each other in turn (spills blocking
  // each other): it is left unsettled, and says so.
  std::unordered_map<TCellKeyId, std::size_t> noted;
  std::size_t rangePasses = 0;
  for (;;) {
    again.clear();
    for (const TCellKeyId key : stale) {
      if (IsRangeNode(key)) ranges.push_back(key);
      else if (cyclic.count(key)) continue;  // shows the cycle it is on
      else if (++noted[key] <= MaxSettlePasses) again.push_back(key);
      else unsettled.push_back(key);
    }
    stale.clear();
    if (again.empty()) {
      if (ranges.empty()) break;
      if (++rangePasses > MaxSettlePasses) {
        for (const TCellKeyId range : ranges) {
          const uint32_t node = FGraph.NodeIndex(range);
          if (node != TFormulaDependencyGraph::NoNodeIndex)
            FGraph.ForEachDependentNode(node, [&](uint32_t AReader) { unsettled.push_back(FGraph.NodeKey(AReader)); });
        }
        break;
      }
      again.swap(ranges);
    }
    std::reverse(again.begin(), again.end());
    RecalculatePass(again, true, stale, true, &cyclic);
  }
  if (!unsettled.empty()) LeaveUnsettled(unsettled);
}

// Formulas whose blocks did not settle, and what reads them: "#CALC!" without a block, each formula
// told once.
void TFormulaEvaluator::LeaveUnsettled(std::span<const TCellKeyId> AKeys) {
  std::vector<TCellKeyId> order, cyclic;
  std::vector<uint32_t> waves;
  OrderDirty(AKeys, true, order, cyclic, waves, true);
  order.insert(order.end(), cyclic.begin(), cyclic.end());
  int32_t sheet, col, row;
  for (const TCellKeyId key : order) {
    TFormulaDependencyGraph::UnpackCellKey(key, sheet, col, row);
    TWorksheet* ws = SheetAt(sheet);
    if (!ws || !IsFormulaCell(sheet, col, row)) continue;
    WriteCache(sheet, col, row, TCellValue::FromError(ceCalc));
    if (ws->Spills().FindSpill(col, row)) {
      const TCellRange area = ws->Spills().FindSpill(col, row)->AsRange();
      ws->Spills().ClearAnchor(col, row);
      ws->NoteSpilledResults(area);
    }
    if (std::find(AKeys.begin(), AKeys.end(), key) == AKeys.end() || !FToldUnsettled.insert(key).second) continue;
    FMessages.push_back("Sheet \"" + Utf16ToUtf8(ws->Name()) + "\", formula at " +
                        Utf16ToUtf8(TCellAddress::Create(col, row).ToA1()) +
                        ": its result and the blocks it reads changed each other still after " +
                        std::to_string(MaxSettlePasses) +
                        " rounds; it and the formulas that read it answer #CALC!");
  }
}

void TFormulaEvaluator::RecalculatePass(std::span<const TCellKeyId> AKeys, bool AClosure,
                                        std::vector<TCellKeyId>& AStale, bool ASpillReaders,
                                        std::unordered_set<TCellKeyId>* AFoundCyclic) {
  std::vector<TCellKeyId> order, cyclic;
  std::vector<uint32_t> waves;
  // The order is kept for the next change of the same cells, as it stands now: if computing
  // changes the graph, the versions tell. An order through the blocks placed is not kept: they
  // change with no version.
  const uint64_t graphVersion = FGraph.Version(), rangesVersion = FRanges.Version();
  if (ASpillReaders || !ReuseOrder(AKeys, AClosure, order, waves)) {
    OrderDirty(AKeys, AClosure, order, cyclic, waves, ASpillReaders);
  }
  ++FPasses;
  TCounterGuard ordered(FOrderedPass);
  TOrderedPass pass;
  pass.Order = order;
  if (++FPassIds == 0) {  // the ids came round: no position left may pass for this pass's
    FPassPositions.assign(FPassPositions.size(), TPassPosition());
    FPassIds = 1;
  }
  pass.Id = FPassIds;
  struct TPassGuard {
    TOrderedPass*& Current;
    TOrderedPass* Outer;
    ~TPassGuard() { Current = Outer; }
  } passGuard{FPass, FPass};
  FPass = &pass;
  int32_t sheet, col, row;
  std::vector<std::pair<int32_t, TCellRange>> clearedSpills;
  for (TCellKeyId key : cyclic) {
    if (FVisiting.count(key)) continue;
    TFormulaDependencyGraph::UnpackCellKey(key, sheet, col, row);
    if (IsFormulaCell(sheet, col, row)) FCyclicKeys.insert(key);
    if (AFoundCyclic) AFoundCyclic->insert(key);
    if (KeepsCycleValue(sheet, col, row)) continue;
    WriteCache(sheet, col, row, TCellValue::FromError(ceCirc));
    // A formula on a cycle shows "#CIRC!" only: a spill of its earlier result goes.
    if (TWorksheet* ws = SheetAt(sheet); ws && ws->Spills().FindSpill(col, row)) {
      clearedSpills.emplace_back(sheet, ws->Spills().FindSpill(col, row)->AsRange());
      ws->Spills().ClearAnchor(col, row);
    }
  }
  std::size_t begin = 0;
  for (uint32_t end : waves) {
    const std::span<const TCellKeyId> wave(order.data() + begin, end - begin);
    if (!ComputeWaveConcurrently(wave)) ComputeWave(wave);
    begin = end;
  }
  pass.At = order.size();  // past every formula of the pass
  for (const auto& [spillSheet, area] : clearedSpills) DirtySpillDependents(spillSheet, area);
  AStale = std::move(pass.Stale);
  FPass = passGuard.Outer;
  if (cyclic.empty() && !ASpillReaders) KeepOrder(AKeys, AClosure, graphVersion, rangesVersion, order, waves);
}

// Takes the kept order out of the memo (it comes back when the recalculation is done).
bool TFormulaEvaluator::ReuseOrder(std::span<const TCellKeyId> AKeys, bool AClosure, std::vector<TCellKeyId>& AOrder,
                                   std::vector<uint32_t>& AWaves) {
  TOrderMemo& memo = FOrderMemo;
  if (!memo.Valid || memo.Closure != AClosure || !FCyclicKeys.empty() || memo.GraphVersion != FGraph.Version() ||
      memo.RangesVersion != FRanges.Version() ||
      !std::equal(AKeys.begin(), AKeys.end(), memo.Starts.begin(), memo.Starts.end()))
    return false;
  memo.Valid = false;
  AOrder.swap(memo.Order);
  AWaves.swap(memo.Waves);
  return true;
}

void TFormulaEvaluator::KeepOrder(std::span<const TCellKeyId> AKeys, bool AClosure, uint64_t AGraphVersion,
                                  uint64_t ARangesVersion, std::vector<TCellKeyId>& AOrder,
                                  std::vector<uint32_t>& AWaves) {
  // Cycles are ordered afresh each time: what becomes of them depends on more than the graph.
  if (AKeys.size() > TOrderMemo::MaxStarts || AOrder.size() > TOrderMemo::MaxOrder || !FCyclicKeys.empty()) return;
  TOrderMemo& memo = FOrderMemo;
  memo.Valid = false;  // until every part is in place
  memo.Starts.assign(AKeys.begin(), AKeys.end());
  memo.Order.swap(AOrder);
  memo.Waves.swap(AWaves);
  memo.Closure = AClosure;
  memo.GraphVersion = AGraphVersion;
  memo.RangesVersion = ARangesVersion;
  memo.Valid = true;
}

void TFormulaEvaluator::NotePassPosition(const TCellKeyId* AKey) noexcept {
  if (FPass) FPass->At = static_cast<std::size_t>(AKey - FPass->Order.data());
}

bool TFormulaEvaluator::AheadInPass(TCellKeyId AKey) {
  TOrderedPass& pass = *FPass;
  const uint32_t node = FGraph.NodeIndex(AKey);
  if (node == TFormulaDependencyGraph::NoNodeIndex) return false;
  const uint32_t at = PassPosition(pass, node);
  return at != NotInPass && at > pass.At && !pass.ComputedAhead.count(AKey);
}

void TFormulaEvaluator::ComputeWave(std::span<const TCellKeyId> AWave) {
  int32_t sheet, col, row;
  for (const TCellKeyId& key : AWave) {
    NotePassPosition(&key);
    if (FVisiting.count(key) || (!FPass->ComputedAhead.empty() && FPass->ComputedAhead.count(key))) continue;
    if (!FCyclicKeys.empty()) FCyclicKeys.erase(key);
    TFormulaDependencyGraph::UnpackCellKey(key, sheet, col, row);
    EvaluateFormulaCell(sheet, col, row, true);
  }
}

}  // namespace Quadrivon
