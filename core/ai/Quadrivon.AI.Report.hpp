#pragma once
// The assistant's report-sheet builder and its pivot-table actions. Each answers with the
// result text the model reads; failures raise, and the tool dispatcher reports them.

#include <string>
#include <vector>

#include "Quadrivon.AI.Host.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

// Adds a sheet with a title, a header row, the data rows and optional totals, formatted, as the
// host's operations. Raises "create_report: host is nil" / "create_report: headers required".
std::u16string QuadrivonAICreateReport(IQuadrivonAIHost* AHost, const std::u16string& ASheetName,
                                       const std::u16string& ATitle, const std::vector<std::u16string>& AHeaders,
                                       const std::vector<std::vector<std::u16string>>& ARows, bool AAddTotals);

// Pivot tables of a sheet; the field lists are comma-separated names, values optionally
// "Field:agg".
std::u16string QuadrivonAIListPivots(TWorkbook* AWorkbook, TWorksheet* ASheet);
std::u16string QuadrivonAICreatePivot(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& AName,
                                      const std::u16string& ASourceRange, const std::u16string& ADest,
                                      const std::u16string& ARows, const std::u16string& AColumns,
                                      const std::u16string& AValues, const std::u16string& AFilters, bool ARefresh);
std::u16string QuadrivonAIConfigurePivot(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& AName,
                                         const std::u16string& ARows, const std::u16string& AColumns,
                                         const std::u16string& AValues, const std::u16string& AFilters, bool AClear,
                                         bool ARefresh);
std::u16string QuadrivonAIRefreshPivot(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& AName);
std::u16string QuadrivonAIDeletePivot(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& AName);

}  // namespace Quadrivon
