#include "Quadrivon.StyleSheet.hpp"

#include <utility>

#include "Quadrivon.NumberFormat.hpp"

namespace Quadrivon {

namespace {

template <typename T>
int32_t Append(std::vector<T>& AList, const T& AItem) {
  AList.push_back(AItem);
  return static_cast<int32_t>(AList.size() - 1);
}

}  // namespace

TQuadrivonStyleSheet::TQuadrivonStyleSheet() { Clear(); }

void TQuadrivonStyleSheet::Clear() {
  FFonts.assign(1, TCellFontInfo::Default());
  FFills.assign(1, TCellFillInfo::None());
  FBorders.assign(1, TCellBorderInfo::None());
  FNumFmts.clear();
  FCellXfs.assign(1, TCellFormat::Default());
  FCellStyleXfs.clear();
}

void TQuadrivonStyleSheet::EmptyTables() noexcept {
  FFonts.clear();
  FFills.clear();
  FBorders.clear();
  FCellXfs.clear();
}

int32_t TQuadrivonStyleSheet::AddFont(const TCellFontInfo& AFont) { return Append(FFonts, AFont); }
int32_t TQuadrivonStyleSheet::AddFill(const TCellFillInfo& AFill) { return Append(FFills, AFill); }
int32_t TQuadrivonStyleSheet::AddBorder(const TCellBorderInfo& ABorder) { return Append(FBorders, ABorder); }
int32_t TQuadrivonStyleSheet::AddCellXf(const TCellFormat& AFormat) { return Append(FCellXfs, AFormat); }
int32_t TQuadrivonStyleSheet::AddCellStyleXf(const TCellFormat& AFormat) { return Append(FCellStyleXfs, AFormat); }

void TQuadrivonStyleSheet::SetCellXfs(std::vector<TCellFormat> AFormats) {
  if (AFormats.empty()) AFormats.assign(1, TCellFormat::Default());
  FCellXfs = std::move(AFormats);
}

TCellFormat TQuadrivonStyleSheet::GetCellXf(int32_t AIndex) const { return CellXfRef(AIndex); }

const TCellFormat& TQuadrivonStyleSheet::CellXfRef(int32_t AIndex) const {
  static const TCellFormat outside = TCellFormat::Default();
  if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FCellXfs.size()) return outside;
  return FCellXfs[static_cast<std::size_t>(AIndex)];
}

void TQuadrivonStyleSheet::RegisterNumFmt(int32_t AId, std::u16string ACode) { FNumFmts[AId] = std::move(ACode); }

std::u16string TQuadrivonStyleSheet::GetNumFmt(int32_t AId) const {
  auto it = FNumFmts.find(AId);
  return it != FNumFmts.end() ? it->second : BuiltInExcelNumberFormat(AId);
}

}  // namespace Quadrivon
