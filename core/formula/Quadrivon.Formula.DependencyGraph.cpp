#include "Quadrivon.Formula.DependencyGraph.hpp"

#include <algorithm>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr TCellKeyId InternedFlag = TCellKeyId(1) << 63;
constexpr int RowBits = TFormulaDependencyGraph::RowBits;
constexpr int ColBits = TFormulaDependencyGraph::ColBits;

// Reads a decimal number written as CellKey writes it: no sign, no leading zero (a lone
// "0" only when AAllowZero), at most AMax. Advances APos past the digits.
bool ReadCanonicalNumber(std::u16string_view AText, std::size_t& APos, bool AAllowZero, int64_t AMax,
                         int64_t& AValue) noexcept {
  const std::size_t start = APos;
  int64_t value = 0;
  while (APos < AText.size() && AText[APos] >= u'0' && AText[APos] <= u'9') {
    value = value * 10 + (AText[APos] - u'0');
    if (value > AMax) return false;
    ++APos;
  }
  const std::size_t length = APos - start;
  if (length == 0 || (length > 1 && AText[start] == u'0')) return false;
  if (value == 0 && !AAllowZero) return false;
  AValue = value;
  return true;
}

// The packed id of a key text that CellKey could have produced, within the packing limits.
bool TryPackCanonical(std::u16string_view AKey, TCellKeyId& AId) noexcept {
  std::size_t pos = 0;
  int64_t sheet = 0, col = 0, row = 0;
  if (!ReadCanonicalNumber(AKey, pos, true, TFormulaDependencyGraph::MaxPackedSheet, sheet)) return false;
  if (pos >= AKey.size() || AKey[pos++] != u'!') return false;
  if (!ReadCanonicalNumber(AKey, pos, false, TFormulaDependencyGraph::MaxPackedCol, col)) return false;
  if (pos >= AKey.size() || AKey[pos++] != u',') return false;
  if (!ReadCanonicalNumber(AKey, pos, false, TFormulaDependencyGraph::MaxPackedRow, row)) return false;
  if (pos != AKey.size()) return false;
  AId = (TCellKeyId(sheet) << (RowBits + ColBits)) | (TCellKeyId(col) << RowBits) | TCellKeyId(row);
  return true;
}

int32_t IntOrDefault(std::u16string_view AText, int32_t ADefault) noexcept {
  int32_t value = 0;
  return TryParseInt32(AText, value) ? value : ADefault;
}

}  // namespace

// ---- Keys ----

std::u16string TFormulaDependencyGraph::CellKey(int32_t ASheetIndex, int32_t ACol, int32_t ARow) {
  std::u16string key = IntToText(ASheetIndex);
  key += u'!';
  key += IntToText(ACol);
  key += u',';
  key += IntToText(ARow);
  return key;
}

bool TFormulaDependencyGraph::ParseKey(std::u16string_view AKey, int32_t& ASheetIndex, int32_t& ACol, int32_t& ARow) {
  const std::size_t bang = AKey.find(u'!');
  if (bang == std::u16string_view::npos) return false;
  ASheetIndex = IntOrDefault(AKey.substr(0, bang), -1);
  const std::size_t comma = AKey.find(u',');
  if (comma == std::u16string_view::npos || comma < bang) return false;
  ACol = IntOrDefault(AKey.substr(bang + 1, comma - bang - 1), 0);
  ARow = IntOrDefault(AKey.substr(comma + 1), 0);
  return ASheetIndex >= 0 && ACol >= 1 && ARow >= 1;
}

bool TFormulaDependencyGraph::LookupId(std::u16string_view AKey, TCellKeyId& AId) const {
  if (TryPackCanonical(AKey, AId)) return true;
  auto it = FInternedIds.find(std::u16string(AKey));
  if (it == FInternedIds.end()) return false;
  AId = it->second;
  return true;
}

TCellKeyId TFormulaDependencyGraph::KeyId(std::u16string_view AKey) {
  TCellKeyId id = 0;
  if (LookupId(AKey, id)) return id;
  id = InternedFlag | FInternedTexts.size();
  FInternedTexts.emplace_back(AKey);
  FInternedIds.emplace(std::u16string(AKey), id);
  return id;
}

std::u16string TFormulaDependencyGraph::KeyText(TCellKeyId AId) const {
  if (AId & InternedFlag) {
    const TCellKeyId index = AId & ~InternedFlag;
    return index < FInternedTexts.size() ? FInternedTexts[index] : std::u16string();
  }
  int32_t sheet = 0, col = 0, row = 0;
  UnpackCellKey(AId, sheet, col, row);
  return CellKey(sheet, col, row);
}

// ---- Nodes ----

std::size_t TFormulaDependencyGraph::TNodeIndex::Hash(TCellKeyId AId) noexcept {
  // Neighbouring cells differ in a few bits only; mixing spreads them over the low bits used.
  uint64_t h = AId ^ (AId >> 33);
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<std::size_t>(h ^ (h >> 33));
}

uint32_t TFormulaDependencyGraph::TNodeIndex::Find(const std::vector<TNode>&, TCellKeyId AId) const noexcept {
  if (FSlots.empty()) return NoNode;
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t i = Hash(AId) & mask;; i = (i + 1) & mask) {
    const TSlot& slot = FSlots[i];
    if (slot.Node == NoNode || slot.Key == AId) return slot.Node;
  }
}

void TFormulaDependencyGraph::TNodeIndex::Rehash(const std::vector<TNode>&, std::size_t ASlots) {
  std::vector<TSlot> old;
  old.swap(FSlots);
  FSlots.assign(ASlots, TSlot{});
  const std::size_t mask = ASlots - 1;
  for (const TSlot& slot : old) {
    if (slot.Node == NoNode) continue;
    std::size_t i = Hash(slot.Key) & mask;
    while (FSlots[i].Node != NoNode) i = (i + 1) & mask;
    FSlots[i] = slot;
  }
}

void TFormulaDependencyGraph::TNodeIndex::Reserve(const std::vector<TNode>& ANodes, std::size_t ACount) {
  std::size_t slots = 16;
  while (slots * 5 < ACount * 8) slots *= 2;  // at most 5/8 full
  if (slots > FSlots.size()) Rehash(ANodes, slots);
}

void TFormulaDependencyGraph::TNodeIndex::Fit(const std::vector<TNode>& ANodes) {
  std::size_t slots = 16;
  while (slots * 5 < FCount * 8) slots *= 2;
  if (slots < FSlots.size()) Rehash(ANodes, slots);
}

void TFormulaDependencyGraph::TNodeIndex::Add(const std::vector<TNode>& ANodes, uint32_t ANode) {
  Reserve(ANodes, FCount + 1);
  const std::size_t mask = FSlots.size() - 1;
  const TCellKeyId key = ANodes[ANode].Key;
  std::size_t i = Hash(key) & mask;
  while (FSlots[i].Node != NoNode) i = (i + 1) & mask;
  FSlots[i] = TSlot{key, ANode};
  ++FCount;
}

void TFormulaDependencyGraph::TNodeIndex::Renumber(std::span<const uint32_t> ANew) noexcept {
  for (TSlot& slot : FSlots)
    if (slot.Node != NoNode) slot.Node = ANew[slot.Node];
}

void TFormulaDependencyGraph::TNodeIndex::Clear() noexcept {
  FSlots.clear();
  FCount = 0;
}

uint32_t TFormulaDependencyGraph::FindNode(TCellKeyId AId) const noexcept { return FIndex.Find(FNodes, AId); }

uint32_t TFormulaDependencyGraph::FindNode(std::u16string_view AKey) const {
  TCellKeyId id = 0;
  return LookupId(AKey, id) ? FindNode(id) : NoNode;
}

uint32_t TFormulaDependencyGraph::NodeFor(TCellKeyId AId) {
  const uint32_t found = FindNode(AId);
  if (found != NoNode) return found;
  ++FVersion;
  FNodes.emplace_back();
  FNodes.back().Key = AId;
  const uint32_t node = static_cast<uint32_t>(FNodes.size() - 1);
  FIndex.Add(FNodes, node);
  return node;
}

void TFormulaDependencyGraph::CollectCellNodesIn(int32_t ASheetIndex, const TCellRange& AArea,
                                                 std::vector<TCellKeyId>& AKeys) const {
  const TCellRange area = AArea.Normalize();
  const int32_t firstCol = std::max(area.StartCol, 1), lastCol = std::min(area.EndCol, MaxPackedCol);
  const int32_t firstRow = std::max(area.StartRow, 1), lastRow = std::min(area.EndRow, MaxPackedRow);
  if (ASheetIndex < 0 || ASheetIndex > MaxPackedSheet || firstCol > lastCol || firstRow > lastRow) return;
  // Nodes come one by one between rebuilds: they are sorted in once enough of them wait.
  if (FNodes.size() - FSortedNodes > std::max<std::size_t>(1024, FSortedKeys.size() / 4)) {
    const auto old = static_cast<std::ptrdiff_t>(FSortedKeys.size());
    for (std::size_t n = FSortedNodes; n < FNodes.size(); ++n) FSortedKeys.push_back(FNodes[n].Key);
    std::sort(FSortedKeys.begin() + old, FSortedKeys.end());
    std::inplace_merge(FSortedKeys.begin(), FSortedKeys.begin() + old, FSortedKeys.end());
    FSortedNodes = FNodes.size();
  }
  TCellKeyId low = 0, high = 0;
  for (int32_t c = firstCol; c <= lastCol; ++c) {
    TryPackCellKey(ASheetIndex, c, firstRow, low);
    TryPackCellKey(ASheetIndex, c, lastRow, high);
    for (auto it = std::lower_bound(FSortedKeys.begin(), FSortedKeys.end(), low);
         it != FSortedKeys.end() && *it <= high; ++it)
      AKeys.push_back(*it);
  }
  for (std::size_t n = FSortedNodes; n < FNodes.size(); ++n) {
    const TCellKeyId key = FNodes[n].Key;
    TryPackCellKey(ASheetIndex, static_cast<int32_t>((key >> RowBits) & MaxPackedCol), firstRow, low);
    TryPackCellKey(ASheetIndex, static_cast<int32_t>((key >> RowBits) & MaxPackedCol), lastRow, high);
    const auto col = static_cast<int32_t>((key >> RowBits) & MaxPackedCol);
    if (col >= firstCol && col <= lastCol && key >= low && key <= high) AKeys.push_back(key);
  }
}

void TFormulaDependencyGraph::CompactDependents(uint32_t ANode) {
  TEdgeList<TDepEdge>& deps = FNodes[ANode].Deps;
  std::size_t live = 0;
  for (const TDepEdge& edge : deps) {
    if (edge.Node == NoNode) continue;
    FNodes[edge.Node].Prec[edge.PosInPrec].PosInDeps = static_cast<uint32_t>(live);
    deps[live++] = edge;
  }
  deps.resize(live);
  FNodes[ANode].DeadDeps = 0;
}

void TFormulaDependencyGraph::RemoveDependent(uint32_t APrecedent, uint32_t APos) {
  TNode& node = FNodes[APrecedent];
  node.Deps[APos].Node = NoNode;
  ++node.DeadDeps;
  // Holes keep removal O(1) and the list in order; squeeze them out once they dominate.
  if (node.DeadDeps >= 16 && node.DeadDeps * 2 > node.Deps.size()) CompactDependents(APrecedent);
}

void TFormulaDependencyGraph::ClearNode(uint32_t ANode) {
  if (!FNodes[ANode].IsFormula) return;
  ++FVersion;
  // Indexes, not references: a compaction writes into other nodes' edge lists.
  for (std::size_t i = 0; i < FNodes[ANode].Prec.size(); ++i) {
    const TPrecEdge edge = FNodes[ANode].Prec[i];
    RemoveDependent(edge.Node, edge.PosInDeps);
  }
  FNodes[ANode].Prec.clear();
  FNodes[ANode].IsFormula = false;
}

uint32_t TFormulaDependencyGraph::NextStamp() const {
  if (FMark.size() < FNodes.size()) {
    FMark.resize(FNodes.size(), 0);
  }
  if (++FGeneration == 0) {
    std::fill(FMark.begin(), FMark.end(), 0);
    std::fill(FDone.begin(), FDone.end(), 0);
    FGeneration = 1;
  }
  return FGeneration;
}

// ---- Operations on ids ----

void TFormulaDependencyGraph::Reserve(std::size_t ANodes) {
  FNodes.reserve(ANodes);
  FIndex.Reserve(FNodes, ANodes);
}

void TFormulaDependencyGraph::Assign(std::span<const TCellKeyId> ACells, std::span<const uint32_t> AStarts,
                                     std::span<const TCellKeyId> ADeps) {
  BeginAssign(ACells.size());
  AssignBatch(ACells, AStarts, ADeps);
  EndAssign();
}

void TFormulaDependencyGraph::BeginAssign(std::size_t AFormulas) {
  Clear();
  FBulkCells.clear();
  FBulkDeps.clear();
  FBulkStarts.assign(1, 0);
  FBulkCells.reserve(AFormulas);
  FBulkStarts.reserve(AFormulas + 1);
  // Every formula is a node and most read a cell or two of their own: room for twice as many
  // nodes costs address space only until used, and the index grows from there by doubling.
  FNodes.reserve(AFormulas * 2);
  FIndex.Reserve(FNodes, AFormulas);
}

void TFormulaDependencyGraph::AssignBatch(std::span<const TCellKeyId> ACells, std::span<const uint32_t> AStarts,
                                          std::span<const TCellKeyId> ADeps) {
  // Nodes in the order that setting the cells one by one would create them.
  for (std::size_t i = 0; i < ACells.size(); ++i) {
    FBulkCells.push_back(NodeFor(ACells[i]));
    for (uint32_t j = AStarts[i]; j < AStarts[i + 1]; ++j) FBulkDeps.push_back(NodeFor(ADeps[j]));
    FBulkStarts.push_back(static_cast<uint32_t>(FBulkDeps.size()));
  }
}

// Numbers the nodes of a graph being assigned (keys only, no edges yet) column by column, in the
// order they came within a column. A change walks the readers of a range, mostly the formulas of
// one column row after row: their nodes, and the walk's marks, then lie side by side instead of a
// row's worth of nodes apart. Keys that are no cells of a column go first, in their order.
void TFormulaDependencyGraph::RenumberByColumn(std::vector<uint32_t>& ACells, std::vector<uint32_t>& ADeps) {
  const std::size_t n = FNodes.size();
  if (n < 2) return;
  constexpr std::size_t Columns = std::size_t{1} << ColBits;
  const auto columnOf = [](TCellKeyId AKey) noexcept {
    return static_cast<std::size_t>((AKey >> RowBits) & (Columns - 1));
  };
  std::vector<uint32_t> next(Columns + 1, 0);
  for (const TNode& node : FNodes) ++next[columnOf(node.Key) + 1];
  for (std::size_t c = 1; c <= Columns; ++c) next[c] += next[c - 1];
  std::vector<uint32_t> renumbered(n);
  std::vector<TCellKeyId> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t to = next[columnOf(FNodes[i].Key)]++;
    renumbered[i] = to;
    keys[to] = FNodes[i].Key;
  }
  for (std::size_t i = 0; i < n; ++i) FNodes[i].Key = keys[i];
  FIndex.Renumber(renumbered);
  FSortedKeys.clear();
  FSortedNodes = 0;
  for (uint32_t& cell : ACells) cell = renumbered[cell];
  for (uint32_t& dep : ADeps) dep = renumbered[dep];
}

void TFormulaDependencyGraph::EndAssign() {
  ++FVersion;
  std::vector<uint32_t> cells = std::move(FBulkCells), starts = std::move(FBulkStarts);
  std::vector<uint32_t> deps = std::move(FBulkDeps);
  FBulkCells.clear();
  FBulkStarts.clear();
  FBulkDeps.clear();
  if (starts.empty()) return;  // no BeginAssign
  RenumberByColumn(cells, deps);
  // Exact sizes first, so every edge list is allocated once; a repeated precedent counts once.
  std::vector<uint32_t> dependents(FNodes.size(), 0);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const uint32_t stamp = NextStamp();
    for (uint32_t j = starts[i]; j < starts[i + 1]; ++j) {
      if (FMark[deps[j]] == stamp) {
        deps[j] = NoNode;
        continue;
      }
      FMark[deps[j]] = stamp;
      ++dependents[deps[j]];
    }
  }
  // Lists of more than one edge take their storage from one block per kind: no allocation per
  // node.
  std::size_t depEdges = 0, precEdges = 0;
  for (std::size_t n = 0; n < FNodes.size(); ++n) depEdges += dependents[n] > 1 ? dependents[n] : 0;
  for (std::size_t i = 0; i < cells.size(); ++i)
    precEdges += starts[i + 1] - starts[i] > 1 ? starts[i + 1] - starts[i] : 0;
  FDepPool = std::make_unique<TDepEdge[]>(depEdges);
  FPrecPool = std::make_unique<TPrecEdge[]>(precEdges);
  FPoolEdges = depEdges + precEdges;
  std::size_t depAt = 0, precAt = 0;
  for (std::size_t n = 0; n < FNodes.size(); ++n)
    if (dependents[n] > 1) {
      FNodes[n].Deps.Adopt(FDepPool.get() + depAt, dependents[n]);
      depAt += dependents[n];
    }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const uint32_t cell = cells[i];
    ClearNode(cell);  // a cell given twice keeps its last list, as when set in turn
    TEdgeList<TPrecEdge>& prec = FNodes[cell].Prec;
    const std::size_t given = starts[i + 1] - starts[i];
    if (given > 1) {
      if (prec.capacity() < given) prec.Adopt(FPrecPool.get() + precAt, given);
      precAt += given;
    }
    for (uint32_t j = starts[i]; j < starts[i + 1]; ++j) {
      if (deps[j] == NoNode) continue;
      TEdgeList<TDepEdge>& list = FNodes[deps[j]].Deps;
      prec.push_back({deps[j], static_cast<uint32_t>(list.size())});
      list.push_back({cell, static_cast<uint32_t>(prec.size() - 1)});
    }
    FNodes[cell].IsFormula = true;
  }
  // Spare room in the node array is address space that was never touched: it stays for the
  // edits that follow. An index made larger than its nodes need is fitted to them.
  FIndex.Fit(FNodes);
  std::vector<uint32_t>().swap(FMark);  // walk marks come back, zeroed, when a walk needs them
}

std::size_t TFormulaDependencyGraph::MemoryBytes() const noexcept {
  std::size_t bytes = FNodes.capacity() * sizeof(TNode) + FIndex.MemoryBytes() +
                      (FMark.capacity() + FDone.capacity() + FInDegree.capacity()) * sizeof(uint32_t) +
                      FPoolEdges * sizeof(TDepEdge);
  for (const TNode& node : FNodes) bytes += node.Prec.HeapBytes() + node.Deps.HeapBytes();
  return bytes;
}

void TFormulaDependencyGraph::SetDependencies(TCellKeyId ACell, std::span<const TCellKeyId> ADeps) {
  ++FVersion;
  const uint32_t cell = NodeFor(ACell);
  ClearNode(cell);
  std::vector<uint32_t> precedents;
  precedents.reserve(ADeps.size());
  for (TCellKeyId dep : ADeps) precedents.push_back(NodeFor(dep));
  const uint32_t stamp = NextStamp();  // after the last NodeFor, so the marks cover every node
  TEdgeList<TPrecEdge>& prec = FNodes[cell].Prec;
  prec.reserve(precedents.size());
  for (uint32_t node : precedents) {
    if (FMark[node] == stamp) continue;
    FMark[node] = stamp;
    TEdgeList<TDepEdge>& deps = FNodes[node].Deps;
    // The cell was cleared above, so it stands in no dependent list yet.
    prec.push_back({node, static_cast<uint32_t>(deps.size())});
    deps.push_back({cell, static_cast<uint32_t>(prec.size() - 1)});
  }
  FNodes[cell].IsFormula = true;
}

void TFormulaDependencyGraph::ClearCell(TCellKeyId ACell) {
  const uint32_t node = FindNode(ACell);
  if (node != NoNode) ClearNode(node);
}

void TFormulaDependencyGraph::GetDependents(TCellKeyId ACell, std::vector<TCellKeyId>& AList) const {
  const uint32_t node = FindNode(ACell);
  if (node == NoNode) return;
  for (const TDepEdge& edge : FNodes[node].Deps)
    if (edge.Node != NoNode) AList.push_back(FNodes[edge.Node].Key);
}

void TFormulaDependencyGraph::GetPrecedents(TCellKeyId ACell, std::vector<TCellKeyId>& AList) const {
  const uint32_t node = FindNode(ACell);
  if (node == NoNode) return;
  for (const TPrecEdge& edge : FNodes[node].Prec) AList.push_back(FNodes[edge.Node].Key);
}

void TFormulaDependencyGraph::CollectNodes(uint32_t AStart, std::vector<uint32_t>& AOut) const {
  const uint32_t stamp = NextStamp();
  FMark[AStart] = stamp;
  const std::size_t first = AOut.size();
  auto visit = [&](uint32_t ANode) {
    for (const TDepEdge& edge : FNodes[ANode].Deps) {
      if (edge.Node == NoNode || FMark[edge.Node] == stamp) continue;
      FMark[edge.Node] = stamp;
      AOut.push_back(edge.Node);
    }
  };
  visit(AStart);
  // AOut doubles as the breadth-first queue.
  for (std::size_t i = first; i < AOut.size(); ++i) visit(AOut[i]);
}

void TFormulaDependencyGraph::CollectTransitiveDependents(TCellKeyId AStart, std::vector<TCellKeyId>& AOut) const {
  const uint32_t start = FindNode(AStart);
  if (start == NoNode) return;
  std::vector<uint32_t> nodes;
  CollectNodes(start, nodes);
  for (uint32_t node : nodes) AOut.push_back(FNodes[node].Key);
}

// Kahn's algorithm restricted to the dirty nodes. ADirty may hold NoNode for keys the
// graph has never seen: they read nothing and nothing reads them, so they are ready at
// once. AOrder receives positions in ADirty for those and node indexes (offset past the
// dirty positions) for the rest, which the callers turn back into keys.
void TFormulaDependencyGraph::OrderNodes(std::span<const uint32_t> ADirty, std::vector<uint32_t>& AOrder,
                                         std::vector<std::size_t>* ACyclicPositions) const {
  // Only ordering needs these two; a graph that is never ordered here does not carry them.
  if (FDone.size() < FNodes.size()) {
    FDone.resize(FNodes.size(), 0);
    FInDegree.resize(FNodes.size(), 0);
  }
  const uint32_t stamp = NextStamp();
  for (uint32_t node : ADirty)
    if (node != NoNode) {
      FMark[node] = stamp;
      FInDegree[node] = 0;
    }
  for (uint32_t node : ADirty) {
    if (node == NoNode) continue;
    for (const TPrecEdge& edge : FNodes[node].Prec)
      if (FMark[edge.Node] == stamp) ++FInDegree[node];
  }
  const uint32_t nodeBase = static_cast<uint32_t>(ADirty.size());
  for (std::size_t i = 0; i < ADirty.size(); ++i) {
    if (ADirty[i] == NoNode) AOrder.push_back(static_cast<uint32_t>(i));
    else if (FInDegree[ADirty[i]] == 0) AOrder.push_back(nodeBase + ADirty[i]);
  }
  // AOrder doubles as the FIFO queue.
  for (std::size_t head = 0; head < AOrder.size(); ++head) {
    if (AOrder[head] < nodeBase) continue;
    const uint32_t node = AOrder[head] - nodeBase;
    FDone[node] = stamp;
    for (const TDepEdge& edge : FNodes[node].Deps)
      if (edge.Node != NoNode && FMark[edge.Node] == stamp && --FInDegree[edge.Node] == 0)
        AOrder.push_back(nodeBase + edge.Node);
  }
  if (!ACyclicPositions) return;
  for (std::size_t i = 0; i < ADirty.size(); ++i)
    if (ADirty[i] != NoNode && FDone[ADirty[i]] != stamp) ACyclicPositions->push_back(i);
}

std::vector<TCellKeyId> TFormulaDependencyGraph::TopologicalOrder(std::span<const TCellKeyId> ADirty,
                                                                  std::vector<TCellKeyId>* ACyclic) const {
  std::vector<uint32_t> dirty;
  dirty.reserve(ADirty.size());
  for (TCellKeyId id : ADirty) dirty.push_back(FindNode(id));
  std::vector<uint32_t> order;
  order.reserve(ADirty.size());
  std::vector<std::size_t> cyclic;
  OrderNodes(dirty, order, ACyclic ? &cyclic : nullptr);
  std::vector<TCellKeyId> result;
  result.reserve(order.size());
  const uint32_t nodeBase = static_cast<uint32_t>(ADirty.size());
  for (uint32_t item : order) result.push_back(item < nodeBase ? ADirty[item] : FNodes[item - nodeBase].Key);
  if (ACyclic) {
    ACyclic->clear();
    for (std::size_t pos : cyclic) ACyclic->push_back(ADirty[pos]);
  }
  return result;
}

void TFormulaDependencyGraph::Clear() {
  ++FVersion;
  FNodes.clear();  // before the pools its lists may use
  FDepPool.reset();
  FPrecPool.reset();
  FPoolEdges = 0;
  FIndex.Clear();
  FSortedKeys.clear();
  FSortedNodes = 0;
  FInternedIds.clear();
  FInternedTexts.clear();
  FMark.clear();
  FDone.clear();
  FInDegree.clear();
  FGeneration = 0;
  FBulkCells.clear();
  FBulkStarts.clear();
  FBulkDeps.clear();
}

// ---- Text keys ----

void TFormulaDependencyGraph::SetDependencies(std::u16string_view ACellKey, std::span<const std::u16string> ADeps) {
  std::vector<TCellKeyId> deps;
  deps.reserve(ADeps.size());
  for (const std::u16string& dep : ADeps) deps.push_back(KeyId(dep));
  SetDependencies(KeyId(ACellKey), deps);
}

void TFormulaDependencyGraph::ClearCell(std::u16string_view ACellKey) {
  const uint32_t node = FindNode(ACellKey);
  if (node != NoNode) ClearNode(node);
}

void TFormulaDependencyGraph::GetDependents(std::u16string_view ACellKey, std::vector<std::u16string>& AList) const {
  const uint32_t node = FindNode(ACellKey);
  if (node == NoNode) return;
  for (const TDepEdge& edge : FNodes[node].Deps)
    if (edge.Node != NoNode) AList.push_back(KeyText(FNodes[edge.Node].Key));
}

void TFormulaDependencyGraph::GetPrecedents(std::u16string_view ACellKey, std::vector<std::u16string>& AList) const {
  const uint32_t node = FindNode(ACellKey);
  if (node == NoNode) return;
  for (const TPrecEdge& edge : FNodes[node].Prec) AList.push_back(KeyText(FNodes[edge.Node].Key));
}

void TFormulaDependencyGraph::CollectTransitiveDependents(std::u16string_view AStartKey,
                                                          std::vector<std::u16string>& AOut) const {
  const uint32_t start = FindNode(AStartKey);
  if (start == NoNode) return;
  std::vector<uint32_t> nodes;
  CollectNodes(start, nodes);
  for (uint32_t node : nodes) AOut.push_back(KeyText(FNodes[node].Key));
}

std::vector<std::u16string> TFormulaDependencyGraph::TopologicalOrder(std::span<const std::u16string> ADirty,
                                                                      std::vector<std::u16string>* ACyclic) const {
  std::vector<uint32_t> dirty;
  dirty.reserve(ADirty.size());
  for (const std::u16string& key : ADirty) dirty.push_back(FindNode(key));
  std::vector<uint32_t> order;
  order.reserve(ADirty.size());
  std::vector<std::size_t> cyclic;
  OrderNodes(dirty, order, ACyclic ? &cyclic : nullptr);
  std::vector<std::u16string> result;
  result.reserve(order.size());
  const uint32_t nodeBase = static_cast<uint32_t>(ADirty.size());
  for (uint32_t item : order) result.push_back(item < nodeBase ? ADirty[item] : KeyText(FNodes[item - nodeBase].Key));
  if (ACyclic) {
    ACyclic->clear();
    for (std::size_t pos : cyclic) ACyclic->push_back(ADirty[pos]);
  }
  return result;
}

}  // namespace Quadrivon
