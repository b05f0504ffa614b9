#pragma once
// Reading of an XLSX styles part into the workbook's style sheet: number formats, fonts,
// fills, borders and cell formats. Each cell format is stored whole, so a cell's style index
// is an index into the style sheet's cell formats. Theme colours stay references (index and
// tint) that the model resolves; palette indexes resolve through the legacy palette.

#include <cstdint>
#include <istream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Theme.hpp"

namespace Quadrivon {

class TXlsxStylesReader {
 public:
  // Borrows both; the theme is kept for the colour references but not consulted.
  TXlsxStylesReader(TQuadrivonStyleSheet& AStyleSheet, TQuadrivonTheme& ATheme);

  // Empties the style sheet's fonts, fills, borders and cell formats and fills them from the
  // part; registers its number formats. Raises EXmlParseError for a part that is not XML.
  void LoadFromStream(std::istream& AStream);
  void LoadFromBytes(std::span<const uint8_t> ABytes);
  // Where to say what was left out of the part (named styles pointing nowhere, repeated names,
  // tables past their limit); none by default.
  void SetMessages(std::vector<std::string>* AMessages) noexcept { FMessages = AMessages; }

  // At most this many style formats and named styles are kept, as many as the spreadsheet's own
  // cell formats; the rest of a part bloated by copying between workbooks is left out.
  static constexpr int32_t MaxNamedStyles = 64000;
  // Likewise for the cell formats: the cells of a format past them take the default format.
  static constexpr int32_t MaxCellFormats = 64000;

 private:
  void ParseNumFmts(TXmlNode ANode);
  void ParseFonts(TXmlNode ANode);
  void ParseFills(TXmlNode ANode);
  void ParseBorders(TXmlNode ANode);
  void ParseCellStyleXfs(TXmlNode ANode);
  void ParseCellXfs(TXmlNode ANode);
  void ParseCellStyles(TXmlNode ANode);
  TCellFormat ParseXf(TXmlNode AXf) const;
  void Say(std::string AText) const;
  std::u16string ResolveNumFmt(int32_t AId) const;

  TQuadrivonStyleSheet& FStyleSheet;
  [[maybe_unused]] TQuadrivonTheme& FTheme;
  std::map<int32_t, std::u16string> FNumFmts;
  std::vector<std::string>* FMessages = nullptr;
};

}  // namespace Quadrivon
