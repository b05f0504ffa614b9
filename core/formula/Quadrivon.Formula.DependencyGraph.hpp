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

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
  static bool TryPackCellKey(int32_t ASheetIndex, int32_t ACol, int32_t ARow, TCellKeyId& AId) noexcept;
  static void UnpackCellKey(TCellKeyId AId, int32_t& ASheetIndex, int32_t& ACol, int32_t& ARow) noexcept;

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

  std::size_t NodeCount() const noexcept { return FNodes.size(); }
  // Room for ANodes nodes, so that registering many formulas does not grow the tables step by step.
  void Reserve(std::size_t ANodes);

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
  struct TNode {
    TCellKeyId Key = 0;
    bool IsFormula = false;
    uint32_t DeadDeps = 0;
    std::vector<TPrecEdge> Prec;
    std::vector<TDepEdge> Deps;  // registration order, with holes until compacted
  };

  uint32_t FindNode(TCellKeyId AId) const noexcept;
  uint32_t FindNode(std::u16string_view AKey) const;
  uint32_t NodeFor(TCellKeyId AId);
  void ClearNode(uint32_t ANode);
  void RemoveDependent(uint32_t APrecedent, uint32_t APos);
  void CompactDependents(uint32_t ANode);
  bool LookupId(std::u16string_view AKey, TCellKeyId& AId) const;
  uint32_t NextStamp() const;
  void CollectNodes(uint32_t AStart, std::vector<uint32_t>& AOut) const;
  void OrderNodes(std::span<const uint32_t> ADirty, std::vector<uint32_t>& AOrder,
                  std::vector<std::size_t>* ACyclicPositions) const;

  std::vector<TNode> FNodes;
  std::unordered_map<TCellKeyId, uint32_t> FIndex;
  std::unordered_map<std::u16string, TCellKeyId> FInternedIds;
  std::vector<std::u16string> FInternedTexts;

  // Scratch of the walks: a node is marked when its stamp equals the current generation.
  mutable std::vector<uint32_t> FMark;
  mutable std::vector<uint32_t> FDone;
  mutable std::vector<int32_t> FInDegree;
  mutable uint32_t FGeneration = 0;
};

}  // namespace Quadrivon
