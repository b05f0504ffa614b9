#pragma once
// Reading of one worksheet part into a sheet: views, outline settings, default sizes, columns,
// rows and cells (values, shared and inline strings, formulas with their cached results, shared
// formulas), merged ranges, the auto-filter, the sheet protection and the conditional formats
// (with the differential formats of the styles part); the validations, page setup and hyperlinks of
// the same part go to Quadrivon.IO.Xlsx.SheetParts.
//
// The cells are read as the part inflates, with a scanner instead of a document: a sheet of two
// million cells is some 60 MB of XML. Everything else in the part is small and is gathered into
// a document of its own while the cells stream past.
//
// Elements are matched by their local name, so prefixed parts (x:row, x:c) read the same.
// Cells are stored without change events (the loader renews the workbook and clears its
// modified flag afterwards). Addresses outside the sheet are dropped: a cell "A0", "XFE1" or
// "A99999999" is not stored; column spans and rows are cut to the sheet's limits.

#include <span>
#include <vector>

#include "Quadrivon.Formula.Intersection.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.ConditionalFormats.hpp"
#include "Quadrivon.IO.Xlsx.SharedStrings.hpp"
#include "Quadrivon.IO.XmlScanner.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

// What the package's metadata part says of the cells.
struct TXlsxCellMetadata {
  // The error each value-metadata record ("vm" on a cell, counted from 1) stands for; ceNone for
  // a record that names none.
  std::vector<TCellErrorCode> ValueErrors;
  // Whether each cell-metadata record ("cm" on a cell, counted from 1) is the dynamic-array mark.
  std::vector<bool> DynamicArrays;
  // Whether the cell-metadata record AIndex (counted from 1) is the dynamic-array mark; false for
  // a record the part does not have.
  bool IsDynamicArray(int32_t AIndex) const noexcept {
    return AIndex >= 1 && static_cast<std::size_t>(AIndex) <= DynamicArrays.size() &&
           DynamicArrays[static_cast<std::size_t>(AIndex - 1)];
  }
};

// Raises EXmlParseError for a part that is not well-formed XML (also for an empty source).
// AMetadata, when given, is what the package's metadata part says of the cells: a formula whose
// cell names no dynamic-array mark there is a plain formula of the file (see TIntersectionForms);
// ARangeNames the workbook's defined names that stand for blocks of cells (see TRangeNames). What
// had to be changed to be held (a negative default size) is told in AMessages, when given.
void ReadWorksheetPart(const TXmlScanner::TSource& ASource, TWorksheet& ASheet, const TSharedStringTable& AStrings,
                       const TQuadrivonStyleSheet& AStyles, const TXlsxRelationshipMap& ARelationships,
                       const std::vector<TXlsxDxf>* ADxfs = nullptr,
                       const TXlsxCellMetadata* AMetadata = nullptr,
                       const TRangeNames* ARangeNames = nullptr, std::vector<std::string>* AMessages = nullptr);
// The same over bytes in memory; does nothing for empty bytes.
void ReadWorksheetPart(std::span<const uint8_t> ABytes, TWorksheet& ASheet, const TSharedStringTable& AStrings,
                       const TQuadrivonStyleSheet& AStyles, const TXlsxRelationshipMap& ARelationships,
                       const std::vector<TXlsxDxf>* ADxfs = nullptr);

}  // namespace Quadrivon
