#pragma once
// A text cell with its own font, slant, weight, turn and wrapping, for tests that print or export
// sheets in several fonts.

#include <string>
#include <string_view>

#include "Quadrivon.Worksheet.hpp"

namespace QdvTest {

inline void SetStyledText(Quadrivon::TWorksheet& ASheet, int32_t ACol, int32_t ARow, std::u16string_view AText,
                          std::u16string_view AFont, bool ABold, bool AItalic, int32_t ARotation = 0,
                          bool AWrap = false, float ASize = 11.0f) {
  using namespace Quadrivon;
  TCell cell;
  cell.Value = TCellValue::FromText(std::u16string(AText));
  cell.FormatOverride = TCellFormat::Default();
  cell.FormatOverride.Font.Name = std::u16string(AFont);
  cell.FormatOverride.Font.Size = ASize;
  cell.FormatOverride.Font.Bold = ABold;
  cell.FormatOverride.Font.Italic = AItalic;
  cell.FormatOverride.Alignment.TextRotation = ARotation;
  cell.FormatOverride.Alignment.WrapText = AWrap;
  cell.HasFormatOverride = true;
  ASheet.SetCell(TCellAddress{ACol, ARow}, cell);
}

}  // namespace QdvTest
