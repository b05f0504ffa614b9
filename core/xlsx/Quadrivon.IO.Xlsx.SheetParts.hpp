#pragma once
// The parts of a worksheet that the worksheet reader hands on: data validations, page setup,
// hyperlinks (with the worksheet part's relationships) and the table parts that the worksheet
// part's relationships name. Each writes into the sheet it is given; the first three do nothing
// without a root element.

#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.KeptParts.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

struct TXlsxDxf;

void ReadDataValidations(TXmlNode ARoot, TWorksheet& ASheet);
void ReadPageSetup(TXmlNode ARoot, TWorksheet& ASheet);
// A link over a range gives every cell of it the target. A range of more than 65536 cells (a
// link over the whole sheet would mean 17 billion) links its first cell and the cells that hold
// something; so do all links once four million cells are linked.
void ReadHyperlinks(TXmlNode ARoot, TWorksheet& ASheet, const TXlsxRelationshipMap& ARelationships);
// The column criteria of an "autoFilter" element over ARange into AAutoFilter; a criterion without
// a model here still marks the filter as one with criteria. A kept criterion the format does not
// allow is left out so, with one line in AMessages (when given) beginning with AWhose. ADxfs: the
// workbook's differential formats, which colour criteria name.
void ReadFilterColumns(TXmlNode AFilter, const TCellRange& ARange, TSheetAutoFilter& AAutoFilter,
                       std::vector<std::string>* AMessages = nullptr, const std::string& AWhose = {},
                       const std::vector<TXlsxDxf>* ADxfs = nullptr);
// With ATypes and ABudget, each table keeps the parts its own part relates to (a query table's
// definition) and what names them. ADxfs: as for ReadFilterColumns.
void ReadSheetTables(TXlsxArchive& AArchive, std::string_view ASheetPartPath, TWorksheet& ASheet,
                     const TXlsxContentTypes* ATypes = nullptr, TXlsxKeptBudget* ABudget = nullptr,
                     std::vector<std::string>* AMessages = nullptr, const std::vector<TXlsxDxf>* ADxfs = nullptr);

// A header or footer text split at its first "&L", "&C" and "&R" codes; text without any of
// them is the centre section.
THeaderFooterSection SplitHeaderFooter(std::u16string_view AText);

}  // namespace Quadrivon
