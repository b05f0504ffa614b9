// The cells a tool call names: every argument that names a cell or a range of the active sheet is
// read as its branch will read it and checked by the one address parser before the tool runs, so
// that no tool acts on a cell other than the one named and no bad address is reported as done.

#include <nlohmann/json.hpp>

#include "Quadrivon.AI.Context.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

enum TAddressKind : uint8_t { akCell, akRange };

struct TAddressArgument {
  std::u16string_view Tool;
  const char* Key;
  TAddressKind Kind;
  std::u16string_view Default;  // what the branch reads for a missing key
  bool BlankAllowed;            // blank has a meaning of its own: the used range, every rule, a default place
};

// set_cells names its cells inside the elements of "cells".
constexpr TAddressArgument AddressArguments[] = {
    {u"get_range", "range", akRange, u"A1", false},
    {u"explain_formula", "address", akCell, u"", false},
    {u"set_cells", "address", akCell, u"", false},
    {u"format_range", "range", akRange, u"", false},
    {u"clear_range", "range", akRange, u"", false},
    {u"merge_cells", "range", akRange, u"", false},
    {u"unmerge_cells", "range", akRange, u"", false},
    {u"select_range", "range", akRange, u"A1", false},
    {u"insert_chart", "anchor", akCell, u"", true},
    {u"create_table", "range", akRange, u"A1", false},
    {u"insert_picture", "anchor", akCell, u"A1", true},
    {u"update_chart", "anchor", akCell, u"", true},
    {u"sort_range", "range", akRange, u"A1", false},
    {u"filter_column", "range", akRange, u"A1", false},
    {u"find_cells", "range", akRange, u"", true},
    {u"replace_cells", "range", akRange, u"", true},
    {u"copy_range", "range", akRange, u"A1", false},
    {u"cut_range", "range", akRange, u"A1", false},
    {u"fill_range", "range", akRange, u"A1", false},
    {u"set_list_validation", "range", akRange, u"A1", false},
    {u"clear_validations", "range", akRange, u"", true},
    {u"set_hyperlink", "address", akCell, u"", false},
    {u"clear_hyperlink", "address", akCell, u"", false},
    {u"set_print_area", "range", akRange, u"", true},
    {u"list_formula_errors", "range", akRange, u"", true},
    {u"add_conditional_format", "range", akRange, u"A1", false},
    {u"clear_conditional_formats", "range", akRange, u"", true},
    {u"set_comment", "address", akCell, u"A1", false},
    {u"get_comment", "address", akCell, u"A1", false},
    {u"clear_comment", "address", akCell, u"A1", false},
    {u"set_autofilter", "range", akRange, u"A1", false},
    {u"export_sheet_delphi", "range", akRange, u"", true},
    {u"export_sheet_cpp", "range", akRange, u"", true},
    {u"create_pivot", "source_range", akRange, u"", false},
    {u"create_pivot", "dest", akCell, u"", true},
};

constexpr std::size_t MaxListedFaults = 10;

// Empty when AText names a cell (or a range) of the active sheet; then it holds the reference
// without the sheet's name. Otherwise why it names none.
std::u16string AddressFault(std::u16string& AText, TAddressKind AKind, const TWorkbook* ABook,
                            const TWorksheet* ASheet) {
  std::u16string_view reference = TrimBlanks(AText);
  if (const std::size_t bang = reference.find(u'!'); bang != std::u16string_view::npos) {
    std::u16string sheetName, first, second;
    SplitSheetRefText(reference, sheetName, first, second);
    reference.remove_prefix(bang + 1);
    const TWorksheet* named = ABook != nullptr && !sheetName.empty() ? ABook->FindSheet(sheetName) : nullptr;
    if (named == nullptr)
      return u"names the sheet " + QuadrivonAIQuoteData(sheetName.substr(0, 64)) +
             u", which the workbook does not have";
    if (named != ASheet) {
      const std::u16string active = ASheet != nullptr ? QuadrivonAIQuoteData(ASheet->Name()) : u"(none)";
      return u"is on the sheet " + QuadrivonAIQuoteData(named->Name()) + u", not on the active sheet " + active +
             u"; call activate_sheet(" + IntToText(ABook->IndexOfSheet(named)) + u") first";
    }
  }
  TCellAddress cell;
  TCellRange range;
  const TQuadrivonAIAddressFault fault =
      AKind == akCell ? QuadrivonAIReadCellA1(reference, cell) : QuadrivonAIReadRangeA1(reference, range);
  if (fault != aafNone) return QuadrivonAIAddressFaultText(fault, AKind == akRange);
  AText = std::u16string(reference);
  return {};
}

// Checks one argument and, when it named the active sheet, writes it back without the name.
// Adds the refusal of a bad one to AFaults.
void CheckArgument(TQuadrivonAIJson& AObject, const TAddressArgument& AArgument, const std::u16string& AShownKey,
                   const TWorkbook* ABook, const TWorksheet* ASheet, std::vector<std::u16string>& AFaults) {
  const std::u16string given = QuadrivonAIArgText(AObject, AArgument.Key, AArgument.Default);
  if (AArgument.BlankAllowed && TrimBlanks(given).empty()) return;
  std::u16string text = given;
  const std::u16string fault = AddressFault(text, AArgument.Kind, ABook, ASheet);
  if (!fault.empty()) {
    AFaults.push_back(AShownKey + u" " + QuadrivonAIQuoteData(std::u16string_view(given).substr(0, 64)) + u" " + fault);
  } else if (text != given) {
    AObject[AArgument.Key] = Utf16ToUtf8(text);
  }
}

}  // namespace

std::u16string QuadrivonAICheckToolAddresses(std::u16string_view ATool, TQuadrivonAIJson& AArgs, const TWorkbook* ABook,
                                             const TWorksheet* ASheet) {
  std::vector<std::u16string> faults;
  bool batch = false;
  for (const TAddressArgument& argument : AddressArguments) {
    if (argument.Tool != ATool) continue;
    if (ATool != u"set_cells") {
      CheckArgument(AArgs, argument, Widen(argument.Key), ABook, ASheet, faults);
      continue;
    }
    batch = true;
    TQuadrivonAIJson* cells = AArgs.is_object() && AArgs.contains("cells") ? &AArgs["cells"] : nullptr;
    if (cells == nullptr || !cells->is_array()) continue;  // the branch refuses it
    for (std::size_t i = 0; i < cells->size(); ++i)
      if ((*cells)[i].is_object())
        CheckArgument((*cells)[i], argument, u"cells[" + IntToText(static_cast<int64_t>(i)) + u"].address", ABook,
                      ASheet, faults);
  }
  if (faults.empty()) return {};
  std::u16string out = u"Error: ";
  for (std::size_t i = 0; i < faults.size() && i < MaxListedFaults; ++i) out += (i ? u"; " : u"") + faults[i];
  if (faults.size() > MaxListedFaults)
    out += u"; and " + IntToText(static_cast<int64_t>(faults.size() - MaxListedFaults)) + u" more";
  out += batch ? u". No cell was written." : u". Nothing was done.";
  return out;
}

}  // namespace Quadrivon
