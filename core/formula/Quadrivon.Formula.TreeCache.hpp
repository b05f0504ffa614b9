#pragma once
// Parsed formulas shared between cells. Formulas that are the same relative to their cells
// ("=A1*2" in B1 and "=A2*2" in B2) share one syntax tree: the tree is kept as parsed for the
// first cell (its anchor), and a reader in another cell shifts the relative parts of every
// reference by its distance from the anchor (TRefShift). A filled column of 100,000 formulas
// costs one tree.
//
// Which parts of a reference are relative is read once from the reference's source text
// ("$A1": column fixed, row relative); a whole column keeps its rows, a whole row its columns.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Formula.Parser.hpp"

namespace Quadrivon {

// Bits of a reference node saying which coordinates follow the cell (are relative).
enum TRefRelative : uint8_t { rrCol = 1, rrRow = 2, rrCol2 = 4, rrRow2 = 8 };

// Which coordinates of a reference node (ankCellRef, ankSheetRef, ankRange) are relative, read
// from its source text; 0 for any other node.
uint8_t ReferenceRelativeBits(TAstNode ANode);

namespace Builtins {
struct TFunctionSpec;
}

// How the evaluator treats a function node: a form it evaluates itself, else a call of a core
// function (or of a name, a table or a lambda when there is no such function).
enum TFunctionForm : uint8_t {
  ffCall,
  ffIf,
  ffIfError,
  ffIfNa,
  ffIsOmitted,
  ffFilter,
  ffSequence,
  ffOffset,
  ffIndirect,
  ffChoose,
  ffRow,
  ffColumn,
  ffLet,
  ffLambda,
  ffMap,
  ffByRow,
  ffByCol,
  ffReduce,
  ffScan,
  ffMakeArray,
  ffInvoke,  // "(": a value called with arguments
  ffAnchorArray
};

struct TFunctionInfo {
  TFunctionForm Form = ffCall;
  const Builtins::TFunctionSpec* Function = nullptr;  // the core function of that name, if any
  uint32_t SingleValueArgs = 0;                       // SingleValueArgMask of Function
  // The function looks at where its reference arguments are, not at their values (FORMULATEXT,
  // ISREF, ROWS...): such arguments are no precedents, so they make no cycle.
  bool ReferenceArgs = false;
  uint32_t FunctionArgs = 0;  // FunctionValueArgMask of Function
};

// Both, for a canonical function name.
TFunctionInfo ResolveFunction(std::u16string_view ACanonicalName);

struct TCompiledFormula {
  TAstTree Tree;
  std::vector<uint8_t> Relative;              // TRefRelative bits per node index
  std::vector<std::u16string> FunctionNames;  // canonical name per function node index, else empty
  std::vector<TFunctionInfo> Functions;       // per function node index, as the names resolve
  int32_t AnchorCol = 0;
  int32_t AnchorRow = 0;
  uint64_t Hash = 0;
  uint32_t Users = 0;
  // Every part only reads: constants, references, operators and functions that keep no state and
  // reach nothing but their arguments. Such formulas may be computed side by side on helper threads.
  bool ReadsOnly = false;
  // Reads what no precedent in the dependency graph names: volatile and outside data functions,
  // INDIRECT and OFFSET, bare names (defined names, tables, LET and LAMBDA parameters), calls of
  // names, the ':' operator between references, 3-D references, and functions that look at a
  // reference's formula or format. A recalculation that starts from changed cells computes such a
  // formula every time.
  bool ReadsBeyondPrecedents = false;
  // Calls a function whose value depends on which rows show (SUBTOTAL, AGGREGATE).
  bool ReadsRowsShown = false;
  std::u16string TextKey;  // its entry in the cache's text index, empty when it has none
};

// The corners of a reference as seen from one cell.
struct TRefShift {
  const TAstTree* Tree = nullptr;  // the tree whose Relative bits are known
  const std::vector<uint8_t>* Relative = nullptr;
  const std::vector<std::u16string>* FunctionNames = nullptr;  // of Tree, when known
  const std::vector<TFunctionInfo>* Functions = nullptr;       // of Tree, when known
  int32_t DeltaCol = 0;
  int32_t DeltaRow = 0;
  // Shifted coordinates wrap at the sheet's edges (a defined name's references, kept relative to
  // A1: "XFD1" used from B1 is A1).
  bool Wrap = false;

  bool IsIdentity() const noexcept { return DeltaCol == 0 && DeltaRow == 0; }
  // The node's Col, Row, Col2, Row2, shifted where relative. Nodes of other trees (LAMBDA bodies
  // copied from this formula) read their bits from their text.
  void Corners(TAstNode ANode, int32_t& ACol, int32_t& ARow, int32_t& ACol2, int32_t& ARow2) const;
};

class TFormulaTreeCache {
 public:
  static constexpr uint32_t NoFormula = UINT32_MAX;

  // The shared tree of the formula text as written in the cell (ACol, ARow); one more user.
  uint32_t Acquire(std::u16string_view AFormula, int32_t ACol, int32_t ARow);
  // What Acquire gives for the cell that tree AId of AOther was parsed for, taking that tree over
  // when this cache has none the same; AOther loses the tree either way.
  uint32_t AcquireFrom(TFormulaTreeCache& AOther, uint32_t AId);
  // One more user of a tree held.
  void AddUser(uint32_t AId) noexcept { ++FItems[AId]->Users; }
  // One user less; the tree goes with its last user.
  void Release(uint32_t AId) noexcept;
  // Stays at its address until released, however many formulas are added meanwhile.
  const TCompiledFormula& Get(uint32_t AId) const noexcept { return *FItems[AId]; }
  TRefShift ShiftFor(uint32_t AId, int32_t ACol, int32_t ARow) const noexcept;
  void Clear() noexcept;

  std::size_t TreeCount() const noexcept { return FItems.size() - FFree.size(); }
  // Whether every tree held only reads (see TCompiledFormula::ReadsOnly).
  bool AllReadOnly() const noexcept { return FNotReadOnly == 0; }
  // Whether any tree held reads beyond its precedents (see TCompiledFormula::ReadsBeyondPrecedents).
  bool AnyReadsBeyondPrecedents() const noexcept { return FBeyondPrecedents > 0; }
  std::size_t MemoryBytes() const noexcept;

 private:
  // Whether the key could be made (it always can, unless the text is too odd to be sure).
  static bool RelativeTextKey(std::u16string_view AFormula, int32_t ACol, int32_t ARow, std::u16string& AKey);
  bool SameRelative(const TCompiledFormula& AKept, const TCompiledFormula& ANew) const noexcept;
  uint32_t Keep(std::unique_ptr<TCompiledFormula> AItem, bool AResolved);
  std::unique_ptr<TCompiledFormula> Take(uint32_t AId);

  struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view AText) const noexcept { return std::hash<std::u16string_view>()(AText); }
  };

  std::vector<std::unique_ptr<TCompiledFormula>> FItems;
  std::vector<uint32_t> FFree;
  std::size_t FNotReadOnly = 0;       // trees held that do more than read
  std::size_t FBeyondPrecedents = 0;  // trees held that read beyond their precedents
  std::unordered_multimap<uint64_t, uint32_t> FByHash;
  // Formula texts with every plain cell reference written relative to the formula's cell: texts
  // with equal keys parse to the same shared tree, so most formulas of a filled column are found
  // here without being parsed at all.
  std::unordered_map<std::u16string, uint32_t, TTextHash, std::equal_to<>> FByText;
  std::u16string FKeyScratch;
};

}  // namespace Quadrivon
