#pragma once
// The workbook's table of shared cell formats. A cell's style index points into CellXfs;
// each entry there is self-contained (its own font, fill, border, alignment and code), so
// resolving an index is one lookup. The separate font, fill and border tables, the named
// cell-style formats and the custom number-format codes are kept so that readers and
// writers can keep a file's own tables.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TQuadrivonStyleSheet : public TObject {
 public:
  TQuadrivonStyleSheet();

  // Empties every table, then adds one default font, fill, border and cell format, so
  // style index 0 is always the default format.
  void Clear();
  // Empties fonts, fills, borders and cell formats without adding defaults: a reader that fills
  // them from a file starts here, so that the file's indexes stay the indexes of the tables.
  void EmptyTables() noexcept;

  // Each appends a copy without searching for an equal entry and returns its index.
  int32_t AddFont(const TCellFontInfo& AFont);
  int32_t AddFill(const TCellFillInfo& AFill);
  int32_t AddBorder(const TCellBorderInfo& ABorder);
  int32_t AddCellXf(const TCellFormat& AFormat);
  int32_t AddCellStyleXf(const TCellFormat& AFormat);
  // Replaces the whole cell-format table, so that a file's entry 0 can differ from the default;
  // an empty list leaves the single default entry.
  void SetCellXfs(std::vector<TCellFormat> AFormats);

  // TCellFormat::Default() for an index outside the table.
  TCellFormat GetCellXf(int32_t AIndex) const;
  // The same without a copy; valid until the table changes.
  const TCellFormat& CellXfRef(int32_t AIndex) const;
  TCellFormat ResolveFormat(int32_t AStyleIndex) const { return GetCellXf(AStyleIndex); }

  // Replaces any code registered earlier under AId.
  void RegisterNumFmt(int32_t AId, std::u16string ACode);
  // The registered code, else the built-in code of AId ("General" when there is none).
  std::u16string GetNumFmt(int32_t AId) const;

  const std::vector<TCellFontInfo>& Fonts() const noexcept { return FFonts; }
  const std::vector<TCellFillInfo>& Fills() const noexcept { return FFills; }
  const std::vector<TCellBorderInfo>& Borders() const noexcept { return FBorders; }
  const std::vector<TCellFormat>& CellXfs() const noexcept { return FCellXfs; }
  const std::vector<TCellFormat>& CellStyleXfs() const noexcept { return FCellStyleXfs; }
  // Registered custom codes in ascending id order.
  const std::map<int32_t, std::u16string>& NumFmts() const noexcept { return FNumFmts; }

 private:
  std::vector<TCellFontInfo> FFonts;
  std::vector<TCellFillInfo> FFills;
  std::vector<TCellBorderInfo> FBorders;
  std::map<int32_t, std::u16string> FNumFmts;
  std::vector<TCellFormat> FCellXfs;
  std::vector<TCellFormat> FCellStyleXfs;
};

}  // namespace Quadrivon
