#pragma once
// The formula functions that reach outside the workbook (WEBSERVICE, IMPORTHTML, IMPORTDATA,
// IMPORTXML, IMPORTFEED, STOCKHISTORY, GOOGLEFINANCE, the translation functions, IMPORTRANGE,
// RTD) or read XML and URLs (FILTERXML, ENCODEURL). Their table lives in
// Quadrivon.Formula.Builtins.Web.cpp; the XML pieces are here for the tests and the feeds.
//
// XML is read with pugixml: no document type is ever processed, a text holding a DOCTYPE is
// refused, and only the predefined entities and character references are expanded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Formula.Builtins.hpp"

namespace Quadrivon {

// True for the name of one of the functions above (any letter case, behind any file prefixes, as
// CanonicalFunctionName reads it): a formula calling one may fetch data from
// outside the workbook or build the address of such a fetch.
bool IsWebFunctionName(std::u16string_view AName);

// The string values of the nodes an XPath expression selects, in document order; false for
// malformed XML, a DOCTYPE, a malformed expression, a result that is no node set, or no node.
bool TryXPathSelectTexts(std::u16string_view AXml, std::u16string_view AXPath, std::vector<std::u16string>& ATexts);

// IMPORTFEED's layout of an RSS or Atom document for a query ("items", "title", "url", "date",
// "author", "summary", "content", "feed", "feed title", "feed url"); AMaxItems 0 for all.
bool TryBuildFeedResult(std::u16string_view AXml, std::u16string_view AQuery, bool AHeaders, int32_t AMaxItems,
                        TFormulaArg& AResult);

}  // namespace Quadrivon
