/*
 * Keeps the style tables as plain vectors addressed by position, so an index handed out by an
 * append stays right until its table is cleared or replaced. Two side lists carry extra data by
 * the same positions: apply flags for style formats, and style ids for cell formats, the latter
 * possibly shorter than its table. Lookups check the index and fall back to a default instead of
 * failing.
 */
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
  FCellStyleXfApply.clear();
  FCellXfStyleIds.clear();
  FCellStyles.clear();
  FIndexedColors.clear();
}

// Style formats, named styles, number codes and the palette stay. Until a cell format is added,
// even index 0 resolves through the fallback in CellXfRef.
void TQuadrivonStyleSheet::EmptyTables() noexcept {
  FFonts.clear();
  FFills.clear();
  FBorders.clear();
  FCellXfs.clear();
  FCellXfStyleIds.clear();
}

int32_t TQuadrivonStyleSheet::AddFont(const TCellFontInfo& AFont) { return Append(FFonts, AFont); }
int32_t TQuadrivonStyleSheet::AddFill(const TCellFillInfo& AFill) { return Append(FFills, AFill); }
int32_t TQuadrivonStyleSheet::AddBorder(const TCellBorderInfo& ABorder) { return Append(FBorders, ABorder); }
int32_t TQuadrivonStyleSheet::AddCellXf(const TCellFormat& AFormat) { return Append(FCellXfs, AFormat); }
int32_t TQuadrivonStyleSheet::AddCellStyleXf(const TCellFormat& AFormat, uint8_t AApply) {
  // Pushed together with the format, so both lists keep equal length and one index serves both.
  FCellStyleXfApply.push_back(AApply);
  return Append(FCellStyleXfs, AFormat);
}

uint8_t TQuadrivonStyleSheet::CellStyleXfApply(int32_t AIndex) const noexcept {
  return AIndex >= 0 && static_cast<std::size_t>(AIndex) < FCellStyleXfApply.size()
             ? FCellStyleXfApply[static_cast<std::size_t>(AIndex)]
             : static_cast<uint8_t>(safAll);
}

int32_t TQuadrivonStyleSheet::CellXfStyleId(int32_t AIndex) const noexcept {
  return AIndex >= 0 && static_cast<std::size_t>(AIndex) < FCellXfStyleIds.size()
             ? FCellXfStyleIds[static_cast<std::size_t>(AIndex)]
             : 0;
}

void TQuadrivonStyleSheet::SetCellXfStyleId(int32_t AIndex, int32_t AStyleXf) {
  if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FCellXfs.size()) return;
  if (static_cast<std::size_t>(AIndex) >= FCellXfStyleIds.size()) {
    // Entries past the end already read as 0, so the list grows only for another id. With five
    // formats and no ids, setting index 3 to 2 stores 0, 0, 0, 2; index 4 still reads 0.
    if (AStyleXf == 0) return;
    FCellXfStyleIds.resize(static_cast<std::size_t>(AIndex) + 1, 0);
  }
  FCellXfStyleIds[static_cast<std::size_t>(AIndex)] = AStyleXf;
}

TCellFontInfo TQuadrivonStyleSheet::NormalFont() const {
  // Style format 0 is the assumption until a style with built-in number 0 names another; the first
  // such style wins. An XfId outside the table falls through to font 0.
  int32_t normal = FCellStyleXfs.empty() ? -1 : 0;
  for (const TNamedCellStyle& style : FCellStyles)
    if (style.BuiltinId == 0) {
      normal = style.XfId;
      break;
    }
  if (normal >= 0 && static_cast<std::size_t>(normal) < FCellStyleXfs.size())
    return FCellStyleXfs[static_cast<std::size_t>(normal)].Font;
  return FFonts.empty() ? TCellFontInfo::Default() : FFonts.front();
}

void TQuadrivonStyleSheet::SetCellXfs(std::vector<TCellFormat> AFormats) {
  if (AFormats.empty()) AFormats.assign(1, TCellFormat::Default());
  FCellXfs = std::move(AFormats);
  // Drops ids beyond the new table; otherwise a format appended later would inherit a stale one.
  if (FCellXfStyleIds.size() > FCellXfs.size()) FCellXfStyleIds.resize(FCellXfs.size());
}

TCellFormat TQuadrivonStyleSheet::GetCellXf(int32_t AIndex) const { return CellXfRef(AIndex); }

const TCellFormat& TQuadrivonStyleSheet::CellXfRef(int32_t AIndex) const {
  // Static, so the returned reference outlives the call.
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
