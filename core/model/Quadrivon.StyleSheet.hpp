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

// A named cell style ("Normal", "Heading 1", a user's own): the style format it stands for and,
// for the spreadsheet's built-in styles, their built-in number.
struct TNamedCellStyle {
  std::u16string Name;
  int32_t XfId = 0;          // index into CellStyleXfs
  int32_t BuiltinId = -1;    // -1: not a built-in style
  int32_t OutlineLevel = -1; // the level of a row or column outline style, -1 for others
  bool Hidden = false;
  bool CustomBuiltin = false;
  bool operator==(const TNamedCellStyle&) const = default;
};

// Which parts of a style format its named style applies (the files' apply flags), one bit each.
enum TStyleApplyFlag : uint8_t {
  safNumberFormat = 1,
  safFont = 2,
  safFill = 4,
  safBorder = 8,
  safAlignment = 16,
  safProtection = 32,
  safAll = 63
};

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
  // AApply: the TStyleApplyFlag bits the style format applies.
  int32_t AddCellStyleXf(const TCellFormat& AFormat, uint8_t AApply = safAll);
  uint8_t CellStyleXfApply(int32_t AIndex) const noexcept;
  // Replaces the whole cell-format table, so that a file's entry 0 can differ from the default;
  // an empty list leaves the single default entry.
  void SetCellXfs(std::vector<TCellFormat> AFormats);

  // TCellFormat::Default() for an index outside the table.
  TCellFormat GetCellXf(int32_t AIndex) const;
  // The same without a copy; valid until the table changes.
  const TCellFormat& CellXfRef(int32_t AIndex) const;
  TCellFormat ResolveFormat(int32_t AStyleIndex) const { return GetCellXf(AStyleIndex); }

  // The named style format a cell format belongs to (the files' xfId); 0, the Normal style, unless
  // set. Setting it for an index outside the cell formats does nothing.
  int32_t CellXfStyleId(int32_t AIndex) const noexcept;
  void SetCellXfStyleId(int32_t AIndex, int32_t AStyleXf);

  // Named cell styles in file order; empty for a workbook made here (it has Normal only).
  const std::vector<TNamedCellStyle>& CellStyles() const noexcept { return FCellStyles; }
  void AddCellStyle(TNamedCellStyle AStyle) { FCellStyles.push_back(std::move(AStyle)); }

  // The font of the Normal style: that of its style format, else font 0, else the default font.
  // Column widths are counted in this font's digits.
  TCellFontInfo NormalFont() const;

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

  // The file's own colours of the legacy palette's indexes 0, 1, 2... (ARGB), in place of the
  // standard ones; empty for the standard palette. The colours of the formats are already
  // resolved through it; a save writes it back for the parts kept as read that name indexes.
  const std::vector<uint32_t>& IndexedColors() const noexcept { return FIndexedColors; }
  void SetIndexedColors(std::vector<uint32_t> AColors) { FIndexedColors = std::move(AColors); }

 private:
  std::vector<TCellFontInfo> FFonts;
  std::vector<TCellFillInfo> FFills;
  std::vector<TCellBorderInfo> FBorders;
  std::map<int32_t, std::u16string> FNumFmts;
  std::vector<TCellFormat> FCellXfs;
  std::vector<TCellFormat> FCellStyleXfs;
  std::vector<uint8_t> FCellStyleXfApply;  // parallel to FCellStyleXfs
  std::vector<int32_t> FCellXfStyleIds;    // parallel to FCellXfs as far as set; the rest is 0
  std::vector<TNamedCellStyle> FCellStyles;
  std::vector<uint32_t> FIndexedColors;
};

}  // namespace Quadrivon
