#pragma once
// The n-th table or list of a web page for IMPORTHTML: a small tag scanner over the page text
// that recognises only opening and closing tags of the wanted names and counts their nesting,
// so that an element's end is found and elements inside a counted one are never counted. Rows
// and cells come from the HTML-table parser of the paste code, list items from its HTML-to-text
// conversion. The scan is linear in the page length per element and never raises.

#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.HtmlRichText.Paste.hpp"

namespace Quadrivon {

// The source text of the n-th (from 1) top-level "table" element, from its "<" to its ">".
bool TryExtractNthHtmlTable(std::u16string_view AHtml, int32_t AN, std::u16string& ATableHtml);
// The items of the n-th top-level list ("ul" and "ol" counted together), as trimmed plain text.
bool TryExtractNthHtmlList(std::u16string_view AHtml, int32_t AN, std::vector<std::u16string>& AItems);
// The rows of a table's source; true when there is at least one row.
bool TryParseImportHtmlTable(std::u16string_view ATableHtml, THtmlPastedRows& ARows);

}  // namespace Quadrivon
