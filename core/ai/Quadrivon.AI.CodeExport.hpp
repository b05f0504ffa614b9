#pragma once
// Source text that rebuilds a sheet, or a range of it, through the sheet authoring façade: one
// routine in Object Pascal or in C++. It writes the sheet's name and direction, column widths,
// each cell's value or formula and the format attributes that differ from the default format, and
// the merged ranges; nothing else of the sheet. The generator only reads the workbook.
//
// Texts from the sheet reach the source only as escaped literals, and comments carry the sheet
// name with everything that could end them replaced, so that the text defines exactly one routine
// whatever the sheet holds. The C++ form compiles against Quadrivon.SheetAPI.hpp after
// "using namespace Quadrivon::SheetAPI::Source;", with narrow literals read as UTF-8.

#include <cstdint>
#include <string>

#include "Quadrivon.AI.Host.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

enum TSheetSourceLanguage : uint8_t { sslDelphi, sslCppBuilder };

inline constexpr int32_t SheetSourceDefaultMaxCells = 400;
inline constexpr int32_t SheetSourceMaxCells = 2000;

// The routine name: "Build_" and the sheet name made an identifier when AProcName is blank;
// AProcName trimmed when it is an identifier and no reserved word of either language; otherwise
// AProcName made an identifier the same way (ASCII letters, digits and "_" kept, other ASCII
// characters "_", the rest dropped), with "Build_" before a reserved word.
std::u16string SheetSourceRoutineName(std::u16string_view AProcName, std::u16string_view ASheetName);

// AWorkbook may be null (no style sheet then). A blank ARangeA1 exports the used area.
std::u16string ExportSheetSource(TSheetSourceLanguage ALanguage, const TWorkbook* AWorkbook, const TWorksheet& ASheet,
                                 std::u16string_view ARangeA1, std::u16string_view AProcName, int32_t AMaxCells);

// The active sheet of the host; "Error: no spreadsheet host" or "Error: no active sheet" when
// there is none.
std::u16string QuadrivonAIExportSheetDelphi(IQuadrivonAIHost* Host, std::u16string_view RangeA1,
                                            std::u16string_view ProcName, int32_t MaxCells);
std::u16string QuadrivonAIExportSheetCppBuilder(IQuadrivonAIHost* Host, std::u16string_view RangeA1,
                                                std::u16string_view ProcName, int32_t MaxCells);

}  // namespace Quadrivon
