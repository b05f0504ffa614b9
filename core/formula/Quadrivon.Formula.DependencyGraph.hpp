#pragma once
// Which cells each formula reads, and the reverse: which formulas must be recomputed, and
// in which order, when a cell changes.
//
// The interface speaks cell keys, texts of the form "sheet!col,row" (0-based sheet index,
// 1-based column and row). Inside, every key is one 64-bit id: a key in canonical form is
// packed (sheet, column, row) and never turned into text; any other text (leading zeros,
// a negative sheet, "x") is interned once and gets an id of its own, so keys still compare
// as exact texts. Callers that already hold numbers use the id overloads and skip the text
// entirely.
//
// Edges are stored twice, precedents per formula and dependents per precedent, each edge
// knowing its position in the opposite list; so replacing a formula's precedents costs
// time in its own precedents only, however many formulas read the same cell, and the
// dependent lists keep their registration order. All walks are iterative.
//
// Not safe for concurrent use, not even for concurrent reads: the walks share scratch
// arrays. The graph lives on the thread that evaluates formulas.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quadrivon.LargeBlocks.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// A cell key as a number. Packed keys hold sheet, column and row; bit 63 marks an
// interned text key. The other high values are free for node kinds that are not single
// cells (such as a range read as a whole).
using TCellKeyId = uint64_t;

class TFormulaDependencyGraph {
 public:
  // Limits of packed keys; cells outside them fall back to interned texts.
  static constexpr int32_t MaxPackedSheet = (1 << 27) - 1;
  static constexpr int32_t MaxPackedCol = (1 << 15) - 1;
  static constexpr int32_t MaxPackedRow = (1 << 21) - 1;

  static std::u16string CellKey(int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  // True only for "s!c,r" with s >= 0, c >= 1, r >= 1. Without "!" nothing is written;
  // when no "," follows the "!", only the sheet is written (-1 when it is no integer).
  static bool ParseKey(std::u16string_view AKey, int32_t& ASheetIndex, int32_t& ACol, int32_t& ARow);
  // The id of a cell within the packed limits.
  static constexpr int RowBits = 21;
  static constexpr int ColBits = 15;
  static bool TryPackCellKey(int32_t ASheetIndex, int32_t ACol, int32_t ARow, TCellKeyId& AId) noexcept {
    if (ASheetIndex < 0 || ASheetIndex > MaxPackedSheet || ACol < 1 || ACol > MaxPackedCol || ARow < 1 ||
        ARow > MaxPackedRow)
      return false;
    AId = (TCellKeyId(ASheetIndex) << (RowBits + ColBits)) | (TCellKeyId(ACol) << RowBits) | TCellKeyId(ARow);
    return true;
  }
  static void UnpackCellKey(TCellKeyId AId, int32_t& ASheetIndex, int32_t& ACol, int32_t& ARow) noexcept {
    ARow = static_cast<int32_t>(AId & ((TCellKeyId(1) << RowBits) - 1));
    ACol = static_cast<int32_t>((AId >> RowBits) & ((TCellKeyId(1) << ColBits) - 1));
    ASheetIndex = static_cast<int32_t>((AId >> (RowBits + ColBits)) & TCellKeyId(MaxPackedSheet));
  }

  // ---- Text keys ----
  // Replaces the precedents of one formula cell (duplicates in ADeps are stored once).
  void SetDependencies(std::u16string_view ACellKey, std::span<const std::u16string> ADeps);
  // Forgets the cell as a formula; who reads the cell is kept.
  void ClearCell(std::u16string_view ACellKey);
  // Appends the direct dependents of the key, in registration order.
  void GetDependents(std::u16string_view ACellKey, std::vector<std::u16string>& AList) const;
  // Appends the precedents of a formula cell, in the order first given.
  void GetPrecedents(std::u16string_view ACellKey, std::vector<std::u16string>& AList) const;
  // Appends, breadth first, every key that depends on the start key directly or through
  // other formulas; the start key itself never.
  void CollectTransitiveDependents(std::u16string_view AStartKey, std::vector<std::u16string>& AOut) const;
  // The dirty keys in an evaluation order (a formula after the dirty cells it reads). When
  // ACyclic is given it receives, in the order of ADirty, the keys left out: those on a
  // cycle and those that depend on one.
  std::vector<std::u16string> TopologicalOrder(std::span<const std::u16string> ADirty,
                                               std::vector<std::u16string>* ACyclic = nullptr) const;
  void Clear();

  // ---- Ids (the same operations without texts) ----
  // The id of a text key; interns a non-canonical text.
  TCellKeyId KeyId(std::u16string_view AKey);
  std::u16string KeyText(TCellKeyId AId) const;
  void SetDependencies(TCellKeyId ACell, std::span<const TCellKeyId> ADeps);
  void ClearCell(TCellKeyId ACell);
  void GetDependents(TCellKeyId ACell, std::vector<TCellKeyId>& AList) const;
  void GetPrecedents(TCellKeyId ACell, std::vector<TCellKeyId>& AList) const;
  void CollectTransitiveDependents(TCellKeyId AStart, std::vector<TCellKeyId>& AOut) const;
  std::vector<TCellKeyId> TopologicalOrder(std::span<const TCellKeyId> ADirty,
                                           std::vector<TCellKeyId>* ACyclic = nullptr) const;

  // ---- Node indexes (stable until Clear), for walks that keep their own per-node arrays ----
  static constexpr uint32_t NoNodeIndex = UINT32_MAX;
  uint32_t NodeIndex(TCellKeyId AId) const noexcept { return FindNode(AId); }
  TCellKeyId NodeKey(uint32_t ANode) const noexcept { return FNodes[ANode].Key; }
  // Calls AVisit(node index) for each direct dependent, in registration order.
  template <class TVisit>
  void ForEachDependentNode(uint32_t ANode, TVisit&& AVisit) const {
    for (const TDepEdge& edge : FNodes[ANode].Deps)
      if (edge.Node != NoNode) AVisit(edge.Node);
  }

  // Asks for the node's record (its key and its dependents) to be brought into the cache.
  void PrefetchNode(uint32_t ANode) const noexcept {
    if (ANode < FNodes.size()) Prefetch(&FNodes[ANode]);
  }

  std::size_t NodeCount() const noexcept { return FNodes.size(); }
  // Appends the keys of the nodes of cells of the sheet inside the area, column by column: the
  // cost follows the area's columns and the answer, not the graph.
  void CollectCellNodesIn(int32_t ASheetIndex, const TCellRange& AArea, std::vector<TCellKeyId>& AKeys) const;
  // Changes whenever a node or an edge comes or goes: an order worked out from the graph holds
  // while the version stays.
  uint64_t Version() const noexcept { return FVersion; }
  // Room for ANodes nodes, so that registering many formulas does not grow the tables step by step.
  void Reserve(std::size_t ANodes);
  // Replaces the whole graph: formula ACells[i] reads ADeps[AStarts[i] .. AStarts[i + 1]).
  // The same as clearing and setting each cell in turn, built with one allocation per edge list.
  void Assign(std::span<const TCellKeyId> ACells, std::span<const uint32_t> AStarts, std::span<const TCellKeyId> ADeps);
  // Assign in batches, for a caller that collects the formulas while the graph takes them in:
  // BeginAssign clears the graph (AFormulas is a hint), each AssignBatch takes the next formulas
  // as Assign does, and EndAssign links them. Until EndAssign the graph is to be asked nothing.
  void BeginAssign(std::size_t AFormulas);
  void AssignBatch(std::span<const TCellKeyId> ACells, std::span<const uint32_t> AStarts,
                   std::span<const TCellKeyId> ADeps);
  void EndAssign();
  std::size_t MemoryBytes() const noexcept;

 private:
  static constexpr uint32_t NoNode = UINT32_MAX;
  struct TPrecEdge {
    uint32_t Node;       // the precedent
    uint32_t PosInDeps;  // where this formula stands in the precedent's dependents
  };
  struct TDepEdge {
    uint32_t Node;       // the dependent formula, NoNode once removed
    uint32_t PosInPrec;  // where the precedent stands in the formula's precedents
  };
  // A growable array of 8-byte edges in 16 bytes, holding a single edge in place: most cells
  // are read by one formula and most formulas read one cell or range.
  template <class TEdge>
  class TEdgeList {
    static_assert(sizeof(TEdge) == sizeof(TEdge*));

   public:
    TEdgeList() noexcept : FInline{} {}
    TEdgeList(TEdgeList&& AOther) noexcept : FInline(AOther.FInline), FSize(AOther.FSize), FCapacity(AOther.FCapacity) {
      AOther.FSize = 0;
      AOther.FCapacity = 1;
    }
    TEdgeList& operator=(TEdgeList&& AOther) noexcept {
      if (this != &AOther) {
        Free();
        FInline = AOther.FInline;
        FSize = AOther.FSize;
        FCapacity = AOther.FCapacity;
        AOther.FSize = 0;
        AOther.FCapacity = 1;
      }
      return *this;
    }
    TEdgeList(const TEdgeList&) = delete;
    TEdgeList& operator=(const TEdgeList&) = delete;
    ~TEdgeList() { Free(); }

    TEdge* begin() noexcept { return Capacity() > 1 ? FHeap : &FInline; }
    const TEdge* begin() const noexcept { return Capacity() > 1 ? FHeap : &FInline; }
    TEdge* end() noexcept { return begin() + FSize; }
    const TEdge* end() const noexcept { return begin() + FSize; }
    TEdge& operator[](std::size_t AIndex) noexcept { return begin()[AIndex]; }
    const TEdge& operator[](std::size_t AIndex) const noexcept { return begin()[AIndex]; }
    std::size_t size() const noexcept { return FSize; }
    std::size_t capacity() const noexcept { return Capacity(); }
    // Heap bytes held of its own (a pooled list's storage is the graph's).
    std::size_t HeapBytes() const noexcept {
      return (FCapacity & PooledBit) == 0 && Capacity() > 1 ? Capacity() * sizeof(TEdge) : 0;
    }
    void clear() noexcept { FSize = 0; }
    void resize(std::size_t ASize) noexcept { FSize = static_cast<uint32_t>(ASize); }  // shrinking only
    void reserve(std::size_t ACapacity) {
      if (ACapacity <= Capacity()) return;
      TEdge* heap = new TEdge[ACapacity];
      std::copy(begin(), end(), heap);
      Free();
      FHeap = heap;
      FCapacity = static_cast<uint32_t>(ACapacity);
    }
    void push_back(const TEdge& AEdge) {
      if (FSize == Capacity()) reserve(std::size_t(Capacity()) * 2);
      begin()[FSize++] = AEdge;
    }
    // An empty list takes ACapacity (more than one) edges at AStorage, which the graph owns and
    // keeps while the list lives; a list that outgrows them moves to storage of its own.
    void Adopt(TEdge* AStorage, std::size_t ACapacity) noexcept {
      Free();
      FHeap = AStorage;
      FSize = 0;
      FCapacity = static_cast<uint32_t>(ACapacity) | PooledBit;
    }

   private:
    static constexpr uint32_t PooledBit = 0x80000000u;
    uint32_t Capacity() const noexcept { return FCapacity & ~PooledBit; }
    void Free() noexcept {
      if ((FCapacity & PooledBit) == 0 && FCapacity > 1) delete[] FHeap;
    }
    union {
      TEdge* FHeap;
      TEdge FInline;
    };
    uint32_t FSize = 0;
    uint32_t FCapacity = 1;  // with PooledBit when the storage is the graph's
  };

  struct TNode {
    TCellKeyId Key = 0;
    bool IsFormula = false;
    uint32_t DeadDeps = 0;
    TEdgeList<TPrecEdge> Prec;
    TEdgeList<TDepEdge> Deps;  // registration order, with holes until compacted
  };

  // Open addressing over node indexes (the keys are the nodes' own): no allocation per node.
  class TNodeIndex {
   public:
    uint32_t Find(const std::vector<TNode>& ANodes, TCellKeyId AId) const noexcept;
    // Adds the node ANode (whose key is not in the index yet).
    void Add(const std::vector<TNode>& ANodes, uint32_t ANode);
    void Reserve(const std::vector<TNode>& ANodes, std::size_t ACount);
    // Shrinks the table to what its nodes need, when a reserve left it larger.
    void Fit(const std::vector<TNode>& ANodes);
    // The nodes moved: node i is now ANew[i].
    void Renumber(std::span<const uint32_t> ANew) noexcept;
    void Clear() noexcept;
    std::size_t MemoryBytes() const noexcept { return FSlots.capacity() * sizeof(TSlot); }

   private:
    static std::size_t Hash(TCellKeyId AId) noexcept;
    void Rehash(const std::vector<TNode>& ANodes, std::size_t ASlots);
    // A node with its key beside it: a lookup reads one slot, not the node too.
    struct TSlot {
      TCellKeyId Key = 0;
      uint32_t Node = NoNode;
    };
    std::vector<TSlot> FSlots;
    std::size_t FCount = 0;
  };

  uint32_t FindNode(TCellKeyId AId) const noexcept;
  uint32_t FindNode(std::u16string_view AKey) const;
  uint32_t NodeFor(TCellKeyId AId);
  void RenumberByColumn(std::vector<uint32_t>& ACells, std::vector<uint32_t>& ADeps);
  void ClearNode(uint32_t ANode);
  void RemoveDependent(uint32_t APrecedent, uint32_t APos);
  void CompactDependents(uint32_t ANode);
  bool LookupId(std::u16string_view AKey, TCellKeyId& AId) const;
  uint32_t NextStamp() const;
  void CollectNodes(uint32_t AStart, std::vector<uint32_t>& AOut) const;
  void OrderNodes(std::span<const uint32_t> ADirty, std::vector<uint32_t>& AOrder,
                  std::vector<std::size_t>* ACyclicPositions) const;

  std::vector<TNode> FNodes;
  TNodeIndex FIndex;
  // The keys of FNodes[0, FSortedNodes), sorted, for CollectCellNodesIn; later nodes are looked
  // at one by one until enough of them wait.
  mutable std::vector<TCellKeyId> FSortedKeys;
  mutable std::size_t FSortedNodes = 0;
  std::unordered_map<std::u16string, TCellKeyId> FInternedIds;
  std::vector<std::u16string> FInternedTexts;
  // The edges of a bulk assignment in two blocks, handed out to the lists that need more than one.
  std::unique_ptr<TPrecEdge[]> FPrecPool;
  std::unique_ptr<TDepEdge[]> FDepPool;
  std::size_t FPoolEdges = 0;
  uint64_t FVersion = 0;
  // The formulas of a batched assignment as node indexes, until EndAssign links them.
  std::vector<uint32_t> FBulkCells, FBulkStarts, FBulkDeps;

  // Scratch of the walks: a node is marked when its stamp equals the current generation.
  mutable std::vector<uint32_t> FMark;
  mutable std::vector<uint32_t> FDone;
  mutable std::vector<int32_t> FInDegree;
  mutable uint32_t FGeneration = 0;
};

}  // namespace Quadrivon
