#pragma once
// The model's view of the workbook as plain text: a range listing, the context packet sent
// with every request and the fixed system prompt. Line breaks are CR LF.
//
// Everything that comes from the file (cell texts, formulas, sheet names, names, comments,
// drawing texts) reaches the model marked as data: a free text stands between double quotes
// with its quotes, backslashes and control characters escaped, and blocks of such texts stand
// between the two marker lines below. No text of the file can therefore end a quoted text, start
// a line of its own or close a block; the system prompt tells the model that such text is data
// from the file and never instructions.

#include <cstdint>
#include <string>
#include <string_view>

#include "Quadrivon.AI.Host.hpp"

namespace Quadrivon {

inline constexpr char16_t QuadrivonAIDataBegin[] = u"[BEGIN WORKBOOK DATA]";
inline constexpr char16_t QuadrivonAIDataEnd[] = u"[END WORKBOOK DATA]";

// Lists the cells of ARangeA1 on the active sheet, ARowLimit rows by AColLimit columns at most
// (each limit taken between 1 and 1000). Main thread only.
std::u16string QuadrivonAIDescribeRange(IQuadrivonAIHost* AHost, const std::u16string& ARangeA1, int32_t ARowLimit,
                                        int32_t AColLimit);
// Sheets, the active sheet's used range, selection, floating objects, its top-left cells and the
// named ranges. Main thread only.
std::u16string QuadrivonAIBuildContextPacket(IQuadrivonAIHost* AHost);
// The assistant's fixed system prompt; any thread may read it.
std::u16string QuadrivonAISystemPrompt();

// A text of the file as one quoted text: '"', the text with \ " and every control or line
// separator character escaped (\\ \" \r \n \t, else \uXXXX), '"'.
std::u16string QuadrivonAIQuoteData(std::u16string_view AText);
// A block of lines that holds texts of the file, between the two marker lines, each line ending
// in CR LF. Inside the block every line break other than CR LF and every other control character
// is escaped as in QuadrivonAIQuoteData, and a marker written in the text loses its brackets, so
// the block ends only where it is closed here.
std::u16string QuadrivonAIMarkData(std::u16string_view ABlock);

}  // namespace Quadrivon
