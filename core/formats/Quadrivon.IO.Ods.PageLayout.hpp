#pragma once
// How a sheet prints, as ODS keeps it: a table style names a master page, the master page a page
// layout (paper, orientation, margins, scaling, centring, page order, what prints) and holds the
// header and the footer, each in left, centre and right regions of paragraphs with fields (page
// number, page count, date, time, sheet name, file name).
//
// Reading turns the master pages of styles.xml into page setups, the header and footer texts in
// the codes the print engine reads ("Page &P of &N"). Writing gives every sheet a page layout and
// a master page of its own, which its table style names. The header's height is part of the
// page's top margin in ODS and apart from it in the model: a sheet with a header is written with
// its header margin as the page margin and the rest as the header's height, and read back the
// same way.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.PageSetup.hpp"

namespace Quadrivon {

class TWorkbook;

// The master pages of a styles.xml document element (with the page layouts they name, from its
// automatic styles), by master page name, added to AMasters.
void OdsReadMasterPages(TXmlNode AStylesRoot, std::unordered_map<std::string, TPageSetup>& AMasters);

// The master page the sheet at AIndex is written with.
std::string OdsMasterPageName(int32_t AIndex);

// What styles.xml holds of every sheet's page: the page layouts (automatic styles) and the
// master pages.
struct TOdsPageStylesXml {
  std::string Layouts;
  std::string Masters;
};
TOdsPageStylesXml OdsPageStylesXml(const TWorkbook& ABook);

// A header or footer text in our codes as the paragraphs of an ODS region, and back.
std::string OdsHeaderFooterParagraphs(std::u16string_view AText);
std::u16string OdsHeaderFooterText(TXmlNode ARegion);

}  // namespace Quadrivon
