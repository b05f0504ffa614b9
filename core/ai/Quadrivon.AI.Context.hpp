#pragma once
// The model's view of the workbook as plain text: a range listing, the context packet sent
// with every request and the fixed system prompt. Line breaks are CR LF.

#include <cstdint>
#include <string>

#include "Quadrivon.AI.Host.hpp"

namespace Quadrivon {

// Lists the cells of ARangeA1 on the active sheet, ARowLimit rows by AColLimit columns at most.
// Main thread only.
std::u16string QuadrivonAIDescribeRange(IQuadrivonAIHost* AHost, const std::u16string& ARangeA1, int32_t ARowLimit,
                                        int32_t AColLimit);
// Sheets, the active sheet's used range, selection, floating objects, its top-left cells and the
// named ranges. Main thread only.
std::u16string QuadrivonAIBuildContextPacket(IQuadrivonAIHost* AHost);
// The assistant's fixed system prompt; any thread may read it.
std::u16string QuadrivonAISystemPrompt();

}  // namespace Quadrivon
