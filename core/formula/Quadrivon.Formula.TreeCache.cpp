#include "Quadrivon.Formula.TreeCache.hpp"

#include "Quadrivon.Formula.Builtins.hpp"

#include <cstring>
#include <functional>

namespace Quadrivon {

namespace {

bool IsReferenceKind(TAstNodeKind AKind) noexcept {
  return AKind == ankCellRef || AKind == ankSheetRef || AKind == ankRange;
}

// "$A$1", "A$1", "$B:C", "3:$5": which of column and row follow the cell. A part without
// letters is a whole row (its columns stay), one without digits a whole column.
uint8_t PartBits(std::u16string_view APart, uint8_t AColBit, uint8_t ARowBit) {
  bool letters = false, digits = false, colFixed = false, rowFixed = false, pendingDollar = false;
  for (char16_t ch : APart) {
    if (ch == u'$') { pendingDollar = true; continue; }
    const bool letter = (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
    const bool digit = ch >= u'0' && ch <= u'9';
    if (letter && !letters && !digits) { letters = true; colFixed = pendingDollar; }
    if (digit && !digits) { digits = true; rowFixed = pendingDollar; }
    pendingDollar = false;
  }
  uint8_t bits = 0;
  if (letters && !colFixed) bits |= AColBit;
  if (digits && !rowFixed) bits |= ARowBit;
  return bits;
}

void HashMix(uint64_t& AHash, uint64_t AValue) noexcept {
  AHash ^= AValue + 0x9E3779B97F4A7C15ull + (AHash << 6) + (AHash >> 2);
}

uint64_t HashText(std::u16string_view AText) noexcept { return std::hash<std::u16string_view>()(AText); }

uint64_t HashCompiled(const TCompiledFormula& AItem) noexcept {
  uint64_t h = AItem.Tree.NodeCount();
  const std::size_t n = AItem.Tree.NodeCount();
  for (std::size_t i = 0; i < n; ++i) {
    const TAstNode node(&AItem.Tree, static_cast<int32_t>(i));
    const uint8_t rel = AItem.Relative[i];
    HashMix(h, static_cast<uint64_t>(node.Kind()) << 8 | node.OpCode());
    HashMix(h, static_cast<uint64_t>(node.ArgCount()));
    if (IsReferenceKind(node.Kind())) {
      HashMix(h, rel);
      HashMix(h, static_cast<uint64_t>(static_cast<uint32_t>(node.Col() - ((rel & rrCol) ? AItem.AnchorCol : 0))));
      HashMix(h, static_cast<uint64_t>(static_cast<uint32_t>(node.Row() - ((rel & rrRow) ? AItem.AnchorRow : 0))));
      HashMix(h, HashText(node.SheetName()));
    } else {
      HashMix(h, HashText(node.Text()));
      HashMix(h, std::hash<double>()(node.Number()));
    }
  }
  return h;
}

bool SameCoord(int32_t A, int32_t B, bool ARelative, int32_t AAnchorA, int32_t AAnchorB) noexcept {
  return ARelative ? A - AAnchorA == B - AAnchorB : A == B;
}

}  // namespace

uint8_t ReferenceRelativeBits(TAstNode ANode) {
  if (!IsReferenceKind(ANode.Kind())) return 0;
  std::u16string_view text = ANode.Text();
  const std::size_t bang = text.rfind(u'!');
  if (bang != std::u16string_view::npos) text = text.substr(bang + 1);
  const std::size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos) return PartBits(text, rrCol, rrRow);
  return PartBits(text.substr(0, colon), rrCol, rrRow) | PartBits(text.substr(colon + 1), rrCol2, rrRow2);
}

void TRefShift::Corners(TAstNode ANode, int32_t& ACol, int32_t& ARow, int32_t& ACol2, int32_t& ARow2) const {
  ACol = ANode.Col();
  ARow = ANode.Row();
  ACol2 = ANode.Col2();
  ARow2 = ANode.Row2();
  if (IsIdentity()) return;
  const uint8_t rel = (ANode.Tree() == Tree && Relative) ? (*Relative)[static_cast<std::size_t>(ANode.Index())]
                                                          : ReferenceRelativeBits(ANode);
  if (rel & rrCol) ACol += DeltaCol;
  if (rel & rrRow) ARow += DeltaRow;
  if (rel & rrCol2) ACol2 += DeltaCol;
  if (rel & rrRow2) ARow2 += DeltaRow;
}

bool TFormulaTreeCache::SameRelative(const TCompiledFormula& A, const TCompiledFormula& B) const noexcept {
  const std::size_t n = A.Tree.NodeCount();
  if (n != B.Tree.NodeCount() || A.Tree.Root().Index() != B.Tree.Root().Index()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const TAstNode x(&A.Tree, static_cast<int32_t>(i));
    const TAstNode y(&B.Tree, static_cast<int32_t>(i));
    if (x.Kind() != y.Kind() || x.OpCode() != y.OpCode() || x.ArgCount() != y.ArgCount() ||
        x.Left().Index() != y.Left().Index() || x.Right().Index() != y.Right().Index() ||
        x.ErrorCode() != y.ErrorCode() || x.BooleanValue() != y.BooleanValue() ||
        A.Relative[i] != B.Relative[i] || x.SheetName() != y.SheetName() || x.ColumnName() != y.ColumnName())
      return false;
    for (int32_t k = 0; k < x.ArgCount(); ++k)
      if (x.Arg(k).Index() != y.Arg(k).Index()) return false;
    if (IsReferenceKind(x.Kind())) {
      const uint8_t rel = A.Relative[i];
      if (!SameCoord(x.Col(), y.Col(), rel & rrCol, A.AnchorCol, B.AnchorCol) ||
          !SameCoord(x.Row(), y.Row(), rel & rrRow, A.AnchorRow, B.AnchorRow) ||
          !SameCoord(x.Col2(), y.Col2(), rel & rrCol2, A.AnchorCol, B.AnchorCol) ||
          !SameCoord(x.Row2(), y.Row2(), rel & rrRow2, A.AnchorRow, B.AnchorRow))
        return false;
    } else {
      // Bitwise, so that a NaN constant matches itself.
      const double nx = x.Number(), ny = y.Number();
      if (std::memcmp(&nx, &ny, sizeof nx) != 0 || x.Text() != y.Text() || x.Col() != y.Col() ||
          x.Row() != y.Row() || x.Col2() != y.Col2() || x.Row2() != y.Row2())
        return false;
    }
  }
  return true;
}

uint32_t TFormulaTreeCache::Acquire(std::u16string_view AFormula, int32_t ACol, int32_t ARow) {
  TCompiledFormula item;
  item.Tree = TFormulaParser::Parse(AFormula);
  item.AnchorCol = ACol;
  item.AnchorRow = ARow;
  item.Relative.resize(item.Tree.NodeCount());
  for (std::size_t i = 0; i < item.Relative.size(); ++i)
    item.Relative[i] = ReferenceRelativeBits(TAstNode(&item.Tree, static_cast<int32_t>(i)));
  item.Hash = HashCompiled(item);
  auto [first, last] = FByHash.equal_range(item.Hash);
  for (auto it = first; it != last; ++it)
    if (SameRelative(*FItems[it->second], item)) {
      ++FItems[it->second]->Users;
      return it->second;
    }
  item.Users = 1;
  item.Relative.shrink_to_fit();
  // Names are looked up on every evaluation of the shared tree: canonical once, here.
  item.FunctionNames.resize(item.Tree.NodeCount());
  for (std::size_t i = 0; i < item.FunctionNames.size(); ++i)
    if (const TAstNode node(&item.Tree, static_cast<int32_t>(i)); node.Kind() == ankFunc)
      item.FunctionNames[i] = CanonicalFunctionName(node.Text());
  uint32_t id;
  if (!FFree.empty()) {
    id = FFree.back();
    FFree.pop_back();
    FItems[id] = std::make_unique<TCompiledFormula>(std::move(item));
  } else {
    id = static_cast<uint32_t>(FItems.size());
    FItems.push_back(std::make_unique<TCompiledFormula>(std::move(item)));
  }
  FByHash.emplace(FItems[id]->Hash, id);
  return id;
}

void TFormulaTreeCache::Release(uint32_t AId) noexcept {
  if (AId >= FItems.size() || !FItems[AId] || FItems[AId]->Users == 0) return;
  if (--FItems[AId]->Users > 0) return;
  auto [first, last] = FByHash.equal_range(FItems[AId]->Hash);
  for (auto it = first; it != last; ++it)
    if (it->second == AId) {
      FByHash.erase(it);
      break;
    }
  FItems[AId].reset();
  FFree.push_back(AId);
}

TRefShift TFormulaTreeCache::ShiftFor(uint32_t AId, int32_t ACol, int32_t ARow) const noexcept {
  const TCompiledFormula& item = *FItems[AId];
  return TRefShift{&item.Tree, &item.Relative, &item.FunctionNames, ACol - item.AnchorCol, ARow - item.AnchorRow};
}

void TFormulaTreeCache::Clear() noexcept {
  FItems.clear();
  FFree.clear();
  FByHash.clear();
}

std::size_t TFormulaTreeCache::MemoryBytes() const noexcept {
  std::size_t bytes = FItems.capacity() * sizeof(void*) + FByHash.size() * 32;
  for (const auto& item : FItems)
    if (item)
      bytes += sizeof(TCompiledFormula) + item->Tree.NodeCount() * (sizeof(TAstNodeRecord) + 8) +
               item->Relative.capacity() + item->FunctionNames.capacity() * sizeof(std::u16string);
  return bytes;
}

}  // namespace Quadrivon
