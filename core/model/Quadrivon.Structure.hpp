#pragma once
// Arithmetic of inserting, deleting and moving whole rows or columns, applied to an index,
// a range and the text of a formula. Stateless.
//
// A shift is a first index At and a signed count Delta: Delta > 0 inserts Delta rows or
// columns in front of At; Delta < 0 deletes the -Delta rows or columns At .. At-Delta-1.
// A move is a block Start .. Start+Count-1 that begins at FinalStart afterwards; what lies
// between the old and the new place closes up behind it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

enum TShiftAxis : uint8_t { saRows = 0, saColumns = 1 };

int32_t ShiftIndex(int32_t AIndex, int32_t AAt, int32_t ADelta, bool& ADeleted) noexcept;
// Turns a destination given as the index in front of which the block lands into FinalStart;
// false when there is nothing to move.
bool NormalizeMoveDest(int32_t AStart, int32_t ACount, int32_t ADestBefore, int32_t& AFinalStart) noexcept;
int32_t MoveIndex(int32_t AIndex, int32_t AStart, int32_t ACount, int32_t AFinalStart) noexcept;
TCellRange AdjustRange(const TCellRange& ARange, TShiftAxis AAxis, int32_t AAt, int32_t ADelta,
                       bool& ARemoved) noexcept;
TCellRange AdjustRangeForMove(const TCellRange& ARange, TShiftAxis AAxis, int32_t AStart, int32_t ACount,
                              int32_t AFinalStart) noexcept;

// Splits "Sheet!A1:B2" (quoted sheet names unquoted) into sheet, first and second part.
bool SplitSheetRefText(std::u16string_view AText, std::u16string& ASheet, std::u16string& AFirst,
                       std::u16string& ASecond);
// A sheet name as it stands in a formula: bare when it is an identifier, else in single quotes.
std::u16string QuoteSheetNameIfNeeded(std::u16string_view ASheetName);
// The formula after rows or columns of sheet ASheetName were inserted or deleted. AIsSameSheet
// says whether references without a sheet name refer to that sheet.
std::u16string AdjustFormula(std::u16string_view AFormula, std::u16string_view ASheetName, bool AIsSameSheet,
                             TShiftAxis AAxis, int32_t AAt, int32_t ADelta);
std::u16string AdjustFormulaForMove(std::u16string_view AFormula, std::u16string_view ASheetName, bool AIsSameSheet,
                                    TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);
// The formula as it reads when copied ADeltaCol columns and ADeltaRow rows away.
std::u16string OffsetSharedFormula(std::u16string_view AFormula, int32_t ADeltaCol, int32_t ADeltaRow);

// The same three, reporting in AChanged whether any reference changed (the formula then
// needs storing again). Rewriting keeps the formula's own text: only the references that
// change are written anew; whole-column and whole-row references keep their form; a
// reference that is deleted or pushed past the last row or column becomes "#REF!".
std::u16string AdjustFormula(std::u16string_view AFormula, std::u16string_view ASheetName, bool AIsSameSheet,
                             TShiftAxis AAxis, int32_t AAt, int32_t ADelta, bool& AChanged);
std::u16string AdjustFormulaForMove(std::u16string_view AFormula, std::u16string_view ASheetName, bool AIsSameSheet,
                                    TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart,
                                    bool& AChanged);
std::u16string OffsetSharedFormula(std::u16string_view AFormula, int32_t ADeltaCol, int32_t ADeltaRow, bool& AChanged);

// The formula after sheet AOldName was renamed ANewName: every reference that names the sheet
// (compared ignoring ASCII case, as sheets are looked up), either end of a 3-D range
// ("Jan:Mar!A1", "'Jan:Mar'!A1") included, names ANewName, in quotes only when it needs them.
// Everything else keeps its text: strings, references to other sheets, references into other
// workbooks ("[1]Data!A1", "'[book.xlsx]Data'!A1"), names and table references.
std::u16string RenameSheetInFormula(std::u16string_view AFormula, std::u16string_view AOldName,
                                    std::u16string_view ANewName, bool& AChanged);
// The same for the formulas of an XML fragment or part kept as written (see
// RewriteFormulasInKeptXml).
std::string RenameSheetInKeptXml(std::string_view AXml, std::u16string_view AOldName, std::u16string_view ANewName,
                                 bool& AChanged);

// The new name of a defined name a formula names, or null when it keeps its name: ASheetName is
// the sheet the name is qualified with ("Data!Rate"), empty for none; AName is as written.
using TDefinedNameRenamer =
    std::function<const std::u16string*(std::u16string_view ASheetName, std::u16string_view AName)>;
// The formula with each defined name it names written as ANewName gives it, a sheet it is
// qualified with kept. Only names are read: calls ("Rate(1)"), strings, table references, longer
// names ("RateX") and names of other workbooks ("[1]!Rate", "'[Book.xlsx]Data'!Rate") stay.
std::u16string RenameNamesInFormula(std::u16string_view AFormula, const TDefinedNameRenamer& ANewName, bool& AChanged);

// A rewrite of one formula, reporting in AChanged whether it changed (AdjustFormula and the
// others above, bound to an edit).
using TFormulaRewriter = std::function<std::u16string(std::u16string_view AFormula, bool& AChanged)>;
// The formulas of an XML fragment or part kept as written, each through ARewrite: the text of
// elements named "f" or "formula" (any prefix: rules, sparkline groups, charts) and of legacy form
// controls' FmlaLink, FmlaRange and the like; the fmlaLink, fmlaRange... attributes of form
// control properties; and the "val" of conditional-format thresholds ("cfvo"). A formula is
// written anew, escaped, only when ARewrite changed it; one holding markup or references to
// entities the scanner does not know stays as it is, and so does the rest of the XML, byte for byte.
std::string RewriteFormulasInKeptXml(std::string_view AXml, const TFormulaRewriter& ARewrite, bool& AChanged);

}  // namespace Quadrivon
