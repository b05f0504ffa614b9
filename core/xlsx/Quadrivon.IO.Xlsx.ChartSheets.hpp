#pragma once
// What a chart sheet's part says beyond its chart: the view's zoom that fits the window and the
// page elements (margins, page settings, headers and footers). The zoom, margins and page settings
// reach the sheet through the worksheet reader; here the page elements are kept as read, so that a
// save writes them back as they stood while the sheet's page setup still reads as it did.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

// Fills ASheet's chart-sheet settings and code name from its part; its page setup must already be read. A part
// that is not well-formed leaves the settings empty.
void ReadChartSheetSettings(std::span<const uint8_t> APart, TWorksheet& ASheet);

// Whether kept page elements may stand in a chart sheet's part: well-formed, and only those
// elements, unprefixed, in the schema's order (a native file may carry any text there).
bool ChartSheetPageXmlFits(std::string_view AXml);

// The page settings a chart sheet's part can carry, as one text: equal texts, equal settings.
std::string ChartSheetPageKey(const TPageSetup& APage);

}  // namespace Quadrivon
