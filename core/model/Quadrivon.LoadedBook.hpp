#pragma once
// What every reader does to a workbook it has just read, so that whatever loads can be saved in
// every format: sheet and defined names made to follow the one name rule, ranges that name no
// cells left out, legacy array formulas' blocks made not to overlap, and the load's messages with
// their repeats grouped. Each change is told in the
// load's messages.

#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// A sheet name the rule refuses is made valid: each character it does not allow becomes "_",
// an apostrophe at either end too, a name past 31 characters is cut, an empty one becomes
// "Sheet" and its position; a name another sheet has already (ignoring case) takes " (2)",
// " (3)"... Formulas and every other part that named an invalid name follow it; a later sheet of
// a name an earlier one had (valid or not) keeps the formulas that named it, which read the first
// sheet of that name before as after.
void SettleLoadedSheetNames(TWorkbook& AWorkbook, std::vector<std::string>* AMessages);

// The load's message for the name of the sheet at APosition (from 0) changed to ANew: ABreach says
// why the rule refuses AOld, empty when an earlier sheet has it already.
std::string SheetRenamedMessage(std::u16string_view AOld, std::u16string_view ABreach, int32_t APosition,
                                std::u16string_view ANew);

// Defined names the rule refuses ("My Name") are made valid: each character it does not allow
// becomes "_", a name that may not begin so or reads as a reference takes "_" before it, a name
// past 255 characters is cut; one another name of its scope has already takes "_2", "_3"...
// Formulas naming it follow.
void SettleLoadedDefinedNames(TWorkbook& AWorkbook, std::vector<std::string>* AMessages);

// Table names the defined-name rule refuses ("T1", which some writers allow and every formula
// would read as a cell) are made valid as defined names are, unused by other tables and names;
// the structured references naming them ("T1[Sales]") follow.
void SettleLoadedTableNames(TWorkbook& AWorkbook, std::vector<std::string>* AMessages);

// Whether a range names cells of a sheet: a range read from "#REF!" names none.
inline bool RangeNamesCells(const TCellRange& ARange) noexcept {
  const TCellRange r = ARange.Normalize();
  return r.StartCol >= 1 && r.StartRow >= 1 && r.EndCol <= MaxColumns && r.EndRow <= MaxRows;
}

// Ranges of data validations and conditional formats that name no cells are left out; a rule left
// with no range goes, with a message.
void SettleLoadedRanges(TWorkbook& AWorkbook, std::vector<std::string>* AMessages);

// Legacy array formulas whose blocks overlap an earlier one's (in row order of their cells) keep
// their formula as an ordinary one, without the block.
void SettleLoadedArrayBlocks(TWorkbook& AWorkbook, std::vector<std::string>* AMessages);

// All of the above, each filter taking the hidden rows it covers (AdoptFilterHiddenRows), then the
// messages from AFirstMessage on grouped (GroupRepeatedMessages).
void SettleLoadedWorkbook(TWorkbook& AWorkbook, std::vector<std::string>* AMessages, std::size_t AFirstMessage);

// Messages from AFirst on that differ only in the texts they quote, the numbers they give and the
// cells and ranges they name ("B7", "A1:C3") are of one kind. A kind told more than MaxAlikeMessages times is told once, where its first stood,
// with " (… and 1,995 more like it)" after it; the others stay as they are.
inline constexpr std::size_t MaxAlikeMessages = 3;
void GroupRepeatedMessages(std::vector<std::string>& AMessages, std::size_t AFirst = 0);

}  // namespace Quadrivon
