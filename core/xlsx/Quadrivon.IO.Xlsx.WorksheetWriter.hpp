#pragma once
// Writing of one sheet into an XLSX package: the relationship ids its part needs, the worksheet
// part itself (views, columns, rows and cells, auto-filter, merges, validations, hyperlinks, page
// layout, table references), and its table and relationship parts.
//
// The worksheet part is streamed into its archive entry as the cells are visited; a sheet of two
// million cells never exists as one string.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Formula.Intersection.hpp"
#include "Quadrivon.IO.Xlsx.ConditionalFormats.hpp"
#include "Quadrivon.IO.Xlsx.SharedStrings.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.IO.ZipWriter.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

class TWorkbook;

// The relationship ids of one sheet part, and the workbook-wide numbers of its table parts.
// Styles that cells are written with in place of their own, by packed address.
using TSheetCellStyles = std::unordered_map<uint64_t, int32_t>;

struct TSheetWriteRels {
  std::u16string DrawingRelId;                  // empty: the sheet has no drawing part
  std::vector<std::u16string> ExternalTargets;  // trimmed, distinct, first seen first
  std::vector<std::u16string> ExternalRelIds;
  std::unordered_map<std::u16string, int32_t> ExternalTargetIndex;  // target -> its place in both lists
  std::vector<std::u16string> TableRelIds;
  std::vector<int32_t> TablePartIds;  // "xl/tables/table<n>.xml"
  std::u16string CommentsRelId;       // empty: the sheet has no comments
  std::u16string VmlRelId;
  int32_t CommentsPartId = 0;              // "xl/comments<n>.xml" and "xl/drawings/vmlDrawing<n>.vml"
  int32_t VmlFirstBlock = 1;               // the first block of 1024 note shape ids
  TSheetDxfIds DxfIds;                     // per conditional-format rule
  // The dxf index of each colour criterion's differential format, by its element as read.
  std::unordered_map<std::string, int32_t> FilterDxfIds;
  std::vector<int32_t> PivotTablePartIds;  // "xl/pivotTables/pivotTable<n>.xml", related as "rIdPivot<n>"
  bool KeptLegacyDrawing = false;          // VmlRelId names the sheet's kept legacy drawing
  TSheetCellStyles CellStyles;             // the output of pivots, written without the engine's look
};

// The shared-string index of every text cell of one sheet, in the order the sheet's cell store
// visits its cells (row by row, left to right), which is the order the worksheet part writes them.
using TSheetTextIndexes = std::vector<int32_t>;

// A hyperlink target that leaves the workbook: http, https, mailto, ftp or file, or a network path.
bool IsExternalHyperlinkTarget(std::u16string_view ATarget);

// Gives the sheet's drawing, external link targets, tables and comments their relationship ids;
// each table takes the next number of ATablePartCounter (0 before the workbook's first sheet).
// The caller fills in CommentsPartId, VmlFirstBlock and DxfIds.
TSheetWriteRels PrepareSheetRels(const TWorksheet& ASheet, int32_t& ATablePartCounter);

// The worksheet part, with its XML declaration. ARangeNames: the workbook's names of blocks of
// cells (WorkbookRangeNames), for the formulas written without the dynamic-array mark.
void WriteWorksheetXml(TXlsxXmlWriter& AWriter, const TWorksheet& ASheet, int32_t ASheetIndex,
                       int32_t AActiveSheetIndex, const TSheetTextIndexes& ATextIndexes, const TSheetWriteRels& ARels,
                       const TRangeNames* ARangeNames = nullptr);

// The folder of the sheet's part: "xl/macrosheets/" for a macro sheet, else "xl/worksheets/".
std::string XlsxSheetFolder(const TWorksheet& ASheet);

// The sheet's table parts and its relationship part (when it needs one).
void WriteSheetExtraParts(TZipStreamWriter& AArchive, const TWorksheet& ASheet, int32_t ASheetIndex,
                          const TSheetWriteRels& ARels);

// Whether the entry's formula is written as a dynamic-array formula, with the dynamic-array mark
// (cell metadata 1 of the package's metadata part): one whose result spills beyond its cell or
// whose plain form, read with implicit intersection, would mean other values (a call of a
// spilling function, a range where one value is taken), and is no legacy array formula.
bool WritesAsDynamicArray(const TWorksheet& ASheet, const TCellStore::TEntry& AEntry);
// Whether any formula of the sheet is so written.
bool HasDynamicArrayFormulas(const TWorksheet& ASheet, const TRangeNames* ARangeNames = nullptr);
// How many bytes the texts that the sheet's formulas show take at least in its part (each
// character one byte or more): cached results, and the values of result cells written.
uint64_t XlsxSheetTextBytesAtLeast(const TWorksheet& ASheet);
// How many result cells of legacy blocks that repeat one row of results the sheet's part holds at
// least (each writes a value of its own), counted without walking them.
uint64_t XlsxSheetRepeatedCellsAtLeast(const TWorksheet& ASheet);
// The fewest bytes one cell with a value takes in a sheet's part: <c r="A1"><v>1</v></c>.
constexpr uint64_t XlsxMinValueCellBytes = 22;

// A chart sheet is written as one when it has a drawing to show; otherwise as a worksheet.
bool WritesAsChartSheet(const TWorksheet& ASheet);
// Whether a chart sheet's page elements as read cannot go back (they did not read as elements
// this part can carry, or do not fit a chart sheet's part although the page setup still reads as
// it did): its page is then written from the model.
bool ChartSheetPageRefused(const TWorksheet& ASheet);
// The chart sheet part "xl/chartsheets/sheet<n>.xml", its relationships and its drawing parts.
void WriteChartSheetParts(TZipStreamWriter& AArchive, const TWorksheet& ASheet, int32_t ASheetIndex, bool AActive);

// The sheet's own auto-filter goes into its part (with the hidden name "_xlnm._FilterDatabase"
// over its range, which readers look for): it is on and no table's.
bool WritesSheetAutoFilter(const TWorksheet& ASheet);

// AFilter: the sheet's auto-filter, whose criteria the table's filter carries when it lies over the
// table.
// AFilterDxfIds: as TSheetWriteRels::FilterDxfIds (null: colour criteria keep their numbers as read).
std::string BuildTableXml(const TSheetTable& ATable, int32_t APartId, const TSheetAutoFilter* AFilter = nullptr,
                          const std::unordered_map<std::string, int32_t>* AFilterDxfIds = nullptr);
// True when the table's kept type, column ids and related parts still fit it (it has as many
// columns as it was read with, their ids distinct): they are then written with it.
bool TableKeptPartsFit(const TSheetTable& ATable);
// The relationships of the table part to its kept parts; empty when there are none to write.
std::string BuildTableRelsXml(const TSheetTable& ATable);
// Empty when the sheet has no drawing, no external link, no table and no comment.
std::string BuildSheetRelsXml(const TWorksheet& ASheet, const TSheetWriteRels& ARels);

}  // namespace Quadrivon
