#pragma once
// Formulas, sheet names and cell-range addresses between OpenFormula (the formula dialect of ODS:
// "of:=SUM([.A1:.B2];[$Sheet2.C3])", "$'My Sheet'.$A$1:.$B$2") and our A1 syntax, both ways.
// Nothing here raises: text that does not read gives empty results or false.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// ---- From OpenFormula ----
// An OpenFormula text ("of:=SUM([.A1:.B2];[Sheet2.C3])") as our formula ("=SUM(A1:B2,Sheet2!C3)").
// String literals are left as they are; sheet names are quoted where A1 syntax needs it.
// A reference into another file ("['file:///d/Book.xlsx'#$Sheet1.A1]") becomes "[n]Sheet1!A1", n
// the number AExternal gives the file's IRI (0, or no AExternal: the reference stays as written).
using TOdsExternalBookIndex = std::function<int32_t(std::u16string_view AIri, std::u16string_view ASheet)>;
std::u16string OdsFormulaToExcel(std::u16string_view AFormula, const TOdsExternalBookIndex& AExternal = {});
// Our formula as OpenFormula text: trimmed, one leading "=" dropped, "of:=" in front. References
// are not rewritten.
std::u16string OdsFormulaFromExcel(std::u16string_view AFormula);
// A sheet name without "$" and without enclosing apostrophes (doubled ones made single).
std::u16string OdsUnquoteSheetName(std::u16string_view AName);
// A sheet name as it stands before "!" in an A1 reference (empty stays empty).
std::u16string OdsExcelQuoteSheetName(std::u16string_view AName);
// An ODS cell-range address ("'My Sheet'.A1:.B5", "[$Sheet1.$A$1:.$C$3]") or an A1 one
// ("Sheet1!B2:A1") as a sheet name and a normalized range. False (range A1:A1) when the cells
// do not read.
bool OdsParseSheetRangeAddress(std::u16string_view AAddress, std::u16string& ASheetName, TCellRange& ARange);

// ---- To OpenFormula ----
// Our formula ("=SUM(A1:A3,Sheet2!B1)") as OpenFormula ("of:=SUM([.A1:.A3];[$Sheet2.B1])"):
// references rewritten into brackets, "," argument separators become ";", array constant rows
// separated by "|", the intersection operator (blanks between references) "!", functions named
// as OdsFunctionName gives, a name of a sheet ("Defines!Rate") "$Defines.Rate". String literals stay as they are. A reference into another workbook
// ("[1]Sheet1!A1", "'[1]My sheet'!A1") names the file by the IRI AExternal gives its number
// ("['file:///d/Book.xlsx'#$Sheet1.A1]"); without one it stays as written, and AUnresolved (may be
// null) is set.
using TOdsExternalBookIri = std::function<std::u16string(int32_t AIndex)>;
std::u16string OdsFormulaToOpenFormula(std::u16string_view AFormula, const TOdsExternalBookIri& AExternal = {},
                                       bool* AUnresolved = nullptr);
// Our function name (upper case, as our function library names it) as OpenFormula files name it,
// as LibreOffice writes it ("STDEV.S" is "COM.MICROSOFT.STDEV.S", "FDIST" "LEGACY.FDIST", "F.DIST"
// "FDIST"); the name itself where the two agree.
std::u16string_view OdsFunctionName(std::u16string_view AOurs);
// The reverse, in any letter case: the function an OpenFormula name calls, by our name (upper
// case); a "COM.MICROSOFT." prefix is dropped from names OdsFunctionName does not give. Another
// name comes back as it is.
std::u16string OdsFunctionNameToExcel(std::u16string_view AName);
// A range as an ODS cell-range address ("$'My Sheet'.$A$1:.$B$2"); no sheet part for an empty name.
std::u16string OdsRangeAddress(std::u16string_view ASheet, const TCellRange& ARange, bool AAbsolute);

}  // namespace Quadrivon
