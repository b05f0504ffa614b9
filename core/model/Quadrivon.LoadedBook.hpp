#pragma once
// What every reader does to a workbook it has just read, so that whatever loads can be saved in
// every format: sheet names made to follow the one name rule, legacy array formulas' blocks made
// not to overlap, and the load's messages with their repeats grouped. Each change is told in the
// load's messages.

#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// A sheet name the rule refuses is made valid: each character it does not allow becomes "_",
// an apostrophe at either end too, a name past 31 characters is cut, an empty one becomes
// "Sheet" and its position; a name another sheet has already (ignoring case) takes " (2)",
// " (3)"... Formulas and every other part that named an invalid name follow it; a duplicate keeps
// the formulas that named it, which read the first sheet of that name before as after.
void SettleLoadedSheetNames(TWorkbook& AWorkbook, std::vector<std::string>* AMessages);

// The load's message for the name of the sheet at APosition (from 0) changed to ANew: ABreach says
// why the rule refuses AOld, empty when an earlier sheet has it already.
std::string SheetRenamedMessage(std::u16string_view AOld, std::u16string_view ABreach, int32_t APosition,
                                std::u16string_view ANew);

// Legacy array formulas whose blocks overlap an earlier one's (in row order of their cells) keep
// their formula as an ordinary one, without the block.
void SettleLoadedArrayBlocks(TWorkbook& AWorkbook, std::vector<std::string>* AMessages);

// Both of the above, then the messages from AFirstMessage on grouped (GroupRepeatedMessages).
void SettleLoadedWorkbook(TWorkbook& AWorkbook, std::vector<std::string>* AMessages, std::size_t AFirstMessage);

// Messages from AFirst on that differ only in the texts they quote and the numbers they give are
// of one kind. A kind told more than MaxAlikeMessages times is told once, where its first stood,
// with " (… and 1,995 more like it)" after it; the others stay as they are.
inline constexpr std::size_t MaxAlikeMessages = 3;
void GroupRepeatedMessages(std::vector<std::string>& AMessages, std::size_t AFirst = 0);

}  // namespace Quadrivon
