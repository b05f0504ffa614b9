#pragma once
// The style half of the ODS format, in both directions.
//
// Reading: one registry per load is fed the document element of styles.xml and then of
// content.xml (appending, so automatic styles inherit from common ones). It turns ODF styles into
// model values keyed by style name: cell formats, text fonts, column widths and row heights in
// centimetres, number-format codes built from data styles (number, percentage, currency,
// scientific, fraction, date, time, text and boolean styles, with their conditional sections
// folded into one multi-section code) and graphic styles. A style's parent chain is followed
// whatever the order in which the styles stand; chains that loop are cut.
//
// Writing: one registry per save hands out cell style names ("ce1", "ce2", ...) for formats,
// equal formats sharing one name, and data style names ("N1", ...) for number-format codes;
// it produces the automatic styles of content.xml and the whole styles.xml.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.PageSetup.hpp"

namespace Quadrivon {

struct TOdsGraphicStyle {
  uint32_t FillColor = 0xFF808080u;  // ARGB
  bool HasFill = true;
  uint32_t LineColor = 0xFF000000u;
  bool HasLine = false;
};

class TOdsStyleRegistry {
 public:
  void Clear();

  // ---- Reading ----
  // Reads the styles of one ODF document (styles.xml or content.xml). Without AAppend the
  // registry is emptied first.
  void LoadFromDocument(TXmlNode ARoot, bool AAppend);
  // The stored cell format, or TCellFormat::Default() (null from Find) when not stored.
  const TCellFormat* FindCellFormat(std::string_view AName) const;
  TCellFormat GetCellFormat(std::string_view AName) const;
  // A named cell style by its name or, failing that, its display name (conditions of some
  // programs apply styles by the name shown to the user).
  const TCellFormat* FindNamedCellFormat(std::string_view AName) const;
  TCellFontInfo GetTextFont(std::string_view AName) const;
  // The properties a text style (and its parents) sets, laid over AFont.
  void ApplyTextStyle(std::string_view AName, TCellFontInfo& AFont) const;
  double GetColWidthCm(std::string_view AName) const;  // 0 when not stored
  double GetRowHeightCm(std::string_view AName) const;
  // The height a row style fitted to its content gives; 0 for other styles.
  double GetOptimalRowHeightCm(std::string_view AName) const;
  // Whether a row or column style starts a new page before its rows or columns.
  bool IsPageBreakStyle(std::string_view AName) const {
    return !FPageBreakStyles.empty() && FPageBreakStyles.count(std::string(AName)) != 0;
  }
  std::u16string GetNumberFormat(std::string_view AName) const;  // empty when not stored
  bool TryGetGraphicStyle(std::string_view AName, TOdsGraphicStyle& AStyle) const;
  // Whether the cell style shows numbers as TRUE and FALSE (a boolean data style).
  bool IsBooleanCellStyle(std::string_view AName) const { return FBooleanCellStyles.count(std::string(AName)) != 0; }
  // Whether the table style hides its sheet.
  bool IsTableHidden(std::string_view AName) const { return FHiddenTables.count(std::string(AName)) != 0; }
  // The tab colour a table style gives its sheet (ARGB); false when it gives none.
  bool FindTableTabColor(std::string_view AName, uint32_t& AArgb) const;
  // How the sheet of a table style prints: its master page's setup; null when it names none read.
  const TPageSetup* FindTablePageSetup(std::string_view AName) const;

  // ---- Writing ----
  // Theme colours of the formats registered from now on are written as the colours they stand
  // for under ATheme (which must outlive the registry's writing); without one, as their own ARGB.
  void SetTheme(const TQuadrivonTheme* ATheme) noexcept { FTheme = ATheme; }
  // The "Default" style the automatic cell styles have for parent: what it sets that a format
  // lacks (wrapping, shrinking to fit) the format's style turns off, as other readers let
  // a style inherit what it does not say.
  void SetParentFormat(const TCellFormat& AParent) noexcept {
    FParentWraps = AParent.Alignment.WrapText;
    FParentShrinks = AParent.Alignment.ShrinkToFit;
  }
  // The name of the automatic cell style of the format; equal formats get the same name.
  std::string RegisterCellFormat(const TCellFormat& AFormat);
  // The data styles and cell styles registered so far, for office:automatic-styles.
  std::string BuildAutomaticStylesXml() const;
  // The name of the automatic text style of a font (rich-text spans).
  std::string RegisterTextFont(const TCellFontInfo& AFont);
  // Whether the code gets a data style (and which): registers it when new.
  std::string DataStyleName(std::u16string_view ACode);
  // The fonts of the formats and text styles registered so far.
  const std::set<std::u16string>& FontNames() const noexcept { return FFontNames; }
  // The whole styles.xml document, its "Default" cell style made from ADefault, followed by the
  // named cell styles (conditional formats apply styles by name).
  // APageStyles and AMasterPages: the page layouts (automatic styles) and the master pages.
  static std::string BuildStylesXml(const TCellFormat& ADefault,
                                    const std::vector<std::pair<std::string, TCellFormat>>& ANamed = {},
                                    const TQuadrivonTheme* ATheme = nullptr, const std::string& APageStyles = {},
                                    const std::string& AMasterPages = {});

 private:
  struct TPendingStyle {
    TXmlNode Node;
    std::string Family;
  };
  void ReadDataStyles(TXmlNode AContainer);
  void ReadNamedStyles(TXmlNode AContainer);
  void ResolveNumberStyleMaps();
  void ParseStyleNode(TXmlNode ANode);
  void ReadFontFaces(TXmlNode AContainer);
  void ParseFontProperties(TCellFontInfo& AFont, TXmlNode AProps, uint32_t* ASet = nullptr) const;
  std::string CellStyleXml(const std::string& AName, const TCellFormat& AFormat) const;

  std::unordered_map<std::string, TCellFormat> FCellStyles;
  std::unordered_map<std::string, std::string> FCellStyleDisplayNames;             // display name -> name
  std::unordered_map<std::string, std::pair<TCellFontInfo, uint32_t>> FTextFonts;  // font, properties set
  std::unordered_map<std::string, double> FColWidthsCm;
  std::unordered_map<std::string, double> FRowHeightsCm;
  std::unordered_map<std::string, double> FOptimalRowHeightsCm;
  std::unordered_set<std::string> FPageBreakStyles;  // row and column styles
  std::unordered_map<std::string, std::u16string> FNumberFormats;
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> FNumberMaps;  // condition, style
  std::unordered_map<std::string, bool> FNumberFolded;
  std::unordered_map<std::string, TOdsGraphicStyle> FGraphicStyles;
  std::unordered_map<std::string, std::u16string> FFontFaces;  // face name -> family
  std::unordered_set<std::string> FHiddenTables;
  std::unordered_map<std::string, std::string> FTableMasterPages;  // table style -> master page
  std::unordered_map<std::string, uint32_t> FTableTabColors;       // table style -> ARGB
  std::unordered_map<std::string, TPageSetup> FMasterPages;
  std::u16string FDefaultCurrency = u"$";  // the symbol of a currency element without one
  std::unordered_set<std::string> FBooleanDataStyles;
  std::unordered_set<std::string> FBooleanCellStyles;

  // Writing side.
  const TQuadrivonTheme* FTheme = nullptr;
  bool FParentWraps = false, FParentShrinks = false;
  std::vector<std::pair<std::string, TCellFormat>> FWritten;
  std::map<std::string, std::string> FWrittenByKey;       // format key -> style name
  std::map<std::u16string, std::string> FDataStyleNames;  // code -> data style name
  std::string FDataStylesXml;
  std::map<std::string, std::string> FTextByKey;
  std::string FTextStylesXml;
  std::set<std::u16string> FFontNames;
};

// The ODF data style elements (one or more, the main one named AName) of a number-format code;
// empty for "General" and codes that need no style.
std::string BuildOdsDataStyleXml(const std::string& AName, std::u16string_view ACode);

}  // namespace Quadrivon
