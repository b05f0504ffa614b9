#pragma once
// Formula text written by other applications, made into ours: the dummy user-defined function
// that an online spreadsheet service wraps around functions the importer may not know, and the
// ";" argument separator of OpenFormula. Plain text in, text out; nothing raises.

#include <cstdint>
#include <string>
#include <string_view>

namespace Quadrivon {

// When the formula holds a "_xludf.DUMMYFUNCTION(" (or "__xludf.") call whose first argument is
// a string literal starting with SPARKLINE(, QUERY(, GOOGLEFINANCE(, IMPORTXML(, IMPORTHTML(,
// IMPORTDATA(, IMPORTFEED( or IMPORTRANGE(, that literal's text with "=" in front (any formula
// around the wrapper, such as an error guard with a cached value, is dropped). Otherwise the
// formula unchanged.
std::u16string UnwrapXlUdfDummyFunction(std::u16string_view AFormula);

// Every ";" outside string literals and outside array braces becomes ","; ";" inside braces
// (the row separator of array constants) and inside literals stays.
std::u16string OdsSeparatorsToExcel(std::u16string_view AFormula);

// The length of the file prefixes at the start of a function name: "_xlfn.", "_xlws.", "_xlpm.",
// "_xlop.", "_xleta." and "com.microsoft.", in any order and any number, letter case ignored.
// "_xlws._xlfn.WEBSERVICE" and "_xlfn._xlfn.WEBSERVICE" both name WEBSERVICE. The one rule by
// which the readers, the evaluator and the checks of what a formula calls take names apart.
std::size_t FunctionPrefixLength(std::u16string_view AName) noexcept;

// Files write newer functions with a prefix ("_xlfn.LET", "_xlfn._xlws.FILTER") and the names
// that LET and LAMBDA bind with "_xlpm." (optional LAMBDA parameters "_xlop."), a function passed
// by its name with "_xleta." ("GROUPBY(A2:A9,B2:B9,_xleta.SUM)"). Reading removes
// every such prefix (as FunctionPrefixLength reads them) outside string literals and quoted sheet
// names; a name marked optional ("_xlop.b") is put in brackets ("[b]"), as it is typed.
std::u16string StripFileFormulaPrefixes(std::u16string AFormula);

// The "@" operator as files write it, a call of "_xlfn.SINGLE", put back: "_xlfn.SINGLE(A1:A3)*2"
// reads "@A1:A3*2", and an operand that is not one reference, name, call or bracket is bracketed
// ("_xlfn.SINGLE(A1:A3+1)" reads "@(A1:A3+1)"). A call of another arity stays as written. Apply
// before StripFileFormulaPrefixes: only the prefixed name is the operator.
std::u16string SingleCallsAsAt(std::u16string AFormula);

// The reverse for writing a file: "_xlfn." (or "_xlfn._xlws.") before each call of a newer
// function, "_xlpm." before the names LET and LAMBDA bind, wherever they are used, and "_xlop."
// in place of the brackets of a LAMBDA's optional parameter ("[b]").
// AIsFunction, when given, tells the built-in function names (upper case): such a name written
// bare where a function is passed (GROUPBY's third argument, PIVOTBY's fourth, the last of MAP,
// BYROW, BYCOL, REDUCE and SCAN, MAKEARRAY's third) gets "_xleta.".
// APrefixOf, when given, tells each function's prefix in place of FileFunctionPrefix (the
// formula engine's function table knows them).
std::u16string AddFileFormulaPrefixes(std::u16string_view AFormula,
                                      bool (*AIsFunction)(std::u16string_view AName) = nullptr,
                                      std::u16string_view (*APrefixOf)(std::u16string_view AName) = nullptr);

// The prefix files write before a call of the function (canonical name); empty for none.
std::u16string_view FileFunctionPrefix(std::u16string_view ACanonicalName);

}  // namespace Quadrivon

namespace Quadrivon {

// The formula of the cell at (ACol, ARow) with its A1 references written in R1C1 style, as a
// workbook set to R1C1 shows formulas: "=SUM(A1:B2)" in C3 reads "=SUM(R[-2]C[-2]:R[-1]C[-1])",
// "$A$1" reads "R1C1". Sheet names, text and everything else stay as written.
std::u16string FormulaToR1C1(std::u16string_view AFormula, int32_t ACol, int32_t ARow);

// The other way, for a formula typed in a workbook that shows R1C1 references: each R1C1
// reference of AFormula ("R2C2", "R[-1]C[2]", "RC", "R3", "C[-1]", "R1C1:R2C2", "R2:R3"), read
// relative to the cell at (ACol, ARow), becomes its A1 form ("$B$2", "D4", ...); a row or column
// alone becomes the whole row or column ("3:3", "A:A"). Names, calls ("ROUND(", "RC("), text,
// sheet names and A1 references stay as written; a reference that falls off the sheet becomes
// "#REF!".
std::u16string FormulaFromR1C1(std::u16string_view AFormula, int32_t ACol, int32_t ARow);

}  // namespace Quadrivon
