// GROUPBY, PIVOTBY and PERCENTOF; GETPIVOTDATA over the workbook's pivot tables; FIELDVALUE;
// the cube functions over the workbook's OLAP connections.
//
// GROUPBY and PIVOTBY share one engine: the included rows are sorted into a tree of groups per
// side (row fields, column fields; GROUPBY has no column side), one level per field column, and
// every pair of a row group and a column group that has rows is a cell. The function argument
// (one function or an array of them, one result column each) is called through the context's
// invoker once per cell shown or sorted by, with the cell's values as one column; a function of
// two parameters (PERCENTOF, LAMBDA(part,all,...)) also gets the values its result is relative
// to. SUM, AVERAGE, MIN, MAX, PRODUCT, COUNT, COUNTA and PERCENTOF named as such are computed
// here directly, with the functions' own arithmetic. Keys are equal as UNIQUE takes them (of one
// kind, texts ignoring case); a group shows the first spelling met.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Formula.Builtins.IdMap.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.LargeBlocks.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Pivot.Olap.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Builtins {

namespace {

// Field levels per side: deeper trees are refused rather than walked.
constexpr int32_t MaxFieldLevels = 64;
// Row memberships kept for the cells: rows x (row levels + 1) x (column levels + 1).
constexpr int64_t MaxMemberships = int64_t{1} << 24;
// Values handed to the function over all its calls.
constexpr int64_t MaxCalledValues = int64_t{1} << 26;
// Functions in an array of functions.
constexpr std::size_t MaxFunctions = 1024;

// What the result shows in a cell that has nothing: labels below a subtotal's level, a pair of
// groups that no row shares.
TCellValue EmptyLabel() { return TCellValue::FromText(u""); }

// ---- arguments ----

// A whole number argument within [AMin, AMax]; ADefault when omitted. An error value is passed
// on; anything else that is no such number is "#VALUE!".
bool ReadWhole(const TFunctionCall& C, int32_t AIndex, int64_t ADefault, int64_t AMin, int64_t AMax, int64_t& AResult,
               TCellValue& AError) {
  AResult = ADefault;
  if (OmittedArg(C, AIndex)) return true;
  const TCellValue v = C.Value(AIndex);
  double x = 0.0;
  if (v.Kind == cvkError) {
    AError = v;
    return false;
  }
  if (!TryValueToNumber(v, x, C.DateSystem()) || !std::isfinite(x) || std::trunc(x) < static_cast<double>(AMin) ||
      std::trunc(x) > static_cast<double>(AMax)) {
    AError = ErrorValue(ceValue);
    return false;
  }
  AResult = static_cast<int64_t>(std::trunc(x));
  return true;
}

// Whether the arrays' first row holds headers, and whether the result shows a header row.
struct THeaders {
  bool InData = false;
  bool Shown = false;
  bool Generated = false;  // shown, with names made up
};

// field_headers: 0 no headers, 1 headers not shown, 2 no headers but names generated and shown,
// 3 headers shown. Omitted: the first row holds headers when the values' first cell is a text
// and the cell below it a number; they are shown when a side has several field levels.
bool ReadHeaders(const TFunctionCall& C, int32_t AIndex, const TGrid& AValues, bool ASeveralLevels, THeaders& AHeaders,
                 TCellValue& AError) {
  int64_t mode = -1;
  if (!ReadWhole(C, AIndex, -1, 0, 3, mode, AError)) return false;
  if (mode < 0) {
    AHeaders.InData = AValues.Rows >= 2 && AValues.Cols >= 1 && AValues.At(0, 0).Kind == cvkText &&
                      AValues.At(1, 0).Kind == cvkNumber;
    AHeaders.Shown = AHeaders.InData && ASeveralLevels;
    return true;
  }
  AHeaders.InData = mode == 1 || mode == 3;
  AHeaders.Shown = mode >= 2;
  AHeaders.Generated = mode == 2;
  return true;
}

// One sort key: a 1-based column of the fields then the values; negative for descending.
struct TGroupSortKey {
  int32_t Column = 1;
  bool Descending = false;
};

bool ReadSortKeys(const TFunctionCall& C, int32_t AIndex, int32_t AColumns, std::vector<TGroupSortKey>& AKeys,
                  TCellValue& AError) {
  if (OmittedArg(C, AIndex)) return true;
  const TFormulaArg& arg = C.Arg(AIndex);
  if (arg.IsLambda || arg.CellCount() > 256) {
    AError = ErrorValue(ceValue);
    return false;
  }
  for (const TCellValue& v : ReadCells(arg)) {
    double x = 0.0;
    if (v.Kind == cvkError) {
      AError = v;
      return false;
    }
    const double index = TryValueToNumber(v, x, C.DateSystem()) && std::isfinite(x) ? std::trunc(x) : 0.0;
    if (index == 0.0 || std::fabs(index) > AColumns) {
      AError = ErrorValue(ceValue);
      return false;
    }
    AKeys.push_back({static_cast<int32_t>(std::fabs(index)), index < 0});
  }
  return true;
}

// The order of keys and results: SORT's ascending order, empty cells last in either direction.
int CompareCells(const TCellValue& A, const TCellValue& B, bool ADescending) {
  const bool ea = A.Kind == cvkEmpty, eb = B.Kind == cvkEmpty;
  if (ea || eb) return ea == eb ? 0 : (ea ? 1 : -1);
  const int c = CompareSortValues(A, B);
  return ADescending ? -c : c;
}

// ---- the group tree of one side ----

struct TGroupNode {
  int32_t Parent = -1;
  int32_t Depth = 0;    // 0: the root (every row); L: a group of the L-th field column
  int32_t KeyRow = -1;  // the grid row of the first spelling met
};

// Numbers the distinct keys as UNIQUE tells them apart. Numbers go by their bits, texts first by
// their exact spelling (the grid's texts outlive the table) and only then by their case-folded key.
class TKeyIds {
 public:
  // AExpected: the keys to come, at most; the table of numbers is made that large at the first.
  explicit TKeyIds(std::size_t AExpected) : FExpected(AExpected) {}
  uint32_t Of(const TCellValue& AValue) {
    if (AValue.Kind == cvkNumber) {
      if (FNumbers.Size() == 0) FNumbers.Reserve(FExpected);
      bool added = false;
      const uint32_t id = FNumbers.FindOrAdd(NumberBits(AValue.Number), FNext, added);
      if (added) ++FNext;
      return id;
    }
    if (AValue.Kind == cvkText) {
      // A text shared by many cells is found by where its characters lie, before hashing them.
      const auto where = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(AValue.Text.data()));
      if (const uint32_t known = FSharedTexts.Find(where); known != TIdMap::None) return known;
      const std::u16string_view text = AValue.Text.View();
      uint32_t id = 0;
      if (const auto found = FSpellings.find(text); found != FSpellings.end()) {
        id = found->second;
      } else {
        id = OfKey(AValue);
        FSpellings.emplace(text, id);
      }
      bool added = false;
      FSharedTexts.FindOrAdd(where, id, added);
      return id;
    }
    return OfKey(AValue);
  }
  // The table slot where Of(AValue) will look, for a number key (null for others): fetched a few
  // rows ahead, a lookup in a table of a million keys then finds it in the cache.
  const void* SlotOf(const TCellValue& AValue) const {
    return AValue.Kind == cvkNumber ? FNumbers.SlotOf(NumberBits(AValue.Number)) : nullptr;
  }

 private:
  static uint64_t NumberBits(double AValue) noexcept {
    const double x = AValue == 0.0 ? 0.0 : AValue;  // -0 is 0
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
  }
  uint32_t OfKey(const TCellValue& AValue) {
    const auto [it, added] = FKeys.try_emplace(DistinctValueKey(AValue), FNext);
    if (added) ++FNext;
    return it->second;
  }

  std::size_t FExpected = 0;
  uint32_t FNext = 0;
  TIdMap FNumbers;
  TIdMap FSharedTexts;
  std::unordered_map<std::u16string_view, uint32_t> FSpellings;
  std::unordered_map<std::u16string, uint32_t> FKeys;
};

class TGroupTree {
 public:
  // Node 0 is the root. ALeaf[i] receives the deepest group of data row ARows[i]. AKeys stays
  // the tree's: it holds the keys.
  void Build(const TGrid& AKeys, const std::vector<int32_t>& ARows, std::vector<int32_t>& ALeaf) {
    FKeys = &AKeys;
    FLevels = AKeys.Cols;
    Nodes.assign(1, TGroupNode());
    AssignLarge(ALeaf, ARows.size(), 0);
    FChildStart.assign(2, 0);
    FChildren.clear();
    FFlat = false;
    if (FLevels == 0) return;
    TKeyIds ids(ARows.size());
    // The first level's groups by key id (ids are dense), deeper ones by (parent node, key id).
    std::vector<int32_t> top;
    TIdMap index;
    ReserveLarge(Nodes, std::min(ARows.size() * static_cast<std::size_t>(FLevels), std::size_t{1} << 22) + 1);
    constexpr std::size_t Ahead = 16;
    for (std::size_t i = 0; i < ARows.size(); ++i) {
      if (i + Ahead < ARows.size()) Prefetch(ids.SlotOf(AKeys.At(ARows[i + Ahead], 0)));
      const uint32_t id = ids.Of(AKeys.At(ARows[i], 0));
      if (FLevels == 1) {
        // One level: ids are handed out as keys are first met, so key id k is group k + 1.
        if (id + 1 == Nodes.size()) Nodes.push_back(TGroupNode{0, 1, ARows[i]});
        ALeaf[i] = static_cast<int32_t>(id + 1);
        continue;
      }
      if (id >= top.size()) {
        if (top.empty()) ReserveLarge(top, ARows.size() + 1);
        top.resize(std::max<std::size_t>(id + 1, top.size() * 2), -1);
      }
      int32_t& first = top[id];
      if (first < 0) {
        first = static_cast<int32_t>(Nodes.size());
        Nodes.push_back(TGroupNode{0, 1, ARows[i]});
      }
      int32_t node = first;
      for (int32_t level = 1; level < FLevels; ++level) {
        const uint64_t key =
            static_cast<uint64_t>(static_cast<uint32_t>(node)) << 32 | ids.Of(AKeys.At(ARows[i], level));
        bool added = false;
        const int32_t found = static_cast<int32_t>(index.FindOrAdd(key, static_cast<uint32_t>(Nodes.size()), added));
        if (added) Nodes.push_back(TGroupNode{node, level + 1, ARows[i]});
        node = found;
      }
      ALeaf[i] = node;
    }
    if (FLevels == 1) {
      // The root's children are every other group, in the order met.
      FFlat = true;
      AssignLarge(FChildren, Nodes.size() - 1, 0);
      for (std::size_t k = 0; k < FChildren.size(); ++k) FChildren[k] = static_cast<int32_t>(k + 1);
      return;
    }
    // Children of every node in the order they were met, in one array.
    AssignLarge(FChildStart, Nodes.size() + 1, 0u);
    for (std::size_t id = 1; id < Nodes.size(); ++id) ++FChildStart[static_cast<std::size_t>(Nodes[id].Parent) + 1];
    for (std::size_t k = 1; k < FChildStart.size(); ++k) FChildStart[k] += FChildStart[k - 1];
    AssignLarge(FChildren, Nodes.size() - 1, 0);
    std::vector<uint32_t> next = LargeCopy<uint32_t>(FChildStart.begin(), FChildStart.end() - 1);
    for (std::size_t id = 1; id < Nodes.size(); ++id)
      FChildren[next[static_cast<std::size_t>(Nodes[id].Parent)]++] = static_cast<int32_t>(id);
  }
  int32_t Levels() const noexcept { return FLevels; }
  const TGroupNode& Node(int32_t AId) const { return Nodes[static_cast<std::size_t>(AId)]; }
  // The group's key as first spelt; empty for the root.
  const TCellValue& Key(int32_t AId) const {
    static const TCellValue none;
    const TGroupNode& node = Node(AId);
    return node.KeyRow < 0 ? none : FKeys->At(node.KeyRow, node.Depth - 1);
  }
  std::span<const int32_t> Children(int32_t AId) const {
    if (FFlat) return AId == 0 ? std::span<const int32_t>(FChildren) : std::span<const int32_t>();
    const std::size_t id = static_cast<std::size_t>(AId);
    return std::span<const int32_t>(FChildren.data() + FChildStart[id], FChildStart[id + 1] - FChildStart[id]);
  }
  // The key of the node's ancestor (or itself) at depth ADepth.
  const TCellValue& KeyAt(int32_t AId, int32_t ADepth) const {
    while (Node(AId).Depth > ADepth) AId = Node(AId).Parent;
    return Key(AId);
  }

  std::vector<TGroupNode> Nodes;

 private:
  const TGrid* FKeys = nullptr;
  int32_t FLevels = 0;
  std::vector<uint32_t> FChildStart;
  std::vector<int32_t> FChildren;
  bool FFlat = false;  // one level: FChildren holds the root's children, FChildStart is unused
};

// ---- the engine ----

// relative_to of PIVOTBY: what a two-parameter function's second argument holds.
enum TRelativeTo : uint8_t { rtColumnTotal, rtRowTotal, rtGrandTotal, rtParentColumnTotal, rtParentRowTotal };

// Built-in functions the table computes itself, in one walk over a cell's rows, with the very
// arithmetic the functions use on a block (same order of additions, same errors).
enum TDirectKind : uint8_t { dkNone, dkSum, dkAverage, dkMin, dkMax, dkProduct, dkCount, dkCountA, dkPercentOf };

TDirectKind DirectKindOf(const ILambdaClosure& AFunction) {
  static const std::pair<std::u16string_view, TDirectKind> kinds[] = {
      {u"SUM", dkSum},         {u"AVERAGE", dkAverage}, {u"MIN", dkMin},       {u"MAX", dkMax},
      {u"PRODUCT", dkProduct}, {u"COUNT", dkCount},     {u"COUNTA", dkCountA}, {u"PERCENTOF", dkPercentOf}};
  const std::u16string_view name = AFunction.FunctionName();
  for (const auto& [known, kind] : kinds)
    if (name == known) return kind;
  return dkNone;
}

// One function of the function argument.
struct TGroupFunction {
  TFormulaArg Value;  // the function value the invoker calls
  int32_t Params = 1;
  TDirectKind Direct = dkNone;
  std::u16string Name;  // its header: the function's name, "LAMBDA" for a LAMBDA
};

class TGroupTable {
 public:
  explicit TGroupTable(const TFunctionCall& ACall) : FCall(ACall) {}

  TGrid RowKeys, ColKeys, Values;
  std::vector<int32_t> DataRows;  // rows of the grids that are grouped
  TGroupTree RowTree, ColTree;
  std::vector<TGroupFunction> Functions;
  TRelativeTo Relative = rtGrandTotal;

  // Results per cell: one per function and values column, functions first.
  int32_t Width() const noexcept { return static_cast<int32_t>(Functions.size()) * Values.Cols; }

  // Sorts the rows into both trees and each row into every cell it belongs to.
  bool Group(TCellValue& AError) {
    // Every membership is one value handed to the functions per values column.
    const int64_t memberships = static_cast<int64_t>(DataRows.size()) * (RowKeys.Cols + 1) * (ColKeys.Cols + 1);
    if (memberships > MaxMemberships || memberships * Width() > MaxCalledValues) {
      AError = ErrorValue(ceNum);
      return false;
    }
    std::vector<int32_t> rowLeaf, colLeaf;
    RowTree.Build(RowKeys, DataRows, rowLeaf);
    ColTree.Build(ColKeys, DataRows, colLeaf);
    // With no column fields a cell is a row group (every group has rows): its node id is the cell.
    FRowCellsOnly = ColTree.Nodes.size() == 1;
    FBlank.assign(static_cast<std::size_t>(Width()), EmptyLabel());
    // Built-in aggregations of one parameter: every cell at once, in one walk over the rows (when
    // that many results may be shown).
    if (FRowCellsOnly && static_cast<int64_t>(RowTree.Nodes.size()) * Width() <= MaxArrayCells &&
        std::all_of(Functions.begin(), Functions.end(), [](const TGroupFunction& AFunction) {
          return AFunction.Direct != dkNone && AFunction.Direct != dkPercentOf;
        })) {
      AggregateDirectly(rowLeaf);
      return true;
    }
    // The rows of every cell, in row order, in one array: counted, then placed.
    std::vector<uint32_t> cellOf;
    ReserveLarge(cellOf, static_cast<std::size_t>(memberships));
    bool added = false;
    // Without column fields the grand total's rows are DataRows itself: not listed again.
    const int32_t firstListed = FRowCellsOnly ? 1 : 0;
    for (std::size_t i = 0; i < DataRows.size(); ++i)
      for (int32_t r = rowLeaf[i]; r >= firstListed; r = RowTree.Node(r).Parent)
        for (int32_t c = colLeaf[i]; c >= 0; c = ColTree.Node(c).Parent)
          cellOf.push_back(FRowCellsOnly
                               ? static_cast<uint32_t>(r)
                               : FCellIds.FindOrAdd(Pair(r, c), static_cast<uint32_t>(FCellIds.Size()), added));
    const std::size_t cells = FRowCellsOnly ? RowTree.Nodes.size() : FCellIds.Size();
    AssignLarge(FCellStart, cells + 1, 0u);
    for (uint32_t cell : cellOf) ++FCellStart[cell + 1];
    for (std::size_t k = 1; k < FCellStart.size(); ++k) FCellStart[k] += FCellStart[k - 1];
    std::vector<uint32_t> next = LargeCopy<uint32_t>(FCellStart.begin(), FCellStart.end() - 1);
    ReserveLarge(FCellRows, cellOf.size());
    FCellRows.resize(cellOf.size());
    for (std::size_t k = 0, i = 0; i < DataRows.size(); ++i)
      for (int32_t r = rowLeaf[i]; r >= firstListed; r = RowTree.Node(r).Parent)
        for (int32_t c = colLeaf[i]; c >= 0; c = ColTree.Node(c).Parent) FCellRows[next[cellOf[k++]]++] = DataRows[i];
    AssignLarge(FResultAt, cells, TIdMap::None);
    return true;
  }

  // What Results(ARowGroup, 0) and the group's key will read, for prefetching: first the group's
  // records, then (AData) the key and results they point to; null where there is nothing.
  std::pair<const void*, const void*> GroupMemory(int32_t ARowGroup, bool AData) const {
    const auto group = static_cast<std::size_t>(ARowGroup);
    if (!AData) return {RowTree.Nodes.data() + group, FRowCellsOnly ? FResultAt.data() + group : nullptr};
    const TGroupNode& node = RowTree.Nodes[group];
    const void* key = node.KeyRow >= 0 ? &RowKeys.At(node.KeyRow, node.Depth - 1) : nullptr;
    if (!FRowCellsOnly || FResultAt[group] == TIdMap::None) return {key, nullptr};
    return {key, FResults.data() + static_cast<std::size_t>(FResultAt[group]) * static_cast<std::size_t>(Width())};
  }

  // The functions' results for the cell, Width() of them; empty cells where no row belongs to
  // both groups. Computed once, on the first call; valid until the next call.
  std::span<const TCellValue> Results(int32_t ARow, int32_t ACol) {
    const int64_t cell = CellOf(Pair(ARow, ACol));
    if (cell < 0) return FBlank;
    const std::size_t width = static_cast<std::size_t>(Width());
    uint32_t& at = FResultAt[static_cast<std::size_t>(cell)];
    if (at == TIdMap::None) {
      at = static_cast<uint32_t>(FResults.size() / width);
      const std::span<const int32_t> rows = RowsOf(cell);
      const uint64_t relative = RelativeOf(ARow, ACol);
      for (const TGroupFunction& function : Functions)
        for (int32_t j = 0; j < Values.Cols; ++j) FResults.push_back(Call(function, rows, j, relative));
    }
    return std::span<const TCellValue>(FResults.data() + static_cast<std::size_t>(at) * width, width);
  }

 private:
  static uint64_t Pair(int32_t ARow, int32_t ACol) noexcept {
    return static_cast<uint64_t>(static_cast<uint32_t>(ARow)) << 32 | static_cast<uint32_t>(ACol);
  }

  uint64_t RelativeOf(int32_t ARow, int32_t ACol) const {
    const int32_t rowParent = std::max(RowTree.Node(ARow).Parent, 0),
                  colParent = std::max(ColTree.Node(ACol).Parent, 0);
    switch (Relative) {
      case rtColumnTotal: return Pair(0, ACol);
      case rtRowTotal: return Pair(ARow, 0);
      case rtParentColumnTotal: return Pair(ARow, colParent);
      case rtParentRowTotal: return Pair(rowParent, ACol);
      default: return Pair(0, 0);
    }
  }

  // The cell of a pair of groups; -1 when no row belongs to both.
  int64_t CellOf(uint64_t APair) const {
    if (FRowCellsOnly) return (APair & 0xFFFFFFFFu) == 0 ? static_cast<int64_t>(APair >> 32) : -1;
    const uint32_t found = FCellIds.Find(APair);
    return found == TIdMap::None ? -1 : static_cast<int64_t>(found);
  }

  std::span<const int32_t> RowsOf(int64_t ACell) const {
    if (ACell < 0) return {};
    if (FRowCellsOnly && ACell == 0) return DataRows;
    const std::size_t cell = static_cast<std::size_t>(ACell);
    return std::span<const int32_t>(FCellRows.data() + FCellStart[cell], FCellStart[cell + 1] - FCellStart[cell]);
  }

  // The values column AColumn of the rows as one column block.
  TFormulaArg Block(std::span<const int32_t> ARows, int32_t AColumn) const {
    std::vector<TCellValue> cells;
    cells.reserve(ARows.size());
    for (int32_t r : ARows) cells.push_back(Values.At(r, AColumn));
    return TFormulaArg::FromRange(std::move(cells), static_cast<int32_t>(ARows.size()), 1);
  }

  // What Direct computes for every cell at once: the rows are walked once, in order, and each
  // value goes to the running figures of its group, its parent groups and the grand total, so
  // every cell sees its values in the order Direct would (same additions, same first error).
  struct TRunning {
    double Value = 0.0;  // the sum; the lowest or highest number; the product
    int64_t Count = 0;
    uint32_t ErrorRow = TIdMap::None;  // the grid row of the first error met
  };

  static void Take(TDirectKind AKind, TRunning& ARunning, const TCellValue& AValue, int32_t ARow) {
    if (AKind == dkCount || AKind == dkCountA) {
      ARunning.Count += AKind == dkCount ? AValue.Kind == cvkNumber : AValue.Kind != cvkEmpty;
      return;
    }
    if (ARunning.ErrorRow != TIdMap::None) return;
    if (AValue.Kind == cvkError) {
      ARunning.ErrorRow = static_cast<uint32_t>(ARow);
      return;
    }
    if (AValue.Kind != cvkNumber) return;
    const double x = AValue.Number;
    switch (AKind) {
      case dkMin:
        if (ARunning.Count == 0) ARunning.Value = x;
        ARunning.Value = x < ARunning.Value ? x : ARunning.Value;
        break;
      case dkMax:
        if (ARunning.Count == 0) ARunning.Value = x;
        ARunning.Value = x > ARunning.Value ? x : ARunning.Value;
        break;
      case dkProduct: ARunning.Value = (ARunning.Count == 0 ? 1.0 : ARunning.Value) * x; break;
      default: ARunning.Value += x; break;  // SUM, AVERAGE
    }
    ++ARunning.Count;
  }

  TCellValue Finish(TDirectKind AKind, const TRunning& ARunning, int32_t AColumn) const {
    if (AKind == dkCount || AKind == dkCountA) return NumberValue(static_cast<double>(ARunning.Count));
    if (ARunning.ErrorRow != TIdMap::None) return Values.At(static_cast<int32_t>(ARunning.ErrorRow), AColumn);
    switch (AKind) {
      case dkAverage:
        return ARunning.Count ? FiniteOrNum(ARunning.Value / static_cast<double>(ARunning.Count)) : ErrorValue(ceDiv0);
      case dkProduct: return FiniteOrNum(ARunning.Count ? ARunning.Value : 0.0);
      default: return FiniteOrNum(ARunning.Value);  // SUM, MIN, MAX (0 without numbers)
    }
  }

  // Every cell's results, in FResults by cell: the cells' rows are never listed (RowsOf is not
  // asked for them afterwards).
  void AggregateDirectly(const std::vector<int32_t>& ARowLeaf) {
    const std::size_t cells = RowTree.Nodes.size(), width = static_cast<std::size_t>(Width());
    const std::size_t functions = Functions.size(), columns = static_cast<std::size_t>(Values.Cols);
    std::vector<TRunning> running;
    AssignLarge(running, cells * width, TRunning());
    for (std::size_t i = 0; i < DataRows.size(); ++i) {
      const int32_t row = DataRows[i];
      for (std::size_t j = 0; j < columns; ++j) {
        const TCellValue& value = Values.At(row, static_cast<int32_t>(j));
        for (int32_t cell = ARowLeaf[i];; cell = RowTree.Node(cell).Parent) {
          TRunning* at = running.data() + static_cast<std::size_t>(cell) * width + j;
          for (std::size_t f = 0; f < functions; ++f) Take(Functions[f].Direct, at[f * columns], value, row);
          if (cell == 0) break;
        }
      }
    }
    ReserveLarge(FResults, cells * width);
    for (std::size_t cell = 0; cell < cells; ++cell)
      for (std::size_t f = 0; f < functions; ++f)
        for (std::size_t j = 0; j < columns; ++j)
          FResults.push_back(
              Finish(Functions[f].Direct, running[cell * width + f * columns + j], static_cast<int32_t>(j)));
    AssignLarge(FResultAt, cells, 0u);
    for (std::size_t cell = 0; cell < cells; ++cell) FResultAt[cell] = static_cast<uint32_t>(cell);
  }

  // SUM of the rows' values in column AColumn: the first error met, else the total.
  bool SumRows(std::span<const int32_t> ARows, int32_t AColumn, double& ASum, TCellValue& AError) const {
    ASum = 0.0;
    for (int32_t r : ARows) {
      const TCellValue& v = Values.At(r, AColumn);
      if (v.Kind == cvkNumber) ASum += v.Number;
      else if (v.Kind == cvkError) {
        AError = v;
        return false;
      }
    }
    return true;
  }

  TCellValue Direct(TDirectKind AKind, std::span<const int32_t> ARows, int32_t AColumn, uint64_t ARelative) {
    if (AKind == dkCount || AKind == dkCountA) {
      int64_t count = 0;
      for (int32_t r : ARows) {
        const TCellValueKind kind = Values.At(r, AColumn).Kind;
        count += AKind == dkCount ? kind == cvkNumber : kind != cvkEmpty;
      }
      return NumberValue(static_cast<double>(count));
    }
    if (AKind == dkSum || AKind == dkPercentOf) {
      double part = 0.0;
      TCellValue error;
      if (!SumRows(ARows, AColumn, part, error)) return error;
      if (AKind == dkSum) return FiniteOrNum(part);
      // The whole a share is taken of is shared by many cells: summed once per column.
      std::vector<TCellValue>& wholes = FRelativeSums[ARelative];
      if (wholes.empty()) wholes.resize(static_cast<std::size_t>(Values.Cols));
      TCellValue& whole = wholes[static_cast<std::size_t>(AColumn)];
      if (whole.Kind == cvkEmpty) {
        double all = 0.0;
        whole = SumRows(RowsOf(CellOf(ARelative)), AColumn, all, error) ? NumberValue(all) : error;
      }
      if (whole.Kind == cvkError) return whole;
      return whole.Number == 0.0 ? ErrorValue(ceDiv0) : FiniteOrNum(part / whole.Number);
    }
    int64_t count = 0;
    double sum = 0.0, product = 1.0, low = 0.0, high = 0.0;
    for (int32_t r : ARows) {
      const TCellValue& v = Values.At(r, AColumn);
      if (v.Kind == cvkError) return v;
      if (v.Kind != cvkNumber) continue;
      const double x = v.Number;
      if (count == 0) low = high = x;
      low = x < low ? x : low;
      high = x > high ? x : high;
      ++count;
      sum += x;
      product *= x;
    }
    switch (AKind) {
      case dkAverage: return count ? FiniteOrNum(sum / static_cast<double>(count)) : ErrorValue(ceDiv0);
      case dkMin: return FiniteOrNum(low);
      case dkMax: return FiniteOrNum(high);
      default: return FiniteOrNum(count ? product : 0.0);
    }
  }

  TCellValue Call(const TGroupFunction& AFunction, std::span<const int32_t> ARows, int32_t AColumn,
                  uint64_t ARelative) {
    if (ARows.empty()) return EmptyLabel();
    if (AFunction.Direct != dkNone) return Direct(AFunction.Direct, ARows, AColumn, ARelative);
    TFormulaArg args[2] = {Block(ARows, AColumn), TFormulaArg()};
    if (AFunction.Params == 2) {
      // The values a result is relative to are shared by many calls: built once per column.
      std::vector<TFormulaArg>& blocks = FRelativeBlocks[ARelative];
      if (blocks.empty()) blocks.resize(static_cast<std::size_t>(Values.Cols));
      TFormulaArg& block = blocks[static_cast<std::size_t>(AColumn)];
      if (!block.IsRange) block = Block(RowsOf(CellOf(ARelative)), AColumn);
      args[1] = block;
    }
    const TFormulaArg result =
        FCall.Context().Invoker->Invoke(AFunction.Value, std::span<const TFormulaArg>(args, AFunction.Params));
    if (result.IsLambda) return ErrorValue(ceValue);
    if (!result.IsRange) return result.Scalar;
    return result.CellCount() == 1 ? result.CellAt(0, 0) : ErrorValue(ceValue);
  }

  const TFunctionCall& FCall;
  bool FRowCellsOnly = false;
  TIdMap FCellIds;                   // (row group, column group) -> cell
  std::vector<uint32_t> FCellStart;  // cell -> its first entry in FCellRows
  std::vector<int32_t> FCellRows;
  std::vector<TCellValue> FResults;  // Width() per cell computed, in the order computed
  std::vector<uint32_t> FResultAt;   // per cell: where its results start (in Width()s), or None
  std::vector<TCellValue> FBlank;
  std::unordered_map<uint64_t, std::vector<TFormulaArg>> FRelativeBlocks;
  std::unordered_map<uint64_t, std::vector<TCellValue>> FRelativeSums;
};

// How one side is laid out: totals, subtotals and order.
struct TSideLayout {
  int32_t TotalDepth = 1;  // 0 none; 1 the grand total; d: also subtotals of the first d - 1 levels
  bool TotalsFirst = false;
  bool Table = false;  // GROUPBY's field relationship 1: rows sorted as a whole, no subtotals
  std::vector<TGroupSortKey> Keys;
};

// The groups of one side in their output order, totals included: node ids (0 is the grand total).
class TSideOrder {
 public:
  // AValueOf(node, j): the result a sort by values column j compares.
  template <class F>
  static std::vector<int32_t> Make(const TGroupTree& ATree, const TSideLayout& ALayout, F&& AValueOf) {
    const int32_t levels = ATree.Levels();
    auto less = [&](int32_t A, int32_t B) {
      const TGroupNode& a = ATree.Node(A);
      for (const TGroupSortKey& key : ALayout.Keys) {
        int c = 0;
        if (key.Column <= levels) {
          if (!ALayout.Table && key.Column != a.Depth) continue;
          c = CompareCells(ATree.KeyAt(A, key.Column), ATree.KeyAt(B, key.Column), key.Descending);
        } else {
          c = CompareCells(AValueOf(A, key.Column - levels - 1), AValueOf(B, key.Column - levels - 1), key.Descending);
        }
        if (c != 0) return c < 0;
      }
      if (ALayout.Table) {
        for (int32_t level = 1; level <= levels; ++level)
          if (const int c = CompareCells(ATree.KeyAt(A, level), ATree.KeyAt(B, level), false); c != 0) return c < 0;
      } else if (const int c = CompareCells(ATree.Key(A), ATree.Key(B), false); c != 0) {
        return c < 0;
      }
      return A < B;  // first met first
    };
    std::vector<int32_t> order;
    ReserveLarge(order, ATree.Nodes.size() + 1);
    const bool grand = ALayout.TotalDepth >= 1;
    if (grand && ALayout.TotalsFirst) order.push_back(0);
    if (ALayout.Table || levels == 0) {
      std::vector<int32_t> leaves;
      for (std::size_t id = 1; id < ATree.Nodes.size(); ++id)
        if (ATree.Nodes[id].Depth == levels) leaves.push_back(static_cast<int32_t>(id));
      std::sort(leaves.begin(), leaves.end(), less);
      order.insert(order.end(), leaves.begin(), leaves.end());
    } else {
      // Depth-first without recursion: (node, whether its children were put on the stack).
      std::vector<std::pair<int32_t, bool>> stack;
      ReserveLarge(stack, ATree.Nodes.size());
      std::vector<std::pair<double, int32_t>> numbers;
      auto pushChildren = [&](int32_t AId) {
        const std::span<const int32_t> met = ATree.Children(AId);
        // Number keys (none NaN) in their own order: a stable sort of their order-keeping bits,
        // which takes the children in the order met (equal keys cannot occur: groups differ).
        std::vector<TKeyedLine> keyed;
        bool byNumber = ALayout.Keys.empty() && !met.empty();
        if (byNumber) ReserveLarge(keyed, met.size());
        for (std::size_t k = 0; k < met.size() && byNumber; ++k) {
          const TCellValue& key = ATree.Key(met[k]);
          uint64_t bits = 0;
          byNumber = key.Kind == cvkNumber && OrderedKey(key.Number, bits);
          keyed.push_back({bits, met[k]});
        }
        std::vector<int32_t> children;
        if (byNumber) {
          SortKeyedLines(keyed);
        } else {
          children.assign(met.begin(), met.end());
          // Numbers with a NaN among them: sorted as plain pairs, as before any key was made.
          numbers.clear();
          if (ALayout.Keys.empty())
            for (int32_t child : children) {
              const TCellValue& key = ATree.Key(child);
              if (key.Kind != cvkNumber) break;
              numbers.emplace_back(key.Number, child);
            }
          if (!numbers.empty() && numbers.size() == children.size()) {
            std::sort(numbers.begin(), numbers.end());
            for (std::size_t k = 0; k < numbers.size(); ++k) children[k] = numbers[k].second;
          } else {
            std::sort(children.begin(), children.end(), less);
          }
        }
        const std::size_t count = met.size();
        auto child = [&](std::size_t k) { return byNumber ? keyed[k].Line : children[k]; };
        // Leaves would come off the stack one after the other at once: they go straight to the order.
        if (ATree.Node(AId).Depth + 1 == levels)
          for (std::size_t k = 0; k < count; ++k) order.push_back(child(k));
        else
          for (std::size_t k = count; k-- > 0;) stack.emplace_back(child(k), false);
      };
      pushChildren(0);
      while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        stack.pop_back();
        const TGroupNode& node = ATree.Node(id);
        const bool subtotal = node.Depth < levels && node.Depth < ALayout.TotalDepth;
        if (node.Depth == levels) {
          order.push_back(id);
        } else if (expanded) {
          if (subtotal) order.push_back(id);
        } else {
          if (subtotal && ALayout.TotalsFirst) order.push_back(id);
          if (!ALayout.TotalsFirst) stack.emplace_back(id, true);
          pushChildren(id);
        }
      }
    }
    if (grand && !ALayout.TotalsFirst) order.push_back(0);
    return order;
  }
};

// The label cells of a group: its keys down to its depth, "Total" for the grand total.
void GroupLabels(const TGroupTree& ATree, int32_t AId, std::vector<TCellValue>& ALabels) {
  ALabels.assign(static_cast<std::size_t>(std::max(ATree.Levels(), 1)), EmptyLabel());
  if (AId == 0) {
    ALabels[0] = TCellValue::FromText(u"Total");
    return;
  }
  for (int32_t id = AId; id > 0; id = ATree.Node(id).Parent)
    if (const TCellValue& key = ATree.Key(id); key.Kind != cvkEmpty)
      ALabels[static_cast<std::size_t>(ATree.Node(id).Depth - 1)] = key;
}

TCellValue HeaderOf(const TGrid& AGrid, int32_t ACol, const THeaders& AHeaders, std::u16string_view AGeneric) {
  if (AHeaders.Generated || !AHeaders.InData)
    return TCellValue::FromText(std::u16string(AGeneric) + u" " + IntToText(ACol + 1));
  return AGrid.At(0, ACol);
}

// The argument as a grid of whole rows; the arity of PIVOTBY's and GROUPBY's arrays.
bool ReadFieldGrid(const TFormulaArg& AArg, TGrid& AGrid, TCellValue& AError) {
  if (!AArg.IsRange && AArg.Scalar.Kind == cvkError) {
    AError = AArg.Scalar;
    return false;
  }
  if (!ReadGrid(AArg, AGrid)) {
    AError = ErrorValue(AArg.IsLambda ? ceValue : ceNum);
    return false;
  }
  if (AGrid.Cols > MaxFieldLevels) {
    AError = ErrorValue(ceValue);
    return false;
  }
  return true;
}

// The function argument: a LAMBDA or function of one or two parameters, or an array of them
// (HSTACK(SUM,AVERAGE)), and an invoker to call them.
bool ReadFunctions(const TFunctionCall& C, int32_t AIndex, std::vector<TGroupFunction>& AFunctions,
                   TCellValue& AError) {
  const TFormulaArg& f = C.Arg(AIndex);
  if (!f.IsLambda || !f.Lambda) {
    const TCellValue v = f.First();
    AError = !f.IsRange && v.Kind == cvkError ? v : ErrorValue(ceValue);
    return false;
  }
  std::span<const std::shared_ptr<ILambdaClosure>> items = f.Lambda->Items();
  if (items.empty()) items = std::span<const std::shared_ptr<ILambdaClosure>>(&f.Lambda, 1);
  AError = ErrorValue(ceValue);
  if (!C.Context().Invoker || items.size() > MaxFunctions) return false;
  for (const std::shared_ptr<ILambdaClosure>& item : items) {
    TGroupFunction function;
    function.Value = TFormulaArg::FromLambda(item);
    function.Params = item ? item->GetParamCount() : 0;
    if (function.Params < 1 || function.Params > 2) return false;
    function.Direct = DirectKindOf(*item);
    function.Name = item->FunctionName().empty() ? std::u16string(u"LAMBDA") : std::u16string(item->FunctionName());
    AFunctions.push_back(std::move(function));
  }
  AError = TCellValue();
  return true;
}

// The rows that take part: the header row left out, and those the filter excludes.
bool SelectRows(const TFunctionCall& C, int32_t AFilterIndex, int32_t ARows, bool AHeaderRow,
                std::vector<int32_t>& ADataRows, TCellValue& AError) {
  TGrid filter;
  const bool filtered = !OmittedArg(C, AFilterIndex);
  if (filtered && (!ReadFieldGrid(C.Arg(AFilterIndex), filter, AError))) return false;
  if (filtered && (filter.Rows != ARows || filter.Cols != 1)) {
    AError = ErrorValue(ceValue);
    return false;
  }
  ReserveLarge(ADataRows, static_cast<std::size_t>(std::max(ARows, 0)));
  for (int32_t r = AHeaderRow ? 1 : 0; r < ARows; ++r) {
    if (filtered) {
      const TCellValue& v = filter.At(r, 0);
      bool keep = false;
      if (v.Kind == cvkError) {
        AError = v;
        return false;
      }
      if (!TryValueToLogical(v, keep)) {
        AError = ErrorValue(ceValue);
        return false;
      }
      if (!keep) continue;
    }
    ADataRows.push_back(r);
  }
  if (ADataRows.empty()) {
    AError = ErrorValue(ceValue);  // nothing to group
    return false;
  }
  return true;
}

// total_depth: omitted is grand totals and, with several levels, subtotals; negative puts them first.
bool ReadTotals(const TFunctionCall& C, int32_t AIndex, int32_t ALevels, TSideLayout& ALayout, TCellValue& AError) {
  int64_t depth = 0;
  if (!ReadWhole(C, AIndex, ALevels > 1 ? 2 : 1, -MaxFieldLevels - 1, MaxFieldLevels + 1, depth, AError)) return false;
  ALayout.TotalsFirst = depth < 0;
  ALayout.TotalDepth = static_cast<int32_t>(std::min<int64_t>(std::llabs(depth), std::max(ALevels, 1)));
  if (ALayout.Table) ALayout.TotalDepth = std::min(ALayout.TotalDepth, 1);
  return true;
}

// The header of every result column of a group: the function's name; the values' headers.
void AddFunctionNames(const TGroupTable& ATable, std::vector<TCellValue>& ACells) {
  for (const TGroupFunction& function : ATable.Functions)
    ACells.insert(ACells.end(), static_cast<std::size_t>(ATable.Values.Cols), TCellValue::FromText(function.Name));
}
void AddValueHeaders(const TGroupTable& ATable, const THeaders& AHeaders, std::vector<TCellValue>& ACells) {
  for (std::size_t f = 0; f < ATable.Functions.size(); ++f)
    for (int32_t j = 0; j < ATable.Values.Cols; ++j) ACells.push_back(HeaderOf(ATable.Values, j, AHeaders, u"Value"));
}

// ---- GROUPBY ----

// GROUPBY(row_fields, values, function, [field_headers], [total_depth], [sort_order],
// [filter_array], [field_relationship])
TFormulaArg GroupBy(const TFunctionCall& C) {
  TGroupTable table(C);
  TCellValue error;
  if (!ReadFieldGrid(C.Arg(0), table.RowKeys, error) || !ReadFieldGrid(C.Arg(1), table.Values, error))
    return ErrorArg(error);
  if (!ReadFunctions(C, 2, table.Functions, error)) return ErrorArg(error);
  const int32_t levels = table.RowKeys.Cols, rows = table.RowKeys.Rows;
  if (table.Values.Rows != rows || levels < 1 || table.Values.Cols < 1) return ErrorArg(ceValue);
  THeaders headers;
  TSideLayout layout;
  int64_t relationship = 0;
  if (!ReadHeaders(C, 3, table.Values, levels > 1, headers, error) || !ReadWhole(C, 7, 0, 0, 1, relationship, error))
    return ErrorArg(error);
  layout.Table = relationship == 1;
  if (!ReadTotals(C, 4, levels, layout, error) || !ReadSortKeys(C, 5, levels + table.Width(), layout.Keys, error) ||
      !SelectRows(C, 6, rows, headers.InData, table.DataRows, error))
    return ErrorArg(error);
  table.ColKeys.Rows = rows;  // no column fields: one column group, the root
  if (!table.Group(error)) return ErrorArg(error);
  const std::vector<int32_t> order = TSideOrder::Make(table.RowTree, layout, [&](int32_t ANode, int32_t AColumn) {
    return table.Results(ANode, 0)[static_cast<std::size_t>(AColumn)];
  });
  const int32_t cols = levels + table.Width();
  // Several functions: a row of their names above the results.
  const bool functionRow = table.Functions.size() > 1;
  const int64_t outRows = static_cast<int64_t>(order.size()) + (functionRow ? 1 : 0) + (headers.Shown ? 1 : 0);
  if (ArrayTooLarge(outRows, cols)) return ErrorArg(ceNum);
  std::vector<TCellValue> cells;
  ReserveLarge(cells, static_cast<std::size_t>(outRows * cols));
  if (functionRow) {
    cells.insert(cells.end(), static_cast<std::size_t>(levels), EmptyLabel());
    AddFunctionNames(table, cells);
  }
  if (headers.Shown) {
    for (int32_t c = 0; c < levels; ++c) cells.push_back(HeaderOf(table.RowKeys, c, headers, u"Row Field"));
    AddValueHeaders(table, headers, cells);
  }
  std::vector<TCellValue> labels;
  // The groups' keys and results lie wherever their first row was met: fetched a few groups ahead.
  constexpr std::size_t Ahead = 32;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 2 * Ahead < order.size()) {
      const auto [node, results] = table.GroupMemory(order[k + 2 * Ahead], false);
      Prefetch(node);
      Prefetch(results);
    }
    if (k + Ahead < order.size()) {
      const auto [key, results] = table.GroupMemory(order[k + Ahead], true);
      Prefetch(key);
      Prefetch(results);
    }
    const int32_t node = order[k];
    if (const TCellValue& key = table.RowTree.Key(node); levels == 1 && node != 0) {
      cells.push_back(key.Kind == cvkEmpty ? EmptyLabel() : key);  // as GroupLabels writes it
    } else {
      GroupLabels(table.RowTree, node, labels);
      cells.insert(cells.end(), labels.begin(), labels.end());
    }
    const std::span<const TCellValue> results = table.Results(node, 0);
    cells.insert(cells.end(), results.begin(), results.end());
  }
  return TFormulaArg::FromRange(std::move(cells), static_cast<int32_t>(outRows), cols);
}

// ---- PIVOTBY ----

// PIVOTBY(row_fields, col_fields, values, function, [field_headers], [row_total_depth],
// [row_sort_order], [col_total_depth], [col_sort_order], [filter_array], [relative_to])
TFormulaArg PivotBy(const TFunctionCall& C) {
  TGroupTable table(C);
  TCellValue error;
  if (!ReadFieldGrid(C.Arg(0), table.RowKeys, error) || !ReadFieldGrid(C.Arg(1), table.ColKeys, error) ||
      !ReadFieldGrid(C.Arg(2), table.Values, error))
    return ErrorArg(error);
  if (!ReadFunctions(C, 3, table.Functions, error)) return ErrorArg(error);
  const int32_t rowLevels = table.RowKeys.Cols, colLevels = table.ColKeys.Cols, rows = table.RowKeys.Rows;
  const int32_t values = table.Values.Cols, width = table.Width();
  if (table.ColKeys.Rows != rows || table.Values.Rows != rows || rowLevels < 1 || colLevels < 1 || values < 1)
    return ErrorArg(ceValue);
  THeaders headers;
  TSideLayout rowLayout, colLayout;
  int64_t relative = 0;
  if (!ReadHeaders(C, 4, table.Values, rowLevels > 1 || colLevels > 1, headers, error) ||
      !ReadTotals(C, 5, rowLevels, rowLayout, error) || !ReadSortKeys(C, 6, rowLevels + width, rowLayout.Keys, error) ||
      !ReadTotals(C, 7, colLevels, colLayout, error) || !ReadSortKeys(C, 8, colLevels + width, colLayout.Keys, error) ||
      !ReadWhole(C, 10, 0, 0, 4, relative, error) || !SelectRows(C, 9, rows, headers.InData, table.DataRows, error))
    return ErrorArg(error);
  table.Relative = static_cast<TRelativeTo>(relative);
  if (!table.Group(error)) return ErrorArg(error);
  const std::vector<int32_t> rowOrder = TSideOrder::Make(table.RowTree, rowLayout, [&](int32_t ANode, int32_t AColumn) {
    return table.Results(ANode, 0)[static_cast<std::size_t>(AColumn)];
  });
  const std::vector<int32_t> colOrder = TSideOrder::Make(table.ColTree, colLayout, [&](int32_t ANode, int32_t AColumn) {
    return table.Results(0, ANode)[static_cast<std::size_t>(AColumn)];
  });
  // Header rows: one per column level, one naming the functions when there are several, and one
  // naming the values when there are several or headers are shown.
  const bool functionRow = table.Functions.size() > 1;
  const bool valueRow = values > 1 || headers.Shown;
  const int64_t headerRows = colLevels + (functionRow ? 1 : 0) + (valueRow ? 1 : 0);
  const int64_t outRows = headerRows + static_cast<int64_t>(rowOrder.size());
  const int64_t outCols = rowLevels + static_cast<int64_t>(colOrder.size()) * width;
  if (ArrayTooLarge(outRows, outCols)) return ErrorArg(ceNum);
  std::vector<TCellValue> cells;
  ReserveLarge(cells, static_cast<std::size_t>(outRows * outCols));
  std::vector<TCellValue> labels;
  for (int32_t level = 0; level < colLevels; ++level) {
    for (int32_t c = 0; c < rowLevels; ++c)
      cells.push_back(headers.Shown && c == rowLevels - 1 ? HeaderOf(table.ColKeys, level, headers, u"Col Field")
                                                          : EmptyLabel());
    for (int32_t node : colOrder) {
      GroupLabels(table.ColTree, node, labels);
      for (int32_t j = 0; j < width; ++j) cells.push_back(labels[static_cast<std::size_t>(level)]);
    }
  }
  if (functionRow) {
    cells.insert(cells.end(), static_cast<std::size_t>(rowLevels), EmptyLabel());
    for (std::size_t k = 0; k < colOrder.size(); ++k) AddFunctionNames(table, cells);
  }
  if (valueRow) {
    for (int32_t c = 0; c < rowLevels; ++c)
      cells.push_back(headers.Shown ? HeaderOf(table.RowKeys, c, headers, u"Row Field") : EmptyLabel());
    for (std::size_t k = 0; k < colOrder.size(); ++k) AddValueHeaders(table, headers, cells);
  }
  for (int32_t rowNode : rowOrder) {
    GroupLabels(table.RowTree, rowNode, labels);
    cells.insert(cells.end(), labels.begin(), labels.end());
    for (int32_t colNode : colOrder) {
      const std::span<const TCellValue> results = table.Results(rowNode, colNode);
      cells.insert(cells.end(), results.begin(), results.end());
    }
  }
  return TFormulaArg::FromRange(std::move(cells), static_cast<int32_t>(outRows), static_cast<int32_t>(outCols));
}

// ---- PERCENTOF ----

// The sum SUM takes of an argument: numbers of a block (its texts and logicals left out), a
// single value read as a number. False with the error in AError.
bool SumOf(const TFormulaArg& AArg, TDateSystem ADates, double& ASum, TCellValue& AError) {
  ASum = 0.0;
  if (AArg.IsLambda) {
    AError = ErrorValue(ceValue);
    return false;
  }
  if (!AArg.IsRange) {
    if (AArg.Scalar.Kind == cvkError) AError = AArg.Scalar;
    else if (!TryValueToNumber(AArg.Scalar, ASum, ADates)) AError = ErrorValue(ceValue);
    return AError.Kind != cvkError;
  }
  AArg.ForEachNonEmpty([&](int32_t, int32_t, const TCellValue& AValue) {
    if (AValue.Kind == cvkError) {
      AError = AValue;
      return false;
    }
    if (AValue.Kind == cvkNumber) ASum += AValue.Number;
    return true;
  });
  return AError.Kind != cvkError;
}

// PERCENTOF(data_subset, data_all): the subset's sum as a fraction of the whole's.
TCellValue PercentOf(const TFunctionCall& C) {
  double part = 0.0, all = 0.0;
  TCellValue error;
  if (!SumOf(C.Arg(0), C.DateSystem(), part, error) || !SumOf(C.Arg(1), C.DateSystem(), all, error)) return error;
  if (all == 0.0) return ErrorValue(ceDiv0);
  return NumberValue(part / all);
}

// ---- GETPIVOTDATA ----

// GETPIVOTDATA(data_field, pivot_table, [field1, item1], ...): the pivot table is found at the
// cell the second argument refers to (or names as an address text) on its sheet; failing that,
// every sheet with a pivot table over that cell is asked.
TCellValue GetPivotData(const TFunctionCall& C) {
  const TFormulaContext& ctx = C.Context();
  TTextArray pairs;
  for (int32_t i = 2; i + 1 < C.Count(); i += 2) {
    pairs.push_back(C.Text(i));
    pairs.push_back(C.Text(i + 1));
  }
  const TWorksheet* sheet = ctx.Sheet;
  TCellAddress anchor = TCellAddress::Create(ctx.EvalCol, ctx.EvalRow);
  const TFormulaArg& where = C.Arg(1);
  if (where.HasOrigin) {
    anchor = TCellAddress::Create(where.OriginCol, where.OriginRow);
    if (ctx.Workbook && where.OriginSheetIndex >= 0 && where.OriginSheetIndex < ctx.Workbook->SheetCount())
      sheet = ctx.Workbook->GetSheet(where.OriginSheetIndex);
  } else if (const TCellValue first = where.First(); first.Kind == cvkText) {
    anchor = TCellAddress::FromA1(first.Text.View());  // (0, 0) for no address: no pivot table is there
  }
  const std::u16string field = C.Text(0);
  TCellValue result = TPivotEngine::GetPivotData(ctx.Workbook, sheet, field, anchor, pairs);
  if (!(IsError(result) && result.ErrorCode == ceRef) || !ctx.Workbook) return result;
  for (int32_t s = 0; s < ctx.Workbook->SheetCount(); ++s) {
    const TWorksheet* other = ctx.Workbook->GetSheet(s);
    if (!other || other == sheet || !other->PivotTables().FindContaining(anchor.Col, anchor.Row)) continue;
    result = TPivotEngine::GetPivotData(ctx.Workbook, other, field, anchor, pairs);
    if (!(IsError(result) && result.ErrorCode == ceRef)) return result;
  }
  return result;
}

// ---- FIELDVALUE ----

// The workbook holds no linked data types, so a value has no fields to read: the value stands
// for itself.
TCellValue FieldValue(const TFunctionCall& C) { return C.Value(0); }

// ---- cube functions ----

// The connection the first argument names (ignoring case), else the workbook's first one.
const TOlapConnection* CubeConnection(const TFunctionCall& C) {
  const TWorkbook* book = C.Context().Workbook;
  if (!book || book->Connections().Count() == 0) return nullptr;
  if (const TOlapConnection* found = book->Connections().FindById(C.Count() > 0 ? C.Text(0) : std::u16string()))
    return found;
  return book->Connections().GetItem(0);
}

TCellValue CubeValue(const TFunctionCall& C) {
  const TOlapConnection* connection = CubeConnection(C);
  if (!connection || C.Count() < 2) return ErrorValue(ceNA);
  TTextArray members;
  for (int32_t i = 1; i < C.Count(); ++i) {
    const TCellValue v = C.Value(i);
    if (IsError(v)) return v;
    members.push_back(connection->ResolveMember(v.ToDisplayString()));
  }
  return connection->EvaluateCubeValue(members);
}

TCellValue CubeSetCount(const TFunctionCall& C) {
  const TOlapConnection* connection = CubeConnection(C);
  if (!connection) return ErrorValue(ceNA);
  if (C.Count() < 2) return NumberValue(1.0);
  return NumberValue(connection->MockMemberCount(C.Text(1)));
}

// CUBEMEMBER, CUBEKPIMEMBER, CUBEMEMBERPROPERTY, CUBERANKEDMEMBER and CUBESET: the member the
// last argument names, as its text.
TCellValue CubeMember(const TFunctionCall& C) {
  const TOlapConnection* connection = CubeConnection(C);
  if (!connection || C.Count() == 0) return ErrorValue(ceNA);
  const TCellValue last = C.Value(C.Count() - 1);
  if (IsError(last)) return last;
  if (C.Count() == 1) return TCellValue::FromText(last.ToDisplayString());
  return TCellValue::FromText(connection->ResolveMember(last.ToDisplayString()));
}

const TFunctionSpec GroupingTable[] = {
    {u"GROUPBY", 3, 8, 0, fnfOmittedIsDefault | fnfNewer, nullptr, &GroupBy, NumArgs(2)},
    {u"PIVOTBY", 4, 11, 0, fnfOmittedIsDefault | fnfNewer, nullptr, &PivotBy, NumArgs(3)},
    {u"PERCENTOF", 2, 2, 0, fnfNewer, &PercentOf},
    {u"GETPIVOTDATA", 2, Unlimited, 0, fnfNone, &GetPivotData},
    {u"FIELDVALUE", 1, 2, 0, fnfNewer, &FieldValue},
    {u"CUBEVALUE", 0, Unlimited, 0, fnfNone, &CubeValue},
    {u"CUBESETCOUNT", 0, Unlimited, 0, fnfNone, &CubeSetCount},
    {u"CUBEMEMBER", 0, Unlimited, 0, fnfNone, &CubeMember},
    {u"CUBEKPIMEMBER", 0, Unlimited, 0, fnfNone, &CubeMember},
    {u"CUBEMEMBERPROPERTY", 0, Unlimited, 0, fnfNone, &CubeMember},
    {u"CUBERANKEDMEMBER", 0, Unlimited, 0, fnfNone, &CubeMember},
    {u"CUBESET", 0, Unlimited, 0, fnfNone, &CubeMember},
};

}  // namespace

std::span<const TFunctionSpec> GroupingFunctions() noexcept { return GroupingTable; }

}  // namespace Quadrivon::Builtins
