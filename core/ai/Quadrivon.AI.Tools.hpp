#pragma once
// The assistant's tool table and the dispatcher that runs one tool call against a host.
// The table is fixed; every entry also carries the permission the tool needs and whether it
// reaches outside the workbook (and so needs the user's confirmation).

#include <string>
#include <vector>

#include "Quadrivon.AI.Host.hpp"
#include "Quadrivon.AI.Types.hpp"

namespace Quadrivon {

// The 87 tool definitions in table order; a new array on every call. Touches neither a
// workbook nor a host, so any thread may call it.
std::vector<TQuadrivonAIToolDef> QuadrivonAIToolDefinitions();

// Runs one tool call on the calling (main) thread and returns its result text. Never raises:
// every failure is a text beginning "Error: ".
std::u16string QuadrivonAIExecuteTool(IQuadrivonAIHost* AHost, const TQuadrivonAIToolCall& ACall);

// True when the call reaches outside the workbook (files, web addresses, the clipboard, the
// printer, removing protection or a sheet, web or real-time-data formulas, hyperlinks to other
// targets than http, https, mailto or a place in the book): the agent then asks the user, and
// without an answer the call is refused. Pure: reads only the call; any thread may call it.
bool QuadrivonAIToolNeedsConfirmation(const TQuadrivonAIToolCall& ACall);

}  // namespace Quadrivon
