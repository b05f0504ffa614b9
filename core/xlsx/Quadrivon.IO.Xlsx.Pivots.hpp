#pragma once
// Pivot caches and pivot tables in XLSX packages. Two ways in, one way out:
// - the spreadsheet's own pivot cache and pivot table definition parts, as other programs write
//   them (ReadExcelPivotParts);
// - this system's side part "xl/quadrivon/pivots.json", a compact JSON document of the pivot
//   definitions (WriteQuadrivonPivotsPart, ReadQuadrivonPivotsPart), read after the standard
//   parts and replacing what they gave on the sheets it names.
// Neither carries the cached source records: the pivot engine rebuilds a cache from its source
// range at the next refresh. The output cells are ordinary cells of the sheets.
//
// Broken input costs only itself: a side part that is not JSON is passed over, an entry of the
// wrong kind is skipped, an enumeration ordinal out of range reads as its default, and a pivot
// table field beyond its cache's fields is dropped; each such case adds a line to AMessages.

#include <string>
#include <vector>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.ZipWriter.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

inline constexpr std::string_view QuadrivonPivotsPartName = "xl/quadrivon/pivots.json";

// The side part's text; empty when the workbook has no pivot cache and no pivot table.
std::string BuildQuadrivonPivotsJson(const TWorkbook& AWorkbook);
void WriteQuadrivonPivotsPart(TZipStreamWriter& AArchive, const TWorkbook& AWorkbook);

void ReadQuadrivonPivotsPart(TXlsxArchive& AArchive, TWorkbook& AWorkbook, std::vector<std::string>* AMessages);
// The spreadsheet's own pivot parts that a save writes, so that other programs open the pivot
// tables as pivot tables: a cache with a worksheet source whose sheet exists gets a cache
// definition part and a records part ("xl/pivotCache/pivotCacheDefinition<k>.xml",
// "pivotCacheRecords<k>.xml"), and each pivot table on such a cache a table definition part
// ("xl/pivotTables/pivotTable<n>.xml"). The side part still carries everything, these parts
// included, for what the standard parts cannot hold.
struct TXlsxPivotPartPlan {
  struct TCachePart {
    const TPivotCache* Cache = nullptr;
    int32_t Number = 0;
  };
  struct TTablePart {
    const TPivotTable* Table = nullptr;
    int32_t SheetIndex = 0;
    int32_t Number = 0;
    int32_t CacheNumber = 0;
  };
  std::vector<TCachePart> Caches;
  std::vector<TTablePart> Tables;
};

TXlsxPivotPartPlan PlanXlsxPivotParts(const TWorkbook& AWorkbook);
void WriteXlsxPivotParts(TZipStreamWriter& AArchive, const TWorkbook& AWorkbook, const TXlsxPivotPartPlan& APlan);
// The relationship id of the workbook part for cache part number ANumber.
std::string XlsxPivotCacheRelId(int32_t ANumber);

// ASheetParts: the package path of each model sheet's part, by sheet index.
void ReadExcelPivotParts(TXlsxArchive& AArchive, TWorkbook& AWorkbook, std::string_view AWorkbookPath,
                         const TXlsxRelationshipMap& AWorkbookRels, const std::vector<std::string>& ASheetParts,
                         std::vector<std::string>* AMessages);

}  // namespace Quadrivon
